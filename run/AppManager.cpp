/*
 * Sets up a run and then drives it from signals: static flags are raised, and update() has each
 * one cleared before it is acted on. start() resets the shared state and places the player, the
 * start platform and the lanes. A death leads to gameOver(), which isRnOvr limits to one pass per
 * run. A delivered star leads through raiseGauge() to startBonus() once the gauge is full, and
 * bnsIsActv then holds further deliveries back.
 */
#include "run/AppManager.h"
#include "run/rules.h"
#include "run/score_text.h"
#include "run/tags.h"

#include "frontend/Leaderboard_Google.h"
#include "frontend/Menu_TxtManager.h"
#include "player/cmFllw.h"

#include <string>

using hop::Access;

namespace {
// The backdrop moves by this in start() and by its negative in gameOver(), so the two relative
// moves cancel out.
constexpr float kBackdropRise = 15;
constexpr float kBackdropTime = 0.6f;
constexpr float kRunPitch = 1.1f;
constexpr float kRestPitch = 1;
} // namespace

void AppManager::describe(hop::Fields& f) {
    f.field("L_HorizReset", L_HorizReset, Access::Private);
    f.field("R_HorizReset", R_HorizReset, Access::Private);
    f.field("xPosits", xPosits);
    f.field("curXspnPosit", curXspnPosit, Access::Private);
    f.field("yRowPosit", yRowPosit, Access::Private);
    f.field("plyr", plyr, Access::Private);
    f.field("rws", rws);
    f.field("Prf_Rw", Prf_Rw, Access::Required);
    f.field("rwCntr", rwCntr, Access::Private);
    f.field("Txt_curScre", Txt_curScre, Access::Required);
    f.field("Txt_bstScre", Txt_bstScre, Access::Required);
    f.field("GO_scretxt", GO_scretxt, Access::Required);
    f.field("GO_bsttxt", GO_bsttxt, Access::Required);
    f.field("thsSlide", thsSlide, Access::Required);
    f.field("Part_Stas", Part_Stas, Access::Required);
    f.field("Prf_BG", Prf_BG, Access::Required);
    f.field("BG_zRot", BG_zRot, Access::Private);
    f.field("BG_curYposit", BG_curYposit, Access::Private);
    f.field("BG_Stat", BG_Stat, Access::Required);
    f.field("thsBG", thsBG, Access::Private);
    f.field("statPlatf", statPlatf, Access::Required);
    f.field("Prf_BG_FX", Prf_BG_FX, Access::Required);
    f.field("bnsSpinObj", bnsSpinObj, Access::Required);
    f.field("targBric", targBric, Access::Private);
    f.field("targRw", targRw, Access::Private);
    f.field("chldBrics", chldBrics);
    f.field("curXposit", curXposit, Access::Private);
    f.field("mveCntr", mveCntr);
    f.field("Part_BnsBricHit", Part_BnsBricHit, Access::Required);
    f.field("UI_ScrnFad", UI_ScrnFad, Access::Required);
    f.field("UI_tit", UI_tit, Access::Required);
    f.field("UI_Rank", UI_Rank, Access::Required);
    f.field("UI_Rate", UI_Rate, Access::Required);
    f.field("UI_Ply", UI_Ply, Access::Required);
    f.field("UI_Music", UI_Music, Access::Required);
    f.field("UI_Exit", UI_Exit, Access::Required);
    f.field("UI_Vibrate", UI_Vibrate);
    f.field("musMain", musMain, Access::Required);

    // Operations are reached by name, as startBonus() does with BnsActv, so a name must change in
    // both places.
    f.operation("AddScre", [this] { AddScre(); });
    f.operation("BnsActv", [this] { BnsActv(); });
    f.operation("BnsBricHitFX", [this] { BnsBricHitFX(); });
    f.operation("TnOffBnsObj", [this] { TnOffBnsObj(); });
    f.operation("UI_btn_Ply", [this] { UI_btn_Ply(); });
    f.operation("ReldTitScrn", [this] { ReldTitScrn(); });
    f.sequence("BnsJmp", [this] { return BnsJmp(); });
}

void AppManager::describeStatics(hop::Fields& f) {
    f.field("Gen_Lft", Gen_Lft, Access::Private);
    f.field("yIncr", yIncr, Access::Private);
    f.field("hsDied", hsDied, Access::Private);
    f.field("addRw", addRw, Access::Private);
    f.field("curScre", curScre, Access::Private);
    f.field("chkScre", chkScre, Access::Private);
    f.field("addSlid", addSlid, Access::Private);
    f.field("addBG", addBG, Access::Private);
    f.field("isLvl0", isLvl0, Access::Private);
    f.field("isLvl1", isLvl1, Access::Private);
    f.field("isLvl2", isLvl2, Access::Private);
    f.field("isLvl3", isLvl3, Access::Private);
    f.field("isLvl4", isLvl4, Access::Private);
    f.field("isLvl5", isLvl5, Access::Private);
    f.field("bnsIsActv", bnsIsActv, Access::Private);
    f.field("bnsMveCnt", bnsMveCnt, Access::Private);
    f.field("isRnOvr", isRnOvr, Access::Private);
}

