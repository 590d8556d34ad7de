/*
 * Carries a picked-up star to the gauge: start() finds the marker and icon by tag, launches the
 * tweens and schedules plySFX(), which raises AppManager::addSlid for the run manager's update().
 */
#include "player/StaAdd.h"

#include "run/AppManager.h"

using hop::Access;

void StaAdd::describe(hop::Fields& f) {
    f.field("mveTarg", mveTarg, Access::Private);
    f.field("mveTme", mveTme);
    f.field("SFX_StaAdd", SFX_StaAdd, Access::Required);
    f.field("Sta", Sta);
    f.operation("plySFX", [this] { plySFX(); });
}

void StaAdd::start() {
    mveTarg = scene().findWithTag("StaAdd");
    Sta = scene().findWithTag("Sta");
    hop::Object self = object();
    tweens().rotateBy(self, {{"z", 100}, {"time", mveTme}, {"easetype", "linear"}});
    tweens().moveTo(self,
                    {{"position", mveTarg.position()}, {"time", mveTme}, {"easetype", "linear"}});
    // The icon's pulse is timed to the delivery, not to the flight.
    tweens().scaleBy(Sta,
                     {{"x", 2}, {"y", 2}, {"time", 0.1}, {"easetype", "linear"}, {"delay", 0.35}});
    // Starts just after the icon's growth has ended, at 0.35 + 0.1 = 0.45 s.
    tweens().scaleTo(
        Sta, {{"x", 0.78}, {"y", 1.0}, {"time", 0.125}, {"easetype", "linear"}, {"delay", 0.451}});
    // The delivery comes at 0.35 s whatever mveTme holds; plySFX() destroys the star, so a longer
    // flight ends there.
    invoke("plySFX", 0.35f);
}

void StaAdd::plySFX() {
    scene().copy(SFX_StaAdd);
    AppManager::addSlid = true;
    object().destroy();
}

HOPLARK_BEHAVIOUR(StaAdd);
