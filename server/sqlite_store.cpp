/*
 * Keeps players, seeds, runs, bests, refusals and admission events in one SQLite file, over a
 * single connection guarded by one mutex. The constructor opens the file, brings its tables and
 * columns up to date and then prepares the statements that most methods reuse through short-lived
 * Use objects. A finished run enters through addRun, which spends its seed, stores its score and,
 * for a new best, changes bests and score_counts in one transaction. Ranks are summed from
 * score_counts, so whatever changes bests has to change those counts with it. The public methods
 * lock a mutex that is not recursive, so they must not call one another.
 */
#include "server/store.h"

#include "server/packed_replay.h"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>

namespace hop {

namespace {

// Run at each opening, so it leaves existing tables alone; columns added later come from
// kAddedColumns. A seed number is issued once across all players, and scores.seed being UNIQUE
// allows one stored score per seed. A score_counts row says how many players have that score as
// their best on that board; it stays when its count falls to 0, which adds nothing to a sum.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL,
                                    created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS seeds (seed INTEGER PRIMARY KEY, player TEXT NOT NULL,
                                  issued INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS seeds_by_player ON seeds (player, used);
CREATE TABLE IF NOT EXISTS scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL,
                                   player TEXT NOT NULL, seed INTEGER NOT NULL UNIQUE,
                                   score INTEGER NOT NULL, at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS bests (board TEXT NOT NULL, player TEXT NOT NULL,
                                  score INTEGER NOT NULL, at INTEGER NOT NULL,
                                  PRIMARY KEY (board, player));
CREATE INDEX IF NOT EXISTS bests_ranked ON bests (board, score DESC, at, player);
CREATE TABLE IF NOT EXISTS score_counts (board TEXT NOT NULL, score INTEGER NOT NULL,
                                         players INTEGER NOT NULL, PRIMARY KEY (board, score));
CREATE TABLE IF NOT EXISTS seed_starts (seed INTEGER PRIMARY KEY, started INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS refusals (id INTEGER PRIMARY KEY, player TEXT NOT NULL,
                                     seed INTEGER NOT NULL, reason TEXT NOT NULL,
                                     at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS refusals_by_player ON refusals (player);
CREATE INDEX IF NOT EXISTS scores_by_player ON scores (player, board, score DESC, at);
CREATE TABLE IF NOT EXISTS admissions (id INTEGER PRIMARY KEY, key TEXT NOT NULL,
                                       at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS admissions_by_key ON admissions (key, at);
)sql";

// Columns a store made by an older board lacks: (table, column, declaration).
const char* const kAddedColumns[][3] = {
    {"scores", "timed", "INTEGER NOT NULL DEFAULT 0"},
    {"scores", "replay", "TEXT"},
    {"bests", "timed", "INTEGER NOT NULL DEFAULT 0"},
    {"bests", "replay", "BLOB"}, // the best run's, packed; scores.replay only in older stores
};

// Bound as a BLOB, not as text.
struct PackedBytes {
    // A reference, so the string must live until bind has run; SQLite takes its own copy there.
    const std::string& data;
};

// Owns one prepared statement. Only one Use of it may be live at a time: two would share the same
// bindings and cursor, and the first to end would reset the other.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        // The persistent flag tells SQLite the statement will be kept and reused. On failure
        // SQLite leaves the handle null, so the throw leaks nothing.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) !=
            SQLITE_OK)
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db) + " in: " + sql);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds from the first parameter on and resets for the next use when done.
    class Use {
    public:
        explicit Use(sqlite3_stmt* s) : s_(s) {}
        // The source is emptied so that only one of the two resets the statement.
        Use(Use&& other) noexcept : s_(other.s_), next_(other.next_) { other.s_ = nullptr; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use() {
            if (!s_) return;
            // Reset ends a read that stopped before its last row and makes the statement ready to
            // run again. It keeps the bound values, so they are cleared separately.
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
        void bind(const std::string& text) {
            // Parameters count from 1, hence the increment first. SQLITE_TRANSIENT copies the
            // text, so temporaries may be bound.
            sqlite3_bind_text(s_, ++next_, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
        void bind(std::int64_t value) { sqlite3_bind_int64(s_, ++next_, value); }
        void bind(const PackedBytes& bytes) {
            sqlite3_bind_blob(s_, ++next_, bytes.data.data(), static_cast<int>(bytes.data.size()),
                              SQLITE_TRANSIENT);
        }
        // Steps once: true with a row ready to read, false when the statement has finished. It
        // also runs statements that give no rows, such as COMMIT or an UPDATE, where false means
        // success.
        bool row() {
            int rc = sqlite3_step(s_);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(sqlite3_db_handle(s_)));
        }
        // For an insert: false on a constraint (a taken key), throws on anything else.
        bool insert() {
            int rc = sqlite3_step(s_);
            if (rc == SQLITE_DONE) return true;
            // The low byte holds the primary code, so extended codes match too: a unique violation
            // is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
            if ((rc & 0xff) == SQLITE_CONSTRAINT) return false;
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(sqlite3_db_handle(s_)));
        }
        // Columns count from 0, unlike parameters, and can be read only after row() returned true.
        // NULL reads as 0, so use null() where the two differ.
        std::int64_t integer(int column) { return sqlite3_column_int64(s_, column); }
        bool null(int column) { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
        std::string blob(int column) {
            // SQLite gives a null pointer for NULL and for a blob of no bytes; both become an
            // empty string. The size is asked for after the pointer, because fetching the value
            // may convert it.
            const void* b = sqlite3_column_blob(s_, column);
            return b ? std::string(static_cast<const char*>(b),
                                   static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
                     : std::string();
        }
        std::string text(int column) {
            // Ends at the first zero byte, so packed data has to go through blob(). NULL becomes
            // an empty string.
            const unsigned char* t = sqlite3_column_text(s_, column);
            return t ? reinterpret_cast<const char*>(t) : "";
        }
        // Counts the rows of the latest write on the whole connection, so read it straight after
        // the step, before another statement writes.
        int changes() { return sqlite3_changes(sqlite3_db_handle(s_)); }
        sqlite3_stmt* statement() { return s_; }

    private:
        sqlite3_stmt* s_;
        // The number of the last parameter bound.
        int next_ = 0;
    };
    // The statement with its parameters bound, in order.
    template <class... Values> Use use(const Values&... values) {
        // The comma fold binds from left to right, so the arguments must follow the order of the
        // question marks in the SQL.
        Use u(statement_);
        (u.bind(values), ...);
        return u;
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore final : public BoardStore {
public:
    explicit SqliteStore(const std::string& dataDir) {
        std::filesystem::create_directories(dataDir);
        std::string path = dataDir + "/board.sqlite";
        // NOMUTEX turns off SQLite's own lock on the connection, which leaves mutex_ to keep
        // threads apart.
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still gives a handle that holds the message. It is read before
            // the close, and closed here because the destructor does not run when a constructor
            // throws.
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError(path + ": " + why);
        }
        // Waits up to 5 seconds for a lock held by another connection before a statement fails as
        // busy. Set first, so that it covers the setup below.
        sqlite3_busy_timeout(db_, 5000);
        execute("PRAGMA journal_mode=WAL");
        // Durable at each checkpoint; a power cut may lose the last moments, never the file.
        execute("PRAGMA synchronous=NORMAL");
        // Tables first, then columns, then statements: preparing a statement fails if a table or
        // column it names does not exist yet.
        execute(kSchema);
        // A new file goes through this too, since kSchema leaves these columns out. The check is
        // needed because adding a column that exists is an error, and the NOT NULL ones need their
        // default to fill rows already there.
        for (const auto& [table, column, declaration] : kAddedColumns)
            if (!hasColumn(table, column))
                execute((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " +
                         declaration)
                            .c_str());
        addPlayer_ = std::make_unique<Statement>(
            db_, "INSERT INTO players (id, token_hash, created) VALUES (?, ?, ?)");
        tokenHash_ =
            std::make_unique<Statement>(db_, "SELECT token_hash FROM players WHERE id = ?");
        addSeed_ = std::make_unique<Statement>(
            db_, "INSERT INTO seeds (seed, player, issued) VALUES (?, ?, ?)");
        unusedSeeds_ = std::make_unique<Statement>(
            db_, "SELECT seed FROM seeds WHERE player = ? AND used = 0 ORDER BY issued, seed");
        seedState_ = std::make_unique<Statement>(
            db_, "SELECT used FROM seeds WHERE seed = ? AND player = ?");
        // The used = 0 condition makes spending happen once: the first call changes one row, a
        // second changes none, and callers tell them apart through changes().
        useSeed_ = std::make_unique<Statement>(
            db_, "UPDATE seeds SET used = 1 WHERE seed = ? AND player = ? AND used = 0");
        addScore_ = std::make_unique<Statement>(
            db_, "INSERT INTO scores (board, player, seed, score, at, timed) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
        // Inserts a first best or replaces a lower one. An equal score changes nothing, so the
        // player keeps the earlier time, which ranks first among ties.
        raiseBest_ = std::make_unique<Statement>(
            db_, "INSERT INTO bests (board, player, score, at, timed, replay) "
                 "VALUES (?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT (board, player) DO UPDATE SET score = excluded.score, "
                 "at = excluded.at, timed = excluded.timed, replay = excluded.replay "
                 "WHERE excluded.score > bests.score");
        // An older store kept every run's replay as text: a new best lets them go.
        dropOldReplays_ = std::make_unique<Statement>(
            db_, "UPDATE scores SET replay = NULL WHERE board = ? AND player = ? AND "
                 "replay IS NOT NULL");
        // The same order as the bests_ranked index, so the first rows come without a sort: higher
        // score, then earlier time, then player id.
        top_ = std::make_unique<Statement>(
            db_, "SELECT player, score, at, timed FROM bests WHERE board = ? "
                 "ORDER BY score DESC, at, player LIMIT ?");
        best_ = std::make_unique<Statement>(
            db_, "SELECT score, at, timed FROM bests WHERE board = ? AND player = ?");
        liveSeeds_ = std::make_unique<Statement>(
            db_, "SELECT seed FROM seeds WHERE player = ? AND used = 0 AND issued >= ? "
                 "ORDER BY issued, seed");
        // The left join keeps a seed that has not been started, with NULL as its start.
        seedInfo_ = std::make_unique<Statement>(
            db_, "SELECT used, issued, started FROM seeds LEFT JOIN seed_starts USING (seed) "
                 "WHERE seed = ? AND player = ?");
        // Adds a start only for the player's own unused seed, and a repeated start leaves the
        // first time in place.
        startSeed_ = std::make_unique<Statement>(
            db_, "INSERT INTO seed_starts (seed, started) SELECT seed, ? FROM seeds "
                 "WHERE seed = ? AND player = ? AND used = 0 ON CONFLICT (seed) DO NOTHING");
        started_ =
            std::make_unique<Statement>(db_, "SELECT started FROM seed_starts WHERE seed = ?");
        addRefusal_ = std::make_unique<Statement>(
            db_, "INSERT INTO refusals (player, seed, reason, at) VALUES (?, ?, ?, ?)");
        countRuns_ =
            std::make_unique<Statement>(db_, "SELECT count(*) FROM scores WHERE player = ?");
        countRefused_ =
            std::make_unique<Statement>(db_, "SELECT count(*) FROM refusals WHERE player = ?");
        // The opposite of the cutoff in liveSeeds_: for the same time, an unused seed is either
        // live or expired, not both.
        countExpired_ = std::make_unique<Statement>(
            db_, "SELECT count(*) FROM seeds WHERE player = ? AND used = 0 AND issued < ?");
        packedBest_ = std::make_unique<Statement>(
            db_, "SELECT replay FROM bests WHERE board = ? AND player = ?");
        // For stores that kept replays as text beside each score: the earliest of the player's
        // highest scores.
        bestReplay_ = std::make_unique<Statement>(
            db_, "SELECT coalesce(replay, '') FROM scores WHERE board = ? AND player = ? "
                 "ORDER BY score DESC, at LIMIT 1");
        // A rank sums the players of each better score: a few thousand rows at most, where
        // counting the better players themselves reads up to every one of them.
        above_ = std::make_unique<Statement>(
            db_,
            "SELECT coalesce(sum(players), 0) FROM score_counts WHERE board = ? AND score > ?");
        oldBest_ = std::make_unique<Statement>(
            db_, "SELECT score FROM bests WHERE board = ? AND player = ?");
        countDown_ = std::make_unique<Statement>(
            db_, "UPDATE score_counts SET players = players - 1 WHERE board = ? AND score = ?");
        // The first player to hold a score creates its row with 1; later ones add to it.
        countUp_ = std::make_unique<Statement>(
            db_, "INSERT INTO score_counts (board, score, players) VALUES (?, ?, 1) "
                 "ON CONFLICT (board, score) DO UPDATE SET players = players + 1");
        runCount_ = std::make_unique<Statement>(db_, "SELECT count(*) FROM scores WHERE board = ?");
        forgetAdmissions_ =
            std::make_unique<Statement>(db_, "DELETE FROM admissions WHERE key = ? AND at <= ?");
        // An aggregate gives one row even when nothing matches, with min as NULL, which coalesce
        // turns into 0.
        countAdmissions_ = std::make_unique<Statement>(
            db_, "SELECT count(*), coalesce(min(at), 0) FROM admissions WHERE key = ?");
        addAdmission_ =
            std::make_unique<Statement>(db_, "INSERT INTO admissions (key, at) VALUES (?, ?)");
        takeBack_ = std::make_unique<Statement>(db_, "DELETE FROM admissions WHERE id = ?");
        sweepAdmissions_ = std::make_unique<Statement>(db_, "DELETE FROM admissions WHERE at <= ?");
        // Takes the write lock at the start, so the wait for another writer happens here and not
        // halfway through, after reads whose answers the writes depend on.
        begin_ = std::make_unique<Statement>(db_, "BEGIN IMMEDIATE");
        commit_ = std::make_unique<Statement>(db_, "COMMIT");
        rollback_ = std::make_unique<Statement>(db_, "ROLLBACK");
    }
    ~SqliteStore() override {
        // Statements have to be finalised before the close, since sqlite3_close refuses while one
        // remains, and members are destroyed only after this body. A new Statement member must
        // join this list.
        for (auto* s : {&addPlayer_,
                        &tokenHash_,
                        &addSeed_,
                        &unusedSeeds_,
                        &seedState_,
                        &useSeed_,
                        &addScore_,
                        &raiseBest_,
                        &top_,
                        &best_,
                        &above_,
                        &oldBest_,
                        &countDown_,
                        &countUp_,
                        &runCount_,
                        &begin_,
                        &commit_,
                        &rollback_,
                        &liveSeeds_,
                        &seedInfo_,
                        &startSeed_,
                        &started_,
                        &addRefusal_,
                        &countRuns_,
                        &countRefused_,
                        &countExpired_,
                        &bestReplay_,
                        &packedBest_,
                        &dropOldReplays_,
                        &forgetAdmissions_,
                        &countAdmissions_,
                        &addAdmission_,
                        &takeBack_,
                        &sweepAdmissions_})
            s->reset();
        sqlite3_close(db_);
    }

    // False when the id is taken; the stored token hash then stays as it was.
    bool addPlayer(const std::string& player, const std::string& tokenHash,
                   std::int64_t now) override {
        std::lock_guard lock(mutex_);
        return addPlayer_->use(player, tokenHash, now).insert();
    }
    std::optional<std::string> tokenHash(const std::string& player) override {
        std::lock_guard lock(mutex_);
        auto q = tokenHash_->use(player);
        if (!q.row()) return std::nullopt;
        return q.text(0);
    }
    // False when the number was already issued to anyone, so the caller can try another.
    bool addSeed(const std::string& player, std::int64_t seed, std::int64_t now) override {
        std::lock_guard lock(mutex_);
        return addSeed_->use(seed, player, now).insert();
    }
    std::vector<std::int64_t> unusedSeeds(const std::string& player) override {
        std::lock_guard lock(mutex_);
        std::vector<std::int64_t> out;
        auto q = unusedSeeds_->use(player);
        while (q.row()) out.push_back(q.integer(0));
        return out;
    }
    SeedState seedState(const std::string& player, std::int64_t seed) override {
        std::lock_guard lock(mutex_);
        auto q = seedState_->use(seed, player);
        // The query matches seed and player together, so a seed issued to someone else also reads
        // as never issued.
        if (!q.row()) return SeedState::NeverIssued;
        return q.integer(0) ? SeedState::Used : SeedState::Unused;
    }
    // Stores a run against the player's unused seed, all or nothing. False means the seed was
    // unknown, someone else's or already spent, and nothing was written; any other failure rolls
    // back and throws.
    bool addRun(const StoredRun& run) override {
        const std::string &board = run.board, &player = run.player;
        const std::int64_t seed = run.seed, score = run.score, now = run.at;
        const std::int64_t timed = run.timed ? 1 : 0;
        std::lock_guard lock(mutex_);
        begin_->use().row();
        try {
            auto use = useSeed_->use(seed, player);
            use.row();
            // Read before the next write replaces the count.
            if (use.changes() != 1) {
                rollback_->use().row();
                return false;
            }
            // The seed was unused a moment ago, so a stored score for it means the tables
            // disagree; throwing also undoes the spending of the seed.
            if (!addScore_->use(board, player, seed, score, now, timed).insert())
                throw StoreError("sqlite: the seed's score is stored already");
            std::optional<std::int64_t> old;
            {
                // The old best has to be read before raiseBest_ overwrites it, and the block ends
                // this read before the writes start.
                auto q = oldBest_->use(board, player);
                if (q.row()) old = q.integer(0);
            }
            // With an old best of 40, a run of 55 takes one player from the count at 40 and adds
            // one at 55; a run of 40 or 30 leaves counts and bests alone. A first run only adds.
            if (!old || score > *old) {
                if (old) countDown_->use(board, *old).row();
                countUp_->use(board, score).row();
                // Named, because PackedBytes keeps only a reference to it.
                const std::string packed = packReplay(run.replay);
                raiseBest_->use(board, player, score, now, timed, PackedBytes{packed}).row();
                dropOldReplays_->use(board, player).row();
            }
            commit_->use().row();
            return true;
        } catch (...) {
            // The Use objects of the try block are already gone here, so their statements are
            // reset before the rollback.
            rollback_->use().row();
            throw;
        }
    }
    // Scores 90, 80, 80 and 70 get ranks 1, 2, 2 and 4. Rows are read from the top of the board,
    // so the number already collected gives the next rank.
    std::vector<RankedScore> top(const std::string& board, int count) override {
        std::lock_guard lock(mutex_);
        std::vector<RankedScore> out;
        auto q = top_->use(board, static_cast<std::int64_t>(count));
        while (q.row()) {
            RankedScore r{q.text(0), q.integer(1), q.integer(2), 0, q.integer(3) != 0};
            // Equal scores share the rank of the first of them.
            r.rank = !out.empty() && out.back().score == r.score
                         ? out.back().rank
                         : static_cast<std::int64_t>(out.size()) + 1;
            out.push_back(r);
        }
        return out;
    }
    std::optional<RankedScore> best(const std::string& board, const std::string& player) override {
        std::lock_guard lock(mutex_);
        RankedScore r;
        {
            auto q = best_->use(board, player);
            if (!q.row()) return std::nullopt;
            r = {player, q.integer(0), q.integer(1), 0, q.integer(2) != 0};
        }
        // One more than the number of players with a higher best: with 90, 80 and 80 above it, a
        // 70 gets 3 + 1 = 4, the same rank top() gives.
        auto q = above_->use(board, r.score);
        q.row();
        r.rank = q.integer(0) + 1;
        return r;
    }
    // Issues seeds until the player holds `hand` live ones and returns them all: with 3 live and a
    // hand of 5, two are added, and a player with more keeps them. `hand` must not be negative,
    // because the cast would make it huge. newSeed runs under the lock, so it must not call this
    // store.
    std::vector<std::int64_t> topUpSeeds(const std::string& player, int hand,
                                         std::int64_t issuedSince, std::int64_t now,
                                         const std::function<std::int64_t()>& newSeed) override {
        std::lock_guard lock(mutex_);
        auto live = [&] {
            std::vector<std::int64_t> out;
            auto q = liveSeeds_->use(player, issuedSince);
            while (q.row()) out.push_back(q.integer(0));
            return out;
        };
        begin_->use().row();
        try {
            std::size_t held = live().size();
            while (held < static_cast<std::size_t>(hand))
                if (addSeed_->use(newSeed(), player, now).insert()) ++held;
            commit_->use().row();
        } catch (...) {
            rollback_->use().row();
            throw;
        }
        // Read again so that old and new seeds come back in one order, oldest first.
        return live();
    }
    // Allows `limit` events per key within a sliding window. An admitted event returns its id,
    // which takeBack can delete; a refused one returns nothing, sets retryMs and is not recorded.
    std::optional<std::int64_t> admit(const std::string& key, int limit, std::int64_t nowMs,
                                      std::int64_t windowMs, std::int64_t& retryMs) override {
        std::lock_guard lock(mutex_);
        // At most about once a minute, drops old events of all keys, since the delete below
        // reaches only the key being asked about.
        if (nowMs - lastSweep_ > 60'000) { // keys that went quiet
            sweepAdmissions_->use(nowMs - windowMs).row();
            lastSweep_ = nowMs;
        }
        // Must come before the count, which has no time limit of its own. At 100000 with a window
        // of 60000, events at 40000 or earlier go.
        forgetAdmissions_->use(key, nowMs - windowMs).row();
        {
            auto q = countAdmissions_->use(key);
            q.row();
            if (q.integer(0) >= limit) {
                // The time until the oldest event leaves the window: one at 45000, with a window
                // of 60000, at 100000 gives 5000 ms.
                retryMs = q.integer(1) + windowMs - nowMs;
                return std::nullopt;
            }
        }
        addAdmission_->use(key, nowMs).row();
        // The id belongs to the connection's latest insert, so it is right only while the lock is
        // still held.
        return sqlite3_last_insert_rowid(db_);
    }
    void takeBack(std::int64_t event) override {
        std::lock_guard lock(mutex_);
        takeBack_->use(event).row();
    }
    // Reads a real table and drops the result; what matters is that a failing database throws.
    void ping() override {
        std::lock_guard lock(mutex_);
        execute("SELECT count(*) FROM players WHERE id = ''");
    }
    // ---- Refused runs ----
    bool spendSeed(const std::string& player, std::int64_t seed) override {
        std::lock_guard lock(mutex_);
        // A single UPDATE is its own transaction, so no BEGIN is needed. Of two calls for the same
        // seed, only the first gets true.
        auto use = useSeed_->use(seed, player);
        use.row();
        return use.changes() == 1;
    }

    std::int64_t runCount(const std::string& board) override {
        std::lock_guard lock(mutex_);
        // Counts stored runs, not players: someone with three runs on the board adds three.
        auto q = runCount_->use(board);
        q.row();
        return q.integer(0);
    }

    // A seed issued exactly at the cutoff is still live.
    std::vector<std::int64_t> liveSeeds(const std::string& player,
                                        std::int64_t issuedSince) override {
        std::lock_guard lock(mutex_);
        std::vector<std::int64_t> out;
        auto q = liveSeeds_->use(player, issuedSince);
        while (q.row()) out.push_back(q.integer(0));
        return out;
    }
    SeedInfo seedInfo(const std::string& player, std::int64_t seed) override {
        std::lock_guard lock(mutex_);
        SeedInfo info;
        auto q = seedInfo_->use(seed, player);
        // With no matching row the caller gets SeedInfo's defaults.
        if (!q.row()) return info;
        info.state = q.integer(0) ? SeedState::Used : SeedState::Unused;
        info.issued = q.integer(1);
        // Set only when a start row exists, so a seed not yet started differs from one started at
        // time 0.
        if (sqlite3_column_type(q.statement(), 2) != SQLITE_NULL) info.started = q.integer(2);
        return info;
    }
    // Can be repeated: started at 1000 and asked again at 1050, both calls return 1000. Returns
    // nothing when the seed is unknown, another player's or spent.
    std::optional<std::int64_t> startSeed(const std::string& player, std::int64_t seed,
                                          std::int64_t now) override {
        std::lock_guard lock(mutex_);
        startSeed_->use(now, seed, player).row();
        {
            auto q = seedInfo_->use(seed, player);
            // A spent seed may still have its start row, which the last query would return, so it
            // is turned away first.
            if (!q.row() || q.integer(0)) return std::nullopt;
        }
        auto q = started_->use(seed);
        if (!q.row()) return std::nullopt;
        return q.integer(0);
    }
    // Records the refusal and, if asked, spends the seed, both or neither. A seed already spent
    // changes nothing, and the refusal is still kept.
    void refuseRun(const std::string& player, std::int64_t seed, const std::string& reason,
                   std::int64_t now, bool spend) override {
        std::lock_guard lock(mutex_);
        begin_->use().row();
        try {
            if (spend) useSeed_->use(seed, player).row();
            addRefusal_->use(player, seed, reason, now).insert();
            commit_->use().row();
        } catch (...) {
            rollback_->use().row();
            throw;
        }
    }
    PlayerCounts playerCounts(const std::string& player, std::int64_t expiredBefore) override {
        std::lock_guard lock(mutex_);
        PlayerCounts c;
        // Takes the Use by value, so each statement is reset once its number has been read. The
        // counts cover all boards.
        auto count = [](Statement::Use q) {
            q.row();
            return q.integer(0);
        };
        c.runs = count(countRuns_->use(player));
        c.refused = count(countRefused_->use(player));
        c.expired = count(countExpired_->use(player, expiredBefore));
        return c;
    }
    // Empty when the player has no best on the board. Otherwise the packed replay is used, and a
    // NULL one sends the search to the text that older stores kept in scores.
    std::string bestReplay(const std::string& board, const std::string& player) override {
        std::lock_guard lock(mutex_);
        {
            auto q = packedBest_->use(board, player);
            if (!q.row()) return {};
            if (!q.null(0)) return unpackReplay(q.blob(0), kMostStoredReplayBytes);
        }
        auto q = bestReplay_->use(board, player);
        return q.row() ? q.text(0) : std::string();
    }
    // Deletes the player's rows in one transaction and returns how many scores went.
    std::int64_t removePlayer(const std::string& player) override {
        std::lock_guard lock(mutex_);
        std::int64_t removed = 0;
        begin_->use().row();
        try {
            // The rank counts first, while the bests still say which score each one holds.
            Statement(db_, "UPDATE score_counts SET players = players - 1 WHERE EXISTS "
                           "(SELECT 1 FROM bests WHERE bests.player = ? AND "
                           "bests.board = score_counts.board AND bests.score = score_counts.score)")
                .use(player)
                .row();
            {
                // The statement is declared before its Use, so the Use is destroyed first and
                // resets a statement that still exists.
                Statement scores(db_, "DELETE FROM scores WHERE player = ?");
                auto q = scores.use(player);
                q.row();
                removed = q.changes();
            }
            // seed_starts has no player column, so its rows are found through seeds and must go
            // before those do.
            for (const char* sql :
                 {"DELETE FROM bests WHERE player = ?",
                  "DELETE FROM seed_starts WHERE seed IN (SELECT seed FROM seeds WHERE player = ?)",
                  "DELETE FROM seeds WHERE player = ?", "DELETE FROM refusals WHERE player = ?",
                  "DELETE FROM players WHERE id = ?"})
                Statement(db_, sql).use(player).row();
            commit_->use().row();
        } catch (...) {
            rollback_->use().row();
            throw;
        }
        return removed;
    }

private:
    bool hasColumn(const std::string& table, const std::string& column) {
        // The table name is joined into the SQL text, so it has to be a fixed name, as those in
        // kAddedColumns are.
        Statement info(db_, ("SELECT name FROM pragma_table_info('" + table + "')").c_str());
        auto q = info.use();
        while (q.row())
            if (q.text(0) == column) return true;
        return false;
    }
    void execute(const char* sql) {
        char* error = nullptr;
        // Unlike Statement, sqlite3_exec runs all statements in the text, which kSchema needs.
        // SQLite allocates the message, so it is copied and then freed before the throw.
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string why = error ? error : "unknown error";
            sqlite3_free(error);
            throw StoreError("sqlite: " + why);
        }
    }

    // One connection: SQLite writes one at a time anyway, and every query here is an index
    // lookup of microseconds.
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statement> addPlayer_, tokenHash_, addSeed_, unusedSeeds_, seedState_, useSeed_,
        addScore_, raiseBest_, top_, best_, above_, oldBest_, countDown_, countUp_, runCount_,
        begin_, commit_, rollback_, liveSeeds_, seedInfo_, startSeed_, started_, addRefusal_,
        countRuns_, countRefused_, countExpired_, bestReplay_, forgetAdmissions_, countAdmissions_,
        addAdmission_, takeBack_, sweepAdmissions_, packedBest_, dropOldReplays_;
    // Kept in memory only, so it starts from 0 again at each opening.
    std::int64_t lastSweep_ = 0;
};

} // namespace

// The caller owns the store; a directory or database that cannot be opened throws instead of
// returning null.
std::unique_ptr<BoardStore> openSqliteStore(const std::string& dataDir) {
    return std::make_unique<SqliteStore>(dataDir);
}

} // namespace hop
