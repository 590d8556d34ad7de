// Ways onto the top of the board without a forged replay, against a real board on 127.0.0.1
// (SQLite and PostgreSQL): the built-in player's runs, runs faster or slower than real time,
// seeds kept for best-of-many, and the operator's review. The board's clock is a file the
// test sets, so nothing here waits for real time to pass.

#include "app/autoplay.h"
#include "app/board_client.h"
#include "app/deployment.h"
#include "app/run_replay.h"
#include "board/board_process.h"
#include "board/postgres_server.h"
#include "engine/registry.h"
#include "services/local_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hop {
namespace {

using Json = nlohmann::json;

enum class Backend { Sqlite, Postgres };

struct Output {
    int status = -1;
    std::string text;
};

// Runs a command through the shell and collects its output until end of file. popen hands over
// standard output alone, so callers that want error messages too append 2>&1. The status stays -1
// when the command cannot be launched or does not exit normally, for example when a signal ends
// it, so it cannot be mistaken for an exit code.
Output shell(const std::string& command) {
    Output o;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return o;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) o.text.append(buffer, n);
    int status = ::pclose(out);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// Gives each test a directory, a clock file and, for Postgres, a database of its own. SetUp does
// not launch a board: a test calls start() with its options first, and until then board and c are
// null. An empty postgres_ stands for SQLite in start() and store().
class Defence : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // The process id separates test programs running side by side, the counter separates tests
        // within one program. Removing the path first clears what an earlier process with the same
        // id may have left.
        dir_ = std::filesystem::temp_directory_path() /
               ("hoplark-defence-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        clockFile_ = (dir_ / "clock").string();
        // The file has to exist before start() names it on the board's command line.
        setClock(1'800'000'000);
        if (GetParam() == Backend::Postgres) {
            test::PostgresServer& server = test::sharedPostgres();
            // A skip in SetUp also keeps the test body from running, so a machine without
            // PostgreSQL still runs the SQLite half.
            if (!server.running()) GTEST_SKIP() << server.whyNot();
            postgres_ = server.freshDatabase();
            ASSERT_FALSE(postgres_.empty()) << "createdb failed";
        }
    }
    void TearDown() override {
        // The board goes before the directory, which holds the clock file it was started with.
        board.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // The assertion in here returns from this function alone, so tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null client.
    void start(std::vector<std::string> options = {}) {
        // Many refusals a minute here, and the per-player limit is not what is tested.
        options.insert(options.end(),
                       {"--workers", "2", "--clock-file", clockFile_, "--runs-per-player", "1000"});
        if (!postgres_.empty()) options.insert(options.end(), {"--postgres", postgres_});
        board = std::make_unique<test::BoardProcess>(options);
        ASSERT_TRUE(board->started());
        c = board->client();
    }
    // Moves the board's time, forwards or backwards. The temporary stream closes at the end of its
    // statement, so the new second is in the file before the next request goes out. now_ remembers
    // it for tests that count on from there.
    void setClock(std::int64_t seconds) {
        now_ = seconds;
        std::ofstream(clockFile_) << seconds << '\n';
    }
    std::int64_t now() const { return now_; }
    // The store option a review names: the board's own.
    std::string store() const {
        return postgres_.empty() ? "--data '" + board->dataDir() + "'"
                                 : "--postgres '" + postgres_ + "'";
    }

    // Sends a replay as the signed-in player. With no idle value the field is left out of the
    // request, which is not the same as sending 0.0, a claim that no time was spent idle.
    httplib::Result submit(const test::SignedIn& who, const Replay& replay, long long score,
                           std::optional<double> idle = std::nullopt) {
        Json body{{"score", score}, {"contentVersion", version}, {"replay", formatReplay(replay)}};
        if (idle) body["idleSeconds"] = *idle;
        httplib::Headers headers = {{"Authorization", who.authorization()}};
        return c->Post(("/v1/boards/" + boardId + "/runs").c_str(), headers, body.dump(),
                       "application/json");
    }
    httplib::Result startRun(const test::SignedIn& who, std::uint64_t seed) {
        httplib::Headers headers = {{"Authorization", who.authorization()}};
        return c->Post(("/v1/seeds/" + std::to_string(seed) + "/start").c_str(), headers, "",
                       "application/json");
    }
    // Hands back the body whatever the status, because a 404 for a player with no stored run still
    // carries counts the tests read. No answer gives status -1 and a null value; a body that is
    // not JSON gives a discarded value instead of an exception.
    Json playerAnswer(const std::string& player, int& status) {
        auto res = c->Get(("/v1/boards/" + boardId + "/players/" + player).c_str());
        status = res ? res->status : -1;
        return res ? Json::parse(res->body, nullptr, false) : Json();
    }
    // A function that returns a value cannot use the ASSERT macros, so a missing answer is
    // recorded as a failure and an empty array returned.
    Json top() {
        auto res = c->Get(("/v1/boards/" + boardId + "/top?count=100").c_str());
        EXPECT_TRUE(res && res->status == 200);
        return res ? Json::parse(res->body)["scores"] : Json::array();
    }
    Replay play(std::uint64_t seed, long long& score, double skill = 0.3) const {
        return playRecordedRun(HOPLARK_SOURCE_DIR, settings, seed, skill, score);
    }
    // Reduces an answer to its error code. A body without one gives the empty string, so comparing
    // with "" checks that nothing was refused, while "no answer" keeps a lost connection apart
    // from that.
    static std::string code(const httplib::Result& res) {
        if (!res) return "no answer";
        Json j = Json::parse(res->body, nullptr, false);
        return j.is_object() ? j.value("error", "") : "";
    }

    DeploymentSettings settings =
        loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
    std::string version = contentVersion(HOPLARK_SOURCE_DIR);
    std::string boardId = settings.leaderboardId;
    std::unique_ptr<test::BoardProcess> board;
    std::unique_ptr<httplib::Client> c;
    std::filesystem::path dir_;

private:
    static inline int counter_ = 0;
    std::string clockFile_, postgres_;
    std::int64_t now_ = 0;
};

TEST_P(Defence, TheBuiltInPlayersRunsAreRefusedByTheBoardAndNeverSentByTheGame) {
    ASSERT_NO_FATAL_FAILURE(start());
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 2u);
    long long score = 0;
    Replay run = play(seeds[0], score);
    // The mark is set after recording, with the score and steps untouched, so it is the one thing
    // that differs between this try and the next.
    run.autoplay = true;
    auto refused = submit(who, run, score);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422) << refused->body;
    EXPECT_EQ(code(refused), "autoplay");
    run.autoplay = false;
    EXPECT_EQ(code(submit(who, run, score)), "seed-used")
        << "the refusal spent the seed: no second try with the mark taken off";
    int status = 0;
    Json mine = playerAnswer(who.player, status);
    EXPECT_EQ(status, 404);
    // The default of -1 makes a missing count fail the check, where a default of 0 could hide it
    // in the line below.
    EXPECT_EQ(mine.value("refused", -1), 1) << mine.dump();
    EXPECT_EQ(mine.value("runs", -1), 0);

