#pragma once
// The game service of a desktop build: sign-in on this machine, scores kept in a
// leaderboard file in the data directory, and the leaderboard screen as an overlay that a
// tap or Escape closes. Answers come at the end of the frame, as a remote service's would.

#include "engine/engine.h"
#include "services/overlay_parts.h"
#include "services/score_board.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace hop {

enum class SignIn { Succeeds, Fails, Pending };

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
    bool screenOpen() const { return screen_.isOpen(); }

private:
    void load();
    bool save();
    void endOfFrame();
    void answer(std::function<void(bool)> done, bool success);
    std::string today() const;

    Engine& engine_;
    LocalLeaderboardSettings settings_;
    ScoreBoards boards_;
    std::string text_;     // the file's text, kept so that its memory is reused by every save
    bool writable_ = true; // false when a damaged file could not be moved out of the way
    bool initialized_ = false;
    bool active_ = false;
    bool authenticated_ = false;
    std::vector<std::function<void()>> answers_;
    TapToCloseScreen screen_;
};

} // namespace hop
