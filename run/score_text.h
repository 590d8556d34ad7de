#pragma once
// A score as the game shows it everywhere: its decimal digits followed by "m" (0m, 27m).

#include <string>

inline std::string scoreText(long long metres) { return std::to_string(metres) + "m"; }
