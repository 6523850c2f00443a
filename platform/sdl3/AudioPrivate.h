// What the audio device and audio stream files share. Lock order: the device lock (one for all devices,
// also held by the mixing callback on SDL2's audio thread) before any stream's lock.
#pragma once
#include "sdl3/Sdl2.h"

#include "sdl3/AudioResample.h"

#include <SDL3/SDL_audio.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct SDL_AudioStream {
    struct Chunk {
        SDL_AudioSpec spec; // the input format the bytes were put in
        std::vector<Uint8> bytes;
        size_t offset = 0; // bytes converted already
        bool endsSound = false; // flushed after it: a resampler finishes against silence there
    };

    std::recursive_mutex lock;
    SDL_AudioSpec src {}; // a format of 0: not set yet
    SDL_AudioSpec dst {};
    // Input not converted yet, each chunk in the format it was put in: it is converted as it is read,
    // no more than a read asks for, into whatever the output format is then.
    std::deque<Chunk> pending;
    // Changes the rate of input in `converterSrc` (in its own channels) into `converterRate`. It ends,
    // finishing against silence, at a flush, where the input format changes, or when the output rate
    // does; a spent one is kept until the next starts, which then shares its filter table.
    std::unique_ptr<sdl3audio::Resampler> resampler;
    SDL_AudioSpec converterSrc {};
    int converterRate = 0;
    bool resamplerEnded = false;
    std::vector<float> scratch; // float samples on their way through
    SDL_AudioStreamCallback getCallback = nullptr;
    void* getUserdata = nullptr;
    SDL_AudioStreamCallback putCallback = nullptr;
    void* putUserdata = nullptr;

    // Guarded by the device lock.
    SDL_AudioDeviceID device = 0; // the logical device it is bound to, 0 when unbound
    SDL_AudioDeviceID ownedDevice = 0; // opened with the stream; closed when the stream is destroyed
};

namespace sdl3audio {

inline int frameBytes(const SDL_AudioSpec& spec) { return int(SDL_AUDIO_BYTESIZE(spec.format)) * spec.channels; }

std::recursive_mutex& deviceLock();

// Checks one side's format; sets the error naming `side` ("source", "destination", "device").
bool checkSpec(const SDL_AudioSpec& spec, const char* side);

// Float samples (nominally -1 to 1) in `format`; integer formats clip at full scale.
void writeFloatSamples(const float* in, size_t count, SDL_AudioFormat format, Uint8* out);

// The output side of a stream bound to a playback device. Caller holds the device lock.
void setBoundOutput(SDL_AudioStream* stream, const SDL_AudioSpec& spec);

// SDL_GetAudioStreamData without the argument checks: runs the get callback, then reads.
int readStream(SDL_AudioStream* stream, void* buf, int len);

// Forgets every device after SDL2's audio subsystem has ended (SDL2 closed its devices); streams are
// unbound and stay valid.
void audioSubsystemEnded();

} // namespace sdl3audio
