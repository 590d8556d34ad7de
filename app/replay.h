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
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace hop {

constexpr int kReplayFormatVersion = 1;

// What a replay may claim, checked as it is read, before anything is kept for it. A day of
// play at the game scene's 300 frames a second; a screen reports ten fingers at the most,
// a window its mouse besides; the game asks for a key or two a frame.
struct ReplayLimits {
    std::int64_t maxFrames = 24LL * 60 * 60 * 300;
    std::size_t maxTouchesPerFrame = 16;
    std::size_t maxKeysPerFrame = 8;
    std::size_t maxPressesPerFrame = 16; // each a pointer going down on a button
};

// A replay that claims more frames than the reader plays: not damaged, only too long.
struct ReplayTooLong : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The time step of every frame, kept as runs of equal ones: a run of a million frames at
// one step costs what a frame does.
class FrameSteps {
public:
    struct Run {
        std::int64_t count = 0;
        float seconds = 0;
        bool operator==(const Run&) const = default;
    };
    FrameSteps() = default;
    FrameSteps(std::initializer_list<float> steps) {
        for (float s : steps) push_back(s);
    }
    void push_back(float seconds) { append(seconds, 1); }
    void append(float seconds, std::int64_t count);
    // Frame `frame` (from 1) takes `seconds`; frames skipped before it take none.
    void set(std::int64_t frame, float seconds);
    std::int64_t frames() const { return frames_; }
    float at(std::int64_t frame) const; // frame from 1 to frames(); throws std::out_of_range
    const std::vector<Run>& runs() const { return runs_; }
    bool operator==(const FrameSteps& o) const { return runs_ == o.runs_; }

private:
    std::vector<Run> runs_;
    std::vector<std::int64_t> ends_; // the last frame of each run
    std::int64_t frames_ = 0;
    mutable std::size_t lastRun_ = 0; // frames are mostly asked for in order
};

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
    FrameSteps steps;                         // the time step of each frame, in seconds
    std::map<std::int64_t, ReplayFrame> input;
    std::string finalDigest; // of the final snapshot as --dump writes it

    // Played by the built-in player (`player autoplay`), not by a person or a tap script.
    bool autoplay = false;

    std::int64_t frames() const { return steps.frames(); }
};

// The file's text, and back. Parsing throws std::invalid_argument naming the file, the line
// and the fault: another format version, a damaged or cut file, a bad value, more than the
// limits allow (ReplayTooLong for frames). Memory and time stay in proportion to the text.
std::string formatReplay(const Replay& replay);
Replay parseReplay(const std::string& text, const std::string& fileName,
                   const ReplayLimits& limits = {});
// Only the lines before the frames, unchecked by the digest: enough to say whose seed a
// replay plays on before deciding to read it whole. Throws as parseReplay does.
Replay parseReplayHeader(const std::string& text, const std::string& fileName);
// Through the checked reader: a pipe, a directory or a device is refused with its reason.
Replay readReplay(const std::string& path, const ReplayLimits& limits = {});
// Through a temporary file and a rename, never into a file or link already there; a replay
// this build would refuse to read is not written. Throws std::runtime_error.
void writeReplay(const std::string& path, const Replay& replay);

// A 64-bit FNV-1a digest as 16 hexadecimal digits.
std::string textDigest(std::string_view text);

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

// Presses the button of that name as a tap on the screen would: only where one shows it
// (in the camera's view, not under another button) and it takes presses. False, with the
// reason in `fault`, when no tap could have pressed it.
bool pressAsTapped(Engine& engine, const std::string& name, std::string& fault);

// The input of a replayed game: each frame answers as the recorded one did.
class ReplayInput final : public Input {
public:
    // `firstFrame`: the engine's frame before the replay's first, for a run's replay that
    // starts in the middle of a game.
    ReplayInput(const Replay& replay, const Engine& engine, std::int64_t firstFrame = 0)
        : replay_(replay), engine_(engine), firstFrame_(firstFrame) {}
    const std::vector<Touch>& touches() const override;
    bool keyDown(std::string_view name) const override;
    // Presses the frame's buttons; returns a line for each that found no button a tap on
    // the screen could reach there (in view, interactable, not under another).
    std::vector<std::string> beforeFrame(Engine& engine, std::int64_t frame);
    float stepSeconds(std::int64_t frame) const;

private:
    const ReplayFrame* current() const;
    const Replay& replay_;
    const Engine& engine_;
    std::int64_t firstFrame_;
    mutable std::vector<Touch> touches_;
    mutable std::int64_t touchesFrame_ = -1;
};

} // namespace hop
