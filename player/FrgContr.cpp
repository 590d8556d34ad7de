/*
 * Runs the player from press to death: update() turns a press into a hop, the trigger hooks turn
 * contacts into landings, pickups or deaths, and landings and deaths are passed on through
 * AppManager's flags and score. Two flags make hops and landings alternate: hop() clears isStndng
 * and sets cnLnd, land() does the reverse, and cnJmp adds a timed lock. While
 * AppManager::bnsIsActv holds, the player is pinned and neither presses nor side bounds are looked
 * at. Both kinds of death go through die(), whose isDed bars further hops, landings and deaths.
 */
#include "player/FrgContr.h"
#include "run/tags.h"

#include "player/DethSwp.h"
#include "player/cmFllw.h"
#include "rows/Surv_RiverObj.h"
#include "run/AppManager.h"
#include "run/rules.h"

#include <algorithm>
#include <cmath>

using hop::Access;
using hop::Object;
using hop::Vec2;
using hop::Vec3;

namespace {

// A missing body gives zero, so a platform without one counts as standing still, and a player
// without one passes the falling test in onTriggerEnter().
Vec2 velocityOf(Object o) {
    hop::Body* body = o.body();
    return body ? body->velocity() : Vec2{};
}

} // namespace

void FrgContr::describe(hop::Fields& f) {
    f.field("jmpTme", jmpTme);
    f.field("rigBdy", rigBdy, Access::Private);
    f.field("jmpGrav", jmpGrav);
    f.field("jmpCntr", jmpCntr, Access::Private);
    f.field("SFX_FrgJmp", SFX_FrgJmp, Access::Required);
    f.field("SFX_Deth", SFX_Deth, Access::Required);
    f.field("SFX_FrgLnd", SFX_FrgLnd, Access::Required);
    f.field("origXscal", origXscal, Access::Private);
    f.field("origYscal", origYscal, Access::Private);
    f.field("Txt_1pt", Txt_1pt, Access::Required);
    f.field("Prf_StrObj", Prf_StrObj, Access::Required);
    f.field("Prf_StaAdd", Prf_StaAdd, Access::Required);
    f.field("dethBnd_LH", dethBnd_LH, Access::Required);
    f.field("dethBnd_RH", dethBnd_RH, Access::Required);
    f.field("Txt_Perf", Txt_Perf, Access::Required);
    f.field("Part_DethSwp", Part_DethSwp);
    f.field("strRng", strRng, Access::Private);
    f.field("hitXpositDiff", hitXpositDiff, Access::Private);
    f.field("isStndng", isStndng, Access::Private);
    f.field("cnLnd", cnLnd, Access::Private);
    f.field("isDed", isDed, Access::Private);
    f.field("lstRwY", lstRwY, Access::Private);
    f.operation("AllwJmp", [this] { AllwJmp(); });
}

void FrgContr::describeStatics(hop::Fields& f) { f.field("cnJmp", cnJmp, Access::Private); }

void FrgContr::AllwJmp() { cnJmp = true; }

void FrgContr::start() {
    cnJmp = true;
    rigBdy = object();
    showTrail(false);
    isStndng = true;
    cnLnd = true;
    lstRwY = -1000; // below every row: the start platform is none
}

void FrgContr::update() {
    if (AppManager::bnsIsActv) {
        showTrail(true);
        holdForBonus();
        return;
    }
    if (hopPressed()) hop();
    showTrail(false);
    testSideBounds();
}

// The timer and the landing must both have happened: a player that lands before the lock runs out
// still waits. Only the first touch in the list is read, so a later entry that has just begun does
// not count.
bool FrgContr::hopPressed() const {
    if (!cnJmp || !isStndng || isDed) return false;
    if (input().keyDown("q")) return true;
    const auto& touches = input().touches();
    return !touches.empty() && touches.front().phase == hop::TouchPhase::Began;
}

