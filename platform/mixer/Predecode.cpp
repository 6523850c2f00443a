// Predecoding: a whole input decoded into memory, within a limit on what that may hold.
#include "mixer/MixerPrivate.h"
#include "sdl3/NoThrow.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_error.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace mixer {

namespace {

// What one predecode may produce: an hour of audio, and never more than 512 MiB of samples. A few
// kilobytes can decode to far more (a module that plays for days, a FLAC stream of constant
// frames), all of which would be held at once.
constexpr Sint64 kMaxPredecodeSeconds = 3600;
constexpr size_t kMaxPredecodeBytes = size_t(512) << 20;
// A lower ceiling the test hooks may set (0: none), so that a fuzzer's unit stays short.
std::atomic<size_t> g_predecodeCeilingBytes { 0 };
constexpr const char* kTextTooLong
    = "Audio decodes to more than %lld frames (an hour, or 512 MiB of samples): too long to predecode";
constexpr size_t kProbeFrames = 1024; // asked for once the buffer is full
constexpr size_t kMinGrowthFrames = 16384;

// The most frames one predecode of this spec may hold.
size_t predecodeLimit(const SDL_AudioSpec& spec)
{
    const size_t ceiling = g_predecodeCeilingBytes.load(std::memory_order_relaxed);
    const size_t bytes = ceiling > 0 ? std::min(ceiling, kMaxPredecodeBytes) : kMaxPredecodeBytes;
    const Sint64 byTime = kMaxPredecodeSeconds * Sint64(spec.freq);
    const Sint64 bySize = Sint64(bytes / (sizeof(float) * size_t(spec.channels)));
    return size_t(std::min(byTime, bySize));
}

// Decoded frames in one buffer that grows where the data goes on past it. Growing reallocates: a large
// block, one the C library maps on its own, has its pages moved rather than copied, so its audio is
// never held twice, and a declared length that falls short (a module's is an estimate) costs a growth,
// not a second copy of everything. A block small enough to live on the heap may be copied as it grows.
struct Growing {
    Samples samples;
    size_t channels = 0;
    size_t capacity = 0; // frames
    size_t frames = 0;

    // False when the system cannot give that much; what was decoded stays as it was.
    bool resize(size_t to)
    {
        void* moved = std::realloc(samples.get(), to * channels * sizeof(float));
        if (!moved)
            return false;
        (void)samples.release();
        samples.reset(static_cast<float*>(moved));
        capacity = to;
        return true;
    }
    size_t room() const { return capacity - frames; }
    float* end() { return samples.get() + frames * channels; }

    // The frames, without room left over after them (a declared length longer than the data).
    Samples take()
    {
        if (frames == 0)
            return nullptr;
        if (frames < capacity)
            resize(frames); // a smaller block that cannot be had leaves the larger one
        return std::move(samples);
    }
};

// Decodes into the buffer, refusing as soon as one frame past `limit` comes out.
bool decodeGrowing(Opened& opened, size_t limit, Samples& pcm, Sint64& frames)
{
    Growing buffer;
    buffer.channels = size_t(opened.spec.channels);
    if (opened.frames > 0 && !buffer.resize(size_t(opened.frames)))
        return SDL_OutOfMemory();
    // Whether the data goes on once the buffer is full is asked of a small one, so that the end of
    // the data does not cost a growth that stays empty.
    std::vector<float> probe(kProbeFrames * buffer.channels);
    for (;;) {
        size_t n = 0;
        if (buffer.room() > 0) {
            n = opened.source->read(buffer.end(), buffer.room());
        } else {
            // One frame past the limit is enough to know the audio goes on.
            n = opened.source->read(probe.data(), std::min(kProbeFrames, limit + 1 - buffer.frames));
            if (n > 0) {
                // n is at most kProbeFrames and at most the frames left below the limit: it fits.
                const size_t more = std::min(std::max(buffer.frames / 4, kMinGrowthFrames), limit + 1 - buffer.frames);
                if (!buffer.resize(buffer.capacity + more))
                    return SDL_OutOfMemory();
                memcpy(buffer.end(), probe.data(), n * buffer.channels * sizeof(float));
            }
        }
        if (n == 0)
            break;
        buffer.frames += n;
        if (buffer.frames > limit) {
            SDL_SetError(kTextTooLong, static_cast<long long>(limit));
            return false;
        }
    }
    opened.source.reset();
    frames = Sint64(buffer.frames);
    pcm = buffer.take();
    return true;
}

} // namespace

// Refused at once when the decoder declares a length past the limit, else as soon as one frame past
// it comes out. A declared length is allocated from the start; past it, or without it, the buffer
// grows by a quarter of what came before, never past the limit.
bool predecodeAll(Opened& opened, Samples& pcm, Sint64& frames)
{
    const size_t limit = predecodeLimit(opened.spec);
    if (opened.frames > Sint64(limit)) {
        SDL_SetError(kTextTooLong, static_cast<long long>(limit));
        return false;
    }
    // Up to 512 MiB may be asked for at once, on the length a file declares: a refusal of that, or of
    // a decoder's own memory, is this load failing, never an exception through the C interface that
    // leaks the audio half made.
    try {
        return decodeGrowing(opened, limit, pcm, frames);
    } catch (...) {
        sdl3::setErrorFromException();
        return false;
    }
}

} // namespace mixer

void TvzPlatform::setPredecodeCeilingBytes(size_t bytes)
{
    mixer::g_predecodeCeilingBytes.store(bytes, std::memory_order_relaxed);
}
