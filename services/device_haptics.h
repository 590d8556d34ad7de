#pragma once
// The device's own vibration, for a game played by a person: the desktop has none, the
// page asks the browser (webhost/page_haptics.cpp).

#include "platform/services.h"

namespace hop {

class DeviceHaptics final : public Haptics {
public:
    void vibrate(int milliseconds) override;
};

} // namespace hop
