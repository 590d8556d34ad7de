// The front end: splash and scene changes, the leaderboard, the title controls, the store
// page address and the small motion behaviours, run headless.

#include "frontend/FX_LoopMve.h"
#include "frontend/GPGSIds.h"
#include "frontend/LdScreen.h"
#include "frontend/Leaderboard_Google.h"
#include "frontend/Menu_TxtManager.h"
#include "frontend/ScreenMang.h"
#include "frontend/StorePage.h"
#include "run/AppManager.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using hop::Object;
using hop::test::HeadlessGame;

namespace {

// The title fixture puts the play, exit, rank, music, vibration and rate buttons into one scene.
// Tests tell that its follow-up scene has loaded by the object GO_Next, which is not alive before
// the change.
constexpr const char* titleFixture = "tests/scenes/frontend_title.json";
constexpr const char* motionFixture = "tests/scenes/frontend_motion.json";
// Compared as a whole with the recorded sound calls, so it must keep the recorder's wording, the
// verb as well as the path.
constexpr const char* pressSound = "play sounds/button.ogg";
// The volume the music has when switched on. It is compared with float equality, so it has to
// change together with the value the switch applies.
constexpr float musicVolume = 0.47f;

// Runs frames until `seconds` of game time have passed since the call.
void runFor(HeadlessGame& game, double seconds) {
    // Only whole frames run, so the clock can end up to about a frame past the mark. The
    // microsecond taken off keeps rounding in the summed frame times from costing one frame more
    // when the clock already stands at the mark.
    const double until = game.engine().time() + seconds - 1e-6;
    while (game.engine().time() < until) game.frame();
}

// Runs frames until the game clock reads `seconds` since the scene's first frame.
void runTo(HeadlessGame& game, double seconds) { runFor(game, seconds - game.engine().time()); }

// Counts exact matches; a call that carries varying arguments needs a prefix search such as the
// one in scoreReports.
long countOf(const std::vector<std::string>& calls, const std::string& call) {
    return std::count(calls.begin(), calls.end(), call);
}

// Matches on the start of the call because score and board follow it. Other calls to the game
// service, such as the sign-in ones, are left out, so tests can compare the whole result.
std::vector<std::string> scoreReports(const HeadlessGame& game) {
    std::vector<std::string> out;
    for (const std::string& c : game.calls("games"))
        if (c.rfind("reportScore", 0) == 0) out.push_back(c);
    return out;
}

// Copies the lines into a vector of strings so that a test can compare the complete log, order and
// number included, in one expectation.
std::vector<std::string> logLines(HeadlessGame& game) {
    const auto& lines = game.recorders().log.lines();
    return {lines.begin(), lines.end()};
}

// The parameter is unsigned char because std::isalnum is undefined for negative values, which a
// plain char can hold for bytes above 127. An empty string passes, so callers check the length
// separately.
bool isAlphanumeric(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c); });
}

float scaleX(const HeadlessGame& game, const char* name) { return game.find(name).localScale().x; }

} // namespace

// ---- Deployment and the store page ------------------------------------------------------

TEST(StorePage, BuildsTheDetailsAddress) {
    EXPECT_EQ(storePageAddress("play.google.com", "com.hoplark.game"),
              "https://play.google.com/store/apps/details?id=com.hoplark.game");
}

// Each row breaks one part and keeps the other valid, so a row that is accepted points straight at
// the rule that no longer holds. The host is checked as strictly as the package: a path, a leading
// hyphen or an empty label makes the result nullopt.
TEST(StorePage, RejectsMalformedPackagesAndHosts) {
    struct Case {
        const char* host;
        const char* package;
    };
    // In the non-ASCII row the escape \xa4 ends at the r because r is no hex digit. A letter from
    // a to f in that place would be read as part of the escape.
    const Case cases[] = {
        {"play.google.com", ""},
        {"play.google.com", "hoplark"},            // one part only
        {"play.google.com", "com..hoplark"},       // empty part
        {"play.google.com", "com.hoplark."},       // trailing dot
        {"play.google.com", "com.1hoplark"},       // part starts with a digit
        {"play.google.com", "com._hoplark"},       // part starts with an underscore
        {"play.google.com", "com.hop-lark"},       // hyphen
        {"play.google.com", "com.hoplark&x=1"},    // would smuggle a query key
        {"play.google.com", "com.new.game"},       // reserved word
        {"play.google.com", "com.hopl\xc3\xa4rk"}, // not ASCII
        {"", "com.hoplark.game"},
        {"play.google.com/evil", "com.hoplark.game"},
        {"-play.google.com", "com.hoplark.game"},
        {"play..google.com", "com.hoplark.game"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storePageAddress(c.host, c.package), std::nullopt)
            << "host '" << c.host << "' package '" << c.package << "'";
}

// The package a.b marks the lower end: two parts of one letter each are enough, while the single
// part in the rejected cases is not.
TEST(StorePage, AcceptsPackagesWithDigitsUnderscoresAndCapitals) {
    for (const char* package : {"com.Hoplark.game2", "org.hop_lark.v1", "a.b"})
        EXPECT_TRUE(isJavaPackageName(package)) << package;
}

// Encoding goes byte by byte with capital hex digits, so the two UTF-8 bytes c3 a4 become %C3%A4.
// A space becomes %20, not a plus sign.
TEST(StorePage, PercentEncodesAllButUnreserved) {
    EXPECT_EQ(percentEncode("a.b_c-d~e"), "a.b_c-d~e");
    EXPECT_EQ(percentEncode("a b&c=d/\xc3\xa4"), "a%20b%26c%3Dd%2F%C3%A4");
}

TEST(Deployment, SettingsHaveTheirFormAndMatchTheCode) {
    hop::DeploymentSettings d = hop::test::testDeployment();
    // The length and the digit check work together: either alone would let through a short number
    // or seven characters of another kind.
    EXPECT_EQ(d.adsGameId.size(), 7u);
    EXPECT_TRUE(std::all_of(d.adsGameId.begin(), d.adsGameId.end(),
                            [](unsigned char c) { return std::isdigit(c); }));
    EXPECT_EQ(d.leaderboardId.size(), 18u);
    EXPECT_TRUE(isAlphanumeric(d.leaderboardId));
    // The identifier exists both in the settings and as a constant in the code; this comparison
    // makes a change to just one of them fail.
    EXPECT_EQ(d.leaderboardId, GPGSIds::leaderboard_hoplark_world_rankings);
    EXPECT_TRUE(storePageAddress(d.storeHost, d.storePackage).has_value());
}

// The scenes name the settings, so a deployment that changes one changes every use of it.
TEST(Deployment, ScenesUseTheDeployedLeaderboardAndSceneNames) {
    // A made-up identifier replaces the deployed one, so a scene that carried the real identifier
    // itself instead of taking it from the settings would show up here.
    hop::DeploymentSettings d = hop::test::testDeployment();
    d.leaderboardId = "ZZ00yy11XX22ww33VV";
    struct Case {
        const char* scene;
        const char* boardObject;
        bool signsIn;
    };
    // Both scenes hold a Leaderboard_Google, but only the splash one is flagged as the splash
    // screen's. The game scene's board must have the flag off.
    for (const Case& c : {Case{"splash", "GO_Leaderboard", true}, Case{"game", "UI_Rank", false}}) {
        SCOPED_TRACE(c.scene);
        HeadlessGame game(c.scene, 1, d);
        auto* board = game.behaviour<Leaderboard_Google>(c.boardObject);
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->leaderBoard, d.leaderboardId);
        EXPECT_EQ(board->isSplashScreen, c.signsIn);
    }
    // Two separate behaviours lead into the game scene: the splash's timer and the play button.
    // Both must hold the scene name from the settings, or one of the two ways would lead elsewhere
    // after a rename.
    HeadlessGame splash(d.splashScene, 1, d);
    auto* screens = splash.behaviour<ScreenMang>("GO_ScreenMang");
    ASSERT_NE(screens, nullptr);
    EXPECT_EQ(screens->sceneString, d.gameScene);
    HeadlessGame game("game", 1, d);
    auto* play = game.behaviour<LdScreen>("UI_Ply");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->sceneName, d.gameScene);
}

