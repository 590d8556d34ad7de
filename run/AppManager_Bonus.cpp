#include "run/AppManager.h"
#include "run/rules.h"
#include "run/tags.h"

namespace {
constexpr float kStepWait = 0.201f;
constexpr float kStepMoveTime = 0.2f;
constexpr float kStepLift = 0.1f;
constexpr float kStepFollowUp = 0.2f; // score refresh and hit effect, just before the next step
constexpr float kSearchStart = 100;
} // namespace

void AppManager::BnsActv() { startSequence("BnsJmp"); }

// The climb's data lives in the run manager; the sequence only knows whether it has begun.
hop::Sequence AppManager::BnsJmp() {
    return [this, begun = false]() mutable -> std::optional<float> {
        if (!begun) {
            begun = true;
            addBG = true;
        }
        if (!BnsStep()) return std::nullopt;
        return kStepWait;
    };
}

bool AppManager::BnsStep() {
    if (mveCntr >= bnsMveCnt) {
        mveCntr = 0;
        bnsIsActv = false;
        addBG = true;
        return false;
    }
    targRw = rws.empty() ? hop::Object() : rws.front();
    chldBrics = targRw.selfAndActiveDescendants();

    // The platform nearest the centre line; on a tie the one on the left wins.
    curXposit = kSearchStart;
    for (hop::Object brick : chldBrics) {
        float x = brick.position().x;
        bool nearer = x > 0 ? x < curXposit : -x <= curXposit;
        if (nearer && brick.compareTag(tags::platform)) {
            curXposit = x > 0 ? x : -x;
            targBric = brick;
        }
    }

    // A row without a platform leaves the player where the last step put it.
    if (targBric) {
        hop::Vec3 to = targBric.position();
        tweens().moveTo(plyr, {{"x", to.x},
                               {"y", to.y + kStepLift},
                               {"time", kStepMoveTime},
                               {"easetype", "linear"}});
    }
    curScre += rules::bonusStepPoints;
    invoke("AddScre", kStepFollowUp);
    invoke("BnsBricHitFX", kStepFollowUp);
    ++mveCntr;
    addRw = true;
    chldBrics.clear();
    targRw = hop::Object();
    return true;
}

void AppManager::BnsBricHitFX() {
    if (targBric) scene().copy(Part_BnsBricHit, targBric.position());
}

void AppManager::TnOffBnsObj() { bnsSpinObj.setActive(false); }
