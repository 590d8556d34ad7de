#pragma once
// An effect that shrinks its object to (0.5, 0.5) and then removes itself.

#include "platform/behaviour.h"

class PerfCricScal : public hop::Behaviour {
public:
    void start() override;
    void describe(hop::Fields& f) override;
};
