/*
 * Stores players, seeds, scores, best runs, refusals and admissions in PostgreSQL through a small
 * connection pool. Each store method passes a body to run(), which repeats it when the connection
 * was lost; once() takes a connection from acquire(), wraps the body in one transaction, commits,
 * and hands the connection on to release() or lose(). A body can thus run more than once and must
 * not count on running a single time. The pool's idle list, open count and generation are shared
 * between threads under one mutex. storeRun() and storeRefusal() work in a transaction of the
 * caller's, who decides on the commit.
 */
#include "server/metrics.h"
#include "server/packed_replay.h"
#include "server/postgres_runs.h"
#include "server/store.h"

#include <pqxx/pqxx>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

namespace hop {

namespace {

// Run at every start, so each statement does nothing when its work is already done; the ALTERs
// bring tables made without those columns up to date. The keys carry rules the statements below
// rely on: one row a seed in seeds and scores, one best for a board and player, one count for a
// board and score. bests_ranked has the same column order as the top query, ties going to the
// earlier run.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL,
                                    created BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS seeds (seed BIGINT PRIMARY KEY, player TEXT NOT NULL,
                                  issued BIGINT NOT NULL, used BOOLEAN NOT NULL DEFAULT FALSE);
CREATE INDEX IF NOT EXISTS seeds_by_player ON seeds (player, used);
CREATE TABLE IF NOT EXISTS scores (id BIGSERIAL PRIMARY KEY, board TEXT NOT NULL,
                                   player TEXT NOT NULL, seed BIGINT NOT NULL UNIQUE,
                                   score BIGINT NOT NULL, at BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS bests (board TEXT NOT NULL, player TEXT NOT NULL,
                                  score BIGINT NOT NULL, at BIGINT NOT NULL,
                                  PRIMARY KEY (board, player));
CREATE INDEX IF NOT EXISTS bests_ranked ON bests (board, score DESC, at, player);
CREATE TABLE IF NOT EXISTS score_counts (board TEXT NOT NULL, score BIGINT NOT NULL,
                                         players BIGINT NOT NULL, PRIMARY KEY (board, score));
CREATE TABLE IF NOT EXISTS seed_starts (seed BIGINT PRIMARY KEY, started BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS refusals (id BIGSERIAL PRIMARY KEY, player TEXT NOT NULL,
                                     seed BIGINT NOT NULL, reason TEXT NOT NULL,
                                     at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS refusals_by_player ON refusals (player);
CREATE INDEX IF NOT EXISTS scores_by_player ON scores (player, board, score DESC, at);
ALTER TABLE scores ADD COLUMN IF NOT EXISTS timed BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE scores ADD COLUMN IF NOT EXISTS replay TEXT;
ALTER TABLE bests ADD COLUMN IF NOT EXISTS timed BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE bests ADD COLUMN IF NOT EXISTS replay BYTEA;
CREATE TABLE IF NOT EXISTS admissions (id BIGSERIAL PRIMARY KEY, key TEXT NOT NULL,
                                       at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS admissions_by_key ON admissions (key, at);
)sql";

// Prepared statements belong to a connection, so each new one of the pool goes through here.
// Parameters are bound by position, and their order differs between statements: start_seed takes
// the time first, add_seed the seed.
void prepareAll(pqxx::connection_base& c) {
    // An id already taken inserts nothing and raises no error, which would abort the transaction;
    // callers see it as zero affected rows.
    c.prepare("add_player", "INSERT INTO players (id, token_hash, created) VALUES ($1, $2, $3) "
                            "ON CONFLICT DO NOTHING");
    c.prepare("token_hash", "SELECT token_hash FROM players WHERE id = $1");
    c.prepare("add_seed", "INSERT INTO seeds (seed, player, issued) VALUES ($1, $2, $3) "
                          "ON CONFLICT DO NOTHING");
    c.prepare("unused_seeds",
              "SELECT seed FROM seeds WHERE player = $1 AND NOT used ORDER BY issued, seed");
    c.prepare("seed_state", "SELECT used FROM seeds WHERE seed = $1 AND player = $2");
    // The NOT used condition makes spending a one-time step: a second attempt affects no row.
    c.prepare("use_seed",
              "UPDATE seeds SET used = TRUE WHERE seed = $1 AND player = $2 AND NOT used");
    c.prepare("add_score", "INSERT INTO scores (board, player, seed, score, at, timed) "
                           "VALUES ($1, $2, $3, $4, $5, $6)");
    // The best run's replay, packed, goes with its score (scores.replay only in older stores).
    c.prepare("raise_best", "INSERT INTO bests (board, player, score, at, timed, replay) "
                            "VALUES ($1, $2, $3, $4, $5, $6) "
                            "ON CONFLICT (board, player) DO UPDATE SET score = EXCLUDED.score, "
                            "at = EXCLUDED.at, timed = EXCLUDED.timed, replay = EXCLUDED.replay "
                            "WHERE EXCLUDED.score > bests.score");
    c.prepare("drop_old_replays", "UPDATE scores SET replay = NULL WHERE board = $1 AND "
                                  "player = $2 AND replay IS NOT NULL");
    c.prepare("packed_best", "SELECT replay FROM bests WHERE board = $1 AND player = $2");
    c.prepare("top", "SELECT player, score, at, timed FROM bests WHERE board = $1 "
                     "ORDER BY score DESC, at, player LIMIT $2");
    c.prepare("best", "SELECT score, at, timed FROM bests WHERE board = $1 AND player = $2");
    c.prepare("live_seeds", "SELECT seed FROM seeds WHERE player = $1 AND NOT used AND "
                            "issued >= $2 ORDER BY issued, seed");
    c.prepare("seed_info",
              "SELECT used, issued, started FROM seeds LEFT JOIN seed_starts USING (seed) "
              "WHERE seed = $1 AND player = $2");
    // Inserts only for this player's unused seed, and the conflict clause keeps the first start
    // time when a seed is started again.
    c.prepare("start_seed", "INSERT INTO seed_starts (seed, started) SELECT seed, $1 FROM seeds "
                            "WHERE seed = $2 AND player = $3 AND NOT used "
                            "ON CONFLICT (seed) DO NOTHING");
    c.prepare("add_refusal",
              "INSERT INTO refusals (player, seed, reason, at) VALUES ($1, $2, $3, $4)");
    c.prepare("count_runs", "SELECT count(*) FROM scores WHERE player = $1");
    c.prepare("count_refused", "SELECT count(*) FROM refusals WHERE player = $1");
    c.prepare("count_expired",
              "SELECT count(*) FROM seeds WHERE player = $1 AND NOT used AND issued < $2");
    c.prepare("best_replay", "SELECT coalesce(replay, '') FROM scores WHERE board = $1 AND "
                             "player = $2 ORDER BY score DESC, at LIMIT 1");
    // A rank sums the players of each better score (see the SQLite store).
    c.prepare("above", "SELECT coalesce(sum(players), 0)::bigint FROM score_counts "
                       "WHERE board = $1 AND score > $2");
    // hashtext may give two players the same key, in which case one just waits for the other. The
    // lock ends with the transaction, so nothing has to release it.
    c.prepare("lock_player", "SELECT pg_advisory_xact_lock(hashtext($1))");
    c.prepare("old_best", "SELECT score FROM bests WHERE board = $1 AND player = $2");
    c.prepare("count_down", "UPDATE score_counts SET players = players - 1 "
                            "WHERE board = $1 AND score = $2");
    c.prepare("count_up", "INSERT INTO score_counts (board, score, players) VALUES ($1, $2, 1) "
                          "ON CONFLICT (board, score) DO UPDATE SET players = "
                          "score_counts.players + 1");
    c.prepare("stored_score",
              "SELECT 1 FROM scores WHERE seed = $1 AND player = $2 AND score = $3");
    c.prepare("run_count", "SELECT count(*) FROM scores WHERE board = $1");
    // The player's row held to the end of the transaction: one top-up at a time.
    c.prepare("hold_player", "SELECT 1 FROM players WHERE id = $1 FOR UPDATE");
    // A key of its own space (two keys, not lock_player's one), so no player waits on an
    // address.
    c.prepare("lock_admission", "SELECT pg_advisory_xact_lock(7203115, hashtext($1))");
    c.prepare("forget_admissions", "DELETE FROM admissions WHERE key = $1 AND at <= $2");
    c.prepare("count_admissions", "SELECT count(*), coalesce(min(at), 0)::bigint FROM admissions "
                                  "WHERE key = $1");
    c.prepare("add_admission", "INSERT INTO admissions (key, at) VALUES ($1, $2) RETURNING id");
    c.prepare("take_back", "DELETE FROM admissions WHERE id = $1");
    c.prepare("sweep_admissions", "DELETE FROM admissions WHERE at <= $1");
}

// A statement that failed because the server went away (a restart, a dropped link), not
// because of what it asked.
struct ConnectionLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The connection string with the board's application name as libpq's fallback, so that an
// operator finds the board's connections in pg_stat_activity and may still name them.
std::string withApplicationName(const std::string& connection) {
    // libpq takes a URI or key=value pairs, and a parameter is appended differently to each: after
    // ? or & in the first, after a space in the second.
    const bool uri =
        connection.rfind("postgresql://", 0) == 0 || connection.rfind("postgres://", 0) == 0;
    if (!uri) return connection + " fallback_application_name=hoplark-board";
    return connection + (connection.find('?') == std::string::npos ? '?' : '&') +
           "fallback_application_name=hoplark-board";
}

// Must run before the first showPool(), since feeding an undeclared name throws. Adding 0 makes
// both counters appear before anything has waited.
void declarePoolMetrics(Metrics& m) {
    m.declareGauge("hoplark_board_db_connections", "PostgreSQL connections open.");
    m.declareGauge("hoplark_board_db_connections_in_use",
                   "PostgreSQL connections in a transaction now.");
    m.declareGauge("hoplark_board_db_connection_limit",
                   "The most PostgreSQL connections this board opens (--postgres-connections).");
    m.declareCounter("hoplark_board_db_waits_total",
                     "Transactions that found every connection in use and waited for one.");
    m.declareCounter("hoplark_board_db_wait_timeouts_total",
                     "Transactions that waited for a connection in vain and answered 503.");
    m.add("hoplark_board_db_waits_total", {}, 0);
    m.add("hoplark_board_db_wait_timeouts_total", {}, 0);
}

class PostgresStore final : public BoardStore {
public:
    // A limit below 1 is raised to 1, or a lost first connection could never be replaced. That
    // first connection is opened here, so a server out of reach fails the construction with
    // StoreError instead of the first request.
    PostgresStore(const std::string& connection, int connections, double waitSeconds)
        : connection_(withApplicationName(connection)), size_(std::max(1, connections)),
          wait_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(waitSeconds))) {
        declarePoolMetrics(metrics_);
        metrics_.set("hoplark_board_db_connection_limit", size_);
        // One now, for the tables; the rest as requests need them, so an idle board holds
        // one connection of the server's few.
        try {
            auto c = std::make_unique<pqxx::connection>(connection_);
            // Tables first: the server checks the tables a statement names when it prepares it.
            createBoardSchema(*c);
            prepareAll(*c);
            idle_.push_back({std::move(c), 0});
            open_ = 1;
            showPool();
        } catch (const std::exception& e) {
            throw StoreError(std::string("postgresql: ") + e.what());
        }
    }

private:
    struct Pooled {
        std::unique_ptr<pqxx::connection> c;
        std::uint64_t generation = 0; // of the pool when it was opened
    };

    // One transaction on a connection of the pool. A statement that finds its connection
    // dead is tried again on one opened since: a restarted server leaves every pooled
    // connection dead, and none of them goes back to the pool. `tries` above 2 keep trying,
    // with pauses, while the server comes back. A body taking (work, bool) is told when it
    // runs again after a commit whose outcome was lost with the connection.
    template <class Body> auto run(Body&& body, int tries = 2) {
        // Kept across attempts: once a commit's outcome is unknown, each later attempt must know
        // it, even if one in between failed before its own commit.
        bool inDoubt = false;
        for (int attempt = 1;; ++attempt) {
            try {
                // Only ConnectionLost is repeated; StoreBusy and StoreError go straight to the
                // caller.
                return once(body, inDoubt);
            } catch (const ConnectionLost& e) {
                if (attempt >= tries) throw StoreError(std::string("postgresql: ") + e.what());
                // The first repeat is immediate, later ones wait 100 ms, 200 ms and so on,
                // doubling. With 8 tries that is six pauses up to 3200 ms, 6.3 seconds in all;
                // with the default 2 there is none.
                if (attempt > 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100 << (attempt - 2)));
            }
        }
    }
    // `inDoubt` turns true when the commit's outcome is lost.
    template <class Body> auto once(Body& body, bool& inDoubt) {
        // Outside the try, because a failed acquire() leaves no connection to hand back. It
        // reports failure as ConnectionLost, which run() repeats, or StoreBusy, which it does not.
        Pooled p = acquire();
        try {
            pqxx::work w(*p.c);
            // The body's result is computed before the commit but returned only after it, so a
            // caller never sees success for a transaction that failed to commit.
            auto result = [&] {
                if constexpr (std::is_invocable_v<Body&, pqxx::work&, bool>)
                    return body(w, inDoubt);
                else
                    return body(w);
            }();
            w.commit();
            release(std::move(p));
            return result;
        } catch (const pqxx::in_doubt_error& e) {
            // This type and broken_connection derive from pqxx::failure, so their handlers must
            // come before its own. In each handler w is already destroyed, and its transaction
            // ended, before the connection goes back to the pool or is dropped.
            inDoubt = true;
            lose(std::move(p));
            throw ConnectionLost(e.what());
        } catch (const pqxx::broken_connection& e) {
            lose(std::move(p));
            throw ConnectionLost(e.what());
        } catch (const pqxx::failure& e) {
            // Some errors of a dying server arrive as ordinary failures; the closed connection
            // gives them away. With it still open, the failure goes to the caller as StoreError
            // and the connection stays in the pool.
            if (!p.c->is_open()) {
                lose(std::move(p));
                throw ConnectionLost(e.what());
            }
            release(std::move(p));
            throw StoreError(std::string("postgresql: ") + e.what());
        } catch (...) {
            // For example a StoreError from packReplay(): the error is not the connection's, so
            // that goes back and the exception passes on unchanged.
            release(std::move(p));
            throw;
        }
    }
    // An idle connection has nothing to read unless its server has said goodbye, as one
    // shutting down or restarting does to every client, or has closed it. Found here, it
    // costs no failed statement (and keeps libpqxx from reconnecting inside BEGIN, which
    // leaks a result).
    static bool hungUp(const pqxx::connection& c) {
        // The zero timeout makes poll return at once. A negative descriptor is tested apart
        // because poll skips those and would report nothing. Data, a hang-up and an error of poll
        // itself all count as hung up.
        pollfd p{c.sock(), POLLIN, 0};
        return p.fd < 0 || ::poll(&p, 1, 0) != 0;
    }
    // Under the lock: what the figures say of the pool.
    void showPool() {
        // In use means open but not idle, which includes a connection still being set up by
        // acquire(). This takes the metrics' lock inside the pool's, so code that holds the
        // metrics' lock must not call into the pool.
        metrics_.set("hoplark_board_db_connections", open_);
        metrics_.set("hoplark_board_db_connections_in_use", open_ - static_cast<int>(idle_.size()));
    }
    // An idle connection, or a new one while fewer than `size_` are open; waits for one no
    // longer than `wait_`: a request held longer is better answered 503 and sent again.
    Pooled acquire() {
        std::unique_lock lock(mutex_);
        // Fixed once, so the waits of several rounds of the loop share one limit.
        const auto deadline = std::chrono::steady_clock::now() + wait_;
        bool waited = false;
        for (;;) {
            auto free = [&] { return !idle_.empty() || open_ < size_; };
            if (!free()) {
                // Counted once a call, even when a dead connection sends the loop round to wait
                // again.
                if (!waited) metrics_.add("hoplark_board_db_waits_total");
                waited = true;
                if (!available_.wait_until(lock, deadline, free)) {
                    metrics_.add("hoplark_board_db_wait_timeouts_total");
                    throw StoreBusy("postgresql: all " + std::to_string(size_) +
                                    " connections stayed in use for longer than the wait");
                }
            }
            if (idle_.empty()) break;
            // Taken from the back, where release() puts them, so the connection used last is used
            // again first.
            Pooled p = std::move(idle_.back());
            idle_.pop_back();
            if (!hungUp(*p.c)) {
                showPool();
                return p;
            }
            // lose() takes the same mutex, and closes connections, so the lock must be let go
            // around it. The pool may have changed by then, hence the new round.
            lock.unlock();
            lose(std::move(p));
            lock.lock();
        }
        // The place is taken before the lock is dropped, so that slow connects by several threads
        // together cannot pass size_. The generation is read here too, not after connecting: if a
        // loss is noticed meanwhile, the new connection still counts as one of the older ones.
        ++open_;
        showPool();
        const std::uint64_t generation = generation_;
        lock.unlock();
        try {
            auto c = std::make_unique<pqxx::connection>(connection_);
            prepareAll(*c);
            return {std::move(c), generation};
        } catch (const std::exception& e) {
            {
                // Gives the place back, then wakes a waiter that may try in its stead. Whatever
                // went wrong is passed on as ConnectionLost, so run() decides on another try.
                std::lock_guard relock(mutex_);
                --open_;
                showPool();
            }
            available_.notify_one();
            throw ConnectionLost(e.what());
        }
    }
    void release(Pooled p) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(p));
            showPool();
        }
        available_.notify_one();
    }
    // A dead connection is closed, and with it the idle ones opened no later: they went
    // the same way, most likely, and each would fail a request to find out.
    void lose(Pooled p) {
        // Collected under the lock but closed after it, since closing talks to the network and
        // would hold up every acquire().
        std::vector<Pooled> dropped;
        {
            std::lock_guard lock(mutex_);
            --open_;
            // Example: when a connection of generation 0 dies, generation_ becomes 1 and idle ones
            // of generation 0 go too. Another of generation 0, found dead later, leaves
            // generation_ at 1 and spares those opened since.
            generation_ = std::max(generation_, p.generation + 1);
            for (auto it = idle_.begin(); it != idle_.end();)
                if (it->generation <= p.generation) {
                    dropped.push_back(std::move(*it));
                    it = idle_.erase(it);
                    --open_;
                } else
                    ++it;
            showPool();
        }
        // Several places may have come free at once, so all waiters are woken.
        available_.notify_all();
        p.c.reset();
        dropped.clear();
    }

