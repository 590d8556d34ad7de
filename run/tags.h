#pragma once
// The scene tags that more than one behaviour looks for. Tags are content: each must also be
// listed in scenes/project.json.

namespace tags {
inline constexpr const char* player = "Player";
inline constexpr const char* platform = "RvrObj_1pt";
inline constexpr const char* leftReset = "L_HorizReset";
inline constexpr const char* rightReset = "R_HorizReset";
inline constexpr const char* gameMusic = "GameMusic";
} // namespace tags

// Stored preferences that more than one behaviour reads.
namespace prefKeys {
// The vibration switch: 1 on, 0 off. Absent reads as off: no platform the game runs on lets
// it read the device's own setting, and an unasked buzz is worse than none.
inline constexpr const char* vibration = "Vib_Status";
} // namespace prefKeys
