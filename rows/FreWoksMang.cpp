/*
 * Counts frame time against nxtTme and copies a randomly chosen firework whenever the wait runs
 * out.
 */
#include "rows/FreWoksMang.h"

// Only this first wait uses minSpnTme and maxSpnTme.
void FreWoksMang::start() { nxtTme = random().range(minSpnTme, maxSpnTme); }

void FreWoksMang::update() {
    tmr += clock().deltaTime();
    if (tmr > nxtTme) {
        tmr = 0;
        // Later waits are whole seconds from 5 to 14, whatever the two fields hold.
        nxtTme = static_cast<float>(random().range(5, 14));
        LetOff();
    }
}

void FreWoksMang::LetOff() {
    const hop::Object firework = random().range(0, 1) == 1 ? prf_Grn : prf_Blu;
    scene().copy(firework, object().position());
}

void FreWoksMang::describe(hop::Fields& f) {
    using hop::Access;
    f.field("prf_Blu", prf_Blu, Access::Public);
    f.field("prf_Grn", prf_Grn, Access::Public);
    f.field("tmr", tmr, Access::Private);
    f.field("nxtTme", nxtTme, Access::Private);
    f.field("maxSpnTme", maxSpnTme, Access::Private);
    f.field("minSpnTme", minSpnTme, Access::Private);
}

HOPLARK_BEHAVIOUR(FreWoksMang);
