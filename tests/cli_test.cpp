// The program as a user runs it: options, snapshot, scripted input, refusals, repeatability.
#include "app/data_directory.h"
#include "app/replay.h"
#include "services/score_board.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

struct Result {
    int code;
    std::string out;
};

// Each run gets an empty data directory of its own: stored preferences and scores from an
// earlier run would change what this one plays (the ad counter, say).
std::string freshDataDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hoplark-cli-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return (std::filesystem::temp_directory_path() / "hoplark-cli").string();
    return pattern;
}

// Runs a shell command, its standard error with its output.
Result runShell(const std::string& shellCommand) {
    std::string command = shellCommand + " 2>&1";
    Result r{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string gameBinary() {
    const char* binary = std::getenv("HOPLARK_BINARY");
    return std::filesystem::absolute(binary ? binary : "build/hoplark").string();
}

// Runs the program after a shell `prefix` (a limit, another user).
Result runCommand(const std::string& arguments, const std::string& prefix = "") {
    return runShell(prefix + gameBinary() + " " + arguments);
}

// Runs the program on `dataDir`, which is left for the caller to read.
Result runIn(const std::string& dataDir, const std::string& arguments,
             const std::string& prefix = "") {
    return runCommand("--data-dir " + dataDir + " " + arguments, prefix);
}

Result run(const std::string& arguments) {
    std::string dataDir = freshDataDirectory();
    Result r = runIn(dataDir, arguments);
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    return r;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs as an ordinary user: the superuser reads and writes whatever the permissions say.
std::string asOrdinaryUser() {
    return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

// Whether the ordinary user can run the game at all: a checkout inside a private folder
// keeps it from the program and its content.
bool ordinaryUserCanPlay() {
    std::string dir = freshDataDirectory();
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    Result r =
        runIn(dir, "--headless --scene tests/scenes/fixture.json --frames 1", asOrdinaryUser());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return r.code == 0;
}

TEST(Program, HeadlessFixtureDumpsEverySection) {
    Result r = run("--headless --scene tests/scenes/fixture.json --frames 100 --dump -");
    ASSERT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out);
    for (const char* key :
         {"frame", "time", "scene", "objects", "statics", "prefs", "log", "services"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["frame"], 100);
    EXPECT_EQ(j["scene"], "fixture");
    bool sawBall = false, sawPulse = false;
    for (const auto& o : j["objects"]) {
        for (const char* key : {"name", "tag", "layer", "active", "parent", "position", "scale",
                                "rotation", "components"})
            EXPECT_TRUE(o.contains(key)) << key;
        if (o["name"] == "Ball") {
            sawBall = true;
            EXPECT_LT(o["components"]["body"]["velocity"][1].get<float>(),
                      -5.0f); // fell for 100 frames
            EXPECT_LT(o["position"][1].get<float>(), 0.0f);
        }
        if (o["name"] == "Pulse") {
            sawPulse = true;
            EXPECT_EQ(o["components"]["behaviours"][0]["type"], "PingPongScale");
            EXPECT_TRUE(o["components"]["behaviours"][0]["fields"].contains("speed"));
        }
    }
    EXPECT_TRUE(sawBall && sawPulse);
    EXPECT_TRUE(j["statics"].contains("AppManager"));
}

TEST(Program, RefusesBadInputWithAClearMessage) {
    namespace fs = std::filesystem;
    fs::path script = fs::temp_directory_path() / "hoplark-cli-script.txt";
    std::ofstream(script) << "10 tap\nten tap\n";
    // A template that copies itself (allowed: a spawner may name its own kind).
    fs::path runaway =
        fs::temp_directory_path() / ("hoplark-cli-runaway-" + std::to_string(::getpid()));
    fs::create_directories(runaway / "templates");
    const std::string gen =
        R"({"name": "Gen", "behaviours": [{"type": "BubbleGen", "prf_Bubble": {"template": "runaway"}}]})";
    std::ofstream(runaway / "templates" / "runaway.json") << R"({"object": )" + gen + "}";
    std::ofstream(runaway / "runaway.json") << R"({"objects": [)" + gen + "]}";
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"--bogus", 2, "unknown option \"--bogus\""},
        {"--headless --scene nowhere --frames 1", 2, "no such scene file"},
        {"--headless --scene tests/scenes/fixture.json --input " + script.string(), 2, "line 2"},
        {"--headless --settings /nonexistent.json", 2, "cannot open"},
        {"--headless --at 2 --frames 10", 2, "--at and --frames both say when to stop"},
        {"--headless --at -1", 2, "--at: expected seconds, 0 or more, got \"-1\""},
        {"--headless --at 2s", 2, "--at: expected seconds"},
        {"--headless --autoplay --runs 2 --at 2", 2, "--runs stops each run at --frames N"},
        {"--screenshot x.png", 2, "--screenshot needs --frames N or --at SECONDS"},
        {"--headless --frames 20000 --scene " + (runaway / "runaway.json").string(), 2,
         "objects at once: a copy of the template \"Gen\" would pass the limit"},
    };
    for (const auto& [args, code, message] : cases) {
        SCOPED_TRACE(args);
        Result r = run(args);
        EXPECT_EQ(r.code, code) << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
    fs::remove_all(runaway);
}

TEST(Program, TheSameSeedPlaysTheSameRuns) {
    std::string args = "--headless --autoplay --autoplay-skill 0.6 --runs 3 --seed 11 --scene game";
    Result a = run(args), b = run(args);
    ASSERT_EQ(a.code, 0) << a.out;
    auto lines = [](const std::string& out) { // the timing line differs by nature
        std::string kept;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("run ", 0) == 0 || line.rfind("summary", 0) == 0) kept += line + "\n";
        return kept;
    };
    EXPECT_NE(lines(a.out).find("summary: runs 3"), std::string::npos) << a.out;
    EXPECT_EQ(lines(a.out), lines(b.out));
}

// The options a user can read of are the ones the program takes: --help, README.md's table
// and the parser name the same, so an option added to one and not the others fails here.
TEST(Program, HelpReadmeAndParserNameTheSameOptions) {
    const std::regex option("--[a-z][a-z-]*");
    auto optionsIn = [&](const std::string& text) {
        std::set<std::string> found;
        for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
            found.insert(i->str());
        return found;
    };
    Result help = run("--help");
    ASSERT_EQ(help.code, 0) << help.out;
    std::set<std::string> helped; // the first column: the option and its values
    std::istringstream helpLines(help.out);
    for (std::string line; std::getline(helpLines, line);)
        if (line.rfind("  --", 0) == 0)
            for (const std::string& o : optionsIn(line.substr(0, line.find("  ", 2))))
                helped.insert(o);

    const std::string readme = readText("README.md");
    auto section = readme.find("\n## The program\n");
    ASSERT_NE(section, std::string::npos) << "README.md has no section \"The program\"";
    std::set<std::string> tabled; // the table's first cells
    std::istringstream readmeLines(
        readme.substr(section, readme.find("\n## ", section + 1) - section));
    for (std::string line; std::getline(readmeLines, line);)
        if (line.rfind("| `--", 0) == 0)
            for (const std::string& o : optionsIn(line.substr(0, line.find(" | ", 2))))
                tabled.insert(o);

    std::set<std::string> parsed; // every `a == "--name"` and `{"--name", &Options::` of the parser
    const std::string source = readText("app/options.cpp");
    const std::regex compared("(?:a == |\\{)\"(--[a-z][a-z-]*)\"");
    for (std::sregex_iterator i(source.begin(), source.end(), compared), end; i != end; ++i)
        parsed.insert((*i)[1].str());

    ASSERT_GT(helped.size(), 20u) << help.out;
    auto missing = [](const std::set<std::string>& from, const std::set<std::string>& in) {
        std::string names;
        for (const std::string& o : from)
            if (!in.count(o)) names += " " + o;
        return names;
    };
    EXPECT_EQ(missing(helped, tabled), "") << "in --help, not in README.md's table";
    EXPECT_EQ(missing(tabled, helped), "") << "in README.md's table, not in --help";
    EXPECT_EQ(missing(parsed, helped), "") << "parsed, not in --help";
    EXPECT_EQ(missing(helped, parsed), "") << "in --help, not parsed";
}

// --frames bounds each run of a series: a run that ends before it is the run it would have
// been, one cut there is reported unfinished, kept out of the scores and never posted.
TEST(Program, FramesBoundEachRunOfASeries) {
    const std::string series = "--headless --autoplay --autoplay-skill 0.3 --seed 11";
    Result whole = run(series + " --runs 1");
    ASSERT_EQ(whole.code, 0) << whole.out;
    const std::string firstRun = whole.out.substr(0, whole.out.find('\n') + 1);
    ASSERT_EQ(firstRun.rfind("run 1: ", 0), 0u) << whole.out;
    auto frames = std::stoll(firstRun.substr(firstRun.rfind("frames ") + 7));

    std::string dataDir = freshDataDirectory();
    const long long bound = frames + 300; // run 1 ends inside it, a later one runs longer
    Result cut = runIn(dataDir, series + " --runs 4 --frames " + std::to_string(bound));
    nlohmann::json board =
        nlohmann::json::parse(readText(dataDir + "/leaderboard.json"), nullptr, false);
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    ASSERT_EQ(cut.code, 0) << cut.out;
    EXPECT_EQ(cut.out.rfind(firstRun, 0), 0u) << cut.out;
    int unfinished = 0, finished = 0;
    std::istringstream lines(cut.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("run ", 0) != 0) continue;
        const long long played = std::stoll(line.substr(line.rfind("frames ") + 7));
        const bool cutShort = line.find(", unfinished") != std::string::npos;
        (cutShort ? unfinished : finished) += 1;
        if (cutShort)
            EXPECT_EQ(played, bound) << line;
        else
            EXPECT_LE(played, bound) << line;
    }
    EXPECT_GE(unfinished, 1) << cut.out;
    EXPECT_EQ(finished + unfinished, 4) << cut.out;
    EXPECT_NE(cut.out.find("summary: runs 4, unfinished " + std::to_string(unfinished) +
                           " (stopped at " + std::to_string(bound) + " frames); of the " +
                           std::to_string(finished) + " finished:"),
              std::string::npos)
        << cut.out;
    EXPECT_EQ(board["boards"]["CgkI0abcdefghijklm"]["runs"], finished) << board.dump();
    EXPECT_NE(run(series + " --runs 2 --frames 0").out.find("unfinished 2"), std::string::npos);
}

// --at names a moment of the game's clock, whatever the scenes' frame rates: the fixture's
// 60 frames a second and the game's 300 reach two seconds at different frames.
TEST(Program, AtStopsAtAMomentOfTheGamesClock) {
    auto stopped = [](const std::string& args) {
        Result r = run(args + " --dump -");
        EXPECT_EQ(r.code, 0) << r.out;
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        return j.is_discarded() ? nlohmann::json::object() : j;
    };
    nlohmann::json game = stopped("--headless --scene game --at 2");
    nlohmann::json fixture = stopped("--headless --scene tests/scenes/fixture.json --at 2");
    EXPECT_EQ(game.value("scene", ""), "game");
    EXPECT_EQ(fixture.value("frame", 0), 120);
    EXPECT_GT(game.value("frame", 0), 500);
    for (const nlohmann::json& j : {game, fixture})
        EXPECT_NEAR(j.value("time", -1.0), 2.0, 1e-3) << j.value("scene", "");
    // The window stops at the frame the headless run does, and saves its picture there.
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb); no virtual display";
    std::string dir = freshDataDirectory();
    const std::string shot = dir + "/shot.png";
    Result window = runCommand("--data-dir " + dir + " --scene game --at 2 --screenshot " + shot +
                                   " --dump " + dir + "/dump.json",
                               "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" xvfb-run -a ");
    EXPECT_EQ(window.code, 0) << window.out;
    nlohmann::json shown = nlohmann::json::parse(readText(dir + "/dump.json"), nullptr, false);
    EXPECT_TRUE(std::filesystem::file_size(shot) > 1000) << window.out;
    EXPECT_EQ(shown.is_discarded() ? -1 : shown.value("frame", -1), game.value("frame", 0));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// A side death removes the player in the frame it happens; the run still ends with its
// game-over steps, so every run of the series is counted for the ad and posted.
TEST(Program, EveryRunOfASeriesEndsWithItsGameOver) {
    std::string dataDir = freshDataDirectory();
    Result r = runIn(dataDir, "--headless --autoplay --autoplay-skill 0.3 --runs 5 --seed 11");
    ASSERT_EQ(r.code, 0) << r.out;
    std::ifstream prefsFile(dataDir + "/preferences.json");
    std::ifstream boardFile(dataDir + "/leaderboard.json");
    nlohmann::json prefs = nlohmann::json::parse(prefsFile, nullptr, false);
    nlohmann::json board = nlohmann::json::parse(boardFile, nullptr, false);
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    EXPECT_EQ(prefs.value("AdCntr", -1), 1) << "an ad after run 4: " << prefs.dump();
    EXPECT_EQ(board["boards"]["CgkI0abcdefghijklm"]["runs"], 5) << board.dump();
}

// Stored files that cannot be read stop the game at start, named, and stay as they were:
// counting them as a first launch would write a best score of 32 over one of 500.
TEST(Program, StoredFilesThatCannotBeReadStopTheGameAndStayAsTheyWere) {
    namespace fs = std::filesystem;
    if (!ordinaryUserCanPlay()) GTEST_SKIP() << "an ordinary user cannot run this checkout";
    for (const char* name : {"preferences.json", "leaderboard.json"}) {
        SCOPED_TRACE(name);
        fs::path dir = freshDataDirectory();
        fs::permissions(dir, fs::perms::all); // the ordinary user may create files here
        const std::string stored = "{\"TpScre\": 500}\n";
        std::ofstream(dir / name) << stored;
        fs::permissions(dir / name, fs::perms::none);
        Result r = runIn(dir.string(), "--headless --autoplay --runs 2 --seed 1 --scene game",
                         asOrdinaryUser());
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find((dir / name).string() + ": cannot open the file: Permission denied"),
                  std::string::npos)
            << r.out;
        fs::permissions(dir / name, fs::perms::owner_read);
        EXPECT_EQ(readText(dir / name), stored);
        fs::remove_all(dir);
    }
}

// The lines of a series' runs in its output.
int runLines(const std::string& text) {
    int runs = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) runs += line.rfind("run ", 0) == 0 ? 1 : 0;
    return runs;
}

