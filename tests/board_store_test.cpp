// The board's store, the same cases against SQLite and a real PostgreSQL.

#include "board/postgres_server.h"
#include "server/packed_replay.h"
#include "server/store.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace hop {
namespace {

// Runs one set of store cases through the BoardStore interface against both backends, then checks
// the replay packing functions on their own. The fixture opens a fresh store before a case and
// leaves behind a reopen function, which opens a second store on the same data; cases use it to
// prove that state lives in the database and not in the object. Cases issue seeds to players
// first, because a score is accepted only on an unused seed of that same player. Times are plain
// numbers passed in by the cases, so results don't depend on the clock.
const std::string kBoard = "CgkI0abcdefghijklm";

enum class Backend { Sqlite, Postgres };

class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    // Leaves store and reopen set for the chosen backend. A skip or a failed ASSERT here keeps the
    // test body from running, but GoogleTest still calls TearDown, which must therefore cope with
    // a null store.
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            // The process id and the test's name keep cases running in parallel processes out of
            // each other's files.
            dir_ = std::filesystem::temp_directory_path() /
                   ("hoplark-store-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
            // Process ids are reused, so a directory left by an earlier run could otherwise bring
            // its rows into this case.
            std::filesystem::remove_all(dir_);
            store = openSqliteStore(dir_.string());
            reopen = [this] { return openSqliteStore(dir_.string()); };
            return;
        }
        test::PostgresServer& server = test::sharedPostgres();
        if (!server.running()) GTEST_SKIP() << server.whyNot();
        std::string connection = server.freshDatabase();
        // Kept for the case that rebuilds the tables over a connection of its own, outside the
        // store.
        connection_ = connection;
        ASSERT_FALSE(connection.empty()) << "createdb failed";
        store = openPostgresStore(connection, 4);
        reopen = [connection] { return openPostgresStore(connection, 4); };
    }
    void TearDown() override {
        // The store is closed before its directory is removed, so no open database is left on
        // deleted files.
        store.reset();
        std::error_code ignored;
        // dir_ is empty for PostgreSQL and when SetUp skipped. The error_code overload keeps a
        // failed removal from throwing.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // A player with seeds 1..count.
    void player(const std::string& id, int firstSeed, int count) {
        // Issues firstSeed to firstSeed + count - 1, so (id, 10, 3) gives 10, 11 and 12, all at
        // time 100. An ASSERT that fails here leaves this helper but not the calling test.
        ASSERT_TRUE(store->addPlayer(id, "hash-" + id, 100));
        for (int s = firstSeed; s < firstSeed + count; ++s) ASSERT_TRUE(store->addSeed(id, s, 100));
    }

    std::unique_ptr<BoardStore> store;
    // Opens another store on the same data without closing the current one. Callable only after
    // SetUp has passed.
    std::function<std::unique_ptr<BoardStore>()> reopen;
    std::filesystem::path dir_;
    std::string connection_; // PostgreSQL's
};

TEST_P(StoreTest, PlayersAndTheirTokenHashes) {
    EXPECT_TRUE(store->addPlayer("p1", "hash-1", 100));
    EXPECT_FALSE(store->addPlayer("p1", "other", 100)) << "an id is taken once";
    EXPECT_EQ(store->tokenHash("p1"), "hash-1");
    EXPECT_EQ(store->tokenHash("p2"), std::nullopt);
    // Pasted into a query as text, this id would turn the condition into one that matches p1's
    // row.
    EXPECT_EQ(store->tokenHash("p1' OR '1'='1"), std::nullopt) << "values never become SQL";
}

