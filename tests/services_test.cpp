// The desktop services: the local leaderboard and its screen, the house ad, the web opener.
#include "app/board_client.h"
#include "app/run_replay.h"
#include "app/run_watch.h"
#include "engine/load_error.h"
#include "engine/preference_file.h"
#include "run/AppManager.h"
#include "run/run_report.h"
#include "services/leaderboard_screen.h"
#include "services/local_services.h"
#include "services/score_board.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace {

// Steps the engine the way the window does while a watched run plays.
void playToTheEnd(hop::Engine& engine, hop::RunWatch& watch) {
    while (watch.playing()) {
        watch.beforeFrame();
        engine.step(watch.stepSeconds(engine.targetFrameSeconds()));
    }
}

namespace fs = std::filesystem;
using hop::test::HeadlessGame;

constexpr const char* kBoard = "CgkI0abcdefghijklm"; // the deployment's, shown by the screen

fs::path freshDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::temp_directory_path() / ("hoplark-services-" + std::string(info->name()) +
                                                "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A leaderboard whose days pass one per score, so each date tells its score apart.
struct Board {
    Board(HeadlessGame& game, const fs::path& dir, hop::SignIn signIn = hop::SignIn::Succeeds)
        : service(game.engine(), settings(dir, signIn)) {}

    hop::LocalLeaderboardSettings settings(const fs::path& dir, hop::SignIn signIn) {
        hop::LocalLeaderboardSettings s;
        s.file = (dir / "leaderboard.json").string();
        s.shownBoard = kBoard;
        s.signIn = signIn;
        s.now = [this] { return std::time_t(1'699'963'200) + 86400 * days++; }; // noon UTC
        s.warn = [this](const std::string& line) { warnings.push_back(line); };
        return s;
    }
    void signIn(HeadlessGame& game) {
        service.initializeDefault();
        service.activate();
        service.authenticate({});
        game.frame();
    }

    int days = 0;
    std::vector<std::string> warnings;
    hop::LocalLeaderboard service;
};

std::vector<long long> scores(const hop::LocalLeaderboard& service) {
    std::vector<long long> out;
    auto it = service.boards().find(kBoard);
    if (it != service.boards().end())
        for (const auto& e : it->second.best) out.push_back(e.score);
    return out;
}

TEST(LocalLeaderboard, SignInAnswersAtTheEndOfTheFrameOrNeverWhenPending) {
    struct Case {
        hop::SignIn signIn;
        std::vector<bool> answers;
    };
    const std::vector<Case> cases = {
        {hop::SignIn::Succeeds, {true}}, {hop::SignIn::Fails, {false}}, {hop::SignIn::Pending, {}}};
    for (const Case& c : cases) {
        HeadlessGame game("tests/scenes/fixture.json");
        Board board(game, freshDirectory(), c.signIn);
        std::vector<bool> answers;
        board.service.initializeDefault();
        board.service.activate();
        board.service.authenticate([&](bool ok) { answers.push_back(ok); });
        EXPECT_TRUE(answers.empty()); // not inside the call
        game.frames(3);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(board.service.isAuthenticated(), c.signIn == hop::SignIn::Succeeds);
    }
}

TEST(LocalLeaderboard, KeepsScoresAcrossLaunchesAndSurvivesADamagedFile) {
    fs::path dir = freshDirectory();
    {
        HeadlessGame game("tests/scenes/fixture.json");
        Board board(game, dir);
        board.service.reportScore(99, kBoard, {}); // before sign-in: not kept
        board.signIn(game);
        std::vector<bool> answers;
        for (long long s : {5, 9, 0})
            board.service.reportScore(s, kBoard, [&](bool ok) { answers.push_back(ok); });
        game.frame();
        EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
    }
    {
        HeadlessGame game("tests/scenes/fixture.json");
        Board relaunched(game, dir);
        EXPECT_EQ(scores(relaunched.service), (std::vector<long long>{9, 5, 0}));
        EXPECT_EQ(relaunched.service.boards().at(kBoard).runs, 3);
        EXPECT_TRUE(relaunched.warnings.empty());
    }

    const std::string damage = "{\"boards\": {\"x\": {\"runs\": 1, \"best\": [{\"score\": \"9\"";
    std::ofstream(dir / "leaderboard.json") << damage;
    std::ofstream(dir / "preferences.json") << "{\"TpScre\": 9}\n";
    HeadlessGame game("tests/scenes/fixture.json");
    Board board(game, dir);
    ASSERT_EQ(board.warnings.size(), 1u);
    EXPECT_NE(board.warnings[0].find("damaged"), std::string::npos);
    EXPECT_TRUE(board.service.boards().empty());
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("leaderboard.json.damaged-", 0) == 0)
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), damage);
    EXPECT_EQ(readFile(dir / "preferences.json"), "{\"TpScre\": 9}\n");

    board.signIn(game);
    board.service.reportScore(3, kBoard, {});
    HeadlessGame again("tests/scenes/fixture.json");
    Board relaunched(again, dir);
    EXPECT_EQ(scores(relaunched.service), (std::vector<long long>{3}));
}

