// Stored preferences: absent keys, durability across launches, damaged files, killed writers.
#include "engine/durable_file.h"
#include "engine/load_error.h"
#include "engine/paths.h"
#include "engine/preference_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// The game's own path handling takes the parts std::filesystem does, for the game's paths.
TEST(Paths, PartsAreThoseOfStdFilesystem) {
    for (std::string path : {"scenes/game.json", "game.json", "/game", "a/b/", "a//b.json",
                             "dir/.hidden", "a/b.tar.gz", "/data/x/preferences.json", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(hop::parentPath(path), fs::path(path).parent_path().string());
        EXPECT_EQ(hop::fileName(path), fs::path(path).filename().string());
        EXPECT_EQ(hop::fileStem(path), fs::path(path).stem().string());
    }
}

TEST_F(PreferencesTest, DirectoriesAreMadeAndRemovedWithoutFollowingLinks) {
    int error = 0;
    const std::string deep = (dir / "a" / "b" / "c").string();
    ASSERT_TRUE(hop::makeDirectories(deep, error));
    EXPECT_TRUE(hop::isDirectory(deep));
    EXPECT_TRUE(hop::makeDirectories(deep, error)); // already there
    bool unreadable = true;
    EXPECT_TRUE(hop::pathExists(deep, unreadable));
    EXPECT_FALSE(unreadable);
    EXPECT_FALSE(hop::pathExists(deep + "/none", unreadable));
    EXPECT_FALSE(unreadable);

    const std::string outside = (dir / "outside.txt").string();
    std::ofstream(outside) << "kept";
    EXPECT_TRUE(hop::isRegularFile(outside));
    EXPECT_FALSE(hop::makeDirectories(outside, error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(hop::makeDirectories(outside + "/sub", error));
    EXPECT_EQ(error, ENOTDIR);

    ASSERT_EQ(::symlink(outside.c_str(), (deep + "/link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.c_str(), (deep + "/up").c_str()), 0);
    std::ofstream(deep + "/file") << "gone";
    std::set<std::string> names;
    EXPECT_TRUE(hop::forEachEntry(deep, [&](const std::string& n) { names.insert(n); }));
    EXPECT_EQ(names, (std::set<std::string>{"file", "link", "up"}));
    hop::removeTree((dir / "a").string());
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_TRUE(hop::isRegularFile(outside));
    EXPECT_FALSE(hop::forEachEntry((dir / "a").string(), [](const std::string&) {}));
}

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
    const char* damaged[] = {"{\"TpScre\": 1",
                             "[1, 2]",
                             "{\"TpScre\": \"high\"}",
                             "{\"TpScre\": 99999999999}",
                             "",
                             "{\"TpScre\": 18446744073709551615}", // not -1
                             "{\"TpScre\": 1, \"TpScre\": 500}"};  // which one?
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

// Damaged files found in the same second each keep their own copy.
TEST_F(PreferencesTest, ADamagedCopyNeverReplacesAnEarlierOne) {
    const std::string earlier = file + ".damaged-" + std::to_string(std::time(nullptr));
    std::ofstream(earlier) << "earlier copy";
    const std::vector<std::string> texts = {"{", "[", "{\"a\": }"};
    for (const std::string& text : texts) {
        std::ofstream(file) << text;
        open(false);
    }
    std::multiset<std::string> kept;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().string().find(".damaged-") != std::string::npos) {
            std::ifstream in(e.path());
            kept.insert(std::string((std::istreambuf_iterator<char>(in)), {}));
        }
    EXPECT_EQ(kept, (std::multiset<std::string>{"earlier copy", "{", "[", "{\"a\": }"}));
}

// Only a missing file is a first launch: a file that is there but cannot be read is an error
// naming it, and it is left as it was.
TEST_F(PreferencesTest, AFileThatCannotBeReadIsAnErrorAndNeverWrittenOver) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    std::vector<Case> cases = {
        {"a directory", [&] { fs::create_directory(file); },
         [&] { return fs::is_directory(file); }},
        {"a link to itself", [&] { fs::create_symlink("preferences.json", file); },
         [&] { return fs::read_symlink(file) == "preferences.json"; }},
    };
    if (::geteuid() != 0) // no permission stops the superuser; the program test covers it
        cases.push_back({"no permission",
                         [&] {
                             std::ofstream(file) << "{\"TpScre\": 500}";
                             fs::permissions(file, fs::perms::none);
                         },
                         [&] {
                             fs::permissions(file, fs::perms::owner_read);
                             std::ifstream in(file);
                             return std::string((std::istreambuf_iterator<char>(in)), {}) ==
                                    "{\"TpScre\": 500}";
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make();
        try {
            auto prefs = open(false);
            prefs->setInt("TpScre", 32);
            prefs->flush();
            ADD_FAILURE() << "read as a first launch";
        } catch (const hop::LoadError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(file + ": cannot", 0), 0u) << e.what();
        }
        EXPECT_TRUE(c.unchanged());
    }
}

// Whatever is already at a temporary name, a link, a file or a pipe, is neither followed nor
// truncated.
TEST_F(PreferencesTest, AWriteFollowsNothingPlantedBesideTheFile) {
    const std::string planted = file + ".tmp", victim = (dir / "victim").string();
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<bool()> untouched;
    };
    std::vector<Case> cases = {
        {"a link", [&] { fs::create_symlink(victim, planted); },
         [&] { return fs::is_symlink(planted) && fs::read_symlink(planted) == victim; }},
        {"a file", [&] { std::ofstream(planted) << "mine"; },
         [&] {
             std::ifstream in(planted);
             return std::string((std::istreambuf_iterator<char>(in)), {}) == "mine";
         }},
    };
#ifndef __EMSCRIPTEN__ // emscripten's file systems have no pipes
    cases.push_back(
        {"a pipe", [&] { ::mkfifo(planted.c_str(), 0600); }, [&] { return fs::is_fifo(planted); }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(victim) << "victim";
        c.plant();
        // A reader on the pipe, so that a write into it could not block the test.
        int reader = fs::is_fifo(planted) ? ::open(planted.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        {
            auto prefs = open(false);
            prefs->setInt("TpScre", 41);
            prefs->flush();
        }
        if (reader >= 0) ::close(reader);
        EXPECT_TRUE(c.untouched());
        std::ifstream in(victim);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "victim");
        EXPECT_EQ(open(false)->getInt("TpScre"), 41);
    }
}

// Writers at once never share a temporary file, so a reader always finds one whole file.
TEST_F(PreferencesTest, ConcurrentWritersNeverLeaveAnEmptyOrMixedFile) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "a single-threaded WebAssembly build starts no threads";
#endif
    hop::writeFileDurably(file, "{\"w\": -1}\n");
    std::atomic<bool> done{false};
    int bad = 0, reads = 0;
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(file);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            ++reads;
            auto j = nlohmann::json::parse(text, nullptr, false);
            if (j.is_discarded() || !j.contains("w")) ++bad;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            std::string text = "{\"w\": " + std::to_string(w) + ", \"pad\": \"" +
                               std::string(20000, 'x') + "\"}\n";
            for (int i = 0; i < 40; ++i) hop::writeFileDurably(file, text);
        });
    for (auto& t : writers) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0) << "in " << reads << " reads";
    for (auto& e : fs::directory_iterator(dir)) // no temporary file stays behind
        EXPECT_EQ(e.path().filename(), "preferences.json");
}

// A writer killed at any moment leaves the old file or the new one, never a damaged one.
TEST_F(PreferencesTest, AKilledWriterNeverLeavesADamagedFile) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly starts no processes to kill";
#endif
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

// A change of a write-through key is on disk when setInt returns, with every other value
// changed before it: the run's best goes down with the game over's ad counter.
TEST_F(PreferencesTest, AWriteThroughKeyIsOnDiskWhenItsChangeReturns) {
    auto prefs = std::make_unique<hop::FilePreferences>(file, nullptr, true,
                                                        hop::PreferenceRules{{}, {"AdCntr"}});
    prefs->setInt("TpScre", 21);
    prefs->setInt("AdCntr", 1);
    std::ifstream in(file); // read at once: no time for a background write
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(j.value("TpScre", -1), 21) << j.dump();
    EXPECT_EQ(j.value("AdCntr", -1), 1) << j.dump();
}

// The game never writes a file it would refuse to read: keys beyond the bounds are dropped
// with a warning, the known ones are always kept, and the file written back stays small.
TEST_F(PreferencesTest, UnknownKeysAreBoundedAndTheKnownOnesKept) {
    const hop::PreferenceRules rules{{"TpScre"}, {}};
    {
        std::ofstream out(file);
        out << "{";
        for (int i = 0; i < 200000; ++i) out << "\"k" << i << "\": " << i << ", ";
        out << "\"" << std::string(100, 'L') << "\": 1, \"TpScre\": 355}";
    }
    ASSERT_GT(fs::file_size(file), 3'000'000u);
    {
        hop::FilePreferences prefs(
            file, [this](const std::string& w) { warnings.push_back(w); }, false, rules);
        EXPECT_EQ(prefs.getInt("TpScre"), 355);
        EXPECT_EQ(prefs.values().size(), hop::kMaxUnknownPreferenceKeys + 1);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("199937 unknown preference keys dropped"), std::string::npos)
            << warnings[0];
        prefs.setInt("TpScre", 356);
        prefs.setInt("another", 1); // past the bound: not kept
        prefs.setInt(std::string(200, 'x'), 1);
        EXPECT_FALSE(prefs.hasKey("another"));
        ASSERT_EQ(warnings.size(), 2u); // one line, not one per refused key
        prefs.flush();
    }
    EXPECT_LT(fs::file_size(file), 8192u);
    hop::FilePreferences back(file, nullptr, false, rules);
    EXPECT_EQ(back.getInt("TpScre"), 356);
    EXPECT_EQ(back.values().size(), hop::kMaxUnknownPreferenceKeys + 1);
}

