#pragma once
// Sound through OpenAL Soft. Each audio source that plays gets a voice that follows its
// volume, pitch and looping; clips are decoded once and shared. Without an audio device
// (a server, a container) it says so once and the game plays on silently.

#include "desktop/sound_decoder.h"
#include "engine/audio_system.h"
#include "platform/components.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace hop::desktop {

class OpenAlAudio final : public AudioSystem {
public:
    explicit OpenAlAudio(std::string assetsDir) : assetsDir_(std::move(assetsDir)) {}
    ~OpenAlAudio() override;
    OpenAlAudio(const OpenAlAudio&) = delete;
    OpenAlAudio& operator=(const OpenAlAudio&) = delete;

    // Opens the default device; false (after one warning line) when there is none.
    bool open();
    bool hasDevice() const { return context_ != nullptr; }

    // Decodes a clip into the shared cache; false with `error` set when it is unreadable.
    bool load(const std::string& clip, std::string& error);

    void play(Object source) override;
    void update(World& world) override;
    void clear() override;

    void setPaused(bool paused); // the window lost or regained focus

    // A clip whose file comes after the game has started (the page's music): until
    // arrived() it is no fault, and what plays it is silent.
    void expectLater(const std::string& clip);
    // Its file is in place: what is still playing it starts sounding at the next update.
    void arrived(const std::string& clip);
    bool sounding(Object source) const; // has a voice
    std::vector<Object> soundingObjects() const;

private:
    struct Clip {
        Pcm pcm;
        unsigned buffer = 0; // 0 until uploaded
        bool failed = false;
        std::string error;
    };
    struct Voice {
        Object object;
        unsigned source = 0;
    };
    Clip* clip(const std::string& name);
    unsigned bufferFor(Clip& c);
    unsigned takeSource();
    void release(Voice& v);
    void follow(const Voice& v, const AudioSource& a) const;

    std::string assetsDir_;
    std::map<std::string, Clip> clips_;
    std::vector<Voice> voices_;
    std::vector<unsigned> idleSources_;
    std::set<std::string> late_;
    std::vector<Object> waiting_;     // asked to play a late clip
    void* device_ = nullptr;          // ALCdevice
    void* context_ = nullptr;         // ALCcontext
    void (*pauseDevice_)() = nullptr; // alcDevicePauseSOFT, when the device offers it
    void (*resumeDevice_)() = nullptr;
    bool paused_ = false;
};

} // namespace hop::desktop