    // The game itself, headless with --autoplay and the board in its settings: signs in and
    // plays, but no run of its reaches the board.
    Json deployment =
        Json::parse(std::ifstream(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json"));
    // The game gets the checkout's own settings with just the board's address replaced.
    deployment["boardUrl"] = board->url();
    std::ofstream(dir_ / "settings.json") << deployment.dump();
    const char* game = std::getenv("HOPLARK_BINARY");
    ASSERT_TRUE(game) << "HOPLARK_BINARY is not set (ctest sets it)";
    Output played =
        shell(std::string(game) + " --headless --autoplay --autoplay-skill 0.3 --runs 3" +
              " --seed 4 --settings " + (dir_ / "settings.json").string() + " --data-dir " +
              (dir_ / "data").string() + " 2>&1");
    EXPECT_EQ(played.status, 0) << played.text;
    EXPECT_NE(played.text.find("summary: runs 3"), std::string::npos) << played.text;
    // One sign-in is the test's own above and the other the game's. Without this check, a game
    // that never contacted the board would pass the checks that follow.
    EXPECT_EQ(board->requests("POST", "/v1/players"), 2u) << "the game signed in";
    EXPECT_EQ(board->requests("POST", "/v1/boards/" + boardId + "/runs"), 2u)
        << "only the two sent by hand above";
    // A run could also be stored for a later attempt instead of being sent, so the game's own file
    // is read as well.
    Json kept = Json::parse(std::ifstream(dir_ / "data" / "board.json"), nullptr, false);
    ASSERT_TRUE(kept.is_object());
    EXPECT_TRUE(kept["waiting"].empty()) << "nothing kept to send later either";
    EXPECT_TRUE(top().empty());
}

TEST_P(Defence, ATimedRunIsHeldToItsGameTime) {
    ASSERT_NO_FATAL_FAILURE(start());
    test::SignedIn who = test::signIn(*c);
    // Five runs that last from 4 s to half a minute: long enough that each case's times stand
    // well apart, short enough to verify soon. A seed whose run is not is spent on a refusal
    // (the built-in player's mark), and the board hands out another.
    struct Played {
        std::uint64_t seed;
        Replay run;
        long long score = 0;
    };
    std::vector<Played> played;
    int spent = 0;
    // The cap of 40 spent seeds ends the search if the runs keep coming out too short or too long;
    // the size check after the loop then fails the test.
    while (played.size() < 5 && spent < 40) {
        std::vector<std::uint64_t> hand = test::takeSeeds(*c, who);
        ASSERT_FALSE(hand.empty());
        std::uint64_t seed = 0;
        // Seeds played here but not yet submitted are still in the hand, so they are skipped. The
        // last seed not yet played wins, and 0 means there was none.
        for (std::uint64_t s : hand)
            if (std::none_of(played.begin(), played.end(),
                             [&](const Played& p) { return p.seed == s; }))
                seed = s;
        ASSERT_NE(seed, 0u);
        Played p{seed, {}, 0};
        try {
            // The last argument limits the recording to 30 * 300 frames, half a minute at 300
            // frames a second. The lower bound, 4 * 300 frames, is 4 s.
            p.run = playRecordedRun(HOPLARK_SOURCE_DIR, settings, seed, 0.7, p.score, 30 * 300);
            if (p.run.frames() > 4 * 300) {
                played.push_back(std::move(p));
                continue;
            }
        } catch (const std::runtime_error&) { // still going after half a minute
        }
        // The smallest replay that will do: one step, a score of 0 and the mark. Its purpose is to
        // be refused, which spends the seed and makes room in the hand for a new one.
        Replay marked;
        marked.seed = seed;
        marked.scene = settings.gameScene;
        marked.settings = settingsText(settings);
        marked.steps = {1.0f / 300};
        marked.finalDigest = runEndDigest(0);
        marked.autoplay = true;
        ASSERT_EQ(code(submit(who, marked, 0)), "autoplay");
        // Counted because these refusals show up in the player's total at the end.
        ++spent;
    }
    ASSERT_EQ(played.size(), 5u);
    std::vector<std::uint64_t> seeds;
    for (const Played& p : played) seeds.push_back(p.seed);
    // This seed was not among those handed to the player.
    auto never = startRun(who, 12345);
    EXPECT_EQ(code(never), "unknown-seed");
    const std::int64_t t0 = now();
    auto started = startRun(who, seeds[0]);
    ASSERT_TRUE(started && started->status == 200) << code(started);
    EXPECT_EQ(Json::parse(started->body)["started"], t0);
    // Starting the same seed again 5 s later must still answer t0. If a repeated start reset the
    // time, a client could shorten its run's apparent duration.
    setClock(t0 + 5);
    EXPECT_EQ(Json::parse(startRun(who, seeds[0])->body)["started"], t0)
        << "the first start counts";

    // One submission and the answer expected. For a game of 10 s the arrival times after the start
    // are 1 s for the bot, 11 s at real speed, 71 s with 60 s declared idle, and 90 s with none
    // declared for slow motion.
    struct Case {
        const char* name;
        std::size_t seed;
        bool start;
        double factor, extra; // the seconds from start to arrival: game time * factor + extra
        std::optional<double> idle;
        int status;
        const char* error;
        bool timed;
    };
    // Each case uses a different one of the five runs, since a submission spends its seed whether
    // it is stored or refused.
    const Case cases[] = {
        {"a bot at ten times real time", 0, true, 0.1, 0, std::nullopt, 422, "too-fast", false},
        {"at real speed", 1, true, 1, 1, 0.0, 201, "", true},
        {"paused for a minute and saying so", 2, true, 1, 61, 60.0, 201, "", true},
        {"in slow motion, a third of real speed", 3, true, 3, 60, 0.0, 422, "too-slow", false},
        {"never started: played offline, untimed", 4, false, 0.01, 0, std::nullopt, 201, "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Replay& run = played[k.seed].run;
        const long long score = played[k.seed].score;
        const double game = static_cast<double>(run.frames()) / 300;
        ASSERT_GT(game, 4) << "a run long enough to tell the cases apart";
        // Seed 0 was started at t0, before the clock moved on 5 s, so its arrival is counted from
        // t0. For a 10 s game that sets the clock back, from t0 + 5 to t0 + 1. The other cases
        // begin at the current time.
        const std::int64_t begun = k.seed == 0 ? t0 : now();
        if (k.start && k.seed != 0) {
            ASSERT_EQ(startRun(who, seeds[k.seed])->status, 200);
        }
        // The clock file holds whole seconds. Rounding up keeps the run at real speed from
        // arriving earlier than its game time allows.
        setClock(begun + static_cast<std::int64_t>(std::ceil(game * k.factor + k.extra)));
        auto res = submit(who, run, score, k.idle);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status) << res->body;
        EXPECT_EQ(code(res), k.error);
        if (res->status == 201) {
            EXPECT_EQ(Json::parse(res->body)["timed"], k.timed);
        } else {
            EXPECT_EQ(code(submit(who, run, score, k.idle)), "seed-used") << "the seed is spent";
        }
    }
    int status = 0;
    Json mine = playerAnswer(who.player, status);
    ASSERT_EQ(status, 200);
    // The run at real speed, the paused one and the untimed one are stored.
    EXPECT_EQ(mine["runs"], 3);
    // Two cases were refused, plus the seeds spent while looking for runs. The second tries that
    // got seed-used do not add to the count.
    EXPECT_EQ(mine["refused"], 2 + spent);
    EXPECT_TRUE(mine.contains("timed"));
    for (const Json& s : top()) EXPECT_TRUE(s.contains("timed")) << s.dump();
}

// The game's own transport, with each run held back until the test lets it go: the board's
// clock moves in between.
class HeldRuns final : public BoardTransport {
public:
    struct Request {
        std::string method, path, body, authorization;
        std::function<void(BoardAnswer)> done;
    };
    explicit HeldRuns(std::unique_ptr<BoardTransport> inner) : inner_(std::move(inner)) {}
    void send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& authorization, std::function<void(BoardAnswer)> done) override {
        // Requests whose path ends in /runs are kept with their callback; sign-in, seeds and
        // starts go straight through, so the run's start reaches the board without delay.
        if (path.size() > 5 && path.compare(path.size() - 5, 5, "/runs") == 0)
            held.push_back({method, path, body, authorization, std::move(done)});
        else
            inner_->send(method, path, body, authorization, std::move(done));
    }
    void poll() override { inner_->poll(); }
    // A held run counts as work in progress, so a caller that asks sees the transport as busy
    // until release() has passed it on and it has been answered.
    bool busy() const override { return inner_->busy() || !held.empty(); }
    void release() {
        for (Request& r : held) inner_->send(r.method, r.path, r.body, r.authorization, r.done);
        held.clear();
    }
    std::vector<Request> held;

private:
    std::unique_ptr<BoardTransport> inner_;
};

// The game's client as a window or the page runs it: each run tells the board it starts, and
// the board holds the run to the wall time its game time takes.
TEST_P(Defence, TheGamesClientInRealTimeStartsEachRunAndTheBoardTimesIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The engine starts from reset statics, so state left by an earlier test in the same program
    // does not leak into this one.
    resetAllStatics();
    EngineConfig config;
    config.contentDir = HOPLARK_SOURCE_DIR;
    config.seed = 7;
    config.deployment = settings;
    Engine engine(config);
    engine.recorders().log.echo = false;
    const std::string data = (dir_ / "game").string();
    std::filesystem::create_directories(data);
    LocalServices services(engine,
                           LocalServicesSetup{data, SignIn::Succeeds, false, [](auto&) {}, {}});
    auto transport = std::make_unique<HeldRuns>(makeCurlTransport(board->url()));
    // Taken before the move below empties the pointer. The client then owns the transport, so the
    // reference holds for as long as the client lives.
    HeldRuns& gate = *transport;
    std::vector<std::string> warnings;
    BoardGameService client(engine, services.leaderboard(), std::move(transport),
                            BoardClientSetup{board->url(), data, version, SignIn::Succeeds,
                                             [&](const std::string& w) { warnings.push_back(w); },
                                             false, true});
    engine.setGames(&client);
    engine.setWatcher(&client.recorder());
    // Frames until `done`, asked after each, or three minutes of wall time (a sanitizer
    // build plays slowly).
    auto stepUntil = [&](const std::function<bool()>& done) {
        // The limit uses real time and not the board's clock, which stands still while frames are
        // stepped. Returning false on timeout lets the caller's assertion fail instead of hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (std::chrono::steady_clock::now() < until) {
            engine.step(engine.targetFrameSeconds());
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    };
    engine.loadScene(settings.splashScene);
    // Two seeds, as each of the two cases below plays one.
    ASSERT_TRUE(stepUntil([&] { return client.isAuthenticated() && client.seedsInHand() >= 2; }));

    struct Case {
        const char* name;
        // The board's clock at arrival, past the start: (game time + idle time the client
        // reports) * factor + extra.
        double factor, extra;
        int status;
    };
    const Case cases[] = {{"arrives as real time allows", 1, 1, 201},
                          {"arrives three times later than its game and idle time", 3, 60, 422}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The clock is not touched while the run is played, so the board notes the run's start at
        // this second.
        const std::int64_t begun = now();
        engine.loadScene(settings.gameScene);
        ASSERT_TRUE(client.recorder().recording()) << "played on a seed of the board's";
        const std::uint64_t seed = client.recorder().seed();
        Autoplayer person(0.5, seed); // stands for a person's taps here
        person.startRun();
        RunResult result;
        bool ended = false;
        ASSERT_TRUE(stepUntil([&] {
            // The player stops acting once its run has ended, but frames go on, until the
            // submission reaches the gate.
            if (!ended) person.beforeFrame(engine);
            ended = ended || person.runEnded(engine, result);
            return ended && !gate.held.empty();
        })) << "the run ended and its submission went";
        // The path names this run's seed, so the count shows one start for this run and not merely
        // some start.
        EXPECT_EQ(board->requests("POST", "/v1/seeds/" + std::to_string(seed) + "/start"), 1u);
        Json body = Json::parse(gate.held.front().body);
        EXPECT_TRUE(body.contains("idleSeconds")) << "the time not played goes with the run";
        EXPECT_GE(body.value("idleSeconds", -1.0), 0);
        EXPECT_FALSE(body.contains("startedAt")) << "the client's own clock stays with it";
        // The game time is read from the replay that was actually sent, at 300 frames a second, so
        // the arrival time fits the very data the board will check.
        const double game = static_cast<double>(parseReplay(body["replay"], "sent").frames()) / 300;
        const double idle = body.value("idleSeconds", 0.0);
        // With 20 s of game and 2 s idle, the first case arrives 22 + 1 = 23 s after the start and
        // the second 22 * 3 + 60 = 126 s after it.
        setClock(begun + static_cast<std::int64_t>(std::ceil((game + idle) * k.factor + k.extra)));
        gate.release();
        ASSERT_TRUE(stepUntil([&] { return client.waitingRuns() == 0; })) << "answered";
        // Puts the clock back to the start of the case, so both cases begin at the same board
        // time.
        setClock(begun);
        if (k.status == 422) {
            // The client reports a refusal as a warning with the status in brackets, which is how
            // the test sees the board's answer.
            ASSERT_FALSE(warnings.empty());
            EXPECT_NE(warnings.back().find("(422)"), std::string::npos) << warnings.back();
        }
    }
    int status = 0;
    Json mine = playerAnswer(client.player(), status);
    ASSERT_EQ(status, 200) << mine.dump();
    EXPECT_EQ(mine["timed"], true);
    EXPECT_EQ(mine["runs"], 1);
    EXPECT_EQ(mine["refused"], 1) << "the run that came too late";
    // The engine keeps pointers to the client and its recorder. The client is declared later and
    // so destroyed first; clearing both here leaves the engine none that dangle.
    engine.setWatcher(nullptr);
    engine.setGames(nullptr);
}

// An operator who gives up offline play ranks timed runs only.
TEST_P(Defence, ABoardOfTimedRunsOnlyRefusesARunThatNeverStarted) {
    ASSERT_NO_FATAL_FAILURE(start({"--timed-only"}));
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 2u);
    long long untimedScore = 0, timedScore = 0;
    // Both runs come from the same built-in player and the same hand, so what sets them apart is
    // whether a start was sent.
    Replay untimed = play(seeds[0], untimedScore), timed = play(seeds[1], timedScore);
    auto refused = submit(who, untimed, untimedScore);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422) << refused->body;
    EXPECT_EQ(code(refused), "untimed");
    const std::int64_t begun = now();
    ASSERT_EQ(startRun(who, seeds[1])->status, 200);
    // A run of 1000 frames lasts 3.33 s, rounded up to 4, and arrives 5 s after its start.
    setClock(begun + static_cast<std::int64_t>(std::ceil(timed.frames() / 300.0)) + 1);
    auto stored = submit(who, timed, timedScore, 0.0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 201) << stored->body;
}