// ---- Scene flow ---------------------------------------------------------------------------

TEST(SceneFlow, SplashRaisesTheFrameRateSignsInAndLoadsTheGameAfterItsDelay) {
    HeadlessGame game("splash");
    game.frame();
    EXPECT_EQ(game.engine().services().clock->targetFrameRate(), 600);
    // The whole list is compared, so the order counts: the service is initialised and activated
    // before authentication is asked for, all within the first frame.
    EXPECT_EQ(game.calls("games"),
              (std::vector<std::string>{"initializeDefault", "activate", "authenticate success"}));
    // The log text is compared letter for letter here and in the sign-in outcome test, so a change
    // of wording touches both.
    EXPECT_EQ(logLines(game), std::vector<std::string>{"Login Sucess"});

    // Read from the scene's own behaviour, so the timings below follow when the splash is made
    // shorter or longer. Only the upper bound is fixed.
    const double delay = game.behaviour<ScreenMang>("GO_ScreenMang")->time;
    EXPECT_LE(delay, 0.9) << "playing within a second of the first picture";
    Object loading = game.find("TEXT_Loading");
    // Gathers over all the sampled frames, so that a text shown for a moment and hidden again is
    // still noticed.
    bool loadingShown = false;
    // Sampling stops 0.01 s before the change so that the loop stays inside the splash; the next
    // run then crosses the delay with 0.03 s to spare for the frame that loads.
    while (game.engine().time() < delay - 0.01) {
        loadingShown = loadingShown || loading.activeSelf();
        game.frame();
    }
    EXPECT_FALSE(loadingShown) << "a wait under 5 s never shows the loading text";
    EXPECT_TRUE(game.find("GO_ScreenMang").alive());
    runTo(game, delay + 0.03);
    EXPECT_FALSE(game.find("GO_ScreenMang").alive());
    EXPECT_EQ(game.engine().sceneName(), "game");
    EXPECT_EQ(game.engine().loadFailure(), "");
}

// A tap cuts the splash short, but neither it nor the end of the splash's time goes past a
// game service still bringing the first run's seed, or files still on their way (the page's);
// the game scene follows once they are in.
TEST(SceneFlow, ATapSkipsTheSplashButNotPastTheSeedOnItsWay) {
    struct Case {
        const char* name;
        bool tap;
        bool pending;
        double loadedBy;        // seconds; the pending service answers at 1.2 s
        bool filesLate = false; // in at 1.2 s
    };
    // A throwaway game is built just to read the delay. The number is copied out before the
    // temporary is destroyed at the end of the statement.
    const double delay = HeadlessGame("splash").behaviour<ScreenMang>("GO_ScreenMang")->time;
    // Tap and lateness are combined to show that the later condition decides. A tap at 0.1 s with
    // nothing outstanding loads by about 0.12 s; with the seed or the files due at 1.2 s, both the
    // tapped and the untapped splash wait until about 1.21 s.
    for (const Case& c :
         {Case{"time up", false, false, delay + 0.01}, Case{"tapped", true, false, 0.12},
          Case{"time up, seed late", false, true, 1.21},
          Case{"tapped, seed late", true, true, 1.21},
          Case{"time up, files late", false, false, 1.21, true},
          Case{"tapped, files late", true, false, 1.21, true}}) {
        SCOPED_TRACE(c.name);
        HeadlessGame game("splash");
        game.recorders().games.pending = c.pending;
        // Set before the first frame, and answered from the game clock, so the files count as
        // arrived at 1.2 s of game time however many frames that takes.
        if (c.filesLate) game.engine().setFilesReady([&] { return game.engine().time() >= 1.2; });
        runTo(game, 0.1);
        if (c.tap) game.tap();
        // Stays negative if the game scene does not appear within 2 s, and the lower bound below
        // then fails instead of the loop running on.
        double loadedAt = -1;
        while (game.engine().time() < 2 && loadedAt < 0) {
            // The service is released before the frame is run, so the first frame that starts at
            // or after 1.2 s can already load the scene.
            if (game.engine().time() >= 1.2) game.recorders().games.pending = false;
            game.frame();
            if (game.engine().sceneName() == "game") loadedAt = game.engine().time();
        }
        // The accepted window runs from 0.03 s before to 0.01 s after the expected time. For 1.21
        // that is 1.18 to 1.22 s, narrow enough to tell a load that waited from one that did not.
        EXPECT_GT(loadedAt, c.loadedBy - 0.03);
        EXPECT_LE(loadedAt, c.loadedBy + 0.01);
        // The new scene gets a few frames of its own; a tap carried over into it would make the
        // player hop and be heard in the sound calls.
        game.frames(5);
        const std::vector<std::string> sounds = game.calls("sound");
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "play sounds/hop.ogg"), 0)
            << "the tap that skips hops in no run";
    }
}