// Counts and scores the program itself could never write, and keys given twice, are damage:
// moved aside, never read as something else.
TEST(LocalLeaderboard, RefusesNumbersOutOfRangeAndKeysGivenTwice) {
    const std::string entry = R"({"score": 4, "date": "2024-01-01", "run": 1})";
    struct Case {
        const char* what;
        std::string text, place; // the place of the fault the warning names
    };
    const std::vector<Case> cases = {
        {"runs below 0", R"({"boards": {"b": {"runs": -1, "best": []}}})",
         "/boards/b/runs: expected a count from 0 to"},
        {"runs that would overflow",
         R"({"boards": {"b": {"runs": 9223372036854775807, "best": []}}})", "/boards/b/runs: "},
        {"2^64 - 1 read as -1",
         R"({"boards": {"b": {"runs": 1, "best": [{"score": 18446744073709551615, "date": "2024-01-01", "run": 1}]}}})",
         "/boards/b/best/0/score: expected an integer"},
        {"a board twice",
         R"({"boards": {"b": {"runs": 1, "best": [)" + entry +
             R"(]}, "b": {"runs": 0, "best": []}}})",
         "/boards/b"},
        {"a key of an entry twice",
         R"({"boards": {"b": {"runs": 1, "best": [{"score": 4, "score": 900, "date": "2024-01-01", "run": 1}]}}})",
         "/boards/b/best/0/score"},
        {"no boards", R"({"board": {}})", "/: no \"boards\""},
        {"an entry of a later run than counted",
         R"({"boards": {"b": {"runs": 1, "best": [)" + entry + "," +
             R"({"score": 4, "date": "2024-01-01", "run": 2}]}}})",
         "/boards/b/best/1/run: expected a run from 1 to 1, found 2"},
        {"a date that is a number",
         R"({"boards": {"b": {"runs": 1, "best": [{"score": 4, "date": 2024, "run": 1}]}}})",
         "/boards/b/best/0/date: expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = freshDirectory();
        std::ofstream(dir / "leaderboard.json") << c.text;
        HeadlessGame game("tests/scenes/fixture.json");
        Board board(game, dir);
        EXPECT_TRUE(board.service.boards().empty());
        ASSERT_EQ(board.warnings.size(), 1u);
        EXPECT_NE(board.warnings[0].find("damaged"), std::string::npos) << board.warnings[0];
        EXPECT_NE(board.warnings[0].find((dir / "leaderboard.json").string() + ": " + c.place),
                  std::string::npos)
            << board.warnings[0];
        EXPECT_FALSE(fs::exists(dir / "leaderboard.json"));
    }
    // The count stops at its bound: a file the program writes is one it reads back.
    hop::ScoreBoard full;
    full.runs = hop::kMaxRuns - 1;
    EXPECT_TRUE(hop::addScore(full, 7, "2024-01-01"));
    EXPECT_FALSE(hop::addScore(full, 8, "2024-01-02"));
    EXPECT_EQ(full.runs, hop::kMaxRuns);
    std::string text;
    hop::writeBoardsText({{"b", full}}, text);
    auto back = hop::boardsFromJson(nlohmann::json::parse(text));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at("b").runs, hop::kMaxRuns);
}

// Equal scores rank in the order they were played, however the file lists them.
TEST(LocalLeaderboard, OfEqualScoresTheEarlierRanksFirst) {
    hop::ScoreBoard played;
    hop::addScore(played, 5, "2024-01-01");
    hop::addScore(played, 9, "2024-01-02");
    hop::addScore(played, 5, "2024-01-03");
    ASSERT_EQ(played.best.size(), 3u);
    EXPECT_EQ(played.best[1].date, "2024-01-01");
    EXPECT_EQ(played.best[2].date, "2024-01-03");
    EXPECT_EQ(hop::rankOfLatest(played), std::optional<std::size_t>(3));

    const auto stored = nlohmann::json::parse(R"({"boards": {"b": {"runs": 2, "best": [
        {"score": 4, "date": "later", "run": 2}, {"score": 4, "date": "earlier", "run": 1}]}}})");
    auto back = hop::boardsFromJson(stored);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at("b").best[0].date, "earlier");
}

// The text is written straight out, in the layout of the JSON library's own indented dump
// that earlier builds wrote, and reads back as the same boards.
TEST(LocalLeaderboard, WritesTheFileInTheLibrarysLayoutAndReadsItBack) {
    hop::ScoreBoard several;
    for (long long s : {12, 40, 3}) hop::addScore(several, s, "2024-01-0" + std::to_string(s % 9));
    hop::ScoreBoard odd;
    odd.runs = 2;
    odd.best = {{-5, "a \"quoted\"\\ day\n\x01", 2}, {-7, "", 1}};
    const std::vector<std::pair<const char*, hop::ScoreBoards>> cases = {
        {"no boards", {}},
        {"a board without scores", {{"empty", {}}}},
        {"several boards, escapes", {{kBoard, several}, {"b \"\t", odd}, {"", {}}}},
    };
    for (const auto& [what, boards] : cases) {
        SCOPED_TRACE(what);
        std::string text = "left over from the last save";
        hop::writeBoardsText(boards, text);
        nlohmann::json document = nlohmann::json::parse(text);
        EXPECT_EQ(text, document.dump(2) + "\n");
        auto back = hop::boardsFromJson(document);
        ASSERT_TRUE(back.has_value());
        std::string again;
        hop::writeBoardsText(*back, again);
        EXPECT_EQ(again, text);
    }
    std::string text;
    EXPECT_THROW(hop::writeBoardsText({{"\xff", {}}}, text), nlohmann::json::exception);
}

