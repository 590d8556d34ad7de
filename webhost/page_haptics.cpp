// The page's vibration: the browser's navigator.vibrate, where it has one (Chrome on
// Android does; Safari and desktop Firefox do not, and the call then does nothing).
#include "services/device_haptics.h"

#include <emscripten.h>

namespace hop {

namespace {

EM_JS(void, vibrateFor, (int milliseconds), {
    if (typeof navigator == 'undefined' || typeof navigator['vibrate'] != 'function') return;
    try {
        navigator['vibrate'](milliseconds);
    } catch (e) {
    }
});

} // namespace

void DeviceHaptics::vibrate(int milliseconds) { vibrateFor(milliseconds); }

} // namespace hop
