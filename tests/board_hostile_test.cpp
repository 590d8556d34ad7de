// The board against a hostile client: a board process on 127.0.0.1 (SQLite, and the
// PostgreSQL these tests start) sent what no honest client sends. Its memory is read from
// the kernel's own count of the process's resident pages, never guessed from timing.

#include "app/deployment.h"
#include "app/leak_suppressions.h"
#include "app/run_replay.h"
#include "board/board_process.h"
#include "board/postgres_server.h"
#include "server/store.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <pqxx/pqxx>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#ifdef HOPLARK_ADDRESS_SANITIZER
// libpqxx 6.4 drops libpq's result of a prepared statement whose connection is cut midway
// (216 bytes each time); of all the tests only this suite cuts one so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:pqxx::connection_base::exec_prepared\n";
}
#endif

namespace hop {
namespace {

using Json = nlohmann::json;
constexpr std::size_t kMB = 1024 * 1024;
// What one hostile request may add to the board's resident memory.
constexpr std::size_t kMemoryBound = 64 * kMB;
// A sanitizer's allocator keeps freed memory back on purpose, to catch its later use: there
// the requests are still sent and answered, but memory is not held to the bound.
#ifdef HOPLARK_ADDRESS_SANITIZER
constexpr bool kMemoryHeldToBound = false;
#else
constexpr bool kMemoryHeldToBound = true;
#endif

// A figure of /proc/PID/status in bytes: "VmRSS" now, "VmHWM" the most ever.
std::size_t memoryOf(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    ADD_FAILURE() << "no " << field << " for process " << pid;
    return 0;
}

struct Answer {
    int status = 0; // 0: the board closed the connection without one
    std::string head, body;
    std::size_t sent = 0; // bytes of the request sent before the board answered or closed
};

// One request over a socket of its own, from the local address `from` (any of 127/8 reaches
// the board on 127.0.0.1). After `head`, `more` gives the body piece by piece until it
// returns false; the sending stops as soon as the board answers or stops reading.
Answer exchange(int port, const std::string& head,
                const std::function<bool(std::string&)>& more = {},
                const char* from = "127.0.0.1") {
    Answer a;
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &board.sin_addr);
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&board), sizeof board) != 0) {
        ADD_FAILURE() << "cannot connect from " << from;
        if (sock >= 0) ::close(sock);
        return a;
    }
    auto sendAll = [&](const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            pollfd p{sock, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 30000) <= 0 || (p.revents & (POLLIN | POLLERR | POLLHUP)))
                return false;
            ssize_t n =
                ::send(sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                a.sent += static_cast<std::size_t>(n);
            }
        }
        return true;
    };
    bool sending = sendAll(head);
    std::string piece;
    while (sending && more && more(piece)) sending = sendAll(piece);
    // The answer: its head, then as much body as it says.
    std::string got;
    char buffer[65536];
    std::size_t want = std::string::npos;
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) break;
        ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos && want == std::string::npos) {
            std::size_t length = got.find("Content-Length: ");
            want = end + 4 + (length < end ? std::stoull(got.substr(length + 16)) : std::size_t{0});
        }
        if (got.size() >= want) break;
    }
    ::close(sock);
    std::size_t end = got.find("\r\n\r\n");
    if (got.rfind("HTTP/1.1 ", 0) == 0 && end != std::string::npos) {
        a.status = std::atoi(got.c_str() + 9);
        a.head = got.substr(0, end);
        a.body = got.substr(end + 4);
    }
    return a;
}

