#include "server/board_service.h"

#include "server/http_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>

namespace hop {

namespace {

using Json = nlohmann::json;

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::getrandom(raw.data() + done, bytes - done, 0);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Below 2^53, so a browser's JSON numbers hold it exactly; never 0.
std::int64_t randomSeed() {
    std::uint64_t value = 0;
    while (value == 0) {
        if (::getrandom(&value, sizeof value, 0) != sizeof value) continue;
        value &= (1ULL << 53) - 1;
    }
    return static_cast<std::int64_t>(value);
}

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0; // no early exit: the time says nothing of where they differ
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

std::string statusClass(int status) {
    return status >= 100 && status < 600 ? std::to_string(status / 100) + "xx" : "other";
}

std::int64_t systemNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The built-in player's runs say so in their replay's head. No other line can hold the text:
// events start with a frame number, and quoted values keep their line breaks escaped.
bool playedByAutoplay(const std::string& replay) {
    return replay.find("\nplayer autoplay\n") != std::string::npos;
}

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void fail(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    reply(res, status, Json{{"error", code}, {"message", message}});
}

void busy(httplib::Response& res, int retryAfter, const std::string& code,
          const std::string& message, int status) {
    res.set_header("Retry-After", std::to_string(retryAfter));
    fail(res, status, code, message);
}

// The API's addresses and the methods each takes (as registered in install), so that another
// method on one is answered 405 with what it does take.
struct Route {
    std::regex path;
    std::string allow;
};
const std::vector<Route>& routes() {
    static const std::vector<Route> table = {
        {std::regex("/v1/board"), "GET, HEAD"},
        {std::regex("/healthz"), "GET, HEAD"},
        {std::regex("/metrics"), "GET, HEAD"},
        {std::regex("/v1/players"), "POST"},
        {std::regex("/v1/seeds"), "POST"},
        {std::regex(R"(/v1/seeds/([0-9]{1,16})/start)"), "POST"},
        {std::regex(R"(/v1/boards/([^/]+)/runs)"), "POST"},
        {std::regex(R"(/v1/boards/([^/]+)/top)"), "GET, HEAD"},
        {std::regex(R"(/v1/boards/([^/]+)/players/([^/]+))"), "GET, HEAD"},
        {std::regex(R"(/v1/boards/([^/]+)/players/([^/]+)/best/replay)"), "GET, HEAD"},
    };
    return table;
}

// A request body as JSON: the top object, no more than a few of its fields, and in them
// lists and objects of plain values, nothing nested deeper. A megabyte of "[[[[", of "{},"
// or of fields costs little more memory than its text.
Json parseBody(const std::string& text) {
    constexpr int kMostFields = 16;
    int fields = 0;
    return Json::parse(
        text,
        [&fields](int depth, Json::parse_event_t event, Json&) {
            if (event == Json::parse_event_t::key) return ++fields <= kMostFields;
            const bool opens = event == Json::parse_event_t::object_start ||
                               event == Json::parse_event_t::array_start;
            return !opens || depth == 1 ||
                   (depth == 0 && event == Json::parse_event_t::object_start);
        },
        false);
}

// Claimed scores a browser's numbers hold exactly.
constexpr std::uint64_t kMostScore = (1ULL << 53) - 1;

// A request's line and headers: a browser's take a few kilobytes.
constexpr std::size_t kMostHeadBytes = 64 * 1024;

Json scoreJson(const RankedScore& s) {
    return Json{{"rank", s.rank},
                {"player", s.player},
                {"score", s.score},
                {"at", s.at},
                {"timed", s.timed}};
}

void addCounts(Json& j, const PlayerCounts& c) {
    j["runs"] = c.runs;
    j["refused"] = c.refused;
    j["expired"] = c.expired;
}

} // namespace

std::string tokenDigest(const std::string& token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::optional<std::int64_t> BoardService::admit(const std::string& key, int limit,
                                                int& retryAfter) {
    using namespace std::chrono;
    // The wall clock, not the board's: a test's clock stands still. Boards of one fleet keep
    // their clocks within a second of each other, as any machine on NTP does.
    const std::int64_t now =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::int64_t retryMs = 0;
    std::optional<std::int64_t> event = store_.admit(key, limit, now, 60'000, retryMs);
    if (!event) retryAfter = static_cast<int>(std::clamp<std::int64_t>(retryMs / 1000 + 1, 1, 60));
    return event;
}

std::string BoardService::client(const httplib::Request& req) const {
    if (config_.trustedProxies.empty()) return req.remote_addr;
    std::vector<std::string> forwarded;
    const std::size_t n = req.get_header_value_count("X-Forwarded-For");
    for (std::size_t i = 0; i < n; ++i)
        forwarded.push_back(req.get_header_value("X-Forwarded-For", i));
    return clientAddress(req.remote_addr, forwarded, config_.trustedProxies);
}

BoardService::InFlight::InFlight(BoardService& service, std::uint64_t seed)
    : service_(service), seed_(seed) {
    std::lock_guard lock(service_.inFlightMutex_);
    held_ = service_.inFlight_.insert(seed_).second;
}

BoardService::InFlight::~InFlight() {
    if (!held_) return;
    std::lock_guard lock(service_.inFlightMutex_);
    service_.inFlight_.erase(seed_);
}

BoardService::BoardService(BoardConfig config, BoardStore& store, VerifierPool& pool)
    : config_(std::move(config)), store_(store), pool_(pool) {
    if (!config_.clock) config_.clock = systemNow;
    if (!config_.metrics) config_.metrics = &boardMetrics();
    Metrics& m = *config_.metrics;
    m.declareCounter("hoplark_board_requests_total",
                     "Requests answered, by the class of their status (2xx, 4xx, 5xx).");
    m.declareCounter("hoplark_board_runs_total",
                     "Runs sent, by what came of them: stored, or the error code answered.");
    m.declareCounter("hoplark_board_verifications_total",
                     "Runs played by a verifier, by its verdict.");
    m.declareHistogram("hoplark_board_verification_seconds",
                       "Seconds from a run's queueing for a verifier to its verdict, the wait "
                       "in the queue included.",
                       {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60});
    m.declareCounter("hoplark_board_store_errors_total",
                     "Requests the store failed (database unreachable, lost, or no connection "
                     "free in time), health checks included.");
    // Series a dashboard looks for from the first scrape on.
    for (const char* code : {"2xx", "4xx", "5xx"})
        m.add("hoplark_board_requests_total", {{"code", code}}, 0);
    m.add("hoplark_board_runs_total", {{"result", "stored"}}, 0);
    m.add("hoplark_board_verifications_total", {{"verdict", verdictName(Verdict::Accepted)}}, 0);
    m.add("hoplark_board_store_errors_total", {}, 0);
}

void BoardService::countRun(const httplib::Response& res) {
    std::string result = "stored";
    if (res.status != 201) {
        const Json body = Json::parse(res.body, nullptr, false);
        result = body.is_object() && body.contains("error") && body["error"].is_string()
                     ? body["error"].get<std::string>()
                     : std::to_string(res.status);
    }
    config_.metrics->add("hoplark_board_runs_total", {{"result", result}});
}

// Counts only, no player, token or address: still, not for the world to poll. Loopback (a
// Prometheus on the same machine) and the addresses of --metrics-from read them; behind a
// trusted proxy, the address the proxy forwarded for counts, not the proxy's.
void BoardService::showMetrics(const httplib::Request& req, httplib::Response& res) {
    static const std::vector<AddressRange> loopback = {*parseAddressRange("127.0.0.0/8"),
                                                       *parseAddressRange("::1")};
    const std::string from = client(req);
    if (!inRanges(from, loopback) && !inRanges(from, config_.metricsFrom))
        return fail(res, 403, "forbidden",
                    "the board's figures are for loopback and --metrics-from addresses");
    res.set_header("Cache-Control", "no-store");
    res.status = 200;
    res.set_content(config_.metrics->text(), "text/plain; version=0.0.4; charset=utf-8");
}

void BoardService::useQueue(JobQueue& queue, double waitSeconds) {
    queue_ = &queue;
    queueWaitSeconds_ = waitSeconds;
}

void BoardService::install(BoardHttpServer& server) {
    // Every request's bytes and time are capped as they arrive, however the body is framed,
    // so a huge or endless one is refused before anything else is looked at.
    server.setRequestLimits(RequestLimits{kMostHeadBytes, config_.maxBodyBytes,
                                          std::min(10.0, config_.requestSeconds),
                                          config_.requestSeconds});
    allowOrigin(server);
    answerErrors(server);
    // One line a request: never a header, so never a token.
    auto log = config_.log;
    server.set_logger([this, log](const httplib::Request& req, const httplib::Response& res) {
        if (log)
            log(client(req) + " " + req.method + " " + req.path + " " + std::to_string(res.status));
    });
    // Counted before the answer goes out (the logger runs after), so a client that has its
    // answer finds it counted in the next scrape.
    server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
        config_.metrics->add("hoplark_board_requests_total", {{"code", statusClass(res.status)}});
    });

    using Handler = void (BoardService::*)(const httplib::Request&, httplib::Response&);
    auto serve = [this](Handler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            (this->*handler)(req, res);
        };
    };
    // The same addresses as routes(), which answers another method on them.
    server.Get("/v1/board", serve(&BoardService::describeBoard));
    server.Get("/healthz", serve(&BoardService::health));
    server.Get("/metrics", serve(&BoardService::showMetrics));
    server.Post("/v1/players", serve(&BoardService::signIn));
    server.Post("/v1/seeds", serve(&BoardService::handOutSeeds));
    server.Post(R"(/v1/seeds/([0-9]{1,16})/start)", serve(&BoardService::startSeed));
    server.Post(R"(/v1/boards/([^/]+)/runs)",
                [this](const httplib::Request& req, httplib::Response& res) {
                    try {
                        takeRun(req, res);
                    } catch (const StoreError&) {
                        config_.metrics->add("hoplark_board_runs_total", {{"result", "store"}});
                        throw;
                    }
                    countRun(res);
                });
    server.Get(R"(/v1/boards/([^/]+)/top)", serve(&BoardService::listTop));
    server.Get(R"(/v1/boards/([^/]+)/players/([^/]+))", serve(&BoardService::showPlayer));
    server.Get(R"(/v1/boards/([^/]+)/players/([^/]+)/best/replay)",
               serve(&BoardService::bestRunReplay));
}