TEST(SceneFlow, SignInOutcomeIsLoggedOnce) {
    for (bool succeeds : {true, false}) {
        // A new game for each outcome keeps the logs apart. Running three frames and comparing the
        // full log also rules out a second line from a later frame.
        HeadlessGame game("splash");
        game.recorders().games.authenticationSucceeds = succeeds;
        game.frames(3);
        EXPECT_EQ(logLines(game),
                  std::vector<std::string>{succeeds ? "Login Sucess" : "Login failed"});
    }
}

TEST(SceneFlow, LongSplashShowsTheLoadingTextAtFiveSecondsUntilTheSceneChanges) {
    HeadlessGame game("tests/scenes/frontend_splash_long.json");
    // The handle is taken while the splash still exists. After the change it reports that its
    // object is gone, which a fresh lookup by name could not tell apart from a new object with the
    // same name.
    Object loading = game.find("TEXT_Loading");
    // Each event is bracketed by checks 0.05 s before and after it: the text at 5 s and the scene
    // change at 6 s.
    runTo(game, 4.95);
    EXPECT_FALSE(loading.activeSelf());
    runTo(game, 5.05);
    EXPECT_TRUE(loading.activeSelf());
    runTo(game, 5.95);
    EXPECT_TRUE(loading.activeSelf());
    EXPECT_FALSE(game.find("GO_Next").alive());
    runTo(game, 6.05);
    EXPECT_TRUE(game.find("GO_Next").alive());
    EXPECT_FALSE(loading.alive());
}

TEST(SceneFlow, PlayButtonSquashesSoundsAndLoadsOneAndAQuarterSecondsLater) {
    struct Case {
        const char* button;
        long sounds;
    };
    // UI_PlyQuiet squashes and loads just like UI_Ply but makes no sound, so the sound is checked
    // apart from the motion.
    for (const Case& c : {Case{"UI_Ply", 1}, Case{"UI_PlyQuiet", 0}}) {
        SCOPED_TRACE(c.button);
        HeadlessGame game(titleFixture);
        runTo(game, 0.2);
        ASSERT_TRUE(game.press(c.button));
        // Later marks are measured from the press, not from the scene start, because the press
        // itself starts both the squash and the wait for the load.
        const double pressed = game.engine().time();
        runFor(game, 0.1);
        EXPECT_LT(scaleX(game, c.button), 0.85f) << "squashing towards 0.8";
        runFor(game, 0.1);
        EXPECT_GT(scaleX(game, c.button), 0.9f) << "the stretch took over at 0.11 s";
        runFor(game, 0.3);
        // The stretch starts from the squashed size, not from the original one.
        const hop::Vec3 scale = game.find(c.button).localScale();
        // 0.8 times 1.2 gives 0.96; a stretch that began at the original size would end at 1.2.
        // Depth stays 1 because only x and y are scaled.
        EXPECT_NEAR(scale.x, 0.8f * 1.2f, 0.01f);
        EXPECT_FLOAT_EQ(scale.y, scale.x);
        EXPECT_FLOAT_EQ(scale.z, 1.0f);
        EXPECT_EQ(countOf(game.calls("sound"), pressSound), c.sounds);
        // The checks at 1.2 and 1.3 s enclose the load at 1.25 s.
        runTo(game, pressed + 1.2);
        EXPECT_FALSE(game.find("GO_Next").alive());
        runTo(game, pressed + 1.3);
        EXPECT_TRUE(game.find("GO_Next").alive());
    }
}

TEST(SceneFlow, SecondPressDoesNotLoadAgainAfterTheFirstLoad) {
    HeadlessGame game(titleFixture);
    runTo(game, 0.2);
    game.press("UI_Ply");
    // The presses fall at about 0.2 and 0.7 s, so their loads would be due at about 1.45 and 1.95
    // s. Both presses sound, since the first scene is still there for the second one.
    runFor(game, 0.5);
    game.press("UI_Ply");
    game.frame();
    EXPECT_EQ(countOf(game.calls("sound"), pressSound), 2);
    runFor(game, 0.8);
    Object next = game.find("GO_Next");
    ASSERT_TRUE(next.alive());
    // Runs well past the second due time. The handle belongs to the object made by the first load,
    // so another load would leave it dead even if a new GO_Next took its place.
    runFor(game, 1.5);
    EXPECT_TRUE(next.alive()) << "the second press's load ended with the old scene";
}

TEST(SceneFlow, ExitButtonQuitsAtOnce) {
    HeadlessGame game(titleFixture);
    game.frame();
    EXPECT_FALSE(game.engine().quitRequested());
    game.press("UI_Exit");
    // No frame runs between the press and this check, so the request has to come from the press
    // itself.
    EXPECT_TRUE(game.engine().quitRequested());
}

// ---- Leaderboard --------------------------------------------------------------------------

