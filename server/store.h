#pragma once
// Where the board keeps its players, seeds and scores. One interface, two stores: SQLite in
// a data directory for one process, PostgreSQL for several board processes sharing one
// database. Every statement is prepared; no value is ever spliced into SQL text.
// Implementations are safe to call from several threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hop {

enum class SeedState { NeverIssued, Unused, Used };

struct RankedScore {
    std::string player;
    std::int64_t score = 0;
    std::int64_t at = 0;   // seconds since 1970, when the run was stored
    std::int64_t rank = 0; // 1 for the best; equal scores share a rank
    bool timed = false;    // the run told the board when it started (docs/board-api.md)
};

// A verified run to keep: its replay stays with it for an operator's review.
struct StoredRun {
    std::string board, player;
    std::int64_t seed = 0, score = 0, at = 0;
    bool timed = false;
    std::string replay;
};

// What the board knows of one player's dealings, for the API and for review.
struct PlayerCounts {
    std::int64_t runs = 0;    // runs stored, on every board
    std::int64_t refused = 0; // runs the board refused
    std::int64_t expired = 0; // seeds that expired unused
};

struct SeedInfo {
    SeedState state = SeedState::NeverIssued;
    std::int64_t issued = 0;
    std::optional<std::int64_t> started; // when the run on it said it started
};

// A store's own failure (a lost connection, a full disk): the request answers 500.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Every connection the board may open is in use, and none came free in time: the request
// answers 503, to be sent again.
struct StoreBusy : StoreError {
    using StoreError::StoreError;
};

class BoardStore {
public:
    virtual ~BoardStore() = default;

    // False when the id is taken.
    virtual bool addPlayer(const std::string& player, const std::string& tokenHash,
                           std::int64_t now) = 0;
    virtual std::optional<std::string> tokenHash(const std::string& player) = 0;

    // False when the seed was issued before, to anyone.
    virtual bool addSeed(const std::string& player, std::int64_t seed, std::int64_t now) = 0;
    virtual std::vector<std::int64_t> unusedSeeds(const std::string& player) = 0;
    virtual SeedState seedState(const std::string& player, std::int64_t seed) = 0;

    // Tops the player's unused seeds issued at or after `issuedSince` up to `hand`, drawing
    // new ones from `newSeed`, and returns them: one transaction, one player at a time, so
    // top-ups at once (on one board or several) never hand out more than `hand`.
    virtual std::vector<std::int64_t> topUpSeeds(const std::string& player, int hand,
                                                 std::int64_t issuedSince, std::int64_t now,
                                                 const std::function<std::int64_t()>& newSeed) = 0;

    // Admission: an event of `key` (a player's run, an address's sign-in) at `nowMs` is
    // counted when fewer than `limit` were counted in the `windowMs` before it, and its id
    // returned; otherwise nothing, and `retryMs` says how soon one will fit. Kept in the
    // store so every board on it counts against one limit.
    virtual std::optional<std::int64_t> admit(const std::string& key, int limit, std::int64_t nowMs,
                                              std::int64_t windowMs, std::int64_t& retryMs) = 0;
    // Takes an admitted event back: a run the board never took counts not.
    virtual void takeBack(std::int64_t event) = 0;

    // Uses the seed and stores the score in one transaction; false (and nothing stored)
    // when the seed is not this player's unused one.
    virtual bool addRun(const StoredRun& run) = 0;
    bool addScore(const std::string& board, const std::string& player, std::int64_t seed,
                  std::int64_t score, std::int64_t now) {
        return addRun({board, player, seed, score, now, false, {}});
    }

    // Seeds issued at or after `issuedSince`: the ones that have not expired.
    virtual std::vector<std::int64_t> liveSeeds(const std::string& player,
                                                std::int64_t issuedSince) = 0;
    virtual SeedInfo seedInfo(const std::string& player, std::int64_t seed) = 0;
    // Notes when the run on an unused seed started; the first start counts. The start kept,
    // or nothing when the seed is not this player's unused one.
    virtual std::optional<std::int64_t> startSeed(const std::string& player, std::int64_t seed,
                                                  std::int64_t now) = 0;
    // A refused run: counted against the player, and its seed spent when `spend`.
    virtual void refuseRun(const std::string& player, std::int64_t seed, const std::string& reason,
                           std::int64_t now, bool spend) = 0;
    // `expiredBefore`: seeds issued before it and never used count as expired.
    virtual PlayerCounts playerCounts(const std::string& player, std::int64_t expiredBefore) = 0;
    // The replay of the player's best run on the board; empty when none was kept.
    virtual std::string bestReplay(const std::string& board, const std::string& player) = 0;
    // Forgets the player and everything of theirs; the number of runs removed.
    virtual std::int64_t removePlayer(const std::string& player) = 0;

    // Each player's best on the board, best first; ties by who got there first.
    virtual std::vector<RankedScore> top(const std::string& board, int count) = 0;
    virtual std::optional<RankedScore> best(const std::string& board,
                                            const std::string& player) = 0;
    virtual std::int64_t runCount(const std::string& board) = 0; // every stored score

    // Throws StoreError when the store cannot be reached: an operator's health check.
    virtual void ping() = 0;

    // A run on the seed was played and refused: the seed is used up, with no score. False
    // when it was not this player's unused seed.
    virtual bool spendSeed(const std::string& player, std::int64_t seed) = 0;
};

// DIR/board.sqlite, in write-ahead-log mode; creates the directory and the tables.
std::unique_ptr<BoardStore> openSqliteStore(const std::string& dataDir);
// A libpq connection string; at most `connections` are open at once, shared by the threads,
// each opened when the ones open are all in use. A transaction waits up to `waitSeconds`
// for one, then throws StoreBusy. Unless the string names one, the connections' application
// name is hoplark-board.
std::unique_ptr<BoardStore> openPostgresStore(const std::string& connection, int connections,
                                              double waitSeconds = 10);

} // namespace hop
