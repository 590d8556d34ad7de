/*
 * Writes both score texts at start, then again when `update` finds the static flag raised. The
 * last run comes from memory, in `AppManager::curScre`, and the best from the stored "TpScre".
 */
#include "frontend/Menu_TxtManager.h"
#include "run/score_text.h"

#include "run/AppManager.h"

#include <string>

namespace {
// An object without a text component is left alone.
void showMetres(hop::Object textObject, int metres) {
    if (hop::Text* t = textObject.text()) t->setText(scoreText(metres));
}
} // namespace

void Menu_TxtManager::start() {
    // The scores are drawn below anyway, so a request raised earlier is dropped instead of drawing
    // them twice.
    updatScre = false;
    clock().setTargetFrameRate(300);
    showScores();
}

void Menu_TxtManager::update() {
    if (!updatScre) return;
    updatScre = false;
    showScores();
}

// The best is read back from the store, so the panel shows exactly what was saved.
void Menu_TxtManager::showScores() {
    showMetres(txt_scre, AppManager::curScre);
    showMetres(txt_bst, prefs().getInt("TpScre"));
}

void Menu_TxtManager::describe(hop::Fields& f) {
    f.field("txt_scre", txt_scre, hop::Access::Required);
    f.field("txt_bst", txt_bst, hop::Access::Required);
}

void Menu_TxtManager::describeStatics(hop::Fields& f) {
    f.field("updatScre", updatScre, hop::Access::Private);
}

HOPLARK_BEHAVIOUR(Menu_TxtManager);
