// Figures of the board, printed, not asserted (tools/board_figures.sh runs every part):
//   board_figures verify              verifications per second on one core, for runs of about
//                                     30 s, 2 min and 10 min of game time
//   board_figures load URL            accepted submissions per second at rising concurrency,
//                                     and where the board starts answering 503
//   board_figures burst URL           N clients connecting at the same moment, in rounds:
//                                     how many got an answer, and how long it took
//   board_figures fill STORE N        N players with one stored score each; STORE is a data
//                                     directory or postgres:CONNECTION
//   board_figures latency URL         top-ten and rank latency, p50 and p99

#include "app/deployment.h"
#include "app/run_replay.h"
#include "bench/board_player.h"
#include "server/store.h"
#include "server/verify.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using Json = nlohmann::json;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

hop::DeploymentSettings settings() {
    return hop::loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) +
                                       "/settings/deployment.json");
}

double gameSeconds(const hop::Replay& r) {
    double total = 0;
    for (const hop::FrameSteps::Run& run : r.steps.runs())
        total += run.seconds * static_cast<double>(run.count);
    return total;
}

int verify() {
    const hop::DeploymentSettings d = settings();
    hop::VerifyContext context{HOPLARK_SOURCE_DIR, d, {}};
    std::printf(
        "| run (game time) | frames | verifications per second, one core | seconds each |\n");
    std::printf("|---|---|---|---|\n");
    std::uint64_t seed = 1;
    for (double target : {30.0, 120.0, 600.0}) {
        // The built-in player at full skill, on seeds in turn, until a run of about that length.
        hop::Replay run;
        long long score = 0;
        for (;; ++seed) {
            run = hop::playRecordedRun(HOPLARK_SOURCE_DIR, d, seed, 1.0, score);
            double t = gameSeconds(run);
            if (t > target * 0.85 && t < target * 1.15) break;
        }
        ++seed;
        const std::string text = hop::formatReplay(run);
        const int repeats = target < 100 ? 10 : target < 300 ? 4 : 2;
        auto start = SteadyClock::now();
        for (int i = 0; i < repeats; ++i)
            if (hop::verifyRun(context, text, score).verdict != hop::Verdict::Accepted) {
                std::fprintf(stderr, "a run did not verify\n");
                return 1;
            }
        double each = Seconds(SteadyClock::now() - start).count() / repeats;
        std::printf("| %.0f s (score %lld, %zu bytes) | %lld | %.2f | %.3f |\n", gameSeconds(run),
                    score, text.size(), static_cast<long long>(run.frames()), 1 / each, each);
        std::fflush(stdout);
    }
    return 0;
}

struct Url {
    std::string host;
    int port;
};

Url parseUrl(const std::string& url) {
    std::string rest = url.substr(url.find("//") + 2);
    std::size_t colon = rest.find(':');
    return {rest.substr(0, colon), std::stoi(rest.substr(colon + 1))};
}

using Player = hop::bench::BoardPlayer;
using hop::bench::signIn;

int load(const std::string& url) {
    const hop::DeploymentSettings d = settings();
    const std::string version = hop::contentVersion(HOPLARK_SOURCE_DIR);
    Url u = parseUrl(url);
    httplib::Client c(u.host, u.port);
    // Short runs (a few seconds of game each), so the board's side is verification and store.
    struct Submission {
        std::string auth, body;
    };
    std::vector<Submission> runs;
    constexpr int kRuns = 600;
    while (static_cast<int>(runs.size()) < kRuns) {
        Player p = signIn(c);
        for (std::uint64_t seed : p.seeds) {
            long long score = 0;
            hop::Replay r = hop::playRecordedRun(HOPLARK_SOURCE_DIR, d, seed, 0.2, score);
            runs.push_back({p.auth, Json{{"score", score},
                                         {"contentVersion", version},
                                         {"replay", hop::formatReplay(r)}}
                                        .dump()});
        }
    }
    std::printf("| clients | submitted | accepted per second | 503 answers |\n|---|---|---|---|\n");
    std::size_t next = 0;
    const std::string path = "/v1/boards/" + d.leaderboardId + "/runs";
    for (int clients : {1, 2, 4, 8, 16, 32, 64}) {
        const std::size_t share = std::min<std::size_t>(runs.size() - next, clients * 6);
        if (share < static_cast<std::size_t>(clients)) break;
        std::atomic<std::size_t> taken{next};
        const std::size_t end = next + share;
        std::atomic<int> accepted{0}, busy{0}, other{0};
        auto start = SteadyClock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                httplib::Client client(u.host, u.port);
                client.set_read_timeout(120, 0);
                for (std::size_t k; (k = taken++) < end;) {
                    auto r = client.Post(path.c_str(), {{"Authorization", runs[k].auth}},
                                         runs[k].body, "application/json");
                    if (r && r->status == 201)
                        ++accepted;
                    else if (r && r->status == 503)
                        ++busy; // not sent again: the figure is where refusals start
                    else {
                        ++other;
                        std::fprintf(stderr, "refused: %d %s\n", r ? r->status : 0,
                                     r ? r->body.substr(0, 120).c_str()
                                       : ("no answer: " + httplib::to_string(r.error())).c_str());
                    }
                }
            });
        for (auto& t : threads) t.join();
        double seconds = Seconds(SteadyClock::now() - start).count();
        next = end;
        std::printf("| %d | %zu | %.1f | %d%s |\n", clients, share, accepted / seconds, busy.load(),
                    other ? " (and other refusals)" : "");
        std::fflush(stdout);
    }
    return 0;
}

