#include "app/autoplay.h"

#include "engine/engine.h"
#include "player/FrgContr.h"
#include "run/AppManager.h"

#include <cmath>

namespace hop {

namespace {

// How long a hop takes from the tap to touching the next row's platforms. Measured on the
// game scene's tuning; the player learns the real figure from its own hops below.
constexpr float kDefaultHopSeconds = 0.46f;

struct Platform {
    float x, halfWidth, velocityX;
};

} // namespace

Autoplayer::Autoplayer(double skill, std::uint64_t seed) : skill_(skill), state_(seed * 2654435761u + 1) {}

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
    ended_ = false;
    seenPlayer_ = false;
    inBonus_ = false;
    starFlag_ = false;
}

void Autoplayer::beforeFrame(Engine& engine) {
    if (coolDown_ > 0) {
        --coolDown_;
        return;
    }
    World& world = engine.world();
    Object player = world.findWithTag("Player");
    if (!player || !FrgContr::cnJmp || AppManager::bnsIsActv || AppManager::hsDied) return;
    Body* body = player.body();
    if (!body || body->gravityScale != 0) return; // still in the air
    Vec3 p = player.position();
    float hop = kDefaultHopSeconds;
    // The platforms of the row above, where they will be when the hop comes down.
    bool good = false;
    float bestMargin = 1e9f;
    for (Object o : world.findAllWithTag("RvrObj_1pt")) {
        Vec3 q = o.position();
        if (q.y < p.y + 0.4f || q.y > p.y + 1.6f) continue;
        const ObjectData* d = world.data(o);
        float half = d->collider ? 0.5f * d->collider->size.x * std::fabs(world.lossyScale(o).x) : 0.5f;
        float vx = d->body ? d->body->velocity().x : 0;
        float landX = q.x + vx * hop;
        float off = std::fabs(landX - p.x);
        // Aim for the middle: a careful player waits for a centred landing.
        if (off < half * 0.45f) good = true;
        bestMargin = std::min(bestMargin, off);
    }
    bool miss = nextRandom() > skill_;
    if (good && !miss) {
        engine.input().tap();
        coolDown_ = 20;
    } else if (miss && nextRandom() < 0.01) {
        engine.input().tap(); // a hurried tap that may well fall short
        coolDown_ = 20;
    }
}

bool Autoplayer::runEnded(Engine& engine, RunResult& result) {
    int score = AppManager::curScre;
    if (score - lastScore_ == 3) ++current_.perfect;
    lastScore_ = score;
    if (AppManager::bnsIsActv && !inBonus_) ++current_.bonuses;
    inBonus_ = AppManager::bnsIsActv;
    if (AppManager::addSlid && !starFlag_) ++current_.stars;
    starFlag_ = AppManager::addSlid;
    Object player = engine.world().findWithTag("Player");
    if (player) seenPlayer_ = true;
    if (seenPlayer_ && !player && !ended_) {
        ended_ = true;
        current_.score = score;
        result = current_;
        return true;
    }
    return false;
}

} // namespace hop