// A series whose scores stop being kept ends with the first run it could not keep. A run
// saves its score at its game over and is reported a few frames later, so one run stored
// before the change may be reported after the runs were counted into `runsBefore`: two more at
// most.
void expectStoppedAtFirstUnstoredRun(const std::string& text,
                                     const std::filesystem::path& runsBefore) {
    const int before = std::atoi(readText(runsBefore).c_str());
    const int runs = runLines(text);
    EXPECT_NE(text.find("error: run " + std::to_string(runs) + ": the score is not stored: "),
              std::string::npos)
        << text;
    EXPECT_LE(runs, before + 2) << text;
}

// A small file system of its own, for a disk that is or becomes full: a private mount in a
// namespace of this test, where the system allows one.
bool canMountPrivately() {
    return runShell("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt'").code == 0;
}

std::string fullBoardFile() {
    hop::ScoreBoard board;
    for (int i = 0; i < 1000; ++i) hop::addScore(board, 100000 - i, "2026-12-24");
    std::string text;
    hop::writeBoardsText({{"CgkI0abcdefghijklm", board}}, text);
    return text;
}

// A disk too full for a save, at start or in the middle of a series, stops the game with a
// clear error: no score is dropped while the game plays on.
TEST(Program, ADiskTooFullForTheScoresStopsTheGameWithAClearError) {
    namespace fs = std::filesystem;
    if (!canMountPrivately()) GTEST_SKIP() << "no private mounts here";
    fs::path work = freshDataDirectory();
    fs::path mount = work / "disk", board = work / "leaderboard.json", out = work / "out";
    fs::create_directory(mount);
    std::ofstream(board) << fullBoardFile();
    const std::string game = gameBinary();
    const std::string inDisk = "mount -t tmpfs -o size=1m tmpfs " + mount.string() + " && mkdir " +
                               mount.string() + "/data && ";
    const std::string data = " --data-dir " + mount.string() + "/data";
    {
        SCOPED_TRACE("a full board and 76 kB free: a save's new copy does not fit");
        std::string script = inDisk + "cp " + board.string() + " " + mount.string() +
                             "/data/ && avail=$(df -B1 --output=avail " + mount.string() +
                             " | tail -1) && head -c $((avail - 76 * 1024)) /dev/zero > " +
                             mount.string() + "/fill && exec " + game +
                             " --headless --autoplay --autoplay-skill 0.3 --runs 5 --seed 1" + data;
        Result r = runShell("unshare -rm sh -c '" + script + "'");
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("the data directory cannot be used: cannot write a file: No space "
                             "left on device"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("run 1:"), std::string::npos) << "played before refusing";
    }
    {
        SCOPED_TRACE("the disk fills after the third run");
        std::string script = inDisk + "(stdbuf -oL " + game +
                             " --headless --autoplay --autoplay-skill 0.3 --runs 400 --seed 1" +
                             data + " > " + out.string() + " 2>&1; echo exit $? >> " +
                             out.string() + ") & until grep -q \"run 3:\" " + out.string() +
                             "; do sleep 0.02; done; head -c 2000000 /dev/zero > " +
                             mount.string() + "/fill; grep -c \"^run\" " + out.string() + " > " +
                             (work / "runs-before").string() + "; wait";
        runShell("timeout 120 unshare -rm sh -c '" + script + "'");
        std::string text = readText(out);
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        EXPECT_NE(text.find("exit 2"), std::string::npos) << text;
        expectStoppedAtFirstUnstoredRun(text, work / "runs-before");
    }
    fs::remove_all(work);
}

