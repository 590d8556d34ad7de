#pragma once
// One horizontal band of the climb: fills itself with four gliding platforms pushed at the
// speed of the current level, and removes itself once it leaves play.

#include "platform/behaviour.h"

#include <vector>

class ObjRowCtrller : public hop::Behaviour {
public:
    float sped = 0;
    bool lft = false;
    std::vector<hop::Object> objs;
    std::vector<hop::Object> spnPosits;
    int spnPositCntr = 0;
    int rndDiskSlec = 0;
    int diskCntr = 0;
    hop::Object ThsDisk;
    hop::Object rvrObj0;
    hop::Object rvrObj1;
    hop::Object rvrObj2;
    hop::Object rvrObj3;
    hop::Object rvrObj4;

    void awake() override;
    void start() override;
    void update() override;
    void onTriggerEnter(hop::Object other) override;
    void describe(hop::Fields& f) override;

    void SetUpRw();

private:
    void findSpawnMarkers();
    void drawSpeed();
    void createPlatforms();
    void placePlatforms();
    void pushPlatforms();
    hop::Object platformTemplate(int number) const;
};
