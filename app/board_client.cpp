#include "app/board_client.h"

#include "engine/durable_file.h"
#include "engine/file_read.h"
#include "engine/json_read.h"
#include "services/leaderboard_screen.h"
#include "services/overlay_parts.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace hop {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kSeedsWanted = 3;      // ask for more when fewer are in hand
constexpr int kOfflineRetrySeconds = 30;     // a board that did not answer is tried again then
constexpr std::size_t kMostWaitingRuns = 50; // the oldest give way: a device offline for weeks
// A board that cannot verify a run's content version yet (a deploy under way) is asked again
// this long after, the other waiting runs first.
constexpr int kOtherContentRetrySeconds = 60;
const char* const kOfflineNote = "Only this device's scores: the world board cannot be reached";
// A best run's replay the game takes from the board: a board keeps far smaller ones.
constexpr std::size_t kMostWatchedBytes = 16 * 1024 * 1024;

// An answer that settles a run for good: stored, or refused for a reason that sending it
// again cannot change. Anything else (no answer, busy, rate-limited, a server fault) waits.
// "404", or why there was no answer.
std::string answered(int status) {
    return status == 0 ? "the board cannot be reached" : "answered " + std::to_string(status);
}

bool settles(int status) {
    return status == 201 || (status >= 400 && status < 500 && status != 429 && status != 408);
}

// The board has no verifier of the run's content version: not the run's fault, and another
// board of the fleet, or this one after its deploy, will verify it.
bool otherContent(const BoardAnswer& a) {
    if (a.status != 409) return false;
    Json j = parseJsonOrDiscard(a.body);
    return j.is_object() && j.value("error", "") == "other-content";
}

// The wall clock, which goes on while the game is hidden and between program starts.
std::int64_t wallMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What goes to the board of a waiting run: the time since its start that was not game time
// (the game hidden or stopped, the run waiting to be sent) in place of the start itself.
Json submission(const Json& waiting) {
    Json body = waiting;
    // Keys as strings: each length of a quoted key would be a template of its own.
    body.erase(std::string("startedAt"));
    body.erase(std::string("gameSeconds"));
    body.erase(std::string("unverified"));
    if (waiting.contains("startedAt") && waiting["startedAt"].is_number_integer()) {
        const double wall =
            static_cast<double>(wallMilliseconds() - waiting["startedAt"].get<std::int64_t>()) /
            1000;
        body["idleSeconds"] = std::max(0.0, wall - waiting.value("gameSeconds", 0.0));
    }
    return body;
}

} // namespace

BoardGameService::BoardGameService(Engine& engine, LocalLeaderboard& local,
                                   std::unique_ptr<BoardTransport> transport,
                                   BoardClientSetup setup)
    : engine_(engine), local_(local), transport_(std::move(transport)), setup_(std::move(setup)),
      file_(setup_.dataDir + "/board.json"), bestRunFile_(setup_.dataDir + "/best-run.json") {
    load();
    const std::optional<std::string> kept = readFileIfReadable(bestRunFile_);
    Json best = kept ? parseJsonOrDiscard(*kept) : Json();
    if (best.is_object() && member(best, "score").is_number_integer() &&
        member(best, "replay").is_string())
        keptBest_ = best["score"].get<long long>();
    engine_.addSceneListener([this](const std::string& scene) { sceneStarted(scene); });
    engine_.addFrameListener([this] { endOfFrame(); });
}

namespace {

// A player as one board knows it: its id and token, seeds in hand and runs waiting.
bool isIdentity(const Json& j) {
    bool good = j.is_object() && member(j, "player").is_string() &&
                member(j, "token").is_string() && member(j, "seeds").is_array() &&
                member(j, "waiting").is_array();
    if (good)
        for (const Json& s : j["seeds"]) good = good && s.is_number_unsigned();
    return good;
}

} // namespace

