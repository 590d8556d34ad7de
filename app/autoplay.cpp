#include "app/autoplay.h"
#include "run/tags.h"

#include "engine/engine.h"
#include "run/run_report.h"

#include <cmath>

namespace hop {

Autoplayer::Autoplayer(double skill, std::uint64_t seed)
    : skill_(skill), state_(seed * 2654435761u + 1) {}

double Autoplayer::nextRandom() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 53);
}

void Autoplayer::startRun() {
    current_ = {};
    lastScore_ = 0;
    coolDown_ = 0;
    decided_ = false;
    tapTime_ = -1;
    ended_ = false;
    inBonus_ = false;
    starFlag_ = false;
}

void Autoplayer::beforeFrame(Engine& engine) {
    if (coolDown_ > 0) {
        --coolDown_;
        return;
    }
    World& world = engine.world();
    Object player = world.findWithTag(tags::player);
    const RunReport run = readRunReport();
    if (!player || !run.canHop || run.bonus || run.dying) return;
    Body* body = player.body();
    if (!body || body->gravityScale != 0) return; // still in the air
    if (tapTime_ >= 0) {                          // landed: learn the hop's real length
        float measured = static_cast<float>(engine.time() - tapTime_);
        if (measured > 0.2f && measured < 1.0f) hopSeconds_ = 0.7f * hopSeconds_ + 0.3f * measured;
        tapTime_ = -1;
    }
    if (!decided_) {
        decided_ = true;
        hurry_ = nextRandom() >= skill_;
        waitFrames_ = hurry_ ? static_cast<int>(nextRandom() * 60) : 0;
    }
    Vec3 p = player.position();
    bool good = false;
    world.forEachTagged(tags::platform, [&](Object o, const ObjectData& platform) {
        Vec3 q = o.position();
        if (q.y < p.y + 0.4f || q.y > p.y + 1.6f) return; // only the row above
        const ObjectData* d = &platform;
        float half =
            d->collider ? 0.5f * d->collider->size.x * std::fabs(world.lossyScale(o).x) : 0.5f;
        float vx = d->body ? d->body->velocity().x : 0;
        // Where the platform will be when the hop comes down; aim for its middle.
        if (std::fabs(q.x + vx * hopSeconds_ - p.x) < half * 0.45f) good = true;
    });
    // A hurried hop goes after a random wait, whether a platform will be there or not.
    bool tap = hurry_ ? waitFrames_-- <= 0 : good;
    if (tap) {
        engine.input().tap();
        tapTime_ = engine.time() + engine.targetFrameSeconds();
        decided_ = false;
        coolDown_ = 20;
    }
}

bool Autoplayer::runEnded(Engine&, RunResult& result) {
    const RunReport run = readRunReport();
    if (run.score - lastScore_ == 3) ++current_.perfect;
    lastScore_ = run.score;
    if (run.bonus && !inBonus_) ++current_.bonuses;
    inBonus_ = run.bonus;
    if (run.starArriving && !starFlag_) ++current_.stars;
    starFlag_ = run.starArriving;
    // The run is over once its game-over steps have run and its score has gone to the
    // leaderboard, not when the player object goes: a side death removes the player in the
    // frame it happens, before the run manager has counted the run for the ad or posted it.
    if (run.over && !ended_) {
        ended_ = true;
        current_.score = run.score;
        result = current_;
        return true;
    }
    return false;
}

} // namespace hop
