/*
 * Carries runs from the fronts to verifier processes and their verdicts back, through a PostgreSQL
 * table. A front calls enqueue, then waitFor; a verifier thread leases the oldest open job for its
 * content, has it played by a VerifierPool and settles it in one transaction. The table holds the
 * truth: notifications only shorten the wait, and both sides look again within about a second
 * without them. A lease belongs to a verifier's name and is renewed from the loop in
 * runQueueVerifier, so the jobs of a process that dies become free for others.
 */
#include "server/job_queue.h"

#include "server/board_service.h"
#include "server/postgres_runs.h"
#include "server/store.h"
#include "server/verifier_pool.h"

#include <pqxx/pqxx>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/random.h>

namespace hop {

namespace {

// Times in the jobs table are milliseconds since 1970.
const char* const kJobSchema = R"sql(
CREATE TABLE IF NOT EXISTS verify_jobs (
    id BIGSERIAL PRIMARY KEY, seed BIGINT NOT NULL UNIQUE, board TEXT NOT NULL,
    player TEXT NOT NULL, content TEXT NOT NULL, claimed BIGINT NOT NULL, replay TEXT NOT NULL,
    timed BOOLEAN NOT NULL, wall BIGINT NOT NULL, idle DOUBLE PRECISION NOT NULL,
    queued BIGINT NOT NULL, expires BIGINT NOT NULL,
    lease_by TEXT, lease_until BIGINT NOT NULL DEFAULT 0, tries INT NOT NULL DEFAULT 0,
    done BOOLEAN NOT NULL DEFAULT FALSE, verdict TEXT, score BIGINT, frames BIGINT,
    message TEXT, refusal TEXT, stored BOOLEAN NOT NULL DEFAULT FALSE);
CREATE INDEX IF NOT EXISTS verify_jobs_open ON verify_jobs (content, id) WHERE NOT done;
CREATE TABLE IF NOT EXISTS verifiers (id TEXT NOT NULL, content TEXT NOT NULL,
                                      seen BIGINT NOT NULL, PRIMARY KEY (id, content));
)sql";

const char* const kJobsChannel = "hoplark_jobs";       // a job was queued; payload: content
const char* const kSettledChannel = "hoplark_settled"; // a job was settled; payload: its id

// The lease has to outlast several beats: at 8000 ms against 2000 ms, about three renewals in a
// row can fail before another verifier may take the job.
constexpr std::int64_t kLeaseMs = 8000;          // renewed every kBeatMs while the run plays
constexpr std::int64_t kBeatMs = 2000;           // a verifier says it is alive this often
constexpr std::int64_t kAliveMs = 10'000;        // and counts as alive this long after
constexpr std::int64_t kSettledKeptMs = 600'000; // settled jobs, for fronts still waiting
constexpr int kMostTries = 3;                    // leases of one job before it counts as crashing

// The system clock, not a steady one, because other processes compare these values with their own
// time. A difference between the clocks of two hosts shifts leases and expiry by as much.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void createJobSchema(pqxx::connection_base& c) {
    createBoardSchema(c);
    pqxx::work w(c);
    // Fronts and verifiers may start at the same moment, so they take turns at creating the
    // tables. The lock belongs to the transaction and goes with its commit.
    w.exec("SELECT pg_advisory_xact_lock(7203114)");
    w.exec(kJobSchema);
    w.commit();
}

