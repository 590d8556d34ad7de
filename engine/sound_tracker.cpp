/*
 * Once a frame, looks for audio sources with a pending start, records and plays them, and
 * schedules the removal of one-shot objects. The removal delay comes from the clip's length, which
 * is read from its WAV header and cached by clip name.
 */
#include "engine/sound_tracker.h"

#include "engine/audio_system.h"
#include "engine/component_requests.h"
#include "engine/recording_services.h"
#include "engine/world.h"

#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace hop {

float SoundTracker::clipSeconds(const std::string& clip) {
    auto it = lengths_.find(clip);
    if (it != lengths_.end()) return it->second;
    float seconds = 1.0f;
    // C's stdio: a stream here would bring libc++'s locales into the page.
    std::FILE* in = std::fopen((assetsDir_ + "/" + clip).c_str(), "rb");
    if (!in) {
        // The fallback is cached too, so a missing file is not opened again.
        lengths_[clip] = seconds;
        return seconds;
    }
    auto read = [in](char* to, std::size_t n) { return std::fread(to, 1, n, in) == n; };
    auto skip = [in](off_t n) { return ::fseeko(in, n, SEEK_CUR) == 0; };
    char header[12];
    if (read(header, 12) && std::memcmp(header, "RIFF", 4) == 0 &&
        std::memcmp(header + 8, "WAVE", 4) == 0) {
        std::uint32_t byteRate = 0;
        char chunk[8];
        while (read(chunk, 8)) {
            std::uint32_t size;
            std::memcpy(&size, chunk + 4, 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                char fmt[16] = {};
                // At most 16 bytes are read, so a longer chunk cannot overrun the buffer; the rest
                // is skipped below. The byte rate sits at offset 8.
                bool whole = read(fmt, std::min<std::uint32_t>(size, 16));
                std::memcpy(&byteRate, fmt + 8, 4);
                if (!whole || (size > 16 && !skip(off_t{size} - 16))) break;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                // 88200 bytes of data at 44100 bytes per second give 2 s.
                if (byteRate > 0) seconds = static_cast<float>(size) / static_cast<float>(byteRate);
                // Chunks are padded to an even length: a size of 5 skips 6 bytes.
                break;
            } else if (!skip(off_t{size} + (size & 1))) {
                break;
            }
        }
    }
    std::fclose(in);
    lengths_[clip] = seconds;
    return seconds;
}

void SoundTracker::update(AudioSystem* audio) {
    world_.forEachAudioObject([&](Object o, ObjectData& d) {
        if (!ComponentRequests::takeStart(*d.audio)) return;
        if (!d.activeInHierarchy) return;
        // Recorded before the null check, so starts are logged even without an audio system.
        record_.add("sound", "play", d.audio->clip);
        if (audio) audio->play(o);
        // Looping sounds are never scheduled for removal. A 2 s clip at pitch 0.5 lasts 4 s; the
        // floor of 0.01 avoids dividing by zero.
        if (d.audio->destroyWhenDone && !d.audio->loop)
            o.destroy(clipSeconds(d.audio->clip) / std::max(d.audio->pitch, 0.01f));
    });
    if (audio) audio->update(world_);
}

} // namespace hop
