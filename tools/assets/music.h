/*
 * Synthesises the background tune and saves it as music.wav. makeMusic walks through the chords
 * bar by bar and calls one add function per instrument, then lays the melody on top. Each add
 * function builds a formula of time since the note began and hands it to Loop::add, which sums it
 * into the shared buffer. Because notes are only added, levels are settled once at the end by
 * normalise. The snare and hats draw from one Rng, so the order of those calls decides their
 * noise.
 */
#pragma once
// Part of the asset generator (tools/make_assets.cpp). The music loop.

#include "sounds.h"

namespace assets {

// Music: 8 bars of 4/4 at 120 bpm (16 s). Every voice writes into a circular buffer, so tails
// that run past the end continue at the start and the loop has no seam.

struct Loop {
    std::vector<double> samples;
    explicit Loop(double seconds) : samples(static_cast<size_t>(std::lround(seconds * kRate))) {}
    // Calls voice with the seconds since the note began, not the time in the loop. start must not
    // be negative, because it becomes an unsigned index.
    template <class Voice> void add(double start, double seconds, Voice voice) {
        const size_t first = static_cast<size_t>(std::lround(start * kRate));
        const size_t count = static_cast<size_t>(seconds * kRate);
        for (size_t i = 0; i < count; ++i)
            samples[(first + i) % samples.size()] += voice(static_cast<double>(i) / kRate);
    }
};

constexpr double kBeat = 0.5;

// beat and beats are counted in beats, note as a MIDI number. The extra 0.05 s leaves room for the
// release, which has dropped to about 1.5 percent when the note is cut.
inline void addBass(Loop& loop, double beat, double beats, double note) {
    const double hz = midiHz(note), length = beats * kBeat;
    loop.add(beat * kBeat, length + 0.05, [=](double t) {
        // A 5 ms rise avoids a click, then the level settles from 1 towards 0.45 and fades quickly
        // once length is over.
        const double env = std::min(1.0, t / 0.005) * (0.45 + 0.55 * std::exp(-t / 0.12)) *
                           (t > length ? std::exp(-(t - length) / 0.012) : 1.0);
        const double p = kTau * hz * t;
        return 0.3 * env * (std::sin(p) + 0.45 * std::sin(2 * p) + 0.18 * std::sin(3 * p));
    });
}

inline void addStab(Loop& loop, double beat, double note) {
    const double hz = midiHz(note);
    loop.add(beat * kBeat, 0.3, [=](double t) {
        const double env =
            std::min(1.0, t / 0.004) * std::exp(-t / 0.07) * std::min(1.0, (0.3 - t) / 0.02);
        const double p = kTau * hz * t;
        // The first three partials of a triangle wave: odd harmonics with alternating signs and
        // levels of 1/n squared.
        return 0.06 * env * (std::sin(p) - std::sin(3 * p) / 9.0 + std::sin(5 * p) / 25.0);
    });
}

inline void addPad(Loop& loop, double beat, double beats, double note) {
    const double hz = midiHz(note), length = beats * kBeat;
    // The 0.3 s release overlaps the 0.25 s rise of the next bar's pad, so the chords melt into
    // each other.
    loop.add(beat * kBeat, length + 0.3, [=](double t) {
        const double env =
            std::min(1.0, t / 0.25) * (t > length ? std::max(0.0, 1 - (t - length) / 0.3) : 1.0);
        const double p = kTau * hz * t;
        return 0.025 * env * (std::sin(p) + 0.3 * std::sin(2 * p + 0.4 * std::sin(kTau * 0.7 * t)));
    });
}

inline void addLead(Loop& loop, double beat, double beats, double note) {
    // Stopping 0.03 s early separates repeated notes, such as the two 76s at beats 16 and 16.5; a
    // half-beat note sounds for 0.25 - 0.03 = 0.22 s before its release.
    const double hz = midiHz(note), length = beats * kBeat - 0.03;
    loop.add(beat * kBeat, length + 0.08, [=](double t) {
        const double env = std::min(1.0, t / 0.01) * (0.65 + 0.35 * std::exp(-t / 0.08)) *
                           (t > length ? std::exp(-(t - length) / 0.015) : 1.0);
        const double vibrato = t > 0.12 ? 0.0035 * std::sin(kTau * 5.5 * t) : 0.0;
        const double p = kTau * hz * t * (1 + vibrato);
        return 0.2 * env * (std::sin(p) + 0.3 * std::sin(2 * p) + 0.12 * std::sin(3 * p));
    });
}

inline void addKick(Loop& loop, double beat) {
    loop.add(beat * kBeat, 0.3, [](double t) {
        // The integral of a pitch that falls from 45 + 65 = 110 Hz towards 45 Hz. Multiplying the
        // falling pitch by t instead would bend it wrongly.
        const double phase = kTau * (45.0 * t + 65.0 * 0.04 * (1 - std::exp(-t / 0.04)));
        return 0.45 * std::min(1.0, t / 0.002) * std::exp(-t / 0.09) * std::sin(phase);
    });
}

inline void addSnare(Loop& loop, double beat, Rng& rng) {
    std::vector<double> hiss(static_cast<size_t>(0.2 * kRate));
    OnePole low, lower;
    for (double& h : hiss) {
        const double n = noise(rng);
        // The difference of two low-passes keeps roughly the band from 900 to 5000 Hz. The noise
        // is prepared beforehand because the filters need their samples in order.
        h = low.run(n, 5000) - lower.run(n, 900);
    }
    loop.add(beat * kBeat, 0.2, [hiss](double t) {
        // The limit keeps the index inside the buffer should rounding carry it past the end.
        const size_t i = std::min(hiss.size() - 1, static_cast<size_t>(t * kRate));
        const double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.045);
        return 0.22 * env * hiss[i] + 0.1 * std::sin(kTau * 190 * t) * env;
    });
}