TEST_P(StoreTest, SeedsAreIssuedOnceAndUsedOnce) {
    player("p1", 10, 3);
    ASSERT_TRUE(store->addPlayer("p2", "hash-2", 100));
    EXPECT_FALSE(store->addSeed("p2", 10, 100)) << "a seed is issued to one player only";
    EXPECT_EQ(store->unusedSeeds("p1"), (std::vector<std::int64_t>{10, 11, 12}));
    EXPECT_EQ(store->seedState("p1", 10), SeedState::Unused);
    EXPECT_EQ(store->seedState("p2", 10), SeedState::NeverIssued) << "another player's seed";
    EXPECT_EQ(store->seedState("p1", 99), SeedState::NeverIssued);

    EXPECT_TRUE(store->addScore(kBoard, "p1", 10, 42, 200));
    EXPECT_EQ(store->seedState("p1", 10), SeedState::Used);
    EXPECT_FALSE(store->addScore(kBoard, "p1", 10, 50, 201)) << "a seed used twice";
    // Seed 11 is still unused and belongs to p1, so the player alone is the reason for this
    // refusal.
    EXPECT_FALSE(store->addScore(kBoard, "p2", 11, 50, 201)) << "another player's seed";
    EXPECT_FALSE(store->addScore(kBoard, "p1", 99, 50, 201)) << "a seed never issued";
    // Seed 11 is still here, so p2's refused attempt did not use it up either.
    EXPECT_EQ(store->unusedSeeds("p1"), (std::vector<std::int64_t>{11, 12}));
    EXPECT_EQ(store->runCount(kBoard), 1) << "a refused score stores nothing";
    EXPECT_EQ(store->best(kBoard, "p1")->score, 42);
}

// A refused run spends its seed with no score, once, and only the player's own.
TEST_P(StoreTest, ARefusedRunSpendsItsSeedWithNoScore) {
    player("p1", 10, 2);
    ASSERT_TRUE(store->addPlayer("p2", "hash-2", 100));
    EXPECT_FALSE(store->spendSeed("p2", 10)) << "another player's seed";
    EXPECT_FALSE(store->spendSeed("p1", 99)) << "a seed never issued";
    EXPECT_TRUE(store->spendSeed("p1", 10));
    EXPECT_FALSE(store->spendSeed("p1", 10)) << "spent once";
    // A seed spent without a score reads the same as one with a stored run; the states don't tell
    // them apart.
    EXPECT_EQ(store->seedState("p1", 10), SeedState::Used);
    EXPECT_FALSE(store->addScore(kBoard, "p1", 10, 42, 200)) << "no score on a spent seed";
    EXPECT_EQ(store->unusedSeeds("p1"), (std::vector<std::int64_t>{11}));
    EXPECT_EQ(store->runCount(kBoard), 0);
    EXPECT_TRUE(store->addScore(kBoard, "p1", 11, 42, 200));
    EXPECT_FALSE(store->spendSeed("p1", 11)) << "a stored run's seed is used already";
}

TEST_P(StoreTest, TopAndRankKeepEachPlayersBest) {
    player("a", 1, 3);
    player("b", 11, 3);
    player("c", 21, 3);
    player("d", 31, 1);
    // a: 5 then 30 (best 30); b: 30 later than a; c: 7 and 3; d has no run.
    ASSERT_TRUE(store->addScore(kBoard, "a", 1, 5, 100));
    ASSERT_TRUE(store->addScore(kBoard, "c", 21, 7, 101));
    ASSERT_TRUE(store->addScore(kBoard, "a", 2, 30, 102));
    ASSERT_TRUE(store->addScore(kBoard, "b", 11, 30, 103));
    ASSERT_TRUE(store->addScore(kBoard, "c", 22, 3, 104));
    // A far higher score on another board, which must not show in kBoard's top, ranks or run
    // count.
    ASSERT_TRUE(store->addScore("other-board", "d", 31, 999, 105));

    std::vector<RankedScore> top = store->top(kBoard, 10);
    // Fatal, because the loop below indexes three rows.
    ASSERT_EQ(top.size(), 3u);
    struct Row {
        const char* player;
        std::int64_t score, at, rank;
    };
    // A rank is one more than the number of players with a higher score: a and b tie at 1, and c,
    // with two above, is 3, not 2. Within a tie the earlier run comes first, 102 before 103. The
    // time is that of the best run, so c shows 101 and not its later 104.
    const Row expected[] = {{"a", 30, 102, 1}, {"b", 30, 103, 1}, {"c", 7, 101, 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(top[i].player, expected[i].player);
        EXPECT_EQ(top[i].score, expected[i].score);
        EXPECT_EQ(top[i].at, expected[i].at);
        EXPECT_EQ(top[i].rank, expected[i].rank);
    }
    EXPECT_EQ(store->top(kBoard, 1).size(), 1u);
    EXPECT_EQ(store->best(kBoard, "c")->rank, 3);
    EXPECT_EQ(store->best(kBoard, "c")->score, 7) << "a lower later run keeps the best";
    EXPECT_EQ(store->best(kBoard, "b")->rank, 1);
    EXPECT_EQ(store->best(kBoard, "d"), std::nullopt) << "no run on this board";
    // Counts runs, not players: two of a's, two of c's and one of b's.
    EXPECT_EQ(store->runCount(kBoard), 5);
    EXPECT_EQ(store->top("other-board", 10).size(), 1u);
}

TEST_P(StoreTest, WhatIsStoredSurvivesReopening) {
    player("a", 1, 2);
    ASSERT_TRUE(store->addScore(kBoard, "a", 1, 12, 100));
    // The new store is opened before the assignment destroys the old one, so both are open on the
    // data for a moment.
    store = reopen();
    EXPECT_EQ(store->best(kBoard, "a")->score, 12);
    EXPECT_EQ(store->unusedSeeds("a"), (std::vector<std::int64_t>{2}));
}

TEST_P(StoreTest, ConcurrentUsesOfOneSeedStoreOneScore) {
    player("a", 1, 1);
    constexpr int kThreads = 8;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // All threads share one store object and race for seed 1, so checking the seed and
            // marking it used must act as one step. Were they separate, two threads could both
            // find it unused.
            if (store->addScore(kBoard, "a", 1, 10 + i, 100)) ++stored;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored.load(), 1);
    EXPECT_EQ(store->runCount(kBoard), 1);
}