// Only a missing file means no scores yet; a file that cannot be read stops the service and
// stays as it was.
TEST(LocalLeaderboard, AFileThatCannotBeReadIsAnErrorAndNeverWrittenOver) {
    fs::path dir = freshDirectory();
    fs::create_directory(dir / "leaderboard.json");
    HeadlessGame game("tests/scenes/fixture.json");
    try {
        Board board(game, dir);
        board.signIn(game);
        board.service.reportScore(2, kBoard, {});
        ADD_FAILURE() << "read as no scores";
    } catch (const hop::LoadError& e) {
        EXPECT_EQ(std::string(e.what()).rfind((dir / "leaderboard.json").string() + ": cannot", 0),
                  0u)
            << e.what();
    }
    EXPECT_TRUE(fs::is_directory(dir / "leaderboard.json"));
}

TEST(LeaderboardScreen, ListsTheBestTenWithTheRankAndClosesOnATapOrEscape) {
    for (bool byTap : {true, false}) {
        SCOPED_TRACE(byTap ? "tap" : "escape");
        HeadlessGame game("game");
        Board board(game, freshDirectory());
        game.engine().setGames(&board.service);
        board.signIn(game);
        const std::vector<long long> reported = {5, 40, 12, 7, 33, 21, 2, 18, 9, 27, 15, 11};
        for (long long s : reported) board.service.reportScore(s, kBoard, {});

        ASSERT_TRUE(game.press("UI_Rank")); // through the title panel's button
        game.tap(); // the tap that pressed the button does not close the screen
        game.frame();
        ASSERT_TRUE(game.engine().overlayOpen());
        auto text = [&](const std::string& name) {
            hop::Text* t = game.find(name).text();
            return t ? t->text : "(none)";
        };
        const std::vector<std::string> best = {"40m", "33m", "27m", "21m", "18m",
                                               "15m", "12m", "11m", "9m",  "7m"};
        for (std::size_t i = 0; i < best.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            EXPECT_EQ(text("LB_Rank" + n), n + ".");
            EXPECT_EQ(text("LB_Score" + n), best[i]);
        }
        EXPECT_FALSE(game.find("LB_Score11"));
        EXPECT_EQ(text("LB_Date1"), "2023-11-15"); // 40 came second, on the second day
        EXPECT_EQ(text("LB_Player"), "Your last run: 11m, rank 8 of 12");
        EXPECT_FALSE(game.press("UI_Ply")); // the game's buttons wait

        if (byTap)
            game.tap();
        else
            game.key("escape");
        game.frames(2);
        EXPECT_FALSE(game.engine().overlayOpen());
        EXPECT_FALSE(board.service.screenOpen());
        EXPECT_FALSE(game.find("LB_Screen"));
    }
}

// A run watched in the game: it plays to its recorded end, and the player's stored values,
// scores and game service see none of it; a tap leaves, and the next scene ends the watch.
TEST(WatchingARun, PlaysToTheRecordedEndKeepingNothingAndATapLeaves) {
    long long score = 0;
    hop::Replay run;
    for (std::uint64_t seed = 11; score <= 3 && seed < 20; ++seed)
        run =
            hop::playRecordedRun(HOPLARK_SOURCE_DIR, hop::test::testDeployment(), seed, 0.6, score);
    ASSERT_GT(score, 3) << "a run above the player's own best";
    HeadlessGame game("game", 5);
    const fs::path dir = freshDirectory();
    Board board(game, dir);
    hop::Engine& engine = game.engine();
    engine.setGames(&board.service);
    board.signIn(game);
    board.service.reportScore(3, kBoard, {});
    // The player's own run ends untouched first: its game over still shows in the class-wide
    // fields until the watched run's first frame.
    for (int i = 0; i < 100 && !hop::readRunReport().over; ++i) {
        game.tap();
        game.runUntil([] { return hop::readRunReport().over; }, 300);
    }
    ASSERT_TRUE(hop::readRunReport().over);
    game.frame();
    game.prefs().setInt("TpScre", 3);
    const long long runsBefore = board.service.boards().at(kBoard).runs;
    game.prefs().setInt("Mus_Status", 1);
    const std::string scoresBefore = readFile(dir / "leaderboard.json");
    const std::size_t adsBefore = game.calls("ads").size();

    int left = 0, quiet = 0;
    // Started from a service's end of frame, as the board's answer starts it.
    bool startNow = true;
    std::unique_ptr<hop::RunWatch> watching;
    engine.addFrameListener([&] {
        if (startNow && watching) watching->start({run, "ana", score});
        startNow = false;
    });
    watching = std::make_unique<hop::RunWatch>(
        engine, hop::RunWatchHooks{[&] { ++quiet; }, [&] { ++left; }, {}});
    hop::RunWatch& watch = *watching;
    game.frame();
    EXPECT_EQ(quiet, 1) << "the board's client is told to leave the scene alone";
    ASSERT_TRUE(watch.banner());
    EXPECT_EQ(engine.services().prefs->getInt("Mus_Status"), 1) << "the music stays off";
    playToTheEnd(engine, watch);
    EXPECT_TRUE(watch.endedAsRecorded())
        << "ended with " << watch.endScore().value_or(-1) << " at frame " << watch.endFrame()
        << "; recorded " << score << " at " << run.frames();
    EXPECT_EQ(engine.services().prefs->getInt("TpScre"), score) << "a best of the watch's own";
    EXPECT_EQ(game.prefs().getInt("TpScre"), 3) << "the player's best stays";
    EXPECT_EQ(readFile(dir / "leaderboard.json"), scoresBefore);
    EXPECT_EQ(board.service.boards().at(kBoard).runs, runsBefore);
    for (std::size_t i = adsBefore; i < game.calls("ads").size(); ++i)
        EXPECT_NE(game.calls("ads")[i].rfind("show", 0), 0u) << "no ad after a watched run";

    game.frames(2);
    EXPECT_EQ(left, 0);
    game.tap();
    game.frames(2);
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(watch.banner()) << "the banner goes with the tap";
    EXPECT_TRUE(watch.active()) << "until the player loads a scene of their own";
    engine.loadScene("game");
    EXPECT_FALSE(watch.active());
    EXPECT_EQ(engine.services().games, &board.service);
    EXPECT_EQ(engine.services().prefs, &game.prefs());
    EXPECT_EQ(quiet, 1);
}

