#pragma once
// Replays: what a game needs to be played again exactly, and playing it back.
//
// A replay is a small text file: its format version, the seed, the first scene, the
// deployment settings, the sign-in answer, the day the scores are dated, the stored files
// the game started from, the time step of every frame, the touches and keys the game read
// and the buttons pressed, each with its frame, and a digest of the final snapshot. Its last
// line is a digest of everything above it, so a changed or cut file is refused.

#include "engine/engine.h"
#include "services/local_leaderboard.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace hop {

constexpr int kReplayFormatVersion = 1;

struct ReplayFrame {
    std::vector<TouchPhase> touches;  // as the game read them; nothing reads their positions
    std::vector<std::string> keys;    // keys the game asked about and found down
    std::vector<std::string> presses; // buttons pressed before the frame, by object name
};

struct Replay {
    std::uint64_t seed = 1;
    std::string scene;    // as given to --scene; empty: the splash scene
    std::string settings; // the deployment settings, as a JSON object
    SignIn signIn = SignIn::Succeeds;
    std::string date;                         // YYYY-MM-DD, the day every score is dated
    std::map<std::string, std::string> files; // data directory files at the start, by name
    std::vector<float> steps;                 // the time step of frame i + 1, in seconds
    std::map<std::int64_t, ReplayFrame> input;
    std::string finalDigest; // of the final snapshot as --dump writes it

    // Played by the built-in player (`player autoplay`), not by a person or a tap script.
    bool autoplay = false;

    std::int64_t frames() const { return static_cast<std::int64_t>(steps.size()); }
};

// The file's text, and back. Parsing throws std::invalid_argument naming the file, the line
// and the fault: another format version, a damaged or cut file, a bad value.
std::string formatReplay(const Replay& replay);
Replay parseReplay(const std::string& text, const std::string& fileName);
Replay readReplay(const std::string& path);
void writeReplay(const std::string& path, const Replay& replay); // throws std::runtime_error

// A 64-bit FNV-1a digest as 16 hexadecimal digits.
std::string textDigest(const std::string& text);

// Today in local time, as YYYY-MM-DD; and a moment of that day, for the scores' dates.
std::string localDate(std::time_t when);
std::time_t middayOf(const std::string& date);

// Fills a replay from the engine's frames while a game is played.
class ReplayRecorder final : public FrameWatcher {
public:
    explicit ReplayRecorder(Replay& replay) : replay_(replay) {}
    void frameStep(std::int64_t frame, float seconds) override;
    void touchesRead(std::int64_t frame, const std::vector<Touch>& touches) override;
    void keyDownRead(std::int64_t frame, std::string_view name) override;
    void buttonPressed(std::int64_t frame, const std::string& objectName) override;

private:
    Replay& replay_;
};

// The input of a replayed game: each frame answers as the recorded one did.
class ReplayInput final : public Input {
public:
    ReplayInput(const Replay& replay, const Engine& engine) : replay_(replay), engine_(engine) {}
    const std::vector<Touch>& touches() const override;
    bool keyDown(std::string_view name) const override;
    // Presses the frame's buttons; returns a line for each that found no button.
    std::vector<std::string> beforeFrame(Engine& engine, std::int64_t frame);
    float stepSeconds(std::int64_t frame) const;

private:
    const ReplayFrame* current() const;
    const Replay& replay_;
    const Engine& engine_;
    mutable std::vector<Touch> touches_;
    mutable std::int64_t touchesFrame_ = -1;
};

} // namespace hop
