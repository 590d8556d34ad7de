// Several boards on one PostgreSQL behave as one: one limit per player, address and sign-in,
// one seed allowance however many top-ups arrive at once; and behind a proxy, the client's
// address comes from X-Forwarded-For only when the proxy is the one sending it.

#include "board/board_process.h"
#include "board/postgres_server.h"
#include "board/run_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace hop {
namespace {

using Json = nlohmann::json;

// A fleet of boards on one fresh database, each with `options`.
class Fleet {
public:
    // Starts the boards one after another on the same database. If there is no server or no
    // database, whyNot_ is set and boards stays empty, so a test has to ask whyNot() and skip
    // before it asserts started().
    Fleet(int fronts, const std::vector<std::string>& options) {
        test::PostgresServer& server = test::sharedPostgres();
        if (!server.running()) {
            whyNot_ = server.whyNot();
            return;
        }
        const std::string database = server.freshDatabase();
        if (database.empty()) {
            whyNot_ = "createdb failed";
            return;
        }
        for (int i = 0; i < fronts; ++i) {
            std::vector<std::string> all = {"--workers", "1", "--quiet", "--postgres", database};
            all.insert(all.end(), options.begin(), options.end());
            boards.push_back(std::make_unique<test::BoardProcess>(all));
        }
    }
    const std::string& whyNot() const { return whyNot_; }
    bool started() const {
        for (const auto& b : boards)
            if (!b->started()) return false;
        // A fleet with no boards does not count as started, although the loop above finds nothing
        // wrong with it.
        return !boards.empty();
    }
    std::vector<std::unique_ptr<test::BoardProcess>> boards;

private:
    std::string whyNot_;
};

// Runs `requests` at once, request i on board i % fronts, each on a client of its own; the
// statuses in order.
std::vector<int> atOnce(const Fleet& fleet, int requests,
                        const std::function<httplib::Result(httplib::Client&, int)>& send) {
    // Sized before the threads start, so each can write its own element without a lock. A request
    // without an answer leaves -1.
    std::vector<int> status(static_cast<std::size_t>(requests), -1);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < requests; ++i)
        threads.emplace_back([&, i] {
            auto c = fleet.boards[static_cast<std::size_t>(i) % fleet.boards.size()]->client();
            // Every thread makes its client first and then waits for the others, so that the
            // requests leave together. Without this wait the early threads could be finished
            // before the last one exists, and the counts would no longer test simultaneous
            // requests.
            ++ready;
            while (ready.load() < requests) std::this_thread::yield();
            auto res = send(*c, i);
            status[static_cast<std::size_t>(i)] = res ? res->status : -1;
        });
    for (auto& t : threads) t.join();
    return status;
}