void BoardGameService::load() {
    const std::optional<std::string> text = readFileIfReadable(file_);
    if (!text) return; // never signed in on this device
    Json j = parseJsonOrDiscard(*text);
    // A file from before boards were named in it belongs to the board it is used with.
    const bool good =
        isIdentity(j) &&
        (!j.contains("board") ||
         (j["board"].is_string() && !j["board"].get_ref<const std::string&>().empty())) &&
        (!j.contains("others") || j["others"].is_object());
    if (!good) {
        std::string report;
        moveAside(file_, report);
        if (setup_.warn)
            setup_.warn("warning: the board file is damaged; " + report +
                        "; signing in again as a new player");
        return;
    }
    // A token is sent only to the board that issued it: pointed at another board, the game
    // keeps this one's player and runs aside, for when it is pointed back.
    others_ = j.value("others", emptyObject());
    Json current = j;
    const std::string issuer = j.value("board", setup_.boardUrl);
    if (issuer != setup_.boardUrl) {
        current.erase(std::string("others"));
        current.erase(std::string("board"));
        others_[issuer] = current;
        current = Json();
        if (auto known = others_.find(setup_.boardUrl); known != others_.end()) {
            current = *known;
            others_.erase(known.key());
        }
    }
    if (!isIdentity(current)) return; // new to this board
    player_ = current["player"];
    token_ = current["token"];
    for (const Json& s : current["seeds"]) seeds_.push_back(s.get<std::uint64_t>());
    for (const Json& w : current["waiting"])
        if (w.is_object() && w.contains("replay")) waiting_.push_back(w);
}

