#pragma once
// One horizontal band of the climb: fills itself with four gliding platforms pushed at the
// speed of the current level, and removes itself once it leaves play.

#include "platform/behaviour.h"

#include <vector>

class ObjRowCtrller : public hop::Behaviour {
public:
    float sped = 0;                     // the push each platform gets (rules::rowPush*)
    bool lft = false;                   // the platforms glide to the left
    std::vector<hop::Object> objs;      // its platforms
    std::vector<hop::Object> spnPosits; // the four lane markers
    int spnPositCntr = 0;               // the next lane to fill
    int rndDiskSlec = 0;                // the template drawn for the next platform (rvrObj0 to 4)
    int diskCntr = 0;                   // platforms made
    hop::Object ThsDisk;                // the platform just made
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
