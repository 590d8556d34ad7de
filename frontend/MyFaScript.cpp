/*
 * Queues one linear fade to alpha 0; the wait is the tween's own delay, so no timer is kept here.
 */
#include "frontend/MyFaScript.h"

void MyFaScript::start() {
    tweens().fadeTo(object(),
                    {{"a", 0}, {"time", disappearTime}, {"easetype", "linear"}, {"delay", dely}});
}

void MyFaScript::describe(hop::Fields& f) {
    f.field("disappearTime", disappearTime);
    f.field("dely", dely);
}

HOPLARK_BEHAVIOUR(MyFaScript);
