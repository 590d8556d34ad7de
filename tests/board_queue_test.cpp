// A fleet of stateless fronts and verifiers elsewhere (separate programs, as on separate
// machines) on one PostgreSQL behaves as one board: one limit and one seed allowance, a run
// sent to both fronts stored once, every front's runs spread over every verifier, a front
// or a verifier killed mid-burst losing and doubling nothing, and a deploy of a second
// content version losing no run.

#include "board/board_process.h"
#include "board/postgres_server.h"
#include "board/run_fixture.h"
#include "board/verifier_process.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace hop {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Each verifier's lines for the runs it settled, once the last of them is written.
std::vector<std::vector<std::string>>
settledBy(const std::vector<std::unique_ptr<test::VerifierProcess>>& verifiers,
          std::size_t atLeast) {
    std::vector<std::vector<std::string>> lines;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        lines.clear();
        std::size_t total = 0;
        for (const auto& v : verifiers) {
            lines.push_back(v ? v->settled() : std::vector<std::string>());
            total += lines.back().size();
        }
        if (total >= atLeast || Clock::now() > deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Fleet {
    std::string database, whyNot;
    std::vector<std::unique_ptr<test::BoardProcess>> fronts;
    std::vector<std::unique_ptr<test::VerifierProcess>> verifiers;

    std::vector<const test::BoardProcess*> frontsUp() const {
        std::vector<const test::BoardProcess*> up;
        for (const auto& f : fronts) up.push_back(f.get());
        return up;
    }

    Fleet() {
        test::PostgresServer& server = test::sharedPostgres();
        if (!server.running()) {
            whyNot = server.whyNot();
            return;
        }
        database = server.freshDatabase();
        if (database.empty()) whyNot = "createdb failed";
    }
    bool allStarted() const {
        for (const auto& f : fronts)
            if (!f->started()) return false;
        for (const auto& v : verifiers)
            if (!v->started()) return false;
        return true;
    }
    test::BoardProcess& addFront(std::vector<std::string> options = {},
                                 const std::string& content = HOPLARK_SOURCE_DIR) {
        std::vector<std::string> all = {
            "--quiet",   "--postgres", database,       "--external-verifiers",
            "--content", content,      "--queue-wait", "90"};
        all.insert(all.end(), options.begin(), options.end());
        fronts.push_back(std::make_unique<test::BoardProcess>(all));
        return *fronts.back();
    }
    test::VerifierProcess& addVerifier(const std::string& content = HOPLARK_SOURCE_DIR) {
        return addVerifier(std::vector<std::string>{content});
    }
    test::VerifierProcess& addVerifier(const std::vector<std::string>& contents) {
        verifiers.push_back(std::make_unique<test::VerifierProcess>(
            database, contents, std::vector<std::string>{"--workers", "1"}));
        return *verifiers.back();
    }
};

// A run played and ready to send, as a client keeps it.
struct PlayedRun {
    test::SignedIn who;
    std::string body;
};

// `players` players each with `each` runs of the built-in player, in `version`.
std::vector<PlayedRun> playRuns(httplib::Client& c, int players, int each,
                                const std::string& version) {
    test::RunFixture f;
    std::vector<PlayedRun> runs;
    for (int p = 0; p < players; ++p) {
        const test::SignedIn who = test::signIn(c);
        std::vector<std::uint64_t> seeds = test::takeSeeds(c, who);
        for (int i = 0; i < each && i < static_cast<int>(seeds.size()); ++i) {
            long long score = 0;
            Replay replay = f.play(seeds[static_cast<std::size_t>(i)], score);
            Json body = f.body(replay, score);
            body["contentVersion"] = version;
            runs.push_back({who, body.dump()});
        }
    }
    return runs;
}

int count(const std::vector<int>& statuses, int status) {
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

// As the game's client does: sent again after no answer, 503, 429 or other-content, to the
// next front that is up, until an answer settles it. The answers seen, the settling last.
std::vector<int> sendUntilSettled(const std::vector<const test::BoardProcess*>& fronts,
                                  const std::string& board, const PlayedRun& run, std::size_t first,
                                  std::atomic<int>* otherContent = nullptr) {
    std::vector<int> seen;
    const auto deadline = Clock::now() + std::chrono::seconds(240);
    for (std::size_t i = first; Clock::now() < deadline; ++i) {
        const test::BoardProcess& front = *fronts[i % fronts.size()];
        auto res = front.client()->Post(("/v1/boards/" + board + "/runs").c_str(),
                                        {{"Authorization", run.who.authorization()}}, run.body,
                                        "application/json");
        const int status = res ? res->status : 0;
        seen.push_back(status);
        const bool other = status == 409 && res->body.find("other-content") != std::string::npos;
        if (other && otherContent && count(seen, 409) == 1) ++*otherContent;
        if (status == 201 || (status >= 400 && status < 500 && status != 429 && !other))
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(status == 0 ? 50 : 500));
    }
    ADD_FAILURE() << "a run never settled";
    return seen;
}

// What the board holds of a player: its stored and refused runs.
std::pair<long long, long long> heldOf(httplib::Client& c, const std::string& board,
                                       const std::string& player) {
    auto res = c.Get(("/v1/boards/" + board + "/players/" + player).c_str());
    if (!res) return {-1, -1};
    Json j = Json::parse(res->body, nullptr, false);
    return {j.value("runs", -1LL), j.value("refused", -1LL)};
}

void expectEveryRunStoredOnce(httplib::Client& c, const std::string& board,
                              const std::vector<PlayedRun>& runs) {
    std::map<std::string, long long> sent;
    for (const PlayedRun& r : runs) ++sent[r.who.player];
    for (const auto& [player, count] : sent) {
        SCOPED_TRACE(player);
        EXPECT_EQ(heldOf(c, board, player), std::make_pair(count, 0LL))
            << "each run stored once, none refused";
    }
}

TEST(Queue, TwoFrontsAndTwoVerifiersKeepOneLimitOneAllowanceAndStoreARunOnce) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    constexpr int kLimit = 3, kHand = 4;
    for (int i = 0; i < 2; ++i)
        fleet.addFront({"--runs-per-player", std::to_string(kLimit), "--seeds-in-hand",
                        std::to_string(kHand)});
    fleet.addVerifier();
    fleet.addVerifier();
    ASSERT_TRUE(fleet.allStarted());
    test::RunFixture f;
    auto a = fleet.fronts[0]->client(), b = fleet.fronts[1]->client();

    auto health = b->Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    EXPECT_EQ(Json::parse(health->body)["verifiers"].value("alive", 0), 2) << health->body;

    // Top-ups at once on both fronts leave the one allowance.
    const test::SignedIn who = test::signIn(*a);
    std::vector<std::thread> topUps;
    for (int i = 0; i < 8; ++i)
        topUps.emplace_back([&, i] {
            auto c = fleet.fronts[static_cast<std::size_t>(i % 2)]->client();
            c->Post("/v1/seeds", {{"Authorization", who.authorization()}}, "", "application/json");
        });
    for (auto& t : topUps) t.join();
    std::vector<std::uint64_t> seeds = test::takeSeeds(*b, who);
    EXPECT_EQ(seeds.size(), static_cast<std::size_t>(kHand));
    ASSERT_GE(seeds.size(), 2u);

    // One run sent to both fronts at once is played once and stored once.
    long long score = 0;
    const Replay replay = f.play(seeds[0], score);
    const std::string body = f.body(replay, score).dump();
    std::vector<int> status(2, -1);
    std::vector<std::thread> both;
    for (std::size_t i = 0; i < 2; ++i)
        both.emplace_back([&, i] {
            auto res = fleet.fronts[i]->client()->Post(("/v1/boards/" + f.board + "/runs").c_str(),
                                                       {{"Authorization", who.authorization()}},
                                                       body, "application/json");
            status[i] = res ? res->status : -1;
        });
    for (auto& t : both) t.join();
    EXPECT_GE(count(status, 201), 1);
    EXPECT_EQ(count(status, 201) + count(status, 409), 2) << status[0] << " " << status[1];
    EXPECT_EQ(heldOf(*a, f.board, who.player), std::make_pair(1LL, 0LL));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::size_t settled = 0;
    for (const auto& lines : settledBy(fleet.verifiers, 2)) settled += lines.size();
    EXPECT_EQ(settled, 1u) << "played by one verifier, once";
    // A verifier elsewhere keeps the best run's replay, so any front can show it.
    for (auto& front : fleet.fronts) {
        auto best = front->client()->Get(
            ("/v1/boards/" + f.board + "/players/" + who.player + "/best/replay").c_str());
        ASSERT_TRUE(best);
        EXPECT_EQ(best->status, 200);
        EXPECT_EQ(best->body, nlohmann::json::parse(body)["replay"].get<std::string>());
    }

    // A player's limit counts runs on both fronts: an empty body is admitted, then refused.
    const test::SignedIn other = test::signIn(*b);
    std::vector<int> limited;
    for (int i = 0; i < 2 * kLimit; ++i) {
        auto res = (i % 2 ? a : b)
                       ->Post(("/v1/boards/" + f.board + "/runs").c_str(),
                              {{"Authorization", other.authorization()}}, "{}", "application/json");
        limited.push_back(res ? res->status : -1);
    }
    EXPECT_EQ(count(limited, 400), kLimit);
    EXPECT_EQ(count(limited, 429), kLimit);
}

// One front takes a burst while the other idles: every run waits in the one queue, none is
// refused for a full front, and both verifiers play them.
TEST(Queue, OneFrontsBurstIsPlayedByEveryVerifier) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    fleet.addFront({"--queue", "32"});
    fleet.addFront();
    fleet.addVerifier();
    fleet.addVerifier();
    ASSERT_TRUE(fleet.allStarted());
    test::RunFixture f;
    const std::vector<PlayedRun> runs = playRuns(*fleet.fronts[0]->client(), 3, 4, f.version);
    std::vector<int> status(runs.size(), -1);
    std::vector<std::thread> senders;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < runs.size(); ++i)
        senders.emplace_back([&, i] {
            auto res = fleet.fronts[0]->client()->Post(
                ("/v1/boards/" + f.board + "/runs").c_str(),
                {{"Authorization", runs[i].who.authorization()}}, runs[i].body, "application/json");
            status[i] = res ? res->status : -1;
        });
    for (auto& t : senders) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(count(status, 201), static_cast<int>(runs.size())) << "none answered 503";
    for (const auto& lines : settledBy(fleet.verifiers, runs.size()))
        EXPECT_GT(lines.size(), 0u) << "each verifier played";
    std::cout << "figure: " << runs.size()
              << " runs at once on one front, 2 verifiers: " << count(status, 503)
              << " answered 503, " << seconds << " s\n";
    expectEveryRunStoredOnce(*fleet.fronts[1]->client(), f.board, runs);
}