void prepareFront(pqxx::connection_base& c) {
    // Callers read the columns by position, so a change in a SELECT list must be matched where the
    // statement is run; here that is `existing` in enqueue.
    c.prepare("job_find", "SELECT id, done, replay = $2 AND claimed = $3 AND content = $4, "
                          "expires, coalesce(verdict, '') FROM verify_jobs WHERE seed = $1");
    c.prepare("job_open", "SELECT count(*) FROM verify_jobs WHERE NOT done AND expires > $1");
    // A seed that is already there yields no row instead of an error, which would abort the
    // transaction and keep enqueue from looking again.
    c.prepare("job_add",
              "INSERT INTO verify_jobs (seed, board, player, content, claimed, replay, timed, "
              "wall, idle, queued, expires) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
              "ON CONFLICT (seed) DO NOTHING RETURNING id");
    c.prepare("job_drop", "DELETE FROM verify_jobs WHERE id = $1");
    // The test on `done` keeps forget from deleting a job that is still waiting or being played.
    c.prepare("job_drop_settled", "DELETE FROM verify_jobs WHERE id = $1 AND done");
    c.prepare("job_notify", "SELECT pg_notify($1, $2)");
    c.prepare("job_outcome", "SELECT done, coalesce(verdict, ''), coalesce(score, -1), "
                             "coalesce(frames, 0), coalesce(message, ''), coalesce(refusal, ''), "
                             "stored FROM verify_jobs WHERE id = $1");
    c.prepare("job_known", "SELECT 1 FROM verifiers WHERE content = $1 AND seen > $2 LIMIT 1");
    c.prepare("job_alive", "SELECT content, count(*) FROM verifiers WHERE seen > $1 "
                           "GROUP BY content ORDER BY content");
    c.prepare("job_sweep", "DELETE FROM verify_jobs WHERE queued < $1 AND (done OR expires < $2)");
}

void prepareVerifier(pqxx::connection_base& c) {
    prepareBoardStatements(c);
    // Takes the oldest job whose lease is absent (lease_until 0) or has run out. SKIP LOCKED lets
    // threads that lease at the same moment pass over each other's row rather than queue for it.
    // The count in `tries` goes up here, before the run is played, so a run that kills its
    // verifier is counted too.
    c.prepare("job_lease",
              "UPDATE verify_jobs SET lease_by = $1, lease_until = $2, tries = tries + 1 "
              "WHERE id = (SELECT id FROM verify_jobs WHERE NOT done AND content = $3 AND "
              "lease_until < $4 AND expires > $4 ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) "
              "RETURNING id, board, player, seed, claimed, replay, timed, wall, idle, tries");
    // FOR UPDATE holds the row until settle commits, so the lease cannot change hands between this
    // check and the writes after it.
    c.prepare("job_mine",
              "SELECT 1 FROM verify_jobs WHERE id = $1 AND NOT done AND lease_by = $2 FOR UPDATE");
    c.prepare("job_settle", "UPDATE verify_jobs SET done = TRUE, verdict = $2, score = $3, "
                            "frames = $4, message = $5, refusal = $6, stored = $7, replay = '' "
                            "WHERE id = $1");
    c.prepare("job_notify", "SELECT pg_notify($1, $2)");
    // Goes by the verifier's name, so one statement renews the leases of all its threads. A job
    // that another verifier took over has a new lease_by and is left alone.
    c.prepare("job_renew", "UPDATE verify_jobs SET lease_until = $2 WHERE lease_by = $1 AND "
                           "NOT done");
    c.prepare("job_beat", "INSERT INTO verifiers (id, content, seen) VALUES ($1, $2, $3) "
                          "ON CONFLICT (id, content) DO UPDATE SET seen = EXCLUDED.seen");
}

// Calls `wake` for each notification on a channel.
class Receiver final : public pqxx::notification_receiver {
public:
    // The base class listens on the channel for as long as this object lives, so declare it after
    // its connection, to be destroyed first.
    Receiver(pqxx::connection_base& c, const std::string& channel,
             std::function<void(const std::string&)> wake)
        : pqxx::notification_receiver(c, channel), wake_(std::move(wake)) {}
    void operator()(const std::string& payload, int) override { wake_(payload); }

private:
    std::function<void(const std::string&)> wake_;
};

