/*
 * Hands queued replays to child processes over pipes and turns their answers, or their deaths,
 * into a VerifyResult. submit queues a job and gives the caller a future; a dispatcher thread
 * takes the job, starts its verifier if it has none, and fulfils the promise from verifyOn. One
 * verifier serves run after run until it fails or the pool stops. The mutex guards the queue, the
 * stop flag, the pids and the start-failure flag, and is not held while a run is played.
 * runVerifyWorker is the child's end of the same pipes.
 */
#include "server/verifier_pool.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hop {

namespace {

// A request: "CLAIMED BYTES\n" and the replay's bytes. An answer: one JSON line.
bool writeAll(int fd, const std::string& data) {
    // One write may take only part of the data, for instance when a signal interrupts it, so the
    // loop goes on from the bytes already taken.
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Decodes a waitpid status. A verifier that retire had to kill reads "killed by signal 9
// (Killed)"; one whose input broke off inside a replay reads "it exited with 1".
std::string howItEnded(int status) {
    if (WIFEXITED(status)) return "it exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}

VerifyResult failed(Verdict verdict, std::string message) {
    VerifyResult r;
    r.verdict = verdict;
    r.message = std::move(message);
    return r;
}

} // namespace

std::vector<std::string> verifierWorkerArguments(const std::string& contentDir,
                                                 const std::string& settingsFile,
                                                 const VerifyLimits& limits) {
    return {"--verify-worker",
            "--content",
            contentDir,
            "--settings",
            settingsFile,
            "--max-replay-bytes",
            std::to_string(limits.maxBytes),
            "--max-frames",
            std::to_string(limits.maxFrames)};
}

// A count below 1 still gives one worker. pids_ is sized from config_, which works because config_
// is declared, and so initialised, before it. The threads start in the body, when the members they
// use exist.
VerifierPool::VerifierPool(PoolConfig config)
    : config_(std::move(config)),
      pids_(static_cast<std::size_t>(std::max(1, config_.workers)), -1) {
    for (int i = 0; i < std::max(1, config_.workers); ++i)
        dispatchers_.emplace_back([this, i] { dispatch(i); });
}

VerifierPool::~VerifierPool() {
    {
        // Set under the lock, so a dispatcher that has just found nothing to do cannot fall asleep
        // between its test and the notify.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A dispatcher in the middle of a run finishes it first, so this can last as long as that run
    // is allowed to. With the threads gone, the queue needs no lock, and the jobs left in it are
    // answered so their futures do not end in a broken promise.
    for (std::thread& t : dispatchers_) t.join();
    for (Job& job : queue_)
        job.result.set_value(failed(Verdict::TimedOut, "the board is shutting down"));
}

std::optional<std::future<VerifyResult>> VerifierPool::submit(std::string replay,
                                                              long long claimedScore) {
    std::future<VerifyResult> future;
    {
        std::lock_guard lock(mutex_);
        // Only waiting jobs count, not those being played: with 2 workers busy and a limit of 16,
        // 18 runs can be in hand.
        if (queue_.size() >= config_.queueLimit) return std::nullopt;
        Job job;
        job.replay = std::move(replay);
        job.claimed = claimedScore;
        // The future must be taken before the job, and its promise with it, is moved into the
        // queue.
        future = job.result.get_future();
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return future;
}

std::size_t VerifierPool::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

VerifierPool::Health VerifierPool::health() const {
    Health h;
    std::vector<int> pids;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the /proc reads below do not hold up submit and the dispatchers.
        pids = pids_;
        h.startFailed = startFailed_;
        h.waiting = queue_.size();
    }
    h.workers = static_cast<int>(pids.size());
    for (int pid : pids) {
        if (pid < 0) continue;
        // Not reaped until its worker retires it, a dead verifier stays a zombie: its state
        // tells, where kill(pid, 0) would not.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // last ") " is sought: in "12 (a) b) S 1" the state is S. A missing file, as for a process
        // reaped since the copy, gives X.
        const std::size_t close = line.rfind(") ");
        const char state = close == std::string::npos ? 'X' : line[close + 2];
        if (state == 'Z' || state == 'X')
            ++h.dead;
        else
            ++h.running;
    }
    return h;
}

void VerifierPool::dispatch(int index) {
    Worker worker;
    worker.index = index;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping comes before queued work; the destructor answers what is left.
            if (stopping_) break;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job.result.set_value(verifyOn(worker, job));
    }
    retire(worker);
}

bool VerifierPool::spawn(Worker& w) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of verifiers other threads start. A stray copy of a write
    // end would hide the end of input from this verifier, or its death from the pool. The copies
    // made onto 0 and 1 in the child stay open.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {config_.program};
    args.insert(args.end(), config_.workerArguments.begin(), config_.workerArguments.end());
    std::vector<char*> argv;
    // The pointers lead into args, which must not change until the spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, config_.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        std::lock_guard lock(mutex_);
        startFailed_ = true;
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        pids_[static_cast<std::size_t>(w.index)] = pid;
        startFailed_ = false;
    }
    w.pid = pid;
    w.toWorker = in[1];
    w.fromWorker = out[0];
    w.pending.clear();
    return true;
}

