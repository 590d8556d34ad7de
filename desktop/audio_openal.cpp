/*
 * Plays the game's sounds by giving each playing object an OpenAL source and keeping the two in
 * step. play() finds the decoded clip, uploads it on first use and starts a voice; update(), meant
 * to run regularly, copies the object's settings to its voice and takes the source back once the
 * sound is over. Freed sources go to an idle list for reuse. Clips still expected sit in a late
 * set, and objects that asked for one wait until update() can play them. Without an open context,
 * play() and update() do nothing.
 */
#include "desktop/audio_openal.h"

#include "desktop/quiet_stderr.h"

#include "engine/console.h"
#include "engine/world.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace hop::desktop {

namespace {

ALCdevice* asDevice(void* p) { return static_cast<ALCdevice*>(p); }

// alcDevicePauseSOFT and alcDeviceResumeSOFT of ALC_SOFT_pause_device, declared here
// because not every OpenAL (the browser's) ships the extension header.
using DevicePauseFunction = void (*)(ALCdevice*);
ALCcontext* asContext(void* p) { return static_cast<ALCcontext*>(p); }

// Voices beyond this wait for one to end; OpenAL Soft offers 256 sources by default.
constexpr std::size_t kMaxVoices = 64;

} // namespace

OpenAlAudio::~OpenAlAudio() {
    if (!context_) return;
    // Order matters: releasing detaches the buffers from the sources, as OpenAL will not delete a
    // buffer still in use. Both kinds must go while the context is current, and the device closes
    // last.
    for (Voice& v : voices_) release(v);
    if (!idleSources_.empty())
        alDeleteSources(static_cast<ALsizei>(idleSources_.size()), idleSources_.data());
    for (auto& [name, c] : clips_)
        if (c.buffer) alDeleteBuffers(1, &c.buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(asContext(context_));
    alcCloseDevice(asDevice(device_));
}

bool OpenAlAudio::open() {
    // The final 0 keeps a value the user has already set.
    setenv("ALSOFT_LOGLEVEL", "0", 0); // errors only through the line below, unless asked
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    {
        QuietStandardError quiet;
        device = alcOpenDevice(nullptr);
        context = device ? alcCreateContext(device, nullptr) : nullptr;
    }
    if (!context || !alcMakeContextCurrent(context)) {
        print(stderr, {"warning: no audio device; playing without sound\n"});
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
        return false;
    }
    // Stored only after everything has succeeded, so a non-null context_ means the context was
    // made current.
    device_ = device;
    context_ = context;
    if (alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) {
        pauseDevice_ =
            reinterpret_cast<void (*)()>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
        resumeDevice_ =
            reinterpret_cast<void (*)()>(alcGetProcAddress(device, "alcDeviceResumeSOFT"));
    }
    return true;
}

// Failed decodes are cached too, so a bad file is read once and its error kept. The pointer stays
// valid as more clips are added, because map entries do not move.
OpenAlAudio::Clip* OpenAlAudio::clip(const std::string& name) {
    auto it = clips_.find(name);
    if (it == clips_.end()) {
        Clip c;
        c.failed = !decodeSoundFile(assetsDir_ + "/" + name, c.pcm, c.error);
        it = clips_.emplace(name, std::move(c)).first;
    }
    return &it->second;
}

bool OpenAlAudio::load(const std::string& name, std::string& error) {
    if (late_.count(name)) return true;
    Clip* c = clip(name);
    if (c->failed) error = c->error;
    return !c->failed;
}

unsigned OpenAlAudio::bufferFor(Clip& c) {
    if (c.buffer || c.failed) return c.buffer;
    // Clears any older error, so the check below sees only what this upload caused.
    alGetError();
    alGenBuffers(1, &c.buffer);
    ALenum format = c.pcm.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    alBufferData(c.buffer, format, c.pcm.samples.data(),
                 static_cast<ALsizei>(c.pcm.samples.size() * sizeof(std::int16_t)),
                 c.pcm.sampleRate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &c.buffer);
        c.buffer = 0;
        c.failed = true;
        c.error = "OpenAL refused the samples";
        return 0;
    }
    // The samples are not needed again: from now on the non-zero buffer is returned at the top.
    c.pcm.samples = {}; // OpenAL holds its own copy now
    return c.buffer;
}

// Reuses an idle source before making a new one. Returns 0 at the voice limit or when OpenAL has
// no more to give, and play() then starts nothing.
unsigned OpenAlAudio::takeSource() {
    if (!idleSources_.empty()) {
        unsigned s = idleSources_.back();
        idleSources_.pop_back();
        return s;
    }
    if (voices_.size() >= kMaxVoices) return 0;
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    return alGetError() == AL_NO_ERROR ? s : 0;
}