// The rankings' rows take a tap that watches that row's run: every world row, and on this
// device's screen the row of the run whose replay it kept.
TEST(LeaderboardScreen, ARowsTapWatchesItsRun) {
    HeadlessGame game("game");
    std::vector<std::string> watched;
    const std::vector<hop::GlobalScore> top = {{1, "p0000001aa", 50}, {2, "p0000002bb", 40}};
    hop::Object world = hop::buildGlobalLeaderboardScreen(
        game.world(), top, nullptr, "p0000002bb", {},
        [&](const hop::GlobalScore& row, const std::string& shown) {
            watched.push_back(row.player + " " + shown + " " + std::to_string(row.score));
        });
    game.engine().openOverlay(world);
    ASSERT_TRUE(game.press("LB_Row1"));
    ASSERT_TRUE(game.press("LB_Row2"));
    EXPECT_FALSE(game.press("LB_Row3"));
    EXPECT_EQ(watched, (std::vector<std::string>{"p0000001aa p000000 50", "p0000002bb you 40"}));
    game.engine().closeOverlay(world);
    world.destroy();
    game.frame();

    hop::ScoreBoard scores;
    for (long long s : {30, 12, 45, 45}) hop::addScore(scores, s, "2026-12-25");
    struct Case {
        long long kept;
        const char* row; // the row that takes the tap, or none
    };
    for (const Case& c : {Case{45, "LB_Row1"}, Case{30, "LB_Row3"}, Case{99, nullptr}}) {
        SCOPED_TRACE(c.kept);
        int local = 0;
        hop::Object mine =
            hop::buildLeaderboardScreen(game.world(), scores, true, {}, c.kept, [&] { ++local; });
        game.engine().openOverlay(mine);
        int rows = 0;
        for (int i = 1; i <= 4; ++i) rows += game.find("LB_Row" + std::to_string(i)) ? 1 : 0;
        EXPECT_EQ(rows, c.row ? 1 : 0) << "the first row of the kept run's score, alone";
        if (c.row) {
            EXPECT_TRUE(game.press(c.row));
        }
        EXPECT_EQ(local, c.row ? 1 : 0);
        game.engine().closeOverlay(mine);
        mine.destroy();
        game.frame();
    }
}

// The house ad, put in place the way the program does it.
struct AdGame {
    AdGame()
        : services(game.engine(),
                   {freshDirectory().string(), hop::SignIn::Succeeds, false, {}, {}}) {}
    int hops() {
        int n = 0;
        for (const std::string& c : game.calls("sound")) n += c == "play sounds/hop.ogg";
        return n;
    }
    void untilTime(double t) {
        game.runUntil([&] { return game.engine().time() >= t; }, 100000);
    }
    HeadlessGame game{"game"};
    hop::LocalServices services;
};

TEST(HouseAd, IsReadyAfterItsDelayCoversTheGameAndClosesAfterItsButtonShows) {
    AdGame g;
    hop::HouseAd& ad = g.services.ads();
    g.game.frame(); // the run manager initialises the ads service
    const double start = g.game.engine().time();
    EXPECT_EQ(ad.gameId(), hop::test::testDeployment().adsGameId);
    g.untilTime(start + hop::HouseAd::kLoadSeconds - 0.1);
    EXPECT_FALSE(ad.isReady());
    g.untilTime(start + hop::HouseAd::kLoadSeconds + 0.01);
    ASSERT_TRUE(ad.isReady());

    ad.show();
    const double shown = g.game.engine().time();
    EXPECT_TRUE(ad.showing());
    EXPECT_FALSE(ad.isReady());
    // Seen from the frame it is shown: nothing unseen holds the game's input.
    ASSERT_TRUE(g.game.find("Ad_Logo"));
    EXPECT_TRUE(ad.cardVisible());
    EXPECT_TRUE(g.game.find("Ad_Logo").activeInHierarchy());
    EXPECT_LE(hop::HouseAd::kCloseAfterSeconds, 2.0);
    g.untilTime(shown + hop::HouseAd::kCloseAfterSeconds - 0.1);
    EXPECT_FALSE(g.game.find("Ad_Close").activeInHierarchy());
    g.game.tap();
    g.game.key("escape");
    g.game.frames(30);
    EXPECT_TRUE(ad.showing()); // too early to close
    EXPECT_EQ(g.hops(), 0);    // and the game took none of it
    EXPECT_TRUE(g.game.find("Ad_Close").activeInHierarchy());

    g.game.tap();
    g.game.frame();
    EXPECT_FALSE(ad.showing());
    EXPECT_FALSE(ad.isReady()); // the next one loads
    g.game.frames(2);
    g.game.tap();
    g.game.frames(2);
    EXPECT_EQ(g.hops(), 1); // taps reach the game again
    g.untilTime(g.game.engine().time() + hop::HouseAd::kLoadSeconds);
    EXPECT_TRUE(ad.isReady());
}

