/*
 * Synthesises the short game sounds and writes them as WAV files, and supplies the tools the music
 * uses too. Each make function fills a Sound with a sum of sines and filtered noise, shaped by
 * envelopes, and passes it to saveSound, which sets the level, softens the ends and writes the
 * file. Those that need noise create an Rng with a fixed seed of their own, so a sound comes out
 * the same whatever was made before it.
 */
#pragma once
// Part of the asset generator (tools/make_assets.cpp). The sound effects.

#include "drawing.h"

namespace assets {

// Sound: 16-bit mono PCM at 22050 Hz

constexpr int kRate = 22050;

struct Sound {
    std::vector<double> samples;
    // Samples start at zero, which the voices that add with += rely on.
    explicit Sound(double seconds) : samples(static_cast<size_t>(std::lround(seconds * kRate))) {}
    size_t size() const { return samples.size(); }
    double time(size_t i) const { return static_cast<double>(i) / kRate; }
};

// Note 69 is 440 Hz and 12 notes double the pitch, so 81 gives 880 Hz.
inline double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Appends the lowest byte first, as WAV requires: 22050 is 0x5622 and in four bytes becomes 22 56
// 00 00.
inline void putLe(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

// Builds the 44-byte header and the data in memory, then writes them at once. The target folder
// must already exist; any failure noticed ends the program.
inline void writeWav(const std::filesystem::path& path, const std::vector<double>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // Counts what follows this field: the other 36 header bytes plus the data.
    putLe(bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(bytes, 16, 4);
    putLe(bytes, 1, 2); // PCM
    putLe(bytes, 1, 2); // mono
    putLe(bytes, kRate, 4);
    // Bytes per second, then bytes per sample frame, then bits per sample; these three and the
    // factor 2 in dataBytes must change together.
    putLe(bytes, kRate * 2, 4);
    putLe(bytes, 2, 2);
    putLe(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    putLe(bytes, dataBytes, 4);
    for (double s : samples) {
        // Clamping comes first so that a loud sample flattens instead of wrapping to the opposite
        // sign.
        const long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
        // The cast through uint16_t keeps the two's complement bits: -1 becomes 0xFFFF.
        putLe(bytes, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, since writing to a failed stream leaves it failed.
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

inline void normalise(std::vector<double>& samples, double peak) {
    // A tiny start value instead of zero keeps silence from causing a division by zero.
    double highest = 1e-9;
    for (double s : samples) highest = std::max(highest, std::abs(s));
    for (double& s : samples) s *= peak / highest;
}

// Short fades at both ends so a one-shot never starts or stops with a click.
inline void fadeEnds(std::vector<double>& samples, double headSeconds, double tailSeconds) {
    const size_t head = static_cast<size_t>(headSeconds * kRate);
    const size_t tail = static_cast<size_t>(tailSeconds * kRate);
    // Checking the size as well allows sounds shorter than the fade; a fade of zero samples skips
    // the loop and so its division.
    for (size_t i = 0; i < head && i < samples.size(); ++i)
        samples[i] *= static_cast<double>(i) / head;
    for (size_t i = 0; i < tail && i < samples.size(); ++i)
        samples[samples.size() - 1 - i] *= static_cast<double>(i) / tail;
}

// Rises in a straight line to 1, then falls to 37 percent after each further decay seconds. Times
// before 0 give 0, so callers can delay a part by passing t minus its start.
inline double attackDecay(double t, double attack, double decay) {
    if (t < 0) return 0;
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

// A low-pass filter that moves state a fraction of the way to each input. It remembers the past,
// so each signal needs its own object and must be fed in order.
struct OnePole {
    double state = 0;
    double run(double input, double cutoffHz) {
        // Worked out on every call, so the cutoff may change while running, as in makeDeath. At
        // 2500 Hz k is about 0.51.
        const double k = 1.0 - std::exp(-kTau * cutoffHz / kRate);
        state += k * (input - state);
        return state;
    }
};

inline double noise(Rng& rng) { return rng.unit() * 2.0 - 1.0; }

// Adds a bell note: a few partials, the higher ones dying faster. Partials above 10 kHz are
// left out so high notes do not alias.
inline void addBell(Sound& s, double start, double hz, double decay, double gain,
                    double brightness = 1.0) {
    const std::array<double, 4> ratios{1.0, 2.0, 3.0, 4.2};
    const std::array<double, 4> levels{1.0, 0.5, 0.25, 0.12};
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i) - start;
        if (t < 0) continue;
        double v = 0;
        for (size_t k = 0; k < ratios.size(); ++k) {
            // The ratios rise, so the first one too high ends the loop. Note 108 is 4186 Hz: 8372
            // Hz is kept, 12558 Hz is not.
            if (hz * ratios[k] > 10000.0) break;
            // brightness scales the overtones only; the fundamental keeps its full level.
            const double level = k == 0 ? 1.0 : levels[k] * brightness;
            v += level * attackDecay(t, 0.003, decay / (1.0 + 0.8 * static_cast<double>(k))) *
                 std::sin(kTau * hz * ratios[k] * t);
        }
        s.samples[i] += gain * v;
    }
}

// Changes s in place. Fading after normalising can only lower samples, so the peak never exceeds
// the requested one.
inline void saveSound(const Output& out, const std::string& name, Sound& s, double peak) {
    normalise(s.samples, peak);
    fadeEnds(s.samples, 0.002, 0.015);
    writeWav(out.root / "sounds" / name, s.samples);
}

inline void makeHop(const Output& out) {
    Sound s(0.15);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i), u = t / 0.15;
        // Glides by equal ratios, which the ear hears as even: 380 Hz at the start, about 616 Hz
        // halfway and 1000 Hz at the end.
        const double hz = 380.0 * std::exp(std::log(1000.0 / 380.0) * u);
        // Adding up the phase step by step keeps the wave continuous while the pitch changes.
        phase += kTau * hz / kRate;
        // The 0.15 in u must match the length of s, or the squared fade would miss zero at the end
        // or rise again after it.
        const double env = std::min(1.0, t / 0.004) * (1 - u) * (1 - u);
        s.samples[i] =
            env * (std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase));
    }
    saveSound(out, "hop.wav", s, 0.7);
}

inline void makeLand(const Output& out) {
    Sound s(0.12);
    Rng rng(101);
    OnePole lowpass;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i);
        // Drops from 170 Hz towards 60 Hz, which makes the thud.
        const double hz = 60.0 + 110.0 * std::exp(-t / 0.03);
        phase += kTau * hz / kRate;
        const double thud = std::sin(phase) * attackDecay(t, 0.002, 0.035);
        const double pluck = 0.35 * std::sin(kTau * 330 * t) * attackDecay(t, 0.001, 0.025);
        const double click = 0.5 * lowpass.run(noise(rng), 2500) * attackDecay(t, 0.0005, 0.006);
        s.samples[i] = thud + pluck + click;
    }
    saveSound(out, "land.wav", s, 0.75);
}

inline void makePerfect(const Output& out) {
    Sound s(0.3);
    addBell(s, 0.0, midiHz(88), 0.09, 0.8);  // E6
    addBell(s, 0.08, midiHz(93), 0.12, 1.0); // A6
    addBell(s, 0.08, midiHz(100), 0.07, 0.25, 0.5);
    saveSound(out, "perfect.wav", s, 0.7);
}

inline void makeDeath(const Output& out) {
    Sound s(0.6);
    Rng rng(202);
    OnePole lowpass, lowpass2;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i), u = t / 0.6;
        const double hz =
            700.0 * std::exp(std::log(110.0 / 700.0) * u) * (1 + 0.03 * std::sin(kTau * 12 * t));
        phase += kTau * hz / kRate;
        // u must not pass 1, because a negative base with exponent 1.5 gives NaN; the 0.6 in u
        // therefore has to match the length of s.
        const double tone = (std::sin(phase) + 0.3 * std::sin(3 * phase) / 3) *
                            std::min(1.0, t / 0.01) * std::pow(1 - u, 1.5) * 0.6;
        const double cutoff = 300.0 + 4700.0 * std::exp(-t / 0.15);
        // Two filters in a row cut the highs more steeply, while the cutoff sinks from 5000
        // towards 300 Hz and dulls the splash.
        const double splash = lowpass2.run(lowpass.run(noise(rng), cutoff), cutoff) *
                              attackDecay(t - 0.04, 0.012, 0.16) * 1.6;
        s.samples[i] = tone + splash;
    }
    saveSound(out, "death.wav", s, 0.8);
}

