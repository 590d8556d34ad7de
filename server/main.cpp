// hoplark-board: the global leaderboard service. Scores are stored only when replaying the
// submitted run on this board's own content ends in a game over with the claimed score.

#include "app/deployment.h"
#include "app/run_replay.h"
#include "server/board_service.h"
#include "server/http_server.h"
#include "server/job_queue.h"
#include "server/review.h"
#include "server/verifier_pool.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace {

// One executable serves four roles, chosen from the command line: an HTTP front, a verifier fed by
// the PostgreSQL queue, an operator's review of the store, and a worker process that replays runs.
// Control goes from main through parse, which settles every default and cross-option rule, to the
// deployment settings, which each role needs loaded, and then to one role. The front ties a store,
// a local verifier pool and, with --external-verifiers, a job queue to one service, then blocks in
// the listening call until a signal stops it. Exit code 2 means the setup was refused, 1 that
// later work failed.
const char* const kUsage =
    "usage: hoplark-board [options]\n"
    "  --data DIR                SQLite store in DIR/board.sqlite (default ./board-data)\n"
    "  --postgres CONNECTION     PostgreSQL store instead (a libpq connection string)\n"
    "  --postgres-connections N  the most connections this board opens (default 8: ten\n"
    "                            boards fit PostgreSQL's 100, with room for the rest)\n"
    "  --postgres-wait S         how long a request waits for a free one before 503\n"
    "                            (default 10)\n"
    "  --host HOST, --port N     where to listen (default 127.0.0.1:8470; port 0: any free)\n"
    "  --content DIR             the game's content (default: this build's source tree)\n"
    "  --settings FILE           deployment settings (default CONTENT/settings/deployment.json)\n"
    "  --workers N               verifier processes (default: one per core)\n"
    "  --queue N                 runs waiting for a verifier before 503 (default 4 per worker)\n"
    "  --verify-seconds S        time limit per run, fractions allowed (default 30)\n"
    "  --max-replay-bytes N      (default 4194304)\n"
    "  --max-frames N            (default 360000, 20 minutes at 300 frames a second)\n"
    "  --runs-per-player N       per minute (default 20)\n"
    "  --runs-per-address N      per minute (default 120)\n"
    "  --sign-ins-per-address N  per minute (default 30)\n"
    "  --request-seconds S       the most a request may take to arrive, its headers at most\n"
    "                            10 of them (default 60)\n"
    "  --allow-origin ORIGIN     the web page's origin, for CORS (default: none)\n"
    "  --trusted-proxy CIDR      a proxy whose X-Forwarded-For names the client (an address\n"
    "                            or a network, 10.0.0.0/8; repeatable; default: none)\n"
    "  --metrics-from CIDR       who besides loopback may read GET /metrics (repeatable)\n"
    "  --seed-lifetime S         seconds a seed's run may arrive after its issue (default 86400)\n"
    "  --seeds-in-hand N         unused seeds a player holds (default 5)\n"
    "  --timed-only              refuse runs that did not report their start (no offline runs)\n"
    "  --clock-file FILE         tests: the board's clock, seconds since 1970, read from FILE\n"
    "  --quiet                   no line per request\n"
    "  --external-verifiers      with --postgres: verify nothing here; queue each run for the\n"
    "                            verifiers of `hoplark-board verifier` and wait for its verdict\n"
    "  --queue-wait S            how long a front waits for a queued run's verdict before it\n"
    "                            answers 503 and the run keeps its place (default 30)\n"
    "  --job-lifetime S          a queued run no verifier of its content took by then is\n"
    "                            dropped; a content version a verifier held within it is\n"
    "                            taken (default 3600)\n"
    "\n"
    "usage: hoplark-board verifier --postgres CONNECTION [options]\n"
    "  --content DIR             content to verify runs of (repeatable: one set of workers\n"
    "                            for each content version it holds; default: this build's\n"
    "                            source tree)\n"
    "  --settings FILE           with one --content (default CONTENT/settings/deployment.json)\n"
    "  --workers N, --verify-seconds S, --max-replay-bytes N, --max-frames N   as for the board\n"
    "  --quiet                   no line per run\n"
    "\n"
    "usage: hoplark-board review (--data DIR | --postgres CONNECTION) [options]\n"
    "  --count N                 list the top N players with their signals (default 20)\n"
    "  --remove PLAYER           remove the player's runs, scores and seeds for good\n"
    "  --content DIR, --settings FILE, --seed-lifetime S   as for the board\n";

