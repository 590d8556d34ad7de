// Figures of the board, printed, not asserted (tools/board_figures.sh runs every part):
//   board_figures verify              verifications per second on one core, for runs of about
//                                     30 s, 2 min and 10 min of game time
//   board_figures load URL            accepted submissions per second at rising concurrency,
//                                     and where the board starts answering 503
//   board_figures fill STORE N        N players with one stored score each; STORE is a data
//                                     directory or postgres:CONNECTION
//   board_figures latency URL         top-ten and rank latency, p50 and p99

#include "app/deployment.h"
#include "app/run_replay.h"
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
    for (float s : r.steps) total += s;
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

struct Player {
    std::string auth;
    std::vector<std::uint64_t> seeds;
};

Player signIn(httplib::Client& c) {
    auto r = c.Post("/v1/players", "", "application/json");
    if (!r || r->status != 201) throw std::runtime_error("sign-in failed");
    Json j = Json::parse(r->body);
    Player p{"Bearer " + j["player"].get<std::string>() + ":" + j["token"].get<std::string>(), {}};
    auto s = c.Post("/v1/seeds", {{"Authorization", p.auth}}, "", "application/json");
    if (!s || s->status != 200) throw std::runtime_error("no seeds");
    p.seeds = Json::parse(s->body)["seeds"].get<std::vector<std::uint64_t>>();
    return p;
}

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
                                     r ? r->body.substr(0, 120).c_str() : "(no answer)");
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

int fill(const std::string& where, long long count) {
    std::unique_ptr<hop::BoardStore> store = where.rfind("postgres:", 0) == 0
                                                 ? hop::openPostgresStore(where.substr(9), 1)
                                                 : hop::openSqliteStore(where);
    const std::string board = settings().leaderboardId;
    std::mt19937_64 random(7);
    auto start = SteadyClock::now();
    for (long long i = 0; i < count; ++i) {
        std::string player = std::string("f").append(std::to_string(i));
        store->addPlayer(player, "-", 0);
        store->addSeed(player, i + 1, 0);
        // Scores shaped like the built-in player's: most low, a long tail.
        long long score =
            static_cast<long long>(std::exponential_distribution<>(1 / 120.0)(random));
        store->addScore(board, player, i + 1, score, i);
    }
    std::fprintf(stderr, "filled %lld scores in %.0f s\n", count,
                 Seconds(SteadyClock::now() - start).count());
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
        if (a.size() == 3 && a[0] == "fill") return fill(a[1], std::stoll(a[2]));
        if (a.size() == 3 && a[0] == "latency") return latency(a[1], std::stoll(a[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board_figures: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: board_figures verify | load URL | fill STORE N | latency URL N\n");
    return 2;
}