inline void makeStarSound(const Output& out) {
    Sound s(0.25);
    const std::array<double, 4> notes{96, 100, 103, 108}; // C7 E7 G7 C8
    for (size_t k = 0; k < notes.size(); ++k)
        addBell(s, 0.035 * static_cast<double>(k), midiHz(notes[k]), 0.05, 0.7);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i);
        // A high shimmer whose level pulses 30 times a second between 0 and 1, starting 0.05 s in.
        s.samples[i] += 0.12 * std::sin(kTau * 5274 * t) * (0.5 + 0.5 * std::sin(kTau * 30 * t)) *
                        attackDecay(t - 0.05, 0.02, 0.06);
    }
    saveSound(out, "star.wav", s, 0.6);
}

// A soft square-ish voice: odd harmonics below the Nyquist limit.
inline double squarish(double phase, double hz) {
    double v = 0;
    // Stops below about 10 kHz: note 100 is 2637 Hz, so only harmonics 1 and 3 sound.
    for (int n = 1; n <= 7 && n * hz < kRate / 2.2; n += 2)
        v += std::sin(n * phase) / (n * n * 0.7);
    return v;
}

inline void makeBonus(const Output& out) {
    Sound s(1.0);
    const std::array<double, 8> notes{72, 76, 79, 84, 88, 91, 96, 100};
    auto voice = [&](double start, double note, double decay, double gain) {
        const double hz = midiHz(note);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = s.time(i) - start;
            if (t < 0) continue;
            s.samples[i] += gain * attackDecay(t, 0.004, decay) * squarish(kTau * hz * t, hz);
        }
    };
    // The run starts a note every 0.08 s, the last at 0.56 s, and the closing chord follows at
    // 0.66 s.
    for (size_t k = 0; k < notes.size(); ++k)
        voice(0.08 * static_cast<double>(k), notes[k], 0.12, 0.6);
    for (double note : {84.0, 88.0, 91.0, 96.0}) voice(0.66, note, 0.14, 0.35);
    saveSound(out, "bonus.wav", s, 0.7);
}

