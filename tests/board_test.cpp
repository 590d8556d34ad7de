// The board end to end: a board process on 127.0.0.1, runs played headless by the game's own
// simulation and submitted over HTTP; forged, moved, foreign, unsigned and oversized runs
// refused with nothing stored; and many clients at once.

#include "app/deployment.h"
#include "app/run_replay.h"
#include "board/board_process.h"
#include "server/verify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hop {
namespace {

using Json = nlohmann::json;

struct Fixture {
    DeploymentSettings settings =
        loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
    std::string version = contentVersion(HOPLARK_SOURCE_DIR);
    std::string board = settings.leaderboardId;

    // A short run of the built-in player on `seed`.
    Replay play(std::uint64_t seed, long long& score) const {
        return playRecordedRun(HOPLARK_SOURCE_DIR, settings, seed, 0.5, score);
    }
    Json body(const Replay& replay, long long score) const {
        return Json{
            {"score", score}, {"contentVersion", version}, {"replay", formatReplay(replay)}};
    }
    httplib::Result submit(httplib::Client& c, const test::SignedIn& who, const Json& body) const {
        httplib::Headers headers = {{"Authorization", who.authorization()}};
        return c.Post(("/v1/boards/" + board + "/runs").c_str(), headers, body.dump(),
                      "application/json");
    }
    Json top(httplib::Client& c) const {
        auto res = c.Get(("/v1/boards/" + board + "/top?count=100").c_str());
        EXPECT_TRUE(res && res->status == 200);
        return res ? Json::parse(res->body)["scores"] : Json::array();
    }
    VerifyResult verifyHere(const Replay& replay, long long claimed) const {
        VerifyContext context{HOPLARK_SOURCE_DIR, settings, {}};
        return verifyRun(context, formatReplay(replay), claimed);
    }
};

TEST(Board, AVerifiedRunIsRankedAndEveryForgeryIsRefusedWithNothingStored) {
    test::BoardProcess board({"--workers", "2"});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn alice = test::signIn(*c);
    test::SignedIn bob = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, alice);
    ASSERT_EQ(seeds.size(), 5u) << "a player keeps a few seeds in hand";
    EXPECT_EQ(test::takeSeeds(*c, alice), seeds) << "asking again hands out no more";

    long long score = 0;
    Replay run = f.play(seeds[0], score);
    ASSERT_EQ(f.verifyHere(run, score).verdict, Verdict::Accepted);

    // A replay with one tap moved: the first move of a tap that changes how the run ends.
    Replay moved = run;
    bool found = false;
    for (auto it = run.input.begin(); it != run.input.end() && !found; ++it) {
        if (it->second.touches.empty()) continue;
        for (std::int64_t shift : {-40, 40, -15, 15}) {
            std::int64_t to = it->first + shift;
            if (to < 1 || to > run.frames() || run.input.count(to)) continue;
            Replay candidate = run;
            candidate.input[to] = candidate.input[it->first];
            candidate.input.erase(it->first);
            if (f.verifyHere(candidate, score).verdict != Verdict::Accepted) {
                moved = candidate;
                found = true;
                break;
            }
        }
    }
    ASSERT_TRUE(found) << "no single moved tap changed the run";
    Replay otherSeed = run;
    otherSeed.seed = seeds[0] + 1;
    std::string cut = formatReplay(run);
    cut.resize(cut.size() / 2);

    const std::string oversized(6 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        Json body;
        const test::SignedIn* who;
        int status;
    };
    test::SignedIn forger{alice.player, std::string(64, '0')};
    const Case refused[] = {
        {"claimed score raised by one", f.body(run, score + 1), &alice, 422},
        {"one tap moved", f.body(moved, score), &alice, 422},
        {"another content version",
         Json{{"score", score},
              {"contentVersion", "0123456789abcdef"},
              {"replay", formatReplay(run)}},
         &alice, 409},
        {"bad token", f.body(run, score), &forger, 401},
        {"another player's seed", f.body(run, score), &bob, 403},
        {"a seed never issued", f.body(otherSeed, score), &alice, 403},
        {"a damaged replay", Json{{"score", score}, {"contentVersion", f.version}, {"replay", cut}},
         &alice, 400},
        {"not a submission", Json{{"score", "many"}}, &alice, 400},
        {"oversized body",
         Json{{"score", score}, {"contentVersion", f.version}, {"replay", oversized}}, &alice, 413},
    };
    for (const Case& k : refused) {
        SCOPED_TRACE(k.name);
        auto res = f.submit(*c, *k.who, k.body);
        ASSERT_TRUE(res) << "no answer";
        EXPECT_EQ(res->status, k.status) << res->body;
        EXPECT_TRUE(Json::parse(res->body, nullptr, false).contains("error")) << res->body;
    }
    EXPECT_TRUE(f.top(*c).empty()) << "nothing stored for a refused run";

