#pragma once
// A hoplark-board process on 127.0.0.1 for a test, on a free port, with its data in a
// temporary directory; stopped and cleaned up with the object.

#include "board/child_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace hop::test {

class BoardProcess {
public:
    // Extra options for hoplark-board (--workers 2, say). Fails the test when it does not start.
    // `dataDir` keeps the store across processes; empty: a temporary one of its own.
    explicit BoardProcess(std::vector<std::string> options = {}, std::string dataDir = {});
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    int pid() const { return process_.pid(); }
    // kill -9, as a machine that goes away mid-request.
    void kill();
    // The board's verifier processes: its children.
    std::vector<int> verifiers() const;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& dataDir() const { return data_; }
    std::unique_ptr<httplib::Client> client() const;
    // How many requests the board has logged for a method and path ("POST", "/v1/seeds").
    std::size_t requests(const std::string& method, const std::string& path) const;
    // The lines the board has printed that start with `start`.
    std::vector<std::string> logLines(const std::string& start) const;

private:
    ChildProcess process_;
    std::string data_;
    int port_ = -1;
};

// Stops a process (SIGSTOP) for the scope's life, as a machine that stops scheduling it: the
// kernel still takes its connections and its pipes still take input.
class Stalled {
public:
    explicit Stalled(int pid);
    ~Stalled() { resume(); }
    Stalled(const Stalled&) = delete;
    Stalled& operator=(const Stalled&) = delete;
    void resume();

private:
    int pid_;
};

struct SignedIn {
    std::string player, token;
    std::string authorization() const { return "Bearer " + player + ":" + token; }
};

// Sign-in and seeds, straight over HTTP.
SignedIn signIn(httplib::Client& client);
std::vector<std::uint64_t> takeSeeds(httplib::Client& client, const SignedIn& who);

} // namespace hop::test
