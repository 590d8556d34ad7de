/*
 * start() copies the stored best and leaves only the hint showing of the three labels. update()
 * then polls the run through two one-way latches: hsHpd retires the hint, and hsShwnEnd lets the
 * end labels be set once. The final score is compared with that copy, so a best stored during the
 * run cannot change the outcome.
 */
#include "frontend/RnCueTxt.h"

#include "run/AppManager.h"
#include "run/tags.h"

void RnCueTxt::start() {
    bstAtStrt = prefs().getInt("TpScre");
    txt_Hnt.setActive(true);
    txt_GmeOvr.setActive(false);
    txt_NewBst.setActive(false);
}

void RnCueTxt::update() {
    // The lookup repeats each frame until a player turns up, and stops once hsHpd is set.
    if (!plyr && !hsHpd) {
        plyr = scene().findWithTag(tags::player);
        if (plyr) strtY = plyr.position().y;
    }
    // The first hop lifts the player off where it stood; a score means one was made anyway.
    const float kLift = 0.05f; // scene units: more than a landing's settling
    bool lifted = plyr && plyr.alive() && plyr.position().y > strtY + kLift;
    if (!hsHpd && (lifted || AppManager::curScre > 0)) {
        hsHpd = true;
        txt_Hnt.setActive(false);
    }
    if (AppManager::isRnOvr && !hsShwnEnd) {
        hsShwnEnd = true;
        txt_Hnt.setActive(false);
        // Strictly more: with a best of 10, a run of 10 shows game over.
        bool newBest = AppManager::curScre > bstAtStrt;
        txt_NewBst.setActive(newBest);
        txt_GmeOvr.setActive(!newBest);
        for (hop::Object part : hud) part.setActive(false);
    }
}

void RnCueTxt::describe(hop::Fields& f) {
    f.field("txt_Hnt", txt_Hnt, hop::Access::Required);
    f.field("txt_GmeOvr", txt_GmeOvr, hop::Access::Required);
    f.field("txt_NewBst", txt_NewBst, hop::Access::Required);
    f.field("hud", hud);
    f.field("bstAtStrt", bstAtStrt, hop::Access::Private);
    f.field("plyr", plyr, hop::Access::Private);
    f.field("strtY", strtY, hop::Access::Private);
    f.field("hsHpd", hsHpd, hop::Access::Private);
    f.field("hsShwnEnd", hsShwnEnd, hop::Access::Private);
}

HOPLARK_BEHAVIOUR(RnCueTxt);