void AppManager::start() {
    ads().initialize(settings().adsGameId);
    // The gauge drains by a fixed step per frame, so changing this target changes how fast it
    // empties.
    clock().setTargetFrameRate(300);

    // Static members outlive any one manager object, so whatever an earlier run left in them has
    // to be reset here.
    addBG = false;
    BG_zRot = 180;
    BG_curYposit = BG_Stat.position().y;
    curScre = 0;
    // Raised so that the first update() calls AddScre() once.
    chkScre = true;
    hsDied = false;
    isRnOvr = false;

    plyr = scene().findWithTag(tags::player);
    float startY = scene().findWithTag("SpnPosit").position().y;
    plyr.setPosition({0, startY + 0.95f, 0});
    statPlatf.setPosition({0, startY, 0});

    yIncr = 1;
    // Measured from the player, who must be placed first: with startY at -2 the player stands at
    // -1.05 and the row height becomes -0.05.
    yRowPosit = plyr.position().y + yIncr;
    // A row copies this flag in its awake() and glides left if it is set.
    Gen_Lft = true;

    layOutLanes();
    InitSetup();

    if (hop::Slider* gauge = thsSlide.slider()) gauge->setValue(0);
    // Rows draw their push from the range of the highest flag set, so a run has to begin with
    // level 0 alone.
    isLvl0 = true;
    isLvl1 = isLvl2 = isLvl3 = isLvl4 = isLvl5 = false;
    bnsIsActv = false;
    bnsMveCnt = 0;

    tweens().moveBy(UI_ScrnFad,
                    {{"y", kBackdropRise}, {"time", kBackdropTime}, {"easetype", "linear"}});
    UI_btn_Ply();

    if (hop::AudioSource* music = scene().findWithTag(tags::gameMusic).audio())
        music->pitch = kRunPitch;
    if (hop::Text* best = Txt_bstScre.text()) best->setText(scoreText(prefs().getInt("TpScre")));
}

// The four lanes sit a quarter of the play width apart, starting a little in from the left.
void AppManager::layOutLanes() {
    L_HorizReset = scene().findWithTag(tags::leftReset);
    R_HorizReset = scene().findWithTag(tags::rightReset);
    float left = L_HorizReset.position().x;
    float width = R_HorizReset.position().x - left;
    // With the markers at -3 and 3 the width is 6: the first lane lies at -3 + 0.8 = -2.2, the
    // others at -0.7, 0.8 and 2.3.
    curXspnPosit = left + width / 7.5f;
    for (hop::Object lane : xPosits) {
        lane.setPosition({curXspnPosit, 0, 0});
        curXspnPosit += width * 0.25f;
    }
}

// The flags are consumed in a fixed order: a row before the end of the run, the end of the
// run before the score, the background last.
void AppManager::update() {
    if (addRw) {
        addRw = false;
        AddRw();
    }
    if (hsDied) gameOver();
    if (chkScre) {
        chkScre = false;
        AddScre();
    }
    // During a bonus the flag stays set and waits. It is a flag, not a count, so several stars
    // arriving meanwhile raise the gauge once.
    if (addSlid && !bnsIsActv) {
        addSlid = false;
        // A star still flying when the run ended belongs to a finished run.
        if (!isRnOvr) raiseGauge();
    }
    // Comes after the raise, so a gauge that has just reached 1 starts its bonus before this
    // frame's drain is taken off.
    drainGauge();
    if (addBG) {
        addBG = false;
        AddBG();
    }
}

void AppManager::gameOver() {
    // Cleared before the test below, so that a repeated signal is used up as well.
    hsDied = false;
    if (isRnOvr) return; // a second death signal of the same run
    isRnOvr = true;
    if (hop::AudioSource* music = musMain.audio()) music->pitch = kRestPitch;
    UI_btn_Return();
    cmFllw::cnFll = false;
    tweens().moveBy(UI_ScrnFad,
                    {{"y", -kBackdropRise}, {"time", kBackdropTime}, {"easetype", "linear"}});
    Menu_TxtManager::updatScre = true;
    Leaderboard_Google::postScore = true;
    countRunForAd();
}

// Runs keep counting while no ad is ready, so the ad comes at the first chance after four.
void AppManager::countRunForAd() {
    // The count is kept in the preferences, not in a member, so it carries on from one run to the
    // next.
    prefs().setInt("AdCntr", prefs().getInt("AdCntr") + 1);
    if (prefs().getInt("AdCntr") >= rules::runsPerAd && ads().isReady()) {
        prefs().setInt("AdCntr", 0);
        ads().show();
    }
}

void AppManager::raiseGauge() {
    hop::Slider* gauge = thsSlide.slider();
    if (!gauge) return;
    gauge->setValue(gauge->value() + rules::gaugeRaise);
    // Reads the value back from the slider; the test holds whether or not the slider cuts the sum
    // off at 1.
    if (gauge->value() >= 1) startBonus();
}

void AppManager::startBonus() {
    scene().copy(bnsSpinObj, scene().findWithTag("BnsSpnPosit").position());
    scene().copy(Part_Stas, thsSlide.position());
    // From here update() leaves addSlid waiting, and the platforms stop themselves in their own
    // update().
    bnsIsActv = true;
    // The delay must outlast the spin's draw, made 2 s after the spin starts, because that draw
    // sets bnsMveCnt.
    invoke("BnsActv", rules::bonusDelay);
    // Emptied now, so the next bonus needs a full gauge again.
    if (hop::Slider* gauge = thsSlide.slider()) gauge->setValue(0);
}

// Per frame, not per second: the drain follows the frame rate.
void AppManager::drainGauge() {
    hop::Slider* gauge = thsSlide.slider();
    // The test looks at the value before the drain, so a value below 0 is not lowered further.
    if (gauge && gauge->value() >= 0) gauge->setValue(gauge->value() - rules::gaugeDrain);
}

HOPLARK_BEHAVIOUR(AppManager);
