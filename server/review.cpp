/*
 * Plays leading players' best runs again in a fresh engine and prints what that shows beside the
 * counts the store keeps. listForReview walks the board's top rows and hands each best replay to
 * runSignals, which steps the engine frame by frame and compares the report before a step with the
 * one after it. A replay that fails with a standard exception becomes a line with the reason, so
 * the listing goes on; an error from the store itself ends it.
 */
#include "server/review.h"

#include "app/replay.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "run/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

namespace hop {

RunSignals runSignals(const VerifyContext& context, const std::string& replayText) {
    RunSignals s;
    if (replayText.empty()) {
        s.fault = "no replay kept";
        return s;
    }
    try {
        Replay replay = parseReplay(replayText, "replay");
        resetAllStatics();
        EngineConfig config;
        config.contentDir = context.contentDir;
        config.seed = replay.seed;
        config.deployment = context.deployment;
        Engine engine(config);
        engine.recorders().log.echo = false;
        ReplayInput input(replay, engine);
        engine.setInput(&input);
        engine.loadScene(replay.scene);
        std::vector<double> delays;
        double openedAt = -1;
        double time = 0;
        // The state the coming frame's tap meets; each step's report then takes its place.
        RunReport before = readRunReport();
        for (std::int64_t frame = 1; frame <= replay.frames(); ++frame) {
            if (!input.beforeFrame(engine, frame).empty()) break;
            // Holds the time the lock was first seen open, and -1 while it is shut. Opened at 1.20
            // s and tapped at 1.45 s gives 250 ms; a tap on the opening frame gives 0.
            if (before.canHop && openedAt < 0) openedAt = time;
            if (!before.canHop) openedAt = -1;
            auto it = replay.input.find(frame);
            const bool began = it != replay.input.end() &&
                               std::count(it->second.touches.begin(), it->second.touches.end(),
                                          TouchPhase::Began) > 0;
            if (began && before.canHop && !before.bonus && openedAt >= 0)
                delays.push_back((time - openedAt) * 1000);
            const float step = input.stepSeconds(frame);
            engine.step(step);
            time += step;
            RunReport after = readRunReport();
            // Only a gain of exactly 1 or 3 outside a bonus counts as a landing, and 3 as a
            // perfect one.
            const int gained = after.score - before.score;
            if (!before.bonus && !after.bonus && (gained == 1 || gained == 3)) {
                ++s.landings;
                if (gained == 3) ++s.perfect;
            }
            before = after;
            if (after.over) break;
        }
        s.score = before.score;
        s.taps = static_cast<int>(delays.size());
        if (!delays.empty()) {
            std::vector<double> sorted = delays;
            std::sort(sorted.begin(), sorted.end());
            // The upper middle for an even count: of 180, 200, 240 and 300, index 2 gives 240.
            s.tapMedianMs = sorted[sorted.size() / 2];
            double mean = 0, squares = 0;
            for (double d : delays) mean += d;
            mean /= static_cast<double>(delays.size());
            for (double d : delays) squares += (d - mean) * (d - mean);
            // Divides by the full count: 200 and 300 give a spread of 50, a single tap 0.
            s.tapSpreadMs = std::sqrt(squares / static_cast<double>(delays.size()));
        }
        // Set last, so a throw above leaves it false even when some counts are filled in.
        s.played = true;
    } catch (const std::exception& e) {
        s.fault = e.what();
    }
    return s;
}

void listForReview(BoardStore& store, const VerifyContext& context, const std::string& board,
                   int count, std::int64_t expiredBefore, std::ostream& out) {
    out << "rank player score timed runs refused abandoned perfect-share taps "
           "tap-median-ms tap-spread-ms\n";
    for (const RankedScore& r : store.top(board, count)) {
        PlayerCounts c = store.playerCounts(r.player, expiredBefore);
        RunSignals s = runSignals(context, store.bestReplay(board, r.player));
        // snprintf cuts what does not fit, and four dashes stand in for the four measured columns.
        char line[512];
        if (s.played)
            std::snprintf(line, sizeof line, "%lld %s %lld %s %lld %lld %lld %.2f %d %.0f %.0f",
                          static_cast<long long>(r.rank), r.player.c_str(),
                          static_cast<long long>(r.score), r.timed ? "yes" : "no",
                          static_cast<long long>(c.runs), static_cast<long long>(c.refused),
                          static_cast<long long>(c.expired), s.perfectShare(), s.taps,
                          s.tapMedianMs, s.tapSpreadMs);
        else
            std::snprintf(line, sizeof line, "%lld %s %lld %s %lld %lld %lld - - - - (%s)",
                          static_cast<long long>(r.rank), r.player.c_str(),
                          static_cast<long long>(r.score), r.timed ? "yes" : "no",
                          static_cast<long long>(c.runs), static_cast<long long>(c.refused),
                          static_cast<long long>(c.expired), s.fault.substr(0, 200).c_str());
        out << line << '\n';
    }
}

} // namespace hop
