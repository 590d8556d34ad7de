/*
 * Times frames on the monotonic clock: one class schedules deadlines, one measures intervals, one
 * turns elapsed time into whole logic frames, and one waits. The first three take the time as an
 * argument and keep only the last moment they need, so calls must come in time order.
 */
#include "desktop/pacing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <time.h>

namespace hop::desktop {

Nanoseconds secondsToNanoseconds(double seconds) {
    return static_cast<Nanoseconds>(
        std::llround(seconds * static_cast<double>(kNanosecondsPerSecond)));
}

Nanoseconds FramePacer::frameBegan(Nanoseconds now, Nanoseconds period) {
    // With a period of 16 ms the tolerance is 4: a frame due at 100 that begins at 103 puts the
    // next at 116, but one that begins at 105 puts it at 121.
    if (!anchored_ || now - due_ > period / kToleranceDivisor) due_ = now;
    anchored_ = true;
    due_ += period;
    return due_;
}

Nanoseconds FrameTimer::frameBegan(Nanoseconds now) {
    Nanoseconds interval = last_ < 0 ? 0 : now - last_;
    last_ = now;
    return interval;
}

int FixedStepClock::framesDue(Nanoseconds now, Nanoseconds period) {
    if (period <= 0) return 0;
    if (last_ < 0) {
        last_ = now;
        owed_ = 0;
        return 1;
    }
    // For a period of 10 ms and callbacks 16 ms apart, the first of them runs 1 frame and keeps 6
    // ms; the next owes 22, runs 2 and keeps 2.
    owed_ += std::max<Nanoseconds>(0, now - last_);
    last_ = now;
    if (owed_ > kMaxCatchUp) owed_ = kMaxCatchUp;
    Nanoseconds frames = owed_ / period;
    owed_ -= frames * period;
    return static_cast<int>(frames);
}

float frameSeconds(Nanoseconds interval, Nanoseconds period) {
    // An interval of zero marks the first frame, so the period stands in for it.
    Nanoseconds used = interval > 0 ? interval : period;
    double seconds = static_cast<double>(used) / static_cast<double>(kNanosecondsPerSecond);
    return static_cast<float>(std::min(seconds, 0.1));
}

PacingFigures summarize(std::vector<Nanoseconds> intervals) {
    PacingFigures f;
    f.frames = intervals.size();
    if (intervals.empty()) return f;
    std::sort(intervals.begin(), intervals.end());
    auto ms = [](Nanoseconds n) { return static_cast<double>(n) / 1e6; };
    auto rank = [&](double share) {
        // Nearest rank: the smallest value with at least `share` of the intervals at or below it.
        auto index =
            static_cast<std::size_t>(std::ceil(share * static_cast<double>(intervals.size())));
        return intervals[std::clamp<std::size_t>(index, 1, intervals.size()) - 1];
    };
    f.medianMs = ms(rank(0.5));
    f.percentile99Ms = ms(rank(0.99));
    f.largestMs = ms(intervals.back());
    return f;
}

Nanoseconds Sleeper::now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<Nanoseconds>(t.tv_sec) * kNanosecondsPerSecond + t.tv_nsec;
}

void Sleeper::waitUntil(Nanoseconds deadline) const {
    Nanoseconds wake = deadline - kSpinMargin;
    if (now() < wake) {
        timespec t{};
        t.tv_sec = static_cast<time_t>(wake / kNanosecondsPerSecond);
        t.tv_nsec = static_cast<long>(wake % kNanosecondsPerSecond);
        // The wake time is absolute, so sleeping again after a signal does not lengthen the wait.
        // A deadline already past skips both loops.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        }
    }
    while (now() < deadline) {
    }
}

} // namespace hop::desktop