// Sleeps in steps of 50 ms, so a stop is noticed soon even in a long pause.
void pause(const std::atomic<bool>& stop, int milliseconds) {
    for (int waited = 0; waited < milliseconds && !stop.load(); waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

// Compares the time between a run's start and its arrival with the time its frames take to play.
// An empty code means the timing is accepted. With 3600 frames of 1/60 s, 20 s idle, earlySeconds
// 2 and lateSeconds 10, the game lasts 60 s: under 56.8 s (60 * 0.98 - 2) is too fast, and over 94
// s (80 * 1.05 + 10) is too slow.
TimingRefusal refuseMistimed(double earlySeconds, double lateSeconds, double frameSeconds,
                             std::int64_t wallSeconds, std::int64_t frames, double idle) {
    const double wall = static_cast<double>(wallSeconds);
    const double game = static_cast<double>(frames) * frameSeconds;
    auto text = [](double seconds) { return std::to_string(std::lround(seconds)); };
    if (wall < game * 0.98 - earlySeconds)
        return {"too-fast", "the run lasts " + text(game) + " s of game time but arrived " +
                                text(wall) + " s after it started"};
    if (wall > (game + idle) * 1.05 + lateSeconds)
        return {"too-slow", "the run lasts " + text(game) + " s of game time and " + text(idle) +
                                " s idle but arrived " + text(wall) + " s after it started"};
    return {};
}

// A few connections for the front's requests; one found dead is replaced.
class JobQueue::Pool {
public:
    Pool(std::string connection, int size) : connection_(std::move(connection)), size_(size) {}

    // Runs `body` in a transaction, commits and hands back its result. The body must return a
    // value, which is why callers with nothing to say return true. It can run twice when the
    // connection breaks, so whatever it sets outside itself must come out right the second time.
    template <class Body> auto run(Body&& body) {
        for (int attempt = 1;; ++attempt) {
            // Stands outside the try: a failed acquire has already given its place back, and its
            // StoreError goes to the caller without a second attempt.
            std::unique_ptr<pqxx::connection> c = acquire();
            try {
                pqxx::work w(*c);
                auto result = body(w);
                w.commit();
                release(std::move(c));
                return result;
            } catch (const pqxx::broken_connection& e) {
                // Only the count is given back here; the connection itself closes when `c` goes
                // out of scope. The next attempt takes another idle connection or opens a new one.
                drop();
                if (attempt >= 2) throw StoreError(std::string("postgresql: ") + e.what());
            } catch (const pqxx::in_doubt_error& e) {
                drop(); // what each body does is safe to do again
                if (attempt >= 2) throw StoreError(std::string("postgresql: ") + e.what());
            } catch (const pqxx::failure& e) {
                if (c->is_open())
                    release(std::move(c));
                else
                    drop();
                throw StoreError(std::string("postgresql: ") + e.what());
            } catch (...) {
                // An error of the body's own, such as a value that does not convert. Unwinding has
                // already rolled the transaction back, so the connection can serve the next
                // caller.
                release(std::move(c));
                throw;
            }
        }
    }

private:
    std::unique_ptr<pqxx::connection> acquire() {
        std::unique_lock lock(mutex_);
        // open_ counts connections that are idle, lent out or still being opened, and never passes
        // size_. Each acquire must therefore be answered by one release or one drop, or a place is
        // lost and callers may wait here for good.
        available_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        // The place is taken before the lock is let go, so connecting, which can be slow, holds up
        // no other caller and cannot push the pool over its size.
        ++open_;
        lock.unlock();
        try {
            auto c = std::make_unique<pqxx::connection>(connection_);
            prepareFront(*c);
            return c;
        } catch (const std::exception& e) {
            drop();
            throw StoreError(std::string("postgresql: ") + e.what());
        }
    }
    void release(std::unique_ptr<pqxx::connection> c) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(c));
        }
        available_.notify_one();
    }
    // Makes room for a new connection, and wakes a waiter that can now open one.
    void drop() {
        {
            std::lock_guard lock(mutex_);
            --open_;
        }
        available_.notify_one();
    }

    const std::string connection_;
    const int size_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    int open_ = 0;
};

