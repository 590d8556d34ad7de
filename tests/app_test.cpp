// The program's inputs: options, input scripts, deployment settings, random draws; the
// record of service calls.
#include "app/data_directory.h"
#include "app/deployment.h"
#include "app/input_script.h"
#include "app/options.h"
#include "app/replay.h"
#include "app/text_words.h"
#include "engine/load_error.h"
#include "engine/recording_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

TEST(Options, ReadsEveryOptionAndRefusesBadOnes) {
    hop::Options o =
        hop::parseOptions({"--headless", "--scene", "game", "--seed", "7", "--frames", "100",
                           "--dump", "-", "--window", "720x1280", "--autoplay", "--runs", "3",
                           "--autoplay-skill", "0.8", "--board", "http://127.0.0.1:8470"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.scene, "game");
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.frames, 100);
    EXPECT_EQ(o.windowWidth, 720);
    EXPECT_EQ(o.runs, 3);
    EXPECT_DOUBLE_EQ(o.autoplaySkill, 0.8);
    EXPECT_EQ(o.boardUrl, "http://127.0.0.1:8470");
    // Beside unknown names and malformed values, some sets are bad in combination: --runs needs
    // --autoplay, as the good line above has both, and --replay takes no seed, scene, data
    // directory, autoplay or board beside it.
    const std::vector<std::vector<std::string>> bad = {
        {"--fly"},
        {"--seed"},
        {"--seed", "x"},
        {"--frames", "-3"},
        {"--frames", "10x"},
        {"--window", "big"},
        {"--window", "10x10"},
        {"--autoplay-skill", "1.5"},
        {"--runs", "3"},
        {"--screenshot", "a.png"},
        {"--trace-every", "0"},
        {"--data-dir", ""}, // would quietly mean the real data directory
        {"--settings", ""},
        {"--scene", ""},
        {"--input", ""},
        {"--record", "a.replay", "--autoplay", "--runs", "2"},
        {"--replay", "a.replay", "--seed", "3"},
        {"--replay", "a.replay", "--scene", "game"},
        {"--replay", "a.replay", "--data-dir", "/tmp"},
        {"--replay", "a.replay", "--autoplay"},
        {"--replay", "a.replay", "--board", "http://127.0.0.1:8470"}, // replays play offline
        {"--board", "127.0.0.1:8470"},                                // no scheme
        {"--board", "http://127.0.0.1:8470/v1"},                      // a path
        {"--board", "ftp://127.0.0.1"},
        {"--board", "http://127.0.0.1:99999"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(hop::parseOptions(args), std::invalid_argument);
    }
}

// The comment and the blank line give no event, so five lines make three. They are for frames 10,
// 5 and 12 and must come back as 5, 10 and 12.
TEST(InputScript, ReadsEventsAndNamesTheBadLine) {
    auto events = hop::parseInputScript("# warm up\n10 tap\n\n5 key q\n12 press UI_Ply\n", "s.txt");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].frame, 5); // sorted by frame
    EXPECT_EQ(events[0].kind, hop::InputEvent::Kind::Key);
    EXPECT_EQ(events[2].argument, "UI_Ply");
    // Pairs a script with a part of the message it must cause. The first has a good line before
    // the bad one, so the number 2 shows that lines are counted from 1. Frame 0 is refused as
    // well, and so are a key without a name and a tap with one.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"1 tap\nx tap\n", "s.txt: line 2"},
        {"3 jump\n", "line 1"},
        {"0 tap\n", "line 1"},
        {"4 key\n", "line 1"},
        {"4 tap now\n", "line 1"},
        {"1.5 tap\n", "line 1"},
    };
    for (const auto& [text, where] : bad) {
        SCOPED_TRACE(text);
        try {
            hop::parseInputScript(text, "s.txt");
            // Reached when the parser did not throw. An exception of another type leaves the try
            // block, and GoogleTest then reports the test as failed.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
        }
    }
}

