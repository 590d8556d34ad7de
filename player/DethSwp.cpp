/*
 * Plays a side death: start() moves the object while its art turns and fades, all over swpTme,
 * after which the object removes itself.
 */
#include "player/DethSwp.h"

void DethSwp::start() {
    hop::Object self = object();
    const hop::Vec3 at = self.position();
    // sd must be set before start() runs: from x -3 with swpDist 2, sd -1 gives the target -5,
    // while sd 0 would only drop.
    tweens().moveTo(self, {{"x", at.x + sd * swpDist},
                           {"y", at.y - swpDrop},
                           {"time", swpTme},
                           {"easetype", "easeInSine"}});
    // Tumbling away from the view, towards the side it fell off.
    tweens().rotateBy(art, {{"z", -sd * 0.5}, {"time", swpTme}, {"easetype", "linear"}});
    tweens().fadeTo(art, {{"a", 0}, {"time", swpTme}, {"easetype", "easeInQuad"}});
    self.destroy(swpTme);
}

void DethSwp::describe(hop::Fields& f) {
    f.field("art", art, hop::Access::Required);
    f.field("swpDist", swpDist);
    f.field("swpDrop", swpDrop);
    f.field("swpTme", swpTme);
    f.field("sd", sd, hop::Access::Private);
}

HOPLARK_BEHAVIOUR(DethSwp);
