#pragma once
// The services a behaviour reaches the engine through. Each is an interface, so the
// headless runner, tests and the desktop can provide their own.

#include "platform/math.h"
#include "platform/object.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hop {

class Scene {
public:
    virtual ~Scene() = default;
    // The first object in hierarchy order with this tag, or none.
    virtual Object findWithTag(std::string_view tag) = 0;
    virtual std::vector<Object> findAllWithTag(std::string_view tag) = 0;
    // A copy of a template where the template itself stands.
    virtual Object copy(Object templateObject) = 0;
    // A copy of a template at a world position, with no rotation.
    virtual Object copy(Object templateObject, Vec3 position) = 0;
    // Takes effect at the end of the frame.
    virtual void load(std::string_view sceneName) = 0;
    virtual void quit() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual float deltaTime() const = 0; // seconds of the current frame
    virtual double time() const = 0;     // seconds since the first frame
    virtual int targetFrameRate() const = 0;
    virtual void setTargetFrameRate(int framesPerSecond) = 0;
};

class Random {
public:
    virtual ~Random() = default;
    virtual int range(int low, int high) = 0;       // both bounds included
    virtual float range(float low, float high) = 0; // both bounds included
};

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    Vec2 screenPosition{}; // pixels, top left origin
};

class Input {
public:
    virtual ~Input() = default;
    virtual const std::vector<Touch>& touches() const = 0;
    virtual bool keyDown(std::string_view name) const = 0; // went down this frame
};

// Stored integer preferences; an absent key reads 0.
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual int getInt(std::string_view key) const = 0;
    virtual void setInt(std::string_view key, int value) = 0;
    virtual bool hasKey(std::string_view key) const = 0;
};

class Ads {
public:
    virtual ~Ads() = default;
    virtual void initialize(std::string_view gameId) = 0;
    virtual bool isReady() = 0;
    virtual void show() = 0;
};

class GameService {
public:
    virtual ~GameService() = default;
    virtual void initializeDefault() = 0;
    virtual void activate() = 0;
    virtual void authenticate(std::function<void(bool success)> done) = 0;
    virtual bool isAuthenticated() const = 0;
    virtual void reportScore(long long score, std::string_view leaderboardId,
                             std::function<void(bool success)> done) = 0;
    virtual void showLeaderboard() = 0;
    // True while the service is still bringing what the first run needs (a board's seed) and
    // has not given up on it; it gives up by itself within a bound of its own.
    virtual bool startPending() const { return false; }
};

class WebOpener {
public:
    virtual ~WebOpener() = default;
    virtual void open(std::string_view url) = 0;
};

// The device's vibration motor. Where there is none (a desktop, a browser without it) a
// call does nothing, so a behaviour need not ask first.
class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void vibrate(int milliseconds) = 0;
};

class Log {
public:
    virtual ~Log() = default;
    virtual void line(std::string_view text) = 0;
};

class Tweens;
class Behaviour;

// Scheduled operations and timed sequences, reached through Behaviour::invoke and startSequence.
class Timers {
public:
    virtual ~Timers() = default;
    virtual void invoke(Behaviour& owner, const char* operation, float delaySeconds) = 0;
    virtual void startSequence(Behaviour& owner, const char* sequence) = 0;
};

// Settings that deployment sets, not the scenes. A scene names one where it needs it (a
// behaviour field written {"setting": "gameScene"}), so each has one source.
struct DeploymentSettings {
    std::string adsGameId;
    std::string leaderboardId;
    std::string splashScene;
    std::string gameScene;
    std::string storeHost;
    std::string storePackage;
    std::string boardUrl; // the global leaderboard's address; empty: scores stay on this device

    // The setting of that name in the settings file, or none.
    const std::string* named(std::string_view key) const {
        return const_cast<DeploymentSettings*>(this)->named(key);
    }
    std::string* named(std::string_view key) {
        if (key == "adsGameId") return &adsGameId;
        if (key == "leaderboardId") return &leaderboardId;
        if (key == "splashScene") return &splashScene;
        if (key == "gameScene") return &gameScene;
        if (key == "storeHost") return &storeHost;
        if (key == "storePackage") return &storePackage;
        if (key == "boardUrl") return &boardUrl;
        return nullptr;
    }
};

struct Services {
    Scene* scene = nullptr;
    Clock* clock = nullptr;
    Random* random = nullptr;
    Input* input = nullptr;
    Preferences* prefs = nullptr;
    Tweens* tweens = nullptr;
    Timers* timers = nullptr;
    Ads* ads = nullptr;
    GameService* games = nullptr;
    WebOpener* web = nullptr;
    Haptics* haptics = nullptr;
    Log* log = nullptr;
    const DeploymentSettings* settings = nullptr;
};

} // namespace hop
