#pragma once
// Notices audio sources that start playing, records each start for the snapshot, hands it
// to the audio system, and removes one-shot sound objects once their clip has run.

#include "platform/object.h"

#include <map>
#include <string>
#include <vector>

namespace hop {

class World;
class AudioSystem;
class CallRecord;

class SoundTracker {
public:
    SoundTracker(World& world, CallRecord& record, std::string assetsDir)
        : world_(world), record_(record), assetsDir_(std::move(assetsDir)) {}

    void update(AudioSystem* audio); // once a frame
    void clear() {}
    float clipSeconds(const std::string& clip); // from the WAV header; 1 s when unreadable

private:
    World& world_;
    CallRecord& record_;
    std::string assetsDir_;
    std::map<std::string, float> lengths_;
};

} // namespace hop