void FrgContr::hop() {
    cnJmp = false;
    isStndng = false;
    cnLnd = true;
    if (hop::Body* body = rigBdy.body()) {
        // Clears the speed taken over from a moving platform, so the hop does not inherit it.
        body->setVelocity({0, 0});
        body->addForce(jmpFrce);
        body->gravityScale = jmpGrav;
    }
    invoke("AllwJmp", jmpTme + rules::hopLockExtra);
    scene().copy(SFX_FrgJmp);
    // The count stops at cameraStartHop, so cnFll is raised on that one hop and not on later ones;
    // die() sets the count back to 0.
    if (jmpCntr < rules::cameraStartHop) {
        ++jmpCntr;
        if (jmpCntr == rules::cameraStartHop) cmFllw::cnFll = true;
    }
    AppManager::addRw = true;

    Object self = object();
    tweens().scaleBy(self, {{"x", 1.5}, {"y", 1.5}, {"time", 0.1}, {"easetype", "linear"}});
    tweens().scaleTo(
        self,
        {{"x", 0.86}, {"y", 0.81}, {"time", 0.125}, {"easetype", "linear"}, {"delay", 0.101}});
}

void FrgContr::showTrail(bool on) {
    if (hop::Trail* trail = object().trail()) trail->enabled = on;
}

// The climb carries the player by tweens: without gravity and at rest it stays where each
// step puts it, and the last step leaves it standing on a platform.
void FrgContr::holdForBonus() {
    if (hop::Body* body = rigBdy.body()) {
        body->gravityScale = 0;
        body->setVelocity({0, 0});
    }
    isStndng = true;
    // No contact counts as a landing until the next hop() sets this again, so the platform the
    // climb ends on gives no points through land().
    cnLnd = false;
    lstRwY = std::max(lstRwY, object().position().y); // the climb scores its own rows
}

void FrgContr::testSideBounds() {
    if (isDed) return;
    float x = object().position().x;
    if (x < dethBnd_LH.position().x && !AppManager::hsDied) dieAtSide();
    if (x > dethBnd_RH.position().x && !AppManager::hsDied) dieAtSide();
}

// What every death does, before its own picture of it.
void FrgContr::die() {
    isDed = true;
    AppManager::hsDied = true;
    if (hop::Body* body = rigBdy.body()) {
        body->gravityScale = 0;
        body->setVelocity({0, 0});
    }
    jmpCntr = 0;
    scene().copy(SFX_Deth);
    buzz(rules::deathBuzz);
}

void FrgContr::buzz(int milliseconds) {
    if (prefs().getInt(prefKeys::vibration) == 1) haptics().vibrate(milliseconds);
}

// The object stays until the end of the frame, so its volume is switched off first, and sweepOff()
// can still read its place and scale.
void FrgContr::dieAtSide() {
    if (hop::Collider* volume = object().collider()) volume->enabled = false;
    die();
    sweepOff();
    object().destroy();
}

// The player goes at once; a copy of its picture is carried on past the edge, and the ring
// of a star it has just picked up goes with it rather than staying behind.
void FrgContr::sweepOff() {
    Object self = object();
    Object sweep = Part_DethSwp ? scene().copy(Part_DethSwp, self.position()) : Object{};
    DethSwp* picture = sweep.behaviour<DethSwp>();
    if (!picture) return;
    picture->sd = self.position().x < 0 ? -1.0f : 1.0f;
    picture->art.setLocalScale(self.localScale());
    if (strRng) strRng.setParent(sweep);
}

// Platforms and hazards count only when the player is not rising (a speed of exactly 0 passes), so
// it can hop up through them. The BG contact is taken even during a bonus or after death.
void FrgContr::onTriggerEnter(Object other) {
    bool falling = velocityOf(rigBdy).y <= 0;
    bool playing = !AppManager::bnsIsActv && !isDed;
    if (other.compareTag(tags::platform)) {
        if (playing && falling && cnLnd && aboveLastRow(other)) land(other);
    } else if (other.compareTag("Deth")) {
        if (playing && falling && object().position().y > other.position().y) dieInHazard();
    } else if (other.compareTag("StrObj")) {
        if (playing) pickStar(other);
    } else if (other.compareTag("BG")) {
        AppManager::addBG = true;
    }
}

