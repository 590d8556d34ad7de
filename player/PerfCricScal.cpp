/*
 * Shrinks the object for 0.5 s and destroys it at 0.6 s, after the tween.
 */
#include "player/PerfCricScal.h"

void PerfCricScal::describe(hop::Fields&) {}

void PerfCricScal::start() {
    hop::Object self = object();
    tweens().scaleTo(self, {{"x", 0.5}, {"y", 0.5}, {"time", 0.5}, {"easetype", "linear"}});
    self.destroy(0.6f);
}

HOPLARK_BEHAVIOUR(PerfCricScal);