namespace {
// A run end as the run manager signals it.
void endRun(HeadlessGame& game, int score) {
    // The score and the flag are static and shared by all instances. Both have to be in place
    // before the frame, which takes up the flag and posts the score it finds.
    AppManager::curScre = score;
    Leaderboard_Google::postScore = true;
    game.frame();
}

// Signs in directly with an empty callback, so no login line is logged and the log checks that
// follow see only what the score report wrote.
void signIn(HeadlessGame& game) { game.engine().services().games->authenticate({}); }

// Signed in, with reports that fail.
class FailingReports final : public hop::GameService {
public:
    // Entries read score, space, board, without the reportScore prefix that the headless recorder
    // puts in front.
    std::vector<std::string> reports;
    void initializeDefault() override {}
    void activate() override {}
    // Answers during the call. Since isAuthenticated is true from the start, the test that uses
    // this class needs no sign-in first.
    void authenticate(std::function<void(bool)> done) override { done(true); }
    bool isAuthenticated() const override { return true; }
    void reportScore(long long score, std::string_view board,
                     std::function<void(bool)> done) override {
        // The attempt is noted before the failure is handed back, so a report counts as made
        // whatever its callback does.
        reports.push_back(std::to_string(score) + " " + std::string(board));
        done(false);
    }
    void showLeaderboard() override {}
};
} // namespace

TEST(Leaderboard, RunEndSignedInPostsItsScoreOnceEvenWithTwoInstances) {
    // Zero is among the scores because a run without points is posted like any other.
    for (int score : {0, 27}) {
        HeadlessGame game(titleFixture);
        game.frame();
        // Each instance copies its own identifier on start; the last one wins.
        const std::string board = Leaderboard_Google::thisLeaderBoard;
        EXPECT_TRUE(board == "BoardA00000000000A" || board == "BoardB00000000000B") << board;
        signIn(game);
        endRun(game, score);
        // Three frames more than the one in endRun give the second instance, or a flag left
        // standing, the chance to post again; the full comparison below would then find two
        // reports.
        game.frames(3);
        EXPECT_FALSE(Leaderboard_Google::postScore);
        EXPECT_EQ(scoreReports(game),
                  std::vector<std::string>{"reportScore " + std::to_string(score) + " " + board});
        EXPECT_EQ(logLines(game), std::vector<std::string>{""})
            << "the report's outcome is an empty line";
    }
}

TEST(Leaderboard, FailedReportIsOnlyAnEmptyLogLine) {
    HeadlessGame game(titleFixture);
    FailingReports service;
    // Installed before the first frame, so the scene's behaviours start with it. The reports are
    // then read from this object and not from the headless recorder.
    game.engine().setGames(&service);
    game.frame();
    endRun(game, 31);
    EXPECT_EQ(service.reports,
              std::vector<std::string>{"31 " + Leaderboard_Google::thisLeaderBoard});
    EXPECT_EQ(logLines(game), std::vector<std::string>{""});
}

TEST(Leaderboard, RunEndSignedOutPostsNothingAndIsNotKeptForLater) {
    HeadlessGame game(titleFixture);
    game.frame();
    // The flag is lowered even though nothing can be posted. Left up, it would send this run's 12
    // as soon as the player signed in, which the two frames after the sign-in check.
    endRun(game, 12);
    EXPECT_FALSE(Leaderboard_Google::postScore);
    EXPECT_TRUE(scoreReports(game).empty());
    EXPECT_TRUE(logLines(game).empty());

    signIn(game);
    game.frames(2);
    EXPECT_TRUE(scoreReports(game).empty());
    endRun(game, 5);
    EXPECT_EQ(scoreReports(game).size(), 1u);
    // The trailing space makes the prefix match the score 5 alone and not 50 or 57, and the 0 ties
    // the match to the start of the call.
    EXPECT_EQ(scoreReports(game).front().rfind("reportScore 5 ", 0), 0u);
}

TEST(Leaderboard, RankButtonAsksForTheScreenEvenBeforeSignIn) {
    HeadlessGame game(titleFixture);
    game.frame();
    // The press asks the service for the screen without looking at the sign-in state; the last
    // check confirms that asking did not sign the player in along the way.
    ASSERT_TRUE(game.press("UI_Rank"));
    EXPECT_EQ(countOf(game.calls("games"), "showLeaderboard"), 1);
    EXPECT_FALSE(game.engine().services().games->isAuthenticated());
}

// ---- Title controls -----------------------------------------------------------------------

namespace {
struct MusicState {
    float volume;
    bool onShown;
    bool offShown;
};

MusicState musicState(const HeadlessGame& game) {
    // A missing audio source gives -1, which matches none of the expected volumes, so it fails as
    // a wrong volume instead of passing for silence.
    const hop::AudioSource* audio = game.find("GO_Music").audio();
    return {audio ? audio->volume : -1.0f, game.find("Txt_On").activeSelf(),
            game.find("Txt_Off").activeSelf()};
}

void expectMusic(const HeadlessGame& game, MusicState expected) {
    MusicState s = musicState(game);
    EXPECT_FLOAT_EQ(s.volume, expected.volume);
    EXPECT_EQ(s.onShown, expected.onShown);
    EXPECT_EQ(s.offShown, expected.offShown);
}
} // namespace

