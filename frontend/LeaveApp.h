#pragma once
// A button that quits the app at once.

#include "platform/behaviour.h"

class LeaveApp : public hop::Behaviour {
public:
    void describe(hop::Fields& f) override;

    void leave(); // the button's press
};