void BoardGameService::save() {
    // Filled one member at a time: json's initializer lists and conversions from containers
    // cost the page several times the code.
    Json j = emptyObject();
    j["board"] = setup_.boardUrl;
    j["player"] = player_;
    j["token"] = token_;
    Json& seeds = j["seeds"] = emptyArray();
    for (std::uint64_t s : seeds_) seeds.push_back(s);
    Json& waiting = j["waiting"] = emptyArray();
    for (const Json& w : waiting_) waiting.push_back(w);
    if (!others_.empty()) j["others"] = others_;
    try {
        writeFileDurably(file_, j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    } catch (const std::exception& e) {
        if (setup_.warn) setup_.warn(std::string("warning: the board file: ") + e.what());
    }
}

void BoardGameService::initializeDefault() {
    initialized_ = true;
    local_.initializeDefault();
}

void BoardGameService::activate() {
    active_ = initialized_;
    local_.activate();
}

void BoardGameService::authenticate(std::function<void(bool success)> done) {
    if (setup_.signIn == SignIn::Pending) return; // the answer never comes
    local_.authenticate(nullptr);
    if (!active_ || setup_.signIn == SignIn::Fails || !transport_) {
        later([done] {
            if (done) done(false);
        });
        return;
    }
    if (!player_.empty()) {
        // Known on this device: signed in at once, online or not; runs wait for the board.
        authenticated_ = true;
        later([done] {
            if (done) done(true);
        });
        topUpSeeds();
        sendNext();
        return;
    }
    signingIn_ = true;
    transport_->send("POST", "/v1/players", "", "", [this, done](BoardAnswer a) {
        signingIn_ = false;
        Json j = parseJsonOrDiscard(a.body);
        if (a.status != 201 || !j.is_object() || !member(j, "player").is_string() ||
            !member(j, "token").is_string()) {
            if (done) done(false);
            return;
        }
        player_ = j["player"];
        token_ = j["token"];
        save();
        authenticated_ = true;
        if (done) done(true);
        topUpSeeds();
    });
}

bool BoardGameService::startPending() const {
    if (!seeds_.empty() || !(signingIn_ || askingSeeds_)) return false;
    return SteadyClock::now() - startedAt_ < std::chrono::duration<double>(kSeedWaitSeconds);
}

bool BoardGameService::shortOfSeeds() const {
    return seeds_.size() < kSeedsWanted && !seedsDrained_;
}

void BoardGameService::topUpSeeds() {
    if (askingSeeds_ || !shortOfSeeds() || player_.empty() || !transport_) return;
    askingSeeds_ = true;
    transport_->send("POST", "/v1/seeds", "", authorization(), [this](BoardAnswer a) {
        askingSeeds_ = false;
        if (a.status == 0) { // unreachable: everything waits a while
            sendAfter_ = SteadyClock::now() + std::chrono::seconds(kOfflineRetrySeconds);
            unreachable_ = true;
        }
        Json j = parseJsonOrDiscard(a.body);
        if (a.status != 200 || !j.is_object() || !member(j, "seeds").is_array()) return;
        // The board answers with every seed of this player it has no run for: the ones in
        // hand, new ones, and those of the run in play and of the runs waiting to be sent,
        // which must not be played again.
        const std::size_t before = seeds_.size();
        for (const Json& s : j["seeds"]) {
            if (!s.is_number_unsigned()) continue;
            const std::uint64_t seed = s.get<std::uint64_t>();
            // A seed played in this session is never taken back: the answer may have left
            // the board before that run was stored and arrive after the board took it.
            bool taken = std::find(seeds_.begin(), seeds_.end(), seed) != seeds_.end() ||
                         played_.count(seed) > 0;
            for (const Json& w : waiting_) taken = taken || w.value("seed", 0ULL) == seed;
            if (!taken) seeds_.push_back(seed);
        }
        seedsDrained_ = seeds_.size() == before;
        save();
    });
}

void BoardGameService::sceneStarted(const std::string& scene) {
    if (recorder_.recording()) recorder_.abandon(); // left before its game over
    runStartedAt_ = 0;
    if (quietScene_) { // a watched run: no seed of the player's goes to it
        quietScene_ = false;
        localRun_ = false;
        return;
    }
    const DeploymentSettings& settings = *engine_.services().settings;
    if (scene != settings.gameScene) return;
    // The built-in player's runs stay on this device: the board takes only a person's.
    localRun_ = seeds_.empty() || setup_.autoplay;
    if (localRun_) return;
    // The run plays on the board's seed from the first draw of the scene on, as the board's
    // fresh engine does; a run with no seed in hand stays on this device.
    std::uint64_t seed = seeds_.front();
    seeds_.pop_front();
    played_.insert(seed);
    save();
    engine_.recorders().random.reseed(seed);
    recorder_.begin(seed, scene, settingsText(settings), engine_.frame());
    if (setup_.realTime && transport_ && !player_.empty()) {
        runStartedAt_ = wallMilliseconds();
        // Unanswered, the run is simply untimed on the board.
        transport_->send("POST", "/v1/seeds/" + std::to_string(seed) + "/start", "",
                         authorization(), [](BoardAnswer) {});
    }
    topUpSeeds();
}

void BoardGameService::reportScore(long long score, std::string_view leaderboardId,
                                   std::function<void(bool success)> done) {
    if (!authenticated_) {
        recorder_.abandon();
        later([done] {
            if (done) done(false);
        });
        return;
    }
    local_.reportScore(score, leaderboardId, nullptr);
    if (localRun_ && !recorder_.recording()) ++localOnly_;
    localRun_ = false;
    if (recorder_.recording()) {
        Replay run = recorder_.finish(score);
        keepBestRun(run, score);
        Json entry = emptyObject();
        entry["seed"] = run.seed;
        entry["score"] = score;
        entry["contentVersion"] = setup_.contentVersion;
        entry["replay"] = formatReplay(run);
        if (setup_.realTime && runStartedAt_ > 0) {
            entry["startedAt"] = runStartedAt_;
            entry["gameSeconds"] = static_cast<double>(run.frames()) * engine_.targetFrameSeconds();
        }
        runStartedAt_ = 0;
        waiting_.push_back(entry);
        while (waiting_.size() > kMostWaitingRuns) waiting_.pop_front();
        save();
        sendAfter_ = {};
        sendNext();
    }
    later([done] {
        if (done) done(true);
    });
}

void BoardGameService::sendNext() {
    if (sending_ || waiting_.empty() || player_.empty() || !transport_) return;
    if (SteadyClock::now() < sendAfter_) return;
    sending_ = true;
    const std::string board = engine_.services().settings->leaderboardId;
    transport_->send(
        "POST", "/v1/boards/" + board + "/runs", submission(waiting_.front()).dump(),
        authorization(), [this](BoardAnswer a) {
            sending_ = false;
            if (otherContent(a)) {
                // Kept, behind the runs the board may take now.
                Json run = std::move(waiting_.front());
                waiting_.pop_front();
                if (!run.value("unverified", false) && setup_.warn)
                    setup_.warn("warning: the board cannot verify a run of this content "
                                "version yet; it is kept and sent again later");
                run["unverified"] = true;
                unreachable_ = false;
                waiting_.push_back(std::move(run));
                save();
                if (waiting_.front().value("unverified", false))
                    sendAfter_ =
                        SteadyClock::now() + std::chrono::seconds(kOtherContentRetrySeconds);
                else
                    sendNext();
                return;
            }
            if (!settles(a.status)) {
                int wait = a.retryAfterSeconds > 0 ? a.retryAfterSeconds : kOfflineRetrySeconds;
                sendAfter_ = SteadyClock::now() + std::chrono::seconds(wait);
                unreachable_ = a.status == 0;
                return;
            }
            if (a.status != 201 && setup_.warn) {
                Json j = parseJsonOrDiscard(a.body);
                setup_.warn("warning: the board refused a run (" + std::to_string(a.status) +
                            "): " + (j.is_object() ? j.value("message", a.body) : a.body));
            }
            waiting_.pop_front();
            seedsDrained_ = false;
            save();
            sendNext();
            topUpSeeds();
        });
}

void BoardGameService::showLeaderboard() {
    if (screen_ || askingTop_) return;
    if (!transport_) {
        openScreen(false, {}, {});
        return;
    }
    askingTop_ = true;
    const std::string board = engine_.services().settings->leaderboardId;
    transport_->send(
        "GET", "/v1/boards/" + board + "/top?count=10", "", "", [this, board](BoardAnswer a) {
            Json top = parseJsonOrDiscard(a.body);
            if (a.status != 200 || !top.is_object() || !member(top, "scores").is_array()) {
                askingTop_ = false;
                openScreen(false, {}, {});
                return;
            }
            if (player_.empty()) {
                askingTop_ = false;
                openScreen(true, top["scores"], {});
                return;
            }
            transport_->send("GET", "/v1/boards/" + board + "/players/" + player_, "", "",
                             [this, top](BoardAnswer mine) {
                                 askingTop_ = false;
                                 Json j = parseJsonOrDiscard(mine.body);
                                 openScreen(true, top["scores"], mine.status == 200 ? j : Json());
                             });
        });
}

void BoardGameService::openScreen(bool global, const Json& top, const Json& mine) {
    Object screen;
    if (!global) {
        auto board = local_.boards().find(engine_.services().settings->leaderboardId);
        std::function<void()> watch;
        if (watch_ && keptBest_ >= 0)
            watch = [this] {
                screen_.close(engine_);
                watchKeptRun();
            };
        screen = buildLeaderboardScreen(
            engine_.world(), board == local_.boards().end() ? ScoreBoard{} : board->second,
            authenticated_, kOfflineNote, keptBest_, watch);
    } else {
        std::vector<GlobalScore> scores;
        for (const Json& s : top)
            if (s.is_object())
                scores.push_back(
                    {s.value("rank", 0LL), s.value("player", ""), s.value("score", 0LL)});
        GlobalScore own;
        const bool ranked = mine.is_object() && mine.contains("rank");
        if (ranked) own = {mine.value("rank", 0LL), player_, mine.value("score", 0LL)};
        std::string note;
        const std::size_t unverified = static_cast<std::size_t>(
            std::count_if(waiting_.begin(), waiting_.end(),
                          [](const Json& w) { return w.value("unverified", false); }));
        const std::size_t unsent = waiting_.size() - unverified;
        if (unsent > 0)
            note = std::to_string(unsent) + (unsent == 1 ? " run waits" : " runs wait") +
                   " to be sent";
        if (unverified > 0)
            note += (note.empty() ? "" : "; ") + std::to_string(unverified) +
                    (unverified == 1 ? " run waits" : " runs wait") + " for a board of its version";
        if (localOnly_ > 0)
            note += (note.empty() ? "" : "; ") + std::to_string(localOnly_) +
                    (localOnly_ == 1 ? " run" : " runs") + " on this device only";
        std::function<void(const GlobalScore&, const std::string&)> watch;
        if (watch_)
            watch = [this](const GlobalScore& row, const std::string& shownAs) {
                // Closed now: an overlay left open would hold back the watched run's taps.
                screen_.close(engine_);
                watchBest(row.player, shownAs, row.score);
            };
        screen = buildGlobalLeaderboardScreen(engine_.world(), scores, ranked ? &own : nullptr,
                                              player_, note, watch);
    }
    screen_.open(engine_, screen);
}

void BoardGameService::endOfFrame() {
    runDue(due_);
    if (transport_) {
        // A board waited on only because it did not answer is tried as soon as the network
        // is back; one that asked for a wait, or failed, keeps its time.
        if (transport_->networkCameBack() && unreachable_) {
            sendAfter_ = {};
            unreachable_ = false;
            topUpSeeds();
        }
        transport_->poll();
    }
    if (authenticated_) sendNext();
    screen_.endOfFrame(engine_);
}

void BoardGameService::finish(double quietSeconds, double mostSeconds) {
    if (!transport_ || !authenticated_) return;
    const auto after = [](double seconds) {
        return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                        std::chrono::duration<double>(seconds));
    };
    // A slow board still verifying is waited for; one that stopped answering is not.
    const auto latest = after(mostSeconds);
    auto quietUntil = after(quietSeconds);
    // Each answer that settles a run or brings seeds changes one of the two.
    const auto progress = [this] { return std::pair(waiting_.size(), seeds_.size()); };
    auto answered = progress();
    sendAfter_ = {};
    // Also fills the hand of seeds, so that the next start can play runs offline.
    const auto wanted = [this] {
        return !waiting_.empty() || transport_->busy() || shortOfSeeds();
    };
    while (SteadyClock::now() < std::min(latest, quietUntil) && wanted()) {
        sendNext();
        topUpSeeds();
        transport_->poll();
        if (progress() != answered) {
            answered = progress();
            quietUntil = after(quietSeconds);
        }
        if (!transport_->busy() && wanted() && SteadyClock::now() < sendAfter_) break; // offline
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BoardGameService::watchBest(const std::string& player, const std::string& shownAs,
                                 long long score, std::function<void(const std::string&)> failed) {
    auto fail = [this, failed](const std::string& why) {
        if (setup_.warn) setup_.warn("warning: " + why);
        if (failed) failed(why);
    };
    if (!transport_ || !watch_) return fail("no board to watch runs from");
    const std::string board = engine_.services().settings->leaderboardId;
    transport_->send("GET", "/v1/boards/" + board + "/players/" + player + "/best/replay", "", "",
                     [this, player, shownAs, score, fail](BoardAnswer a) {
                         if (a.status != 200)
                             return fail("the board has no replay of " + player + "'s best run (" +
                                         answered(a.status) + ")");
                         if (a.body.size() > kMostWatchedBytes)
                             return fail("the replay of " + player + "'s best run has " +
                                         std::to_string(a.body.size()) + " bytes; at most " +
                                         std::to_string(kMostWatchedBytes) + " are watched");
                         WatchedRun run;
                         try {
                             run.replay = parseReplay(a.body, player + "'s best run");
                         } catch (const std::exception& e) {
                             return fail(e.what());
                         }
                         if (run.replay.scene != engine_.services().settings->gameScene)
                             return fail(player + "'s best run is not of the game scene");
                         run.player = shownAs;
                         run.score = score;
                         // Out of the transport's answer, so the scene changes between calls, not
                         // in one.
                         later([this, run = std::move(run)]() mutable { watch_(std::move(run)); });
                     });
}

void BoardGameService::watchBestOf(const std::string& player,
                                   std::function<void(const std::string&)> failed) {
    if (!transport_) {
        if (failed) failed("no board to watch runs from");
        return;
    }
    const std::string board = engine_.services().settings->leaderboardId;
    transport_->send("GET", "/v1/boards/" + board + "/players/" + player, "", "",
                     [this, player, failed](BoardAnswer a) {
                         Json j = parseJsonOrDiscard(a.body);
                         if (a.status != 200 || !j.is_object() || !j.contains("score")) {
                             if (failed)
                                 failed("the board has no score of " + player + " (" +
                                        answered(a.status) + ")");
                             return;
                         }
                         watchBest(player, player.substr(0, 7), j.value("score", 0LL), failed);
                     });
}

void BoardGameService::keepBestRun(const Replay& run, long long score) {
    if (score <= keptBest_) return; // the first to reach a score keeps it, as on the board
    try {
        Json kept = emptyObject();
        kept["score"] = score;
        kept["replay"] = formatReplay(run);
        writeFileDurably(bestRunFile_, kept.dump() + "\n");
        keptBest_ = score;
    } catch (const std::exception& e) {
        if (setup_.warn) setup_.warn(std::string("warning: the best run's replay: ") + e.what());
    }
}

void BoardGameService::watchKeptRun() {
    const std::optional<std::string> text = readFileIfReadable(bestRunFile_);
    Json kept = text ? parseJsonOrDiscard(*text) : Json();
    WatchedRun run;
    try {
        if (!kept.is_object() || !member(kept, "replay").is_string())
            throw std::invalid_argument(bestRunFile_ + ": not a kept run");
        run.replay = parseReplay(kept["replay"].get<std::string>(), bestRunFile_);
    } catch (const std::exception& e) {
        if (setup_.warn) setup_.warn(std::string("warning: ") + e.what());
        keptBest_ = -1;
        return;
    }
    run.player = "you";
    run.score = kept.value("score", 0LL);
    later([this, run = std::move(run)]() mutable { watch_(std::move(run)); });
}

} // namespace hop