void OpenAlAudio::release(Voice& v) {
    if (!v.source) return;
    alSourceStop(v.source);
    // Detaches the clip, so the idle source does not hold on to its buffer.
    alSourcei(v.source, AL_BUFFER, 0);
    idleSources_.push_back(v.source);
    v.source = 0;
}

void OpenAlAudio::follow(const Voice& v, const AudioSource& a) const {
    // OpenAL needs a pitch above zero, so 0 becomes 0.01; a volume of 1.5 becomes 1.
    alSourcef(v.source, AL_GAIN, std::clamp(a.volume, 0.0f, 1.0f));
    alSourcef(v.source, AL_PITCH, std::max(a.pitch, 0.01f));
    alSourcei(v.source, AL_LOOPING, a.loop ? AL_TRUE : AL_FALSE);
}

void OpenAlAudio::play(Object source) {
    if (!context_) return;
    const AudioSource* a = source.audio();
    if (!a) return;
    if (late_.count(a->clip)) {
        // An object waits at most once, however often it asks.
        if (std::find(waiting_.begin(), waiting_.end(), source) == waiting_.end())
            waiting_.push_back(source);
        return;
    }
    Clip* c = clip(a->clip);
    unsigned buffer = bufferFor(*c);
    if (!buffer) return;
    // A source plays one clip at a time: playing again restarts it.
    auto it = std::find_if(voices_.begin(), voices_.end(),
                           [&](const Voice& v) { return v.object == source; });
    if (it == voices_.end()) {
        unsigned s = takeSource();
        if (!s) return;
        voices_.push_back({source, s});
        // push_back may have moved the voices, so the iterator is taken afresh.
        it = voices_.end() - 1;
    }
    // A source must be stopped before its buffer can be changed.
    alSourceStop(it->source);
    alSourcei(it->source, AL_BUFFER, static_cast<ALint>(buffer));
    follow(*it, *a);
    alSourcePlay(it->source);
}

void OpenAlAudio::update(World& world) {
    if (!context_) return;
    // Waiting objects come first, so a voice started here is already covered by the loop below.
    std::erase_if(waiting_, [&](Object o) {
        const ObjectData* d = world.data(o);
        if (!d || !d->audio || !d->activeInHierarchy || !d->audio->isPlaying()) return true;
        // Tested before play(), which would otherwise add to waiting_ while it is being filtered.
        if (late_.count(d->audio->clip)) return false;
        play(o);
        return true;
    });
    for (Voice& v : voices_) {
        const ObjectData* d = world.data(v.object);
        if (!d || !d->audio || !d->activeInHierarchy || !d->audio->isPlaying()) {
            release(v); // the object is gone, switched off, or its source stopped
            continue;
        }
        follow(v, *d->audio);
        ALint state = AL_STOPPED;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED && !paused_) release(v); // a one-shot clip ran out
    }
    // Released voices are dropped after the loop, as erasing inside it would upset the iteration.
    std::erase_if(voices_, [](const Voice& v) { return v.source == 0; });
}

void OpenAlAudio::clear() {
    waiting_.clear();
    if (!context_) return;
    for (Voice& v : voices_) release(v);
    voices_.clear();
}

void OpenAlAudio::expectLater(const std::string& clip) {
    // Has no effect on a clip already in the cache, even one that failed, so it must be called
    // before the first load.
    if (!clips_.count(clip)) late_.insert(clip);
}

// Nothing is decoded here; the next play or load of the clip reads the file.
void OpenAlAudio::arrived(const std::string& clip) { late_.erase(clip); }

bool OpenAlAudio::sounding(Object source) const {
    return std::any_of(voices_.begin(), voices_.end(),
                       [&](const Voice& v) { return v.object == source && v.source; });
}

std::vector<Object> OpenAlAudio::soundingObjects() const {
    std::vector<Object> objects;
    for (const Voice& v : voices_)
        if (v.source) objects.push_back(v.object);
    return objects;
}

void OpenAlAudio::setPaused(bool paused) {
    if (!context_ || paused == paused_) return;
    paused_ = paused;
    // Pausing the whole device needs both functions; otherwise each voice is paused by itself
    // below.
    if (pauseDevice_ && resumeDevice_) {
        auto call = reinterpret_cast<DevicePauseFunction>(paused ? pauseDevice_ : resumeDevice_);
        call(asDevice(device_));
        return;
    }
    for (const Voice& v : voices_) {
        ALint state = AL_STOPPED;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        // Only playing voices are paused and only paused ones resumed, so a clip that had already
        // ended is not started again.
        if (paused && state == AL_PLAYING) alSourcePause(v.source);
        if (!paused && state == AL_PAUSED) alSourcePlay(v.source);
    }
}

} // namespace hop::desktop