// A save never makes its directory again, nor writes into another one put at its path: the
// game's own directory was moved or removed, and a new one there may be another game's.
TEST_F(PreferencesTest, ASaveRefusesADirectoryThatWasReplacedOrRemoved) {
    auto prefs = open(false);
    prefs->setInt("TpScre", 5);
    prefs->flush();
    const fs::path moved = dir.string() + "-moved";
    fs::remove_all(moved);
    fs::rename(dir, moved);
    fs::create_directories(dir); // another game's, say
    prefs->setInt("TpScre", 6);
    EXPECT_THROW(prefs->flush(), std::runtime_error);
    EXPECT_NE(prefs->lastFault().find("another directory is at this path"), std::string::npos)
        << prefs->lastFault();
    EXPECT_FALSE(fs::exists(file));
    fs::remove_all(dir);
    prefs->setInt("TpScre", 7);
    EXPECT_THROW(prefs->flush(), std::runtime_error);
    EXPECT_NE(prefs->lastFault().find("the directory is gone"), std::string::npos)
        << prefs->lastFault();
    EXPECT_FALSE(fs::exists(dir)); // not made again
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("warning: preferences not stored"), std::string::npos);
    fs::rename(moved, dir); // back where it was: saves go on
    prefs->setInt("TpScre", 8);
    prefs->flush();
    EXPECT_EQ(prefs->lastFault(), "");
    EXPECT_EQ(open(false)->getInt("TpScre"), 8);
}
