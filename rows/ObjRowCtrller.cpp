/*
 * Builds and retires one row. awake() fixes the direction, and SetUpRw(), run 0.01 s after
 * start(), makes four child platforms, spreads them over the lanes and pushes them. Its steps pass
 * their results on through members, so their order matters: objs and spnPosits must be filled
 * before placing, and sped drawn before pushing. The row destroys itself on meeting the discard
 * volume or on sinking too low.
 */
#include "rows/ObjRowCtrller.h"

#include "run/AppManager.h"
#include "run/rules.h"

namespace {
// Rows that sink this far have left play even if the discard volume missed them.
constexpr float kLowestRowY = -7.0f;

struct SpeedRange {
    float low, high;
};
} // namespace

void ObjRowCtrller::awake() {
    // Taken now: the run manager inverts the flag as soon as this copy has been made.
    lft = AppManager::Gen_Lft;
}

void ObjRowCtrller::start() { invoke("SetUpRw", 0.01f); }

void ObjRowCtrller::update() {
    if (object().position().y < kLowestRowY) object().destroy();
}

void ObjRowCtrller::onTriggerEnter(hop::Object other) {
    if (other.compareTag("RwDest")) object().destroy();
}

void ObjRowCtrller::SetUpRw() {
    findSpawnMarkers();
    drawSpeed();
    createPlatforms();
    placePlatforms();
    pushPlatforms();
}

void ObjRowCtrller::findSpawnMarkers() {
    for (const char* tag : {"SpnPosit0", "SpnPosit1", "SpnPosit2", "SpnPosit3"})
        spnPosits.push_back(scene().findWithTag(tag));
}

void ObjRowCtrller::drawSpeed() {
    const bool levels[] = {AppManager::isLvl0, AppManager::isLvl1, AppManager::isLvl2,
                           AppManager::isLvl3, AppManager::isLvl4, AppManager::isLvl5};
    const SpeedRange ranges[] = {
        {rules::rowPushLow0, rules::rowPushHigh0}, {rules::rowPushLow1, rules::rowPushHigh1},
        {rules::rowPushLow2, rules::rowPushHigh2}, {rules::rowPushLow3, rules::rowPushHigh3},
        {rules::rowPushLow4, rules::rowPushHigh4}, {rules::rowPushLow5, rules::rowPushHigh5}};
    // Every set flag draws; the last one stands, so the highest level decides.
    for (int i = 0; i < 6; ++i)
        if (levels[i]) sped = random().range(ranges[i].low, ranges[i].high);
    // Applied once after the loop, so the scale is not compounded when several level flags are
    // set.
    sped *= rules::rowPushScale;
}

void ObjRowCtrller::createPlatforms() {
    // Counts from 0 to 3 and stops at 4. The counter is not reset here, so a second call would
    // make no further platforms.
    while (diskCntr <= 3) {
        rndDiskSlec = random().range(0, 4);
        ThsDisk = scene().copy(platformTemplate(rndDiskSlec), object().position());
        // As a child, the platform can find this row through its parent and take its direction
        // from it.
        ThsDisk.setParent(object());
        objs.push_back(ThsDisk);
        ++diskCntr;
    }
}

void ObjRowCtrller::placePlatforms() {
    const hop::Vec3 row = object().position();
    for (hop::Object platform : objs) {
        // Platform 0 takes marker 0, and so on; past the last marker an empty object stands in, so
        // the list is not read beyond its end.
        hop::Object marker = spnPositCntr < static_cast<int>(spnPosits.size())
                                 ? spnPosits[static_cast<std::size_t>(spnPositCntr)]
                                 : hop::Object{};
        // Only x comes from the marker; height and depth stay the row's own.
        platform.setPosition({marker.position().x, row.y, row.z});
        ++spnPositCntr;
    }
}

void ObjRowCtrller::pushPlatforms() {
    // The sign carries the direction: a sped of 2 pushes by -2 when lft is set. Platforms without
    // a body are passed over.
    for (hop::Object platform : objs)
        if (hop::Body* body = platform.body()) body->addForce({lft ? -sped : sped, 0});
}

hop::Object ObjRowCtrller::platformTemplate(int number) const {
    const hop::Object templates[] = {rvrObj0, rvrObj1, rvrObj2, rvrObj3, rvrObj4};
    return number >= 0 && number <= 4 ? templates[number] : hop::Object{};
}

void ObjRowCtrller::describe(hop::Fields& f) {
    using hop::Access;
    f.field("sped", sped, Access::Public);
    f.field("lft", lft, Access::Public);
    f.field("objs", objs, Access::Public);
    f.field("spnPosits", spnPosits, Access::Public);
    f.field("spnPositCntr", spnPositCntr, Access::Private);
    f.field("rndDiskSlec", rndDiskSlec, Access::Private);
    f.field("diskCntr", diskCntr, Access::Private);
    f.field("ThsDisk", ThsDisk, Access::Private);
    f.field("rvrObj0", rvrObj0, Access::Public);
    f.field("rvrObj1", rvrObj1, Access::Public);
    f.field("rvrObj2", rvrObj2, Access::Public);
    f.field("rvrObj3", rvrObj3, Access::Public);
    f.field("rvrObj4", rvrObj4, Access::Public);
    f.operation("SetUpRw", [this] { SetUpRw(); });
}

HOPLARK_BEHAVIOUR(ObjRowCtrller);
