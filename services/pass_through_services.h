#pragma once
// Passes every call on to a real service and notes it in the engine's call record, so the
// snapshot lists what the game asked of its services whichever form serves them. (The
// engine's Recording* services answer the calls themselves; these only look on.)

#include "engine/recording_services.h"

namespace hop {

class PassThroughAds final : public Ads {
public:
    PassThroughAds(Ads& inner, CallRecord& record) : inner_(inner), record_(record) {}
    void initialize(std::string_view gameId) override;
    bool isReady() override;
    void show() override;

private:
    Ads& inner_;
    CallRecord& record_;
};

class PassThroughGameService final : public GameService {
public:
    PassThroughGameService(GameService& inner, CallRecord& record)
        : inner_(inner), record_(record) {}
    void initializeDefault() override;
    void activate() override;
    void authenticate(std::function<void(bool)> done) override;
    bool isAuthenticated() const override { return inner_.isAuthenticated(); }
    void reportScore(long long score, std::string_view leaderboardId,
                     std::function<void(bool)> done) override;
    void showLeaderboard() override;
    bool startPending() const override { return inner_.startPending(); }

private:
    GameService& inner_;
    CallRecord& record_;
};

class PassThroughWeb final : public WebOpener {
public:
    PassThroughWeb(WebOpener& inner, CallRecord& record) : inner_(inner), record_(record) {}
    void open(std::string_view url) override;

private:
    WebOpener& inner_;
    CallRecord& record_;
};

class PassThroughHaptics final : public Haptics {
public:
    PassThroughHaptics(Haptics& inner, CallRecord& record) : inner_(inner), record_(record) {}
    void vibrate(int milliseconds) override;

private:
    Haptics& inner_;
    CallRecord& record_;
};

} // namespace hop
