// What the audio device and audio stream files share. Lock order: the device lock (one for all devices,
// also held by the mixing callback on SDL2's audio thread) before any stream's lock.
#pragma once
#include "sdl3/Sdl2.h"

#include <SDL3/SDL_audio.h>

#include <deque>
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
    // SDL2's stream turns converterSrc into converterDst; a new one is made whenever either changes, after
    // the old one was flushed into `ready`, so data keeps the format it was put in.
    sdl2::SDL_AudioStream* converter = nullptr;
    SDL_AudioSpec converterSrc {};
    SDL_AudioSpec converterDst {};
    SDL_AudioSpec converterNative {}; // what SDL2 makes; integer output is made from float by the layer
    Sint64 converterFramesIn = 0; // input frames the converter took
    Sint64 converterFramesOut = 0; // output frames read from it
    std::vector<Uint8> ready; // output of retired converters, read before the converter's own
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