// Some defaults mark an option as not given and are resolved at the end of parse: 0 for workers
// and queue, and an empty settings path. An empty postgres selects SQLite in data. content holds
// the last --content given, while contents collects each of them for the verifier, which can serve
// several at once.
struct Arguments {
    std::string data = "board-data";
    std::string postgres;
    int postgresConnections = 8;
    double postgresWait = 10;
    std::string host = "127.0.0.1";
    int port = 8470;
    std::string content = HOPLARK_SOURCE_DIR;
    std::string settings;
    int workers = 0;
    int queue = 0;
    double verifySeconds = 30;
    hop::VerifyLimits limits;
    hop::BoardConfig board;
    bool worker = false;
    bool quiet = false;
    std::string clockFile;
    bool review = false;
    bool verifier = false; // the verifier subcommand
    std::vector<std::string> contents;
    bool externalVerifiers = false;
    double queueWait = 30;
    double jobLifetime = 3600;
    int reviewCount = 20;
    std::string remove;
};

// Parses the whole text as a decimal number and refuses anything under low. The empty test is
// needed because strtoll on "" returns 0 with end at the terminator, which would pass wherever low
// is 0, as for --port. A tail is refused too: "8470x" leaves end at the x.
long long number(const std::string& option, const std::string& text, long long low) {
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || value < low)
        throw std::invalid_argument(option + " takes a whole number of at least " +
                                    std::to_string(low) + ", not \"" + text + "\"");
    return value;
}

// Fractions pass, so "0.5" is half a second, and 86400 itself is still accepted. The test is
// written as !(value > 0) rather than value <= 0 because strtod also reads "nan", for which both
// comparisons are false; this form refuses it. "inf" falls to the upper bound.
double seconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(value > 0) || value > 86400)
        throw std::invalid_argument(option + " takes seconds above 0 and at most a day, not \"" +
                                    text + "\"");
    return value;
}