// The game never writes a preferences file it would refuse to read: one of 16 MB of unknown
// keys, rewritten as it was read, grew past the 16 MiB a file may have and locked the
// player out of every later start.
TEST(Program, AHugePreferencesFileIsReadAndWrittenBackSmall) {
    namespace fs = std::filesystem;
    fs::path dir = freshDataDirectory();
    {
        std::ofstream out(dir / "preferences.json");
        out << "{";
        for (int i = 0; i < 540000; ++i) out << "\"unknown-key-" << 1000000 + i << "\": 123456,";
        out << "\"TpScre\": 355}";
    }
    ASSERT_GT(fs::file_size(dir / "preferences.json"), 16'000'000u);
    const std::string play =
        "--headless --autoplay --autoplay-skill 0.3 --runs 1 --seed 1 --scene game";
    Result first = runIn(dir.string(), play);
    EXPECT_EQ(first.code, 0) << first.out.substr(0, 2000);
    EXPECT_NE(first.out.find("unknown preference keys dropped"), std::string::npos)
        << first.out.substr(0, 2000);
    EXPECT_LT(fs::file_size(dir / "preferences.json"), 16384u);
    Result second = runIn(dir.string(), play);
    EXPECT_EQ(second.code, 0) << second.out.substr(0, 2000);
    nlohmann::json prefs = nlohmann::json::parse(readText(dir / "preferences.json"));
    EXPECT_EQ(prefs.value("TpScre", 0), 355);
    fs::remove_all(dir);
}

