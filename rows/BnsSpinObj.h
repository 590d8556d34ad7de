#pragma once
// The bonus spin: a six-second show that flips, plays its sound, picks how many rows the
// bonus climb covers, shows that reward, slides away and removes itself.

#include "platform/behaviour.h"

#include <vector>

class BnsSpinObj : public hop::Behaviour {
public:
    hop::Object txt_10;
    hop::Object txt_15;
    hop::Object txt_20;
    hop::Object part_Stas_BnsSpin;
    hop::Object SFX_StaBns;
    std::vector<hop::Object> scrlTxts; // the spinning texts: shown from the flip to the reward
    int randWin = 0; // the reward drawn: 0, 1, 2 for rules::bonusRowsLow, Mid, High

    void start() override;
    void describe(hop::Fields& f) override;

    void PlyAud();
    void TnOnWinTxt();

private:
    void startShow();
    void showReward(hop::Object text, int rows);
    void showScrolling(bool on);
};
