#pragma once
// Where sound goes. The engine tells the audio system which sources started and asks it
// to follow their volume, pitch and lifetime; the desktop plays them with OpenAL.

#include "platform/object.h"

#include <string>

namespace hop {

class World;

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    virtual void play(Object source) = 0;  // its AudioSource just started
    virtual void update(World& world) = 0; // once a frame: volumes, pitches, stopped voices
    virtual void clear() = 0;              // a new scene: every voice stops
};

} // namespace hop
