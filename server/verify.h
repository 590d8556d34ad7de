#pragma once
// Plays a submitted run again on a fresh engine, with this board's content and deployment
// settings, and says what score its game over gave. Single-threaded: class-wide fields of
// the behaviours are process-wide, so a process verifies one run at a time.

#include "platform/services.h"

#include <cstdint>
#include <string>

namespace hop {

struct VerifyLimits {
    std::size_t maxBytes = 4 * 1024 * 1024; // a 20-minute run in a window is about 2 MB
    // 20 minutes of game time at the game scene's 300 frames a second.
    std::int64_t maxFrames = 20LL * 60 * 300;
};

struct VerifyContext {
    std::string contentDir;
    DeploymentSettings deployment;
    VerifyLimits limits;
};

enum class Verdict {
    Accepted,   // the game over came with the claimed score
    Damaged,    // not a replay this build reads, or one whose input does not fit the game
    TooLarge,   // more bytes or frames than the board plays
    WrongScene, // a run starts in the deployment's game scene
    SlowedDown, // a frame of another length than the scene's fixed one
    NoGameOver, // the replay ends before its run does
    Mismatch,   // the game over gave another score
    // The score matches, the recorded final state does not: two builds disagree, or the
    // end was edited. Never expected of an honest client; the board logs each.
    StateMismatch,
    TimedOut, // the verifier ran out of time (set by the pool, not by verifyRun)
    Crashed,  // the verifier process died on it (set by the pool)
};

struct VerifyResult {
    Verdict verdict = Verdict::Damaged;
    long long score = -1; // the replayed score, when there was a game over
    std::int64_t frames = 0;
    std::string message; // for the player: what is wrong
};

VerifyResult verifyRun(const VerifyContext& context, const std::string& replayText,
                       long long claimedScore);

// The seed a replay plays on, from its first lines only (no digest, no frames): false for
// a text that does not start as a replay. The seed's owner is checked before the rest.
bool replaySeed(const std::string& replayText, std::uint64_t& seed);

const char* verdictName(Verdict verdict);
bool verdictFromName(const std::string& name, Verdict& verdict);

} // namespace hop
