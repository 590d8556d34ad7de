#include "rows/BG_Fill.h"

#include "run/AppManager.h"

#include <cmath>

namespace {
constexpr float kSectionsPerScale = 7; // as the run manager stacks them
// The camera may move after this step in the same frame, and the window draws it up to a
// physics step behind: fill this far past the top of the view.
constexpr float kSpareAbove = 1.0f;
} // namespace

void BG_Fill::update() {
    AppManager* manager = appMngr.behaviour<AppManager>();
    const hop::Camera* view = cam.camera();
    if (!manager || !view) return;
    const float spacing = kSectionsPerScale * manager->Prf_BG.localScale().y;
    const hop::Sprite* art = manager->Prf_BG.sprite();
    if (spacing <= 0 || !art) return;
    const float halfArt = 0.5f * std::fabs(art->size.y * manager->Prf_BG.localScale().y);
    // As far up as the tallest screen sees, so every phone shows the same world.
    const float viewTop = cam.position().y + view->tallestReachAbove() + kSpareAbove;
    float below = manager->BG_curYposit;
    float turn = manager->BG_zRot; // each fill turned as the run manager will turn it
    shwn = 0;
    for (hop::Object fill : fills) {
        const bool needed = below + halfArt < viewTop;
        fill.setActive(needed);
        if (!needed) continue;
        below += spacing;
        turn = turn == 180 ? 0.0f : 180.0f;
        fill.setPosition({0, below, 0});
        fill.setLocalEulerAngles({0, 0, turn});
        ++shwn;
    }
}

void BG_Fill::describe(hop::Fields& f) {
    f.field("appMngr", appMngr, hop::Access::Required);
    f.field("cam", cam, hop::Access::Required);
    f.field("fills", fills);
    f.field("shwn", shwn, hop::Access::Private);
}

HOPLARK_BEHAVIOUR(BG_Fill);