// A finished run and its best are on disk once the run's line is printed: a game killed
// right then has stored them.
TEST(Program, AFinishedRunIsOnDiskWhenItEnds) {
    namespace fs = std::filesystem;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        fs::path dir = freshDataDirectory(), out = dir / "out";
        std::string script = "stdbuf -oL " + gameBinary() +
                             " --headless --autoplay --autoplay-skill 0.3 --runs 100 --seed " +
                             std::to_string(round + 1) + " --data-dir " + dir.string() + " > " +
                             out.string() + " 2>&1 & until grep -q \"^run 1:\" " + out.string() +
                             "; do :; done; kill -9 $!; wait";
        runShell("timeout 60 sh -c '" + script + "'");
        std::string text = readText(out);
        auto at = text.find("run 1: score ");
        ASSERT_NE(at, std::string::npos) << text;
        int score = std::atoi(text.c_str() + at + 13);
        nlohmann::json prefs =
            nlohmann::json::parse(readText(dir / "preferences.json"), nullptr, false);
        if (!prefs.is_object()) prefs = nlohmann::json::object(); // none stored
        EXPECT_GE(prefs.value("TpScre", -1), score) << prefs.dump();
        EXPECT_GE(prefs.value("AdCntr", -1), 1) << prefs.dump();
        fs::remove_all(dir);
    }
}

