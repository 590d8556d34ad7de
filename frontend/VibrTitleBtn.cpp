/*
 * Flips a stored 0 or 1 on a press and keeps two labels opposite each other. start() hides both
 * labels and schedules two operations by name: lookVibration shows the stored state first, and
 * userCouldChange later opens the gate that switched() checks. Both the first look and a press set
 * the labels through show().
 */
#include "frontend/VibrTitleBtn.h"
#include "run/tags.h"

namespace {
constexpr int vibrationOff = 0;
constexpr int vibrationOn = 1;
} // namespace

// Timed as the music switch is, so the two panels' switches answer alike.
void VibrTitleBtn::start() {
    invoke("userCouldChange", 0.11f);
    invoke("lookVibration", 0.02f);
    txt_On.setActive(false);
    txt_Off.setActive(false);
}

void VibrTitleBtn::userCouldChange() { couldAdjustVal = true; }

void VibrTitleBtn::lookVibration() {
    int status = prefs().getInt(prefKeys::vibration);
    // For a stored value other than 0 or 1, both labels stay hidden.
    if (status == vibrationOn || status == vibrationOff) show(status == vibrationOn);
}

void VibrTitleBtn::switched() {
    // The sound comes before the gate, so a press that is too early is heard but changes nothing.
    if (SFX_Btnprs) scene().copy(SFX_Btnprs);
    if (!couldAdjustVal) return;
    int status = prefs().getInt(prefKeys::vibration);
    if (status != vibrationOn && status != vibrationOff) return; // a value of a later version
    bool on = status == vibrationOff;
    prefs().setInt(prefKeys::vibration, on ? vibrationOn : vibrationOff);
    show(on);
}

void VibrTitleBtn::show(bool on) {
    txt_On.setActive(on);
    txt_Off.setActive(!on);
}

void VibrTitleBtn::describe(hop::Fields& f) {
    f.field("couldAdjustVal", couldAdjustVal, hop::Access::Private);
    f.field("txt_On", txt_On, hop::Access::Required);
    f.field("txt_Off", txt_Off, hop::Access::Required);
    f.field("SFX_Btnprs", SFX_Btnprs, hop::Access::Required);
    f.operation("switched", [this] { switched(); });
    f.operation("userCouldChange", [this] { userCouldChange(); });
    f.operation("lookVibration", [this] { lookVibration(); });
}

HOPLARK_BEHAVIOUR(VibrTitleBtn);