int count(const std::vector<int>& statuses, int status) {
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

TEST(Fleet, ThreeFrontsEnforceOneLimitForEachPlayerAddressAndSignIn) {
    // The limits come to 4 runs a player, 8 runs an address and 7 sign-ins an address. Twelve
    // requests on three boards put 4 on each, so boards that counted separately would admit all
    // twelve.
    constexpr int kLimit = 4, kFronts = 3, kRequests = 12;
    Fleet fleet(kFronts,
                {"--runs-per-player", std::to_string(kLimit), "--runs-per-address",
                 std::to_string(2 * kLimit), "--sign-ins-per-address", std::to_string(kLimit + 3)});
    if (!fleet.whyNot().empty()) GTEST_SKIP() << fleet.whyNot();
    ASSERT_TRUE(fleet.started());
    auto c = fleet.boards[0]->client();
    const std::string runs = "/v1/boards/" +
                             Json::parse(c->Get("/v1/board")->body).at("board").get<std::string>() +
                             "/runs";
    // Three sign-ins on one front leave this address kLimit more across the fleet.
    const test::SignedIn first = test::signIn(*c), second = test::signIn(*c),
                         third = test::signIn(*c);

    // An empty body passes the limits and is then refused as a bad request: every 400 is a
    // run the fleet admitted.
    auto run = [&](const test::SignedIn& who) {
        return [&runs, who](httplib::Client& client, int) {
            return client.Post(runs.c_str(), {{"Authorization", who.authorization()}}, "{}",
                               "application/json");
        };
    };
    // The 8 refusals here must not use up the address's share: the second player still gets 4
    // below, which with these 4 makes the address's 8.
    std::vector<int> mine = atOnce(fleet, kRequests, run(first));
    EXPECT_EQ(count(mine, 400), kLimit) << "runs of one player admitted across the fleet";
    EXPECT_EQ(count(mine, 429), kRequests - kLimit);

    // The second player has a share of their own, and takes the rest of the address's; the
    // third has a share left but the address has none.
    std::vector<int> theirs = atOnce(fleet, kRequests, run(second));
    EXPECT_EQ(count(theirs, 400), kLimit) << "one player's limit is not another's";
    std::vector<int> last = atOnce(fleet, kRequests, run(third));
    EXPECT_EQ(count(last, 400), 0) << "runs from this address across the fleet";

    std::vector<int> signIns = atOnce(fleet, kRequests, [](httplib::Client& client, int) {
        return client.Post("/v1/players", "", "application/json");
    });
    // Three of the 7 sign-ins were used at the top, which leaves 4 of these twelve to succeed and
    // 8 to be refused.
    EXPECT_EQ(count(signIns, 201), kLimit) << "sign-ins from this address across the fleet";
    EXPECT_EQ(count(signIns, 429), kRequests - kLimit);
}

TEST(Fleet, TopUpsAtOnceLeaveExactlyTheAllowance) {
    constexpr int kHand = 5, kTrials = 4, kRequests = 12;
    struct Case {
        const char* name;
        int fronts;
    };
    // One board tests requests that race within a process, three test the race between processes
    // on the shared database.
    for (const Case& k : {Case{"one front", 1}, Case{"three fronts", 3}}) {
        SCOPED_TRACE(k.name);
        Fleet fleet(k.fronts, {"--seeds-in-hand", std::to_string(kHand)});
        if (!fleet.whyNot().empty()) GTEST_SKIP() << fleet.whyNot();
        ASSERT_TRUE(fleet.started());
        auto c = fleet.boards[0]->client();
        for (int trial = 0; trial < kTrials; ++trial) {
            // A new player for each trial, so the twelve requests meet an empty hand and compete
            // to fill it.
            const test::SignedIn who = test::signIn(*c);
            std::vector<std::size_t> handed(kRequests, 0);
            std::vector<int> status = atOnce(fleet, kRequests, [&](httplib::Client& client, int i) {
                auto res = client.Post("/v1/seeds", {{"Authorization", who.authorization()}}, "",
                                       "application/json");
                if (res && res->status == 200)
                    handed[static_cast<std::size_t>(i)] = Json::parse(res->body)["seeds"].size();
                return res;
            });
            EXPECT_EQ(count(status, 200), kRequests);
            // Each answer must list the full hand of 5, including the requests that found it
            // already filled by another.
            for (std::size_t n : handed) EXPECT_EQ(n, static_cast<std::size_t>(kHand));
            // Asking once more shows what the database kept. If the simultaneous requests had each
            // added seeds, this hand would be larger than 5.
            EXPECT_EQ(test::takeSeeds(*c, who).size(), static_cast<std::size_t>(kHand))
                << "unused seeds after " << kRequests << " top-ups at once, trial " << trial;
        }
    }
}

// One request from the local address `from`; the status, 0 when none came.
int signInFrom(int port, const char* from, const char* forwarded) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{}, board{};
    local.sin_family = board.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &board.sin_addr);
    board.sin_port = htons(static_cast<std::uint16_t>(port));
    // The local port was left at zero, so the system picks a free one. The conditions run in order
    // and stop at the first failure, so a bad socket is not bound and gets no close.
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&board), sizeof board) != 0) {
        if (sock >= 0) ::close(sock);
        ADD_FAILURE() << "cannot connect from " << from;
        return 0;
    }
    // Asking the server to close the connection lets the loop below read to the end of the stream
    // without parsing lengths.
    std::string request = "POST /v1/players HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n";
    if (forwarded) request += std::string("X-Forwarded-For: ") + forwarded + "\r\n";
    request += "\r\n";
    ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        // Each wait is limited to 30 s. A timeout or an error ends the loop with whatever has
        // arrived.
        if (::poll(&p, 1, 30000) <= 0) break;
        ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(sock);
    // In "HTTP/1.1 201 Created" the status starts at offset 9 and takes three characters.
    // Requiring more than 12 keeps a truncated line from being read as a status.
    return got.size() > 12 ? std::atoi(got.c_str() + 9) : 0;
}

TEST(Fleet, ForwardedForCountsOnlyFromATrustedProxy) {
    // One sign-in a minute an address, so each step shows which address the board counted.
    test::BoardProcess board({"--workers", "1", "--sign-ins-per-address", "1", "--trusted-proxy",
                              "127.0.0.2", "--trusted-proxy", "10.9.0.0/16"});
    ASSERT_TRUE(board.started());
    struct Step {
        const char* from;
        const char* forwarded; // nullptr: no header
        int status;
        const char* why;
    };
    const Step steps[] = {
        {"127.0.0.2", "10.0.0.1", 201, "the proxy's client"},
        {"127.0.0.2", "10.0.0.1", 429, "the same client again"},
        {"127.0.0.2", "10.0.0.2", 201, "another client of the proxy"},
        {"127.0.0.2", "10.0.0.1, 10.0.0.3", 201, "the right-most address is the client's"},
        {"127.0.0.2", "10.0.0.9, 10.0.0.3", 429, "a client cannot pass for another on the left"},
        {"127.0.0.2", "10.0.0.4, 10.9.1.1", 201, "past an inner proxy that is trusted"},
        {"127.0.0.2", "10.0.0.4", 429, "the client behind both proxies"},
        {"127.0.0.2", "garbage", 201, "no address: the proxy's own"},
        {"127.0.0.2", nullptr, 429, "the proxy itself, counted once"},
        {"127.0.0.3", "10.0.0.5", 201, "from anyone else the header is ignored"},
        {"127.0.0.3", "10.0.0.6", 429, "so a new address there is no new client"},
        {"127.0.0.4", nullptr, 201, "a client straight on the board"},
        {"127.0.0.4", "10.0.0.7", 429, "cannot escape its limit with a header"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.from) + " forwarding " +
                     (s.forwarded ? s.forwarded : "nothing") + ": " + s.why);
        EXPECT_EQ(signInFrom(board.port(), s.from, s.forwarded), s.status);
    }
}