// A data directory removed or moved away mid-series is neither made again nor replaced by
// whatever is at its path now (another game's, say): the series stops, naming it.
TEST(Program, ADataDirectoryGoneOrReplacedMidGameStopsTheSeries) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::string change;                // run in the data directory's parent
        std::vector<std::string> messages; // one of them
    };
    const std::string gone = ": the directory is gone; it is not made again";
    const std::vector<Case> cases = {
        // Moved out of the way first, so that the path empties at once, not file by file.
        {"removed", "mv data trash && rm -rf trash", {gone}},
        // Two renames, with a save perhaps falling between them: then the directory is gone.
        {"moved away, another put there",
         "mkdir other && python3 -c \"import os; os.rename(\\\"data\\\", \\\"moved\\\"); "
         "os.rename(\\\"other\\\", \\\"data\\\")\"",
         {": another directory is at this path than the one the game started with", gone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path work = freshDataDirectory(), data = work / "data", out = work / "out";
        std::string script =
            "cd " + work.string() + " || exit 1; (stdbuf -oL " + gameBinary() +
            " --headless --autoplay --autoplay-skill 0.3 --runs 100 --seed 1 --data-dir " +
            data.string() + " > " + out.string() + " 2>&1; echo exit $? >> " + out.string() +
            ") & until grep -q \"^run 2:\" " + out.string() + "; do sleep 0.01; done; " + c.change +
            "; grep -c \"^run\" " + out.string() + " > " + (work / "runs-before").string() +
            "; wait";
        runShell("timeout 60 sh -c '" + script + "'");
        std::string text = readText(out);
        EXPECT_TRUE(std::any_of(c.messages.begin(), c.messages.end(), [&](const std::string& m) {
            return text.find(m) != std::string::npos;
        })) << text;
        EXPECT_NE(text.find("exit 2"), std::string::npos) << text;
        expectStoppedAtFirstUnstoredRun(text, work / "runs-before");
        EXPECT_FALSE(fs::exists(data / "preferences.json"));
        EXPECT_FALSE(fs::exists(data / "leaderboard.json"));
        fs::remove_all(work);
    }
}

TEST(Program, ASecondGameOnTheSameDataDirectoryIsRefused) {
    std::string dir = freshDataDirectory();
    {
        hop::DataDirectory held(dir); // as a game that is running
        Result r = runIn(dir, "--headless --scene game --frames 10");
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(dir + ": another game is using this data directory"),
                  std::string::npos)
            << r.out;
    }
    Result r = runIn(dir, "--headless --scene game --frames 10");
    EXPECT_EQ(r.code, 0) << r.out;
    std::filesystem::remove_all(dir);
}

