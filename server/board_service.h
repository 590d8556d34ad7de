#pragma once
// The board's HTTP API, version 1 (docs/board-api.md): anonymous sign-in, seeds, run
// submissions verified by replay, the top of a board and a player's best and rank.

#include "server/client_address.h"
#include "server/job_queue.h"
#include "server/metrics.h"
#include "server/store.h"
#include "server/verifier_pool.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace httplib {
struct Request;
}

namespace hop {

class BoardHttpServer;

} // namespace hop

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace hop {

struct BoardConfig {
    std::string boardId;        // the deployment's leaderboard identifier: the one board
    std::string contentVersion; // runs of other content are refused
    std::string allowOrigin;    // the web page's origin for CORS; empty: none
    std::size_t maxBodyBytes = 5 * 1024 * 1024;
    std::size_t maxReplayBytes = 4 * 1024 * 1024;
    double requestSeconds = 60;        // from a request's first byte to its last; its headers: 10
    int runsPerPlayerPerMinute = 20;   // a run takes half a minute at the very least
    int runsPerAddressPerMinute = 120; // a household or a school behind one address
    int signInsPerAddressPerMinute = 30;
    int seedsInHand = 5;       // unused seeds a player may hold
    int retryAfterSeconds = 2; // told to a client when the verifiers are busy
    int topLimit = 100;        // the most scores one top request returns
    // Proxies whose X-Forwarded-For names the client; everyone else's is ignored.
    std::vector<AddressRange> trustedProxies;
    std::function<void(const std::string&)> log;
    // Where the board's figures go, and who besides loopback may read them at /metrics.
    Metrics* metrics = &boardMetrics();
    std::vector<AddressRange> metricsFrom;

    // A seed's run must arrive within this of the seed's issue: a seed in hand is not played
    // for weeks until one run of many comes out best.
    std::int64_t seedLifetimeSeconds = 24 * 60 * 60;
    // A timed run (one that said when it started) arrives no sooner than its game time
    // allows, less this and 2 %: the board's clock counts whole seconds.
    double earlySeconds = 2;
    // ... and no later than its game time and the idle time it reports, plus this and 5 %:
    // the network and the client's retries.
    double lateSeconds = 30;
    // The game scene's time step.
    double frameSeconds = 1.0 / 300;
    // Refuse runs that did not report their start: no offline runs, no untimed ones.
    bool timedOnly = false;
    // Seconds since 1970; empty: the system's clock.
    std::function<std::int64_t()> clock;
};

class BoardService {
public:
    BoardService(BoardConfig config, BoardStore& store, VerifierPool& pool);
    // Runs go to verifiers elsewhere through the queue, not to `pool`; a front waits up to
    // `waitSeconds` for its run's verdict, then answers 503 and the run keeps its place.
    void useQueue(JobQueue& queue, double waitSeconds);
    void install(BoardHttpServer& server);

private:
    // What a run's body claims, checked before it is played.
    struct Claim {
        long long score = 0;
        double idle = 0; // seconds the player says the game stood still
        std::string replay;
        std::uint64_t seed = 0; // from the replay's head
        std::string version;    // of the content it was played with
    };

    struct Refusal {
        std::string code, message;
    };

    void allowOrigin(BoardHttpServer& server) const;
    void answerErrors(BoardHttpServer& server) const;
    std::int64_t now() const;
    std::int64_t liveSince() const; // seeds issued before this have expired
    bool signedIn(const httplib::Request& req, httplib::Response& res, std::string& player) const;
    bool thisBoard(const httplib::Request& req, httplib::Response& res) const;
    std::optional<Claim> readClaim(const httplib::Request& req, httplib::Response& res) const;
    bool answerVerdict(httplib::Response& res, const std::string& player, std::uint64_t seed,
                       const VerifyResult& r) const;
    Refusal mistimed(std::int64_t wallSeconds, std::int64_t frames, double idle) const;
    // The run through the verification queue, from its queuing to the answer.
    void takeQueued(httplib::Response& res, const QueuedRun& run, std::int64_t byPlayer,
                    std::int64_t byAddress);

    // One a route.
    void describeBoard(const httplib::Request& req, httplib::Response& res);
    void health(const httplib::Request& req, httplib::Response& res);
    void signIn(const httplib::Request& req, httplib::Response& res);
    void handOutSeeds(const httplib::Request& req, httplib::Response& res);
    void startSeed(const httplib::Request& req, httplib::Response& res);
    void takeRun(const httplib::Request& req, httplib::Response& res);
    void listTop(const httplib::Request& req, httplib::Response& res);
    void showPlayer(const httplib::Request& req, httplib::Response& res);
    void bestRunReplay(const httplib::Request& req, httplib::Response& res);
    void showMetrics(const httplib::Request& req, httplib::Response& res);

    // What came of a run: "stored" or the code it was answered with.
    void countRun(const httplib::Response& res);

    // Holds a seed for the run being played on it, for the scope's life.
    class InFlight {
    public:
        InFlight(BoardService& service, std::uint64_t seed);
        ~InFlight();
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        bool held() const { return held_; }

    private:
        BoardService& service_;
        std::uint64_t seed_;
        bool held_ = false;
    };

    // Counts an event of `key` against `limit` a minute, in the store so that every board on
    // it counts against one limit; its id, or nothing and `retryAfter` in seconds.
    std::optional<std::int64_t> admit(const std::string& key, int limit, int& retryAfter);
    std::string client(const httplib::Request& req) const;

    BoardConfig config_;
    BoardStore& store_;
    VerifierPool& pool_;
    JobQueue* queue_ = nullptr;
    double queueWaitSeconds_ = 30;
    std::mutex inFlightMutex_;
    std::set<std::uint64_t> inFlight_;
};

// Hexadecimal SHA-256 of a token, as the store keeps it.
std::string tokenDigest(const std::string& token);

} // namespace hop
