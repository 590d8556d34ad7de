/*
 * Copies the behaviours' static flags into one plain value, which keeps the moment it was taken.
 */
#include "run/run_report.h"

#include "frontend/Leaderboard_Google.h"
#include "player/FrgContr.h"
#include "run/AppManager.h"

namespace hop {

RunReport readRunReport() {
    RunReport r;
    r.score = AppManager::curScre;
    r.canHop = FrgContr::cnJmp;
    r.bonus = AppManager::bnsIsActv;
    r.dying = AppManager::hsDied;
    r.starArriving = AppManager::addSlid;
    // While postScore is still set the run does not count as over.
    r.over = AppManager::isRnOvr && !Leaderboard_Google::postScore;
    return r;
}

} // namespace hop