std::string VerifierPool::retire(Worker& w, int graceMs) {
    if (w.pid < 0) return {};
    ::close(w.toWorker);
    ::close(w.fromWorker);
    int status = 0;
    bool ended = false;
    // With no grace the loop is skipped and the kill follows at once; 1000 allows about a hundred
    // looks, 10 ms apart. Closing the pipes above already gave the verifier its end of input.
    for (int waited = 0; waited < graceMs && !ended; waited += 10) {
        ended = ::waitpid(w.pid, &status, WNOHANG) == w.pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still ours until reaped, so the signal cannot reach another process with its number.
    if (!ended) ::kill(w.pid, SIGKILL);
    while (!ended && ::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex_);
        pids_[static_cast<std::size_t>(w.index)] = -1;
    }
    const int index = w.index;
    // Only the index survives, since it names this worker's slot in pids_; the pid of -1 makes the
    // next run start a new verifier.
    w = Worker{};
    w.index = index;
    return howItEnded(status);
}

VerifyResult VerifierPool::verifyOn(Worker& w, const Job& job) {
    if (w.pid < 0 && !spawn(w))
        return failed(Verdict::Crashed, "the board could not start a verifier");
    // The byte count lets a replay hold newlines: a claim of 1200 with the replay "abcde" is sent
    // as "1200 5", a newline, then abcde.
    std::string request =
        std::to_string(job.claimed) + ' ' + std::to_string(job.replay.size()) + '\n' + job.replay;
    if (!writeAll(w.toWorker, request))
        return failed(Verdict::Crashed,
                      "the verifier stopped before it read the run: " + retire(w, 1000));
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(config_.timeLimitSeconds));
    for (;;) {
        // An answer may arrive in pieces, so what has been read is searched before each wait for
        // more.
        std::size_t newline = w.pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = w.pending.substr(0, newline);
            w.pending.erase(0, newline + 1);
            auto j = nlohmann::json::parse(line, nullptr, false);
            VerifyResult r;
            if (j.is_discarded() || !j.is_object() ||
                !verdictFromName(j.value("verdict", ""), r.verdict)) {
                // After an unreadable answer the stream may be out of step, and a later run could
                // get the wrong reply, so the verifier goes too.
                retire(w);
                return failed(Verdict::Crashed, "the verifier answered nonsense");
            }
            r.score = j.value("score", -1LL);
            r.frames = j.value("frames", 0LL);
            r.message = j.value("message", "");
            return r;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            retire(w);
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g", config_.timeLimitSeconds);
            return failed(Verdict::TimedOut,
                          std::string("the run could not be verified within ") + limit + " s");
        }
        pollfd p{w.fromWorker, POLLIN, 0};
        // Waits a second at most, then goes round to test the deadline again.
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(w.fromWorker, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before retire, whose own system calls may overwrite errno.
            const std::string error = std::strerror(errno);
            retire(w);
            return failed(Verdict::Crashed, "the verifier's answer could not be read: " + error);
        }
        if (n == 0) {
            // Its output closed: it is ending, and how tells an operator why (a signal, an
            // exit code of its own).
            const std::string how = retire(w, 1000);
            return failed(Verdict::Crashed, "the verifier died playing the run: " + how);
        }
        w.pending.append(buffer, static_cast<std::size_t>(n));
    }
}

int runVerifyWorker(const VerifyContext& context) {
    std::ios::sync_with_stdio(false);
    long long claimed = 0;
    std::size_t bytes = 0;
    // Ends at end of input, which is how closing the pipe stops an idle verifier.
    while (std::cin >> claimed >> bytes) {
        // The extraction leaves the newline behind; unread, it would become the replay's first
        // byte and shift the rest.
        std::cin.get(); // the newline
        std::string replay(bytes, '\0');
        if (!std::cin.read(replay.data(), static_cast<std::streamsize>(bytes))) return 1;
        VerifyResult r = verifyRun(context, replay, claimed);
        nlohmann::json answer{{"verdict", verdictName(r.verdict)},
                              {"score", r.score},
                              {"frames", r.frames},
                              {"message", r.message}};
        // Without an indent the JSON stays on one line, with newlines in the message escaped, so
        // the one added here marks the end. Invalid UTF-8 is replaced where dump would otherwise
        // throw, and the flush matters because the pool waits for this line before it sends more.
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                  << std::flush;
    }
    return 0;
}

} // namespace hop
