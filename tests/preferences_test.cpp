// Stored preferences: absent keys, durability across launches, damaged files, killed writers.
#include "engine/preference_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct PreferencesTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("hoplark-prefs-" + std::to_string(::getpid()));
    std::string file = (dir / "preferences.json").string();
    std::vector<std::string> warnings;
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::unique_ptr<hop::FilePreferences> open(bool background = true) {
        return std::make_unique<hop::FilePreferences>(
            file, [this](const std::string& w) { warnings.push_back(w); }, background);
    }
};

TEST_F(PreferencesTest, AbsentKeysReadZeroAndValuesSurviveARelaunch) {
    {
        auto prefs = open();
        EXPECT_EQ(prefs->getInt("TpScre"), 0);
        EXPECT_FALSE(prefs->hasKey("TpScre"));
        prefs->setInt("TpScre", 27);
        prefs->setInt("Mus_Status", 1);
        EXPECT_EQ(prefs->getInt("TpScre"), 27); // readable at once, before any disk write
    }
    auto again = open();
    EXPECT_EQ(again->getInt("TpScre"), 27);
    EXPECT_EQ(again->getInt("Mus_Status"), 1);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PreferencesTest, TheWriterPutsAValueOnDiskWithinASecond) {
    auto prefs = open();
    prefs->setInt("AdCntr", 3);
    for (int i = 0; i < 100 && prefs->writes() == 0; ++i) ::usleep(10'000);
    ASSERT_GE(prefs->writes(), 1u);
    std::ifstream in(file);
    EXPECT_EQ(nlohmann::json::parse(in)["AdCntr"], 3);
}

TEST_F(PreferencesTest, DamagedFilesAreMovedAsideWithAWarning) {
    const char* damaged[] = {"{\"TpScre\": 1", "[1, 2]", "{\"TpScre\": \"high\"}",
                             "{\"TpScre\": 99999999999}", ""};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        warnings.clear();
        for (auto& e : fs::directory_iterator(dir)) fs::remove(e);
        std::ofstream(file) << text;
        auto prefs = open(false);
        EXPECT_EQ(prefs->getInt("TpScre"), 0);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(file), std::string::npos);
        int aside = 0;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().string().find(".damaged-") != std::string::npos) {
                ++aside;
                std::ifstream in(e.path());
                std::string kept((std::istreambuf_iterator<char>(in)), {});
                EXPECT_EQ(kept, text); // nothing of the damaged file is lost
            }
        EXPECT_EQ(aside, 1);
    }
}

// A writer killed at any moment leaves the old file or the new one, never a damaged one.
TEST_F(PreferencesTest, AKilledWriterNeverLeavesADamagedFile) {
    {
        auto prefs = open(false);
        prefs->setInt("TpScre", 0);
        prefs->flush();
    }
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            hop::FilePreferences prefs(file, nullptr, false);
            for (int v = 1;; ++v) {
                prefs.setInt("TpScre", v);
                prefs.setInt("Filler" + std::to_string(v % 50), v);
                prefs.flush();
            }
        }
        ::usleep(2000 + 1500 * (round % 7));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        std::ifstream in(file);
        ASSERT_TRUE(in) << "the file vanished in round " << round;
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(in)) << "damaged in round " << round;
        EXPECT_TRUE(j["TpScre"].is_number_integer());
        warnings.clear();
        auto prefs = open(false);
        EXPECT_TRUE(warnings.empty());
    }
}

} // namespace
