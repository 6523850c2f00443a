// What the mixer's files share: decoders produce interleaved float frames from an input.
#pragma once
#include <SDL3_mixer/SDL_mixer.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace mixer {

// The slow part of a seek, made by a source under the mixer's lock and run by the caller after it has
// let the lock go; the source takes the result back under the lock (Source::finishSeek).
class SeekWork
{
public:
    virtual ~SeekWork() = default;
    // False when the frame cannot be reached (it lies past the end). Throws nothing.
    virtual bool run() = 0;
};

// Work a source needs finished before it can go on, which a mixing thread waits for outside the lock.
class Pending
{
public:
    virtual ~Pending() = default;
    virtual void wait() = 0;
};

// One decoding pass over an input, in the decoder's own rate and channel count.
class Source
{
public:
    virtual ~Source() = default;
    // Up to `frames` interleaved frames into out; fewer (0 at the end) when the data runs out.
    virtual size_t read(float* out, size_t frames) = 0;
    // False leaves the source where it was: a frame past the end is refused, the end itself is not.
    virtual bool seek(Sint64 frame) = 0;
    // The work a seek to `frame` needs done outside the mixer's lock, or null when seek() is quick.
    virtual std::unique_ptr<SeekWork> prepareSeek(Sint64 /*frame*/) { return nullptr; }
    // After `work` (this source's own) ran: at its frame (true), or left where it was (false).
    virtual bool finishSeek(SeekWork& /*work*/) { return false; }
    // The source will be sought back to `frame` again and again (a loop start), each time it reaches
    // `passEnd` (-1: its end): one that can make that frame ready ahead of time may do so.
    virtual void returnsTo(Sint64 /*frame*/, Sint64 /*passEnd*/) { }
    // Work the source needs done before it has played `frames` more (a loop start still on its way),
    // or null.
    virtual std::shared_ptr<Pending> pendingWithin(Sint64 /*frames*/) { return nullptr; }
};

struct Opened {
    std::unique_ptr<Source> source;
    SDL_AudioSpec spec {}; // float, the decoder's rate and channels
    Sint64 frames = -1; // -1 unknown, -2 endless
    const char* decoder = nullptr;
};

// Tries each decoder, in the fixed order, on the data from io's current position. With ownIo the
// source closes io when it ends (or at once when nothing matched). False with the unknown-format error.
// Module decoders render at `renderFreq`.
bool openSource(SDL_IOStream* io, bool ownIo, int renderFreq, Opened& out);

// A source over frames somebody else keeps alive.
std::unique_ptr<Source> memorySource(const float* frames, Sint64 count, int channels);
// A mono sine wave; frames < 0 never ends.
std::unique_ptr<Source> sineSource(int hz, float amplitude, int freq, Sint64 frames);

// Decoded samples, from malloc: a buffer that grows as decoding goes on is grown in place.
struct FreeSamples {
    void operator()(float* samples) const noexcept { std::free(samples); }
};
using Samples = std::unique_ptr<float[], FreeSamples>;

// Decodes the whole of opened's source into `pcm` (`frames` frames), or refuses with SDL's error when
// that would hold more than an hour of audio or 512 MiB of samples.
bool predecodeAll(Opened& opened, Samples& pcm, Sint64& frames);

// Ends the thread that makes loop starts ready, once nothing is left for it to do; the next need
// starts it again.
void stopWorker();

int decoderCount();
const char* decoderName(int index);

} // namespace mixer