// The schema is made on a connection of its own before the listener starts. If that throws, there
// is no running thread left to join. At least one connection is allowed, since a pool of none
// would block its first caller forever.
JobQueue::JobQueue(Config config)
    : config_(std::move(config)),
      pool_(std::make_unique<Pool>(config_.connection, std::max(1, config_.connections))) {
    try {
        pqxx::connection c(config_.connection);
        createJobSchema(c);
    } catch (const std::exception& e) {
        throw StoreError(std::string("postgresql: ") + e.what());
    }
    listener_ = std::thread([this] { listen(); });
}

// The listener sees stopping_ when its half-second wait ends. Waiters are woken to give up, but
// callers must have left waitFor before the members are destroyed.
JobQueue::~JobQueue() {
    stopping_ = true;
    settled_.notify_all();
    listener_.join();
}

// Runs on its own thread and connection, so waiting for notifications ties up none of the pool.
// Any error, a lost connection included, leads to a fresh connection after a second.
void JobQueue::listen() {
    while (!stopping_) {
        try {
            pqxx::connection c(config_.connection);
            Receiver settled(c, kSettledChannel, [this](const std::string& payload) {
                const std::int64_t id = std::atoll(payload.c_str());
                std::lock_guard lock(mutex_);
                // Every front hears of every settled job; ids that nobody here waits for are
                // ignored, so waiting_ does not grow with them.
                if (auto it = waiting_.find(id); it != waiting_.end()) it->second = true;
                settled_.notify_all();
            });
            while (!stopping_) c.await_notification(0, 500'000);
        } catch (const std::exception& e) {
            // The waiters poll meanwhile.
            if (config_.log) config_.log(std::string("error: job queue listener: ") + e.what());
            pause(stopping_, 1000);
        }
    }
}

JobQueue::Queued JobQueue::enqueue(const QueuedRun& run) {
    const std::int64_t now = nowMs();
    // The exchange lets one thread through per minute in this process. The sweep removes jobs
    // queued over ten minutes ago that are settled or expired.
    std::int64_t last = lastSweep_.load();
    if (now - last > 60'000 && lastSweep_.compare_exchange_strong(last, now))
        pool_->run([&](pqxx::work& w) {
            w.exec_prepared("job_sweep", now - kSettledKeptMs, now);
            return true;
        });
    const std::int64_t expires =
        now + static_cast<std::int64_t>(std::llround(config_.lifetimeSeconds * 1000));
    return pool_->run([&](pqxx::work& w) -> Queued {
        auto existing = [&]() -> std::optional<Queued> {
            pqxx::result r =
                w.exec_prepared("job_find", run.seed, run.replay, run.claimed, run.content);
            if (r.empty()) return std::nullopt;
            const std::int64_t id = r[0][0].as<std::int64_t>();
            const bool done = r[0][1].as<bool>(), same = r[0][2].as<bool>();
            const std::string verdict = r[0][4].as<std::string>();
            // A job no verifier took in time, or one whose verifier failed the board and
            // kept the seed: the run sent again is queued again.
            const bool stale = (!done && r[0][3].as<std::int64_t>() <= now) ||
                               (done && (verdict == verdictName(Verdict::TimedOut) ||
                                         verdict == verdictName(Verdict::Crashed)));
            if (stale) {
                // The seed is unique in the table, so the stale row must go before job_add can
                // queue the run again. Both happen in one transaction.
                w.exec_prepared("job_drop", id);
                return std::nullopt;
            }
            return Queued{same ? Queued::Joined : Queued::Other, same ? id : 0};
        };
        if (std::optional<Queued> found = existing()) return *found;
        // Asked only after existing(), so a run whose job is already in the table gets its answer
        // even when the queue is full. Expired jobs do not count.
        if (w.exec_prepared("job_open", now)[0][0].as<std::int64_t>() >=
            static_cast<std::int64_t>(config_.queueLimit))
            return Queued{Queued::Full, 0};
        pqxx::result added =
            w.exec_prepared("job_add", run.seed, run.board, run.player, run.content, run.claimed,
                            run.replay, run.timed, run.wallSeconds, run.idle, now, expires);
        // Queued by another front a moment ago.
        if (added.empty()) return existing().value_or(Queued{Queued::Other, 0});
        // PostgreSQL delivers a notification at commit, so a verifier woken by it can already see
        // the job.
        w.exec_prepared("job_notify", kJobsChannel, run.content);
        return Queued{Queued::New, added[0][0].as<std::int64_t>()};
    });
}

// Gives the outcome once the job is settled, or nothing when the time runs out, the queue is
// stopping or the row is gone.
std::optional<JobOutcome> JobQueue::waitFor(std::int64_t id, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    {
        std::lock_guard lock(mutex_);
        // Registered before the first look at the table: a job settled between that look and the
        // wait has then set the flag, and the wait ends at once.
        waiting_[id] = false;
    }
    // Unregisters on every way out, exceptions included. It locks mutex_, so no lock may still be
    // held then; the one in the loop has the inner scope and is released first.
    struct Unregister {
        JobQueue& q;
        std::int64_t id;
        ~Unregister() {
            std::lock_guard lock(q.mutex_);
            q.waiting_.erase(id);
        }
    } unregister{*this, id};
    for (;;) {
        std::optional<JobOutcome> outcome;
        bool gone = false;
        pool_->run([&](pqxx::work& w) {
            pqxx::result r = w.exec_prepared("job_outcome", id);
            gone = r.empty();
            if (gone || !r[0][0].as<bool>()) return true;
            JobOutcome o;
            // A verdict name this front does not know counts as the board's failure, not the
            // player's.
            if (!verdictFromName(r[0][1].as<std::string>(), o.result.verdict))
                o.result.verdict = Verdict::Crashed;
            o.result.score = r[0][2].as<long long>();
            o.result.frames = r[0][3].as<std::int64_t>();
            o.result.message = r[0][4].as<std::string>();
            o.refusal = r[0][5].as<std::string>();
            o.message = o.result.message;
            o.stored = r[0][6].as<bool>();
            outcome = o;
            return true;
        });
        if (outcome || gone) return outcome;
        std::unique_lock lock(mutex_);
        // Checked after the look, so even a wait of 0 seconds reads the table once.
        if (Clock::now() >= deadline || stopping_) return std::nullopt;
        // A notification wakes it; without one (a listener reconnecting) it looks again
        // within a second.
        settled_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::seconds(1)),
                            [&] { return waiting_[id] || stopping_.load(); });
        waiting_[id] = false;
    }
}