// Reads the arguments left to right, a later single-valued option replacing an earlier one, then
// applies the rules that span options. Those have to wait until the loop is over, since options
// may come in any order. Bad input throws std::invalid_argument, which main turns into a message
// and exit code 2.
Arguments parse(int argc, char** argv) {
    Arguments a;
    // A subcommand counts only as the first argument; the same word further on is refused as an
    // unknown option. When there is one, the loop starts at index 2 to step over it.
    a.review = argc > 1 && std::string(argv[1]) == "review";
    a.verifier = argc > 1 && std::string(argv[1]) == "verifier";
    for (int i = a.review || a.verifier ? 2 : 1; i < argc; ++i) {
        std::string o = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop's own increment
        // then passes it. Each call consumes one argument, so a branch may call this once only.
        // The next argument is taken as it stands, even if it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(o + " needs a value");
            return argv[++i];
        };
        if (o == "--data")
            a.data = value();
        else if (o == "--postgres")
            a.postgres = value();
        else if (o == "--postgres-connections")
            a.postgresConnections = static_cast<int>(number(o, value(), 1));
        else if (o == "--postgres-wait")
            a.postgresWait = seconds(o, value());
        else if (o == "--host")
            a.host = value();
        else if (o == "--port")
            a.port = static_cast<int>(number(o, value(), 0));
        else if (o == "--content") {
            // Both are set because the roles read different fields: the front, the review and the
            // worker use content, the verifier walks contents. With a single --content the two
            // agree, so the settings path derived from content also suits the verifier.
            a.content = value();
            a.contents.push_back(a.content);
        } else if (o == "--external-verifiers" && !a.review && !a.verifier)
            a.externalVerifiers = true;
        else if (o == "--queue-wait" && !a.review && !a.verifier)
            a.queueWait = seconds(o, value());
        else if (o == "--job-lifetime" && !a.review && !a.verifier)
            a.jobLifetime = seconds(o, value());
        else if (o == "--settings")
            a.settings = value();
        else if (o == "--workers")
            a.workers = static_cast<int>(number(o, value(), 1));
        else if (o == "--queue")
            a.queue = static_cast<int>(number(o, value(), 0));
        else if (o == "--verify-seconds")
            a.verifySeconds = seconds(o, value());
        else if (o == "--max-replay-bytes")
            a.limits.maxBytes = static_cast<std::size_t>(number(o, value(), 1024));
        else if (o == "--max-frames")
            a.limits.maxFrames = number(o, value(), 1);
        else if (o == "--runs-per-player")
            a.board.runsPerPlayerPerMinute = static_cast<int>(number(o, value(), 1));
        else if (o == "--runs-per-address")
            a.board.runsPerAddressPerMinute = static_cast<int>(number(o, value(), 1));
        else if (o == "--sign-ins-per-address")
            a.board.signInsPerAddressPerMinute = static_cast<int>(number(o, value(), 1));
        else if (o == "--request-seconds")
            a.board.requestSeconds = seconds(o, value());
        else if (o == "--allow-origin")
            a.board.allowOrigin = value();
        else if (o == "--trusted-proxy") {
            // Kept in a variable because the text is needed twice, for parsing and for the error
            // message, and a second value() would swallow the next argument. Accepted ranges are
            // appended, which is what makes the option repeatable.
            const std::string text = value();
            std::optional<hop::AddressRange> range = hop::parseAddressRange(text);
            if (!range)
                throw std::invalid_argument(o +
                                            " takes an IPv4 or IPv6 address or network "
                                            "(10.0.0.0/8, fd00::/8), not \"" +
                                            text + "\"");
            a.board.trustedProxies.push_back(*range);
        } else if (o == "--metrics-from") {
            const std::string text = value();
            std::optional<hop::AddressRange> range = hop::parseAddressRange(text);
            if (!range)
                throw std::invalid_argument(
                    o + " takes an IPv4 or IPv6 address or network, not \"" + text + "\"");
            a.board.metricsFrom.push_back(*range);
        } else if (o == "--seed-lifetime")
            a.board.seedLifetimeSeconds = number(o, value(), 1);
        else if (o == "--seeds-in-hand")
            a.board.seedsInHand = static_cast<int>(number(o, value(), 1));
        else if (o == "--timed-only")
            a.board.timedOnly = true;
        else if (o == "--clock-file")
            a.clockFile = value();
        else if (o == "--count" && a.review)
            a.reviewCount = static_cast<int>(number(o, value(), 1));
        else if (o == "--remove" && a.review)
            a.remove = value();
        else if (o == "--quiet")
            a.quiet = true;
        else if (o == "--verify-worker")
            a.worker = true;
        else if (o == "--help") {
            // Help ends the process at once, so options after it are not looked at and the checks
            // below the loop don't run. A bad option before it still throws first.
            std::cout << kUsage;
            std::exit(0);
        } else
            throw std::invalid_argument("unknown option \"" + o + "\" (see --help)");
    }
    if (a.verifier && a.postgres.empty())
        throw std::invalid_argument("verifier takes its runs from --postgres CONNECTION");
    if (a.verifier && a.contents.empty()) a.contents.push_back(a.content);
    // This has to come before the default path is filled in below, while a non-empty settings
    // still means that the operator gave one. One file can't stand for several contents, as each
    // is loaded with its own.
    if (a.verifier && a.contents.size() > 1 && !a.settings.empty())
        throw std::invalid_argument("--settings goes with one --content; each content's own "
                                    "settings/deployment.json is read");
    if (a.externalVerifiers && a.postgres.empty())
        throw std::invalid_argument("--external-verifiers needs --postgres CONNECTION: the "
                                    "queue is kept there");
    // With several contents this gives the path under the last one. main loads that file in any
    // case, and the verifier then builds a path for each directory itself.
    if (a.settings.empty()) a.settings = a.content + "/settings/deployment.json";
    // --workers takes at least 1, so 0 here can only mean that it was not given.
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. This must
    // precede the queue's default, which multiplies the result: 8 cores give 8 workers and a local
    // queue of 32.
    if (a.workers == 0)
        a.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Through the queue, one limit for the fleet's waiting runs.
    if (a.queue == 0) a.queue = a.externalVerifiers ? 64 : 4 * a.workers;
    // Copied after the loop so that the HTTP limits follow --max-replay-bytes wherever it stood.
    // For 4194304 bytes of replay the body may reach 4194304 + 1048576 + 4096 = 5246976 bytes.
    a.board.maxReplayBytes = a.limits.maxBytes;
    // The run and its JSON envelope: escaping may grow the text by a few percent.
    a.board.maxBodyBytes = a.limits.maxBytes + a.limits.maxBytes / 4 + 4096;
    return a;
}

