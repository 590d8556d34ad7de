#include "run/AppManager.h"

namespace {
constexpr int kListedRows = 10;
constexpr float kRowDiscardHeight = -5;
constexpr float kSectionsPerScale = 7;
constexpr float kSectionEffectX = -1;
} // namespace

void AppManager::InitSetup() {
    if (rwCntr > kListedRows - 1) return;
    while (rwCntr < kListedRows) {
        rws.push_back(scene().copy(Prf_Rw, {0, yRowPosit, 0}));
        ++rwCntr;
        yRowPosit += yIncr;
        Gen_Lft = !Gen_Lft;
    }
}

// The row dropped from the list is the one the player is heading for; it stays in the scene
// until its own removal rules take it.
void AppManager::AddRw() {
    rws.push_back(scene().copy(Prf_Rw, {0, yRowPosit, 0}));
    rws.erase(rws.begin());
    yRowPosit += yIncr;
    Gen_Lft = !Gen_Lft;
    for (hop::Object row : rws)
        if (row.position().y < kRowDiscardHeight) row.destroy();
}

// Sections alternate between upright and upside down so their seams match. A signal while
// the newest section already stands a whole section above the player adds nothing: a section
// volume can be met twice on the way up, and the bonus climb signals at both ends, so without
// this the stack would run away above the player and grow for as long as the run lasts.
void AppManager::AddBG() {
    float spacing = kSectionsPerScale * Prf_BG.localScale().y;
    if (plyr && BG_curYposit - plyr.position().y >= spacing) return;
    thsBG = scene().copy(Prf_BG, {0, BG_curYposit + spacing, 0});
    if (BG_zRot == 180) {
        tweens().rotateTo(thsBG, {{"z", 0}, {"time", 0}, {"easetype", "linear"}});
        BG_zRot = 0;
    } else if (BG_zRot == 0) {
        tweens().rotateTo(thsBG, {{"z", 180}, {"time", 0}, {"easetype", "linear"}});
        BG_zRot = 180;
    }
    BG_curYposit = thsBG.position().y;
    scene().copy(Prf_BG_FX, {kSectionEffectX, thsBG.position().y, 0});
}