// Every client opens its connection at the same moment, as a crowd does when a popular
// stream ends: the kernel holds the connections the board has not accepted yet in its listen
// queue, and drops the handshakes of those beyond it, which wait a second to try again.
int burst(const std::string& url) {
    Url u = parseUrl(url);
    constexpr int kClients = 64, kRounds = 20;
    std::vector<double> ms;
    int unanswered = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<double> times(kClients, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] {
                httplib::Client client(u.host, u.port);
                client.set_connection_timeout(10, 0);
                client.set_read_timeout(10, 0);
                ++ready;
                while (!go) std::this_thread::yield();
                auto t = SteadyClock::now();
                auto r = client.Get("/v1/board");
                if (r && r->status == 200)
                    times[i] = Seconds(SteadyClock::now() - t).count() * 1000;
            });
        while (ready < kClients) std::this_thread::yield();
        go = true;
        for (auto& t : threads) t.join();
        for (double t : times)
            if (t < 0)
                ++unanswered;
            else
                ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("| clients at once | rounds | answered | p50 ms | p99 ms | slowest ms |\n"
                "|---|---|---|---|---|---|\n");
    std::printf("| %d | %d | %zu of %d | %.2f | %.1f | %.1f |\n", kClients, kRounds, ms.size(),
                kClients * kRounds, ms.empty() ? 0.0 : ms[ms.size() / 2],
                ms.empty() ? 0.0 : ms[ms.size() * 99 / 100], ms.empty() ? 0.0 : ms.back());
    if (unanswered) std::printf("(%d got no answer within 10 s)\n", unanswered);
    return 0;
}

int fill(const std::string& where, long long count) {
    const bool postgres = where.rfind("postgres:", 0) == 0;
    // PostgreSQL commits each transaction on its own connection, so a few connections fill
    // it side by side; SQLite writes one at a time whatever the threads.
    const int threads = postgres ? 3 : 1;
    std::unique_ptr<hop::BoardStore> store =
        postgres ? hop::openPostgresStore(where.substr(9), threads) : hop::openSqliteStore(where);
    const std::string board = settings().leaderboardId;
    // Scores shaped like the built-in player's: most low, a long tail; drawn up front so
    // the scores do not depend on the threads.
    std::mt19937_64 random(7);
    std::vector<long long> scores(static_cast<std::size_t>(count));
    for (long long& score : scores)
        score = static_cast<long long>(std::exponential_distribution<>(1 / 120.0)(random));
    auto start = SteadyClock::now();
    std::atomic<long long> next{0};
    std::vector<std::thread> fillers;
    for (int t = 0; t < threads; ++t)
        fillers.emplace_back([&] {
            for (long long i; (i = next++) < count;) {
                std::string player = std::string("f").append(std::to_string(i));
                store->addPlayer(player, "-", 0);
                store->addSeed(player, i + 1, 0);
                store->addScore(board, player, i + 1, scores[static_cast<std::size_t>(i)], i);
            }
        });
    for (auto& t : fillers) t.join();
    std::fprintf(stderr, "filled %lld scores in %.0f s (%d threads)\n", count,
                 Seconds(SteadyClock::now() - start).count(), threads);
    return 0;
}

void percentiles(const char* what, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("| %s | %zu | %.2f | %.2f |\n", what, ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 99 / 100]);
}

int latency(const std::string& url, long long players) {
    const std::string board = settings().leaderboardId;
    Url u = parseUrl(url);
    httplib::Client c(u.host, u.port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    std::mt19937_64 random(11);
    std::vector<double> top, rank;
    for (int i = 0; i < 2000; ++i) {
        auto t = SteadyClock::now();
        auto r = c.Get(("/v1/boards/" + board + "/top?count=10").c_str());
        if (!r || r->status != 200) return 1;
        top.push_back(Seconds(SteadyClock::now() - t).count() * 1000);
        std::string player = std::string("f").append(std::to_string(random() % players));
        t = SteadyClock::now();
        r = c.Get(("/v1/boards/" + board + "/players/" + player).c_str());
        if (!r || r->status != 200) return 1;
        rank.push_back(Seconds(SteadyClock::now() - t).count() * 1000);
    }
    std::printf("| request | count | p50 ms | p99 ms |\n|---|---|---|---|\n");
    percentiles("top ten", top);
    percentiles("a player's best and rank", rank);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 1 && a[0] == "verify") return verify();
        if (a.size() == 2 && a[0] == "load") return load(a[1]);
        if (a.size() == 2 && a[0] == "burst") return burst(a[1]);
        if (a.size() == 3 && a[0] == "fill") return fill(a[1], std::stoll(a[2]));
        if (a.size() == 3 && a[0] == "latency") return latency(a[1], std::stoll(a[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board_figures: %s\n", e.what());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: board_figures verify | load URL | burst URL | fill STORE N | latency URL N\n");
    return 2;
}
