/*
 * start() schedules AllwFde by its name, which describe() must therefore keep listing; canFde
 * holds update() back until that call.
 */
#include "frontend/UI_FdeIn.h"

void UI_FdeIn::start() { invoke("AllwFde", dly); }

void UI_FdeIn::AllwFde() { canFde = true; }

void UI_FdeIn::update() {
    if (!canFde) return;
    hop::CanvasGroup* group = object().canvasGroup();
    // With no canvas group, the next frame looks again.
    if (!group) return;
    float alpha = group->alpha();
    if (alpha < fdeAmnt) group->setAlpha(alpha + fdeRat);
}

void UI_FdeIn::describe(hop::Fields& f) {
    f.field("dly", dly);
    f.field("canFde", canFde, hop::Access::Private);
    f.field("fdeAmnt", fdeAmnt);
    f.field("fdeRat", fdeRat);
    f.operation("AllwFde", [this] { AllwFde(); });
}

HOPLARK_BEHAVIOUR(UI_FdeIn);
