// The client's side of tools/board_scale_figures.py, which starts PostgreSQL and the boards
// and reads their processes' CPU time. Figures are printed as one JSON line, not asserted.
//   board_scale runs URL STATS N SKILL CLIENTS   N runs of the built-in player at SKILL, played
//       here as a person's would be recorded, then sent by CLIENTS at once
//   board_scale reads URL STATS SECONDS CLIENTS  top-ten and player reads for SECONDS
//   board_scale burst URL STATS N                N requests at the same moment
// STATS is a libpq connection to the server's postgres database and the board's database
// name after a space and "|": "host=/tmp/x user=hoplark dbname=postgres|board". Between
// phases it prints "ready" and waits for a line on standard input, so the caller can read the
// processes' CPU time around the work alone.

#include "app/deployment.h"
#include "app/run_replay.h"
#include "bench/board_player.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <thread>

namespace {

using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Both parts go straight to an httplib::Client, so the port is kept as a number and no path is
// stored.
struct Url {
    std::string host;
    int port = 0;
};

Url parseUrl(const std::string& url) {
    std::string rest = url.substr(url.find("//") + 2);
    std::size_t colon = rest.find(':');
    return {rest.substr(0, colon), std::stoi(rest.substr(colon + 1))};
}

// The database server's own counts, read from another database so that reading them adds no
// transaction to the board's.
class Stats {
public:
    // With "host=/tmp/x user=hoplark dbname=postgres|board", the text before the bar becomes the
    // connection string and "board" the name the queries filter on. The application name added
    // here must stay the same as the one connections() leaves out, or the bench could count its
    // own connections.
    explicit Stats(const std::string& connectionAndDatabase)
        : c_(connectionAndDatabase.substr(0, connectionAndDatabase.find('|')) +
             " application_name=hoplark-figures"),
          database_(connectionAndDatabase.substr(connectionAndDatabase.find('|') + 1)) {}