TEST(MusicSwitch, AppliesTheStoredStateAtStart) {
    // In Mus_Status 0 means on and 1 means off, and an absent value counts as on. Another number
    // such as 7 applies neither state: the volume stays as the scene set it and both labels stay
    // hidden.
    struct Case {
        std::optional<int> stored;
        MusicState expected;
    };
    // The fixture's music starts at volume 1, so an untouched volume shows.
    const Case cases[] = {
        {std::nullopt, {musicVolume, true, false}},
        {0, {musicVolume, true, false}},
        {1, {0.0f, false, true}},
        {7, {1.0f, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        HeadlessGame game(titleFixture);
        // Stored before the first frame because the switch reads the state shortly after the
        // start, somewhere between that frame and 0.05 s.
        if (c.stored) game.prefs().setInt("Mus_Status", *c.stored);
        game.frame();
        expectMusic(game, {1.0f, false, false}); // both labels hidden until the state is read
        runTo(game, 0.05);
        expectMusic(game, c.expected);
    }
}

// The game's music starts silent and the switch raises it: switched off, not a frame of it.
TEST(MusicSwitch, TheGameSceneNeverPlaysMusicThatIsSwitchedOff) {
    for (int stored : {0, 1}) {
        SCOPED_TRACE(stored);
        HeadlessGame game("game");
        game.prefs().setInt("Mus_Status", stored);
        // The peak over the frames is kept because a look at the end alone would miss a single
        // audible frame. With the music on, the peak must equal the normal volume, so an overshoot
        // fails too.
        float loudest = 0;
        for (int frame = 0; frame < 30; ++frame) {
            game.frame();
            loudest = std::max(loudest, game.findTag("GameMusic").audio()->volume);
        }
        EXPECT_FLOAT_EQ(loudest, stored == 0 ? musicVolume : 0.0f);
        EXPECT_FLOAT_EQ(game.findTag("GameMusic").audio()->volume,
                        stored == 0 ? musicVolume : 0.0f);
    }
}

TEST(MusicSwitch, EarlyPressOnlySoundsAndTwoLaterPressesRestoreEverything) {
    HeadlessGame game(titleFixture);
    // At 0.09 s the state is already shown but presses do not toggle yet; at 0.15 s they do. The
    // early press must not even create the key, or a first start would leave a stored choice
    // behind.
    runTo(game, 0.09);
    game.press("UI_Music");
    game.frame();
    EXPECT_EQ(countOf(game.calls("sound"), pressSound), 1);
    EXPECT_FALSE(game.prefs().hasKey("Mus_Status"));
    expectMusic(game, {musicVolume, true, false});

    runTo(game, 0.15);
    // Both later presses are checked without a frame between them: a press changes the stored
    // value, the volume and the labels at once. The sounds are counted after another frame.
    game.press("UI_Music");
    EXPECT_EQ(game.prefs().getInt("Mus_Status"), 1);
    expectMusic(game, {0.0f, false, true});
    game.press("UI_Music");
    EXPECT_EQ(game.prefs().getInt("Mus_Status"), 0);
    expectMusic(game, {musicVolume, true, false});
    game.frame();
    EXPECT_EQ(countOf(game.calls("sound"), pressSound), 3);
}

TEST(MusicSwitch, UnknownStoredValueLeavesItInert) {
    HeadlessGame game(titleFixture);
    game.prefs().setInt("Mus_Status", 7);
    runTo(game, 0.2);
    // Late enough that a known value would toggle. With 7 stored, the press sounds but leaves the
    // value, the volume and the labels as they were.
    game.press("UI_Music");
    game.frame();
    EXPECT_EQ(game.prefs().getInt("Mus_Status"), 7);
    expectMusic(game, {1.0f, false, false});
    EXPECT_EQ(countOf(game.calls("sound"), pressSound), 1);
}

// Off until switched on: a first start has no stored value and must not buzz unasked.
TEST(VibrationSwitch, ShowsTheStoredStateAndTogglesItAfterTheFirstMoments) {
    struct Case {
        std::optional<int> stored;
        bool onShown, offShown;
        std::optional<int> afterPress; // the stored value after one later press
    };
    // The numbers run opposite to the music switch: here 1 is on and 0 is off, and an absent value
    // shows as off. A press on an absent value therefore stores 1.
    const Case cases[] = {
        {std::nullopt, false, true, 1},
        {0, false, true, 1},
        {1, true, false, 0},
        {7, false, false, 7}, // a later version's value: left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        HeadlessGame game(titleFixture);
        if (c.stored) game.prefs().setInt("Vib_Status", *c.stored);
        game.frame();
        EXPECT_FALSE(game.find("Txt_VibOn").activeSelf());
        EXPECT_FALSE(game.find("Txt_VibOff").activeSelf());
        runTo(game, 0.09);
        EXPECT_EQ(game.find("Txt_VibOn").activeSelf(), c.onShown);
        EXPECT_EQ(game.find("Txt_VibOff").activeSelf(), c.offShown);
        game.press("UI_Vibrate"); // too early: only the press sound
        // Compares with the state before the press, so an absent key must still be absent after
        // the early press and a stored one must still be there.
        EXPECT_EQ(game.prefs().hasKey("Vib_Status"), c.stored.has_value());
        runTo(game, 0.15);
        game.press("UI_Vibrate");
        EXPECT_EQ(game.prefs().getInt("Vib_Status"), *c.afterPress);
        // After the press the labels follow the stored value: 1 shows on, 0 shows off, and 7 shows
        // neither.
        EXPECT_EQ(game.find("Txt_VibOn").activeSelf(), *c.afterPress == 1);
        EXPECT_EQ(game.find("Txt_VibOff").activeSelf(), *c.afterPress == 0);
        game.frame();
        EXPECT_EQ(countOf(game.calls("sound"), pressSound), 2);
        EXPECT_TRUE(game.calls("haptics").empty()) << "the switch itself never buzzes";
    }
}

TEST(RateButton, PulsesUntilPressedOnceThenStaysStill) {
    for (int counter : {0, 1, 5}) {
        SCOPED_TRACE(counter);
        HeadlessGame game(titleFixture);
        // PlayCounter decides whether the button pulses: 0 means not pressed yet, any count above
        // that tested here keeps it still.
        game.prefs().setInt("PlayCounter", counter);
        std::vector<float> scales;
        // The samples lie half a leg apart. Halfway up, at 0.35 s, the scale is 1 + 0.03 / 2 =
        // 1.015; the peak comes at 0.7 s and the start size again at 1.4 s.
        for (double t : {0.35, 0.7, 1.05, 1.4}) {
            runTo(game, t);
            scales.push_back(scaleX(game, "UI_Rate"));
        }
        if (counter == 0) {
            // 0.7 s up to 1.03 times, 0.7 s back, linear.
            EXPECT_NEAR(scales[0], 1.015f, 0.002f);
            EXPECT_NEAR(scales[1], 1.03f, 0.002f);
            EXPECT_NEAR(scales[2], 1.015f, 0.002f);
            EXPECT_NEAR(scales[3], 1.0f, 0.002f);
        } else {
            // Compared exactly: a button that does not pulse keeps its scale of 1 untouched, so no
            // tolerance is needed.
            EXPECT_EQ(scales, std::vector<float>(4, 1.0f));
        }
    }
}

TEST(RateButton, PressStoresAtOnceAndOpensTheStorePageASecondLater) {
    HeadlessGame game(titleFixture);
    const std::string page = "open https://play.google.com/store/apps/details?id=com.hoplark.game";
    runTo(game, 0.2);
    ASSERT_TRUE(game.press("UI_Rate"));
    const double pressed = game.engine().time();
    // The counter is stored before another frame runs, so the press is remembered even if the
    // scene ends before the page opens a second later.
    EXPECT_EQ(game.prefs().getInt("PlayCounter"), 1);
    game.frame();
    EXPECT_EQ(countOf(game.calls("sound"), pressSound), 1);
    runTo(game, pressed + 0.95);
    EXPECT_TRUE(game.calls("web").empty());
    runTo(game, pressed + 1.05);
    EXPECT_EQ(game.calls("web"), std::vector<std::string>{page});

    // The pulse goes on until the scene ends.
    float before = scaleX(game, "UI_Rate");
    // From about 1.25 to 1.45 s the pulse goes from about 1.006 down to 1 and up to about 1.002,
    // so the two samples differ although they lie on either side of the turn.
    runFor(game, 0.2);
    EXPECT_NE(scaleX(game, "UI_Rate"), before);

    // Each press opens the page again, but the counter stays at 1 because it records that the
    // button was pressed, not how often.
    game.press("UI_Rate");
    runFor(game, 1.05);
    EXPECT_EQ(game.calls("web"), (std::vector<std::string>{page, page}));
    EXPECT_EQ(game.prefs().getInt("PlayCounter"), 1);
}

TEST(ScoreTexts, ShowTheRunAndTheStoredBestAndRefreshWhenARunEnds) {
    HeadlessGame game(titleFixture);
    // Set before the first frame because the panel takes the score over at its start; the later
    // change to 137 must not show by itself.
    AppManager::curScre = 9;
    game.frame();
    EXPECT_EQ(game.engine().services().clock->targetFrameRate(), 300);
    EXPECT_EQ(game.find("Txt_Scre").text()->text, "9m");
    EXPECT_EQ(game.find("Txt_Bst").text()->text, "0m") << "no best stored yet";

    // A run ending on a new best: the best is stored, then the panel is asked to refresh.
    AppManager::curScre = 137;
    game.prefs().setInt("TpScre", 137);
    game.frames(2);
    EXPECT_EQ(game.find("Txt_Scre").text()->text, "9m") << "refreshes only when asked";
    // Raised last, once the score and the stored best are in place: the next frame copies both
    // into the texts and lowers the flag.
    Menu_TxtManager::updatScre = true;
    game.frame();
    EXPECT_FALSE(Menu_TxtManager::updatScre);
    EXPECT_EQ(game.find("Txt_Scre").text()->text, "137m");
    EXPECT_EQ(game.find("Txt_Bst").text()->text, "137m");
}

// ---- Motion behaviours --------------------------------------------------------------------

namespace {
// Reads one float field of a behaviour, private ones included.
class FloatField final : public hop::Fields {
public:
    explicit FloatField(std::string name) : name_(std::move(name)) {}
    using hop::Fields::field;
    // Stays empty when no float field has the wanted name, so a renamed field fails the test's
    // check instead of giving a made-up number.
    std::optional<float> value;

    // Compares the text of the names, not the pointers. Access is ignored, which is how private
    // fields come through. The using line keeps the base's other overloads visible, which this
    // override would otherwise hide.
    void field(const char* n, float& v, hop::Access) override {
        if (name_ == n) value = v;
    }

private:
    std::string name_;
};

// The motion fixture runs at the engine's default frame rate; times count from its first frame.
struct MotionGame {
    HeadlessGame game;
    double started = 0;
    explicit MotionGame(std::uint64_t seed = 1) : game(motionFixture, seed) {
        // One frame runs here, so a test using this struct first sees its objects after their
        // start and not in the state the scene file gives them.
        game.frame();
        started = game.engine().time();
    }
    // Times must rise from call to call: the clock cannot go back, and a time already past runs no
    // frame.
    void at(double seconds) { runTo(game, started + seconds); }
    Object find(const char* name) const { return game.find(name); }
};
} // namespace

TEST(Motion, EntranceJumpsHoldsSlidesHomeThenShakesAfterARest) {
    struct Case {
        const char* name;
        bool shakes;
    };
    for (const Case& c : {Case{"GO_Entrance", false}, Case{"GO_EntranceShake", true}}) {
        SCOPED_TRACE(c.name);
        MotionGame m;
        Object o = m.find(c.name);
        const hop::Vec3 home(1, 2, 0);
        // After the first frame the object still stands at home; the jump to y = 5 is seen two
        // frames later.
        EXPECT_EQ(o.position(), home);
        m.game.frames(2);
        EXPECT_NEAR(o.position().y, 5.0f, 1e-4f) << "a jump, not a glide";
        m.at(0.19);
        EXPECT_NEAR(o.position().y, 5.0f, 1e-4f) << "holds for dly";
        // Halfway through the slide, which takes 0.5 s from 0.2 s on: from 5 down to 2, the middle
        // is 3.5. At 6 units a second the tolerance of 0.1 covers about 0.017 s.
        m.at(0.2 + 0.25);
        EXPECT_NEAR(o.position().y, 3.5f, 0.1f) << "slides back linearly";
        // Home by 0.7 s, rests 0.1 s, shakes from 0.8 to 1.1 s.
        auto offHome = [&](double from, double to) {
            // Samples the distance from home in each frame of the window and keeps the largest,
            // since a shaking object can pass close to home at any single moment. The windows must
            // be asked for in time order.
            float most = 0;
            for (m.at(from); m.game.engine().time() < m.started + to; m.game.frame())
                most = std::max(most, (o.position() - home).length());
            return most;
        };
        EXPECT_LT(offHome(0.73, 0.79), 1e-4f) << "rests before the shake";
        const float shake = offHome(0.83, 1.08);
        if (c.shakes) {
            EXPECT_GT(shake, 0.01f);
            // The shake moves up to 0.3 on each of two axes, so the farthest point is the corner
            // at 0.3 times the root of 2, about 0.424.
            EXPECT_LE(shake, 0.3f * std::sqrt(2.0f) + 1e-4f);
        } else {
            EXPECT_LT(shake, 1e-4f) << "a shake of no amplitude does not move it";
        }
        // Once the shake is over the object must be exactly home again, with no offset left from
        // its last swing.
        EXPECT_LT(offHome(1.15, 1.3), 1e-4f);
    }
}

TEST(Motion, PingPongScaleWaitsItsDelayThenPulsesWithoutRest) {
    MotionGame m;
    // The pulse starts at 0.4 s, so 0.65 s is half a leg and gives 1.5, and 0.9 s is the peak of
    // 2. The sample at 1.65 s shows that the delay is not repeated: with another 0.4 s of rest the
    // scale would still be 1.
    struct Sample {
        double at;
        float scale;
    };
    // delay 0.4, 0.5 s per leg, factor 2.
    const Sample samples[] = {{0.38, 1.0f}, {0.65, 1.5f}, {0.9, 2.0f},
                              {1.15, 1.5f}, {1.4, 1.0f},  {1.65, 1.5f}};
    for (const Sample& s : samples) {
        m.at(s.at);
        EXPECT_NEAR(m.find("GO_Pulse").localScale().x, s.scale, 0.05f) << "at " << s.at;
        EXPECT_NEAR(m.find("GO_Pulse").localScale().y, s.scale, 0.05f) << "at " << s.at;
    }
}

TEST(Motion, LoopMoveRestsItsOwnDrawnDelayBeforeEveryLeg) {
    // Seeds whose draw gives a rest long enough to see.
    for (std::uint64_t seed : {2, 3, 6}) {
        SCOPED_TRACE(seed);
        MotionGame m(seed);
        Object o = m.find("GO_Drift");
        FloatField drawn("dly");
        // The delay is drawn at random from the seed and is read back through the behaviour's own
        // field description, so the expected times follow from the actual draw.
        o.behaviour<FX_LoopMve>()->describe(drawn);
        ASSERT_TRUE(drawn.value.has_value());
        const double rest = *drawn.value;
        // Guards the choice of seeds: if the order of random draws changes and a rest becomes too
        // short for the samples, the test stops here and other seeds are needed.
        ASSERT_GT(rest, 0.1);
        ASSERT_LE(rest, 0.5);
        // With a rest of 0.3 s the first leg runs from 0.3 to 0.8 s and the way back from 1.1 to
        // 1.6 s. The samples then fall at 0.25, 0.55, 0.95, 1.35, 1.75 and 2.15 s, taking turns
        // between a rest and the middle of a leg.
        struct Sample {
            double at;
            float x;
        };
        // One leg is 1 unit over 0.5 s, and each leg waits `rest` first.
        const Sample samples[] = {{rest - 0.05, 0.0f},
                                  {rest + 0.25, 0.5f},
                                  {rest + 0.5 + rest / 2, 1.0f},
                                  {2 * rest + 0.5 + 0.25, 0.5f},
                                  {2 * rest + 1.0 + rest / 2, 0.0f},
                                  {3 * rest + 1.0 + 0.25, 0.5f}};
        for (const Sample& s : samples) {
            m.at(s.at);
            EXPECT_NEAR(o.position().x, s.x, 0.05f) << "at " << s.at;
            EXPECT_FLOAT_EQ(o.position().y, 1.0f);
        }
    }
}

TEST(Motion, FadeWaitsThenEndsTransparentAndKeepsTheObject) {
    MotionGame m;
    Object o = m.find("GO_Fade");
    // Just before the fade sets in the sprite is still fully opaque. It is about half gone at 0.4
    // s and exactly transparent by 0.6 s.
    m.at(0.28);
    EXPECT_FLOAT_EQ(o.sprite()->color.a, 1.0f);
    m.at(0.4);
    EXPECT_NEAR(o.sprite()->color.a, 0.5f, 0.1f);
    m.at(0.6);
    EXPECT_FLOAT_EQ(o.sprite()->color.a, 0.0f);
    // Well after the fade has ended, the object must still be there: becoming invisible does not
    // delete it.
    m.at(1.0);
    EXPECT_TRUE(o.alive());
}

TEST(Motion, ColourLoopToItsOwnColourShowsNoChange) {
    MotionGame m;
    Object o = m.find("GO_SameColour");
    const hop::Color start{0.5f, 0.25f, 1, 1};
    // The colour is compared exactly at widely spaced times, so a loop that drifted or passed
    // through another colour at one of them would fail.
    for (double t : {1.0, 5.0, 7.5}) {
        m.at(t);
        EXPECT_EQ(o.sprite()->color, start) << "at " << t;
    }
}

TEST(Motion, AutoDeleteOfZeroRemovesTheObjectAfterItsFirstFrame) {
    // Uses the plain game because MotionGame runs the first frame while it is built, and the
    // object would already be gone before it could be seen alive.
    HeadlessGame game(motionFixture);
    Object o = game.find("GO_Gone");
    EXPECT_TRUE(o.alive());
    game.frame();
    EXPECT_FALSE(o.alive());
}

TEST(Motion, FadeInStepsPerFrameAfterItsDelayAndStopsPastItsTarget) {
    struct Case {
        const char* name;
        std::vector<float> alphas; // each value the group shows, in order
    };
    const Case cases[] = {
        {"GO_FdeStep", {0.0f, 0.3f, 0.6f}}, // the last step passes 0.5 by less than a step
        {"GO_FdeAbove", {0.8f}},            // already past its target
        {"GO_FdeAtOne", {0.9f, 1.0f}},      // the group keeps alpha within 0 to 1
    };
    MotionGame m;
    // One list per case, holding the alpha each time it differs from the last one noted. A step
    // that lasts many frames gives one entry, so the list shows the steps and not the frame count.
    std::vector<std::vector<float>> seen(std::size(cases));
    double firstChange = -1;
    while (m.game.engine().time() < m.started + 1.0) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            float a = m.find(cases[i].name).canvasGroup()->alpha();
            if (seen[i].empty() || seen[i].back() != a) seen[i].push_back(a);
            // Timed on the first case alone, the one that starts at 0, so the first value other
            // than 0 marks the start of its fading.
            if (i == 0 && a != 0 && firstChange < 0)
                firstChange = m.game.engine().time() - m.started;
        }
        m.game.frame();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].size(), cases[i].alphas.size()) << cases[i].name;
        // Runs to the shorter of the two lists: a missing or extra step is reported by the size
        // check and does not lead to a read past the end.
        for (std::size_t k = 0; k < std::min(seen[i].size(), cases[i].alphas.size()); ++k)
            EXPECT_NEAR(seen[i][k], cases[i].alphas[k], 1e-5f) << cases[i].name << " step " << k;
    }
    EXPECT_GE(firstChange, 0.1 - 1e-6) << "no fading before dly";
}