TEST_P(Defence, SeedsExpireAndAPlayerHoldsABoundedNumber) {
    // Small limits make both rules quick to reach: a seed lives 100 s of board time and a hand
    // holds 3.
    ASSERT_NO_FATAL_FAILURE(start({"--seed-lifetime", "100", "--seeds-in-hand", "3"}));
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> first = test::takeSeeds(*c, who);
    ASSERT_EQ(first.size(), 3u);
    for (int ask = 0; ask < 3; ++ask)
        EXPECT_EQ(test::takeSeeds(*c, who), first) << "asking again hands out no more";
    long long score = 0;
    // Recorded while the seed is alive, to be sent once it no longer is.
    Replay late = play(first[0], score);

    // The limit is inclusive: at an age of 100 s the same hand comes back, and one second more
    // replaces all of it.
    setClock(now() + 100);
    EXPECT_EQ(test::takeSeeds(*c, who), first) << "alive up to the lifetime";
    setClock(now() + 1);
    std::vector<std::uint64_t> second = test::takeSeeds(*c, who);
    ASSERT_EQ(second.size(), 3u) << "expired seeds no longer count against the hand";
    for (std::uint64_t s : second)
        EXPECT_EQ(std::count(first.begin(), first.end(), s), 0) << "no old seed handed out again";

    auto res = submit(who, late, score);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << res->body;
    EXPECT_EQ(code(res), "seed-expired");
    // An expired seed cannot be started either, which would otherwise give it a new life.
    EXPECT_EQ(code(startRun(who, first[1])), "seed-expired");

    int status = 0;
    Json mine = playerAnswer(who.player, status);
    EXPECT_EQ(status, 404) << "no run stored";
    EXPECT_EQ(mine.value("runs", -1), 0) << mine.dump();
    // The three old seeds are split between the two counts: first[0] was sent and counts as
    // refused, first[1] and first[2] count as expired. The failed start of first[1] changes
    // neither. The new hand is still alive and counts nowhere.
    EXPECT_EQ(mine.value("refused", -1), 1) << "the expired run";
    EXPECT_EQ(mine.value("expired", -1), 2) << "the two seeds never sent";
    // An unknown player gets the same 404 but no counts, which tells it apart from a known player
    // without a stored run.
    Json stranger = playerAnswer("pnobody", status);
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(stranger.contains("runs")) << "no counts for a player the board never knew";
}