// Tabs, vertical tabs and form feeds separate the words just as spaces do. Blanks inside and after
// the name belong to it, while the line ending with its carriage return does not, so the second
// case keeps its two trailing spaces.
TEST(InputScript, TheNameIsTheRestOfTheLineAfterAnyBlanks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7 press UI_Ply\n", "UI_Ply"},
        {"7\tpress \t\vUI Ply  \r\n", "UI Ply  "},
        {"  7 key\f\fq", "q"},
    };
    for (const auto& [text, name] : cases) {
        SCOPED_TRACE(text);
        auto events = hop::parseInputScript(text, "s.txt");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].frame, 7);
        EXPECT_EQ(events[0].argument, name);
    }
}

// Replay lines and input scripts were split by `>>`: the words must come out the same.
TEST(TextWords, SplitAsAStreamSplitsThem) {
    // The last line is built with its length of 5, because a plain literal would end at the zero
    // byte; the stream splits it into two words, the first of them with the zero inside.
    const std::vector<std::string> lines = {"",
                                            " ",
                                            "a",
                                            "  a  b ",
                                            "0.016667 3x0.016\t0.02",
                                            "\v\fbegan\rmoved\n",
                                            std::string("a\0b c", 5)};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::vector<std::string> streamed, split;
        std::istringstream in(line);
        for (std::string w; in >> w;) streamed.push_back(w);
        std::size_t at = 0;
        // An empty word marks the end, and nextWord must go past trailing blanks too: for "  a  b
        // " the position ends at 7, the length of the line.
        for (std::string w; !(w = hop::nextWord(line, at)).empty();) split.push_back(w);
        EXPECT_EQ(split, streamed);
        EXPECT_EQ(at, line.size());
    }
}

TEST(ReplayFile, ReadsBackWhatItWrote) {
    hop::Replay r;
    // The largest 64-bit unsigned value, which a detour through a signed or floating-point number
    // would change.
    r.seed = 18446744073709551615ULL;
    r.scene = "tests/scenes/a \"quoted\" scene.json";
    r.settings = R"({"adsGameId":"1234567"})";
    r.signIn = hop::SignIn::Pending;
    r.date = "2026-02-28";
    r.files["preferences.json"] = "{\n  \"TpScre\": 3\n}\n";
    // Steps as a window measures them, with runs of equal ones between.
    std::uint64_t state = 7;
    for (int i = 0; i < 500; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Of every 50 steps the first 20 are equal and can merge into a run. The others take the
        // top 24 bits of the state, which a float holds exactly, times 1e-9, so they stay below
        // 0.0168 s and within the 0.1 s a replay accepts.
        float step = i % 50 < 20 ? 1.0f / 300 : static_cast<float>(state >> 40) * 1e-9f;
        r.steps.push_back(step);
    }
    // Input is keyed by frame, counted from 1: here the first frame, one between and the last of
    // the 500.
    r.input[1].touches = {hop::TouchPhase::Stationary, hop::TouchPhase::Began};
    r.input[40].keys = {"q", "left shift"};
    r.input[500].presses = {"UI_Ply"};
    r.finalDigest = hop::textDigest("state");

    const std::string text = hop::formatReplay(r);
    // Escaped as the replays of earlier builds were.
    EXPECT_NE(text.find("\nscene \"tests/scenes/a \\\"quoted\\\" scene.json\"\n"),
              std::string::npos);
    // A stored file is one line holding a JSON array of name and content; the line breaks in the
    // content are escaped and so do not split that line.
    EXPECT_NE(text.find(R"(file ["preferences.json","{\n  \"TpScre\": 3\n}\n"])"),
              std::string::npos);
    hop::Replay back = hop::parseReplay(text, "a.replay");
    EXPECT_EQ(back.seed, r.seed);
    EXPECT_EQ(back.scene, r.scene);
    EXPECT_EQ(back.settings, r.settings);
    EXPECT_EQ(back.signIn, r.signIn);
    EXPECT_EQ(back.date, r.date);
    EXPECT_EQ(back.files, r.files);
    EXPECT_EQ(back.steps, r.steps); // every float exactly
    // Indexing adds a missing frame, as the filling above relies on, so the count is checked
    // before the lookups.
    ASSERT_EQ(back.input.size(), 3u);
    EXPECT_EQ(back.input[1].touches, r.input[1].touches);
    EXPECT_EQ(back.input[40].keys, r.input[40].keys);
    EXPECT_EQ(back.input[500].presses, r.input[500].presses);
    EXPECT_EQ(back.finalDigest, r.finalDigest);
}

