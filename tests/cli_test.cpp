// The program as a user runs it: options, snapshot, scripted input, refusals, repeatability.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// Runs the program on `dataDir`, which is left for the caller to read.
Result runIn(const std::string& dataDir, const std::string& arguments) {
    const char* binary = std::getenv("HOPLARK_BINARY");
    std::string command = std::string(binary ? binary : "build/hoplark") + " --data-dir " +
                          dataDir + " " + arguments + " 2>&1";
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

Result run(const std::string& arguments) {
    std::string dataDir = freshDataDirectory();
    Result r = runIn(dataDir, arguments);
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    return r;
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
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"--bogus", 2, "unknown option \"--bogus\""},
        {"--headless --scene nowhere --frames 1", 1, "no such scene file"},
        {"--headless --scene tests/scenes/fixture.json --input " + script.string(), 2, "line 2"},
        {"--headless --settings /nonexistent.json", 2, "cannot open"},
    };
    for (const auto& [args, code, message] : cases) {
        SCOPED_TRACE(args);
        Result r = run(args);
        EXPECT_EQ(r.code, code) << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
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

} // namespace
