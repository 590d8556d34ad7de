/*
 * Slides the title panel's elements away when a run starts and back when the title returns, each
 * by 5 units in 0.4 s, and loads the title scene on request.
 */
#include "run/AppManager.h"

namespace {
constexpr float kSlide = 5;
constexpr float kSlideTime = 0.4f;
} // namespace

// Every move is relative, so each slide-out is undone by exactly one slide-in.
void AppManager::UI_btn_Ply() {
    auto slide = [this](hop::Object element, float x, float y) {
        tweens().moveBy(element,
                        {{"x", x}, {"y", y}, {"time", kSlideTime}, {"easetype", "linear"}});
    };
    slide(UI_tit, 0, kSlide);
    slide(UI_Ply, -kSlide, 0);
    slide(UI_Rank, -kSlide, 0);
    slide(UI_Rate, kSlide, 0);
    slide(UI_Exit, -kSlide, 0);
    slide(UI_Music, kSlide, 0);
    // This element is optional, so it is tested before it is moved.
    if (UI_Vibrate) slide(UI_Vibrate, 0, -kSlide);
}

// Each offset is the negative of the one in UI_btn_Ply, such as UI_tit's +5 and -5 in y, so the
// two lists have to change together.
void AppManager::UI_btn_Return() {
    auto slide = [this](hop::Object element, float x, float y) {
        tweens().moveBy(element,
                        {{"x", x}, {"y", y}, {"time", kSlideTime}, {"easetype", "linear"}});
    };
    slide(UI_tit, 0, -kSlide);
    slide(UI_Ply, kSlide, 0);
    slide(UI_Rank, kSlide, 0);
    slide(UI_Rate, -kSlide, 0);
    slide(UI_Exit, kSlide, 0);
    slide(UI_Music, -kSlide, 0);
    if (UI_Vibrate) slide(UI_Vibrate, 0, kSlide);
}

void AppManager::ReldTitScrn() { scene().load("TitScrnRtn"); }