std::string header(const std::string& method, const std::string& path,
                   const std::string& more = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

// `total` bytes of body in chunks of `piece`, each with its chunk framing, then the last.
std::function<bool(std::string&)> chunked(std::size_t total, std::size_t piece) {
    auto left = std::make_shared<std::size_t>(total);
    auto done = std::make_shared<bool>(false);
    return [=](std::string& out) {
        if (*done) return false;
        if (*left == 0) {
            out = "0\r\n\r\n";
            *done = true;
            return true;
        }
        const std::size_t n = std::min(piece, *left);
        *left -= n;
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out = size + std::string(n, 'a') + "\r\n";
        return true;
    };
}

// `total` bytes of body with no framing at all, in 1 MB pieces.
std::function<bool(std::string&)> raw(std::size_t total) {
    auto left = std::make_shared<std::size_t>(total);
    return [=](std::string& out) {
        if (*left == 0) return false;
        const std::size_t n = std::min(kMB, *left);
        *left -= n;
        out.assign(n, 'a');
        return true;
    };
}

struct Fixture {
    DeploymentSettings settings =
        loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
    std::string version = contentVersion(HOPLARK_SOURCE_DIR);
    std::string board = settings.leaderboardId;
    std::string runs = "/v1/boards/" + board + "/runs";

    Replay play(std::uint64_t seed, long long& score) const {
        return playRecordedRun(HOPLARK_SOURCE_DIR, settings, seed, 0.3, score);
    }
    Json body(const Replay& replay, long long score) const {
        return Json{
            {"score", score}, {"contentVersion", version}, {"replay", formatReplay(replay)}};
    }
    Json run(std::uint64_t seed) const {
        long long score = 0;
        Replay replay = play(seed, score);
        return body(replay, score);
    }
    httplib::Result submit(httplib::Client& c, const test::SignedIn& who, const Json& body) const {
        httplib::Headers headers = {{"Authorization", who.authorization()}};
        return c.Post(runs.c_str(), headers, body.dump(), "application/json");
    }
};

enum class Store { Sqlite, Postgres };

// A board on either store, with its memory at rest measured once it has served a little.
class HostileBoard : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        std::vector<std::string> options = {
            "--workers", "1", "--runs-per-player", "1000", "--runs-per-address", "1000", "--quiet"};
        if (GetParam() == Store::Postgres) {
            test::PostgresServer& server = test::sharedPostgres();
            if (!server.running()) GTEST_SKIP() << server.whyNot();
            const std::string connection = server.freshDatabase();
            ASSERT_FALSE(connection.empty()) << "createdb failed";
            options.insert(options.end(), {"--postgres", connection});
        }
        board = std::make_unique<test::BoardProcess>(options);
        ASSERT_TRUE(board->started());
        client = board->client();
        who = test::signIn(*client);
        ASSERT_FALSE(test::takeSeeds(*client, who).empty());
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(client->Get(("/v1/boards/" + f.board + "/top").c_str()));
        idle = memoryOf(board->pid(), "VmRSS");
    }
    // What the board's resident memory has reached at most, above its memory at rest.
    std::size_t growth() const {
        const std::size_t peak = memoryOf(board->pid(), "VmHWM");
        return peak > idle ? peak - idle : 0;
    }
    // The board still answers, and its store is as it was.
    void stillServes() {
        auto res = client->Get(("/v1/boards/" + f.board + "/players/" + who.player).c_str());
        ASSERT_TRUE(res) << "the board no longer answers";
        EXPECT_EQ(res->status, 404) << res->body;
        EXPECT_EQ(test::takeSeeds(*client, who).size(), 5u);
    }

    Fixture f;
    std::unique_ptr<test::BoardProcess> board;
    std::unique_ptr<httplib::Client> client;
    test::SignedIn who;
    std::size_t idle = 0;
};

