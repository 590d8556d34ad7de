#include "frontend/FX_LoopMve.h"

void FX_LoopMve::start() {
    // Its own rest keeps copies that start together out of step.
    dly = random().range(0.0f, 0.5f);
    tweens().moveBy(object(), {{"x", amnt},
                               {"time", tme},
                               {"easetype", "linear"},
                               {"looptype", "pingPong"},
                               {"delay", dly}});
}

void FX_LoopMve::describe(hop::Fields& f) {
    f.field("amnt", amnt);
    f.field("tme", tme);
    f.field("dly", dly, hop::Access::Private);
}

HOPLARK_BEHAVIOUR(FX_LoopMve);
