/*
 * Waits through `invoke`, then starts one repeating scale tween that needs no further calls.
 */
#include "frontend/PingPongScale.h"

void PingPongScale::start() { invoke("scalePingPong", delay); }

void PingPongScale::startScaling() {
    tweens().scaleBy(object(), {{"x", xScale},
                                {"y", yScale},
                                {"time", speed},
                                {"easetype", "linear"},
                                {"looptype", "pingPong"}});
}

void PingPongScale::describe(hop::Fields& f) {
    f.field("xScale", xScale);
    f.field("yScale", yScale);
    f.field("speed", speed);
    f.field("delay", delay);
    // The operation's name differs from the method's: `start` invokes "scalePingPong", so changing
    // the string in one place only would keep the pulse from starting.
    f.operation("scalePingPong", [this] { startScaling(); });
}

HOPLARK_BEHAVIOUR(PingPongScale);
