/*
 * Decides whether a replay yields the score claimed for it by playing it on a new engine.
 * verifyRun goes from cheap checks to dear ones: size, parsing, starting scene, then frame by
 * frame play until the run report says the run is over. The first check that fails returns its
 * verdict through refuse; a finished run is judged by score, then by end state. replaySeed needs
 * only the header, so it can be asked before any of this.
 */
#include "server/verify.h"

#include "app/replay.h"
#include "app/run_replay.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "run/run_report.h"

namespace hop {

namespace {

// Leaves score at its default of -1, since no game over was reached; frames stays 0 for refusals
// made before play begins.
VerifyResult refuse(Verdict verdict, std::string message, std::int64_t frames = 0) {
    VerifyResult r;
    r.verdict = verdict;
    r.frames = frames;
    r.message = std::move(message);
    return r;
}

// A run's first frame is stepped before the game scene sets its own rate: at the rate of
// the scene before it (the title's 600 frames a second, the game's 300 when played again)
// or the engine's 60 when the game started on the game scene.
bool honestFirstStep(float step) {
    // Compared exactly, which works because the same float division is done here: a step of 1.0f /
    // 300 matches, one rounded to 0.00333 does not.
    for (int rate : {60, 300, 600})
        if (step == 1.0f / static_cast<float>(rate)) return true;
    return false;
}

} // namespace

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Accepted:
        return "accepted";
    case Verdict::Damaged:
        return "damaged";
    case Verdict::TooLarge:
        return "too-large";
    case Verdict::WrongScene:
        return "wrong-scene";
    case Verdict::SlowedDown:
        return "slowed-down";
    case Verdict::NoGameOver:
        return "no-game-over";
    case Verdict::Mismatch:
        return "mismatch";
    case Verdict::StateMismatch:
        return "state-mismatch";
    case Verdict::TimedOut:
        return "timed-out";
    case Verdict::Crashed:
        return "crashed";
    }
    return "?";
}

bool verdictFromName(const std::string& name, Verdict& verdict) {
    // A new verdict must be added to this list too, or its name is not recognised. An unknown name
    // leaves the caller's verdict unchanged.
    for (Verdict v : {Verdict::Accepted, Verdict::Damaged, Verdict::TooLarge, Verdict::WrongScene,
                      Verdict::SlowedDown, Verdict::NoGameOver, Verdict::Mismatch,
                      Verdict::StateMismatch, Verdict::TimedOut, Verdict::Crashed})
        if (name == verdictName(v)) {
            verdict = v;
            return true;
        }
    return false;
}

bool replaySeed(const std::string& replayText, std::uint64_t& seed) {
    try {
        // The assignment follows the parse, so a header that throws leaves the caller's seed as it
        // was.
        seed = parseReplayHeader(replayText, "replay").seed;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

VerifyResult verifyRun(const VerifyContext& context, const std::string& replayText,
                       long long claimedScore) {
    const VerifyLimits& limits = context.limits;
    if (replayText.size() > limits.maxBytes)
        return refuse(Verdict::TooLarge, "the replay has " + std::to_string(replayText.size()) +
                                             " bytes; this board plays at most " +
                                             std::to_string(limits.maxBytes));
    Replay replay;
    try {
        ReplayLimits bounds;
        // The parser enforces the frame limit and has an exception type for it, so a replay that
        // is too long is reported as TooLarge and other parsing failures as Damaged.
        bounds.maxFrames = limits.maxFrames;
        replay = parseReplay(replayText, "replay", bounds);
    } catch (const ReplayTooLong& e) {
        return refuse(Verdict::TooLarge, e.what());
    } catch (const std::exception& e) {
        return refuse(Verdict::Damaged, e.what());
    }
    if (replay.scene != context.deployment.gameScene)
        return refuse(Verdict::WrongScene, "a run starts in the game scene \"" +
                                               context.deployment.gameScene + "\", this one in \"" +
                                               replay.scene.substr(0, 40) + "\"");

    // Every run starts from a fresh process's class-wide fields, whatever ran before here.
    resetAllStatics();
    EngineConfig config;
    config.contentDir = context.contentDir;
    config.seed = replay.seed;
    config.deployment = context.deployment;
    try {
        Engine engine(config);
        engine.recorders().log.echo = false;
        ReplayInput input(replay, engine);
        engine.setInput(&input);
        engine.loadScene(replay.scene);
        for (std::int64_t frame = 1; frame <= replay.frames(); ++frame) {
            // Both hosts step the game by the scene's fixed frame, whatever the screen does:
            // any other step is a game run slower or faster than it plays.
            const float step = input.stepSeconds(frame);
            // The target is read again on each frame, as the scene's own rate applies only after
            // the first step. With a target of 1/300 s, a step of 1/600 s passes on frame 1 but is
            // refused on frame 2.
            if (frame == 1 ? !honestFirstStep(step) : step != engine.targetFrameSeconds())
                return refuse(Verdict::SlowedDown,
                              "frame " + std::to_string(frame) + " lasts " + std::to_string(step) +
                                  " s; the game steps by " +
                                  std::to_string(engine.targetFrameSeconds()) + " s",
                              frame);
            // Must come before the step, so that the frame's recorded input is in place when the
            // game reads it.
            std::vector<std::string> faults = input.beforeFrame(engine, frame);
            if (!faults.empty()) return refuse(Verdict::Damaged, faults.front(), frame);
            engine.step(step);
            RunReport run = readRunReport();
            if (!run.over) continue;
            VerifyResult r;
            r.score = run.score;
            r.frames = frame;
            // The score comes from the replayed game, not from the replay's text. It is compared
            // first, so a run that differs in both score and end state is a Mismatch.
            if (run.score != claimedScore) {
                r.verdict = Verdict::Mismatch;
                r.message = "the replayed run ended with " + std::to_string(run.score) +
                            ", not the claimed " + std::to_string(claimedScore);
            } else if (frame != replay.frames() || replay.finalDigest != runEndDigest(run.score)) {
                // An early game over counts as well: at frame 498 of 500 the verdict is
                // StateMismatch even when score and digest agree.
                r.verdict = Verdict::StateMismatch;
                r.message = "the replayed run ended at frame " + std::to_string(frame) +
                            " in state " + runEndDigest(run.score) + "; the recording at frame " +
                            std::to_string(replay.frames()) + " in state " + replay.finalDigest;
            } else {
                r.verdict = Verdict::Accepted;
                r.message = "verified";
            }
            return r;
        }
    } catch (const std::exception& e) {
        return refuse(Verdict::Damaged, std::string("the replay could not be played: ") + e.what());
    }
    return refuse(Verdict::NoGameOver,
                  "the replay's " + std::to_string(replay.frames()) +
                      " frames end before the run's game over",
                  replay.frames());
}

} // namespace hop
