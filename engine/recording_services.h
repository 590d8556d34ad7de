#pragma once
// The headless forms of the services: each records its calls for the snapshot and tests.

#include "platform/services.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hop {

// One recorded call, as the record hands it out: the texts stay owned by the record.
struct ServiceCall {
    std::int64_t frame;
    std::string_view service; // "ads", "games", "web", "haptics", "sound"
    std::string_view call;
    std::string_view argument;
};

// Keeps the most recent calls; a long run (many runs of the built-in player) would
// otherwise grow without end. A call is kept as its frame and a reference to its texts,
// which are kept once for all the calls that share them (a sound's name is played thousands
// of times), so the record's memory stops growing when it is full instead of churning.
class CallRecord {
public:
    static constexpr std::size_t kKept = 20000;
    void add(std::string_view service, std::string_view call, std::string_view argument = {});
    std::size_t size() const { return ring_.size(); }
    ServiceCall operator[](std::size_t oldestFirst) const;
    template <class Visit> void forEach(Visit&& visit) const {
        for (std::size_t i = 0; i < ring_.size(); ++i) visit((*this)[i]);
    }
    std::size_t dropped() const { return dropped_; }
    std::size_t textsKept() const { return texts_.size(); } // distinct calls among the kept
    void setFrame(std::int64_t frame) { frame_ = frame; }
    std::int64_t frame() const { return frame_; }
    void clear();

private:
    // The texts of a call joined by '\0' (service and call never hold one), with the
    // number of kept calls that use them; dropped with the last of those.
    using Texts = std::map<std::string, std::size_t, std::less<>>;
    struct Kept {
        std::int64_t frame;
        Texts::iterator texts;
    };
    std::int64_t frame_ = 0;
    Texts texts_;
    std::string key_;        // reused to look texts up without an allocation per call
    std::vector<Kept> ring_; // the oldest at oldest_ once full
    std::size_t oldest_ = 0;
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
    bool startPending() const override { return pending; }
    bool authenticationSucceeds = true;
    bool pending = false; // a test holds the splash on the first run's wants with it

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

class RecordingHaptics final : public Haptics {
public:
    explicit RecordingHaptics(CallRecord& record) : record_(record) {}
    void vibrate(int milliseconds) override;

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
    RecordingHaptics haptics{record};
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
