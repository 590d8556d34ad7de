#pragma once
// The title panel's score texts: the last run and the best, refreshed when a run ends.

#include "platform/behaviour.h"

class Menu_TxtManager : public hop::Behaviour {
public:
    hop::Object txt_scre;
    hop::Object txt_bst;

    // Raised by the run manager when a run ends.
    static inline bool updatScre = false;

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;
    static void describeStatics(hop::Fields& f);

private:
    void showScores();
};