    // The counts are running totals, so only the difference between two snapshots says anything
    // about a phase. The lsn is the write-ahead log position of the whole server, not of one
    // database.
    struct Snapshot {
        double commits = 0, rollbacks = 0, bytes = 0;
        std::string lsn;
    };
    // Backends report their counts when a transaction ends, at most once a second, and an
    // idle one after ten seconds: the wait lets every count of the phase arrive.
    Snapshot take(bool settle = true) {
        if (settle) std::this_thread::sleep_for(std::chrono::seconds(11));
        // A nontransaction opens no transaction block around the query. It lives only until the
        // method returns, which matters because a pqxx connection allows one open transaction
        // object at a time and the other methods use the same c_.
        pqxx::nontransaction w(c_);
        pqxx::result r =
            w.exec_params("SELECT xact_commit, xact_rollback, pg_database_size(datname), "
                          "pg_current_wal_lsn()::text FROM pg_stat_database WHERE datname = $1",
                          database_);
        return {r[0][0].as<double>(), r[0][1].as<double>(), r[0][2].as<double>(),
                r[0][3].as<std::string>()};
    }
    // pg_wal_lsn_diff subtracts its second argument from its first, so the later position goes
    // first to give a positive number of bytes. Callers pass the snapshots in time order.
    double walBytes(const Snapshot& from, const Snapshot& to) {
        pqxx::nontransaction w(c_);
        return w
            .exec_params("SELECT pg_wal_lsn_diff($1::pg_lsn, $2::pg_lsn)", to.lsn, from.lsn)[0][0]
            .as<double>();
    }
    // The board's connections now (any application name: an older board names none).
    int connections() {
        pqxx::nontransaction w(c_);
        return w
            .exec_params("SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND "
                         "application_name <> 'hoplark-figures'",
                         database_)[0][0]
            .as<int>();
    }

private:
    // One connection serves one thread at a time, which is why sampleWhile opens a Stats of its
    // own instead of borrowing its caller's.
    pqxx::connection c_;
    std::string database_;
};

// The most connections seen while `work` runs.
int sampleWhile(const std::string& connectionAndDatabase, const std::function<void()>& work) {
    Stats sampler(connectionAndDatabase);
    std::atomic<bool> done{false};
    // A plain int is enough: only the sampling thread writes it while the work runs, and it is
    // read after join().
    int most = 0;
    std::thread t([&] {
        while (!done) {
            // Samples lie at least 2 ms apart, plus the time of the query, so a shorter peak can
            // fall between two of them. The result is the highest count seen, not a guaranteed
            // maximum.
            most = std::max(most, sampler.connections());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    // The flag has to be set before the join, since the sampling loop ends only when it sees it.
    done = true;
    t.join();
    return most;
}

// std::endl flushes, so a caller reading through a pipe sees the word at once. The content of the
// answering line is ignored, and the end of input also lets the program go on.
void waitForCaller() {
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

using Player = hop::bench::BoardPlayer;
using hop::bench::signIn;

// Steps are stored as runs of equal length, so each contributes length times count: 300 steps of
// 1/60 s and 60 of 1/30 s make 5 + 2 = 7 seconds.
double gameSeconds(const hop::Replay& r) {
    double total = 0;
    for (const hop::FrameSteps::Run& run : r.steps.runs())
        total += run.seconds * static_cast<double>(run.count);
    return total;
}

// All runs are played and turned into request bodies before the first snapshot, so neither the
// playing nor the sign-ins count as the board's work. The clients then only send, and the figures
// come from the difference between the snapshots on either side.
int runs(const std::string& url, const std::string& stats, int count, double skill, int clients) {
    const hop::DeploymentSettings d =
        hop::loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
    const std::string version = hop::contentVersion(HOPLARK_SOURCE_DIR);
    const Url u = parseUrl(url);
    httplib::Client c(u.host, u.port);
    // The header travels with the body because the runs belong to several players, and each must
    // be sent by the player who was handed its seed.
    struct Submission {
        std::string auth, body;
    };
    std::vector<Submission> all;
    double game = 0, bytes = 0;
    // Signs in as many players as the seeds require. If each were handed 10 seeds, 25 runs would
    // take three players, with five seeds of the last left unused.
    while (static_cast<int>(all.size()) < count) {
        Player p = signIn(c);
        for (std::uint64_t seed : p.seeds) {
            if (static_cast<int>(all.size()) >= count) break;
            long long score = 0;
            hop::Replay r = hop::playRecordedRun(HOPLARK_SOURCE_DIR, d, seed, skill, score);
            const std::string text = hop::formatReplay(r);
            game += gameSeconds(r);
            bytes += static_cast<double>(text.size());
            all.push_back(
                {p.auth,
                 Json{{"score", score}, {"contentVersion", version}, {"replay", text}}.dump()});
        }
    }
    Stats s(stats);
    // Taken before "ready", so the settling wait falls outside the caller's measurement and the
    // commits of the sign-ins above are already in the totals.
    const Stats::Snapshot before = s.take();
    waitForCaller();
    const std::string path = "/v1/boards/" + d.leaderboardId + "/runs";
    // The clients share this index as a queue. Each next++ hands out a different run, so with
    // three runs and two clients the indexes 0, 1 and 2 are each taken once, and a client stops
    // when it draws 3 or more.
    std::atomic<std::size_t> next{0};
    std::atomic<int> accepted{0};
    std::map<int, int> others;
    std::mutex othersMutex;
    const auto start = SteadyClock::now();
    const int most = sampleWhile(stats, [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                httplib::Client client(u.host, u.port);
                client.set_read_timeout(300, 0);
                for (std::size_t k; (k = next++) < all.size();) {
                    // A busy board asks for the run again later, as the game does.
                    for (;;) {
                        auto r = client.Post(path.c_str(), {{"Authorization", all[k].auth}},
                                             all[k].body, "application/json");
                        // The same run is sent again after 200 ms, without a limit on attempts. A
                        // 503 therefore never appears among the refused, but its waits are part of
                        // the wall time.
                        if (r && r->status == 503) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                            continue;
                        }
                        if (r && r->status == 201)
                            ++accepted;
                        else {
                            std::lock_guard lock(othersMutex);
                            // A request that got no answer, for example after a timeout, is
                            // counted under -1. Each run ends either here or in accepted, so
                            // together they add up to the number of runs.
                            ++others[r ? r->status : -1];
                        }
                        break;
                    }
                }
            });
        for (auto& t : threads) t.join();
    });
    const double wall = Seconds(SteadyClock::now() - start).count();
    // The caller is told before the second snapshot, so it can read the CPU time right after the
    // work and not after the eleven seconds of settling.
    waitForCaller();
    const Stats::Snapshot after = s.take();
    Json refused = Json::object();
    for (const auto& [status, n] : others) refused[std::to_string(status)] = n;
    std::cout << Json{{"runs", count},
                      {"accepted", accepted.load()},
                      {"refused", refused},
                      {"wallSeconds", wall},
                      {"gameSecondsMean", game / count},
                      {"replayBytesMean", bytes / count},
                      {"commits", after.commits - before.commits},
                      {"rollbacks", after.rollbacks - before.rollbacks},
                      {"walBytes", s.walBytes(before, after)},
                      {"databaseBytes", after.bytes - before.bytes},
                      {"mostConnections", most}}
                     .dump()
              << std::endl;
    return 0;
}

// Runs for a set time instead of a set number of requests. The player names come from the board's
// own top list, so the board must already hold scores, such as those sent by the runs mode.
int reads(const std::string& url, const std::string& stats, double seconds, int clients) {
    const hop::DeploymentSettings d =
        hop::loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
    const Url u = parseUrl(url);
    httplib::Client c(u.host, u.port);
    auto top = c.Get(("/v1/boards/" + d.leaderboardId + "/top?count=100").c_str());
    if (!top || top->status != 200) throw std::runtime_error("no top");
    std::vector<std::string> players;
    const Json listed = Json::parse(top->body);
    for (const Json& s : listed["scores"]) players.push_back(s["player"].get<std::string>());
    // Besides having nothing to ask for, an empty list would make the modulo that picks a player
    // divide by zero.
    if (players.empty()) throw std::runtime_error("no scores to read");
    Stats s(stats);
    const Stats::Snapshot before = s.take();
    waitForCaller();
    std::atomic<long long> done{0}, failed{0};
    std::vector<double> ms;
    std::mutex msMutex;
    // The cast is needed because a duration in fractional seconds does not convert implicitly to
    // the clock's whole ticks. Clients check this moment only between requests, so the last ones
    // may end after it; the rate is therefore divided by the measured wall time.
    const auto until =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(Seconds(seconds));
    const auto start = SteadyClock::now();
    const int most = sampleWhile(stats, [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                httplib::Client client(u.host, u.port);
                // The connection is reused from one request to the next, so the times mostly leave
                // out connecting.
                client.set_keep_alive(true);
                // Seeding with the client's index gives each client its own sequence of players,
                // and the same sequence again the next time the bench runs with the same list.
                std::mt19937 random(static_cast<unsigned>(i));
                // Each client gathers its times privately and takes the lock once at the end, so
                // the clients don't wait for each other between requests.
                std::vector<double> mine;
                // Half top-ten reads, half a player's best and rank, as the rankings screen asks.
                for (int k = 0; SteadyClock::now() < until; ++k) {
                    const std::string path = k % 2 == 0
                                                 ? "/v1/boards/" + d.leaderboardId + "/top?count=10"
                                                 : "/v1/boards/" + d.leaderboardId + "/players/" +
                                                       players[random() % players.size()];
                    const auto t = SteadyClock::now();
                    auto r = client.Get(path.c_str());
                    // Only answers with status 200 enter the percentiles; the others just raise
                    // the failed count.
                    if (r && r->status == 200) {
                        ++done;
                        mine.push_back(Seconds(SteadyClock::now() - t).count() * 1000);
                    } else
                        ++failed;
                }
                std::lock_guard lock(msMutex);
                ms.insert(ms.end(), mine.begin(), mine.end());
            });
        for (auto& t : threads) t.join();
    });
    const double wall = Seconds(SteadyClock::now() - start).count();
    waitForCaller();
    const Stats::Snapshot after = s.take();
    // The percentiles are picked by position, so the times must be in order. With 200 of them, p50
    // is the one at index 100 and p99 the one at index 198; with none, both are 0.
    std::sort(ms.begin(), ms.end());
    std::cout << Json{{"reads", done.load()},
                      {"failed", failed.load()},
                      {"wallSeconds", wall},
                      {"perSecond", static_cast<double>(done.load()) / wall},
                      {"p50ms", ms.empty() ? 0 : ms[ms.size() / 2]},
                      {"p99ms", ms.empty() ? 0 : ms[ms.size() * 99 / 100]},
                      {"commits", after.commits - before.commits},
                      {"walBytes", s.walBytes(before, after)},
                      {"mostConnections", most}}
                     .dump()
              << std::endl;
    return 0;
}