// CORS for the configured page only; any other origin gets no such header and the browser
// keeps the answer from the page.
void BoardService::allowOrigin(BoardHttpServer& server) const {
    const std::string origin = config_.allowOrigin;
    server.set_pre_routing_handler([origin](const httplib::Request& req, httplib::Response& res) {
        if (origin.empty()) return httplib::Server::HandlerResponse::Unhandled;
        // Answers differ by origin: a cache between must keep them apart.
        res.set_header("Vary", "Origin");
        if (req.get_header_value("Origin") != origin)
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("Access-Control-Allow-Origin", origin);
        // The page waits as long as a busy or rate-limited board asks it to.
        res.set_header("Access-Control-Expose-Headers", "Retry-After");
        if (req.method == "OPTIONS") {
            res.set_header("Access-Control-Allow-Methods", "GET, POST");
            res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
            res.set_header("Access-Control-Max-Age", "600");
            res.status = 204;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

// Requests no route took, or one that threw, still get a JSON answer that says why.
void BoardService::answerErrors(BoardHttpServer& server) const {
    const bool cors = !config_.allowOrigin.empty();
    server.set_error_handler([cors](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        const OverLimit over = BoardHttpServer::overLimit();
        if (over == OverLimit::Slow)
            return fail(res, 408, "too-slow", "the request took too long to arrive");
        if (over == OverLimit::Head)
            return fail(res, 431, "too-large",
                        "the request's headers are larger than this board takes");
        if (res.status == 413 || over == OverLimit::Body)
            return fail(res, 413, "too-large", "the request body is larger than this board takes");
        if (res.status == 404)
            for (const Route& route : routes())
                if (std::regex_match(req.path, route.path)) {
                    res.set_header("Allow", cors ? route.allow + ", OPTIONS" : route.allow);
                    return fail(res, 405, "wrong-method",
                                req.method + " is not served here; " + req.path + " takes " +
                                    route.allow);
                }
        if (res.status == 404)
            fail(res, 404, "not-found", "no such address in version 1 of the board's API");
        else
            fail(res, res.status, "error", "the request could not be served");
    });
    auto log = config_.log;
    Metrics* metrics = config_.metrics;
    server.set_exception_handler(
        [log, metrics](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(error);
            } catch (const StoreBusy& e) {
                metrics->add("hoplark_board_store_errors_total");
                if (log) log(std::string("error: ") + e.what());
                return busy(res, 1, "busy", "the board's database is busy; try again shortly", 503);
            } catch (const StoreError& e) {
                what = e.what();
                metrics->add("hoplark_board_store_errors_total");
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            if (log) log("error: " + what);
            fail(res, 500, "store", "the board could not serve this; try again later");
        });
}

std::int64_t BoardService::now() const { return config_.clock(); }

std::int64_t BoardService::liveSince() const { return now() - config_.seedLifetimeSeconds; }

// The player of a request: "Authorization: Bearer PLAYER:TOKEN".
bool BoardService::signedIn(const httplib::Request& req, httplib::Response& res,
                            std::string& player) const {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    std::size_t colon = header.find(':');
    if (header.compare(0, prefix.size(), prefix) != 0 || colon == std::string::npos) {
        fail(res, 401, "bad-token", "sign in first: Authorization: Bearer PLAYER:TOKEN");
        return false;
    }
    player = header.substr(prefix.size(), colon - prefix.size());
    std::optional<std::string> stored = store_.tokenHash(player);
    if (!stored || !sameText(*stored, tokenDigest(header.substr(colon + 1)))) {
        fail(res, 401, "bad-token", "unknown player or wrong token");
        return false;
    }
    return true;
}

bool BoardService::thisBoard(const httplib::Request& req, httplib::Response& res) const {
    if (req.matches[1] == config_.boardId) return true;
    fail(res, 404, "no-board", "this server keeps the board " + config_.boardId);
    return false;
}

void BoardService::describeBoard(const httplib::Request&, httplib::Response& res) {
    reply(res, 200,
          Json{{"api", 1},
               {"board", config_.boardId},
               {"contentVersion", config_.contentVersion},
               {"maxReplayBytes", config_.maxReplayBytes}});
}

// For a load balancer and an operator: 503 when this board cannot serve runs, because its
// database is out of reach or none of its verifiers is alive or can be started.
void BoardService::health(const httplib::Request&, httplib::Response& res) {
    Json database{{"ok", true}};
    try {
        store_.ping();
    } catch (const std::exception& e) {
        // The reason goes to the log, not to whoever asks.
        database = Json{{"ok", false}};
        config_.metrics->add("hoplark_board_store_errors_total");
        if (config_.log) config_.log(std::string("error: health: ") + e.what());
    }
    res.set_header("Cache-Control", "no-store");
    if (queue_) {
        // Verifiers elsewhere: alive when one said so in the last seconds.
        JobQueue::Health q;
        bool reached = database["ok"].get<bool>();
        if (reached) {
            try {
                q = queue_->health();
            } catch (const std::exception& e) {
                reached = false;
                if (config_.log) config_.log(std::string("error: health: ") + e.what());
            }
        }
        const bool ok = reached && q.alive > 0;
        reply(res, ok ? 200 : 503,
              Json{{"status", ok ? "ok" : "failing"},
                   {"database", database},
                   {"verifiers",
                    {{"ok", q.alive > 0},
                     {"external", true},
                     {"alive", q.alive},
                     {"contents", q.contents},
                     {"waiting", q.waiting}}}});
        return;
    }
    const VerifierPool::Health v = pool_.health();
    const bool verifiersOk = !v.startFailed && v.dead < v.workers;
    const bool ok = database["ok"].get<bool>() && verifiersOk;
    reply(res, ok ? 200 : 503,
          Json{{"status", ok ? "ok" : "failing"},
               {"database", database},
               {"verifiers",
                {{"ok", verifiersOk},
                 {"workers", v.workers},
                 {"running", v.running},
                 {"dead", v.dead},
                 {"startFailed", v.startFailed},
                 {"waiting", v.waiting}}}});
}

void BoardService::signIn(const httplib::Request& req, httplib::Response& res) {
    int retry = 0;
    if (!admit("sign-in " + client(req), config_.signInsPerAddressPerMinute, retry))
        return busy(res, retry, "rate-limited", "too many sign-ins from this address", 429);
    std::string token = randomHex(32);
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string player = randomHex(8).insert(0, 1, 'p');
        if (store_.addPlayer(player, tokenDigest(token), config_.clock()))
            return reply(res, 201, Json{{"player", player}, {"token", token}});
    }
    fail(res, 500, "store", "no free player id");
}

void BoardService::handOutSeeds(const httplib::Request& req, httplib::Response& res) {
    std::string player;
    if (!signedIn(req, res, player)) return;
    reply(res, 200,
          Json{{"seeds",
                store_.topUpSeeds(player, config_.seedsInHand, liveSince(), now(), randomSeed)},
               {"lifetime", config_.seedLifetimeSeconds}});
}

// A run played online says when it starts; the board then holds its arrival to its game time.
void BoardService::startSeed(const httplib::Request& req, httplib::Response& res) {
    std::string player;
    if (!signedIn(req, res, player)) return;
    const std::int64_t seed = std::stoll(req.matches[1]);
    SeedInfo info = store_.seedInfo(player, seed);
    if (info.state == SeedState::NeverIssued)
        return fail(res, 403, "unknown-seed", "this seed was never issued to this player");
    if (info.state == SeedState::Used)
        return fail(res, 409, "seed-used", "a run on this seed is settled already");
    if (info.issued < liveSince())
        return fail(res, 403, "seed-expired", "this seed has expired; ask for new ones");
    std::optional<std::int64_t> started = store_.startSeed(player, seed, now());
    if (!started) return fail(res, 409, "seed-used", "a run on this seed is settled already");
    reply(res, 200, Json{{"seed", seed}, {"started", *started}});
}

// The run's body, checked as far as it can be without playing it; empty when refused.
std::optional<BoardService::Claim> BoardService::readClaim(const httplib::Request& req,
                                                           httplib::Response& res) const {
    Json body = parseBody(req.body);
    if (!body.is_object() || !body.contains("score") || !body["score"].is_number() ||
        !body.contains("replay") || !body["replay"].is_string() ||
        !body.contains("contentVersion") || !body["contentVersion"].is_string()) {
        fail(res, 400, "bad-request",
             "expected {\"score\": N, \"contentVersion\": \"...\", \"replay\": \"...\"}");
        return std::nullopt;
    }
    if (!body["score"].is_number_unsigned() || body["score"].get<std::uint64_t>() > kMostScore) {
        fail(res, 400, "bad-request",
             "the claimed score " + body["score"].dump().substr(0, 40) +
                 " is out of range: a score is a whole number from 0 to " +
                 std::to_string(kMostScore));
        return std::nullopt;
    }
    Claim claim;
    claim.score = body["score"].get<long long>();
    if (body.contains("idleSeconds")) {
        if (!body["idleSeconds"].is_number() || !(body["idleSeconds"].get<double>() >= 0) ||
            body["idleSeconds"].get<double>() > 1e9) {
            fail(res, 400, "bad-request", "idleSeconds is a number of seconds, 0 or more");
            return std::nullopt;
        }
        claim.idle = body["idleSeconds"].get<double>();
    }
    const std::string version = body["contentVersion"].get<std::string>();
    // Through the queue, a run of a version some verifier of the fleet holds waits for one.
    if (version != config_.contentVersion &&
        !(queue_ && version.size() <= 128 && queue_->knownContent(version))) {
        fail(res, 409, "other-content",
             "a run of content version " + version.substr(0, 40) + "; this board plays " +
                 config_.contentVersion);
        return std::nullopt;
    }
    claim.version = version;
    claim.replay = body["replay"].get<std::string>();
    if (claim.replay.size() > config_.maxReplayBytes) {
        fail(res, 413, "too-large",
             "the replay has " + std::to_string(claim.replay.size()) +
                 " bytes; this board plays at most " + std::to_string(config_.maxReplayBytes));
        return std::nullopt;
    }
    if (!replaySeed(claim.replay, claim.seed)) {
        fail(res, 400, "damaged", "the replay is damaged or of another format version");
        return std::nullopt;
    }
    if (claim.seed >= (1ULL << 53)) {
        fail(res, 403, "unknown-seed", "the run's seed was never issued to this player");
        return std::nullopt;
    }
    return claim;
}

// Answers a verdict other than Accepted; false for Accepted, which the caller answers.
bool BoardService::answerVerdict(httplib::Response& res, const std::string& player,
                                 std::uint64_t seed, const VerifyResult& r) const {
    switch (r.verdict) {
    case Verdict::Accepted:
        return false;
    case Verdict::Damaged:
        fail(res, 400, "damaged", r.message);
        break;
    case Verdict::TooLarge:
        fail(res, 413, "too-large", r.message);
        break;
    case Verdict::Mismatch:
        fail(res, 422, "score-mismatch", r.message);
        break;
    case Verdict::StateMismatch:
        if (config_.log)
            config_.log("state mismatch: player " + player + ", seed " + std::to_string(seed) +
                        ": " + r.message);
        fail(res, 422, "state-mismatch", r.message);
        break;
    case Verdict::NoGameOver:
    case Verdict::WrongScene:
    case Verdict::SlowedDown:
    case Verdict::TimedOut:
        fail(res, 422, verdictName(r.verdict), r.message);
        break;
    case Verdict::Crashed:
        if (config_.log) config_.log("verifier failure: " + r.message);
        fail(res, 500, "verifier", r.message);
        break;
    }
    return true;
}

// A run that said when it started took the wall time its game time needs: no more (a bot
// faster than real time) and no less (a game in slow motion) than that and the idle time it
// reports. The refusal when it did not; no code when it did.
BoardService::Refusal BoardService::mistimed(std::int64_t wallSeconds, std::int64_t frames,
                                             double idle) const {
    TimingRefusal r = refuseMistimed(config_.earlySeconds, config_.lateSeconds,
                                     config_.frameSeconds, wallSeconds, frames, idle);
    return {r.code, r.message};
}

void BoardService::takeRun(const httplib::Request& req, httplib::Response& res) {
    const std::int64_t arrived = now();
    std::string player;
    if (!signedIn(req, res, player)) return;
    int retry = 0;
    const std::optional<std::int64_t> byPlayer =
        admit("run " + player, config_.runsPerPlayerPerMinute, retry);
    if (!byPlayer) return busy(res, retry, "rate-limited", "too many runs from this player", 429);
    const std::optional<std::int64_t> byAddress =
        admit("run from " + client(req), config_.runsPerAddressPerMinute, retry);
    if (!byAddress) {
        store_.takeBack(*byPlayer); // the player sent nothing the board took
        return busy(res, retry, "rate-limited", "too many runs from this address", 429);
    }
    if (!thisBoard(req, res)) return;
    std::optional<Claim> claim = readClaim(req, res);
    if (!claim) return;
    const long long claimed = claim->score;
    const std::uint64_t seed = claim->seed;
    const std::int64_t seedId = static_cast<std::int64_t>(seed);
    const SeedInfo info = store_.seedInfo(player, seedId);
    switch (info.state) {
    case SeedState::NeverIssued:
        return fail(res, 403, "unknown-seed", "the run's seed was never issued to this player");
    case SeedState::Used:
        return fail(res, 409, "seed-used", "a run on this seed was played already");
    case SeedState::Unused:
        break;
    }
    // One run on a seed is played at a time: copies sent at once cannot each learn a
    // verdict before the first spends the seed.
    InFlight playing(*this, seed);
    if (!playing.held())
        return fail(res, 409, "seed-used", "a run on this seed is being played already");
    // Refusals that settle the seed: sending the run again cannot change them.
    auto refuse = [&](int status, const std::string& code, const std::string& message) {
        store_.refuseRun(player, seedId, code, now(), true);
        fail(res, status, code, message);
    };
    if (info.issued < liveSince())
        return refuse(403, "seed-expired",
                      "the run's seed expired " + std::to_string(liveSince() - info.issued) +
                          " s before the run arrived; seeds last " +
                          std::to_string(config_.seedLifetimeSeconds) + " s");
    if (playedByAutoplay(claim->replay))
        return refuse(422, "autoplay", "the built-in player's runs are not ranked");
    if (config_.timedOnly && !info.started)
        return refuse(422, "untimed",
                      "this board ranks only runs that reported their start online");
    if (queue_)
        return takeQueued(res,
                          QueuedRun{config_.boardId, player, claim->version, seedId, claimed,
                                    std::move(claim->replay), info.started.has_value(),
                                    info.started ? arrived - *info.started : 0, claim->idle},
                          *byPlayer, *byAddress);
    std::string kept = claim->replay;
    const auto queuedAt = std::chrono::steady_clock::now();
    auto queued = pool_.submit(std::move(claim->replay), claimed);
    if (!queued) {
        store_.takeBack(*byPlayer);
        store_.takeBack(*byAddress);
        return busy(res, config_.retryAfterSeconds, "busy",
                    "every verifier is busy; send the run again later", 503);
    }
    VerifyResult r = queued->get();
    config_.metrics->observe(
        "hoplark_board_verification_seconds",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - queuedAt).count());
    config_.metrics->add("hoplark_board_verifications_total",
                         {{"verdict", verdictName(r.verdict)}});
    // Played, whatever came of it, the seed is spent: a refusal that named the true score
    // and kept the seed would let a client try again and again. A verifier that ran out
    // of time or died is the board's failure, not the run's: its seed is kept.
    if (r.verdict != Verdict::Accepted && r.verdict != Verdict::TimedOut &&
        r.verdict != Verdict::Crashed)
        store_.spendSeed(player, seedId);
    if (r.verdict != Verdict::Accepted && r.verdict != Verdict::Crashed)
        store_.refuseRun(player, seedId, verdictName(r.verdict), now(), false);
    if (answerVerdict(res, player, seed, r)) return;
    const bool timed = info.started.has_value();
    if (timed) {
        const Refusal late = mistimed(arrived - *info.started, r.frames, claim->idle);
        if (!late.code.empty()) return refuse(422, late.code, late.message);
    }
    if (!store_.addRun({config_.boardId, player, seedId, claimed, now(), timed, kept}))
        return fail(res, 409, "seed-used", "a run on this seed is stored already");
    std::optional<RankedScore> best = store_.best(config_.boardId, player);
    reply(res, 201,
          Json{{"score", claimed},
               {"best", best ? best->score : claimed},
               {"rank", best ? best->rank : 0},
               {"timed", timed}});
}

void BoardService::takeQueued(httplib::Response& res, const QueuedRun& run, std::int64_t byPlayer,
                              std::int64_t byAddress) {
    const JobQueue::Queued queued = queue_->enqueue(run);
    auto later = [&](const std::string& message) {
        // A run the board has not settled does not count against the player's limits.
        store_.takeBack(byPlayer);
        store_.takeBack(byAddress);
        busy(res, config_.retryAfterSeconds, "busy", message, 503);
    };
    switch (queued.kind) {
    case JobQueue::Queued::Full:
        return later("every verifier is busy; send the run again later");
    case JobQueue::Queued::Other:
        return fail(res, 409, "seed-used", "another run on this seed is being played already");
    case JobQueue::Queued::New:
    case JobQueue::Queued::Joined:
        break;
    }
    std::optional<JobOutcome> outcome = queue_->waitFor(queued.id, queueWaitSeconds_);
    if (!outcome) return later("the run waits for a verifier of its content; send it again later");
    const VerifyResult& r = outcome->result;
    if (r.verdict == Verdict::TimedOut || r.verdict == Verdict::Crashed) queue_->forget(queued.id);
    if (!outcome->refusal.empty()) return fail(res, 422, outcome->refusal, outcome->message);
    if (answerVerdict(res, run.player, static_cast<std::uint64_t>(run.seed), r)) return;
    if (!outcome->stored)
        return fail(res, 409, "seed-used", "a run on this seed is stored already");
    std::optional<RankedScore> best = store_.best(config_.boardId, run.player);
    reply(res, 201,
          Json{{"score", run.claimed},
               {"best", best ? best->score : run.claimed},
               {"rank", best ? best->rank : 0},
               {"timed", run.timed}});
}

void BoardService::listTop(const httplib::Request& req, httplib::Response& res) {
    if (!thisBoard(req, res)) return;
    int count = 10;
    if (req.has_param("count")) {
        const std::string text = req.get_param_value("count");
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end || value < 1 || value > config_.topLimit)
            return fail(res, 400, "bad-request",
                        "count is a whole number from 1 to " + std::to_string(config_.topLimit));
        count = static_cast<int>(value);
    }
    Json scores = Json::array();
    for (const RankedScore& s : store_.top(config_.boardId, count)) scores.push_back(scoreJson(s));
    reply(res, 200, Json{{"board", config_.boardId}, {"scores", scores}});
}

void BoardService::showPlayer(const httplib::Request& req, httplib::Response& res) {
    if (!thisBoard(req, res)) return;
    const std::string player = req.matches[2];
    std::optional<RankedScore> best = store_.best(config_.boardId, player);
    const bool known = best || store_.tokenHash(player);
    Json j = best
                 ? scoreJson(*best)
                 : Json{{"error", "no-score"}, {"message", "no score of this player on the board"}};
    if (known) addCounts(j, store_.playerCounts(player, liveSince()));
    reply(res, best ? 200 : 404, j);
}

// Anyone may watch a ranked run, as anyone may read the ranks.
void BoardService::bestRunReplay(const httplib::Request& req, httplib::Response& res) {
    if (!thisBoard(req, res)) return;
    std::string replay = store_.bestReplay(config_.boardId, req.matches[2]);
    if (replay.empty())
        return fail(res, 404, "no-replay", "no replay of this player's best run on the board");
    res.status = 200;
    res.set_content(std::move(replay), "text/plain; charset=utf-8");
}

} // namespace hop