// ---- The whole front end, on the real scenes ----------------------------------------------

TEST(FrontEndFlow, SplashThenARunThatEndsOnANewBestThenPlayAgain) {
    for (bool signsIn : {true, false}) {
        SCOPED_TRACE(signsIn ? "signed in" : "signed out");
        HeadlessGame game("splash");
        game.recorders().games.authenticationSucceeds = signsIn;
        // Far enough past the splash that the game scene is loaded whether the sign-in succeeded
        // or failed.
        runTo(game, 3.05);
        ASSERT_EQ(game.engine().sceneName(), "game");

        // A few hops, then the platforms carry the player off the side.
        int frame = 0;
        const bool ended = game.runUntil(
            [&] {
                // The counter goes up first, so it rises on each call. Taps fall at frames 150,
                // 450 and 750; with none after that, the player is left to the platforms.
                if (++frame % 300 == 150 && frame < 1000) game.tap();
                // The end is recognised by the menu score leaving 0m, so a run that ended without
                // a point would not be noticed and would use up all the frames.
                return game.find("Txt_MenuScre").text()->text != "0m";
            },
            300 * 60);
        ASSERT_TRUE(ended);
        game.frames(300 * 2); // the flags have long been taken up
        const int score = AppManager::curScre;
        ASSERT_GT(score, 0) << "a new best needs a score";
        // No best was stored before, so any score above 0 must become the best and appear in both
        // menu texts.
        EXPECT_EQ(game.prefs().getInt("TpScre"), score);
        EXPECT_EQ(game.find("Txt_MenuScre").text()->text, std::to_string(score) + "m");
        EXPECT_EQ(game.find("Txt_MenuBst").text()->text, std::to_string(score) + "m");
        // Signed out, the list must be empty; signed in, it holds one report with the deployed
        // board, even though many frames have run since the end.
        const std::vector<std::string> expected =
            signsIn ? std::vector<std::string>{"reportScore " + std::to_string(score) + " " +
                                               hop::test::testDeployment().leaderboardId}
                    : std::vector<std::string>{};
        EXPECT_EQ(scoreReports(game), expected);

        ASSERT_TRUE(game.press("UI_Ply"));
        // The reloaded scene has a button of the same name, so only this handle to the old object
        // shows whether the scene was really replaced.
        Object oldPlayButton = game.find("UI_Ply");
        runFor(game, 1.2);
        EXPECT_TRUE(oldPlayButton.alive());
        runFor(game, 0.1);
        EXPECT_FALSE(oldPlayButton.alive()) << "the game scene was loaded again";
        // Read from the freshly loaded scene: the best comes back from the stored value and does
        // not depend on the objects of the old scene.
        EXPECT_EQ(game.find("Txt_MenuBst").text()->text, std::to_string(score) + "m");
    }
}

