#include "services/local_leaderboard.h"

#include "engine/durable_file.h"
#include "engine/file_read.h"
#include "engine/json_read.h"
#include "services/leaderboard_screen.h"
#include "services/overlay_parts.h"

namespace hop {

LocalLeaderboard::LocalLeaderboard(Engine& engine, LocalLeaderboardSettings settings)
    : engine_(engine), settings_(std::move(settings)) {
    load();
    engine_.addFrameListener([this] { endOfFrame(); });
}

void LocalLeaderboard::load() {
    // Only a missing file means no score was reported yet; one that cannot be read throws
    // and is never written over.
    std::optional<std::string> text = readFileIfPresent(settings_.file);
    if (!text) return;
    std::string fault;
    try {
        if (auto loaded = boardsFromJson(parseJson(*text, settings_.file))) {
            boards_ = std::move(*loaded);
            return;
        }
        fault = settings_.file + ": not a leaderboard file";
    } catch (const LoadError& e) {
        fault = e.what();
    }
    std::string report;
    writable_ = moveAside(settings_.file, report);
    if (settings_.warn)
        settings_.warn("warning: the leaderboard file is damaged (" + fault + "); " + report +
                       (writable_ ? "; starting with no scores"
                                  : "; scores of this session will not be kept"));
}

bool LocalLeaderboard::save() {
    if (!writable_) return false;
    try {
        writeBoardsText(boards_, text_);
        writeFileDurably(settings_.file, text_);
        return true;
    } catch (const std::exception& e) {
        if (settings_.warn) settings_.warn(std::string("warning: score not stored: ") + e.what());
        return false;
    }
}

std::string LocalLeaderboard::today() const {
    std::time_t t = settings_.now();
    std::tm local{};
    localtime_r(&t, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

void LocalLeaderboard::answer(std::function<void(bool)> done, bool success) {
    if (done) answers_.push_back([done = std::move(done), success] { done(success); });
}

void LocalLeaderboard::authenticate(std::function<void(bool success)> done) {
    if (settings_.signIn == SignIn::Pending) return; // the answer never comes
    authenticated_ = active_ && settings_.signIn == SignIn::Succeeds;
    answer(std::move(done), authenticated_);
}

void LocalLeaderboard::reportScore(long long score, std::string_view leaderboardId,
                                   std::function<void(bool success)> done) {
    if (!authenticated_) {
        answer(std::move(done), false);
        return;
    }
    auto board = boards_.find(leaderboardId);
    if (board == boards_.end())
        board = boards_.emplace(std::string(leaderboardId), ScoreBoard{}).first;
    if (!addScore(board->second, score, today())) {
        if (settings_.warn) settings_.warn("warning: score not stored: the board is full");
        answer(std::move(done), false);
        return;
    }
    answer(std::move(done), save());
}

void LocalLeaderboard::showLeaderboard() {
    if (screen_) return;
    auto board = boards_.find(settings_.shownBoard);
    screen_.open(engine_,
                 buildLeaderboardScreen(engine_.world(),
                                        board == boards_.end() ? ScoreBoard{} : board->second,
                                        authenticated_));
}

void LocalLeaderboard::endOfFrame() {
    runDue(answers_);
    screen_.endOfFrame(engine_);
}

} // namespace hop
