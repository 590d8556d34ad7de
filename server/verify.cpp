#include "server/verify.h"

#include "app/replay.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "run/run_report.h"

#include <numeric>

namespace hop {

namespace {

VerifyResult refuse(Verdict verdict, std::string message, std::int64_t frames = 0) {
    VerifyResult r;
    r.verdict = verdict;
    r.frames = frames;
    r.message = std::move(message);
    return r;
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
    case Verdict::TimedOut:
        return "timed-out";
    case Verdict::Crashed:
        return "crashed";
    }
    return "?";
}

bool verdictFromName(const std::string& name, Verdict& verdict) {
    for (Verdict v : {Verdict::Accepted, Verdict::Damaged, Verdict::TooLarge, Verdict::WrongScene,
                      Verdict::SlowedDown, Verdict::NoGameOver, Verdict::Mismatch,
                      Verdict::TimedOut, Verdict::Crashed})
        if (name == verdictName(v)) {
            verdict = v;
            return true;
        }
    return false;
}

bool replaySeed(const std::string& replayText, std::uint64_t& seed) {
    try {
        seed = parseReplay(replayText, "replay").seed;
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
        replay = parseReplay(replayText, "replay");
    } catch (const std::exception& e) {
        return refuse(Verdict::Damaged, e.what());
    }
    if (replay.frames() > limits.maxFrames)
        return refuse(Verdict::TooLarge, "the replay has " + std::to_string(replay.frames()) +
                                             " frames; this board plays at most " +
                                             std::to_string(limits.maxFrames));
    if (replay.scene != context.deployment.gameScene)
        return refuse(Verdict::WrongScene, "a run starts in the game scene \"" +
                                               context.deployment.gameScene + "\", this one in \"" +
                                               replay.scene + "\"");
    double gameSeconds = std::accumulate(replay.steps.begin(), replay.steps.end(), 0.0);
    if (gameSeconds < limits.shortestMeanStepSeconds * static_cast<double>(replay.frames()))
        return refuse(Verdict::SlowedDown,
                      "the replay's " + std::to_string(replay.frames()) + " frames last " +
                          std::to_string(gameSeconds) +
                          " s of game time: shorter frames than the game runs at");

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
            std::vector<std::string> faults = input.beforeFrame(engine, frame);
            if (!faults.empty()) return refuse(Verdict::Damaged, faults.front(), frame);
            engine.step(input.stepSeconds(frame));
            RunReport run = readRunReport();
            if (!run.over) continue;
            VerifyResult r;
            r.score = run.score;
            r.frames = frame;
            if (run.score == claimedScore) {
                r.verdict = Verdict::Accepted;
                r.message = "verified";
            } else {
                r.verdict = Verdict::Mismatch;
                r.message = "the replayed run ended with " + std::to_string(run.score) +
                            ", not the claimed " + std::to_string(claimedScore);
            }
            return r;
        }
    } catch (const std::exception& e) {
        return refuse(Verdict::Damaged, std::string("the replay could not be played: ") + e.what());
    }
    return refuse(Verdict::NoGameOver,
                  "the replay's " + std::to_string(replay.frames()) +
                      " frames end before the run's "
                      "game over",
                  replay.frames());
}

} // namespace hop