// A clock a test sets: the whole seconds in the file, or the system's when it has none.
std::function<std::int64_t()> fileClock(const std::string& path) {
    // The file is opened anew on each call, so a test moves the clock by rewriting it while the
    // board runs. A file that is absent or doesn't begin with a number gives the system's time
    // instead of an error. The path is captured by value because the returned function outlives
    // the argument.
    return [path] {
        std::ifstream in(path);
        long long seconds = 0;
        if (in >> seconds) return static_cast<std::int64_t>(seconds);
        return static_cast<std::int64_t>(std::time(nullptr));
    };
}

// The operator's review, straight on the store: no route, so no secret to keep.
int review(const Arguments& a, const hop::VerifyContext& context) {
    std::unique_ptr<hop::BoardStore> store =
        a.postgres.empty() ? hop::openSqliteStore(a.data) : hop::openPostgresStore(a.postgres, 1);
    // Removal and listing exclude each other: with --remove nothing is listed. The token hash is
    // looked up only to learn whether the player exists, so a mistyped name ends with code 1
    // instead of reporting a removal of 0 runs.
    if (!a.remove.empty()) {
        if (!store->tokenHash(a.remove)) {
            std::cerr << "hoplark-board: review: no player " << a.remove << '\n';
            return 1;
        }
        std::int64_t runs = store->removePlayer(a.remove);
        std::cout << "removed " << a.remove << ": " << runs << " runs, their scores and seeds\n";
        return 0;
    }
    // The last time passed to the listing is one seed lifetime before now: with now at 1000000 and
    // a lifetime of 86400 it is 913600. --seed-lifetime should therefore match the value the board
    // runs with.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    hop::listForReview(*store, context, context.deployment.leaderboardId, a.reviewCount,
                       now - a.board.seedLifetimeSeconds, std::cout);
    return 0;
}

// Resolves the running executable through Linux's /proc, not argv[0], which may be a bare name
// found on PATH or relative to another directory. The worker processes are started from this path,
// so failure throws instead of returning an empty one.
std::string selfPath() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot find this program's own file");
    return exe.string();
}

// At namespace scope because the signal handlers below are lambdas turned into plain function
// pointers, which can't capture anything. It is atomic because a handler sets it while the
// verifier's loop reads it through v.stop.
std::atomic<bool> stopVerifier{false};

// Builds the verifier's configuration from the parsed arguments and hands control to the queue
// loop, whose result becomes the exit code. Whatever fails before the loop, such as an unreadable
// settings file, returns 2 without a job having been taken.
int verifier(const Arguments& a) {
    // Writing to a pipe or socket whose other end has closed would otherwise kill the process by
    // default. Ignored, the write fails with an error that the caller can handle.
    std::signal(SIGPIPE, SIG_IGN);
    hop::VerifierConfig v;
    v.connection = a.postgres;
    try {
        for (const std::string& dir : a.contents) {
            const std::string settings =
                a.contents.size() == 1 ? a.settings : dir + "/settings/deployment.json";
            // The loaded settings are dropped here; the call is made for the exception it throws
            // on a bad file. Only the path travels on in v.contents, beside the directory and its
            // version.
            hop::loadDeploymentSettings(settings); // a bad file is named before any run
            v.contents.push_back({dir, settings, hop::contentVersion(dir)});
        }
        v.program = selfPath();
    } catch (const std::exception& e) {
        std::cerr << "hoplark-board: verifier: " << e.what() << '\n';
        return 2;
    }
    v.workers = a.workers;
    v.timeLimitSeconds = a.verifySeconds;
    v.limits = a.limits;
    std::mutex logMutex;
    // With --quiet the lines that begin with "verifier:" are dropped and others still come
    // through, unlike the front's log, which keeps those beginning with "verifier". The mutex
    // keeps lines whole when threads log together. It is captured by reference, which holds
    // because this frame lives until the queue loop returns.
    v.log = [&logMutex, quiet = a.quiet](const std::string& line) {
        if (quiet && line.rfind("verifier:", 0) == 0) return;
        std::lock_guard lock(logMutex);
        std::cerr << line << std::endl;
    };
    v.stop = &stopVerifier;
    // Ends after the runs in play are settled.
    std::signal(SIGTERM, [](int) { stopVerifier = true; });
    std::signal(SIGINT, [](int) { stopVerifier = true; });
    return hop::runQueueVerifier(v);
}

} // namespace