// ---- Run cues: the hint before the first hop, game over or a new best after the run --------

namespace {

struct CueCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    int storedBest;
    int score; // at the end of the run
    bool newBest;
};

class RunCues : public ::testing::TestWithParam<CueCase> {};

TEST_P(RunCues, TheHintLastsUntilTheFirstHopAndTheEndSaysWhetherTheBestFell) {
    const CueCase& c = GetParam();
    HeadlessGame game("game");
    // Put in place before the first frame, so the run starts with this best to beat.
    game.prefs().setInt("TpScre", c.storedBest);
    // Fixes the rate so that frame counts stand for times: 300 frames are one second and the 30
    // after the tap a tenth of one.
    game.setFrameRate(300);
    game.frames(300);
    Object hint = game.find("Txt_Hnt"), over = game.find("Txt_GmeOvr"),
           best = game.find("Txt_NewBst");
    // Checks that all three texts were found, so that a renamed object fails here and is not taken
    // for a hidden one.
    ASSERT_TRUE(hint && over && best);
    EXPECT_TRUE(hint.activeSelf());
    EXPECT_FALSE(over.activeSelf());
    EXPECT_FALSE(best.activeSelf());
    game.frames(300); // waiting changes nothing
    EXPECT_TRUE(hint.activeSelf());
    game.tap();
    game.frames(30);
    EXPECT_FALSE(hint.activeSelf());
    EXPECT_FALSE(over.activeSelf());

    // Ends the run by hand instead of waiting for a fall, so the score can be chosen. Score and
    // death flag are both set before the next frame, and within three frames the run must count as
    // over.
    AppManager::curScre = c.score;
    AppManager::hsDied = true;
    game.frames(3);
    ASSERT_TRUE(AppManager::isRnOvr);
    // The two cues exclude each other: a new best takes the place of the game over text and is not
    // shown beside it.
    EXPECT_EQ(best.activeSelf(), c.newBest);
    EXPECT_EQ(over.activeSelf(), !c.newBest);
    EXPECT_FALSE(hint.activeSelf());
}

// The cases lie around the limit: a best must be beaten, not equalled. 21 against 20 is a new
// best, 20 against 20 is not, and 0 against 0 on a first run is not either.
INSTANTIATE_TEST_SUITE_P(Runs, RunCues,
                         ::testing::Values(CueCase{"FirstRunScoring", 0, 4, true},
                                           CueCase{"NothingScored", 0, 0, false},
                                           CueCase{"EqualToTheBest", 20, 20, false},
                                           CueCase{"PastTheBest", 20, 21, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