// Settings, paths and the data directory are checked once, at start, and bad ones stop the
// game there; nothing is read without end.
TEST(Program, RefusesBadSettingsPathsAndDataDirectoriesAtStart) {
    namespace fs = std::filesystem;
    fs::path work = freshDataDirectory();
    fs::path settings = work / "deployment.json";
    std::string text = readText("settings/deployment.json");
    auto at = text.find("\"gameScene\": \"game\"");
    ASSERT_NE(at, std::string::npos);
    std::ofstream(settings) << text.replace(at, 19, "\"gameScene\": \"gme\"");
    fs::path file = work / "plain";
    std::ofstream(file) << "x";
    fs::path readOnly = work / "read-only";
    fs::create_directory(readOnly);
    fs::permissions(work, fs::perms::all);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::path pipe = work / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::path data = work / "data";
    const std::string play = " --headless --autoplay --runs 2 --seed 1 --scene game";
    // A time limit, so that a read that never ends fails the case instead of hanging it.
    const std::string limit = "timeout 60 ";
    struct Case {
        std::string prefix, dataDir, args;
        int code;
        std::string message;
    };
    std::vector<Case> cases = {
        {limit, data, "--headless --settings " + settings.string(), 2,
         settings.string() + ": /gameScene: no scene \"gme\""},
        {limit, file, play, 2, file.string() + ": the data directory cannot be used"},
        {"trap '' XFSZ; ulimit -f 0; exec " + limit, data, play, 2, // as if the disk were full
         data.string() + ": the data directory cannot be used: cannot write a file"},
        {"ulimit -f 100; exec " + limit, data, play, 2, // the game ignores the signal itself
         data.string() +
             ": the data directory cannot be used: cannot write a file: File too large"},
        {limit, data, "--data-dir ''" + play, 2, "--data-dir needs a name"},
        {limit, data, "--headless --input " + work.string(), 2,
         work.string() + ": cannot read the file: a directory"},
        {limit, data, "--headless --settings " + pipe.string(), 2,
         pipe.string() + ": cannot read the file: a pipe"},
        {limit, data, "--headless --frames 5 --scene /dev/zero", 2,
         "/dev/zero: cannot read the file: a device"},
    };
    if (ordinaryUserCanPlay())
        cases.push_back({limit + asOrdinaryUser(), readOnly, play, 2,
                         readOnly.string() + ": the data directory cannot be used: cannot create"});
    else
        std::cout << "an ordinary user cannot run this checkout: no read-only case\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " on " + c.dataDir);
        Result r = runIn(c.dataDir, c.args, c.prefix);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("run 1:"), std::string::npos) << "played before refusing";
    }
    fs::remove_all(work);
}

