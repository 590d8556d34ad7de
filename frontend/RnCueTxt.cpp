#include "frontend/RnCueTxt.h"

#include "player/FrgContr.h"
#include "run/AppManager.h"

void RnCueTxt::start() {
    bstAtStrt = prefs().getInt("TpScre");
    txt_Hnt.setActive(true);
    txt_GmeOvr.setActive(false);
    txt_NewBst.setActive(false);
}

void RnCueTxt::update() {
    // A hop closes the hop gate that start-up opened; a score means one was made anyway.
    if (FrgContr::cnJmp) hsSeenOpen = true;
    if (!hsHpd && ((hsSeenOpen && !FrgContr::cnJmp) || AppManager::curScre > 0)) {
        hsHpd = true;
        txt_Hnt.setActive(false);
    }
    if (AppManager::isRnOvr && !hsShwnEnd) {
        hsShwnEnd = true;
        txt_Hnt.setActive(false);
        bool newBest = AppManager::curScre > bstAtStrt;
        txt_NewBst.setActive(newBest);
        txt_GmeOvr.setActive(!newBest);
    }
}

void RnCueTxt::describe(hop::Fields& f) {
    f.field("txt_Hnt", txt_Hnt, hop::Access::Required);
    f.field("txt_GmeOvr", txt_GmeOvr, hop::Access::Required);
    f.field("txt_NewBst", txt_NewBst, hop::Access::Required);
    f.field("bstAtStrt", bstAtStrt, hop::Access::Private);
    f.field("hsSeenOpen", hsSeenOpen, hop::Access::Private);
    f.field("hsHpd", hsHpd, hop::Access::Private);
    f.field("hsShwnEnd", hsShwnEnd, hop::Access::Private);
}

HOPLARK_BEHAVIOUR(RnCueTxt);