TEST_P(Defence, TheReviewListsTheTopWithSignalsAndRemovesAPlayerForGood) {
    ASSERT_NO_FATAL_FAILURE(start());
    test::SignedIn alice = test::signIn(*c), bob = test::signIn(*c);
    long long aliceScore = 0, bobScore = 0;
    std::uint64_t aliceSeed = test::takeSeeds(*c, alice)[0];
    std::uint64_t bobSeed = test::takeSeeds(*c, bob)[0];
    Replay aliceRun = play(aliceSeed, aliceScore, 0.3);
    Replay bobRun = play(bobSeed, bobScore, 0.3);
    ASSERT_EQ(submit(alice, aliceRun, aliceScore)->status, 201);
    ASSERT_EQ(submit(bob, bobRun, bobScore)->status, 201);

    const std::string binary = std::getenv("HOPLARK_BOARD_BINARY");
    // The review is a separate process that opens the store directly while the board goes on
    // serving from it.
    Output listed = shell(binary + " review " + store() + " --count 10 2>&1");
    ASSERT_EQ(listed.status, 0) << listed.text;
    std::istringstream lines(listed.text);
    std::string header, line;
    std::getline(lines, header);
    EXPECT_NE(header.find("perfect-share"), std::string::npos) << header;
    EXPECT_NE(header.find("tap-spread-ms"), std::string::npos);
    EXPECT_NE(header.find("abandoned"), std::string::npos);
    int rows = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        std::istringstream row(line);
        long long rank = 0, score = 0, runs = 0, refused = 0, abandoned = 0;
        std::string player, timed;
        double share = -1, median = -1, spread = -1;
        int taps = -1;
        // The order must match the columns the review prints. A field that does not parse as its
        // type sets the stream's fail bit, so the assertion also catches a signal printed as
        // something other than a number.
        row >> rank >> player >> score >> timed >> runs >> refused >> abandoned >> share >> taps >>
            median >> spread;
        ASSERT_FALSE(row.fail()) << "every run replayed for its signals";
        // Rows are matched by player and not by position, because which of the two scores is
        // higher depends on the seeds.
        EXPECT_EQ(score, player == alice.player ? aliceScore : bobScore);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(abandoned, 0);
        EXPECT_GE(share, 0);
        EXPECT_LE(share, 1);
        EXPECT_GT(taps, 0);
        EXPECT_GE(spread, 0);
        ++rows;
    }
    EXPECT_EQ(rows, 2);

    Output removed = shell(binary + " review " + store() + " --remove " + alice.player + " 2>&1");
    EXPECT_EQ(removed.status, 0) << removed.text;
    EXPECT_NE(removed.text.find("1 runs"), std::string::npos) << removed.text;
    Json left = top();
    // Bob is first after the removal whichever of the two led before.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["player"], bob.player);
    EXPECT_EQ(left[0]["rank"], 1);
    int status = 0;
    Json gone = playerAnswer(alice.player, status);
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(gone.contains("runs")) << "nothing of the player is left";
    httplib::Headers headers = {{"Authorization", alice.authorization()}};
    // The old credentials must stop working too; with a working sign-in the removed player could
    // take seeds and come back.
    auto seeds = c->Post("/v1/seeds", headers, "", "application/json");
    ASSERT_TRUE(seeds);
    EXPECT_EQ(seeds->status, 401) << "the removed player cannot go on";
    // Exit status 1 for a player who is not there lets an operator tell a mistyped name from a
    // removal.
    EXPECT_EQ(shell(binary + " review " + store() + " --remove " + alice.player + " 2>&1").status,
              1)
        << "a second removal finds nobody";
}

// The last argument names the instances, so test output and filters show the store's name instead
// of an index.
INSTANTIATE_TEST_SUITE_P(Stores, Defence, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
} // namespace hop
