/*
 * Builds the desktop services, wraps them in objects that note calls in the engine's record, and
 * installs the wrappers in the engine. The leaderboard and the ad are put in place on every path,
 * the web opener and vibration only on request. The engine gets plain pointers to members that
 * stay owned here.
 */
#include "services/local_services.h"

namespace hop {

namespace {

LocalLeaderboardSettings leaderboardSettings(const Engine& engine,
                                             const LocalServicesSetup& setup) {
    LocalLeaderboardSettings s;
    s.file = setup.dataDir + "/leaderboard.json";
    s.shownBoard = engine.services().settings->leaderboardId;
    s.signIn = setup.signIn;
    s.warn = setup.warn;
    // With no clock given, the settings keep the value they were created with.
    if (setup.now) s.now = setup.now;
    return s;
}

} // namespace

LocalServices::LocalServices(Engine& engine, const LocalServicesSetup& setup)
    : leaderboard_(engine, leaderboardSettings(engine, setup)), ads_(engine),
      recordedGames_(leaderboard_, engine.recorders().record),
      recordedAds_(ads_, engine.recorders().record) {
    engine.setGames(&recordedGames_);
    engine.setAds(&recordedAds_);
    if (!setup.openWebPages) return; // the engine's recording opener stays
    opener_ = std::make_unique<StoreOpener>(setup.warn);
    recordedWeb_ = std::make_unique<PassThroughWeb>(*opener_, engine.recorders().record);
    engine.setWeb(recordedWeb_.get());
    recordedHaptics_ = std::make_unique<PassThroughHaptics>(haptics_, engine.recorders().record);
    engine.setHaptics(recordedHaptics_.get());
}

} // namespace hop