TEST(Queue, AFrontAndAVerifierKilledMidBurstLoseAndDoubleNothing) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    for (int i = 0; i < 2; ++i) {
        fleet.addFront();
        fleet.addVerifier();
    }
    ASSERT_TRUE(fleet.allStarted());
    test::RunFixture f;
    const std::vector<PlayedRun> runs = playRuns(*fleet.fronts[1]->client(), 4, 4, f.version);
    std::vector<std::vector<int>> seen(runs.size());
    std::vector<std::thread> clients;
    const std::vector<const test::BoardProcess*> fronts = fleet.frontsUp();
    for (std::size_t i = 0; i < runs.size(); ++i)
        clients.emplace_back([&, i] { seen[i] = sendUntilSettled(fronts, f.board, runs[i], i); });
    // The first verifier goes while it holds a run: stopped, it is looked at, and killed
    // when it holds one (or let go on and looked at again), and the first front with it.
    pqxx::connection db(fleet.database);
    const int pid = fleet.verifiers[0]->pid();
    const std::string itsLeases = "%:" + std::to_string(pid) + ":%";
    bool holding = false;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!holding && Clock::now() < deadline) {
        test::Stalled stopped(pid);
        pqxx::work w(db);
        holding = w.exec_params("SELECT count(*) FROM verify_jobs WHERE NOT done AND "
                                "lease_by LIKE $1",
                                itsLeases)[0][0]
                      .as<int>() > 0;
        w.commit();
        if (holding) {
            fleet.verifiers[0]->kill(); // still stopped: mid-run
            break;
        }
        stopped.resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(holding) << "the verifier never held a run";
    fleet.verifiers[0]->kill();
    fleet.fronts[0]->kill();
    for (auto& t : clients) t.join();
    int unsettled = 0;
    for (const std::vector<int>& s : seen)
        unsettled += s.empty() || (s.back() != 201 && s.back() != 409);
    EXPECT_EQ(unsettled, 0) << "every run answered as stored";
    expectEveryRunStoredOnce(*fleet.fronts[1]->client(), f.board, runs);
    const auto lines = settledBy(fleet.verifiers, runs.size());
    std::set<std::string> jobs;
    bool retaken = false;
    for (const auto& of : lines)
        for (const std::string& line : of) {
            jobs.insert(line.substr(0, line.find(" content")));
            retaken = retaken || line.find(" try 2:") != std::string::npos;
        }
    EXPECT_EQ(lines[0].size() + lines[1].size(), runs.size()) << "each run settled once";
    EXPECT_EQ(jobs.size(), runs.size());
    EXPECT_TRUE(retaken) << "the killed verifier's run was taken again";
}

