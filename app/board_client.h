#pragma once
// The game service when the deployment names a board (`boardUrl`): sign-in gets an
// anonymous player from the board, each run in the game scene plays on a seed the board
// issued and is recorded, and its score goes to the board with its replay after the game
// over. Runs wait in DATA-DIR/board.json until the board has answered them, so a run played
// offline is sent later, and at most once: the board stores a seed's run once. The file keeps
// one player for each board the game was pointed at, and a token goes only to its board.
// Every score is also kept in the local leaderboard file, which the screen shows when the
// board cannot be reached.

#include "app/board_transport.h"
#include "app/run_replay.h"
#include "app/run_watch.h"
#include "engine/json_read.h"
#include "services/local_leaderboard.h"

#include <chrono>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace hop {

struct BoardClientSetup {
    std::string boardUrl; // the board this game talks to; its token goes nowhere else
    std::string dataDir;
    std::string contentVersion;
    SignIn signIn = SignIn::Succeeds;
    std::function<void(const std::string&)> warn;
    bool autoplay = false; // the built-in player plays: its runs stay on this device
    // The game runs at the speed of a clock (a window, the page), so each run tells the board
    // when it starts and the board holds its arrival to its game time. Headless runs race.
    bool realTime = false;
};

class BoardGameService final : public GameService {
public:
    // Hooks itself into the engine's scenes and frames; `local` keeps this device's scores.
    BoardGameService(Engine& engine, LocalLeaderboard& local,
                     std::unique_ptr<BoardTransport> transport, BoardClientSetup setup);

    void initializeDefault() override;
    void activate() override;
    void authenticate(std::function<void(bool success)> done) override;
    bool isAuthenticated() const override { return authenticated_; }
    // No seed in hand yet, one is on its way, and the program started under
    // kSeedWaitSeconds ago (real time, so that a headless game waits as a window does).
    bool startPending() const override;
    static constexpr double kSeedWaitSeconds = 1.5;
    void reportScore(long long score, std::string_view leaderboardId,
                     std::function<void(bool success)> done) override;
    void showLeaderboard() override;

    // Where a run chosen on the world rankings is played (a RunWatch's start).
    void setWatch(std::function<void(WatchedRun)> watch) { watch_ = std::move(watch); }
    // Fetches the player's best run from the board and hands it to the watch; `failed`
    // hears why when it cannot be had. `shownAs` names the player on the banner.
    void watchBest(const std::string& player, const std::string& shownAs, long long score,
                   std::function<void(const std::string&)> failed = {});
    // The same, with the score asked of the board first.
    void watchBestOf(const std::string& player, std::function<void(const std::string&)> failed);
    // The next scene is a watched run's: no seed, no recording.
    void quietNextScene() { quietScene_ = true; }

    // The engine's frames go through this to record each run.
    RunRecorder& recorder() { return recorder_; }
    // At the program's end: keeps sending the waiting runs until none is left, or until
    // `quietSeconds` pass without an answer or `mostSeconds` in all.
    void finish(double quietSeconds, double mostSeconds);

    std::size_t waitingRuns() const { return waiting_.size(); }
    std::size_t seedsInHand() const { return seeds_.size(); }
    // Runs of this session that ended on a seed of this device's own, not the board's.
    int localOnlyRuns() const { return localOnly_; }
    const std::string& player() const { return player_; }
    bool screenOpen() const { return screen_.isOpen(); }

private:
    void load();
    void save();
    void sceneStarted(const std::string& scene);
    void endOfFrame();
    void topUpSeeds();
    // Fewer seeds in hand than wanted, and the board may have more to give.
    bool shortOfSeeds() const;
    void sendNext();
    void openScreen(bool global, const nlohmann::json& top, const nlohmann::json& mine);
    // DATA-DIR/best-run.json: the replay of this device's best recorded run, to watch.
    void keepBestRun(const Replay& run, long long score);
    void watchKeptRun();
    std::string authorization() const { return "Bearer " + player_ + ":" + token_; }
    void later(std::function<void()> call) { due_.push_back(std::move(call)); }

    Engine& engine_;
    LocalLeaderboard& local_;
    std::unique_ptr<BoardTransport> transport_;
    BoardClientSetup setup_;
    std::string file_;
    std::string bestRunFile_;
    long long keptBest_ = -1; // the score of the run in bestRunFile_; -1: none
    std::string player_, token_;
    std::deque<std::uint64_t> seeds_;
    std::set<std::uint64_t> played_;        // the seeds this session's runs were played on
    std::deque<nlohmann::json> waiting_;    // {"score", "contentVersion", "replay"}
    nlohmann::json others_ = emptyObject(); // other boards' players, by address
    RunRecorder recorder_{&engine_};
    bool initialized_ = false, active_ = false, authenticated_ = false;
    bool sending_ = false, askingSeeds_ = false, askingTop_ = false, signingIn_ = false;
    bool localRun_ = false; // the run in play had no seed of the board's
    bool quietScene_ = false;
    std::function<void(WatchedRun)> watch_;
    int localOnly_ = 0;
    std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
    // The board had no new seed to give: it counts the runs not yet stored as in hand.
    // Asking again is pointless until one of them settles.
    bool seedsDrained_ = false;
    std::chrono::steady_clock::time_point sendAfter_{};
    bool unreachable_ = false;      // that wait is for a board that did not answer
    std::int64_t runStartedAt_ = 0; // milliseconds since 1970, of the run in play
    std::vector<std::function<void()>> due_;
    TapToCloseScreen screen_;
};

} // namespace hop