std::string storeName(const ::testing::TestParamInfo<Store>& info) {
    return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

// Bodies past the cap, however framed: each is refused as it arrives, before the board
// looks at who sent it, and the most the board holds of it is the cap's worth.
TEST_P(HostileBoard, TransportAGigabyteBodyIsRefusedAsItArrivesWhateverItsFraming) {
    struct Case {
        const char* name;
        std::string head;
        std::function<bool(std::string&)> body;
        int status;
    };
    const std::string seeds = "/v1/seeds";
    const std::string auth = "Authorization: " + who.authorization() + "\r\n";
    const Case cases[] = {
        {"chunked, 1 MB chunks, no token", header("POST", seeds, "Transfer-Encoding: chunked\r\n"),
         chunked(1000 * kMB, kMB), 413},
        {"chunked to the runs, signed in",
         header("POST", f.runs, auth + "Transfer-Encoding: chunked\r\n"), chunked(1000 * kMB, kMB),
         413},
        {"chunked in 16-byte chunks",
         header("POST", "/v1/players", "Transfer-Encoding: chunked\r\n"), chunked(200 * kMB, 16),
         413},
        {"chunked to no address", header("POST", "/v1/nowhere", "Transfer-Encoding: chunked\r\n"),
         chunked(1000 * kMB, kMB), 413},
        {"no length: to the end of the connection", header("POST", seeds, "Connection: close\r\n"),
         raw(1000 * kMB), 413},
        {"a length past the cap", header("POST", seeds, "Content-Length: 1048576000\r\n"),
         raw(1000 * kMB), 413},
        {"a length of 2^64-1", header("POST", seeds, "Content-Length: 18446744073709551615\r\n"),
         raw(100 * kMB), 413},
        {"a 100 MB header line", "POST " + seeds + " HTTP/1.1\r\nX-Junk: ", raw(100 * kMB), 431},
        {"two hundred thousand headers",
         header("POST", seeds,
                [] {
                    std::string many;
                    for (int i = 0; i < 200000; ++i) many += "a: b\r\n";
                    return many;
                }()),
         {},
         431},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Answer a = exchange(board->port(), k.head, k.body);
        if (k.status != 0) {
            EXPECT_EQ(a.status, k.status) << a.head;
            EXPECT_NE(a.body.find("\"too-large\""), std::string::npos) << a.body;
        }
        // Refused at the cap: the rest was never waited for.
        EXPECT_LT(a.sent, 64 * kMB + k.head.size());
        if (kMemoryHeldToBound) {
            EXPECT_LT(growth(), kMemoryBound) << "at rest " << idle / kMB << " MB";
        }
        stillServes();
    }
    std::printf("[ figures  ] %s: at rest %zu MB, at most %zu MB above it\n",
                storeName({GetParam(), 0}).c_str(), idle / kMB, growth() / kMB);
}

// No request of at most 1 MB, of any shape, costs the board more than the bound.
TEST_P(HostileBoard, MemoryNoRequestOfAMegabyteGrowsTheBoardPastTheBound) {
    auto repeat = [](const std::string& piece, std::size_t bytes) {
        std::string out;
        while (out.size() + piece.size() <= bytes) out += piece;
        return out;
    };
    const std::size_t budget = kMB - 200;
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"arrays nested half a million deep",
         "{\"score\": 1, \"x\": " + repeat("[", budget / 2) + repeat("]", budget / 2) + "}"},
        {"objects nested", "{\"score\": 1, \"x\": " + repeat("{\"a\":", budget / 6) + "1" +
                               repeat("}", budget / 6) + "}"},
        {"a third of a million empty objects",
         "{\"score\": 1, \"x\": [" + repeat("{},", budget) + "{}]}"},
        {"a list of half a million numbers",
         "{\"score\": 1, \"x\": [" + repeat("0,", budget) + "0]}"},
        {"a top-level array of small arrays", "[" + repeat("[],", budget) + "[]]"},
        {"a hundred thousand fields",
         [&] {
             std::string out = "{";
             for (int i = 0; out.size() < budget - 20; ++i)
                 out += "\"f" + std::to_string(i) + "\":0,";
             return out + "\"score\":1}";
         }()},
        {"a replay of escapes", "{\"score\": 1, \"contentVersion\": \"" + f.version +
                                    "\", \"replay\": \"" + repeat("\\u0000", budget - 100) + "\"}"},
        {"a number of a megabyte", "{\"score\": " + repeat("9", budget) + "}"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_LE(k.body.size(), kMB);
        for (bool signedIn : {false, true}) {
            Answer a =
                exchange(board->port(),
                         header("POST", f.runs,
                                (signedIn ? "Authorization: " + who.authorization() + "\r\n" : "") +
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(k.body.size()) + "\r\n") +
                             k.body);
            EXPECT_EQ(a.status, signedIn ? 400 : 401) << a.body;
            if (kMemoryHeldToBound) {
                EXPECT_LT(growth(), kMemoryBound) << "at rest " << idle / kMB << " MB";
            }
        }
    }
    // A megabyte of address, and of query.
    for (const std::string& path :
         {"/v1/" + std::string(kMB - 100, 'a'),
          "/v1/boards/" + f.board + "/top?" + repeat("count=1&", budget)}) {
        Answer a = exchange(board->port(), header("GET", path));
        EXPECT_NE(a.status, 200);
        if (kMemoryHeldToBound) {
            EXPECT_LT(growth(), kMemoryBound);
        }
    }
    stillServes();
    std::printf("[ figures  ] %s: at rest %zu MB, at most %zu MB above it\n",
                storeName({GetParam(), 0}).c_str(), idle / kMB, growth() / kMB);
}

