#include "board/board_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hop::test {

BoardProcess::BoardProcess(std::vector<std::string> options, std::string dataDir) {
    const char* binary = std::getenv("HOPLARK_BOARD_BINARY");
    if (!binary) {
        ADD_FAILURE() << "HOPLARK_BOARD_BINARY is not set (ctest sets it)";
        return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "hoplark-board-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    dir_ = pattern;
    data_ = dataDir.empty() ? dir_ + "/data" : dataDir;
    std::vector<std::string> args = {binary, "--port", "0", "--data", data_};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its output goes to a file, never a pipe nobody drains: a line per request.
    const std::string output = dir_ + "/board.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return;
    }
    pid_ = pid;
    // "hoplark-board: listening on http://127.0.0.1:PORT ..."; a sanitizer build starts slowly.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::ifstream in(output);
        if (std::getline(in, line) && !in.eof()) break;
        int status = 0;
        const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (exited || std::chrono::steady_clock::now() > deadline) {
            if (!exited) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::size_t at = line.find("127.0.0.1:");
    if (pid_ < 0 || at == std::string::npos) {
        ADD_FAILURE() << "the board did not start: \"" << line << "\"";
        return;
    }
    port_ = std::atoi(line.c_str() + at + 10);
}

BoardProcess::~BoardProcess() {
    if (::testing::Test::HasFailure() && !dir_.empty()) { // what the board said went wrong
        std::ifstream in(dir_ + "/board.out");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("error", 0) == 0 || line.rfind("verifier", 0) == 0)
                std::cerr << "board: " << line << '\n';
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the board did not stop cleanly (status " << status << ")";
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

void BoardProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::size_t BoardProcess::requests(const std::string& method, const std::string& path) const {
    std::ifstream in(dir_ + "/board.out");
    const std::string wanted = " " + method + " " + path + " ";
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(wanted) != std::string::npos) ++count;
    return count;
}

std::vector<std::string> BoardProcess::logLines(const std::string& start) const {
    std::ifstream in(dir_ + "/board.out");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
}

std::unique_ptr<httplib::Client> BoardProcess::client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(120, 0); // a sanitizer build verifies slowly
    return c;
}

std::vector<int> BoardProcess::verifiers() const {
    std::vector<int> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses.
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == pid_ && state != 'Z')
            children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

Stalled::Stalled(int pid) : pid_(pid) {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) {
        ADD_FAILURE() << "cannot stop process " << pid_;
        pid_ = -1;
    }
}

void Stalled::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
}

SignedIn signIn(httplib::Client& client) {
    SignedIn who;
    auto res = client.Post("/v1/players", "", "application/json");
    if (!res || res->status != 201) {
        ADD_FAILURE() << "sign-in failed";
        return who;
    }
    auto j = nlohmann::json::parse(res->body);
    who.player = j["player"];
    who.token = j["token"];
    return who;
}

std::vector<std::uint64_t> takeSeeds(httplib::Client& client, const SignedIn& who) {
    httplib::Headers headers = {{"Authorization", who.authorization()}};
    auto res = client.Post("/v1/seeds", headers, "", "application/json");
    if (!res || res->status != 200) {
        ADD_FAILURE() << "no seeds";
        return {};
    }
    return nlohmann::json::parse(res->body)["seeds"].get<std::vector<std::uint64_t>>();
}

} // namespace hop::test