    auto accepted = f.submit(*c, alice, f.body(run, score));
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->status, 201) << accepted->body;
    EXPECT_EQ(Json::parse(accepted->body)["rank"], 1);
    auto again = f.submit(*c, alice, f.body(run, score));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409) << "a seed used twice";

    Json top = f.top(*c);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]["player"], alice.player);
    EXPECT_EQ(top[0]["score"], score);
    auto mine = c->Get(("/v1/boards/" + f.board + "/players/" + alice.player).c_str());
    ASSERT_TRUE(mine && mine->status == 200);
    EXPECT_EQ(Json::parse(mine->body)["rank"], 1);
    auto nobody = c->Get(("/v1/boards/" + f.board + "/players/" + bob.player).c_str());
    ASSERT_TRUE(nobody);
    EXPECT_EQ(nobody->status, 404);
    auto elsewhere = c->Get("/v1/boards/nosuchboard/top");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404);
}

TEST(Board, ManyClientsAtOnceLoseNothingAndCountNothingTwice) {
    // Four clients, three runs each, every run sent twice at once; a full queue answers 503
    // and the client sends that run again after Retry-After.
    test::BoardProcess board({"--workers", "2", "--queue", "2"});
    ASSERT_TRUE(board.started());
    Fixture f;
    constexpr int kClients = 4, kRuns = 3;
    struct Client {
        test::SignedIn who;
        std::vector<Json> bodies;
        std::vector<long long> scores;
    };
    std::vector<Client> clients(kClients);
    {
        auto c = board.client();
        for (Client& client : clients) {
            client.who = test::signIn(*c);
            std::vector<std::uint64_t> seeds = test::takeSeeds(*c, client.who);
            ASSERT_GE(seeds.size(), static_cast<std::size_t>(kRuns));
            for (int r = 0; r < kRuns; ++r) {
                long long score = 0;
                Replay run = f.play(seeds[r], score);
                client.bodies.push_back(f.body(run, score));
                client.scores.push_back(score);
            }
        }
    }
    std::atomic<int> stored{0}, refusedAsUsed{0}, busy{0}, other{0};
    std::vector<std::thread> threads;
    for (Client& client : clients)
        for (int copy = 0; copy < 2; ++copy)
            threads.emplace_back([&, copy] {
                auto c = board.client();
                for (const Json& body : client.bodies) {
                    for (int attempt = 0; attempt < 200; ++attempt) {
                        auto res = f.submit(*c, client.who, body);
                        if (res && res->status == 503) {
                            ++busy;
                            std::this_thread::sleep_for(std::chrono::milliseconds(50 + 25 * copy));
                            continue;
                        }
                        if (res && res->status == 201)
                            ++stored;
                        else if (res && res->status == 409)
                            ++refusedAsUsed;
                        else
                            ++other;
                        break;
                    }
                }
            });
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored.load(), kClients * kRuns);
    EXPECT_EQ(refusedAsUsed.load(), kClients * kRuns) << "the second copy of each run";
    EXPECT_EQ(other.load(), 0);
    RecordProperty("answered503", busy.load());

    auto c = board.client();
    Json top = f.top(*c);
    ASSERT_EQ(top.size(), static_cast<std::size_t>(kClients));
    for (const Client& client : clients) {
        long long best = *std::max_element(client.scores.begin(), client.scores.end());
        auto mine = c->Get(("/v1/boards/" + f.board + "/players/" + client.who.player).c_str());
        ASSERT_TRUE(mine && mine->status == 200);
        EXPECT_EQ(Json::parse(mine->body)["score"], best);
    }
}

} // namespace
} // namespace hop
