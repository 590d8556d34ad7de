#pragma once
// The services of a desktop build, put in place of the engine's recording ones: the local
// leaderboard, the house ad and, with a window, the system's web opener and vibration. Their
// calls are still noted for the snapshot.

#include "services/device_haptics.h"
#include "services/house_ad.h"
#include "services/local_leaderboard.h"
#include "services/pass_through_services.h"
#include "services/store_opener.h"

#include <memory>

namespace hop {

struct LocalServicesSetup {
    std::string dataDir; // where the leaderboard file lives, beside the preferences
    SignIn signIn = SignIn::Succeeds;
    bool openWebPages = true; // headless runs only note the address (and any vibration)
    std::function<void(const std::string&)> warn;
    std::function<std::time_t()> now; // the scores' dates; empty: the system clock
};

class LocalServices {
public:
    // Installs the services in `engine`; they must be destroyed before it.
    LocalServices(Engine& engine, const LocalServicesSetup& setup);
    LocalLeaderboard& leaderboard() { return leaderboard_; }
    HouseAd& ads() { return ads_; }

private:
    LocalLeaderboard leaderboard_;
    HouseAd ads_;
    PassThroughGameService recordedGames_;
    PassThroughAds recordedAds_;
    std::unique_ptr<StoreOpener> opener_;
    std::unique_ptr<PassThroughWeb> recordedWeb_;
    DeviceHaptics haptics_;
    std::unique_ptr<PassThroughHaptics> recordedHaptics_;
};

} // namespace hop
