#include "engine/sound_tracker.h"

#include "engine/audio_system.h"
#include "engine/component_requests.h"
#include "engine/recording_services.h"
#include "engine/world.h"

#include <cstring>
#include <fstream>

namespace hop {

float SoundTracker::clipSeconds(const std::string& clip) {
    auto it = lengths_.find(clip);
    if (it != lengths_.end()) return it->second;
    float seconds = 1.0f;
    std::ifstream in(assetsDir_ + "/" + clip, std::ios::binary);
    char header[12];
    if (in.read(header, 12) && std::memcmp(header, "RIFF", 4) == 0 &&
        std::memcmp(header + 8, "WAVE", 4) == 0) {
        std::uint32_t byteRate = 0;
        char chunk[8];
        while (in.read(chunk, 8)) {
            std::uint32_t size;
            std::memcpy(&size, chunk + 4, 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                char fmt[16] = {};
                in.read(fmt, std::min<std::uint32_t>(size, 16));
                std::memcpy(&byteRate, fmt + 8, 4);
                if (size > 16) in.seekg(size - 16, std::ios::cur);
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                if (byteRate > 0) seconds = static_cast<float>(size) / static_cast<float>(byteRate);
                break;
            } else {
                in.seekg(size + (size & 1), std::ios::cur);
            }
        }
    }
    lengths_[clip] = seconds;
    return seconds;
}

void SoundTracker::update(AudioSystem* audio) {
    world_.forEachAudioObject([&](Object o, ObjectData& d) {
        if (!ComponentRequests::takeStart(*d.audio)) return;
        if (!d.activeInHierarchy) return;
        record_.add("sound", "play", d.audio->clip);
        if (audio) audio->play(o);
        if (d.audio->destroyWhenDone && !d.audio->loop)
            o.destroy(clipSeconds(d.audio->clip) / std::max(d.audio->pitch, 0.01f));
    });
    if (audio) audio->update(world_);
}

} // namespace hop
