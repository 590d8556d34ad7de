/*
 * Runs one platform of a row. start() takes the direction from the parent row and decides whether
 * a star shows; update() then wraps the platform at the edges, holds or restores its velocity
 * around a bonus, and shows a landing. It is steered from outside through AppManager::bnsIsActv
 * and the landing flags isLndd and isPerf.
 */
#include "rows/Surv_RiverObj.h"
#include "run/tags.h"

#include "rows/ObjRowCtrller.h"
#include "run/AppManager.h"
#include "run/rules.h"

void Surv_RiverObj::start() {
    // The row has made itself our parent before this runs.
    if (ObjRowCtrller* row = object().behaviourInParent<ObjRowCtrller>()) lft = row->lft;
    L_HorizReset = scene().findWithTag(tags::leftReset);
    R_HorizReset = scene().findWithTag(tags::rightReset);
    body_ = object().body();
    // Must come before the draw below: it switches the star off too, and would undo the draw if it
    // ran later.
    hideEffects();
    // The draw runs from 0 to 99 and the limit itself counts, so a limit of 9 would give 10
    // platforms in 100 a star.
    if (random().range(0, 99) <= rules::starLastDraw) staObj.setActive(true);
    placeStar();
}

void Surv_RiverObj::hideEffects() {
    for (hop::Object effect : {flsh_Purp, flsh_Green, flsh_Crc, staObj, PerfBrderObj})
        effect.setActive(false);
}

void Surv_RiverObj::placeStar() {
    if (!brikTarg) return;
    const hop::Vec3 own = object().position();
    brikTarg.setPosition({own.x + 0.01f, own.y + 0.025f, 0});
    const hop::Vec3 anchor = brikTarg.position();
    staObj.setPosition({anchor.x, anchor.y, 0});
}

void Surv_RiverObj::update() {
    wrap();
    freezeOrResume();
    if (isLndd) {
        // Cleared at once, so that one landing does not restart the effects on every frame.
        isLndd = false;
        showLanding(isPerf);
    }
}

void Surv_RiverObj::wrap() {
    const float x = object().position().x;
    // Only the edge we are heading for counts, so a platform that has just jumped to the far
    // marker is not sent straight back.
    if (lft && x <= leftEdge_.of(L_HorizReset).x) jumpTo(rightEdge_.of(R_HorizReset).x);
    if (!lft && x >= rightEdge_.of(R_HorizReset).x) jumpTo(leftEdge_.of(L_HorizReset).x);
}

// Apart from `wrap`, which runs every frame, so that the tween's arguments cost only a jump.
void Surv_RiverObj::jumpTo(float x) {
    tweens().moveTo(object(), {{"x", x}, {"time", 0}, {"easetype", "linear"}});
}

void Surv_RiverObj::freezeOrResume() {
    hop::Body* body = body_;
    if (!body) return;
    // True only on the first frame of a bonus: the velocity is zero afterwards, so sped is not
    // overwritten with zero.
    if (AppManager::bnsIsActv && body->velocity().x != 0) {
        const hop::Vec2 v = body->velocity();
        sped = {v.x, v.y, 0};
        body->setVelocity({0, 0});
        if (hop::Body* player = scene().findWithTag(tags::player).body())
            player->setVelocity({0, 0});
    }
    // Before any bonus sped is still zero, so a platform waiting for its row's push stays at rest.
    if (!AppManager::bnsIsActv && body->velocity().x == 0) body->setVelocity({sped.x, sped.y});
}

void Surv_RiverObj::showLanding(bool centred) {
    if (centred) {
        flsh_Green.setActive(true);
        flsh_Crc.setActive(true);
        PerfBrderObj.setActive(true);
        tweens().scaleBy(PerfBrderObj,
                         {{"x", 1.3}, {"y", 1.3}, {"time", 0.5}, {"easetype", "linear"}});
        // The border goes as its growth to 1.3 times ends.
        PerfBrderObj.destroy(0.5f);
    } else {
        flsh_Purp.setActive(true);
    }
}

void Surv_RiverObj::describe(hop::Fields& f) {
    using hop::Access;
    f.field("L_HorizReset", L_HorizReset, Access::Private);
    f.field("R_HorizReset", R_HorizReset, Access::Private);
    f.field("lft", lft, Access::Public);
    f.field("flsh_Purp", flsh_Purp, Access::Public);
    f.field("flsh_Green", flsh_Green, Access::Public);
    f.field("flsh_Crc", flsh_Crc, Access::Public);
    f.field("staObj", staObj, Access::Public);
    f.field("sped", sped, Access::Private);
    f.field("brikTarg", brikTarg, Access::Public);
    f.field("PerfBrderObj", PerfBrderObj, Access::Public);
    f.field("brikSpr", brikSpr, Access::Public);
    f.field("isLndd", isLndd, Access::Private);
    f.field("isPerf", isPerf, Access::Private);
}

HOPLARK_BEHAVIOUR(Surv_RiverObj);