// A rolling deploy: the fleet runs content A; a verifier of B comes, a front of B replaces
// the front of A, and only then does A's verifier go. Clients of both versions send runs all
// along: each is verified with its own content, and none is lost.
TEST(Queue, ARollingDeployOfASecondContentVersionLosesNoRun) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    test::ContentCopy b;
    test::RunFixture f;
    const std::string versionA = f.version, versionB = contentVersion(b.dir());
    ASSERT_NE(versionA, versionB);
    fleet.addFront();
    fleet.addVerifier();
    ASSERT_TRUE(fleet.fronts[0]->started());
    auto c = fleet.fronts[0]->client();
    const std::vector<PlayedRun> runsA = playRuns(*c, 2, 3, versionA);
    const std::vector<PlayedRun> runsB = playRuns(*c, 2, 3, versionB);

    std::atomic<int> otherContent{0};
    std::vector<std::thread> clients;
    // To the fronts up at the time, starting at `first`.
    auto send = [&](const PlayedRun& run, std::size_t first) {
        clients.emplace_back([&, run, first, fronts = fleet.frontsUp()] {
            sendUntilSettled(fronts, f.board, run, first, &otherContent);
        });
    };
    // Before any verifier of B: its runs are answered other-content and kept.
    send(runsB[0], 0);
    send(runsA[0], 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    test::VerifierProcess& verifierB = fleet.addVerifier(b.dir());
    ASSERT_TRUE(verifierB.started());
    for (std::size_t i = 1; i < 3; ++i) {
        send(runsA[i], 0);
        send(runsB[i], 0);
    }
    // The front of B comes up beside the front of A, which then goes.
    ASSERT_TRUE(fleet.addFront({}, b.dir()).started());
    for (std::size_t i = 3; i < runsA.size(); ++i) {
        send(runsA[i], 1);
        send(runsB[i], 0);
    }
    for (auto& t : clients) t.join();
    clients.clear();
    std::cout << "figure: runs of B answered other-content before B's verifier came, kept and "
                 "stored later: "
              << otherContent.load() << " of " << runsB.size() << "\n";
    fleet.fronts[0].reset(); // the front of A goes
    fleet.verifiers[0].reset();
    auto front = fleet.fronts[1]->client();
    std::vector<PlayedRun> all = runsA;
    all.insert(all.end(), runsB.begin(), runsB.end());
    expectEveryRunStoredOnce(*front, f.board, all);
    // B's verifier played exactly the runs of B.
    std::size_t ofB = 0;
    for (const std::string& line : verifierB.settled()) {
        EXPECT_NE(line.find("content " + versionB), std::string::npos) << line;
        ++ofB;
    }
    EXPECT_EQ(ofB, runsB.size());
}

