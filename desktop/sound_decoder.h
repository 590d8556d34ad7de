#pragma once
// Sound files to 16-bit samples: WAV (PCM, 8 or 16 bit) and Ogg Vorbis.

#include <cstdint>
#include <string>
#include <vector>

namespace hop::desktop {

struct Pcm {
    int channels = 1;
    int sampleRate = 0;
    std::vector<std::int16_t> samples; // interleaved
};

// Returns false with `error` set (what is wrong, not which file) when the data is no sound.
bool decodeWav(const std::vector<unsigned char>& bytes, Pcm& out, std::string& error);
bool decodeOggVorbis(const std::vector<unsigned char>& bytes, Pcm& out, std::string& error);
// By content: "RIFF" is WAV, "OggS" is Ogg Vorbis.
bool decodeSoundFile(const std::string& path, Pcm& out, std::string& error);

} // namespace hop::desktop