void JobQueue::forget(std::int64_t id) {
    pool_->run([&](pqxx::work& w) {
        w.exec_prepared("job_drop_settled", id);
        return true;
    });
}

// Counts a verifier for a whole job lifetime after its last beat, not just the kAliveMs that
// health uses, so content stays known while its verifier is briefly away.
bool JobQueue::knownContent(const std::string& version) {
    const std::int64_t since =
        nowMs() - static_cast<std::int64_t>(std::llround(config_.lifetimeSeconds * 1000));
    return pool_->run(
        [&](pqxx::work& w) { return !w.exec_prepared("job_known", version, since).empty(); });
}

JobQueue::Health JobQueue::health() {
    const std::int64_t now = nowMs();
    return pool_->run([&](pqxx::work& w) {
        Health h;
        for (const auto& row : w.exec_prepared("job_alive", now - kAliveMs)) {
            h.contents.push_back(row[0].as<std::string>());
            // Adds one for each pair of verifier and content: a verifier that holds two contents
            // adds 2.
            h.alive += row[1].as<int>();
        }
        h.waiting = w.exec_prepared("job_open", now)[0][0].as<std::int64_t>();
        return h;
    });
}

namespace {

struct Leased {
    std::int64_t id = 0;
    StoredRun run;
    std::int64_t wall = 0;
    double idle = 0;
    int tries = 0;
};

// The name marks leases, so two running verifiers must not share it. Host and process id can
// repeat, for instance in containers, hence the random number.
std::string verifierName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::uint32_t salt = 0;
    while (::getrandom(&salt, sizeof salt, 0) != sizeof salt) {
    }
    return std::string(host) + ":" + std::to_string(::getpid()) + ":" + std::to_string(salt);
}

