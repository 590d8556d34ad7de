/*
 * Keeps the stored choice, the music's volume and the two labels in step. `start` hides both
 * labels, then `lookMusic` at 0.02 s finds the music object and applies the stored state, and
 * `userCouldChange` at 0.11 s lets presses count.
 */
#include "frontend/MusicTitleBtn_Steam.h"
#include "run/tags.h"

namespace {
constexpr float musicVolume = 0.47f;
// These values are what "Mus_Status" holds, so swapping them would reverse choices already saved.
constexpr int musicOn = 0;
constexpr int musicOff = 1;
} // namespace

void MusicTitleBtn_Steam::start() {
    // A press in the first moments would race the stored state being applied.
    invoke("userCouldChange", 0.11f);
    invoke("lookMusic", 0.02f);
    txt_On.setActive(false);
    txt_Off.setActive(false);
}

void MusicTitleBtn_Steam::userCouldChange() { couldAdjustVal = true; }

void MusicTitleBtn_Steam::lookMusic() {
    thisMus = scene().findWithTag(tags::gameMusic);
    int status = prefs().getInt("Mus_Status");
    if (status == musicOn)
        setMusicOn(true);
    else if (status == musicOff)
        setMusicOn(false);
}

void MusicTitleBtn_Steam::switched() {
    // The sound comes first, so even a press too early to switch anything is heard.
    if (SFX_Btnprs) scene().copy(SFX_Btnprs);
    if (!couldAdjustVal) return;
    // The stored value decides, not the labels: 0 becomes 1 and mutes, 1 becomes 0 and brings back
    // 0.47, and other values change nothing.
    int status = prefs().getInt("Mus_Status");
    if (status == musicOn) {
        prefs().setInt("Mus_Status", musicOff);
        setMusicOn(false);
    } else if (status == musicOff) {
        prefs().setInt("Mus_Status", musicOn);
        setMusicOn(true);
    }
}

void MusicTitleBtn_Steam::setMusicOn(bool on) {
    // Muting only zeroes the volume and does not stop the source; without a source the labels
    // still change.
    if (hop::AudioSource* a = thisMus.audio()) a->volume = on ? musicVolume : 0.0f;
    txt_On.setActive(on);
    txt_Off.setActive(!on);
}

void MusicTitleBtn_Steam::describe(hop::Fields& f) {
    f.field("thisMus", thisMus);
    f.field("couldAdjustVal", couldAdjustVal, hop::Access::Private);
    f.field("txt_On", txt_On, hop::Access::Required);
    f.field("txt_Off", txt_Off, hop::Access::Required);
    f.field("SFX_Btnprs", SFX_Btnprs, hop::Access::Required);
    f.operation("switched", [this] { switched(); });
    f.operation("userCouldChange", [this] { userCouldChange(); });
    f.operation("lookMusic", [this] { lookMusic(); });
}

HOPLARK_BEHAVIOUR(MusicTitleBtn_Steam);