TEST(HouseAd, TheRunManagerShowsItAtTheFourthEndedRunAndItsButtonClosesIt) {
    AdGame g;
    g.untilTime(hop::HouseAd::kLoadSeconds + 0.1);
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        AppManager::hsDied = true;
        g.game.frame();
        EXPECT_EQ(g.services.ads().showing(), run == 4);
        if (run == 4) break;
        g.game.engine().loadScene("game");
        g.game.frame(); // the new run starts
    }
    EXPECT_EQ(g.game.prefs().getInt("AdCntr"), 0);
    EXPECT_FALSE(g.game.press("Ad_Close")); // not yet there
    // Each frame until it can be closed, the play button is refused only under the card.
    const double shown = g.game.engine().time();
    int refused = 0;
    while (g.game.engine().time() < shown + hop::HouseAd::kCloseAfterSeconds + 0.02) {
        if (!g.game.press("UI_Ply")) {
            ++refused;
            EXPECT_TRUE(g.services.ads().cardVisible()) << "at " << g.game.engine().time();
        }
        g.game.frame();
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(g.game.press("Ad_Close"));
    EXPECT_FALSE(g.services.ads().showing());
}

TEST(StoreOpener, HandsTheAddressOverAsOneArgumentWithoutAShell) {
    for (const std::string url :
         {"https://play.google.com/store/apps/details?id=com.x.hop",
          "https://h/a b;rm -rf ~ && echo $(id) | `x` > y 'q' \"z\"", "-n", ""}) {
        EXPECT_EQ(hop::openerArguments("xdg-open", url),
                  (std::vector<std::string>{"xdg-open", url}));
    }
    // A child that sees the address as one argument creates exactly that one file.
    fs::path dir = freshDirectory();
    const std::string odd = (dir / "a b;touch c $(touch d)").string();
    std::vector<std::string> warnings;
    hop::StoreOpener opener([&](const std::string& w) { warnings.push_back(w); }, "touch");
    opener.open(odd);
    opener.waitForOpeners();
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    hop::StoreOpener missing([&](const std::string& w) { warnings.push_back(w); },
                             "hoplark-no-such-opener");
    missing.open("https://example.org");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("hoplark-no-such-opener"), std::string::npos);
}

// ---- The board client's first run ---------------------------------------------------------

// A board whose every answer the test gives, when it chooses.
class HeldBoard final : public hop::BoardTransport {
public:
    struct Request {
        std::string method, path;
        std::function<void(hop::BoardAnswer)> done;
    };
    void send(const std::string& method, const std::string& path, const std::string&,
              const std::string&, std::function<void(hop::BoardAnswer)> done) override {
        held.push_back({method, path, std::move(done)});
    }
    void poll() override {
        auto due = std::move(released);
        released.clear();
        for (auto& [done, answer] : due) done(answer);
    }
    bool busy() const override { return !held.empty() || !released.empty(); }
    bool networkCameBack() override { return std::exchange(networkBack, false); }
    // Answers the oldest request for `path` at the next poll; false when none waits.
    bool answer(const std::string& path, int status, const std::string& body = "") {
        for (auto i = held.begin(); i != held.end(); ++i)
            if (i->path == path) {
                released.emplace_back(std::move(i->done), hop::BoardAnswer{status, body, 0});
                held.erase(i);
                return true;
            }
        return false;
    }
    std::deque<Request> held;
    bool networkBack = false;
    std::vector<std::pair<std::function<void(hop::BoardAnswer)>, hop::BoardAnswer>> released;
};

struct BoardStart {
    explicit BoardStart(const fs::path& dir)
        : services(game.engine(), {dir.string(), hop::SignIn::Succeeds, false, {}, {}}),
          board(game.engine(), services.leaderboard(), std::unique_ptr<hop::BoardTransport>(held),
                {"http://127.0.0.1:1", dir.string(), "v", hop::SignIn::Succeeds, {}}) {
        game.engine().setGames(&board);
        game.engine().setWatcher(&board.recorder());
    }
    void untilTime(double t) {
        game.runUntil([&] { return game.engine().time() >= t; }, 100000);
    }
    bool shows(const std::string& text) {
        bool found = false;
        game.world().forEachInHierarchy([&](hop::Object, const hop::ObjectData& d) {
            found = found || (d.text && d.text->text.find(text) != std::string::npos);
        });
        return found;
    }
    HeadlessGame game{"splash"};
    hop::LocalServices services;
    HeldBoard* held = new HeldBoard;
    hop::BoardGameService board;
};

