/*
 * Spawns a program with its output going to a file, and finds out what it said by rereading that
 * file. pid_ carries the state: positive once the program is spawned, and -1 again when a failed
 * start, stop() or kill() has reaped it. The file outlives the process, so lines() still works
 * after either, until the destructor removes the directory.
 */
#include "board/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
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

ChildProcess::ChildProcess(std::string name) : name_(std::move(name)) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("hoplark-" + name_ + "-XXXXXX")).string();
    // mkdtemp writes the real name over the X's in place. On failure dir_ stays empty, which
    // start() and the destructor check.
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    dir_ = pattern;
    output_ = dir_ + "/" + name_ + ".out";
}

ChildProcess::~ChildProcess() {
    // Has to come before the directory goes, since lines() reads the file in it.
    if (::testing::Test::HasFailure() && !dir_.empty()) // what the program said went wrong
        for (const std::string& start : shown_)
            for (const std::string& line : lines(start)) std::cerr << name_ << ": " << line << '\n';
    stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string ChildProcess::start(std::vector<std::string> args,
                                const std::function<bool(const std::string&)>& ready) {
    if (dir_.empty() || args.empty()) return {};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the spawn is done.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Must follow the open: descriptor 2 copies what 1 is by then. Sharing one file offset, the
    // two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << args[0] << " (" << name_ << ")";
        return {};
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::ifstream in(output_);
        // Only whole lines: the last may still be on its way.
        for (std::string line; std::getline(in, line) && !in.eof();)
            if (ready(line)) return line;
        int status = 0;
        const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (exited || std::chrono::steady_clock::now() > deadline) {
            if (!exited) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            // The process is reaped by now, and its pid may be reused, so the destructor must not
            // signal it.
            pid_ = -1;
            std::ifstream said(output_);
            ADD_FAILURE() << "the " << name_ << " did not start: "
                          << std::string((std::istreambuf_iterator<char>(said)), {});
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Dying of the SIGTERM itself also fails here: the program has to catch it and exit with 0.
    // The status is the raw one, so exit code 3 shows as 768.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the " << name_ << " did not stop cleanly (status " << status << ")";
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The destructor's stop() now returns at once, so a killed program is not held to a clean
    // exit.
    pid_ = -1;
}

std::vector<std::string> ChildProcess::lines(const std::string& start) const {
    std::ifstream in(output_);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
}

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* out = ::popen((command + " 2>&1").c_str(), "r");
    if (!out) return result;
    char buffer[1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) result.output.append(buffer, n);
    // Waits for the shell to end. "exit 3" gives 3, while a shell ended by a signal leaves
    // exitCode at -1.
    const int status = ::pclose(out);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace hop::test