// A request sent a byte at a time, each pause well within the read timeout, is cut off when
// its time is up, in its headers or in its body, instead of holding a thread for as long as
// the client likes.
TEST(HostileTransport, ARequestTricklingInIsCutOffWhenItsTimeIsUp) {
    test::BoardProcess board({"--workers", "1", "--request-seconds", "1"});
    ASSERT_TRUE(board.started());
    auto trickle = [](std::size_t bytes) {
        auto left = std::make_shared<std::size_t>(bytes);
        return [left](std::string& out) {
            if (*left == 0) return false;
            --*left;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            out = "a";
            return true;
        };
    };
    struct Case {
        const char* name;
        std::string head;
    };
    for (const Case& k :
         {Case{"in the headers", "POST /v1/seeds HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
          Case{"in the body", header("POST", "/v1/seeds", "Content-Length: 100\r\n")}}) {
        SCOPED_TRACE(k.name);
        // Ten seconds' worth, where one is allowed.
        Answer a = exchange(board.port(), k.head, trickle(100));
        EXPECT_EQ(a.status, 408) << a.head;
        EXPECT_NE(a.body.find("\"too-slow\""), std::string::npos) << a.body;
        EXPECT_LT(a.sent, k.head.size() + 50);
    }
    // A request that arrives in time is served as ever.
    auto c = board.client();
    auto res = c->Get("/v1/board");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, HostileBoard, ::testing::Values(Store::Sqlite, Store::Postgres),
                         storeName);

TEST(HostileLimits, ARunRefusedForItsAddressDoesNotCountForItsPlayer) {
    test::BoardProcess board(
        {"--workers", "1", "--runs-per-player", "1", "--runs-per-address", "1"});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn first = test::signIn(*c), second = test::signIn(*c);
    auto send = [&](const test::SignedIn& who, const char* from) {
        const std::string body = "{}";
        return exchange(board.port(),
                        header("POST", f.runs,
                               "Authorization: " + who.authorization() +
                                   "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n") +
                            body,
                        {}, from);
    };
    // The first player takes this address's share of the minute.
    EXPECT_EQ(send(first, "127.0.0.1").status, 400);
    Answer refused = send(second, "127.0.0.1");
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("address"), std::string::npos) << refused.body;
    // The second player's run was never taken: from another address it is.
    Answer elsewhere = send(second, "127.0.0.2");
    EXPECT_EQ(elsewhere.status, 400) << elsewhere.body;
    // While the player's own share is spent by a run that was taken.
    Answer again = send(second, "127.0.0.3");
    EXPECT_EQ(again.status, 429);
    EXPECT_NE(again.body.find("player"), std::string::npos) << again.body;
}

