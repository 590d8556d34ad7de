#pragma once
// Sets off a blue or a green firework every few seconds where it stands.

#include "platform/behaviour.h"

class FreWoksMang : public hop::Behaviour {
public:
    FreWoksMang() : maxSpnTme(15), minSpnTme(5) {}

    hop::Object prf_Blu;
    hop::Object prf_Grn;
    float tmr = 0;    // seconds since the last firework
    float nxtTme = 0; // seconds until the next
    float maxSpnTme;
    float minSpnTme;

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;

private:
    void LetOff();
};
