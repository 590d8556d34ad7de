#pragma once
// Identifiers issued by the game service. Nothing reads this at run time: the scene sets the
// leaderboard in use, from the deployment setting of the same value.

struct GPGSIds {
    static constexpr const char* leaderboard_hoplark_world_rankings = "CgkI0abcdefghijklm";
};
