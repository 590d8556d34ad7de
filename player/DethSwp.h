#pragma once
// The picture of a side death: the player object goes at once, and this copy of the bird is
// carried on past the edge it crossed, turning and fading, with what the bird left beside it
// (a pickup's ring). It removes itself when it is off.

#include "platform/behaviour.h"

class DethSwp : public hop::Behaviour {
public:
    hop::Object art;   // the bird's picture; the player gives it its own scale
    float swpDist = 0; // how far it is carried sideways
    float swpDrop = 0; // and down
    float swpTme = 0;  // seconds
    float sd = 0;      // the side crossed: -1 left, 1 right; set by the player

    void start() override;
    void describe(hop::Fields& f) override;
};
