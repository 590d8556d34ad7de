/*
 * Draws attention with a pulse until the button has been used: a press stores 1 in "PlayCounter",
 * and a later `start` that finds it non-zero skips the tween.
 */
#include "frontend/RateButton.h"

#include "frontend/StorePage.h"

void RateButton::start() {
    if (prefs().getInt("PlayCounter") != 0) return;
    tweens().scaleBy(object(), {{"x", 1.03},
                                {"y", 1.03},
                                {"time", 0.7},
                                {"easetype", "linear"},
                                {"looptype", "pingPong"}});
}

void RateButton::buttonPress() {
    // Stored ahead of the one-second wait for `Ratnow`, so the press counts even if no page opens;
    // a pulse already running is not stopped here.
    prefs().setInt("PlayCounter", 1);
    invoke("Ratnow", 1);
    if (Audio_Button) scene().copy(Audio_Button);
}

// A bad deployment setting opens nothing rather than a broken address.
void RateButton::Ratnow() {
    if (auto address = storePageAddress(settings().storeHost, settings().storePackage))
        web().open(*address);
}

void RateButton::describe(hop::Fields& f) {
    f.field("Audio_Button", Audio_Button, hop::Access::Required);
    f.operation("buttonPress", [this] { buttonPress(); });
    f.operation("Ratnow", [this] { Ratnow(); });
}

HOPLARK_BEHAVIOUR(RateButton);
