/*
 * Runs the bonus spin on timers set in start(): the sound at 0.6 s, the scrolling texts at 1 s,
 * the reward at 2 s, the slide away at 4.1 s and the end at 6 s. The drawn reward reaches the run
 * manager through the static AppManager::bnsMveCnt.
 */
#include "rows/BnsSpinObj.h"

#include "run/AppManager.h"
#include "run/rules.h"

namespace {
constexpr float kSoundDelay = 0.6f;
constexpr float kRewardDelay = 2.0f; // well before the climb starts, at 4 s
constexpr float kLifetime = 6.0f;
// The spinning texts show once the flip is over: edge on, their rows would fall together.
constexpr float kFlipTime = 1.0f;
} // namespace

void BnsSpinObj::start() {
    // The reward texts stay hidden until TnOnWinTxt() shows the one drawn.
    for (hop::Object text : {txt_10, txt_15, txt_20}) text.setActive(false);
    showScrolling(false);
    invoke("ShwScrl", kFlipTime);
    invoke("TnOnWinTxt", kRewardDelay);
    invoke("PlyAud", kSoundDelay);
    startShow();
    object().destroy(kLifetime);
}

void BnsSpinObj::startShow() {
    const hop::Object self = object();
    tweens().rotateBy(self, {{"x", 1}, {"time", 1}, {"easetype", "linear"}});
    tweens().scaleTo(self, {{"x", 0.93}, {"y", 0.83}, {"time", 1}, {"easetype", "linear"}});
    // Dip, then rise just after the dip has ended; both follow the turning axes.
    tweens().moveBy(self, {{"y", -1}, {"time", 0.5}, {"easetype", "linear"}});
    tweens().moveBy(self, {{"y", 1}, {"time", 0.5}, {"delay", 0.501}, {"easetype", "linear"}});
    // Ends at 4.6 s, well before the object is destroyed.
    tweens().moveBy(self, {{"x", -5}, {"time", 0.5}, {"delay", 4.1}, {"easetype", "linear"}});
}

void BnsSpinObj::PlyAud() { scene().copy(SFX_StaBns); }

void BnsSpinObj::showScrolling(bool on) {
    for (hop::Object text : scrlTxts) text.setActive(on);
}

void BnsSpinObj::TnOnWinTxt() {
    scene().copy(part_Stas_BnsSpin, object().position());
    // The scrolling texts go before the reward appears, so the two never show together.
    showScrolling(false);
    // Both ends can be drawn, so 0, 1 and 2 each lead to a reward.
    randWin = random().range(0, 2);
    switch (randWin) {
    case 0:
        showReward(txt_10, rules::bonusRowsLow);
        break;
    case 1:
        showReward(txt_15, rules::bonusRowsMid);
        break;
    case 2:
        showReward(txt_20, rules::bonusRowsHigh);
        break;
    default:
        break;
    }
}

void BnsSpinObj::showReward(hop::Object text, int rows) {
    text.setActive(true);
    // Has to be written before the climb uses it, which is why kRewardDelay must stay shorter than
    // the run manager's bonus delay.
    AppManager::bnsMveCnt = rows;
    tweens().scaleTo(text, {{"x", 0.02}, {"y", 0.02}, {"time", 1}, {"easetype", "linear"}});
}

void BnsSpinObj::describe(hop::Fields& f) {
    using hop::Access;
    f.field("txt_10", txt_10, Access::Public);
    f.field("txt_15", txt_15, Access::Public);
    f.field("txt_20", txt_20, Access::Public);
    f.field("part_Stas_BnsSpin", part_Stas_BnsSpin, Access::Public);
    f.field("SFX_StaBns", SFX_StaBns, Access::Public);
    f.field("scrlTxts", scrlTxts, Access::Public);
    f.field("randWin", randWin, Access::Private);
    f.operation("PlyAud", [this] { PlyAud(); });
    f.operation("TnOnWinTxt", [this] { TnOnWinTxt(); });
    // The name links the timer in start() to showScrolling(), which needs an argument.
    f.operation("ShwScrl", [this] { showScrolling(true); });
}

HOPLARK_BEHAVIOUR(BnsSpinObj);
