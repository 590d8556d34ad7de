#pragma once
// Verification through a queue in PostgreSQL, for a fleet of HTTP fronts and verifiers on
// other machines. A front queues a run as a job (its seed's row in the jobs table reserves
// the seed) and waits for it, bounded; a verifier holding the run's content version leases
// the job (FOR UPDATE SKIP LOCKED), plays it, and settles it: the verdict, the seed and the
// score in the one transaction that completes the job. A verifier killed mid-run leaves its
// lease to run out and the job is taken again; a front killed mid-wait leaves the job to be
// settled, and the client's resend joins it or finds the seed used.

#include "server/verify.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hop {

// A run that said when it started arrived too soon or too late for its game time: the
// refusal's code and message, or no code when it did not.
struct TimingRefusal {
    std::string code, message;
};
TimingRefusal refuseMistimed(double earlySeconds, double lateSeconds, double frameSeconds,
                             std::int64_t wallSeconds, std::int64_t frames, double idle);

struct QueuedRun {
    std::string board, player, content;
    std::int64_t seed = 0, claimed = 0;
    std::string replay;
    bool timed = false;
    std::int64_t wallSeconds = 0; // from the run's reported start to its arrival
    double idle = 0;
};

// How a settled job came out.
struct JobOutcome {
    VerifyResult result;
    std::string refusal; // too-fast, too-slow: verified, then refused on its timing
    std::string message; // the refusal's
    bool stored = false; // the score was stored with the job
};

class JobQueue {
public:
    struct Config {
        std::string connection;
        int connections = 4;
        std::size_t queueLimit = 64;   // jobs waiting across the fleet before 503
        double lifetimeSeconds = 3600; // a job no verifier took by then is dropped
        std::function<void(const std::string&)> log;
    };
    explicit JobQueue(Config config);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    struct Queued {
        enum Kind { New, Joined, Other, Full } kind = New;
        std::int64_t id = 0; // New, Joined: the job to wait for
    };
    // Joined: the same run is queued already (a resend, or a copy sent to another front).
    // Other: another run on the seed is.
    Queued enqueue(const QueuedRun& run);
    // The job's outcome once settled, or nothing when `seconds` pass first or it is gone.
    std::optional<JobOutcome> waitFor(std::int64_t id, double seconds);
    // Drops a settled job whose seed was kept, so the run sent again is played again.
    void forget(std::int64_t id);
    // A verifier of this content version has been seen within the job lifetime.
    bool knownContent(const std::string& version);

    struct Health {
        int alive = 0; // verifiers heard from in the last seconds
        std::vector<std::string> contents;
        std::int64_t waiting = 0;
    };
    Health health();

private:
    class Pool;
    void listen();

    Config config_;
    std::unique_ptr<Pool> pool_;
    std::mutex mutex_;
    std::condition_variable settled_;
    std::map<std::int64_t, bool> waiting_; // job id: told it settled
    std::atomic<bool> stopping_{false};
    std::thread listener_;
    std::atomic<std::int64_t> lastSweep_{0};
};

struct VerifierConfig {
    std::string connection;
    struct Content {
        std::string dir, settings, version;
    };
    std::vector<Content> contents;
    std::string program; // this program, for the verify worker processes
    int workers = 1;     // per content
    double timeLimitSeconds = 30;
    VerifyLimits limits;
    std::function<void(const std::string&)> log;
    std::atomic<bool>* stop = nullptr; // set to end the loop
};

// The verifier's loop: takes jobs of its content versions until *stop.
int runQueueVerifier(const VerifierConfig& config);

} // namespace hop
