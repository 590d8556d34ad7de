/*
 * Keeps the scores in memory, tries to write them all to one file whenever a score is added, and
 * tells the player while that fails. Callbacks are queued, not called at once; endOfFrame, hooked
 * into the engine, retries failed writes, updates the notice, hands out the answers and serves the
 * open screen. Signing in needs initializeDefault, activate and authenticate, in that order;
 * without it, scores are turned away.
 */
#include "services/local_leaderboard.h"

#include "engine/durable_file.h"
#include "engine/file_read.h"
#include "engine/json_read.h"
#include "services/leaderboard_screen.h"
#include "services/overlay_parts.h"

#include <limits>

namespace hop {

namespace {

// A save that failed is tried again this often while the game runs (in frames of the
// game's own rate: about a second).
constexpr long long kRetryFrames = 300;

// The notice sits under the title panel's lowest buttons, in lines short enough for the
// narrowest view.
constexpr float kNoticeTop = -4.5f;
constexpr float kNoticeLineStep = 0.22f;
constexpr float kNoticeLetters = 0.17f;
constexpr std::size_t kNoticeLineChars = 34;
constexpr std::size_t kNoticeLines = 3;

// What the player reads: the reason without the file's path, which the log line has.
std::string shortReason(const std::string& fault) {
    // Takes what follows the last ": ", so "cannot write x.json: No space left" becomes "no space
    // left". The capital is lowered only before a small letter, which leaves an abbreviation such
    // as "IO" intact.
    auto colon = fault.rfind(": ");
    std::string reason = colon == std::string::npos ? fault : fault.substr(colon + 2);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && reason.size() > 1 &&
        reason[1] >= 'a' && reason[1] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

} // namespace

// Fills lines word by word, up to 34 characters each. The headline counts towards the three lines,
// so two are left for the reason; an empty reason leaves the headline alone.
std::vector<std::string> noticeLines(const std::string& fault) {
    std::vector<std::string> lines{"Your scores cannot be saved:"};
    std::string line;
    std::string reason = shortReason(fault);
    std::size_t at = 0;
    while (at < reason.size() && lines.size() < kNoticeLines) {
        std::size_t end = reason.find(' ', at);
        std::string word = reason.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? reason.size() : end + 1;
        if (word.size() > kNoticeLineChars) word = word.substr(0, kNoticeLineChars - 3) + "...";
        if (!line.empty() && line.size() + 1 + word.size() > kNoticeLineChars) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty() && lines.size() < kNoticeLines)
        lines.push_back(line);
    else if (at < reason.size() || !line.empty()) {
        // Text is left over but no line is, so the last line ends in dots. Words are dropped until
        // the dots fit: a line of 33 characters would grow to 36 and loses its last word first.
        std::string& last = lines.back();
        while (last.size() + 3 > kNoticeLineChars) { // whole words only
            auto space = last.rfind(' ');
            last.resize(space == std::string::npos ? kNoticeLineChars - 3 : space);
        }
        last += "...";
    }
    return lines;
}

std::size_t fullLeaderboardBytes() {
    // The widest entry of each kind: the lowest score, a date, the highest run.
    ScoreBoard board;
    board.runs = kMaxRuns;
    for (std::size_t i = 0; i < kKeptScores; ++i)
        board.best.push_back({std::numeric_limits<long long>::min(), "2000-01-01", kMaxRuns});
    // Measured with the writer that save() uses, so the figure follows the file's format. The
    // lowest long long is the widest score, 20 characters with its sign.
    std::string text;
    writeBoardsText({{std::string(kMaxLeaderboardIdBytes, 'x'), board}}, text);
    return text.size();
}

LocalLeaderboard::LocalLeaderboard(Engine& engine, LocalLeaderboardSettings settings)
    : engine_(engine), settings_(std::move(settings)) {
    directory_ = directoryOf(settings_.file);
    // This can throw, so the listener is added after it: no frame then calls into an object whose
    // construction failed.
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
        boards_ = readBoards(parseJson(*text, settings_.file), settings_.file);
        return;
    } catch (const LoadError& e) {
        fault = e.what();
    }
    std::string report;
    // When the move fails, writable_ stays false for the session, so save() does not write over
    // the damaged file.
    writable_ = moveAside(settings_.file, report);
    if (!writable_) fault_ = report;
    if (settings_.warn)
        settings_.warn("warning: the leaderboard file is damaged (" + fault + "); " + report +
                       (writable_ ? "; starting with no scores"
                                  : "; scores of this session will not be kept"));
}

bool LocalLeaderboard::save() {
    if (!writable_) return false;
    // Once more at once: a moment's shortage of space should not lose the score.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            writeBoardsText(boards_, text_);
            writeFileDurably(settings_.file, text_, &directory_);
            fault_.clear();
            unsaved_ = false;
            return true;
        } catch (const std::exception& e) {
            if (attempt == 0) continue;
            // The retries would repeat the same warning about once a second, so it is given only
            // when the reason changes.
            if (settings_.warn && fault_ != e.what())
                settings_.warn(std::string("warning: score not stored: ") + e.what());
            fault_ = e.what();
        }
    }
    unsaved_ = true;
    // The score stays in boards_, so a later try writes it with all the others. A failure at frame
    // 1000 is tried again from frame 1300.
    retryAt_ = engine_.frame() + kRetryFrames;
    return false;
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
    // The result is fixed when the answer is queued, whatever happens before it is delivered.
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
    // True means that the file was written. After a failed write the caller is told false once,
    // though the score is kept in memory and may still be stored by a retry.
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

std::string LocalLeaderboard::shownFault() const {
    if (!fault_.empty()) return fault_;
    return otherFault_ ? otherFault_() : std::string();
}

void LocalLeaderboard::showNotice() {
    std::string fault = shownFault();
    if (fault.empty()) {
        if (notice_.alive()) engine_.world().releaseNow({notice_});
        notice_ = {};
        return;
    }
    // This runs every frame, so the objects are rebuilt only when the text changes.
    if (notice_.alive() && fault == noticeText_) return;
    if (notice_.alive()) engine_.world().releaseNow({notice_});
    noticeText_ = fault;
    OverlayParts parts(engine_.world(), "SaveNotice");
    float y = kNoticeTop;
    for (const std::string& line : noticeLines(fault)) {
        parts.text("SaveNotice_Line", {0, y}, line, kNoticeLetters, overlay_palette::gold,
                   TextAlign::Center, kOverlayOrder - 1);
        y -= kNoticeLineStep;
    }
    notice_ = parts.root();
}

void LocalLeaderboard::endOfFrame() {
    // One retry time serves both stores, so their tries share frames. It starts at 0, and without
    // a fault nothing moves it on: the checks then run each frame and find nothing to do.
    if (engine_.frame() >= retryAt_) {
        if (unsaved_) save();
        if (otherRetry_ && otherFault_ && !otherFault_().empty()) {
            otherRetry_();
            retryAt_ = engine_.frame() + kRetryFrames;
        }
    }
    // Comes after the retries, so a save that has just succeeded takes its notice away in the same
    // frame.
    showNotice();
    runDue(answers_);
    screen_.endOfFrame(engine_);
}

} // namespace hop