public:
    bool addPlayer(const std::string& player, const std::string& tokenHash,
                   std::int64_t now) override {
        return run([&](pqxx::work& w) {
            return w.exec_prepared("add_player", player, tokenHash, now).affected_rows() == 1;
        });
    }
    std::optional<std::string> tokenHash(const std::string& player) override {
        return run([&](pqxx::work& w) -> std::optional<std::string> {
            pqxx::result r = w.exec_prepared("token_hash", player);
            if (r.empty()) return std::nullopt;
            return r[0][0].as<std::string>();
        });
    }
    bool addSeed(const std::string& player, std::int64_t seed, std::int64_t now) override {
        return run([&](pqxx::work& w) {
            return w.exec_prepared("add_seed", seed, player, now).affected_rows() == 1;
        });
    }
    std::vector<std::int64_t> unusedSeeds(const std::string& player) override {
        return run([&](pqxx::work& w) {
            std::vector<std::int64_t> out;
            for (const auto& row : w.exec_prepared("unused_seeds", player))
                out.push_back(row[0].as<std::int64_t>());
            return out;
        });
    }
    SeedState seedState(const std::string& player, std::int64_t seed) override {
        return run([&](pqxx::work& w) {
            pqxx::result r = w.exec_prepared("seed_state", seed, player);
            if (r.empty()) return SeedState::NeverIssued;
            return r[0][0].as<bool>() ? SeedState::Used : SeedState::Unused;
        });
    }
    bool addRun(const StoredRun& stored) override {
        // A verified run: worth waiting a few seconds for a restarting server.
        constexpr int kTries = 8;
        // The body passes inDoubt on, because a repeated storeRun() may find the seed already used
        // by its own first try and would otherwise report the run as not stored.
        return run([&](pqxx::work& w, bool inDoubt) { return storeRun(w, stored, inDoubt); },
                   kTries);
    }
    std::vector<RankedScore> top(const std::string& board, int count) override {
        return run([&](pqxx::work& w) {
            std::vector<RankedScore> out;
            for (const auto& row : w.exec_prepared("top", board, count)) {
                RankedScore r{row[0].as<std::string>(), row[1].as<std::int64_t>(),
                              row[2].as<std::int64_t>(), 0, row[3].as<bool>()};
                // Equal scores share a rank and the next one skips: 90, 80, 80, 70 rank 1, 2, 2,
                // 4.
                r.rank = !out.empty() && out.back().score == r.score
                             ? out.back().rank
                             : static_cast<std::int64_t>(out.size()) + 1;
                out.push_back(r);
            }
            return out;
        });
    }
    std::optional<RankedScore> best(const std::string& board, const std::string& player) override {
        return run([&](pqxx::work& w) -> std::optional<RankedScore> {
            pqxx::result r = w.exec_prepared("best", board, player);
            if (r.empty()) return std::nullopt;
            RankedScore s{player, r[0][0].as<std::int64_t>(), r[0][1].as<std::int64_t>(), 0,
                          r[0][2].as<bool>()};
            // Players with a better score plus one, which agrees with top(): for 70 below 90, 80
            // and 80 it gives 3 + 1.
            s.rank = w.exec_prepared("above", board, s.score)[0][0].as<std::int64_t>() + 1;
            return s;
        });
    }
    std::vector<std::int64_t> topUpSeeds(const std::string& player, int hand,
                                         std::int64_t issuedSince, std::int64_t now,
                                         const std::function<std::int64_t()>& newSeed) override {
        return run([&](pqxx::work& w) {
            // Without this row lock two top-ups could each count the same hand and together issue
            // too many.
            w.exec_prepared("hold_player", player);
            auto live = [&] {
                std::vector<std::int64_t> out;
                for (const auto& row : w.exec_prepared("live_seeds", player, issuedSince))
                    out.push_back(row[0].as<std::int64_t>());
                return out;
            };
            std::size_t held = live().size();
            // newSeed() may return a seed that is already issued; that insert affects no row and
            // the loop asks again. Nothing is removed when the player holds more than hand.
            while (held < static_cast<std::size_t>(hand))
                if (w.exec_prepared("add_seed", newSeed(), player, now).affected_rows() == 1)
                    ++held;
            return live();
        });
    }
    std::optional<std::int64_t> admit(const std::string& key, int limit, std::int64_t nowMs,
                                      std::int64_t windowMs, std::int64_t& retryMs) override {
        // Keys that went quiet are forgotten once a minute or so by each board.
        std::int64_t last = lastSweep_.load();
        // The exchange succeeds for one thread only, so when several see the minute over, one
        // sweeps. The sweep covers keys that are not asked for again, which forget_admissions
        // would never reach.
        if (nowMs - last > 60'000 && lastSweep_.compare_exchange_strong(last, nowMs))
            run([&](pqxx::work& w) {
                w.exec_prepared("sweep_admissions", nowMs - windowMs);
                return true;
            });
        return run([&](pqxx::work& w) -> std::optional<std::int64_t> {
            // Calls for one key take turns from here to the commit, so two of them cannot both
            // count limit - 1 and both be admitted.
            w.exec_prepared("lock_admission", key);
            w.exec_prepared("forget_admissions", key, nowMs - windowMs);
            pqxx::result counted = w.exec_prepared("count_admissions", key);
            if (counted[0][0].as<std::int64_t>() >= limit) {
                // The time until the oldest event leaves the window: with the oldest at 41,000, a
                // window of 60,000 and now 100,000, that is 1,000 ms. A refused call adds no
                // event, so asking again does not push this further away.
                retryMs = counted[0][1].as<std::int64_t>() + windowMs - nowMs;
                return std::nullopt;
            }
            return w.exec_prepared("add_admission", key, nowMs)[0][0].as<std::int64_t>();
        });
    }
    void takeBack(std::int64_t event) override {
        run([&](pqxx::work& w) {
            w.exec_prepared("take_back", event);
            return true;
        });
    }
    void ping() override {
        run([](pqxx::work& w) {
            w.exec("SELECT 1");
            return true;
        });
    }
    // ---- Refused runs ----
    bool spendSeed(const std::string& player, std::int64_t seed) override {
        return run([&](pqxx::work& w) {
            return w.exec_prepared("use_seed", seed, player).affected_rows() == 1;
        });
    }

    std::int64_t runCount(const std::string& board) override {
        return run([&](pqxx::work& w) {
            return w.exec_prepared("run_count", board)[0][0].as<std::int64_t>();
        });
    }

    std::vector<std::int64_t> liveSeeds(const std::string& player,
                                        std::int64_t issuedSince) override {
        return run([&](pqxx::work& w) {
            std::vector<std::int64_t> out;
            for (const auto& row : w.exec_prepared("live_seeds", player, issuedSince))
                out.push_back(row[0].as<std::int64_t>());
            return out;
        });
    }
    SeedInfo seedInfo(const std::string& player, std::int64_t seed) override {
        return run([&](pqxx::work& w) {
            SeedInfo info;
            pqxx::result r = w.exec_prepared("seed_info", seed, player);
            if (r.empty()) return info;
            info.state = r[0][0].as<bool>() ? SeedState::Used : SeedState::Unused;
            info.issued = r[0][1].as<std::int64_t>();
            if (!r[0][2].is_null()) info.started = r[0][2].as<std::int64_t>();
            return info;
        });
    }
    std::optional<std::int64_t> startSeed(const std::string& player, std::int64_t seed,
                                          std::int64_t now) override {
        return run([&](pqxx::work& w) -> std::optional<std::int64_t> {
            // The insert's own result is not used: whether this call or an earlier one started the
            // seed, the row read next holds the first time. An unknown or used seed gives nothing.
            w.exec_prepared("start_seed", now, seed, player);
            pqxx::result r = w.exec_prepared("seed_info", seed, player);
            if (r.empty() || r[0][0].as<bool>() || r[0][2].is_null()) return std::nullopt;
            return r[0][2].as<std::int64_t>();
        });
    }
    void refuseRun(const std::string& player, std::int64_t seed, const std::string& reason,
                   std::int64_t now, bool spend) override {
        run([&](pqxx::work& w) {
            storeRefusal(w, player, seed, reason, now, spend);
            return true;
        });
    }
    PlayerCounts playerCounts(const std::string& player, std::int64_t expiredBefore) override {
        return run([&](pqxx::work& w) {
            PlayerCounts c;
            c.runs = w.exec_prepared("count_runs", player)[0][0].as<std::int64_t>();
            c.refused = w.exec_prepared("count_refused", player)[0][0].as<std::int64_t>();
            c.expired =
                w.exec_prepared("count_expired", player, expiredBefore)[0][0].as<std::int64_t>();
            return c;
        });
    }
    std::string bestReplay(const std::string& board, const std::string& player) override {
        std::string packed = run([&](pqxx::work& w) {
            pqxx::result r = w.exec_prepared("packed_best", board, player);
            if (r.empty() || r[0][0].is_null()) return std::string();
            return pqxx::binarystring(r[0][0]).str();
        });
        // Unpacked after the transaction, so the connection is already back in the pool during the
        // work. Without packed bytes, the text column of scores, where older rows have it, is
        // asked instead.
        if (!packed.empty()) return unpackReplay(packed, kMostStoredReplayBytes);
        return run([&](pqxx::work& w) {
            pqxx::result r = w.exec_prepared("best_replay", board, player);
            return r.empty() ? std::string() : r[0][0].as<std::string>();
        });
    }
    std::int64_t removePlayer(const std::string& player) override {
        return run([&](pqxx::work& w) {
            // The lock storeRun() takes before it touches the bests, so the counts do not move in
            // between.
            w.exec_prepared("lock_player", player);
            // Order matters: the counts are lowered while bests still tells which scores the
            // player holds, and seed_starts goes before seeds, through which its rows are found.
            w.exec_params("UPDATE score_counts SET players = players - 1 FROM bests WHERE "
                          "bests.player = $1 AND bests.board = score_counts.board AND "
                          "bests.score = score_counts.score",
                          player);
            std::int64_t removed =
                w.exec_params("DELETE FROM scores WHERE player = $1", player).affected_rows();
            for (const char* sql :
                 {"DELETE FROM bests WHERE player = $1",
                  "DELETE FROM seed_starts WHERE seed IN (SELECT seed FROM seeds WHERE player = "
                  "$1)",
                  "DELETE FROM seeds WHERE player = $1", "DELETE FROM refusals WHERE player = $1",
                  "DELETE FROM players WHERE id = $1"})
                w.exec_params(sql, player);
            return removed;
        });
    }

private:
    const std::string connection_;
    const int size_;
    const std::chrono::steady_clock::duration wait_;
    Metrics& metrics_ = boardMetrics();
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<Pooled> idle_;
    int open_ = 0;
    std::uint64_t generation_ = 0;
    std::atomic<std::int64_t> lastSweep_{0};
};

} // namespace

