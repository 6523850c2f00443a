// Predecoding: a whole input decoded into memory, within a limit on what that may hold.
#include "mixer/MixerPrivate.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_error.h>

#include <algorithm>
#include <atomic>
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
constexpr size_t kProbeFrames = 1024; // asked for once a piece is full
constexpr size_t kMinPieceFrames = 16384;

// The most frames one predecode of this spec may hold.
size_t predecodeLimit(const SDL_AudioSpec& spec)
{
    const size_t ceiling = g_predecodeCeilingBytes.load(std::memory_order_relaxed);
    const size_t bytes = ceiling > 0 ? std::min(ceiling, kMaxPredecodeBytes) : kMaxPredecodeBytes;
    const Sint64 byTime = kMaxPredecodeSeconds * Sint64(spec.freq);
    const Sint64 bySize = Sint64(bytes / (sizeof(float) * size_t(spec.channels)));
    return size_t(std::min(byTime, bySize));
}

// Decoded frames in pieces, each written once by the decoder and copied at most once more, when
// they are joined: growing one buffer would copy everything decoded so far at every growth.
struct Pieces {
    struct Piece {
        std::unique_ptr<float[]> samples;
        size_t capacity = 0; // frames
        size_t used = 0;
    };
    std::vector<Piece> list;
    size_t channels = 0;
    size_t frames = 0;

    void add(size_t capacity)
    {
        list.push_back({ std::make_unique_for_overwrite<float[]>(capacity * channels), capacity, 0 });
    }
    // Room left in the last piece, in frames.
    size_t room() const { return list.empty() ? 0 : list.back().capacity - list.back().used; }
    float* end() { return list.back().samples.get() + list.back().used * channels; }
    void grow(size_t n)
    {
        list.back().used += n;
        frames += n;
    }

    // All frames in one buffer. A single piece is kept as it is unless much of it went unused (a
    // declared length longer than the data), which would otherwise stay allocated with the audio.
    std::unique_ptr<float[]> join()
    {
        if (frames == 0)
            return nullptr;
        if (list.size() == 1 && list[0].capacity - list[0].used <= list[0].capacity / 8)
            return std::move(list[0].samples);
        auto all = std::make_unique_for_overwrite<float[]>(frames * channels);
        float* at = all.get();
        for (Piece& piece : list) {
            if (piece.used > 0)
                memcpy(at, piece.samples.get(), piece.used * channels * sizeof(float));
            at += piece.used * channels;
            piece.samples.reset();
        }
        return all;
    }
};

// Decodes into pieces, refusing as soon as one frame past `limit` comes out. Allocations throw.
bool decodeIntoPieces(Opened& opened, size_t limit, std::unique_ptr<float[]>& pcm, Sint64& frames)
{
    Pieces pieces;
    pieces.channels = size_t(opened.spec.channels);
    if (opened.frames > 0)
        pieces.add(size_t(opened.frames));
    // Whether the data goes on once a piece is full is asked of a small buffer, so that the end of
    // the data does not cost the allocation of a piece that stays empty.
    std::vector<float> probe(kProbeFrames * pieces.channels);
    for (;;) {
        size_t n = 0;
        if (pieces.room() > 0) {
            n = opened.source->read(pieces.end(), pieces.room());
        } else {
            // One frame past the limit is enough to know the audio goes on.
            n = opened.source->read(probe.data(), std::min(kProbeFrames, limit + 1 - pieces.frames));
            if (n > 0) {
                // n is at most kProbeFrames and at most the frames left below the limit: it fits.
                pieces.add(std::min(std::max(pieces.frames / 4, kMinPieceFrames), limit + 1 - pieces.frames));
                memcpy(pieces.end(), probe.data(), n * pieces.channels * sizeof(float));
            }
        }
        if (n == 0)
            break;
        pieces.grow(n);
        if (pieces.frames > limit) {
            SDL_SetError(kTextTooLong, static_cast<long long>(limit));
            return false;
        }
    }
    opened.source.reset();
    pcm = pieces.join();
    frames = Sint64(pieces.frames);
    return true;
}

} // namespace

// Refused at once when the decoder declares a length past the limit, else as soon as one frame past
// it comes out. A declared length is held in one piece from the start; past it, or without it,
// pieces of a quarter of what came before follow, never past the limit.
bool predecodeAll(Opened& opened, std::unique_ptr<float[]>& pcm, Sint64& frames)
{
    const size_t limit = predecodeLimit(opened.spec);
    if (opened.frames > Sint64(limit)) {
        SDL_SetError(kTextTooLong, static_cast<long long>(limit));
        return false;
    }
    // Up to 512 MiB may be asked for at once, on the length a file declares: a refusal of that is
    // this load failing, never an exception through the C interface that leaks the audio half made.
    try {
        return decodeIntoPieces(opened, limit, pcm, frames);
    } catch (const std::bad_alloc&) {
        SDL_OutOfMemory();
        return false;
    }
}

} // namespace mixer

void TvzPlatform::setPredecodeCeilingBytes(size_t bytes)
{
    mixer::g_predecodeCeilingBytes.store(bytes, std::memory_order_relaxed);
}
