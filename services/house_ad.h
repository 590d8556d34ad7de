#pragma once
// The ads service of a desktop build: a house ad for the game itself. It has an ad ready a
// short while after it is initialised and after each ad closes; the ad is a full-screen
// card, seen from the frame it is shown, whose close button appears after a short while.
// Times are game time.

#include "engine/engine.h"

#include <string>

namespace hop {

class HouseAd final : public Ads {
public:
    static constexpr double kLoadSeconds = 2; // from initialising, or from the last close
    // From the card's showing. It holds the game's input from its first frame, so it is seen
    // from then on too. Under 2 s, so that after a death on an ad run the next run can be
    // played within 3.5 s (the play button's load takes 1.25 s of them).
    static constexpr double kCloseAfterSeconds = 1.9;

    // Hooks itself into the engine's frames; must outlive the frames it is stepped through.
    explicit HouseAd(Engine& engine);

    // The first call starts loading; later ones (every game scene start) change nothing.
    void initialize(std::string_view gameId) override;
    bool isReady() override;
    void show() override; // does nothing unless an ad is ready

    const std::string& gameId() const { return gameId_; }
    bool showing() const { return card_.alive(); }
    bool cardVisible() const { return card_.alive() && card_.activeSelf(); }

private:
    void endOfFrame();
    void close();

    Engine& engine_;
    std::string gameId_;
    bool initialized_ = false;
    double readyAt_ = 0;
    double shownAt_ = 0;
    Object card_;
    Object closeButton_;
    Object countdown_;
};

} // namespace hop
