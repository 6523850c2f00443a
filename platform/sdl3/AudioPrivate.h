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
    };

    std::recursive_mutex lock;
    SDL_AudioSpec src {}; // a format of 0: not set yet
    SDL_AudioSpec dst {};
    std::deque<Chunk> pending; // input the converter has not taken yet
    // Changes the rate of input in converterSrc into converterDst; a new one is made whenever either
    // changes, after the old one was flushed into `ready`, so data keeps the format it was put in.
    // Input at the output rate is converted straight into `ready`.
    std::unique_ptr<sdl3audio::Resampler> resampler;
    SDL_AudioSpec converterSrc {};
    SDL_AudioSpec converterDst {};
    std::vector<float> scratch; // float samples on their way through
    std::vector<Uint8> ready; // converted output, read before the resampler's
    size_t readyOffset = 0;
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
