/*
 * Shows a changed score: writes its text, stores a new best at once, then brings the level flags
 * up to date. AddScre reads curScre as it stands, so the points have to be added before the call.
 */
#include "run/AppManager.h"
#include "run/rules.h"
#include "run/score_text.h"

#include <string>

void AppManager::AddScre() {
    if (hop::Text* score = Txt_curScre.text()) score->setText(scoreText(curScre));
    pulseText(GO_scretxt);

    // Stored the moment it is passed, so a run that never ends cleanly still keeps it.
    if (curScre > prefs().getInt("TpScre")) {
        if (hop::Text* best = Txt_bstScre.text()) best->setText(scoreText(curScre));
        prefs().setInt("TpScre", curScre);
        pulseText(GO_bsttxt);
    }
    updateLevel();
}

// Grows by 30 % and settles back on the texts' resting scale.
void AppManager::pulseText(hop::Object textObject) {
    tweens().scaleBy(textObject, {{"x", 1.3}, {"y", 1.3}, {"time", 0.1}, {"easetype", "linear"}});
    // Starts at 0.101 s, just after the 0.1 s growth has ended. The target is absolute, so
    // repeated pulses do not add up.
    tweens().scaleTo(
        textObject,
        {{"x", 0.42}, {"y", 0.4}, {"time", 0.125}, {"easetype", "linear"}, {"delay", 0.101}});
}

void AppManager::updateLevel() {
    struct Threshold {
        int score;
        bool* level;
    };
    const Threshold thresholds[] = {{rules::level1Score, &isLvl1},
                                    {rules::level2Score, &isLvl2},
                                    {rules::level3Score, &isLvl3},
                                    {rules::level4Score, &isLvl4},
                                    {rules::level5Score, &isLvl5}};
    // The thresholds must rise, since the last one reached wins. At 30 points with isLvl2 set,
    // level 1 is raised first and level 2 again after it; below 10 points no flag is touched.
    for (const Threshold& t : thresholds) {
        if (curScre < t.score || *t.level) continue;
        isLvl0 = isLvl1 = isLvl2 = isLvl3 = isLvl4 = isLvl5 = false;
        *t.level = true;
    }
}