// A new player's sign-in that answers late: the splash outlasts its time until the seed the
// sign-in brings is in hand, and the first run plays on it.
TEST(BoardClient, TheSplashWaitsForTheFirstSeedThatALateSignInBrings) {
    BoardStart s(freshDirectory());
    s.untilTime(1.0); // past the splash's own time
    EXPECT_EQ(s.game.engine().sceneName(), "splash");
    EXPECT_TRUE(s.board.startPending());
    ASSERT_TRUE(s.held->answer("/v1/players", 201, R"({"player": "p1", "token": "t1"})"));
    s.game.frames(3);
    EXPECT_EQ(s.game.engine().sceneName(), "splash") << "signed in, the seed still on its way";
    ASSERT_TRUE(s.held->answer("/v1/seeds", 200, R"({"seeds": [11, 12, 13]})"))
        << "the seeds are asked for as soon as the sign-in answers";
    s.game.frames(3);
    EXPECT_EQ(s.game.engine().sceneName(), "game");
    EXPECT_TRUE(s.board.recorder().recording()) << "the first run plays on an issued seed";
    EXPECT_EQ(s.board.seedsInHand(), 2u);
}

// A known player whose board cannot be reached: the splash goes at its time, the run plays
// on a local seed, and the rankings, once the board answers them, say it stayed here.
TEST(BoardClient, ARunWithoutAnIssuedSeedIsShownAsOnThisDeviceOnly) {
    fs::path dir = freshDirectory();
    std::ofstream(dir / "board.json") << R"({"board": "http://127.0.0.1:1", "player": "p1",
        "token": "t1", "seeds": [], "waiting": []})";
    BoardStart s(dir);
    s.game.frame();
    EXPECT_TRUE(s.board.startPending());
    ASSERT_TRUE(s.held->answer("/v1/seeds", 0)); // unreachable
    s.untilTime(0.65);
    EXPECT_EQ(s.game.engine().sceneName(), "game") << "offline, the splash keeps its time";
    EXPECT_FALSE(s.board.recorder().recording());
    AppManager::hsDied = true;
    s.game.frames(3);
    EXPECT_EQ(s.board.localOnlyRuns(), 1);
    EXPECT_EQ(s.board.waitingRuns(), 0u);
    s.board.showLeaderboard();
    const std::string top = std::string("/v1/boards/") + kBoard + "/top?count=10";
    ASSERT_TRUE(s.held->answer(top, 200, R"({"scores": []})"));
    s.game.frame();
    ASSERT_TRUE(s.held->answer(std::string("/v1/boards/") + kBoard + "/players/p1", 404));
    s.game.frame();
    EXPECT_TRUE(s.board.screenOpen());
    EXPECT_TRUE(s.shows("1 run on this device only"));
}

// A run the board cannot verify yet (a deploy of other content under way) is kept, not
// counted as settled: the rankings say so, and the next launch sends it again.
TEST(BoardClient, ARunOfContentTheBoardCannotVerifyYetIsKeptAndSentAgain) {
    fs::path dir = freshDirectory();
    std::ofstream(dir / "board.json") << R"({"board": "http://127.0.0.1:1", "player": "p1",
        "token": "t1", "seeds": [11, 12, 13], "waiting": []})";
    const std::string runs = std::string("/v1/boards/") + kBoard + "/runs";
    {
        BoardStart s(dir);
        s.untilTime(0.65);
        ASSERT_EQ(s.game.engine().sceneName(), "game");
        ASSERT_TRUE(s.board.recorder().recording());
        AppManager::hsDied = true;
        s.game.frames(3);
        ASSERT_EQ(s.board.waitingRuns(), 1u);
        ASSERT_TRUE(s.held->answer(
            runs, 409, R"({"error": "other-content", "message": "this board plays w"})"));
        s.game.frames(3);
        EXPECT_EQ(s.board.waitingRuns(), 1u) << "a run no board could verify yet is kept";
        EXPECT_FALSE(s.held->answer(runs, 201)) << "and not sent again at once";
        s.board.showLeaderboard();
        ASSERT_TRUE(s.held->answer(runs.substr(0, runs.size() - 4) + "top?count=10", 200,
                                   R"({"scores": []})"));
        s.game.frame();
        ASSERT_TRUE(s.held->answer(std::string("/v1/boards/") + kBoard + "/players/p1", 404));
        s.game.frame();
        EXPECT_TRUE(s.shows("1 run waits for a board of its version"));
    }
    BoardStart again(dir);
    again.game.frames(3);
    EXPECT_EQ(again.board.waitingRuns(), 1u) << "kept across launches";
    ASSERT_TRUE(again.held->answer(runs, 201, R"({"score": 1, "best": 1, "rank": 1})"))
        << "sent again on the next launch";
    again.game.frames(3);
    EXPECT_EQ(again.board.waitingRuns(), 0u);
}

