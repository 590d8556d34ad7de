#pragma once
// The headless forms of the services: each records its calls for the snapshot and tests.

#include "platform/services.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace hop {

struct ServiceCall {
    std::int64_t frame;
    std::string service; // "ads", "games", "web", "sound"
    std::string call;
    std::string argument;
};

// Keeps the most recent calls; a long run (many runs of the built-in player) would
// otherwise grow without end.
class CallRecord {
public:
    static constexpr std::size_t kKept = 20000;
    void add(std::string service, std::string call, std::string argument = {});
    const std::deque<ServiceCall>& calls() const { return calls_; }
    std::size_t dropped() const { return dropped_; }
    void setFrame(std::int64_t frame) { frame_ = frame; }
    std::int64_t frame() const { return frame_; }
    void clear() {
        calls_.clear();
        dropped_ = 0;
    }

private:
    std::int64_t frame_ = 0;
    std::deque<ServiceCall> calls_;
    std::size_t dropped_ = 0;
};

class RecordingAds final : public Ads {
public:
    explicit RecordingAds(CallRecord& record) : record_(record) {}
    void initialize(std::string_view gameId) override;
    bool isReady() override;
    void show() override;
    bool ready = true;

private:
    CallRecord& record_;
};

class RecordingGameService final : public GameService {
public:
    explicit RecordingGameService(CallRecord& record) : record_(record) {}
    void initializeDefault() override;
    void activate() override;
    void authenticate(std::function<void(bool)> done) override;
    bool isAuthenticated() const override { return authenticated_; }
    void reportScore(long long score, std::string_view leaderboardId,
                     std::function<void(bool)> done) override;
    void showLeaderboard() override;
    bool authenticationSucceeds = true;

private:
    CallRecord& record_;
    bool authenticated_ = false;
};

class RecordingWeb final : public WebOpener {
public:
    explicit RecordingWeb(CallRecord& record) : record_(record) {}
    void open(std::string_view url) override;

private:
    CallRecord& record_;
};

class MemoryPreferences final : public Preferences {
public:
    int getInt(std::string_view key) const override;
    void setInt(std::string_view key, int value) override;
    bool hasKey(std::string_view key) const override;
    const std::map<std::string, int, std::less<>>& values() const { return values_; }

private:
    std::map<std::string, int, std::less<>> values_;
};

// Keeps the log lines for the snapshot and echoes them to standard error.
class LineLog final : public Log {
public:
    void line(std::string_view text) override;
    const std::deque<std::string>& lines() const { return lines_; }
    bool echo = true;
    static constexpr std::size_t kKept = 10000; // the most recent lines

private:
    std::deque<std::string> lines_;
};

// xoshiro256** seeded through splitmix64, with our own unbiased mapping to ranges, so the
// same seed gives the same game on every standard library.
class SeededRandom final : public Random {
public:
    explicit SeededRandom(std::uint64_t seed = 1) { reseed(seed); }
    void reseed(std::uint64_t seed);
    int range(int low, int high) override;
    float range(float low, float high) override;
    std::uint64_t next();

private:
    std::uint64_t state_[4];
};

struct RecordingServices {
    CallRecord record;
    RecordingAds ads{record};
    RecordingGameService games{record};
    RecordingWeb web{record};
    MemoryPreferences memoryPrefs;
    LineLog log;
    SeededRandom random;
};

// Input from a script (headless) or set directly by tests: touches and keys of one frame.
class ScriptedInput final : public Input {
public:
    const std::vector<Touch>& touches() const override { return touches_; }
    bool keyDown(std::string_view name) const override;

    void beginFrame(); // forgets the last frame's taps and keys
    void tap();
    void key(std::string name);
    void setTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }

private:
    std::vector<Touch> touches_;
    std::vector<std::string> keys_;
};

} // namespace hop