TEST(Fleet, ATrustedProxyThatIsNoAddressIsRefusedAtStart) {
    const char* binary = std::getenv("HOPLARK_BOARD_BINARY");
    ASSERT_NE(binary, nullptr);
    // A prefix longer than IPv4's 32 bits, an address of three parts, a prefix longer than IPv6's
    // 128 bits, a host name and an empty prefix.
    for (const char* bad : {"10.0.0.0/33", "10.0.0", "::1/129", "proxy.example", "10.0.0.0/"}) {
        SCOPED_TRACE(bad);
        const test::CommandResult ran = test::runCommand(
            std::string(binary) + " --port 0 --data /nonexistent/x --trusted-proxy '" + bad + "'");
        // A plain failure is not enough: the data directory cannot be opened either. The exit code
        // together with the option and its value in the output show that the argument was the
        // reason.
        EXPECT_EQ(ran.exitCode, 2) << ran.output;
        EXPECT_NE(ran.output.find("--trusted-proxy"), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find(bad), std::string::npos) << ran.output;
    }
}

TEST(Fleet, HealthSaysWhetherTheDatabaseAndTheVerifiersCanServeRuns) {
    Fleet fleet(1, {});
    if (!fleet.whyNot().empty()) GTEST_SKIP() << fleet.whyNot();
    ASSERT_TRUE(fleet.started());
    test::BoardProcess& board = *fleet.boards[0];
    auto c = board.client();
    // Returns the body as well as the status, since a 503 still says which part is at fault.
    auto health = [&](int& status) {
        auto res = c->Get("/healthz");
        status = res ? res->status : -1;
        return res ? Json::parse(res->body, nullptr, false) : Json();
    };
    int status = 0;
    Json h = health(status);
    EXPECT_EQ(status, 200) << h.dump();
    // Verifiers are started when a run needs one, so a board that has had none is healthy with a
    // count of 0.
    EXPECT_EQ(h["verifiers"].value("running", -1), 0) << "none started before the first run";

    test::RunFixture f;
    const test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 3u);
    long long score = 0;
    Replay run = f.play(seeds[0], score);
    auto stored = f.submit(*c, who, f.body(run, score));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 201) << stored->body;
    h = health(status);
    EXPECT_EQ(status, 200) << h.dump();
    EXPECT_EQ(h["verifiers"].value("running", -1), 1) << h.dump();

    std::vector<int> verifiers = board.verifiers();
    ASSERT_EQ(verifiers.size(), 1u);
    ::kill(verifiers[0], SIGKILL);
    // The death is not noticed at once, so the test asks again every 20 ms, up to 100 times or
    // about 2 s. The check after the loop uses the last answer.
    for (int i = 0; i < 100 && h["verifiers"].value("dead", 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        h = health(status);
    }
    EXPECT_EQ(status, 503) << "its one verifier is dead: " << h.dump();
    EXPECT_TRUE(h["database"].value("ok", false)) << h.dump();
    // The run that finds it dead fails and its worker starts a new one for the next.
    long long second = 0;
    Replay next = f.play(seeds[1], second);
    auto failed = f.submit(*c, who, f.body(next, second));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500) << failed->body;
    h = health(status);
    // The refused run has already brought a replacement, so the board is healthy before another
    // run arrives.
    EXPECT_EQ(status, 200) << h.dump();

    test::PostgresServer& server = test::sharedPostgres();
    ASSERT_TRUE(server.stop());
    // The health is read while the database is down but checked after the restart. The server is
    // shared by the whole test program, so an assertion that ended the test in between would leave
    // it stopped for the tests that follow.
    h = health(status);
    const bool restarted = server.start();
    EXPECT_EQ(status, 503) << "its database is out of reach: " << h.dump();
    EXPECT_FALSE(h["database"].value("ok", true)) << h.dump();
    // The two parts are judged separately: the lost database must not make the verifiers look
    // broken.
    EXPECT_TRUE(h["verifiers"].value("ok", false)) << h.dump();
    ASSERT_TRUE(restarted);
    // The same board process has to reconnect by itself; nothing here restarts it.
    h = health(status);
    EXPECT_EQ(status, 200) << "back with its database: " << h.dump();
}

} // namespace
} // namespace hop