// ---- Replays ---------------------------------------------------------------------------------

class ReplayProgram : public ::testing::Test {
protected:
    ReplayProgram() : dir(freshDataDirectory()) {}
    ~ReplayProgram() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(ReplayProgram, AHeadlessReplayDumpsWhatTheRecordedGameDumped) {
    const std::string cases[] = {
        "--scene game --autoplay --seed 5 --frames 2500",                       // hops, a bonus
        "--frames 900 --autoplay --autoplay-skill 0.3 --seed 2",                // splash, then game
        "--scene game --input tests/input/hops.txt --frames 1000 --signed-out", // scripted
    };
    for (const std::string& game : cases) {
        SCOPED_TRACE(game);
        // A stored best score and leaderboard that the game starts from, and the replay too.
        std::filesystem::path data = dir / "data";
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        std::ofstream(data / "preferences.json") << "{\"TpScre\": 77, \"AdCntr\": 3}\n";
        Result recorded =
            runCommand("--headless --data-dir " + data.string() + " " + game + " --record " +
                       file("game.replay") + " --dump " + file("recorded.json"));
        ASSERT_EQ(recorded.code, 0) << recorded.out;
        Result replayed = runCommand("--headless --replay " + file("game.replay") + " --dump " +
                                     file("replayed.json"));
        ASSERT_EQ(replayed.code, 0) << replayed.out;
        EXPECT_NE(replayed.out.find("the recorded final state"), std::string::npos) << replayed.out;
        std::string dump = readText(file("recorded.json"));
        EXPECT_EQ(nlohmann::json::parse(dump)["prefs"]["AdCntr"], 3) << "not the stored file";
        EXPECT_TRUE(dump == readText(file("replayed.json"))) << "the dumps differ";
        EXPECT_LT(std::filesystem::file_size(file("game.replay")), 4096u);
    }
}

// Recorded games whose final snapshots must not change: a change of behaviour fails here
// until the replays are recorded again (python3 tools/record_replays.py).
TEST(GoldenReplays, EachEndsInItsRecordedState) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("tests/replays"))
        if (e.path().extension() == ".replay") names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    for (const char* expected : {"bonus", "perfect_landing", "short", "side_death"})
        EXPECT_NE(std::find(names.begin(), names.end(),
                            std::string("tests/replays/") + expected + ".replay"),
                  names.end())
            << expected;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Result r = runCommand("--headless --replay " + name);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("the recorded final state"), std::string::npos) << r.out;
    }
}

