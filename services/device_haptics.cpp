// A desktop has no vibration motor: the call is noted in the snapshot and goes no further.
#include "services/device_haptics.h"

namespace hop {

void DeviceHaptics::vibrate(int) {}

} // namespace hop