// A run whose board did not answer goes again as soon as the network is back; one whose board
// answered with a fault keeps its wait, news of the network or not.
TEST(BoardClient, TheNetworkComingBackSendsARunThatFoundNoBoardAtOnce) {
    const std::string runs = std::string("/v1/boards/") + kBoard + "/runs";
    for (const int status : {0, 503}) {
        fs::path dir = freshDirectory();
        std::ofstream(dir / "board.json") << R"({"board": "http://127.0.0.1:1", "player": "p1",
            "token": "t1", "seeds": [11, 12, 13], "waiting": []})";
        BoardStart s(dir);
        s.untilTime(0.65);
        ASSERT_TRUE(s.board.recorder().recording());
        AppManager::hsDied = true;
        s.game.frames(3);
        ASSERT_TRUE(s.held->answer(runs, status)) << status;
        s.game.frames(3);
        const auto asked = [&] {
            return std::count_if(s.held->held.begin(), s.held->held.end(),
                                 [&](const HeldBoard::Request& r) { return r.path == runs; });
        };
        EXPECT_EQ(asked(), 0) << status << ": it waits";
        s.held->networkBack = true;
        s.game.frames(3);
        EXPECT_EQ(s.held->answer(runs, 201, R"({"score": 1, "best": 1, "rank": 1})"), status == 0)
            << status;
    }
}

// A row of the world rankings pressed after a run of the player's own: the screen goes at
// once (left open, it would hold back the watched run's taps), the row's best run is fetched
// and played to its ranked end under the banner.
TEST(BoardClient, APressedRowClosesTheRankingsAndItsRunPlaysToItsRankedEnd) {
    long long score = 0;
    const hop::Replay run =
        hop::playRecordedRun(HOPLARK_SOURCE_DIR, hop::test::testDeployment(), 21, 0.6, score);
    fs::path dir = freshDirectory();
    std::ofstream(dir / "board.json") << R"({"board": "http://127.0.0.1:1", "player": "p1",
        "token": "t1", "seeds": [], "waiting": []})";
    BoardStart s(dir);
    hop::Engine& engine = s.game.engine();
    hop::RunWatch watch(engine, {[&] { s.board.quietNextScene(); }, {}, {}});
    s.board.setWatch([&](hop::WatchedRun r) { watch.start(std::move(r)); });
    s.game.frame();
    ASSERT_TRUE(s.held->answer("/v1/seeds", 0)); // offline: the run stays here
    s.untilTime(0.65);
    ASSERT_EQ(engine.sceneName(), "game");
    AppManager::hsDied = true;
    s.game.frames(3);
    s.board.showLeaderboard();
    ASSERT_TRUE(s.held->answer(std::string("/v1/boards/") + kBoard + "/top?count=10", 200,
                               R"({"scores": [{"rank": 1, "player": "p9abcdefgh", "score": )" +
                                   std::to_string(score) + "}]}"));
    s.game.frame();
    ASSERT_TRUE(s.held->answer(std::string("/v1/boards/") + kBoard + "/players/p1", 404));
    s.game.frames(2);
    ASSERT_TRUE(s.board.screenOpen());
    ASSERT_TRUE(s.game.press("LB_Row1"));
    EXPECT_FALSE(s.board.screenOpen()) << "closed by the press, tap or no tap";
    ASSERT_TRUE(
        s.held->answer(std::string("/v1/boards/") + kBoard + "/players/p9abcdefgh/best/replay", 200,
                       hop::formatReplay(run)));
    ASSERT_TRUE(s.game.runUntil([&] { return watch.active(); }, 10));
    EXPECT_FALSE(engine.overlayOpen());
    EXPECT_TRUE(s.shows(hop::watchingLine("p9abcde", score)));
    playToTheEnd(engine, watch);
    EXPECT_TRUE(watch.endedAsRecorded())
        << "ended with " << watch.endScore().value_or(-1) << " at frame " << watch.endFrame()
        << "; recorded " << score << " at " << run.frames();
    EXPECT_EQ(s.board.waitingRuns(), 0u);
    EXPECT_FALSE(s.board.recorder().recording()) << "no recording of the watched run";
}

} // namespace

// ---- Scores that cannot be saved --------------------------------------------------------------

// The notice's lines and the panel's own texts and buttons, as bands of the screen.
struct ScreenBox {
    std::string name;
    float left, right, bottom, top;
};

std::vector<ScreenBox> screenBoxes(HeadlessGame& game) {
    std::vector<ScreenBox> out;
    hop::World& world = game.world();
    game.world().forEachInHierarchy([&](hop::Object o, const hop::ObjectData& d) {
        const hop::ObjectData* root = &d;
        while (root->parent != hop::ObjectData::kNone)
            root = world.data(world.handle(root->parent));
        if (!root->screenSpace || !o.activeInHierarchy()) return;
        hop::Vec3 at = world.worldPosition(o);
        if (d.text && !d.text->text.empty()) {
            // Letters are about 0.6 of their height wide in the game's font.
            float half = 0.3f * d.text->size * static_cast<float>(d.text->text.size());
            out.push_back({d.name, at.x - half, at.x + half, at.y - d.text->size / 2,
                           at.y + d.text->size / 2});
        } else if (d.button) {
            out.push_back({d.name, at.x - d.button->size.x / 2, at.x + d.button->size.x / 2,
                           at.y - d.button->size.y / 2, at.y + d.button->size.y / 2});
        }
    });
    return out;
}