// The verdict, its effects on the seed and the score, and the job's completion: one
// transaction, and only while the lease is this verifier's.
bool settle(pqxx::connection& c, const std::string& me, const Leased& job, const VerifyResult& r) {
    pqxx::work w(c);
    // Returning without a commit rolls the transaction back, so a verifier that lost its lease
    // leaves neither a score nor a refusal.
    if (w.exec_prepared("job_mine", job.id, me).empty()) return false; // taken by another
    const StoredRun& run = job.run;
    // Seconds here, unlike the milliseconds in the jobs table.
    const std::int64_t now = nowMs() / 1000;
    TimingRefusal late;
    bool stored = false;
    switch (r.verdict) {
    case Verdict::Accepted:
        if (run.timed) {
            // The board's own rules for a run's arrival.
            const BoardConfig rules;
            // Uses the frames the verifier counted, not a number sent with the run.
            late = refuseMistimed(rules.earlySeconds, rules.lateSeconds, rules.frameSeconds,
                                  job.wall, r.frames, job.idle);
        }
        if (!late.code.empty())
            storeRefusal(w, run.player, run.seed, late.code, now, true);
        else {
            StoredRun kept = run;
            kept.at = now;
            stored = storeRun(w, kept);
        }
        break;
    case Verdict::Crashed: // the board's failure: the seed is kept, nothing counted
        break;
    case Verdict::TimedOut:
        storeRefusal(w, run.player, run.seed, verdictName(r.verdict), now, false);
        break;
    default:
        storeRefusal(w, run.player, run.seed, verdictName(r.verdict), now, true);
        break;
    }
    // A mistimed run keeps the verdict Accepted and is told apart by its refusal code, so whoever
    // reads the outcome must look at both.
    w.exec_prepared("job_settle", job.id, verdictName(r.verdict),
                    static_cast<std::int64_t>(r.score), r.frames,
                    late.code.empty() ? r.message : late.message, late.code, stored);
    w.exec_prepared("job_notify", kSettledChannel, std::to_string(job.id));
    w.commit();
    return true;
}

std::optional<Leased> lease(pqxx::connection& c, const std::string& me,
                            const std::string& content) {
    pqxx::work w(c);
    const std::int64_t now = nowMs();
    pqxx::result r = w.exec_prepared("job_lease", me, now + kLeaseMs, content, now);
    // Committed before the run is played: the lease, not an open transaction, holds the job
    // meanwhile, and the renewals can reach the row.
    w.commit();
    if (r.empty()) return std::nullopt;
    Leased job;
    job.id = r[0][0].as<std::int64_t>();
    job.run.board = r[0][1].as<std::string>();
    job.run.player = r[0][2].as<std::string>();
    job.run.seed = r[0][3].as<std::int64_t>();
    // The claimed score travels in run.score, from where work hands it to the pool together with
    // the replay.
    job.run.score = r[0][4].as<std::int64_t>();
    job.run.replay = r[0][5].as<std::string>();
    job.run.timed = r[0][6].as<bool>();
    job.wall = r[0][7].as<std::int64_t>();
    job.idle = r[0][8].as<double>();
    job.tries = r[0][9].as<int>();
    return job;
}