TEST(HostileLimits, AnotherMethodOnAKnownAddressIs405WithWhatItTakes) {
    test::BoardProcess board({"--workers", "1"});
    ASSERT_TRUE(board.started());
    Fixture f;
    struct Case {
        const char* method;
        std::string path;
        int status;
        const char* allow;
    };
    const Case cases[] = {
        {"DELETE", "/v1/seeds", 405, "POST"},
        {"GET", "/v1/players", 405, "POST"},
        {"GET", f.runs, 405, "POST"},
        {"POST", "/v1/board", 405, "GET, HEAD"},
        {"POST", "/healthz", 405, "GET, HEAD"},
        {"PUT", "/v1/boards/" + f.board + "/top", 405, "GET, HEAD"},
        {"PATCH", "/v1/boards/" + f.board + "/players/p1", 405, "GET, HEAD"},
        {"GET", "/v1/nowhere", 404, ""},
        {"POST", "/v2/seeds", 404, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " " + k.path);
        const bool body = std::string(k.method) != "GET";
        Answer a =
            exchange(board.port(), header(k.method, k.path, body ? "Content-Length: 2\r\n" : "") +
                                       (body ? "{}" : ""));
        EXPECT_EQ(a.status, k.status) << a.head;
        if (k.status == 405) {
            EXPECT_NE(a.head.find(std::string("\r\nAllow: ") + k.allow + "\r\n"), std::string::npos)
                << a.head;
            EXPECT_NE(a.body.find("\"wrong-method\""), std::string::npos) << a.body;
        } else {
            EXPECT_EQ(a.head.find("\r\nAllow:"), std::string::npos) << a.head;
        }
    }
}

TEST(HostileLimits, AClaimedScoreOutOfRangeIsNamedAsSuch) {
    test::BoardProcess board({"--workers", "1", "--runs-per-player", "100"});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn who = test::signIn(*c);
    struct Case {
        const char* score;
        const char* shown; // as the message names it
    };
    for (const Case k : {Case{"18446744073709551615", "18446744073709551615"},
                         Case{"9223372036854775808", "9223372036854775808"},
                         Case{"9223372036854775807", "9223372036854775807"},
                         Case{"9007199254740992", "9007199254740992"}, Case{"-1", "-1"},
                         Case{"-9223372036854775809", "-9.223372036854776e+18"},
                         Case{"1e30", "1e+30"}, Case{"12.5", "12.5"}, Case{"-0.5", "-0.5"}}) {
        SCOPED_TRACE(k.score);
        const std::string score = k.score;
        httplib::Headers headers = {{"Authorization", who.authorization()}};
        auto res = c->Post(f.runs.c_str(), headers,
                           std::string("{\"score\": ") + score +
                               ", \"contentVersion\": \"other\", \"replay\": \"x\"}",
                           "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        const std::string message = Json::parse(res->body)["message"];
        EXPECT_NE(message.find("out of range"), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("score ") + k.shown + " is"), std::string::npos)
            << message;
    }
    // The largest score there is passes to the next check.
    httplib::Headers headers = {{"Authorization", who.authorization()}};
    auto res = c->Post(f.runs.c_str(), headers,
                       "{\"score\": 9007199254740991, \"contentVersion\": \"other\", \"replay\": "
                       "\"x\"}",
                       "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409) << res->body;
}

// Reads of the board's top spread over threads; how many answered 200, and how many not.
std::pair<int, int> reads(const test::BoardProcess& board, const std::string& path, int threads,
                          int each) {
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            auto c = board.client();
            for (int i = 0; i < each; ++i) {
                auto res = c->Get(path.c_str());
                ++(res && res->status == 200 ? good : bad);
            }
        });
    for (auto& t : pool) t.join();
    return {good.load(), bad.load()};
}

TEST(HostileStore, AfterAPostgresRestartNoRequestFailsAndAVerifiedRunIsStored) {
    test::PostgresServer& server = test::sharedPostgres();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    const std::string connection = server.freshDatabase();
    ASSERT_FALSE(connection.empty());
    // Eight connections in the pool.
    test::BoardProcess board({"--workers", "4", "--postgres", connection});
    ASSERT_TRUE(board.started());
    Fixture f;
    const std::string top = "/v1/boards/" + f.board + "/top";
    auto c = board.client();
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 2u);
    // Every pooled connection in use once, so every one dies with the server.
    EXPECT_EQ(reads(board, top, 16, 25), std::make_pair(400, 0));

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    EXPECT_EQ(reads(board, top, 16, 25), std::make_pair(400, 0)) << "reads failed after a restart";

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    auto stored = f.submit(*c, who, f.run(seeds[0]));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 201) << stored->body;

    // While the server is down, requests fail at once and the pool loses no place in it.
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(reads(board, top, 16, 2), std::make_pair(0, 32));
    ASSERT_TRUE(server.start());
    EXPECT_EQ(reads(board, top, 16, 25), std::make_pair(400, 0));
    auto mine = c->Get(("/v1/boards/" + f.board + "/players/" + who.player).c_str());
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->status, 200) << mine->body;
}