inline void makeSpin(const Output& out) {
    Sound s(1.5);
    Rng rng(303);
    std::vector<double> ticks;
    // Each gap is 5.5 percent longer than the one before, so the ticks at 0, 0.045 and 0.092 s
    // slow down like a wheel. Stopping before 1.42 s leaves room for the last 0.06 s tick.
    for (double t = 0.0, gap = 0.045; t < 1.42; t += gap, gap *= 1.055) ticks.push_back(t);
    OnePole lowpass;
    std::vector<double> grit(s.size());
    // One noise track for the whole sound, indexed by absolute position, so the ticks cut
    // different pieces from it.
    for (double& g : grit) g = lowpass.run(noise(rng), 6000);
    for (size_t k = 0; k < ticks.size(); ++k) {
        const double hz = (k % 2 == 0) ? 2400.0 : 2100.0;
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = s.time(i) - ticks[k];
            if (t < 0 || t > 0.06) continue;
            s.samples[i] += std::sin(kTau * hz * t) * attackDecay(t, 0.0005, 0.012) +
                            0.8 * std::sin(kTau * 620.0 * t) * attackDecay(t, 0.001, 0.02) +
                            0.6 * grit[i] * attackDecay(t, 0.0003, 0.004);
        }
    }
    saveSound(out, "spin.wav", s, 0.8);
}

// A brassy voice: harmonics whose brightness follows the envelope.
inline void addBrass(Sound& s, double start, double length, double note, double gain) {
    const double hz = midiHz(note);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i) - start;
        if (t < 0 || t > length + 0.08) continue;
        const double env = std::min(1.0, t / 0.015) *
                           (t > length ? std::exp(-(t - length) / 0.02) : 1.0) *
                           (0.75 + 0.25 * std::exp(-t / 0.08));
        const double vibrato = t > 0.12 ? 0.004 * std::sin(kTau * 6 * t) : 0.0;
        const double phase = kTau * hz * t * (1 + vibrato);
        double v = 0;
        for (int n = 1; n <= 8 && n * hz < kRate / 2.2; ++n)
            v += std::sin(n * phase) * std::pow(env, 0.5 * n) / n;
        s.samples[i] += gain * env * v;
    }
}

inline void makeReward(const Output& out) {
    Sound s(0.8);
    addBrass(s, 0.00, 0.09, 67, 0.5);
    addBrass(s, 0.10, 0.09, 72, 0.5);
    addBrass(s, 0.20, 0.09, 76, 0.5);
    // The held chord ends at 0.30 + 0.42 + 0.08 = 0.8 s, exactly the length of s.
    addBrass(s, 0.30, 0.42, 79, 0.55);
    addBrass(s, 0.30, 0.42, 76, 0.3);
    addBrass(s, 0.30, 0.42, 72, 0.3);
    addBell(s, 0.30, midiHz(91), 0.25, 0.15);
    saveSound(out, "reward.wav", s, 0.75);
}

inline void makeButtonSound(const Output& out) {
    Sound s(0.06);
    Rng rng(404);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i);
        s.samples[i] = std::sin(kTau * 1100 * t) * attackDecay(t, 0.0008, 0.012) +
                       0.3 * std::sin(kTau * 2200 * t) * attackDecay(t, 0.0005, 0.006) +
                       0.25 * noise(rng) * attackDecay(t, 0.0002, 0.0015);
    }
    saveSound(out, "button.wav", s, 0.6);
}

} // namespace assets
