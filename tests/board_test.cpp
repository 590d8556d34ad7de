// The board end to end: a board process on 127.0.0.1, runs played headless by the game's own
// simulation and submitted over HTTP; forged, moved, foreign, unsigned and oversized runs
// refused with nothing stored; and many clients at once.

#include "app/autoplay.h"
#include "app/deployment.h"
#include "app/run_replay.h"
#include "app/run_watch.h"
#include "board/board_process.h"
#include "board/run_fixture.h"
#include "engine/registry.h"
#include "run/run_report.h"
#include "server/store.h"
#include "server/verify.h"
#include "services/local_services.h"

#include <gtest/gtest.h>
#ifdef HOPLARK_HAS_DESKTOP
#include <SDL.h>
#include <SDL_image.h>
#endif

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hop {
namespace {

using Json = nlohmann::json;

struct Fixture : test::RunFixture {
    Json top(httplib::Client& c) const {
        auto res = c.Get(("/v1/boards/" + board + "/top?count=100").c_str());
        EXPECT_TRUE(res && res->status == 200);
        return res ? Json::parse(res->body)["scores"] : Json::array();
    }
};

// The game records a run in the middle of a session, after other runs and scenes; the board
// plays it on a fresh engine. Both must give the same game over.
TEST(Board, RunsLaterInASessionVerifyOnAFreshEngine) {
    Fixture f;
    resetAllStatics();
    EngineConfig config;
    config.contentDir = HOPLARK_SOURCE_DIR;
    config.seed = 99;
    config.deployment = f.settings;
    Engine engine(config);
    engine.recorders().log.echo = false;
    // The house ad, which opens over the game every fourth run and holds its input.
    std::filesystem::path data = std::filesystem::temp_directory_path() /
                                 ("hoplark-board-session-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data);
    LocalServices services(
        engine,
        LocalServicesSetup{data.string(), SignIn::Succeeds, false, [](const std::string&) {}, {}});
    RunRecorder recorder(&engine);
    engine.setWatcher(&recorder);
    std::uint64_t nextSeed = 1000;
    engine.addSceneListener([&](const std::string& scene) {
        if (scene != f.settings.gameScene) return;
        engine.recorders().random.reseed(nextSeed);
        recorder.begin(nextSeed, scene, settingsText(f.settings), engine.frame());
        ++nextSeed;
    });
    engine.loadScene(f.settings.splashScene);
    // Short runs; the fifth comes after the first house ad.
    Autoplayer player(0.3, 5);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        player.startRun();
        RunResult result;
        bool ended = false;
        for (int frame = 0; frame < 400000 && !ended; ++frame) {
            player.beforeFrame(engine);
            engine.step(engine.targetFrameSeconds());
            ended = recorder.recording() && player.runEnded(engine, result);
        }
        ASSERT_TRUE(ended);
        Replay replay = recorder.finish(result.score);
        VerifyResult verdict = f.verify(replay, result.score);
        EXPECT_EQ(verdict.verdict, Verdict::Accepted) << verdict.message;
        EXPECT_EQ(verdict.frames, replay.frames());
        // As the play button would.
        engine.loadScene(f.settings.gameScene);
    }
    engine.setWatcher(nullptr);
    std::filesystem::remove_all(data);
}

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
    ASSERT_EQ(f.verify(run, score).verdict, Verdict::Accepted);
    // Each forgery the board plays spends its seed, so each is of a run of its own.
    long long raisedScore = 0, movedScore = 0, cutScore = 0;
    const Replay raised = f.play(seeds[1], raisedScore);
    const Replay toMove = f.play(seeds[2], movedScore);
    const Replay toCut = f.play(seeds[3], cutScore);

    // A replay with one tap moved: the first move of a tap that changes how the run ends.
    Replay moved = toMove;
    bool found = false;
    for (auto it = toMove.input.begin(); it != toMove.input.end() && !found; ++it) {
        if (it->second.touches.empty()) continue;
        for (std::int64_t shift : {-40, 40, -15, 15}) {
            std::int64_t to = it->first + shift;
            if (to < 1 || to > toMove.frames() || toMove.input.count(to)) continue;
            Replay candidate = toMove;
            candidate.input[to] = candidate.input[it->first];
            candidate.input.erase(it->first);
            if (f.verify(candidate, movedScore).verdict != Verdict::Accepted) {
                moved = candidate;
                found = true;
                break;
            }
        }
    }
    ASSERT_TRUE(found) << "no single moved tap changed the run";
    Replay otherSeed = run;
    otherSeed.seed = seeds[0] + 1;
    // Cut within its last lines, so its header still names the seed it spends.
    std::string cut = formatReplay(toCut);
    cut.resize(cut.size() - 30);

    const std::string oversized(6 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        Json body;
        const test::SignedIn* who;
        int status;
    };
    test::SignedIn forger{alice.player, std::string(64, '0')};
    const Case refused[] = {
        {"claimed score raised by one", f.body(raised, raisedScore + 1), &alice, 422},
        {"one tap moved", f.body(moved, movedScore), &alice, 422},
        {"another content version",
         Json{{"score", score},
              {"contentVersion", "0123456789abcdef"},
              {"replay", formatReplay(run)}},
         &alice, 409},
        {"bad token", f.body(run, score), &forger, 401},
        {"another player's seed", f.body(run, score), &bob, 403},
        {"a seed never issued", f.body(otherSeed, score), &alice, 403},
        {"a damaged replay",
         Json{{"score", cutScore}, {"contentVersion", f.version}, {"replay", cut}}, &alice, 400},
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
    // A run the board played and refused spent its seed: the true run on it comes too late.
    for (const auto& [replay, trueScore] :
         {std::pair{&raised, raisedScore}, {&toMove, movedScore}, {&toCut, cutScore}}) {
        auto late = f.submit(*c, alice, f.body(*replay, trueScore));
        ASSERT_TRUE(late);
        EXPECT_EQ(late->status, 409) << late->body;
    }
    EXPECT_TRUE(f.top(*c).empty());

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
    // Four clients, two runs each, every run sent twice at once; a full queue answers 503
    // and the client sends that run again after Retry-After.
    test::BoardProcess board({"--workers", "2", "--queue", "2"});
    ASSERT_TRUE(board.started());
    Fixture f;
    constexpr int kClients = 4, kRuns = 2;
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
                    // Bounded: a sanitizer build verifies slowly, but not this slowly.
                    for (int attempt = 0; attempt < 3000; ++attempt) {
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

TEST(Board, LimitsAndCrossOriginAnswers) {
    test::BoardProcess board(
        {"--workers", "1", "--runs-per-player", "1", "--allow-origin", "https://page.example"});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn who = test::signIn(*c);
    // The limit counts runs as they arrive, so even a refused one uses the minute's share.
    auto first = f.submit(*c, who, Json{{"score", 1}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 400);
    auto second = f.submit(*c, who, Json{{"score", 1}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 429);
    EXPECT_FALSE(second->get_header_value("Retry-After").empty());

    // Only the configured page's origin is answered for; a board configured for none
    // answers no origin at all.
    test::BoardProcess closed({"--workers", "1"});
    ASSERT_TRUE(closed.started());
    struct Case {
        const test::BoardProcess* board;
        const char* origin;
        bool allowed;
    };
    for (const Case k :
         {Case{&board, "https://page.example", true}, Case{&board, "https://other.example", false},
          Case{&closed, "https://page.example", false}}) {
        SCOPED_TRACE(std::string(k.origin) + (k.board == &closed ? " (no origin configured)" : ""));
        auto client = k.board->client();
        auto preflight =
            client->Options(("/v1/boards/" + f.board + "/runs").c_str(),
                            {{"Origin", k.origin},
                             {"Access-Control-Request-Method", "POST"},
                             {"Access-Control-Request-Headers", "authorization,content-type"}});
        ASSERT_TRUE(preflight);
        EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"),
                  k.allowed ? k.origin : "");
        const std::string headers = preflight->get_header_value("Access-Control-Allow-Headers");
        const std::string methods = preflight->get_header_value("Access-Control-Allow-Methods");
        EXPECT_EQ(headers.find("Authorization") != std::string::npos, k.allowed) << headers;
        EXPECT_EQ(headers.find("Content-Type") != std::string::npos, k.allowed) << headers;
        EXPECT_EQ(methods.find("POST") != std::string::npos, k.allowed) << methods;
        auto top = client->Get(("/v1/boards/" + f.board + "/top").c_str(), {{"Origin", k.origin}});
        ASSERT_TRUE(top && top->status == 200);
        EXPECT_EQ(top->get_header_value("Access-Control-Allow-Origin"), k.allowed ? k.origin : "");
        // A refusal reaches the page too, with the wait it asks for.
        auto refused = client->Post(("/v1/boards/" + f.board + "/runs").c_str(),
                                    {{"Origin", k.origin}}, "{}", "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
        EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"),
                  k.allowed ? k.origin : "");
        EXPECT_EQ(refused->get_header_value("Access-Control-Expose-Headers"),
                  k.allowed ? "Retry-After" : "");
    }
}

// Seeds still in the player's hand: a run the verifier could not finish leaves its seed unused.
bool inHand(httplib::Client& c, const test::SignedIn& who, std::uint64_t seed) {
    std::vector<std::uint64_t> seeds = test::takeSeeds(c, who);
    return std::find(seeds.begin(), seeds.end(), seed) != seeds.end();
}

// A run whose verifier refuses it at once, before playing: it starts the verifier process,
// and spends `seed`.
Json wrongSceneProbe(const Fixture& f, Replay run, long long score, std::uint64_t seed) {
    run.scene = "not-the-game";
    run.seed = seed;
    return f.body(run, score);
}

TEST(Board, AVerificationOverItsTimeLimitIsRefusedAndItsVerifierReplaced) {
    test::BoardProcess board({"--workers", "1", "--verify-seconds", "2"});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 3u);
    long long score = 0;
    const Replay run = f.play(seeds[0], score);
    auto started = f.submit(*c, who, wrongSceneProbe(f, run, score, seeds[1]));
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 422) << started->body;
    std::vector<int> verifiers = board.verifiers();
    ASSERT_EQ(verifiers.size(), 1u);

    {
        // A verifier that stops playing: the run goes past its limit, however fast the machine.
        test::Stalled stalled(verifiers[0]);
        auto res = f.submit(*c, who, f.body(run, score));
        ASSERT_TRUE(res) << "no answer";
        EXPECT_EQ(res->status, 422) << res->body;
        Json answer = Json::parse(res->body, nullptr, false);
        EXPECT_EQ(answer.value("error", ""), "timed-out") << res->body;
        EXPECT_NE(answer.value("message", "").find("within 2 s"), std::string::npos) << res->body;
        std::vector<int> now = board.verifiers();
        EXPECT_EQ(std::find(now.begin(), now.end(), verifiers[0]), now.end())
            << "the stalled verifier is killed";
    }
    EXPECT_TRUE(f.top(*c).empty()) << "nothing stored for the timed-out run";
    EXPECT_TRUE(inHand(*c, who, seeds[0])) << "the timed-out run's seed is still unused";

    // A fresh verifier answers the next run, not the board's own failure.
    auto again = f.submit(*c, who, wrongSceneProbe(f, run, score, seeds[2]));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 422) << again->body;
    EXPECT_EQ(Json::parse(again->body, nullptr, false).value("error", ""), "wrong-scene");
    EXPECT_EQ(board.verifiers().size(), 1u);
}

TEST(Board, AFullQueueAnswers503WithRetryAfterAndEveryRunIsStoredOnce) {
    // One verifier and one waiting place: with the verifier stalled, two runs at most are in
    // hand, so of kRuns sent at once at least kRuns - 2 are answered 503 at once.
    test::BoardProcess board({"--workers", "1", "--queue", "1", "--verify-seconds", "300"});
    ASSERT_TRUE(board.started());
    Fixture f;
    constexpr int kPlayers = 2, kRunsEach = 2, kRuns = kPlayers * kRunsEach;
    struct Run {
        test::SignedIn who;
        Json body;
        long long score = 0;
    };
    std::vector<Run> runs;
    auto c = board.client();
    for (int p = 0; p < kPlayers; ++p) {
        test::SignedIn who = test::signIn(*c);
        std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
        ASSERT_GT(seeds.size(), static_cast<std::size_t>(kRunsEach));
        for (int r = 0; r < kRunsEach; ++r) {
            Run run{who, {}, 0};
            const Replay replay = f.play(seeds[r], run.score);
            run.body = f.body(replay, run.score);
            if (runs.empty()) {
                auto started =
                    f.submit(*c, who, wrongSceneProbe(f, replay, run.score, seeds[kRunsEach]));
                ASSERT_TRUE(started);
                ASSERT_EQ(started->status, 422) << started->body;
            }
            runs.push_back(run);
        }
    }
    std::vector<int> verifiers = board.verifiers();
    ASSERT_EQ(verifiers.size(), 1u);

    test::Stalled stalled(verifiers[0]);
    std::mutex mutex;
    std::condition_variable changed;
    int refused = 0, stored = 0, other = 0;
    bool resumed = false;
    std::vector<std::string> retryAfter;
    std::vector<std::thread> threads;
    for (const Run& run : runs)
        threads.emplace_back([&, run] {
            auto client = board.client();
            // Bounded: each try waits the board's Retry-After, a few seconds.
            for (int attempt = 0; attempt < 40; ++attempt) {
                auto res = f.submit(*client, run.who, run.body);
                std::unique_lock lock(mutex);
                if (res && res->status == 503) {
                    ++refused;
                    const std::string header = res->get_header_value("Retry-After");
                    retryAfter.push_back(header);
                    changed.notify_all();
                    changed.wait(lock, [&] { return resumed; });
                    const int seconds = std::atoi(header.c_str());
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::seconds(std::clamp(seconds, 1, 10)));
                    continue;
                }
                if (res && res->status == 201)
                    ++stored;
                else
                    ++other;
                changed.notify_all();
                return;
            }
        });
    {
        std::unique_lock lock(mutex);
        // Bounded, so a board that holds more than it should fails here instead of hanging.
        const bool full = changed.wait_for(lock, std::chrono::seconds(120),
                                           [&] { return refused + other >= kRuns - 2; });
        EXPECT_TRUE(full) << "only " << refused << " answers of 503 with the verifier stalled";
        EXPECT_EQ(stored, 0) << "nothing verified while the verifier is stalled";
        resumed = true;
    }
    changed.notify_all();
    stalled.resume();
    for (auto& t : threads) t.join();

    EXPECT_GE(refused, kRuns - 2);
    for (const std::string& header : retryAfter)
        EXPECT_GT(std::atoi(header.c_str()), 0) << "Retry-After: \"" << header << "\"";
    EXPECT_EQ(stored, kRuns) << "every run stored once sent again";
    EXPECT_EQ(other, 0);
    Json top = f.top(*c);
    EXPECT_EQ(top.size(), static_cast<std::size_t>(kPlayers));
    for (int p = 0; p < kPlayers; ++p) {
        long long best = 0;
        for (int r = 0; r < kRunsEach; ++r) best = std::max(best, runs[p * kRunsEach + r].score);
        auto mine = c->Get(
            ("/v1/boards/" + f.board + "/players/" + runs[p * kRunsEach].who.player).c_str());
        ASSERT_TRUE(mine && mine->status == 200);
        EXPECT_EQ(Json::parse(mine->body)["score"], best);
    }
    // Counted from the board's own file: every run once.
    EXPECT_EQ(openSqliteStore(board.dataDir())->runCount(f.board), kRuns);
}

TEST(Board, ACrowdConnectingAtOnceWaitsInTheListenQueueAndIsServed) {
    // 64 players opening the game at the same moment while the board is busy: with the board
    // stopped nothing is accepted, so every connection must fit the kernel's listen queue.
    test::BoardProcess board({"--workers", "1"});
    ASSERT_TRUE(board.started());
    constexpr int kCrowd = 64;
    std::vector<int> sockets;
    int connected = 0;
    {
        test::Stalled stalled(board.pid());
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(board.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < kCrowd; ++i) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(s, 0);
            sockets.push_back(s);
            int rc = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << "connect: " << std::strerror(errno);
        }
        // A handshake the queue has no room for is dropped and sent again a second later,
        // so a short queue shows here as connections still pending at the deadline.
        std::vector<bool> done(kCrowd, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (connected < kCrowd && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> pending;
            for (int i = 0; i < kCrowd; ++i)
                if (!done[i]) pending.push_back({sockets[i], POLLOUT, 0});
            if (::poll(pending.data(), pending.size(), 100) <= 0) continue;
            for (const pollfd& p : pending) {
                if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                EXPECT_EQ(error, 0) << std::strerror(error);
                std::size_t i = std::find(sockets.begin(), sockets.end(), p.fd) - sockets.begin();
                done[i] = true;
                ++connected;
            }
        }
    }
    EXPECT_EQ(connected, kCrowd)
        << "connections the board's listen queue held while it was stopped";

    // Resumed, the board answers every one of them.
    int answered = 0;
    const std::string request =
        "GET /v1/board HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (int s : sockets) {
        ::fcntl(s, F_SETFL, 0);
        timeval wait{60, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string answer;
        if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
        ::close(s);
    }
    EXPECT_EQ(answered, kCrowd);
}

// The game itself, headless, with deployment settings that name the board.
struct Game {
    std::filesystem::path dir;
    explicit Game(const std::string& boardUrl) {
        dir = std::filesystem::temp_directory_path() /
              ("hoplark-board-game-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter()++));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        Json settings = Json::parse(
            std::ifstream(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json"));
        settings["boardUrl"] = boardUrl;
        std::ofstream(dir / "settings.json") << settings.dump();
        // A person, as far as anyone can tell: a tap every 97 frames. The game never sends the
        // built-in player's runs.
        std::ofstream taps(dir / "taps.txt");
        for (long long frame = 200; frame < 2'000'000; frame += 97) taps << frame << " tap\n";
    }
    void pointAt(const std::string& boardUrl) const {
        Json settings = Json::parse(std::ifstream(dir / "settings.json"));
        settings["boardUrl"] = boardUrl;
        std::ofstream(dir / "settings.json") << settings.dump();
    }
    ~Game() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // The scores of the runs it played, in order.
    // `onLine` sees each line the game prints, as it prints it.
    std::vector<long long> play(int runs, int seed, const std::string& extra = "",
                                const std::function<void(const std::string&)>& onLine = {}) {
        const char* binary = std::getenv("HOPLARK_BINARY");
        EXPECT_TRUE(binary) << "HOPLARK_BINARY is not set (ctest sets it)";
        if (!binary) return {};
        std::string command =
            std::string(binary) + " --headless --input " + (dir / "taps.txt").string() +
            " --runs " + std::to_string(runs) + " --seed " + std::to_string(seed) + " --settings " +
            (dir / "settings.json").string() + " --data-dir " + (dir / "data").string() + " " +
            extra + " 2>>" + (dir / "game.log").string();
        std::vector<long long> scores;
        FILE* out = ::popen(command.c_str(), "r");
        char line[512];
        std::regex run(R"(^run [0-9]+: score ([0-9]+),)");
        while (out && std::fgets(line, sizeof line, out)) {
            if (onLine) onLine(line);
            std::cmatch m;
            if (std::regex_search(line, m, run)) scores.push_back(std::stoll(m[1]));
        }
        EXPECT_EQ(out ? ::pclose(out) : -1, 0) << command;
        return scores;
    }
    Json stored() const {
        std::ifstream in(dir / "data" / "board.json");
        return in ? Json::parse(in, nullptr, false) : Json();
    }
};

TEST(Board, TheGamesOwnServiceSendsItsRunsAndRunsPlayedOfflineWaitAndGoOnce) {
    Fixture f;
    std::string data = (std::filesystem::temp_directory_path() /
                        ("hoplark-board-kept-" + std::to_string(::getpid())))
                           .string();
    std::filesystem::remove_all(data);
    auto board =
        std::make_unique<test::BoardProcess>(std::vector<std::string>{"--workers", "2"}, data);
    ASSERT_TRUE(board->started());
    const std::string url = board->url();

    // Online: signs in, takes seeds, and every run played on a seed reaches the board. The
    // verifiers are held until a second after the series ends, so the game's last seconds
    // wait on runs the board counts as seeds in hand and has no new seed to give.
    Game first(url), second(url);
    std::atomic<bool> seriesOver{false};
    std::thread holder([&] {
        std::vector<std::unique_ptr<test::Stalled>> held;
        std::set<int> seen;
        while (!seriesOver) { // each verifier as it starts
            for (int verifier : board->verifiers())
                if (seen.insert(verifier).second)
                    held.push_back(std::make_unique<test::Stalled>(verifier));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    std::vector<long long> scores = first.play(3, 2, "", [&](const std::string& line) {
        if (line.rfind("summary:", 0) == 0) seriesOver = true;
    });
    seriesOver = true;
    holder.join();
    ASSERT_EQ(scores.size(), 3u);
    Json kept = first.stored();
    ASSERT_TRUE(kept.is_object());
    EXPECT_TRUE(kept["waiting"].empty()) << "every run answered";
    EXPECT_GE(kept["seeds"].size(), 3u) << "seeds in hand for the next runs";
    // At sign-in, at each run's start and after each stored run at most, not again and again.
    EXPECT_LE(board->requests("POST", "/v1/seeds"), 1u + 2u * scores.size());
    std::string player = kept["player"];
    auto c = board->client();
    auto mine = c->Get(("/v1/boards/" + f.board + "/players/" + player).c_str());
    ASSERT_TRUE(mine && mine->status == 200);
    long long best = Json::parse(mine->body)["score"];
    EXPECT_NE(std::find(scores.begin(), scores.end(), best), scores.end())
        << "the board's best is one of the runs played";
    std::vector<long long> others = second.play(2, 5);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(f.top(*c).size(), 2u) << "two players on one board";
    const std::int64_t storedOnline = static_cast<std::int64_t>(f.top(*c).size());

    // Offline: the runs are played on seeds in hand and wait in the data directory.
    c.reset();
    board.reset();
    std::vector<long long> offline = first.play(2, 7);
    ASSERT_EQ(offline.size(), 2u);
    EXPECT_EQ(first.stored()["waiting"].size(), 2u);

    // Back online at the same address: the waiting runs go at the next start, and only once.
    const std::string port = url.substr(url.rfind(':') + 1);
    board = std::make_unique<test::BoardProcess>(
        std::vector<std::string>{"--workers", "2", "--port", port}, data);
    ASSERT_TRUE(board->started());
    ASSERT_EQ(board->url(), url);
    Game again(board->url());
    std::filesystem::copy(first.dir / "data", again.dir / "data",
                          std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::recursive);
    again.play(1, 9, "--signed-out"); // sends nothing: not signed in
    EXPECT_EQ(again.stored()["waiting"].size(), 2u);
    // Each start sends what waits; a slow build may need a second start to finish.
    for (int start = 0; start < 4 && !again.stored()["waiting"].empty(); ++start)
        again.play(1, 9 + start);
    EXPECT_TRUE(again.stored()["waiting"].empty());
    c = board->client();
    auto after = c->Get(("/v1/boards/" + f.board + "/players/" + player).c_str());
    ASSERT_TRUE(after && after->status == 200);
    long long bestAfter = Json::parse(after->body)["score"];
    EXPECT_GE(bestAfter, std::max(offline[0], offline[1]))
        << "the offline runs were stored; the game said:\n"
        << std::string(
               std::istreambuf_iterator<char>(std::ifstream(again.dir / "game.log").rdbuf()), {});
    EXPECT_EQ(static_cast<std::int64_t>(f.top(*c).size()), storedOnline);
    c.reset();
    board.reset();
    std::filesystem::remove_all(data);
}

// A first start on a board that answers sign-in late: the splash waits for the seed, and the
// first run plays on it and is stored. The board is held stopped while the game starts.
TEST(Board, AFirstStartWhoseSignInAnswersLatePlaysItsFirstRunOnAnIssuedSeed) {
    Fixture f;
    test::BoardProcess board;
    ASSERT_TRUE(board.started());
    Game game(board.url());
    std::vector<long long> scores;
    {
        auto stalled = std::make_unique<test::Stalled>(board.pid());
        std::thread player([&] { scores = game.play(1, 3); });
        // Well inside the splash's wait for a seed, which the game counts from its own start.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        stalled.reset();
        player.join();
    }
    ASSERT_EQ(scores.size(), 1u);
    Json kept = game.stored();
    ASSERT_TRUE(kept.is_object());
    EXPECT_TRUE(kept["waiting"].empty()) << "the first run went to the board";
    auto c = board.client();
    auto mine =
        c->Get(("/v1/boards/" + f.board + "/players/" + kept["player"].get<std::string>()).c_str());
    ASSERT_TRUE(mine && mine->status == 200) << "no run of this player was stored";
    EXPECT_EQ(Json::parse(mine->body)["score"].get<long long>(), scores[0]);
}

TEST(Board, AGamePointedAtAnotherBoardSignsInThereAndKeepsEachBoardsPlayerToItself) {
    Fixture f;
    test::BoardProcess first, second;
    ASSERT_TRUE(first.started() && second.started());
    Game game(first.url());
    ASSERT_EQ(game.play(1, 2).size(), 1u);
    Json kept = game.stored();
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(kept["board"], first.url());
    const std::string player = kept["player"], token = kept["token"];

    // Another board never sees the first one's token: it issues a player of its own.
    game.pointAt(second.url());
    ASSERT_EQ(game.play(1, 3).size(), 1u);
    kept = game.stored();
    EXPECT_EQ(kept["board"], second.url());
    EXPECT_NE(kept["player"], player);
    EXPECT_NE(kept["token"], token);
    EXPECT_EQ(kept["others"][first.url()]["token"], token) << "the first board's player is kept";
    auto c = second.client();
    auto there = c->Get(("/v1/boards/" + f.board + "/players/" + player).c_str());
    ASSERT_TRUE(there);
    EXPECT_EQ(there->status, 404) << "the first board's player is unknown to the second";

    // Pointed back, the game is the first board's player again.
    game.pointAt(first.url());
    ASSERT_EQ(game.play(1, 4).size(), 1u);
    kept = game.stored();
    EXPECT_EQ(kept["player"], player);
    EXPECT_EQ(kept["token"], token);
    EXPECT_TRUE(kept["others"].contains(second.url()));
}

// A player's best run is kept with its replay; another game fetches it and plays it in the
// game itself to the same end, and watching keeps nothing, uses no seed and sends no run.
TEST(Board, ABestRunIsWatchedToItsScoreAndWatchingKeepsAndSendsNothing) {
    test::BoardProcess board({"--workers", "2"});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn alice = test::signIn(*c);
    test::SignedIn bob = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, alice);
    // Three runs of three scores: the middle one first, then a worse, then a better.
    std::map<long long, Replay> byScore;
    for (std::uint64_t seed : seeds) {
        long long score = 0;
        Replay run = f.play(seed, score);
        byScore.emplace(score, run);
        if (byScore.size() == 3) break;
    }
    ASSERT_EQ(byScore.size(), 3u) << "five seeds gave fewer than three scores";
    auto low = byScore.begin(), mid = std::next(low), high = std::next(mid);
    const std::string path = "/v1/boards/" + f.board + "/players/" + alice.player + "/best/replay";
    auto none = c->Get(path.c_str());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404) << "no run yet";
    // (the run sent, the run whose replay is then served)
    for (auto [sent, served] : {std::pair(mid, mid), {low, mid}, {high, high}}) {
        SCOPED_TRACE("sent " + std::to_string(sent->first));
        auto res = f.submit(*c, alice, f.body(sent->second, sent->first));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 201) << res->body;
        auto kept = c->Get(path.c_str());
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->status, 200);
        EXPECT_EQ(kept->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(kept->body, formatReplay(served->second));
    }
    auto bobs =
        c->Get(("/v1/boards/" + f.board + "/players/" + bob.player + "/best/replay").c_str());
    ASSERT_TRUE(bobs);
    EXPECT_EQ(bobs->status, 404) << "a player with no run";
    auto elsewhere = c->Get(("/v1/boards/other/players/" + alice.player + "/best/replay").c_str());
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404) << "another board's";
    auto posted = c->Post(path.c_str(), "", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);

    // Another player's game, signed in on the splash with seeds in hand, watches it.
    Game watcher(board.url());
    const std::vector<long long> own = watcher.play(1, 3);
    ASSERT_EQ(own.size(), 1u) << "the watcher's own run, for a best of its own";
    // That run's replay is kept on the device, for its own rankings to watch.
    const Json keptRun =
        Json::parse(std::ifstream(watcher.dir / "data" / "best-run.json"), nullptr, false);
    ASSERT_TRUE(keptRun.is_object());
    EXPECT_EQ(keptRun["score"], own[0]);
    EXPECT_EQ(f.verify(parseReplay(keptRun["replay"].get<std::string>(), "best-run.json"), own[0])
                  .verdict,
              Verdict::Accepted);
    const Json before = watcher.stored();
    ASSERT_TRUE(before.is_object());
    auto readFile = [&](const char* name) {
        std::ifstream in(watcher.dir / "data" / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string prefsBefore = readFile("preferences.json");
    const std::string keptBefore = readFile("best-run.json");
    const std::string scoresBefore = readFile("leaderboard.json");
    const std::size_t runsPosted = board.requests("POST", "/v1/boards/" + f.board + "/runs");
    const std::int64_t runsStored = static_cast<std::int64_t>(f.top(*c).size());

    const char* binary = std::getenv("HOPLARK_BINARY");
    ASSERT_TRUE(binary);
    const std::string command = std::string(binary) + " --headless --settings " +
                                (watcher.dir / "settings.json").string() + " --data-dir " +
                                (watcher.dir / "data").string() + " --watch-best " + alice.player +
                                " 2>>" + (watcher.dir / "game.log").string();
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    std::string printed;
    char line[512];
    while (std::fgets(line, sizeof line, out)) printed += line;
    const int status = ::pclose(out);
    EXPECT_EQ(status, 0) << printed << "\n" << readFile("../game.log");
    EXPECT_EQ(printed, "watched: " + alice.player + ", score " + std::to_string(high->first) +
                           ", frames " + std::to_string(high->second.frames()) + ", as recorded\n");

    EXPECT_EQ(readFile("preferences.json"), prefsBefore) << "no best score, no ad count";
    EXPECT_EQ(readFile("leaderboard.json"), scoresBefore) << "no score on this device";
    EXPECT_EQ(readFile("best-run.json"), keptBefore) << "a watched run is not the device's";
    const Json after = watcher.stored();
    for (const Json& seed : before["seeds"])
        EXPECT_NE(std::find(after["seeds"].begin(), after["seeds"].end(), seed),
                  after["seeds"].end())
            << "seed " << seed << " was played";
    EXPECT_TRUE(after["waiting"].empty()) << "no run waits to be sent";
    EXPECT_EQ(board.requests("POST", "/v1/boards/" + f.board + "/runs"), runsPosted);
    EXPECT_EQ(static_cast<std::int64_t>(f.top(*c).size()), runsStored);
    EXPECT_EQ(
        Json::parse(
            c->Get(("/v1/boards/" + f.board + "/players/" + alice.player).c_str())->body)["score"],
        high->first);
}

#ifdef HOPLARK_HAS_DESKTOP
// The window watches a best run under its banner: the picture the game's own screenshot
// option takes shows the banner's gold line at the bottom, where a run shows none.
TEST(Board, TheWatchingBannerShowsInTheWindowUnderXvfb) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb); no virtual display";
    test::BoardProcess board({"--workers", "1"});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn alice = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, alice);
    long long score = 0;
    Replay run = f.play(seeds.at(0), score);
    auto res = f.submit(*c, alice, f.body(run, score));
    ASSERT_TRUE(res && res->status == 201);

    Game watcher(board.url());
    const std::filesystem::path shot = watcher.dir / "watching.png",
                                dump = watcher.dir / "watching.json";
    const char* binary = std::getenv("HOPLARK_BINARY");
    ASSERT_TRUE(binary);
    std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" ") +
                          "xvfb-run -a -s '-screen 0 1920x1920x24' '" + binary + "' --settings '" +
                          (watcher.dir / "settings.json").string() + "' --data-dir '" +
                          (watcher.dir / "data").string() + "' --watch-best " + alice.player +
                          " --frames 1500 --screenshot '" + shot.string() + "' --dump '" +
                          dump.string() + "' 2>> '" + (watcher.dir / "game.log").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dump);
    const std::string state(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(state.find("\"" + watchingLine(alice.player.substr(0, 7), score) + "\""),
              std::string::npos)
        << "the banner names the player and the score";

    SDL_Surface* loaded = IMG_Load(shot.string().c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->w, 540);
    ASSERT_EQ(image->h, 960);
    // The scenes' gold (#ffd34d) in the band of the banner's line, 96 pixels a unit.
    int gold = 0;
    for (int y = 780; y < 840; ++y)
        for (int x = 0; x < image->w; ++x) {
            const auto* p = static_cast<const Uint8*>(image->pixels) + y * image->pitch + x * 4;
            gold += p[0] > 220 && p[1] > 180 && p[1] < 235 && p[2] < 130;
        }
    SDL_FreeSurface(image);
    EXPECT_GT(gold, 300) << "no banner line in the picture";
}
#endif

} // namespace
} // namespace hop
