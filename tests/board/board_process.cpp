/*
 * Runs the board program as a child process on a port the system picks, and learns that port from
 * the first line it prints. After a failed start the port stays -1 and started() is false. Log
 * queries reread the child's output file, while verifiers() finds its children through /proc.
 * signIn comes before takeSeeds, which sends the player and token it returned.
 */
#include "board/board_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace hop::test {

BoardProcess::BoardProcess(std::vector<std::string> options, std::string dataDir)
    : process_("board") {
    const char* binary = std::getenv("HOPLARK_BOARD_BINARY");
    if (!binary) {
        ADD_FAILURE() << "HOPLARK_BOARD_BINARY is not set (ctest sets it)";
        return;
    }
    if (process_.dir().empty()) return;
    data_ = dataDir.empty() ? process_.dir() + "/data" : dataDir;
    std::vector<std::string> args = {binary, "--port", "0", "--data", data_};
    args.insert(args.end(), options.begin(), options.end());
    // Its own errors, and a verifier's crash: a sanitizer's report, an uncaught exception.
    process_.showOnFailure({"error", "verifier", "==", "SUMMARY:", "terminate called"});
    // "hoplark-board: listening on http://127.0.0.1:PORT ...", its first line.
    const std::string line = process_.start(args, [](const std::string&) { return true; });
    const std::size_t at = line.find("127.0.0.1:");
    // No process left means start() has already failed the test. The check after it catches a
    // first line without an address, which the accept-all callback lets through.
    if (!process_.running()) return;
    if (at == std::string::npos) {
        ADD_FAILURE() << "the board did not start: \"" << line << "\"";
        process_.kill();
        return;
    }
    port_ = std::atoi(line.c_str() + at + 10);
}

BoardProcess::~BoardProcess() = default;

void BoardProcess::kill() { process_.kill(); }

std::size_t BoardProcess::requests(const std::string& method, const std::string& path) const {
    // The spaces on both sides keep "/v1/seeds" from also counting "/v1/seeds/7".
    const std::string wanted = " " + method + " " + path + " ";
    std::size_t count = 0;
    for (const std::string& line : process_.lines(""))
        if (line.find(wanted) != std::string::npos) ++count;
    return count;
}

std::vector<std::string> BoardProcess::logLines(const std::string& start) const {
    return process_.lines(start);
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
        // A process that ended since the listing leaves this string empty, and the missing ')'
        // then skips it.
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // From "812 (a) b) S 640 ..." the last ')' leaves " S 640 ...": state S, parent 640.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        // A zombie has ended and only waits to be reaped, so it does not count.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == process_.pid() && state != 'Z')
            children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

Stalled::Stalled(int pid) : pid_(pid) {
    // kill() takes 0 or a negative pid as a group of processes, and -1, which pid() gives once the
    // board is gone, as every process it may signal.
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) {
        ADD_FAILURE() << "cannot stop process " << pid_;
        pid_ = -1;
    }
}

void Stalled::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    // Makes a second call, such as the destructor's after an explicit resume(), do nothing.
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