TEST_P(StoreTest, AdmissionsCountTheLastMinuteAndATakenBackOneFreesItsPlace) {
    constexpr std::int64_t kMinute = 60'000;
    // Starts at a value no wait can have, so the check below shows that a refusal really wrote it.
    std::int64_t retry = -1;
    auto admit = [&](const std::string& key, std::int64_t at) {
        return store->admit(key, 2, at, kMinute, retry);
    };
    const auto first = admit("run p1", 1'000);
    ASSERT_TRUE(first);
    ASSERT_TRUE(admit("run p1", 21'000));
    EXPECT_FALSE(admit("run p1", 30'000)) << "two a minute";
    // The event at 1'000 leaves the window at 61'000, and 61'000 - 30'000 = 31'000 is the wait.
    EXPECT_EQ(retry, 31'000) << "the first falls out of the minute at 61 s";
    EXPECT_TRUE(admit("run p2", 30'000)) << "each key counts on its own";

    // Leaves only the event at 21'000 in the window, so the next one at 30'000 is the second of
    // two.
    store->takeBack(*first);
    EXPECT_TRUE(admit("run p1", 30'000)) << "a taken-back event counts not";
    EXPECT_FALSE(admit("run p1", 50'000));
    // At 81'000 the window reaches back to 21'000, and an event exactly that old no longer counts.
    // The one at 30'000 still does, and with this new one the key is full again.
    EXPECT_TRUE(admit("run p1", 81'000)) << "the one at 21 s is a minute old";
    EXPECT_FALSE(admit("run p1", 81'000)) << "and the one at 30 s is not";
    // The first store stays open while these temporary ones admit. The event at 30'000 went
    // through it, so a count held in memory would miss it.
    EXPECT_TRUE(reopen()->admit("run p2", 2, 31'000, kMinute, retry)) << "one of two left";
    EXPECT_FALSE(reopen()->admit("run p2", 2, 31'000, kMinute, retry))
        << "another connection to the store counts the same events";
}

TEST_P(StoreTest, ATopUpFillsTheHandOnceAndSkipsSeedsIssuedBefore) {
    player("p1", 10, 2);
    ASSERT_TRUE(store->addPlayer("p2", "hash-2", 100));
    std::int64_t next = 9;
    // 10 and 11 are p1's already, 12 is fresh: a taken seed is drawn again, not counted.
    auto draw = [&next] { return ++next; };
    // Draws 10 to 14: the first two are refused as p1's, and the next three fill the hand of
    // three.
    EXPECT_EQ(store->topUpSeeds("p2", 3, 0, 200, draw), (std::vector<std::int64_t>{12, 13, 14}));
    EXPECT_EQ(store->topUpSeeds("p2", 3, 0, 300, draw), (std::vector<std::int64_t>{12, 13, 14}))
        << "a full hand takes no more";
    EXPECT_TRUE(store->addScore(kBoard, "p2", 13, 5, 300));
    // Seeds issued at 200 are inside the window that starts at 150, so 12 and 14 stay. The new
    // seed being 15 also shows that the full hand above drew nothing.
    EXPECT_EQ(store->topUpSeeds("p2", 3, 150, 400, draw), (std::vector<std::int64_t>{12, 14, 15}))
        << "a used seed leaves a place";
    // p1's 10 and 11 were issued at 100, before 150, so they count for nothing and three new seeds
    // are drawn.
    EXPECT_EQ(store->topUpSeeds("p1", 3, 150, 400, draw), (std::vector<std::int64_t>{16, 17, 18}))
        << "seeds issued before the live window are not in hand";
}

TEST_P(StoreTest, OnlyEachPlayersBestRunKeepsItsReplay) {
    player("a", 1, 5);
    player("b", 11, 1);
    auto run = [&](const std::string& who, std::int64_t seed, std::int64_t score, std::int64_t at) {
        // The first line names the player and seed, so a kept replay can be traced to its run; the
        // padding gives it some bulk.
        return store->addRun(
            {kBoard, who, seed, score, at, false,
             "replay of " + who + " seed " + std::to_string(seed) + "\n" + std::string(2000, 'x')});
    };
    // The kept replay's first line.
    auto kept = [&](const std::string& who) {
        // With no replay there is no newline, and substr then returns the whole empty string.
        std::string replay = store->bestReplay(kBoard, who);
        return replay.substr(0, replay.find('\n'));
    };
    EXPECT_EQ(store->bestReplay(kBoard, "a"), "") << "no run yet";
    ASSERT_TRUE(run("a", 1, 20, 100));
    ASSERT_TRUE(run("b", 11, 50, 101));
    // (seed, score, the seed whose replay is then the best's)
    struct Step {
        std::int64_t seed, score, kept;
        const char* why;
    };
    // The steps build on each other and on the first run's score of 20: 10 is below it, 20 equals
    // it, and 35 replaces it.
    const Step steps[] = {{2, 10, 1, "a worse run"},
                          {3, 20, 1, "an equal run: the first to get there keeps it"},
                          {4, 35, 4, "a better run"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        ASSERT_TRUE(run("a", step.seed, step.score, 100 + step.seed));
        EXPECT_EQ(kept("a"), "replay of a seed " + std::to_string(step.kept));
    }
    EXPECT_EQ(kept("b"), "replay of b seed 11") << "each player's own";
    EXPECT_EQ(store->bestReplay("other-board", "a"), "");
    // The first line is 18 characters and its newline makes 19, so the whole replay comes back,
    // not just the line compared above.
    EXPECT_EQ(store->bestReplay(kBoard, "a").size(), 19u + 2000u);
    store = reopen();
    EXPECT_EQ(kept("a"), "replay of a seed 4");
    EXPECT_EQ(store->runCount(kBoard), 5) << "every score stays, only replays go";
}

// A store made before best runs' replays were packed kept every run's replay as text: it
// opens with every row, serves the old best's replay, and a better run takes its place.
TEST_P(StoreTest, AnOlderStoreKeepsItsRowsAndItsBestReplay) {
    // The tables as that board made them, with two runs of one player.
    const char* const sqliteTables = R"sql(
CREATE TABLE players (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE seeds (seed INTEGER PRIMARY KEY, player TEXT NOT NULL, issued INTEGER NOT NULL,
                    used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL,
                     seed INTEGER NOT NULL UNIQUE, score INTEGER NOT NULL, at INTEGER NOT NULL,
                     timed INTEGER NOT NULL DEFAULT 0, replay TEXT);
CREATE TABLE bests (board TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL,
                    at INTEGER NOT NULL, timed INTEGER NOT NULL DEFAULT 0,
                    PRIMARY KEY (board, player));
CREATE TABLE score_counts (board TEXT NOT NULL, score INTEGER NOT NULL, players INTEGER NOT NULL,
                           PRIMARY KEY (board, score));
INSERT INTO seeds VALUES (1, 'a', 1, 1), (2, 'a', 1, 1), (3, 'a', 1, 0);
)sql";
    // SetUp's store has already made its tables in this database, so they are dropped first; for
    // SQLite the directory is removed instead. The seeds are inserted here and not in the shared
    // rows because PostgreSQL does not take 0 and 1 for a BOOLEAN column.
    const char* const postgresTables = R"sql(
DROP TABLE players, seeds, scores, bests, score_counts, seed_starts, refusals, admissions;
CREATE TABLE players (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL, created BIGINT NOT NULL);
CREATE TABLE seeds (seed BIGINT PRIMARY KEY, player TEXT NOT NULL, issued BIGINT NOT NULL,
                    used BOOLEAN NOT NULL DEFAULT FALSE);
CREATE TABLE scores (id BIGSERIAL PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL,
                     seed BIGINT NOT NULL UNIQUE, score BIGINT NOT NULL, at BIGINT NOT NULL,
                     timed BOOLEAN NOT NULL DEFAULT FALSE, replay TEXT);
CREATE TABLE bests (board TEXT NOT NULL, player TEXT NOT NULL, score BIGINT NOT NULL,
                    at BIGINT NOT NULL, timed BOOLEAN NOT NULL DEFAULT FALSE,
                    PRIMARY KEY (board, player));
CREATE TABLE score_counts (board TEXT NOT NULL, score BIGINT NOT NULL, players BIGINT NOT NULL,
                           PRIMARY KEY (board, score));
INSERT INTO seeds VALUES (1, 'a', 1, TRUE), (2, 'a', 1, TRUE), (3, 'a', 1, FALSE);
)sql";
    // Shared by both backends. Columns are named where id or timed is left to its default, and the
    // bests and score_counts rows must agree with the better of the two scores, 14.
    const char* const rows = R"sql(
INSERT INTO players VALUES ('a', 'hash-a', 1);
INSERT INTO scores (board, player, seed, score, at, replay) VALUES
    ('CgkI0abcdefghijklm', 'a', 1, 9, 10, 'old worse'),
    ('CgkI0abcdefghijklm', 'a', 2, 14, 11, 'old best');
INSERT INTO bests (board, player, score, at) VALUES ('CgkI0abcdefghijklm', 'a', 14, 11);
INSERT INTO score_counts VALUES ('CgkI0abcdefghijklm', 14, 1);
)sql";
    // Closed before its files or tables are replaced underneath it.
    store.reset();
    if (GetParam() == Backend::Sqlite) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "board.sqlite").c_str(), &db), SQLITE_OK);
        for (const char* sql : {sqliteTables, rows})
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
        sqlite3_close(db);
    } else {
        pqxx::connection c(connection_);
        pqxx::work w(c);
        w.exec(postgresTables);
        w.exec(rows);
        // Without the commit, pqxx rolls the transaction back when it is destroyed, and the old
        // tables would not be there to open.
        w.commit();
    }
    store = reopen();
    EXPECT_EQ(store->runCount(kBoard), 2) << "every row stays";
    EXPECT_EQ(store->best(kBoard, "a")->score, 14);
    EXPECT_EQ(store->bestReplay(kBoard, "a"), "old best");
    // Seed 3 is the one left unused in the old rows, and 30 beats the old best of 14.
    ASSERT_TRUE(store->addRun({kBoard, "a", 3, 30, 12, false, "new best"}));
    EXPECT_EQ(store->bestReplay(kBoard, "a"), "new best");
    EXPECT_EQ(store->runCount(kBoard), 3);
    EXPECT_EQ(store->best(kBoard, "a")->rank, 1);
}

TEST(PackedReplay, UnpacksWhatWasPackedAndRefusesDamageAndExcess) {
    const std::string text = "hoplark replay 1\n" + std::string(100'000, '3') + "\nend\n";
    const std::string packed = packReplay(text);
    // The text is 100'022 characters, so it must pack into fewer than 2'000 bytes.
    EXPECT_LT(packed.size(), text.size() / 50) << "runs of equal steps shrink";
    // The second argument bounds the unpacked size, and a text of exactly that size still passes;
    // one less is refused below.
    EXPECT_EQ(unpackReplay(packed, text.size()), text);
    EXPECT_EQ(unpackReplay(packReplay(""), 0), "");
    EXPECT_THROW(unpackReplay(packed, text.size() - 1), StoreError) << "past the bound";
    EXPECT_THROW(unpackReplay(packed.substr(0, packed.size() / 2), text.size()), StoreError)
        << "cut short";
    EXPECT_THROW(unpackReplay("not zlib at all", text.size()), StoreError);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             // Ends the test names in the backend, as in
                             // Stores/StoreTest.WhatIsStoredSurvivesReopening/Sqlite, so a filter
                             // can pick one.
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
} // namespace hop