// A statement whose connection is cut while it runs is run again on a fresh connection; the
// run it stores is not lost. The statement is held on a lock the test owns, its backend
// ended from outside, then the lock let go.
TEST(HostileStore, AStatementCutOffMidwayRunsAgainOnAFreshConnection) {
    test::PostgresServer& server = test::sharedPostgres();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    const std::string connection = server.freshDatabase();
    ASSERT_FALSE(connection.empty());
    std::unique_ptr<BoardStore> store = openPostgresStore(connection, 2);
    ASSERT_TRUE(store->addPlayer("a", "hash", 1));
    ASSERT_TRUE(store->addSeed("a", 7, 1));
    pqxx::connection side(connection);
    pqxx::nontransaction sql(side);
    // addScore takes the player's lock as a transaction; this holds it for the session.
    sql.exec("SELECT pg_advisory_lock(hashtext('a'))");
    std::atomic<int> stored{-1};
    std::thread storing([&] {
        try {
            stored = store->addScore("b", "a", 7, 42, 2) ? 1 : 0;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
    // Waiting on the lock: the store's statement, midway.
    auto waiting = [&] {
        pqxx::result r = sql.exec("SELECT pid FROM pg_stat_activity WHERE wait_event_type = "
                                  "'Lock' AND datname = current_database()");
        return r.empty() ? 0 : r[0][0].as<int>();
    };
    int first = 0;
    for (int i = 0; i < 500 && (first = waiting()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(first, 0) << "the store's statement never waited on the lock";
    sql.exec("SELECT pg_terminate_backend(" + std::to_string(first) + ")");
    // Tried again on another connection, it waits on the lock again.
    int second = 0;
    for (int i = 0; i < 500 && ((second = waiting()) == 0 || second == first); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    sql.exec("SELECT pg_advisory_unlock(hashtext('a'))");
    storing.join();
    EXPECT_EQ(stored.load(), 1);
    EXPECT_EQ(store->runCount("b"), 1);
    ASSERT_TRUE(store->best("b", "a"));
    EXPECT_EQ(store->best("b", "a")->score, 42);
}

// A verified run arriving while the server restarts is stored once it is back, not lost.
TEST(HostileStore, AVerifiedRunWaitsOutARestartingServer) {
    test::PostgresServer& server = test::sharedPostgres();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    const std::string connection = server.freshDatabase();
    ASSERT_FALSE(connection.empty());
    test::BoardProcess board({"--workers", "1", "--postgres", connection});
    ASSERT_TRUE(board.started());
    Fixture f;
    auto c = board.client();
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_FALSE(seeds.empty());
    ASSERT_GE(seeds.size(), 2u);
    Json run = f.run(seeds[0]);
    // A run of another scene starts the verifier, which refuses it at once.
    long long score = 0;
    Replay probe = f.play(seeds[1], score);
    probe.scene = "not-the-game";
    auto refused = f.submit(*c, who, f.body(probe, score));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422) << refused->body;
    // The run waits on a stopped verifier while the server goes down, and is played as it
    // comes back.
    std::vector<int> verifiers = board.verifiers();
    ASSERT_EQ(verifiers.size(), 1u);
    test::Stalled stalled(verifiers[0]);
    int status = 0;
    std::string answer;
    std::thread sender([&] {
        auto res = f.submit(*c, who, run);
        if (res) status = res->status, answer = res->body;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server.stop());
    stalled.resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server.start()); // the sender is joined whatever happens
    sender.join();
    EXPECT_EQ(status, 201) << answer;
    auto mine = c->Get(("/v1/boards/" + f.board + "/players/" + who.player).c_str());
    ASSERT_TRUE(mine && mine->status == 200);
    EXPECT_EQ(Json::parse(mine->body)["score"], run["score"]);
}

} // namespace
} // namespace hop
