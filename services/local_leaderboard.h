#pragma once
// The game service of a desktop build: sign-in on this machine, scores kept in a
// leaderboard file in the data directory, and the leaderboard screen as an overlay that a
// tap or Escape closes. Answers come at the end of the frame, as a remote service's would.
// While scores cannot be saved, the bottom of the title panel says so and why.

#include "engine/durable_file.h"
#include "engine/engine.h"
#include "services/overlay_parts.h"
#include "services/score_board.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace hop {

enum class SignIn { Succeeds, Fails, Pending };

// Leaderboard identifiers are at most this long (the game's has 18 letters and digits).
constexpr std::size_t kMaxLeaderboardIdBytes = 64;

// The size of the file of a full board with the widest entries: a save needs room for twice
// this, the old file and its new copy side by side.
std::size_t fullLeaderboardBytes();

// The lines of the notice for a save's fault: a headline, then the reason in short lines.
std::vector<std::string> noticeLines(const std::string& fault);

struct LocalLeaderboardSettings {
    std::string file;       // DATA-DIR/leaderboard.json
    std::string shownBoard; // the board the screen shows: the deployment's leaderboard
    SignIn signIn = SignIn::Succeeds;
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    std::function<void(const std::string&)> warn; // damaged or unwritable file
};

class LocalLeaderboard final : public GameService {
public:
    // Hooks itself into the engine's frames; must outlive the frames it is stepped through.
    LocalLeaderboard(Engine& engine, LocalLeaderboardSettings settings);

    void initializeDefault() override { initialized_ = true; }
    void activate() override { active_ = initialized_; }
    void authenticate(std::function<void(bool success)> done) override;
    bool isAuthenticated() const override { return authenticated_; }
    void reportScore(long long score, std::string_view leaderboardId,
                     std::function<void(bool success)> done) override;
    void showLeaderboard() override;

    const ScoreBoards& boards() const { return boards_; }
    // Why the latest scores are not on disk, or empty when they all are. A failed save is
    // tried again about once a second until one succeeds.
    const std::string& saveFault() const { return fault_; }
    // Another store whose faults the notice shows, such as the stored preferences', and
    // how to try it again (as often as a failed save of the board).
    void alsoWatch(std::function<std::string()> otherFault, std::function<void()> retry = {}) {
        otherFault_ = std::move(otherFault);
        otherRetry_ = std::move(retry);
    }
    // The fault the player is shown, or empty: this board's first, then the other one.
    std::string shownFault() const;
    bool screenOpen() const { return screen_.isOpen(); }

private:
    void load();
    bool save();
    void endOfFrame();
    void showNotice();
    void answer(std::function<void(bool)> done, bool success);
    std::string today() const;

    Engine& engine_;
    LocalLeaderboardSettings settings_;
    ScoreBoards boards_;
    std::string text_;     // the file's text, kept so that its memory is reused by every save
    bool writable_ = true; // false when a damaged file could not be moved out of the way
    DirectoryIdentity directory_; // the data directory as it was at start
    std::string fault_;
    bool unsaved_ = false;
    long long retryAt_ = 0; // the frame of the next try of a failed save
    std::function<std::string()> otherFault_;
    std::function<void()> otherRetry_;
    Object notice_;          // "Your scores cannot be saved", while they cannot
    std::string noticeText_; // what it shows
    bool initialized_ = false;
    bool active_ = false;
    bool authenticated_ = false;
    std::vector<std::function<void()>> answers_;
    TapToCloseScreen screen_;
};

} // namespace hop
