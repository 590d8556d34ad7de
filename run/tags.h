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
