#pragma once
// The leaderboard screen: the best ten scores with their dates, and where the latest run
// ranks among every score kept.

#include "engine/world.h"
#include "services/score_board.h"

#include <functional>

namespace hop {

constexpr std::size_t kScoresShown = 10;

// Builds the screen's objects under a new screen-space root named "LB_Screen". `note`, when
// given, is a line above the list (that only this device's scores are shown, say).
// With `watch`, the row of the score `watchable` (the first of it) takes a tap that calls it:
// the run this device kept the replay of.
Object buildLeaderboardScreen(World& world, const ScoreBoard& board, bool signedIn,
                              const std::string& note = {}, long long watchable = -1,
                              const std::function<void()>& watch = {});

// One line of the global board.
struct GlobalScore {
    long long rank = 0;
    std::string player;
    long long score = 0;
};

// The global board's best ten, the player's own entries in gold, and the player's best and
// rank below; `mine` is null before the player's first stored run. With `watch`, tapping a
// row calls it with the row and the name the row shows.
Object buildGlobalLeaderboardScreen(
    World& world, const std::vector<GlobalScore>& top, const GlobalScore* mine,
    const std::string& player, const std::string& note = {},
    const std::function<void(const GlobalScore&, const std::string&)>& watch = {});

} // namespace hop
