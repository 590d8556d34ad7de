#pragma once
// The leaderboard screen: the best ten scores with their dates, and where the latest run
// ranks among every score kept.

#include "engine/world.h"
#include "services/score_board.h"

namespace hop {

constexpr std::size_t kScoresShown = 10;

// Builds the screen's objects under a new screen-space root named "LB_Screen".
Object buildLeaderboardScreen(World& world, const ScoreBoard& board, bool signedIn);

} // namespace hop