// A save that fails is tried again at once and then about once a second, and while it fails
// the title panel says so, below its own texts and buttons; the notice goes once a save works.
TEST(LocalLeaderboard, AScoreThatCannotBeSavedIsShownOnThePanelAndSavedOnceItCanBe) {
    fs::path dir = freshDirectory();
    HeadlessGame game("game");
    Board board(game, dir);
    board.signIn(game);
    // The file's place taken by a directory: the new copy cannot be renamed over it.
    fs::create_directories(dir / "leaderboard.json" / "in-the-way");
    bool answer = true;
    board.service.reportScore(17, kBoard, [&](bool ok) { answer = ok; });
    game.frame();
    EXPECT_FALSE(answer);
    EXPECT_NE(board.service.saveFault().find("leaderboard.json"), std::string::npos);
    ASSERT_EQ(board.warnings.size(), 1u); // one line for a fault, not one per try
    EXPECT_NE(board.warnings[0].find("warning: score not stored"), std::string::npos);

    std::vector<ScreenBox> notice, others;
    for (const ScreenBox& b : screenBoxes(game))
        (b.name == "SaveNotice_Line" ? notice : others).push_back(b);
    ASSERT_GE(notice.size(), 2u);
    std::string shown;
    game.world().forEachInHierarchy([&](hop::Object, const hop::ObjectData& d) {
        if (d.name == "SaveNotice_Line") shown += d.text->text + "\n";
    });
    EXPECT_EQ(shown.rfind("Your scores cannot be saved:\nis a directory", 0), 0u) << shown;
    const hop::Object fade = game.find("UI_ScrnFad");
    ASSERT_TRUE(fade);
    const hop::Vec2 view = game.world().data(fade)->sprite->size; // the backdrop fills the view
    for (const ScreenBox& line : notice) {
        EXPECT_GE(line.left, -view.x / 2) << line.name;
        EXPECT_LE(line.right, view.x / 2) << line.name;
        EXPECT_GE(line.bottom, -view.y / 2) << line.name;
        for (const ScreenBox& other : others)
            EXPECT_TRUE(line.top < other.bottom || line.bottom > other.top ||
                        line.right < other.left || line.left > other.right)
                << "the notice overlaps " << other.name;
    }

    fs::remove_all(dir / "leaderboard.json");
    game.frames(2);
    EXPECT_NE(board.service.saveFault(), ""); // not tried again before its second
    game.frames(300);
    EXPECT_EQ(board.service.saveFault(), "");
    EXPECT_FALSE(game.find("SaveNotice_Line"));
    HeadlessGame again("tests/scenes/fixture.json");
    Board relaunched(again, dir);
    EXPECT_EQ(scores(relaunched.service), (std::vector<long long>{17}));
}

// Preferences that cannot be saved are shown and tried again alike, also where no writer
// thread tries again by itself (the single-threaded page).
TEST(LocalLeaderboard, ThePreferencesFaultIsShownAndTriedAgainToo) {
    fs::path dir = freshDirectory();
    HeadlessGame game("tests/scenes/fixture.json");
    Board board(game, dir);
    // No writer thread; the change is written at once, as the page writes each one.
    hop::FilePreferences prefs((dir / "preferences.json").string(), nullptr, false,
                               hop::PreferenceRules{{}, {"TpScre"}});
    board.service.alsoWatch([&] { return prefs.lastFault(); },
                            [&] {
                                try {
                                    prefs.flush();
                                } catch (const std::exception&) {
                                }
                            });
    fs::create_directories(dir / "preferences.json" / "in-the-way");
    prefs.setInt("TpScre", 40);
    game.frame();
    EXPECT_NE(board.service.shownFault().find("preferences.json"), std::string::npos);
    EXPECT_TRUE(game.find("SaveNotice_Line"));
    fs::remove_all(dir / "preferences.json");
    game.frames(301);
    EXPECT_EQ(board.service.shownFault(), "");
    EXPECT_FALSE(game.find("SaveNotice_Line"));
    EXPECT_EQ(
        hop::FilePreferences((dir / "preferences.json").string(), nullptr, false).getInt("TpScre"),
        40);
}

TEST(LocalLeaderboard, TheNoticeKeepsToThreeShortLines) {
    struct Case {
        std::string fault;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"/d/leaderboard.json.tmp-x: No space left on device",
         {"Your scores cannot be saved:", "no space left on device"}},
        {"/d: the directory is gone; it is not made again",
         {"Your scores cannot be saved:", "the directory is gone; it is not", "made again"}},
        {"/d: another directory is at this path than the one the game started with (moved "
         "or replaced); nothing is written into it",
         {"Your scores cannot be saved:", "another directory is at this path",
          "than the one the game started..."}},
        {"x: " + std::string(200, 'a'),
         {"Your scores cannot be saved:", std::string(31, 'a') + "..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<std::string> lines = hop::noticeLines(c.fault);
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines) EXPECT_LE(line.size(), 34u) << line;
    }
}

// The start-up check reserves the room of the largest file a board can have.
TEST(LocalLeaderboard, AFullBoardOfTheWidestEntriesFitsWhatTheCheckReserves) {
    hop::ScoreBoard board;
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(hop::addScore(board, -9'000'000'000'000'000'000LL + i, "2026-12-25"));
    board.runs = hop::kMaxRuns;
    for (auto& e : board.best) e.run = hop::kMaxRuns - e.run;
    std::string text;
    hop::writeBoardsText({{"CgkI0abcdefghijklm", board}}, text);
    EXPECT_EQ(board.best.size(), hop::kKeptScores);
    EXPECT_LE(text.size(), hop::fullLeaderboardBytes());
    EXPECT_GT(hop::fullLeaderboardBytes(), 99'000u); // the figure the old check fell short of
}
