/*
 * Builds the two leaderboard screens, this device's and the world's, from the same panel, columns
 * and row spacing. Each builder hangs its objects under one root and returns it; opening and
 * closing are left to the caller. The scores are read once, while building, so a later change
 * needs a new screen. Rows that can be tapped get an invisible button beneath their texts, and the
 * hint at the bottom is worded to match.
 */
#include "services/leaderboard_screen.h"

#include "run/score_text.h"
#include "services/overlay_parts.h"

namespace hop {

namespace {

constexpr Color kShade = overlay_palette::withAlpha(overlay_palette::ink, 0.85f);
constexpr Color kWhite = overlay_palette::white;
constexpr Color kGold = overlay_palette::gold;
constexpr Color kDim = overlay_palette::dim;

std::string latestRunLine(const ScoreBoard& board, bool signedIn) {
    if (!signedIn) return "Not signed in: scores are not kept";
    if (board.runs == 0) return "No runs yet";
    auto rank = rankOfLatest(board);
    if (!rank) return "Your last run is below the best " + std::to_string(kKeptScores);
    // Ranks count from 1, so rank 3 is read from best[2]. The total shown is board.runs, which can
    // be larger than the number of scores kept.
    const ScoreEntry& latest = board.best[*rank - 1];
    return "Your last run: " + scoreText(latest.score) + ", rank " + std::to_string(*rank) +
           " of " + std::to_string(board.runs);
}

// Three columns, each aligned on its right edge: the rank ("10."), the score (up to
// "999999m") and the date or the player. Each has the room of its widest value, so a long
// score never runs into its rank and reads as one number with it.
constexpr float kRankRight = -1.62f;
// Measured from the edge before it, the score column has 2.1 units and the last column 1.74.
constexpr float kScoreRight = 0.48f;
constexpr float kLastRight = 2.22f;

// Index 0 sits at 2.7 and index 9 at -1.98, which keeps ten rows clear of the player's line at
// -2.75.
float rowHeight(std::size_t index) { return 2.7f - 0.52f * static_cast<float>(index); }

void addColumns(OverlayParts& parts, std::size_t index, const std::string& rank,
                const std::string& score, const std::string& last, Color color, Color lastColor) {
    const std::string n = std::to_string(index + 1);
    const float y = rowHeight(index);
    const int order = kOverlayOrder + 2;
    parts.text("LB_Rank" + n, {kRankRight, y}, rank, 0.26f, color, TextAlign::Right, order);
    parts.text("LB_Score" + n, {kScoreRight, y}, score, 0.25f, color, TextAlign::Right, order);
    parts.text("LB_Date" + n, {kLastRight, y}, last, 0.17f, lastColor, TextAlign::Right, order);
}

void addRow(OverlayParts& parts, std::size_t place, const ScoreEntry& entry, bool latest) {
    addColumns(parts, place - 1, std::to_string(place) + ".", scoreText(entry.score), entry.date,
               latest ? kGold : kWhite, latest ? kGold : kDim);
}

} // namespace

// A row's tap, under its texts.
void addRowButton(OverlayParts& parts, std::size_t index, std::function<void()> pressed) {
    // 0.5 high against a row spacing of 0.52, so the buttons of neighbouring rows do not overlap
    // and a tap meets one row at most.
    const Vec2 size{4.6f, 0.5f};
    Object row =
        parts.sprite("LB_Row" + std::to_string(index + 1), {0.3f, rowHeight(index) + 0.08f}, size,
                     "sprites/white.png", overlay_palette::withAlpha(kWhite, 0), kOverlayOrder + 1);
    parts.button(row, size, std::move(pressed));
}

Object buildLeaderboardScreen(World& world, const ScoreBoard& board, bool signedIn,
                              const std::string& note, long long watchable,
                              const std::function<void()>& watch) {
    OverlayParts parts(world, "LB_Screen");
    parts.sprite("LB_Shade", {0, 0}, {6.2f, 10.8f}, "sprites/white.png", kShade, kOverlayOrder);
    parts.sprite("LB_Panel", {0, 0.2f}, {5.2f, 8.4f}, "sprites/panel.png", kWhite,
                 kOverlayOrder + 1);
    parts.text("LB_Title", {0, 3.55f}, "LEADERBOARD", 0.34f, kGold, TextAlign::Center,
               kOverlayOrder + 2);
    auto latest = rankOfLatest(board);
    const std::size_t shown = std::min(board.best.size(), kScoresShown);
    bool watchShown = false;
    for (std::size_t i = 0; i < shown; ++i) {
        addRow(parts, i + 1, board.best[i], latest && *latest == i + 1);
        // Equal scores can fill several rows; watchShown gives the button to the topmost one only.
        // With 120 twice in the list and watchable at 120, the lower row takes no tap.
        if (watch && !watchShown && board.best[i].score == watchable) {
            addRowButton(parts, i, watch);
            watchShown = true;
        }
    }
    if (shown == 0)
        parts.text("LB_Empty", {0, 1.5f}, "No scores yet", 0.32f, kDim, TextAlign::Center,
                   kOverlayOrder + 2);
    parts.text("LB_Player", {0, -2.75f}, latestRunLine(board, signedIn), 0.18f, kWhite,
               TextAlign::Center, kOverlayOrder + 2);
    if (!note.empty())
        parts.text("LB_Note", {0, 3.1f}, note, 0.16f, kDim, TextAlign::Center, kOverlayOrder + 2);
    // Worded by watchShown, not by watch: when the watchable score is not among the rows shown,
    // there is no row to tap.
    parts.text("LB_Hint", {0, -3.45f},
               watchShown ? "Tap your best run to watch it, elsewhere to close" : "Tap to close",
               watchShown ? 0.2f : 0.22f, kDim, TextAlign::Center, kOverlayOrder + 2);
    return parts.root();
}

// Ranks are taken from the entries as given, not from their position in the list, so equal or
// skipped ranks show as they are.
Object buildGlobalLeaderboardScreen(
    World& world, const std::vector<GlobalScore>& top, const GlobalScore* mine,
    const std::string& player, const std::string& note,
    const std::function<void(const GlobalScore&, const std::string&)>& watch) {
    OverlayParts parts(world, "LB_Screen");
    parts.sprite("LB_Shade", {0, 0}, {6.2f, 10.8f}, "sprites/white.png", kShade, kOverlayOrder);
    parts.sprite("LB_Panel", {0, 0.2f}, {5.2f, 8.4f}, "sprites/panel.png", kWhite,
                 kOverlayOrder + 1);
    parts.text("LB_Title", {0, 3.55f}, "WORLD RANKINGS", 0.34f, kGold, TextAlign::Center,
               kOverlayOrder + 2);
    const int order = kOverlayOrder + 2;
    const std::size_t shown = std::min(top.size(), kScoresShown);
    for (std::size_t i = 0; i < shown; ++i) {
        const GlobalScore& entry = top[i];
        const bool own = entry.player == player;
        // Cut to 7 bytes to stay within the last column: "0123456789" shows as "0123456". Inside
        // the loop this name hides the outer row count, which is also called shown.
        const std::string shown = own ? "you" : entry.player.substr(0, 7);
        addColumns(parts, i, std::to_string(entry.rank) + ".", scoreText(entry.score), shown,
                   own ? kGold : kWhite, own ? kGold : kDim);
        // The entry and the name are copied, because the tap comes after this function has
        // returned, when top may be gone.
        if (watch) addRowButton(parts, i, [watch, entry, shown] { watch(entry, shown); });
    }
    if (shown == 0)
        parts.text("LB_Empty", {0, 1.5f}, "No scores yet", 0.32f, kDim, TextAlign::Center, order);
    // mine is passed apart from top because the player's best may rank below the rows shown.
    std::string line =
        mine ? "Your best: " + scoreText(mine->score) + ", world rank " + std::to_string(mine->rank)
             : "No run of yours on the world board yet";
    parts.text("LB_Player", {0, -2.75f}, line, 0.18f, kWhite, TextAlign::Center, order);
    if (!note.empty())
        parts.text("LB_Note", {0, 3.1f}, note, 0.16f, kDim, TextAlign::Center, order);
    parts.text("LB_Hint", {0, -3.45f},
               watch && shown > 0 ? "Tap a run to watch it, elsewhere to close" : "Tap to close",
               0.2f, kDim, TextAlign::Center, order);
    return parts.root();
}

} // namespace hop
