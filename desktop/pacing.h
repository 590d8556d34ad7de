#pragma once
// Frame pacing: when each frame is due, how a late frame re-anchors the schedule, the
// sleep that waits for a deadline, and the figures printed at exit. Times are integer
// nanoseconds on CLOCK_MONOTONIC, so the arithmetic is exact.

#include <cstdint>
#include <vector>

namespace hop::desktop {

using Nanoseconds = std::int64_t;

constexpr Nanoseconds kNanosecondsPerSecond = 1'000'000'000;

Nanoseconds secondsToNanoseconds(double seconds);

class FramePacer {
public:
    // A frame began at `now`; returns when the next one is due, `period` later. Frames that
    // wake a little late keep the schedule (no drift); a frame later than the tolerance
    // re-anchors it on its own start, so the frames after it do not rush to catch up.
    Nanoseconds frameBegan(Nanoseconds now, Nanoseconds period);
    Nanoseconds due() const { return due_; }
    bool anchored() const { return anchored_; }
    void reset() { anchored_ = false; } // after a pause: the next frame starts a schedule

    // Lateness tolerated before re-anchoring, as a share of the period.
    static constexpr Nanoseconds kToleranceDivisor = 4;

private:
    Nanoseconds due_ = 0;
    bool anchored_ = false;
};

// The time between frame starts, and the frame time handed to the engine.
class FrameTimer {
public:
    // A frame began at `now`: its interval since the last one (0 for the first).
    Nanoseconds frameBegan(Nanoseconds now);
    void reset() { last_ = -1; }

private:
    Nanoseconds last_ = -1;
};

// Seconds for the engine: the measured interval, or the target for the first frame,
// clamped as the engine clamps a stall.
float frameSeconds(Nanoseconds interval, Nanoseconds period);

// Logic frames of a fixed length behind a display that calls back at its own rate: each
// callback runs as many whole frames as the time since the last one holds, and the rest
// waits for the next callback. After a stall only a capped number run, and the time
// beyond is dropped, so a long pause never turns into a spiral of catching up.
class FixedStepClock {
public:
    // A callback at `now`: how many frames of `period` to run before drawing. The first
    // callback (and the first after reset) runs one, so there is always a picture.
    int framesDue(Nanoseconds now, Nanoseconds period);
    void reset() { last_ = -1; } // after a pause: the time away is not a frame

    // The most time one callback catches up: a tenth of a second, as the engine clamps a
    // stalled frame, so a slow display runs at most 30 frames of 1/300 s before a picture.
    static constexpr Nanoseconds kMaxCatchUp = kNanosecondsPerSecond / 10;

private:
    Nanoseconds last_ = -1;
    Nanoseconds owed_ = 0; // time not yet run as frames
};

struct PacingFigures {
    std::size_t frames = 0;
    double medianMs = 0;
    double percentile99Ms = 0;
    double largestMs = 0;
};

PacingFigures summarize(std::vector<Nanoseconds> intervals);

// Waits for a deadline: sleeps to shortly before it, then spins the rest, because a sleep
// alone wakes tens of microseconds (and now and then milliseconds) late.
class Sleeper {
public:
    static constexpr Nanoseconds kSpinMargin = 200'000;
    static Nanoseconds now();
    void waitUntil(Nanoseconds deadline) const;
};

} // namespace hop::desktop