void createBoardSchema(pqxx::connection_base& c) {
    pqxx::work w(c);
    // Several board processes may start at once on an empty database.
    w.exec("SELECT pg_advisory_xact_lock(7203114)");
    w.exec(kSchema);
    w.commit();
}

void prepareBoardStatements(pqxx::connection_base& c) { prepareAll(c); }

bool storeRun(pqxx::transaction_base& w, const StoredRun& stored, bool inDoubt) {
    const std::string &board = stored.board, &player = stored.player;
    const std::int64_t seed = stored.seed, score = stored.score, now = stored.at;
    // The row lock of the update makes a second use of the seed wait, then find it used.
    if (w.exec_prepared("use_seed", seed, player).affected_rows() != 1)
        // The first try's commit may have gone through before its connection did.
        return inDoubt && !w.exec_prepared("stored_score", seed, player, score).empty();
    // Past the update above the seed is spent in this transaction; a failure further on rolls both
    // back, and the seed stays unused.
    w.exec_prepared("add_score", board, player, seed, score, now, stored.timed);
    // One of a player's runs at a time past here, so the counts of bests stay true.
    w.exec_prepared("lock_player", player);
    // Read after the lock, so it sees the best another run of this player may have just committed.
    pqxx::result old = w.exec_prepared("old_best", board, player);
    const bool had = !old.empty();
    const std::int64_t before = had ? old[0][0].as<std::int64_t>() : 0;
    // A tie changes nothing, so the earlier time and replay stay. A best rising from 120 to 150
    // takes one player off 120 and adds one to 150; a first run only adds. The replay is packed
    // just for a new best.
    if (!had || score > before) {
        if (had) w.exec_prepared("count_down", board, before);
        w.exec_prepared("count_up", board, score);
        w.exec_prepared("raise_best", board, player, score, now, stored.timed,
                        pqxx::binarystring(packReplay(stored.replay)));
        w.exec_prepared("drop_old_replays", board, player);
    }
    return true;
}

void storeRefusal(pqxx::transaction_base& w, const std::string& player, std::int64_t seed,
                  const std::string& reason, std::int64_t now, bool spend) {
    // A seed already used or not the player's affects no row; the refusal is recorded all the
    // same.
    if (spend) w.exec_prepared("use_seed", seed, player);
    w.exec_prepared("add_refusal", player, seed, reason, now);
}

std::unique_ptr<BoardStore> openPostgresStore(const std::string& connection, int connections,
                                              double waitSeconds) {
    return std::make_unique<PostgresStore>(connection, connections, waitSeconds);
}

} // namespace hop