// Sign-ins, top-ups and reads at the same moment, each on a connection of its own.
int burst(const std::string& url, const std::string& stats, int count) {
    const hop::DeploymentSettings d =
        hop::loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
    const Url u = parseUrl(url);
    httplib::Client c(u.host, u.port);
    const Player who = signIn(c);
    Stats s(stats);
    // Counted after the sign-in and before the threads start, as the baseline to compare with the
    // most connections during the burst.
    const int idle = s.connections();
    // Each thread writes only the element of its own index, so no lock is needed.
    std::vector<int> status(static_cast<std::size_t>(count), -1);
    const auto start = SteadyClock::now();
    const int most = sampleWhile(stats, [&] {
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                httplib::Client client(u.host, u.port);
                client.set_read_timeout(60, 0);
                // The threads hold here until the last one has its client built. Without this, the
                // first requests could be answered before the later threads even exist, and they
                // would not meet at the board.
                ++ready;
                while (ready.load() < count) std::this_thread::yield();
                // The index deals out the three kinds in turn: ten requests make four sign-ins,
                // three seed requests and three top reads. The seed requests all use the one
                // player signed in above.
                httplib::Result r =
                    i % 3 == 0   ? client.Post("/v1/players", "", "application/json")
                    : i % 3 == 1 ? client.Post("/v1/seeds", {{"Authorization", who.auth}}, "",
                                               "application/json")
                                 : client.Get(("/v1/boards/" + d.leaderboardId + "/top").c_str());
                status[static_cast<std::size_t>(i)] = r ? r->status : -1;
            });
        for (auto& t : threads) t.join();
    });
    const double wall = Seconds(SteadyClock::now() - start).count();
    Json byStatus = Json::object();
    for (int st : status) {
        const std::string key = std::to_string(st);
        // value() gives 0 for a status not met before, so the first one starts its count at 1.
        byStatus[key] = byStatus.value(key, 0) + 1;
    }
    std::cout << Json{{"requests", count},
                      {"statuses", byStatus},
                      {"wallSeconds", wall},
                      {"idleConnections", idle},
                      {"mostConnections", most}}
                     .dump()
              << std::endl;
    return 0;
}

} // namespace

// Exits with 0 after a finished mode, 1 when something threw, and 2 when the mode or the number of
// arguments fits none. Numbers are converted inside the try, so a word in place of one ends with 1
// and the exception's message, not the usage text.
int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 6 && a[0] == "runs")
            return runs(a[1], a[2], std::stoi(a[3]), std::stod(a[4]), std::stoi(a[5]));
        if (a.size() == 5 && a[0] == "reads")
            return reads(a[1], a[2], std::stod(a[3]), std::stoi(a[4]));
        if (a.size() == 4 && a[0] == "burst") return burst(a[1], a[2], std::stoi(a[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board_scale: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: board_scale runs URL STATS N SKILL CLIENTS | reads URL STATS "
                         "SECONDS CLIENTS | burst URL STATS N\n");
    return 2;
}