// The life of one verifier thread: lease, play, settle, again until stopped. An error drops the
// connection, and the thread goes on with a new one after a second.
void work(const VerifierConfig& config, const std::string& me, const std::string& content,
          VerifierPool& pool) {
    const std::atomic<bool>& stop = *config.stop;
    while (!stop) {
        try {
            pqxx::connection c(config.connection);
            prepareVerifier(c);
            // The callback is empty because the arrival alone ends await_notification. Listening
            // starts before the first lease, so a job queued just after a fruitless look still
            // wakes the thread.
            Receiver queued(c, kJobsChannel, [](const std::string&) {});
            while (!stop) {
                std::optional<Leased> job = lease(c, me, content);
                if (!job) {
                    // Woken by a queued job; without one, it looks again within a second.
                    c.await_notification(1, 0);
                    continue;
                }
                VerifyResult r;
                // lease has already counted this attempt: with kMostTries at 3, the fourth lease
                // arrives with tries 4 and is settled as Crashed without being played.
                if (job->tries > kMostTries) {
                    r.verdict = Verdict::Crashed;
                    r.message = "the verifiers stopped on this run " + std::to_string(kMostTries) +
                                " times";
                } else if (auto result = pool.submit(job->run.replay, job->run.score)) {
                    // Blocks until the run has been played, while the loop in runQueueVerifier
                    // renews the lease.
                    r = result->get();
                } else {
                    r.verdict = Verdict::Crashed;
                    r.message = "the verifier had no worker free";
                }
                const bool mine = settle(c, me, *job, r);
                if (config.log)
                    config.log("verifier: job " + std::to_string(job->id) + " seed " +
                               std::to_string(job->run.seed) + " content " + content + " try " +
                               std::to_string(job->tries) + ": " + verdictName(r.verdict) +
                               (mine ? "" : " (taken by another)"));
            }
        } catch (const std::exception& e) {
            if (config.log) config.log(std::string("error: verifier: ") + e.what());
            pause(stop, 1000);
        }
    }
}

} // namespace

// Returns 1 when the tables cannot be set up, and 0 after a stop. Failures in between are logged
// and retried.
int runQueueVerifier(const VerifierConfig& config) {
    const std::string me = verifierName();
    try {
        pqxx::connection c(config.connection);
        createJobSchema(c);
    } catch (const std::exception& e) {
        if (config.log) config.log(std::string("error: verifier: postgresql: ") + e.what());
        return 1;
    }
    // Held by pointer, so the references the threads keep stay valid when the vector grows.
    std::vector<std::unique_ptr<VerifierPool>> pools;
    std::vector<std::thread> threads;
    // Each content has its own pool and as many threads as workers: 2 contents with 4 workers make
    // 8 threads, each with a connection, beside the one used below.
    for (const VerifierConfig::Content& content : config.contents) {
        PoolConfig p;
        p.program = config.program;
        p.workerArguments = verifierWorkerArguments(content.dir, content.settings, config.limits);
        p.workers = config.workers;
        p.queueLimit = static_cast<std::size_t>(config.workers);
        p.timeLimitSeconds = config.timeLimitSeconds;
        pools.push_back(std::make_unique<VerifierPool>(p));
        for (int i = 0; i < config.workers; ++i)
            threads.emplace_back([&config, &me, version = content.version, &pool = *pools.back()] {
                work(config, me, version, pool);
            });
    }
    // Says which contents it holds, and keeps its leases while their runs play.
    const std::atomic<bool>& stop = *config.stop;
    bool announced = false;
    while (!stop) {
        try {
            pqxx::connection c(config.connection);
            prepareVerifier(c);
            while (!stop) {
                pqxx::work w(c);
                const std::int64_t now = nowMs();
                for (const VerifierConfig::Content& content : config.contents)
                    w.exec_prepared("job_beat", me, content.version, now);
                // Beats and renewals share a transaction, so a verifier that cannot reach the
                // database stops counting as alive and loses its leases together, each after its
                // own time.
                w.exec_prepared("job_renew", me, now + kLeaseMs);
                w.commit();
                if (!announced && config.log) {
                    announced = true;
                    std::string versions;
                    for (const VerifierConfig::Content& content : config.contents)
                        versions += (versions.empty() ? "" : ", ") + content.version;
                    config.log("hoplark-board verifier: " + me + " verifying content " + versions +
                               " with " + std::to_string(config.workers) + " workers each");
                }
                pause(stop, static_cast<int>(kBeatMs));
            }
        } catch (const std::exception& e) {
            if (config.log) config.log(std::string("error: verifier: ") + e.what());
            pause(stop, 1000);
        }
    }
    // The threads refer to config, me and the pools, so they must end before this function
    // returns. A thread in the middle of a run finishes it first.
    for (std::thread& t : threads) t.join();
    return 0;
}

} // namespace hop