// Starts from a good replay and damages it in one way per case, or signs a hand-written body, so
// that a refusal can be traced to one fault.
TEST(ReplayFile, RefusesOtherVersionsAndDamage) {
    hop::Replay r;
    r.settings = "{}";
    r.steps = {0.1f, 0.1f, 0.05f};
    r.input[2].keys = {"q"};
    r.finalDigest = hop::textDigest("state");
    const std::string good = hop::formatReplay(r);
    // Changes the first match. The wanted text has to occur in the good replay, as replace throws
    // std::out_of_range for a position of npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // A valid check line over a body that is itself bad.
    auto signed_ = [](std::string body) { return body + "check " + hop::textDigest(body) + "\n"; };
    // Changing the version breaks the digest too, yet the version must be what is reported, so it
    // has to be checked first. The signed bodies get past the digest and fail inside: one step
    // plus a run of two makes three steps for two frames, 0.5 s is above the limit of 0.1 s, and
    // an event in frame 2 lies outside a replay of one frame.
    const std::pair<std::string, std::string> cases[] = {
        {replaced("hoplark-replay 1", "hoplark-replay 2"), "line 1: a replay of format version 2"},
        {"seed 1\n", "line 1: not a replay"},
        {"", "line 1: not a replay"},
        {good.substr(0, good.size() - 10), "cut short"},
        {replaced("2 key", "3 key"), "check digest does not match"},
        {signed_("hoplark-replay 1\nseed 1\nsettings {}\nframes 2\n1 steps 0.1 2x0.1\nend "
                 "0123456789abcdef\n"),
         "line 5: more time steps than frames"},
        {signed_("hoplark-replay 1\nseed 1\nsettings {}\nframes 1\n1 steps 0.5\nend "
                 "0123456789abcdef\n"),
         "line 5: expected a time step from 0 to 0.1 s"},
        {signed_("hoplark-replay 1\nseed 1\nsettings {}\nframes 2\n1 steps 0.1\nend "
                 "0123456789abcdef\n"),
         "time steps for 1 of 2 frames"},
        {signed_("hoplark-replay 1\nseed 1\nframes 1\n1 steps 0.1\n1 hop\n"),
         "line 5: unknown event \"hop\""},
        {signed_("hoplark-replay 1\nseed 1\nframes 1\n1 steps 0.1\n2 key \"q\"\n"),
         "line 5: expected a whole number from 1 to 1"},
    };
    EXPECT_NO_THROW(hop::parseReplay(good, "a.replay"));
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        try {
            hop::parseReplay(text, "a.replay");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("a.replay: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// A replay's text with a check line that fits it, whatever the body says.
std::string signedReplay(const std::string& body) {
    // The digest covers the body with its last line break. The body must end in one, or the check
    // would not start on a line of its own.
    return body + "check " + hop::textDigest(body) + "\n";
}

// The text claims a billion frames in a single run of equal steps: a short text that would fill
// gigabytes if its steps were kept one by one.
TEST(ReplayFile, KeepsStepsAsRunsAndRefusesWhatItClaimsBeyondTheLimitsBeforeKeepingIt) {
    const std::string billion = signedReplay("hoplark-replay 1\nseed 1\nsettings {}\n"
                                             "frames 1000000000\n1 steps 1000000000x0.0033333334\n"
                                             "end 0123456789abcdef\n");
    try {
        hop::parseReplay(billion, "a.replay");
        ADD_FAILURE() << "accepted a billion frames";
    } catch (const hop::ReplayTooLong& e) {
        EXPECT_NE(std::string(e.what()).find("a.replay: line 4: 1000000000 frames; at most"),
                  std::string::npos)
            << e.what();
    }
    // Allowed as many, the billion frames are one run of one step: nothing in proportion.
    hop::ReplayLimits any;
    any.maxFrames = 1'000'000'000;
    hop::Replay r = hop::parseReplay(billion, "a.replay", any);
    EXPECT_EQ(r.frames(), 1'000'000'000);
    ASSERT_EQ(r.steps.runs().size(), 1u);
    EXPECT_EQ(r.steps.at(500'000'000), 0.0033333334f);
    // Frames count from 1, so a billion is the last one and the next must throw.
    EXPECT_THROW(r.steps.at(1'000'000'001), std::out_of_range);

    // As a recorder fills them: frame by frame, equal ones merged, a skipped frame 0 s.
    hop::FrameSteps steps;
    steps.set(1, 0.1f);
    steps.set(2, 0.1f);
    // Frame 3 was not set and becomes 0 s here, which leaves three runs: twice 0.1, then 0, then
    // 0.05.
    steps.set(4, 0.05f);
    EXPECT_EQ(steps, (hop::FrameSteps{0.1f, 0.1f, 0.0f, 0.05f}));
    EXPECT_EQ(steps.runs().size(), 3u);
    EXPECT_EQ(steps.at(3), 0.0f);
    // This has to split the run of two 0.1 steps: frame 1 keeps its step, and frames 3 and 4 are
    // gone.
    steps.set(2, 0.05f); // a frame again: what came after it goes
    EXPECT_EQ(steps, (hop::FrameSteps{0.1f, 0.05f}));
}

TEST(ReplayFile, RefusesInputNoScreenDeliversAndHeaderLinesOutOfPlace) {
    auto withTouches = [](int count) {
        std::string phases;
        for (int i = 0; i < count; ++i) phases += " began";
        return signedReplay("hoplark-replay 1\nseed 1\nsettings {}\nframes 1\n1 steps 0.1\n"
                            "1 touches" +
                            phases + "\nend 0123456789abcdef\n");
    };
    EXPECT_EQ(hop::parseReplay(withTouches(16), "a.replay").input[1].touches.size(), 16u);
    const std::string head = "hoplark-replay 1\nseed 1\nsettings {}\nframes 2\n1 steps 2x0.1\n";
    const std::pair<std::string, std::string> cases[] = {
        {withTouches(17), "line 6: more than 16 touches in one frame"},
        {withTouches(600'000), "line 6: more than 16 touches in one frame"},
        {signedReplay(head + "1 touches began\n1 touches ended\nend 0123456789abcdef\n"),
         "line 7: a second touches line for frame 1"},
        {signedReplay(head + "2 key \"q\"\n2 key \"q\"\nend 0123456789abcdef\n"),
         "line 7: the key \"q\" twice in frame 2"},
        // The board reads the seed from the lines before the frames: no other may follow.
        {signedReplay(head + "seed 7\nend 0123456789abcdef\n"),
         "line 6: \"seed\" after the frame count"},
        {signedReplay("hoplark-replay 1\nseed 1\nseed 7\nsettings {}\nframes 1\n1 steps "
                      "0.1\nend 0123456789abcdef\n"),
         "line 3: a second \"seed\" line"},
        {signedReplay(head + "end 0123456789abcdef\n2 key \"q\"\n"),
         "line 7: nothing but the check may follow the end"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        try {
            hop::parseReplay(text, "a.replay");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("a.replay: " + message), std::string::npos)
                << e.what();
        }
    }
}

// Seed and scene must be readable without the frames or the check being looked at: the count
// claimed here is 4000000000000 and there is no check line, and neither may cause an exception.
TEST(ReplayFile, TheHeaderAloneGivesTheSeedWhateverTheRestClaims) {
    // Cut after the frame count, and claiming more frames than anyone plays.
    const std::string header =
        "hoplark-replay 1\nseed 4711\nscene \"game\"\nsettings {}\nframes 4000000000000\n";
    EXPECT_EQ(hop::parseReplayHeader(header + "1 steps 4000000000000x0.0", "a.replay").seed, 4711u);
    EXPECT_EQ(hop::parseReplayHeader(header, "a.replay").scene, "game");
    // Refused are a text without the format line, one of another version, and one whose seed comes
    // after the frame count, where the header has already ended.
    for (const std::string& text :
         {std::string("seed 1\n"), std::string("hoplark-replay 2\nseed 1\n"),
          std::string("hoplark-replay 1\nsettings {}\nframes 1\nseed 1\n")}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(hop::parseReplayHeader(text, "a.replay"), std::invalid_argument);
    }
}

// Writes a settings file that is valid except for one change per case, and expects the error to
// name the JSON path of the setting at fault.
TEST(DeploymentSettings, ChecksEveryIdentifier) {
    namespace fs = std::filesystem;
    fs::path file =
        fs::temp_directory_path() / ("hoplark-deploy-" + std::to_string(::getpid()) + ".json");
    // The defaults form a valid file, so a case states just what differs from it.
    struct Values {
        std::string ads = "1234567";
        std::string board = "CgkI0abcdefghijklm";
        std::string host = "play.google.com";
        std::string package = "com.hoplark.game";
        std::string extra;
    };
    auto write = [&](const Values& v) {
        // The stream is a temporary: it is closed at the end of the statement, so the text is in
        // the file before the settings are loaded. The extra text goes in after the last value and
        // must bring its own comma.
        std::ofstream(file) << R"({"adsGameId": ")" << v.ads << R"(", "leaderboardId": ")"
                            << v.board << R"(", "splashScene": "splash", "gameScene": "game", )"
                            << R"("storeHost": ")" << v.host << R"(", "storePackage": ")"
                            << v.package << "\"" << v.extra << "}";
    };
    write({});
    EXPECT_EQ(hop::loadDeploymentSettings(file).adsGameId, "1234567");
    auto with = [](auto change) {
        Values v;
        change(v);
        return v;
    };
    // The store page checks are the rate button's own: what passes here always opens.
    const std::vector<std::pair<Values, std::string>> bad = {
        {with([](Values& v) { v.ads = "123456"; }), "/adsGameId"},
        {with([](Values& v) { v.ads = "12345a7"; }), "/adsGameId"},
        {with([](Values& v) { v.board = "CgkI0abcdefghijkl"; }), "/leaderboardId"},
        {with([](Values& v) { v.board = "CgkI0abcdefghijk-m"; }), "/leaderboardId"},
        {with([](Values& v) { v.extra = R"(, "extra": 1)"; }), "/extra"},
        {with([](Values& v) { v.extra = R"(, "gameScene": "other")"; }), "/gameScene: the key"},
        {with([](Values& v) { v.host = "play..google.com"; }), "/storeHost"},
        {with([](Values& v) { v.host = "play.google-.com"; }), "/storeHost"},
        {with([](Values& v) { v.package = "hoplark"; }), "/storePackage"},
        {with([](Values& v) { v.package = "com.1hoplark"; }), "/storePackage"},
        {with([](Values& v) { v.package = "com.class.game"; }), "/storePackage"},
        {with([](Values& v) { v.package = "com.hop lark"; }), "/storePackage"},
    };
    for (const auto& [values, where] : bad) {
        SCOPED_TRACE(where);
        write(values);
        try {
            hop::loadDeploymentSettings(file);
            ADD_FAILURE() << "accepted";
        } catch (const hop::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
        }
    }
    fs::remove(file);
}

TEST(DeploymentSettings, SceneSettingsMustNameSceneFiles) {
    namespace fs = std::filesystem;
    fs::path dir =
        fs::temp_directory_path() / ("hoplark-deploy-scenes-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes" / "game.json"); // a directory, not a scene file
    std::ofstream(dir / "scenes" / "splash.json") << "{}";
    auto sceneFile = [&](const std::string& name) {
        return (dir / "scenes" / (name + ".json")).string();
    };
    hop::DeploymentSettings s;
    s.splashScene = "splash";
    s.gameScene = "splash";
    EXPECT_NO_THROW(hop::checkSceneSettings(s, "d.json", sceneFile));
    // The last case names a path that exists but is a directory, so testing for existence alone
    // would let it through.
    const std::vector<std::tuple<std::string, std::string, std::string>> bad = {
        {"missing", "splash", "d.json: /splashScene: no scene \"missing\""},
        {"splash", "gam", "d.json: /gameScene: no scene \"gam\""},
        {"splash", "game", "d.json: /gameScene: no scene \"game\""},
    };
    for (const auto& [splash, game, message] : bad) {
        SCOPED_TRACE(message);
        s.splashScene = splash;
        s.gameScene = game;
        try {
            hop::checkSceneSettings(s, "d.json", sceneFile);
            ADD_FAILURE() << "accepted";
        } catch (const hop::LoadError& e) {
            // rfind with position 0 returns 0 just when the message begins with the expected text;
            // whatever follows is left open.
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
    fs::remove_all(dir);
}

TEST(DataDirectory, OneGameAtATimeAndOnlyAUsableDirectory) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("hoplark-data-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::path nested = dir / "a" / "b";
    {
        // Both games live in this one process, so the lock has to tell two holders apart even
        // there. It is released when first goes out of scope at the end of the block.
        hop::DataDirectory first(nested.string()); // created when missing
        EXPECT_TRUE(fs::is_directory(nested));
        try {
            hop::DataDirectory second(nested.string());
            ADD_FAILURE() << "a second game got the same data directory";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("another game is using"), std::string::npos)
                << e.what();
        }
    }
    // A game killed in a write leaves a temporary file; the next one removes it, and only it.
    std::ofstream(nested / "preferences.json.tmp-a1B2c3") << "{";
    std::ofstream(nested / "preferences.json") << "{}";
    EXPECT_NO_THROW(hop::DataDirectory again(nested.string())); // the lock went with the first
    EXPECT_FALSE(fs::exists(nested / "preferences.json.tmp-a1B2c3"));
    EXPECT_TRUE(fs::exists(nested / "preferences.json"));

    std::ofstream(dir / "plain") << "x";
    // One path is a file, the other lies below that file, where no directory can be created.
    for (const fs::path& unusable : {dir / "plain", dir / "plain" / "below"}) {
        SCOPED_TRACE(unusable.string());
        try {
            hop::DataDirectory d(unusable.string());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(
                          unusable.string() + ": the data directory cannot be used", 0),
                      0u)
                << e.what();
        }
    }
    fs::remove_all(dir);
}

// The lock is the directory's own, not a file in it that a clean-up could remove: a game
// holding it keeps it whatever happens to the files inside.
TEST(DataDirectory, TheLockHoldsWhenTheFilesInsideAreRemoved) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("hoplark-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    hop::DataDirectory first(dir.string());
    // Empties the directory but leaves the directory itself, while first still holds it.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    try {
        hop::DataDirectory second(dir.string());
        ADD_FAILURE() << "a second game got the same data directory";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("another game is using"), std::string::npos)
            << e.what();
    }
    fs::remove_all(dir);
}

// The generators a and b share a seed and must agree in each of the 2000 draws; c has another seed
// and has to differ from them at least once.
TEST(Random, InclusiveRangesAndRepeatableSeeds) {
    hop::SeededRandom a(5), b(5), c(6);
    std::set<int> seen;
    bool differs = false;
    for (int i = 0; i < 2000; ++i) {
        int v = a.range(0, 4);
        EXPECT_EQ(v, b.range(0, 4));
        // After the first difference c is no longer drawn, since || skips its right side; one
        // difference is enough.
        differs = differs || v != c.range(0, 4);
        seen.insert(v);
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(differs);
    float low = 1, high = 0;
    for (int i = 0; i < 200000; ++i) {
        float f = a.range(-1.6f, 1.6f);
        low = std::min(low, f);
        high = std::max(high, f);
        ASSERT_GE(f, -1.6f);
        ASSERT_LE(f, 1.6f);
    }
    // The last 0.01 at either end is 1/320 of the width of 3.2, so about 625 of the 200000 draws
    // should fall there.
    EXPECT_LT(low, -1.59f);
    EXPECT_GT(high, 1.59f);
    EXPECT_EQ(a.range(3, 3), 3);
}

// Past its limit the record keeps the newest calls, oldest first, and forgets the texts that
// only the dropped calls used.
TEST(CallRecord, KeepsTheNewestCallsInOrderAndOnlyTheirTexts) {
    constexpr std::size_t kept = hop::CallRecord::kKept;
    hop::CallRecord record;
    // An argument may hold any byte, a zero too.
    auto argumentOf = [](std::size_t i) {
        // Adds the zero as a char, since a literal would end at it: 4 gives three bytes, "4", zero
        // and "x". Every third argument is the same text.
        return i % 3 == 0 ? std::string("shared") : std::to_string(i) + '\0' + "x";
    };
    // One call, exactly full, one too many, and more than a second full round: at 2 * kept + 7 the
    // first kept + 7 calls are dropped.
    const std::vector<std::size_t> totals = {1, kept, kept + 1, 2 * kept + 7};
    std::size_t added = 0;
    for (std::size_t total : totals) {
        SCOPED_TRACE(total);
        // Goes on from the previous total without clearing the record, so the later rounds test
        // the overflow of a record in use.
        for (; added < total; ++added) {
            record.setFrame(static_cast<std::int64_t>(added) * 10);
            record.add(added % 2 ? "sound" : "games", "play", argumentOf(added));
        }
        // The number of the oldest call kept equals the count dropped, so entry i must be call
        // first + i.
        const std::size_t size = std::min(total, kept), first = total - size;
        ASSERT_EQ(record.size(), size);
        EXPECT_EQ(record.dropped(), first);
        for (std::size_t i : {std::size_t{0}, size / 2, size - 1}) {
            hop::ServiceCall c = record[i];
            EXPECT_EQ(c.frame, static_cast<std::int64_t>(first + i) * 10);
            EXPECT_EQ(c.service, (first + i) % 2 ? "sound" : "games");
            EXPECT_EQ(c.call, "play");
            EXPECT_EQ(c.argument, argumentOf(first + i));
        }
        std::set<std::string> distinct;
        std::size_t visited = 0;
        record.forEach([&](const hop::ServiceCall& c) {
            EXPECT_EQ(c.frame, static_cast<std::int64_t>(first + visited++) * 10);
            // The service goes into the key, so the shared argument counts once for sound and once
            // for games, and textsKept has to agree with that count.
            distinct.insert(std::string(c.service) + "/" + std::string(c.argument));
        });
        EXPECT_EQ(visited, size);
        EXPECT_EQ(record.textsKept(), distinct.size());
    }
    record.clear();
    EXPECT_EQ(record.size(), 0u);
    EXPECT_EQ(record.textsKept(), 0u);
    record.add("ads", "show");
    EXPECT_EQ(record[0].argument, "");
    // Clearing also resets the count of dropped calls.
    EXPECT_EQ(record.dropped(), 0u);
}

} // namespace
