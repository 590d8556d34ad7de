#pragma once
// A button that squashes, plays its press sound and changes scene a moment later.

#include "platform/behaviour.h"

#include <string>

class LdScreen : public hop::Behaviour {
public:
    std::string sceneName;
    hop::Object SFX_PressedButton; // optional

    void describe(hop::Fields& f) override;

    void loadScene(); // the button's press
    void LoadNow();
};
