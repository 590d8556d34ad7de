#pragma once
// The run manager: owns one run (rows, score, level, bonus gauge, background, title panel)
// and reacts each frame to the flags the other behaviours raise.

#include "platform/behaviour.h"

#include <vector>

class AppManager : public hop::Behaviour {
public:
    // Lane and edge markers.
    hop::Object L_HorizReset;
    hop::Object R_HorizReset;
    std::vector<hop::Object> xPosits;
    float curXspnPosit = 0;

    // Rows.
    float yRowPosit = 0;
    hop::Object plyr;
    std::vector<hop::Object> rws;
    hop::Object Prf_Rw;
    int rwCntr = 0;

    // Score texts and the bonus gauge.
    hop::Object Txt_curScre;
    hop::Object Txt_bstScre;
    hop::Object GO_scretxt;
    hop::Object GO_bsttxt;
    hop::Object thsSlide;
    hop::Object Part_Stas;

    // Background sections.
    hop::Object Prf_BG;
    float BG_zRot = 0;
    float BG_curYposit = 0;
    hop::Object BG_Stat;
    hop::Object thsBG;
    hop::Object statPlatf;
    hop::Object Prf_BG_FX;

    // Bonus climb.
    hop::Object bnsSpinObj;
    hop::Object targBric;
    hop::Object targRw;
    std::vector<hop::Object> chldBrics;
    float curXposit = 0;
    int mveCntr = 0;
    hop::Object Part_BnsBricHit;

    // Title panel.
    hop::Object UI_ScrnFad;
    hop::Object UI_tit;
    hop::Object UI_Rank;
    hop::Object UI_Rate;
    hop::Object UI_Ply;
    hop::Object UI_Music;
    hop::Object UI_Exit;
    hop::Object musMain;

    // Run state shared with the other behaviours; lives across scene loads.
    static inline bool Gen_Lft = false;
    static inline float yIncr = 0;
    static inline bool hsDied = false;
    static inline bool addRw = false;
    static inline int curScre = 0;
    static inline bool chkScre = false;
    static inline bool addSlid = false;
    static inline bool addBG = false;
    static inline bool isLvl0 = false;
    static inline bool isLvl1 = false;
    static inline bool isLvl2 = false;
    static inline bool isLvl3 = false;
    static inline bool isLvl4 = false;
    static inline bool isLvl5 = false;
    static inline bool bnsIsActv = false;
    static inline int bnsMveCnt = 0;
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
