/*
 * Turns a sound file's bytes into interleaved 16-bit samples. decodeSoundFile reads the whole
 * file, looks at its first four bytes and hands everything to one of two decoders. WAV is parsed
 * here by walking its chunks; Ogg Vorbis goes through stb_vorbis. Both decoders fill the Pcm only
 * after their checks have passed, so a failure sets the error and leaves the caller's Pcm as it
 * was.
 */
#include "desktop/sound_decoder.h"

#include "engine/file_read.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wall"
#pragma clang diagnostic ignored "-Wextra"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The decoder's implementation, compiled here once; Debian ships the file as stb_vorbis.h.
#if __has_include("stb_vorbis.c")
#include "stb_vorbis.c"
#else
#include "stb_vorbis.h"
#endif
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace hop::desktop {

namespace {

// Built byte by byte, so the little-endian value is the same on any host and p needs no alignment:
// 44 AC 00 00 gives 44100.
std::uint32_t read32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t read16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool startsWith(const std::vector<unsigned char>& bytes, const char* magic) {
    std::size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

} // namespace

bool decodeWav(const std::vector<unsigned char>& bytes, Pcm& out, std::string& error) {
    if (bytes.size() < 12 || !startsWith(bytes, "RIFF") || std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    // A chunk is a 4-byte tag, a 4-byte size and a body; the walk starts after the 12-byte RIFF
    // header and ends when no full chunk header is left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const unsigned char* chunk = &bytes[at];
        std::size_t size = read32(chunk + 4);
        std::size_t body = at + 8;
        std::size_t available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            format = read16(chunk + 8);
            channels = read16(chunk + 10);
            rate = read32(chunk + 12);
            bits = read16(chunk + 22);
            // 0xfffe marks the extensible layout, where the real format code opens the sub-format
            // field, 24 bytes into the body; hence the 26 bytes required.
            if (format == 0xfffe && size >= 26 && available >= 26) format = read16(chunk + 32);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = size < available ? size : available; // a cut file plays what it has
            // The walk ends at the first data chunk, so a format chunk placed after it is not seen
            // and the file is refused below.
            break;
        }
        // Chunk bodies are padded to an even length: a size of 5 moves on by 6, keeping the next
        // tag aligned.
        at = body + size + (size & 1);
    }
    if (format != 1 || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate == 0) {
        error = "unsupported WAV format (PCM, 8 or 16 bit, mono or stereo only)";
        return false;
    }
    if (!data || dataSize == 0) {
        error = "WAV file has no sound data";
        return false;
    }
    out.channels = channels;
    out.sampleRate = static_cast<int>(rate);
    out.samples.clear();
    if (bits == 16) {
        // An odd last byte is dropped: 7 bytes make 3 samples.
        out.samples.resize(dataSize / 2);
        for (std::size_t i = 0; i < out.samples.size(); ++i)
            out.samples[i] = static_cast<std::int16_t>(read16(data + 2 * i));
    } else {
        // 8-bit WAV samples are unsigned with silence at 128, so 0 becomes -32768, 128 becomes 0
        // and 255 becomes 32512.
        out.samples.resize(dataSize);
        for (std::size_t i = 0; i < dataSize; ++i)
            out.samples[i] = static_cast<std::int16_t>((static_cast<int>(data[i]) - 128) * 256);
    }
    return true;
}

bool decodeOggVorbis(const std::vector<unsigned char>& bytes, Pcm& out, std::string& error) {
    int channels = 0, rate = 0;
    short* samples = nullptr;
    int frames = stb_vorbis_decode_memory(bytes.data(), static_cast<int>(bytes.size()), &channels,
                                          &rate, &samples);
    if (frames <= 0 || !samples || channels < 1 || channels > 2) {
        std::free(samples);
        error = "damaged or unsupported Ogg Vorbis data";
        return false;
    }
    out.channels = channels;
    out.sampleRate = rate;
    // The decoder counts frames per channel, so 1000 stereo frames are 2000 samples. They are
    // copied out because the buffer is malloc's and must be freed here.
    out.samples.assign(samples, samples + static_cast<std::size_t>(frames) * channels);
    std::free(samples);
    return true;
}

bool decodeSoundFile(const std::string& path, Pcm& out, std::string& error) {
    const std::optional<std::string> text = readFileIfReadable(path);
    if (!text) {
        error = "cannot open the file";
        return false;
    }
    const std::vector<unsigned char> bytes(text->begin(), text->end());
    if (startsWith(bytes, "OggS")) return decodeOggVorbis(bytes, out, error);
    if (startsWith(bytes, "RIFF")) return decodeWav(bytes, out, error);
    error = "neither WAV nor Ogg Vorbis";
    return false;
}

} // namespace hop::desktop
