/*
 * Shows a house ad as an overlay card, timed by the engine's clock. The ad goes from loading to
 * ready to shown and back to loading: readyAt_ holds the end of the load, and card_ is set while
 * the ad is up. A frame listener drives the shown part: first the countdown, then the close
 * button, then taps and Escape.
 */
#include "services/house_ad.h"

#include "services/overlay_parts.h"

#include <cmath>

namespace hop {

namespace {

constexpr Color kBackdrop{0.043f, 0.165f, 0.212f, 1}; // the palette's deep water, #0B2A36
constexpr Color kWhite = overlay_palette::white;
constexpr Color kGold = overlay_palette::gold;
constexpr Color kDim = overlay_palette::dim;
constexpr Color kButton = overlay_palette::withAlpha(overlay_palette::ink, 0.7f);

} // namespace

HouseAd::HouseAd(Engine& engine) : engine_(engine) {
    engine_.addFrameListener([this] { endOfFrame(); });
}

void HouseAd::initialize(std::string_view gameId) {
    if (initialized_) return;
    initialized_ = true;
    gameId_ = std::string(gameId);
    readyAt_ = engine_.time() + kLoadSeconds;
}

bool HouseAd::isReady() { return initialized_ && !showing() && engine_.time() >= readyAt_; }

void HouseAd::show() {
    if (!isReady()) return;
    const int order = kOverlayOrder + 100; // over any other overlay
    OverlayParts parts(engine_.world(), "Ad_Card");
    parts.sprite("Ad_Backdrop", {0, 0}, {6.2f, 10.8f}, "sprites/white.png", kBackdrop, order);
    parts.text("Ad_Label", {-2.5f, 4.55f}, "AD", 0.22f, kDim, TextAlign::Left, order + 2);
    parts.sprite("Ad_Logo", {0, 1.6f}, {4.4f, 1.375f}, "sprites/logo.png", kWhite, order + 1);
    parts.text("Ad_Headline", {0, -0.2f}, "Climb higher \u2014 Hoplark", 0.25f, kGold,
               TextAlign::Center, order + 2);
    parts.text("Ad_Pitch", {0, -0.9f}, "Land in the middle for 3m", 0.22f, kWhite,
               TextAlign::Center, order + 2);
    countdown_ =
        parts.text("Ad_Countdown", {2.5f, 4.55f}, "", 0.22f, kDim, TextAlign::Right, order + 2);
    closeButton_ = parts.sprite("Ad_Close", {1.85f, 4.45f}, {1.4f, 0.6f}, "sprites/white.png",
                                kButton, order + 2);
    parts.text("Ad_CloseText", {0, 0}, "CLOSE", 0.26f, kWhite, TextAlign::Center, order + 3,
               closeButton_);
    parts.button(closeButton_, {1.4f, 0.6f}, [this] { close(); });
    closeButton_.setActive(false);
    card_ = parts.root();
    shownAt_ = engine_.time();
    engine_.openOverlay(card_); // seen, and holding the game's input, from this frame
    // Run once by hand so that the countdown, built with an empty text, reads "Close in 2" from
    // the first frame.
    endOfFrame();
}

void HouseAd::close() {
    // The button and the tap check in endOfFrame can both ask for a close; the second call finds
    // no card and does not restart the load.
    if (!card_) return;
    engine_.closeOverlay(card_);
    card_ = {};
    readyAt_ = engine_.time() + kLoadSeconds; // the next ad loads
}

void HouseAd::endOfFrame() {
    if (!card_) return;
    const double shownFor = engine_.time() - shownAt_;
    if (shownFor < kCloseAfterSeconds) {
        // Rounded up, so it never shows 0: after 0.5 s the 1.4 s left read as 2, after 1.2 s the
        // 0.7 s left read as 1.
        int left = static_cast<int>(std::ceil(kCloseAfterSeconds - shownFor));
        if (Text* t = countdown_.text()) t->setText("Close in " + std::to_string(left));
        return;
    }
    if (!closeButton_.activeSelf()) {
        // The tap of this frame was made before the button was there.
        closeButton_.setActive(true);
        countdown_.setActive(false);
        return;
    }
    // While another overlay lies above the ad, a tap or Escape is not taken as closing it.
    if (onTop(engine_, card_) && tappedOrEscape(engine_.hostInput())) close();
}

} // namespace hop
