#pragma once
// The run manager: owns one run (rows, score, level, bonus gauge, background, title panel)
// and reacts each frame to the flags the other behaviours raise.

#include "platform/behaviour.h"

#include <vector>

class AppManager : public hop::Behaviour {
public:
    // Lane and edge markers.
    hop::Object L_HorizReset; // the left wrap marker: a platform past it reappears at the right
    hop::Object R_HorizReset;
    std::vector<hop::Object> xPosits; // the four lane markers
    float curXspnPosit = 0;           // the next lane's x while they are laid out

    // Rows.
    float yRowPosit = 0; // height of the next row to add
    hop::Object plyr;
    std::vector<hop::Object> rws; // the rows ahead, lowest first
    hop::Object Prf_Rw;           // row template
    int rwCntr = 0;               // rows laid at start-up

    // Score texts and the bonus gauge.
    hop::Object Txt_curScre;
    hop::Object Txt_bstScre;
    hop::Object GO_scretxt; // the score text's object, pulsed on a change
    hop::Object GO_bsttxt;
    hop::Object thsSlide;  // the bonus gauge (a slider from 0 to 1)
    hop::Object Part_Stas; // the burst of stars when the gauge fills

    // Background sections.
    hop::Object Prf_BG;     // section template
    float BG_zRot = 0;      // the newest section's turn, 0 or 180: they alternate
    float BG_curYposit = 0; // the newest section's height
    hop::Object BG_Stat;    // the first section, in the scene
    hop::Object thsBG;      // the newest section
    hop::Object statPlatf;  // the start platform
    hop::Object Prf_BG_FX;  // the effect shown as a section is added

    // Bonus climb.
    hop::Object bnsSpinObj; // the reward spin template
    hop::Object targBric;   // the platform this step moves the player to
    hop::Object targRw;     // the row this step climbs
    std::vector<hop::Object> chldBrics;
    float curXposit = 0; // |x| of the nearest platform found so far
    int mveCntr = 0;     // steps climbed of bnsMveCnt
    hop::Object Part_BnsBricHit;

    // Title panel.
    hop::Object UI_ScrnFad; // the backdrop that slides away at a run's start
    hop::Object UI_tit;
    hop::Object UI_Rank;
    hop::Object UI_Rate;
    hop::Object UI_Ply;
    hop::Object UI_Music;
    hop::Object UI_Exit;
    hop::Object UI_Vibrate; // between exit and music, so it leaves downwards
    hop::Object musMain;    // the music whose pitch marks run and rest

    // Run state shared with the other behaviours; lives across scene loads.
    static inline bool Gen_Lft = false; // the next row's platforms move to the left
    static inline float yIncr = 0;      // row spacing
    static inline bool hsDied = false;  // the player died: end the run
    static inline bool addRw = false;   // a hop or climb step began: add a row
    static inline int curScre = 0;      // this run's score
    static inline bool chkScre = false; // the score changed: refresh its texts and level
    static inline bool addSlid = false; // a star arrived: raise the gauge
    static inline bool addBG = false;   // add a background section
    // The level the score has reached, one flag each (rules::level1Score and on); exactly
    // one holds.
    static inline bool isLvl0 = false;
    static inline bool isLvl1 = false;
    static inline bool isLvl2 = false;
    static inline bool isLvl3 = false;
    static inline bool isLvl4 = false;
    static inline bool isLvl5 = false;
    static inline bool bnsIsActv = false; // the bonus: spin, then climb
    static inline int bnsMveCnt = 0;      // rows the bonus climbs (the spin's reward)
    // The game-over steps have run: from then on nothing scores, fills the gauge or ends the
    // run a second time, so the stored best, the panel and the posted score agree.
    static inline bool isRnOvr = false;

    void describe(hop::Fields& f) override;
    static void describeStatics(hop::Fields& f);

    void start() override;
    void update() override;

    void AddScre();
    void UI_btn_Ply();

private:
    void InitSetup();
    void AddRw();
    void AddBG();
    void BnsActv();
    hop::Sequence BnsJmp();
    bool BnsStep(); // one climb step; false once the climb is over
    void BnsBricHitFX();
    void TnOffBnsObj();
    void UI_btn_Return();
    void ReldTitScrn();

    void layOutLanes();
    void gameOver();
    void countRunForAd();
    void raiseGauge();
    void startBonus();
    void drainGauge();
    void pulseText(hop::Object textObject);
    void updateLevel();
};