// Lets a resting player pick up the speed of a platform that starts to move after the landing; a
// body with any speed of its own is left alone.
void FrgContr::onTriggerStay(Object other) {
    if (!other.compareTag(tags::platform)) return;
    hop::Body* body = rigBdy.body();
    Vec2 platformVelocity = velocityOf(other);
    if (body && platformVelocity.x != 0 && body->velocity() == Vec2{0, 0})
        body->setVelocity(platformVelocity);
}

// The comparison is strict: a platform exactly rowAbove higher than the last row is refused.
bool FrgContr::aboveLastRow(Object platform) const {
    return platform.position().y > lstRwY + rules::rowAbove;
}

void FrgContr::land(Object platform) {
    cnLnd = false;
    lstRwY = platform.position().y;
    isStndng = true;
    Object self = object();
    if (hop::Body* body = rigBdy.body()) {
        body->gravityScale = 0;
        body->setVelocity({0, 0});
        platform.setLayer("BrickIgnore");
        body->setVelocity(velocityOf(platform));
    } else {
        platform.setLayer("BrickIgnore");
    }
    // The squash plays on the platform's art, so its trigger volume keeps its size: a volume
    // that shrank and grew back under the player would meet it again as a new contact.
    Surv_RiverObj* river = platform.behaviour<Surv_RiverObj>();
    Object art = river && river->brikSpr ? river->brikSpr : platform;
    // Read before the squash starts, since the return tween further down brings the art back to
    // this size.
    Vec3 artScale = art.localScale();
    origXscal = artScale.x;
    origYscal = artScale.y;

    hop::TweenArgs squash{{"x", 0.8}, {"y", 0.7}, {"time", 0.1}, {"easetype", "linear"}};
    tweens().scaleBy(self, squash);
    tweens().scaleBy(art, squash);
    tweens().scaleTo(
        self,
        {{"x", 0.63}, {"y", 0.63}, {"time", 0.125}, {"easetype", "linear"}, {"delay", 0.101}});
    tweens().scaleTo(art, {{"x", origXscal},
                           {"y", origYscal},
                           {"time", 0.125},
                           {"easetype", "linear"},
                           {"delay", 0.101}});

    Vec3 at = self.position();
    Vec3 platformAt = platform.position();
    // Only the sideways distance counts, taken before the player is moved: 2.3 over a platform at
    // 2.0 gives 0.3, perfect only if perfDist is larger.
    hitXpositDiff = std::fabs(at.x - platformAt.x);
    const bool perfect = hitXpositDiff < perfDist;
    // One landing shows one number: a perfect one's text gives all three points.
    if (!perfect) scene().copy(Txt_1pt, {at.x + 0.3f, at.y + 0.3f, 0});
    // The platform lights its flash from this landing, whichever contact hook ran first.
    if (river) {
        river->isLndd = true;
        river->isPerf = perfect;
    }
    if (perfect) {
        scene().copy(Txt_Perf, at);
        AppManager::curScre += rules::perfectExtraPoints;
        // A perfect landing snaps to the platform's centre; any other keeps its x and takes only
        // the platform's height.
        self.setPosition({platformAt.x, platformAt.y, 0});
    } else {
        self.setPosition({at.x, platformAt.y, 0});
    }
    scene().copy(SFX_FrgLnd);
    buzz(rules::landingBuzz);
    AppManager::curScre += rules::landingPoints;
    AppManager::chkScre = true;
}

// The object stays for 0.21 s so its shrinking can be seen; isDed keeps it from hopping or dying
// again in that time.
void FrgContr::dieInHazard() {
    cnJmp = false;
    die();
    tweens().scaleTo(
        object(), {{"x", 0}, {"y", 0}, {"time", 0.125}, {"easetype", "linear"}, {"delay", 0.101}});
    object().destroy(0.21f);
}

void FrgContr::pickStar(Object star) {
    Vec3 at = star.position();
    star.destroy();
    // The handle is kept so that sweepOff() can take the ring along; a later star replaces it.
    strRng = scene().copy(Prf_StrObj, at);
    scene().copy(Prf_StaAdd, at);
}

HOPLARK_BEHAVIOUR(FrgContr);