// A front with the queue shares its --postgres-connections between the store, the queue's
// own few and the one that listens for settled jobs, so ten fronts still fit 100.
int queueConnections(const Arguments& a) { return std::clamp(a.postgresConnections / 3, 1, 4); }

// For 8 connections the queue gets 8 / 3 = 2, one is set aside for the listener and the store
// keeps 5, which adds up to 8 again. For 20 the queue's share is capped at 4 and the store keeps
// 15. Without external verifiers there is no queue and the store has them all. The floor of 1
// leaves the store a connection when the number given is small.
int storeConnections(const Arguments& a) {
    if (!a.externalVerifiers) return a.postgresConnections;
    return std::max(1, a.postgresConnections - queueConnections(a) - 1);
}

int main(int argc, char** argv) {
    Arguments a;
    hop::VerifyContext context;
    try {
        a = parse(argc, argv);
        context.contentDir = a.content;
        context.deployment = hop::loadDeploymentSettings(a.settings);
        context.limits = a.limits;
    } catch (const std::exception& e) {
        std::cerr << "hoplark-board: " << e.what() << '\n';
        return 2;
    }
    // Tested before the other roles and before the front's signal mask, store and port are set up:
    // a worker needs nothing but the content, the settings and the limits in context.
    if (a.worker) return hop::runVerifyWorker(context);
    if (a.verifier) return verifier(a);
    if (a.review) {
        // When neither a store nor another directory is named, review goes on only if the default
        // directory is already there, so running it from the wrong place gives a message and not
        // an empty listing. An explicit "--data board-data" can't be told from the default and is
        // treated alike.
        if (a.data == "board-data" && a.postgres.empty() && !std::filesystem::exists(a.data)) {
            std::cerr << "hoplark-board: review needs --data DIR or --postgres CONNECTION\n";
            return 2;
        }
        try {
            return review(a, context);
        } catch (const std::exception& e) {
            std::cerr << "hoplark-board: review: " << e.what() << '\n';
            return 1;
        }
    }

    // A request's body, its replay and their copies go straight to the kernel and back when
    // freed. glibc otherwise raises this threshold as such blocks come and go and keeps what
    // each thread freed, so every one of the server's threads would end up holding the
    // largest body it has read.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    std::signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so every thread inherits it and one waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // sigwait needs the signals blocked in every thread. If one thread left SIGTERM unblocked, the
    // signal could be delivered there, and its default action would end the process without
    // server.stop() or any destructor running.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::mutex logMutex;
    // rfind with position 0 tests for a prefix. Under --quiet, lines beginning with "error" or
    // "verifier" are still written, so failures stay visible while the line for each request is
    // dropped.
    auto log = [&logMutex, quiet = a.quiet](const std::string& line) {
        if (quiet && line.rfind("error", 0) != 0 && line.rfind("verifier", 0) != 0) return;
        std::lock_guard lock(logMutex);
        std::cerr << line << '\n';
    };
    try {
        std::unique_ptr<hop::BoardStore> store =
            a.postgres.empty()
                ? hop::openSqliteStore(a.data)
                : hop::openPostgresStore(a.postgres, storeConnections(a), a.postgresWait);
        a.board.boardId = context.deployment.leaderboardId;
        a.board.contentVersion = hop::contentVersion(a.content);
        a.board.log = log;
        if (!a.clockFile.empty()) a.board.clock = fileClock(a.clockFile);

        hop::PoolConfig pool;
        pool.program = selfPath();
        pool.workerArguments = verifierWorkerArguments(a.content, a.settings, a.limits);
        pool.workers = a.externalVerifiers ? 1 : a.workers; // none started: runs go elsewhere
        pool.queueLimit = static_cast<std::size_t>(a.queue);
        pool.timeLimitSeconds = a.verifySeconds;
        hop::VerifierPool verifiers(pool);
        // Read at each scrape, from whatever queue feeds the verifiers.
        hop::boardMetrics().gaugeReader(
            "hoplark_board_queue_depth", "Runs waiting for a verifier.",
            [&verifiers] { return static_cast<double>(verifiers.waiting()); });
        hop::boardMetrics().gaugeReader(
            "hoplark_board_verifiers_running", "Verifier processes alive.",
            [&verifiers] { return static_cast<double>(verifiers.health().running); });

        hop::BoardHttpServer server;
        // A thread for every run that may wait, and some for the reads beside them.
        const std::size_t threads = static_cast<std::size_t>(a.workers + a.queue + 8);
        // httplib calls this factory when listening starts and takes ownership of the pool it
        // returns, which is why a bare new is right here. It must be set before listen_after_bind.
        server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        // Answers go out whole at once, not held back for the last packet's acknowledgement.
        server.set_tcp_nodelay(true);
        // Declared after the store and the pool it works with, so it is destroyed before them when
        // the block is left.
        hop::BoardService service(a.board, *store, verifiers);
        std::unique_ptr<hop::JobQueue> queue;
        if (a.externalVerifiers) {
            hop::JobQueue::Config q;
            // The queue must point at the same database as the store: completing a job writes the
            // verdict, the seed and the score in one transaction.
            q.connection = a.postgres;
            q.connections = queueConnections(a);
            q.queueLimit = static_cast<std::size_t>(a.queue);
            q.lifetimeSeconds = a.jobLifetime;
            q.log = log;
            queue = std::make_unique<hop::JobQueue>(q);
            service.useQueue(*queue, a.queueWait);
            // The fleet's queue, not this front's idle pool, is what operators watch.
            hop::boardMetrics().gaugeReader(
                "hoplark_board_queue_depth", "Runs waiting for a verifier.",
                [&queue] { return static_cast<double>(queue->health().waiting); });
            hop::boardMetrics().gaugeReader(
                "hoplark_board_verifiers_running", "Verifier processes alive.",
                [&queue] { return static_cast<double>(queue->health().alive); });
        }
        service.install(server);
        // The two calls report differently: bind_to_any_port returns the port it got or a negative
        // number, bind_to_port only true or false. Both are brought to one convention, so a single
        // test below covers either failure, and the port printed later is the real one even when 0
        // was asked for.
        int port = a.port == 0 ? server.bind_to_any_port(a.host)
                               : (server.bind_to_port(a.host, a.port) ? a.port : -1);
        if (port < 0) {
            std::cerr << "hoplark-board: cannot listen on " << a.host << ":" << a.port << '\n';
            return 1;
        }
        // A short listen queue is logged and the board carries on, since it can still serve. The
        // line begins with "error" so that --quiet lets it through.
        if (!server.deepenListenQueue())
            log("error: the listen queue stays short; connections beyond it wait for a retry");
        // Ctrl-C and a service manager's stop end the listening; the threads finish their
        // requests and the verifiers are stopped on the way out.
        std::thread stopper([&server, &signals] {
            int signal = 0;
            sigwait(&signals, &signal);
            server.stop();
        });
        // The thread sits in sigwait until a signal comes, so joining it would hang if listening
        // ended for another reason. Left joinable, its destructor would call std::terminate.
        stopper.detach();
        // Printed once the port is bound and before the blocking call, so whoever started the
        // board can read the port from it. std::endl flushes, which matters when standard output
        // is a pipe and would otherwise hold the line back.
        std::cout << "hoplark-board: listening on http://" << a.host << ":" << port << " (board "
                  << a.board.boardId << ", content " << a.board.contentVersion << ", "
                  << (a.postgres.empty() ? "SQLite in " + a.data : std::string("PostgreSQL"))
                  << ", "
                  << (a.externalVerifiers ? std::string("verifiers elsewhere")
                                          : std::to_string(a.workers) + " verifiers")
                  << ")" << std::endl;
        // Blocks until the stopper thread calls server.stop(). Leaving the block then destroys the
        // queue, the service, the server, the pool and the store, in that order.
        server.listen_after_bind();
    } catch (const std::exception& e) {
        std::cerr << "hoplark-board: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