// A verifier elsewhere refuses as the board itself does, in the transaction that settles
// the job: the seed spent, the refusal counted, the answer the same.
TEST(Queue, ARunRefusedThroughTheQueueSpendsItsSeedAndCountsAsRefused) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    ASSERT_TRUE(fleet.addFront().started());
    ASSERT_TRUE(fleet.addVerifier().started());
    test::RunFixture f;
    auto c = fleet.fronts[0]->client();
    const test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 2u);
    const std::string runs = "/v1/boards/" + f.board + "/runs";
    struct Case {
        const char* why;
        bool timed;
        long long scoreOff;
        const char* error;
    };
    const Case cases[] = {
        {"a claimed score the replay does not reach", false, 1, "score-mismatch"},
        {"a timed run sent the moment it started", true, 0, "too-fast"},
    };
    // The seeds are the board's, at random: a run that ends within seconds is too short for
    // one sent at once to be too fast, so such a seed is left unplayed.
    std::size_t next = 0;
    auto longRun = [&](std::uint64_t& seed, long long& score) {
        for (; next < seeds.size(); ++next) {
            seed = seeds[next];
            try {
                Replay r =
                    playRecordedRun(HOPLARK_SOURCE_DIR, f.settings, seed, 0.9, score, 300 * 300);
                if (static_cast<double>(r.frames()) / 300 > 5) {
                    ++next;
                    return r;
                }
            } catch (const std::runtime_error&) { // still going after five minutes
            }
        }
        ADD_FAILURE() << "no seed in hand gave a run of some seconds";
        return Replay{};
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        long long score = 0;
        std::uint64_t seed = 0;
        const Replay replay = longRun(seed, score);
        ASSERT_GT(replay.frames(), 0);
        if (k.timed) {
            auto started =
                c->Post(("/v1/seeds/" + std::to_string(seed) + "/start").c_str(),
                        {{"Authorization", who.authorization()}}, "", "application/json");
            ASSERT_TRUE(started && started->status == 200);
        }
        auto res = f.submit(*c, who, f.body(replay, score + k.scoreOff));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 422) << res->body;
        EXPECT_EQ(Json::parse(res->body).value("error", ""), k.error) << res->body;
        auto again = f.submit(*c, who, f.body(replay, score));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 409) << "the seed is spent: " << again->body;
    }
    EXPECT_EQ(heldOf(*c, f.board, who.player), std::make_pair(0LL, 2LL));
}