TEST_F(ReplayProgram, RefusesADamagedReplayAndAChangedGame) {
    Result recorded = run("--headless --scene game --autoplay --seed 5 --frames 600 --record " +
                          file("game.replay"));
    ASSERT_EQ(recorded.code, 0) << recorded.out;
    std::string good = readText(file("game.replay"));
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    };
    std::string newer = good;
    newer.replace(0, 16, "hoplark-replay 9");
    std::string edited = good;
    edited.replace(edited.find("touches began"), 13, "touches ended");
    // A sound replay of a game that no longer ends the same: another final digest, signed.
    std::string other = good.substr(0, good.rfind("end ")) + "end 0123456789abcdef\n";
    other += "check " + hop::textDigest(other) + "\n";
    const std::string fifo = file("replay.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string claiming = "hoplark-replay 1\nseed 1\nscene \"game\"\nsettings {}\n"
                           "frames 1000000000000\n1 steps 1000000000000x0.0033333334\n"
                           "end 0123456789abcdef\n";
    claiming += "check " + hop::textDigest(claiming) + "\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {write("newer.replay", newer), "a replay of format version 9; this build plays version 1"},
        {write("cut.replay", good.substr(0, good.size() / 2)), "damaged"},
        {write("edited.replay", edited), "damaged: the check digest does not match"},
        {file("missing.replay"), "cannot open the replay"},
        // Read as the stored files are: a pipe does not hang, a directory says so, and a
        // claim of frames is judged before anything is kept for it.
        {fifo, "cannot read the replay: a pipe, not a regular file"},
        {dir.string(), "cannot read the replay: a directory, not a regular file"},
        {write("long.replay", claiming), "line 5: 1000000000000 frames; at most"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        // Bounded: a replay that hangs the game fails here instead of stopping the tests.
        Result r = runCommand("--headless --replay " + path, "timeout 60 ");
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(path + ": "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
    Result changed = runCommand("--headless --replay " + write("other.replay", other));
    EXPECT_EQ(changed.code, 1) << changed.out;
    EXPECT_NE(changed.out.find("ended in another state than the recorded one"), std::string::npos)
        << changed.out;
}

// A link planted where the replay or the snapshot goes is replaced, never written through.
TEST_F(ReplayProgram, RecordAndDumpReplaceAPlantedLinkInsteadOfWritingThroughIt) {
    namespace fs = std::filesystem;
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "keep\n";
    for (const char* name : {"game.replay", "game.json"}) fs::create_symlink(victim, dir / name);
    Result r = run("--headless --scene game --frames 300 --record " + file("game.replay") +
                   " --dump " + file("game.json"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(readText(victim), "keep\n");
    for (const char* name : {"game.replay", "game.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
    }
    EXPECT_EQ(readText(dir / "game.replay").rfind("hoplark-replay 1\n", 0), 0u);
    Result replayed = runCommand("--headless --replay " + file("game.replay"));
    EXPECT_EQ(replayed.code, 0) << replayed.out;
}

} // namespace