inline void addHat(Loop& loop, double beat, double gain, Rng& rng) {
    std::vector<double> hiss(static_cast<size_t>(0.06 * kRate));
    OnePole low;
    for (double& h : hiss) {
        const double n = noise(rng);
        // Subtracting the low-passed part leaves the high hiss.
        h = n - low.run(n, 6000);
    }
    loop.add(beat * kBeat, 0.06, [hiss, gain](double t) {
        const size_t i = std::min(hiss.size() - 1, static_cast<size_t>(t * kRate));
        return gain * std::min(1.0, t / 0.001) * std::exp(-t / 0.014) * hiss[i];
    });
}

inline void makeMusic(const Output& out) {
    Loop loop(16.0);
    Rng rng(505);
    // C G Am F C G F G, one chord per bar.
    struct Chord {
        double root;
        std::array<double, 3> triad;
    };
    // Notes are MIDI numbers. The triads are inverted so that they stay between 62 and 72 and move
    // in small steps from bar to bar.
    const std::array<Chord, 8> chords{{{48, {64, 67, 72}},
                                       {43, {62, 67, 71}},
                                       {45, {64, 69, 72}},
                                       {41, {65, 69, 72}},
                                       {48, {64, 67, 72}},
                                       {43, {62, 67, 71}},
                                       {41, {65, 69, 72}},
                                       {43, {62, 67, 71}}}};
    for (int bar = 0; bar < 8; ++bar) {
        const Chord& chord = chords[static_cast<size_t>(bar)];
        const double b = bar * 4.0;
        // Bass: root, octave bounce, fifth.
        const std::array<std::pair<double, double>, 6> bass{
            {{0, 0}, {1, 12}, {1.5, 0}, {2, 7}, {3, 12}, {3.5, 7}}};
        for (size_t k = 0; k < bass.size(); ++k) {
            // A bass note lasts until the next one begins, and the last until the bar ends: 1,
            // 0.5, 0.5, 1, 0.5 and 0.5 beats.
            const double next = k + 1 < bass.size() ? bass[k + 1].first : 4.0;
            addBass(loop, b + bass[k].first, next - bass[k].first,
                    chord.root + 12 + bass[k].second);
        }
        for (double off : {0.5, 1.5, 2.5, 3.5})
            for (double note : chord.triad) addStab(loop, b + off, note);
        for (double note : chord.triad) addPad(loop, b, 4.0, note - 12);
        addKick(loop, b);
        addKick(loop, b + 2);
        addSnare(loop, b + 1, rng);
        addSnare(loop, b + 3, rng);
        // Eight hats per bar, half a beat apart, with the offbeats louder.
        for (int e = 0; e < 8; ++e) addHat(loop, b + e * 0.5, e % 2 ? 0.05 : 0.03, rng);
    }
    // Melody: (beat, length in beats, note).
    const std::vector<std::array<double, 3>> melody{
        {0, 1, 76},      {1, 0.5, 79},    {1.5, 0.5, 81},  {2, 1, 79},    {3, 1, 76},
        {4, 0.5, 74},    {4.5, 0.5, 76},  {5, 1, 74},      {6, 1, 71},    {7, 1, 67},
        {8, 1, 72},      {9, 0.5, 76},    {9.5, 0.5, 81},  {10, 1.5, 84}, {11.5, 0.5, 81},
        {12, 1, 79},     {13, 0.5, 77},   {13.5, 0.5, 76}, {14, 1, 74},   {15, 1, 72},
        {16, 0.5, 76},   {16.5, 0.5, 76}, {17, 1, 79},     {18, 1, 84},   {19, 0.5, 83},
        {19.5, 0.5, 84}, {20, 1, 86},     {21, 1, 83},     {22, 1.5, 79}, {23.5, 0.5, 74},
        {24, 1, 77},     {25, 0.5, 81},   {25.5, 0.5, 84}, {26, 1, 81},   {27, 1, 77},
        {28, 1, 79},     {29, 0.5, 74},   {29.5, 0.5, 76}, {30, 1, 74},   {31, 0.5, 71},
        {31.5, 0.5, 74}};
    for (const auto& n : melody) addLead(loop, n[0], n[1], n[2]);
    // Runs after the last voice, since only then is the true peak known. No end fades follow; they
    // would leave a dip at the seam.
    normalise(loop.samples, 0.5);
    writeWav(out.root / "sounds" / "music.wav", loop.samples);
}

} // namespace assets