// A run whose verifiers keep dying (its job leased again and again) is answered as the
// board's own failure, its seed kept; sent again, it is played afresh.
TEST(Queue, ARunLeasedOnceTooOftenFailsTheBoardAndKeepsItsSeed) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    ASSERT_TRUE(fleet.addFront().started());
    test::RunFixture f;
    auto c = fleet.fronts[0]->client();
    const test::SignedIn who = test::signIn(*c);
    const std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_FALSE(seeds.empty());
    long long score = 0;
    const Replay replay = f.play(seeds[0], score);
    int first = -1;
    std::string firstBody;
    std::thread client([&] {
        auto res = f.submit(*fleet.fronts[0]->client(), who, f.body(replay, score));
        first = res ? res->status : -1;
        firstBody = res ? res->body : "";
    });
    // Three verifiers took it and went before one of them could settle it.
    pqxx::connection db(fleet.database);
    int marked = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (marked == 0 && Clock::now() < deadline) {
        pqxx::work w(db);
        marked = static_cast<int>(w.exec_params("UPDATE verify_jobs SET tries = 3 WHERE seed = $1",
                                                static_cast<std::int64_t>(seeds[0]))
                                      .affected_rows());
        w.commit();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(marked, 1);
    ASSERT_TRUE(fleet.addVerifier().started());
    client.join();
    EXPECT_EQ(first, 500) << firstBody;
    EXPECT_NE(firstBody.find("verifier"), std::string::npos) << firstBody;
    auto again = f.submit(*c, who, f.body(replay, score));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 201) << again->body;
    EXPECT_EQ(heldOf(*c, f.board, who.player), std::make_pair(1LL, 0LL));
}

