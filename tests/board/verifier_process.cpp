#include "board/verifier_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hop::test {

namespace {

std::string temporaryDirectory(const char* name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

} // namespace

VerifierProcess::VerifierProcess(const std::string& connection,
                                 const std::vector<std::string>& contentDirs,
                                 std::vector<std::string> options) {
    const char* binary = std::getenv("HOPLARK_BOARD_BINARY");
    if (!binary) {
        ADD_FAILURE() << "HOPLARK_BOARD_BINARY is not set (ctest sets it)";
        return;
    }
    dir_ = temporaryDirectory("hoplark-verifier");
    if (dir_.empty()) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    std::vector<std::string> args = {binary, "verifier", "--postgres", connection};
    for (const std::string& content : contentDirs) {
        args.push_back("--content");
        args.push_back(content);
    }
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string output = dir_ + "/verifier.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << binary << " verifier";
        return;
    }
    pid_ = pid;
    // It says so once it has told the database which contents it holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::ifstream in(output);
        std::string line;
        bool ready = false;
        while (std::getline(in, line) && !ready)
            ready = line.rfind("hoplark-board verifier: ", 0) == 0;
        if (ready) return;
        int status = 0;
        const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (exited || std::chrono::steady_clock::now() > deadline) {
            if (!exited) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
            std::ifstream said(output);
            std::string all((std::istreambuf_iterator<char>(said)), {});
            ADD_FAILURE() << "the verifier did not start: " << all;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

VerifierProcess::~VerifierProcess() {
    if (::testing::Test::HasFailure() && !dir_.empty()) {
        std::ifstream in(dir_ + "/verifier.out");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("error", 0) == 0) std::cerr << "verifier: " << line << '\n';
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the verifier did not stop cleanly (status " << status << ")";
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

void VerifierProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::vector<std::string> VerifierProcess::settled() const {
    std::ifstream in(dir_ + "/verifier.out");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("verifier: job ", 0) == 0) lines.push_back(line);
    return lines;
}

ContentCopy::ContentCopy() {
    dir_ = temporaryDirectory("hoplark-content");
    if (dir_.empty()) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    namespace fs = std::filesystem;
    const fs::path source = HOPLARK_SOURCE_DIR;
    fs::copy(source / "scenes", fs::path(dir_) / "scenes", fs::copy_options::recursive);
    fs::copy(source / "settings", fs::path(dir_) / "settings", fs::copy_options::recursive);
    fs::create_directory_symlink(source / "assets", fs::path(dir_) / "assets");
    // A template of its own name, unused: a copy of one the game has.
    std::ifstream in(source / "scenes" / "templates" / "Part_Stas.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string name = "\"Part_Stas\"";
    if (std::size_t at = text.find(name); at != std::string::npos)
        text.replace(at, name.size(), "\"DeployMark\"");
    std::ofstream(fs::path(dir_) / "scenes" / "templates" / "DeployMark.json") << text;
}

ContentCopy::~ContentCopy() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

} // namespace hop::test
