#pragma once
// Verification in worker processes, one per core: the game's class-wide fields are
// process-wide, so each process plays one run at a time. A bounded queue feeds them; a full
// queue refuses at once, and a run that takes longer than the time limit has its worker
// killed and replaced.

#include "server/verify.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hop {

// The arguments that start this program as a verifier worker of one content.
std::vector<std::string> verifierWorkerArguments(const std::string& contentDir,
                                                 const std::string& settingsFile,
                                                 const VerifyLimits& limits);

struct PoolConfig {
    std::string program; // this program, started with workerArguments
    std::vector<std::string> workerArguments;
    int workers = 1;
    std::size_t queueLimit = 16;  // runs waiting for a worker
    double timeLimitSeconds = 30; // per run
};

class VerifierPool {
public:
    explicit VerifierPool(PoolConfig config);
    ~VerifierPool();
    VerifierPool(const VerifierPool&) = delete;
    VerifierPool& operator=(const VerifierPool&) = delete;

    // Nothing when the queue is full.
    std::optional<std::future<VerifyResult>> submit(std::string replay, long long claimedScore);
    std::size_t waiting() const;

    // For an operator's health check. A verifier is started for the first run its worker
    // plays, and one found dead is replaced with the next run.
    struct Health {
        int workers = 0;
        int running = 0;          // verifier processes alive now
        int dead = 0;             // started, and gone since (killed, crashed)
        bool startFailed = false; // the last attempt to start one failed
        std::size_t waiting = 0;
    };
    Health health() const;

private:
    struct Job {
        std::string replay;
        long long claimed = 0;
        std::promise<VerifyResult> result;
    };
    struct Worker {
        int index = 0;
        int pid = -1;
        int toWorker = -1;
        int fromWorker = -1;
        std::string pending; // read past the last answer
    };
    void dispatch(int index);
    bool spawn(Worker& worker);
    // Ends the worker's verifier: at once, or first waiting up to `graceMs` for one that is
    // ending by itself. How it ended, in words.
    std::string retire(Worker& worker, int graceMs = 0);
    VerifyResult verifyOn(Worker& worker, const Job& job);

    PoolConfig config_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::vector<int> pids_; // each worker's verifier, -1 when none is started
    bool startFailed_ = false;
    std::vector<std::thread> dispatchers_;
};

// The worker's side: reads runs from standard input, answers each with one line on standard
// output, until standard input ends.
int runVerifyWorker(const VerifyContext& context);

} // namespace hop