// During a deploy one verifier may hold both versions: each run is played with its own.
TEST(Queue, AVerifierHoldingTwoContentVersionsPlaysEachRunWithItsOwn) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    test::ContentCopy b;
    test::RunFixture f;
    const std::string versionB = contentVersion(b.dir());
    ASSERT_TRUE(fleet.addFront().started());
    test::VerifierProcess& both =
        fleet.addVerifier(std::vector<std::string>{HOPLARK_SOURCE_DIR, b.dir()});
    ASSERT_TRUE(both.started());
    auto c = fleet.fronts[0]->client();
    std::vector<PlayedRun> runs = playRuns(*c, 1, 2, f.version);
    Json second = Json::parse(runs[1].body);
    second["contentVersion"] = versionB;
    runs[1].body = second.dump();
    for (const PlayedRun& run : runs) {
        auto res =
            c->Post(("/v1/boards/" + f.board + "/runs").c_str(),
                    {{"Authorization", run.who.authorization()}}, run.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 201) << res->body;
    }
    const auto lines = settledBy(fleet.verifiers, 2);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_NE(lines[0][0].find("content " + f.version), std::string::npos) << lines[0][0];
    EXPECT_NE(lines[0][1].find("content " + versionB), std::string::npos) << lines[0][1];
}

// A front of the queue is healthy while a verifier has said it is alive in the last seconds.
TEST(Queue, AFrontIsHealthyOnlyWhileAVerifierIsAlive) {
    Fleet fleet;
    if (!fleet.whyNot.empty()) GTEST_SKIP() << fleet.whyNot;
    ASSERT_TRUE(fleet.addFront().started());
    auto c = fleet.fronts[0]->client();
    auto health = [&] {
        auto res = c->Get("/healthz");
        return std::make_pair(res ? res->status : -1,
                              res ? Json::parse(res->body, nullptr, false) : Json());
    };
    auto [status, body] = health();
    EXPECT_EQ(status, 503) << "no verifier yet: " << body.dump();
    EXPECT_EQ(body["verifiers"].value("alive", -1), 0);
    test::VerifierProcess& v = fleet.addVerifier();
    ASSERT_TRUE(v.started());
    std::tie(status, body) = health();
    EXPECT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body["verifiers"]["contents"], Json::array({test::RunFixture().version}));
    v.kill();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (status == 200 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::tie(status, body) = health();
    }
    EXPECT_EQ(status, 503) << "its one verifier went: " << body.dump();
}

// The new options refuse a start that could not work, saying why.
TEST(Queue, AVerifierOrFrontThatCannotWorkIsRefusedAtStart) {
    const char* binary = std::getenv("HOPLARK_BOARD_BINARY");
    ASSERT_NE(binary, nullptr);
    struct Case {
        const char* arguments;
        const char* says;
    };
    for (const Case& k : {
             Case{"verifier --content .", "--postgres"},
             Case{"--port 0 --data /nonexistent/x --external-verifiers", "--postgres"},
             Case{"verifier --postgres x --content /nonexistent/content", "/nonexistent/content"},
             Case{"verifier --postgres x --content . --content . --settings s.json", "--settings"},
             Case{"--port 0 --postgres x --external-verifiers --queue-wait 0", "--queue-wait"},
         }) {
        SCOPED_TRACE(k.arguments);
        const test::CommandResult ran = test::runCommand(std::string(binary) + " " + k.arguments);
        EXPECT_EQ(ran.exitCode, 2) << ran.output;
        EXPECT_NE(ran.output.find(k.says), std::string::npos) << ran.output;
    }
}

} // namespace
} // namespace hop
