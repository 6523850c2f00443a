// Audio streams: input is queued in the format it was put in and converted to the output format as it
// is read. Samples go through float (integers scaled by 2^(bits-1), exactly), SDL2 maps the channels, and
// the layer's own resampler changes the rate.
#include "sdl3/AudioPrivate.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 768000; // far above any device; keeps the resampler's steps and buffers bounded

struct FormatName {
    SDL_AudioFormat format;
    const char* name;
};

constexpr FormatName kFormats[] = {
    { SDL_AUDIO_U8, "SDL_AUDIO_U8" },
    { SDL_AUDIO_S8, "SDL_AUDIO_S8" },
    { SDL_AUDIO_S16LE, "SDL_AUDIO_S16LE" },
    { SDL_AUDIO_S16BE, "SDL_AUDIO_S16BE" },
    { SDL_AUDIO_S32LE, "SDL_AUDIO_S32LE" },
    { SDL_AUDIO_S32BE, "SDL_AUDIO_S32BE" },
    { SDL_AUDIO_F32LE, "SDL_AUDIO_F32LE" },
    { SDL_AUDIO_F32BE, "SDL_AUDIO_F32BE" },
};

constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

template <typename T> T withByteOrder(T value, bool swap)
{
    if (swap) {
        Uint8 bytes[sizeof(T)];
        SDL_memcpy(bytes, &value, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        SDL_memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

bool needsSwap(SDL_AudioFormat format) { return bool(SDL_AUDIO_ISBIGENDIAN(format)) != kHostIsBigEndian; }

// `offset` is what an unsigned format adds to centre its silence.
template <typename T> void readSamples(const Uint8* in, size_t count, bool swap, float scale, int offset, float* out)
{
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, Sint16>) {
        if (!swap) {
            // eight at a time, each sign-extended to 32 bits: exact, as below
            const __m128 factor = _mm_set1_ps(scale);
            for (; count >= 8; count -= 8, in += 16, out += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
                const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
                _mm_storeu_ps(out, _mm_mul_ps(_mm_cvtepi32_ps(low), factor));
                _mm_storeu_ps(out + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), factor));
            }
        }
    }
#endif
    if constexpr (std::is_same_v<T, float>) {
        if (!swap) {
            SDL_memcpy(out, in, count * sizeof(float));
            return;
        }
    }
    for (size_t i = 0; i < count; ++i, in += sizeof(T)) {
        T value;
        SDL_memcpy(&value, in, sizeof(T));
        if constexpr (std::is_integral_v<T>)
            out[i] = float(Sint64(withByteOrder(value, swap)) - offset) * scale;
        else
            out[i] = withByteOrder(value, swap);
    }
}

// `Math` holds every sample of T exactly once scaled: float up to 16 bits, double for 32.
template <typename T, typename Math> void writeSamples(const float* in, size_t count, bool swap, int offset, Uint8* out)
{
    const Math scale = Math(std::ldexp(1.0, int(sizeof(T) * 8) - 1));
    const Math highest = scale - 1;
    for (size_t i = 0; i < count; ++i, out += sizeof(T)) {
        const Math value = SDL_clamp(std::nearbyint(Math(in[i]) * scale), -scale, highest);
        const T sample = withByteOrder(T(Tolvanex::saturateCast<Sint32>(value) + offset), swap);
        SDL_memcpy(out, &sample, sizeof(T));
    }
}

bool isKnownFormat(SDL_AudioFormat format)
{
    for (const FormatName& known : kFormats) {
        if (known.format == format)
            return true;
    }
    return false;
}

bool sameSpec(const SDL_AudioSpec& a, const SDL_AudioSpec& b)
{
    return a.format == b.format && a.channels == b.channels && a.freq == b.freq;
}

bool isFullySetUp(const SDL_AudioStream* stream)
{
    if (stream->src.format == SDL_AUDIO_UNKNOWN)
        return SDL_SetError("Stream has no source format");
    if (stream->dst.format == SDL_AUDIO_UNKNOWN)
        return SDL_SetError("Stream has no destination format");
    return true;
}

// Integers become floats by 2^(bits-1), the factor the way back uses too, so every value returns as
// it came (a 32-bit integer rounds once, to float's 24 bits).
void readFloatSamples(const Uint8* in, size_t count, SDL_AudioFormat format, float* out)
{
    const bool swap = needsSwap(format);
    const float scale = std::ldexp(1.0f, -int(SDL_AUDIO_BITSIZE(format) - 1));
    switch (format) {
    case SDL_AUDIO_U8:
        return readSamples<Uint8>(in, count, false, scale, 128, out);
    case SDL_AUDIO_S8:
        return readSamples<Sint8>(in, count, false, scale, 0, out);
    case SDL_AUDIO_S16LE:
    case SDL_AUDIO_S16BE:
        return readSamples<Sint16>(in, count, swap, scale, 0, out);
    case SDL_AUDIO_S32LE:
    case SDL_AUDIO_S32BE:
        return readSamples<Sint32>(in, count, swap, scale, 0, out);
    default:
        return readSamples<float>(in, count, swap, 1.0f, 0, out);
    }
}

// Frames converted at a time: a read converts no more than it asks for, in pieces of this many.
constexpr size_t kPieceFrames = 4096;

// SDL2 maps the channels of float frames (at one rate nothing else changes). A piece of kPieceFrames
// frames is far below what SDL2 can take at once.
struct ChannelMap {
    sdl2::SDL_AudioCVT cvt {};
    int from = 0;
    int to = 0;
};

// The mapping of `frames` frames of `channels` channels into the output's, with room made for it in the
// scratch space: memory that runs out does so here, before any input is taken. False with the error set.
bool prepareOutput(SDL_AudioStream* stream, int channels, size_t frames, ChannelMap& map)
{
    map.from = channels;
    map.to = stream->dst.channels;
    size_t samples = frames * size_t(channels);
    if (map.from != map.to) {
        const Uint16 f32 = Uint16(SDL_AUDIO_F32);
        if (sdl2::SDL_BuildAudioCVT(&map.cvt, f32, Uint8(map.from), stream->dst.freq, f32, Uint8(map.to), stream->dst.freq) < 0)
            return SDL_SetError("Couldn't convert audio: %s", sdl2::SDL_GetError());
        samples = std::max(samples * size_t(SDL_max(map.cvt.len_mult, 1)) + size_t(map.to), frames * size_t(map.to));
    }
    if (stream->scratch.capacity() < samples)
        stream->scratch.reserve(samples);
    return true;
}

bool mapChannels(std::vector<float>& samples, ChannelMap& map)
{
    if (map.from == map.to)
        return true;
    sdl2::SDL_AudioCVT& cvt = map.cvt;
    const size_t frames = samples.size() / size_t(map.from);
    const size_t bytes = samples.size() * sizeof(float);
    samples.resize(samples.size() * size_t(SDL_max(cvt.len_mult, 1)) + size_t(map.to));
    cvt.buf = reinterpret_cast<Uint8*>(samples.data());
    cvt.len = int(bytes);
    if (sdl2::SDL_ConvertAudio(&cvt) != 0)
        return SDL_SetError("Couldn't convert audio: %s", sdl2::SDL_GetError());
    samples.resize(frames * size_t(map.to));
    return true;
}

size_t chunkFrames(const SDL_AudioStream::Chunk& chunk)
{
    return (chunk.bytes.size() - chunk.offset) / size_t(sdl3audio::frameBytes(chunk.spec));
}

// Float frames of `map.from` channels in the stream's scratch space, written out in the output format;
// allocates nothing once `prepareOutput` made room.
bool writeOutput(SDL_AudioStream* stream, ChannelMap& map, size_t frames, Uint8* out)
{
    std::vector<float>& samples = stream->scratch;
    samples.resize(frames * size_t(map.from));
    if (!mapChannels(samples, map))
        return false;
    sdl3audio::writeFloatSamples(samples.data(), samples.size(), stream->dst.format, out);
    return true;
}

// Reads `frames` frames of the front chunk as float samples into the scratch space; `takeChunk` then
// takes them off it.
void readChunk(SDL_AudioStream* stream, size_t frames)
{
    SDL_AudioStream::Chunk& chunk = stream->pending.front();
    const size_t count = frames * size_t(chunk.spec.channels);
    if (stream->scratch.size() < count)
        stream->scratch.resize(count);
    readFloatSamples(chunk.bytes.data() + chunk.offset, count, chunk.spec.format, stream->scratch.data());
}

void takeChunk(SDL_AudioStream* stream, size_t frames)
{
    SDL_AudioStream::Chunk& chunk = stream->pending.front();
    chunk.offset += frames * size_t(sdl3audio::frameBytes(chunk.spec));
}

void popIfDone(SDL_AudioStream* stream)
{
    if (chunkFrames(stream->pending.front()) == 0)
        stream->pending.pop_front();
}

// Converts the front chunk at the output rate straight into `out`; the frames made.
bool convertSameRate(SDL_AudioStream* stream, Uint8* out, size_t frames)
{
    SDL_AudioStream::Chunk& chunk = stream->pending.front();
    const SDL_AudioSpec& in = chunk.spec;
    const SDL_AudioSpec& target = stream->dst;
    if (in.channels == target.channels
        && (in.format & ~SDL_AUDIO_MASK_BIG_ENDIAN) == (target.format & ~SDL_AUDIO_MASK_BIG_ENDIAN)) {
        // Only the byte order may differ: the samples are copied, exactly.
        const size_t bytes = frames * size_t(sdl3audio::frameBytes(in));
        SDL_memcpy(out, chunk.bytes.data() + chunk.offset, bytes);
        chunk.offset += bytes;
        const size_t size = SDL_AUDIO_BYTESIZE(in.format);
        if (in.format != target.format && size > 1) {
            for (size_t i = 0; i < bytes; i += size)
                std::reverse(out + i, out + i + size);
        }
    } else {
        ChannelMap map;
        if (!prepareOutput(stream, in.channels, frames, map))
            return false;
        readChunk(stream, frames);
        takeChunk(stream, frames);
        if (!writeOutput(stream, map, frames, out))
            return false;
    }
    popIfDone(stream);
    return true;
}

bool resamplerActive(const SDL_AudioStream* stream)
{
    return stream->resampler && !(stream->resamplerEnded && stream->resampler->available() == 0);
}

// Whether the front chunk goes on the current resampler's sound.
bool continuesSound(const SDL_AudioStream* stream)
{
    return !stream->pending.empty() && sameSpec(stream->pending.front().spec, stream->converterSrc);
}

// Converts queued input into up to `frames` frames of the output format at `out`, no more than that,
// counting them in `made`; false with the error set when a step failed. Memory that runs out (a filter
// table, a buffer growing) throws std::bad_alloc where nothing of its step was done yet, every step
// before it done whole.
bool convertInto(SDL_AudioStream* stream, Uint8* out, size_t frames, size_t& made)
{
    const size_t outFrame = size_t(sdl3audio::frameBytes(stream->dst));
    while (made < frames) {
        if (resamplerActive(stream)) {
            sdl3audio::Resampler& resampler = *stream->resampler;
            if (!stream->resamplerEnded && (stream->converterRate != stream->dst.freq
                    || (!stream->pending.empty() && !continuesSound(stream)))) {
                resampler.flush();
                stream->resamplerEnded = true;
            }
            const Sint64 ready = resampler.available();
            if (ready > 0) {
                const size_t count = std::min({ size_t(ready), frames - made, kPieceFrames });
                const int channels = stream->converterSrc.channels;
                ChannelMap map;
                if (!prepareOutput(stream, channels, count, map))
                    return false;
                stream->scratch.resize(count * size_t(channels)); // within the room made
                resampler.get(stream->scratch.data(), count);
                if (!writeOutput(stream, map, count, out + made * outFrame))
                    return false;
                made += count;
                continue;
            }
            if (stream->resamplerEnded)
                continue; // spent
            if (!continuesSound(stream))
                break; // waits for more input
            // Enough input for what is missing, from the front chunk, a piece at a time.
            SDL_AudioStream::Chunk& chunk = stream->pending.front();
            const Sint64 missing = Sint64(frames - made);
            const Sint64 wanted = (missing * chunk.spec.freq + stream->dst.freq - 1) / stream->dst.freq
                + sdl3audio::Resampler::lookaheadFrames(chunk.spec.freq, stream->dst.freq);
            const size_t count = std::min({ chunkFrames(chunk), size_t(wanted), kPieceFrames });
            const bool ends = chunk.endsSound && count == chunkFrames(chunk);
            readChunk(stream, count);
            resampler.reserve(Sint64(count), ends); // the put and the flush below then both happen
            resampler.put(stream->scratch.data(), count);
            if (ends) {
                resampler.flush();
                stream->resamplerEnded = true;
            }
            takeChunk(stream, count);
            popIfDone(stream);
            continue;
        }
        if (stream->pending.empty())
            break;
        const SDL_AudioStream::Chunk& chunk = stream->pending.front();
        if (chunk.spec.freq == stream->dst.freq) {
            const size_t count = std::min({ chunkFrames(chunk), frames - made, kPieceFrames });
            if (!convertSameRate(stream, out + made * outFrame, count))
                return false;
            made += count;
            continue;
        }
        // Made before the spent one goes, so that a table of the same ratio carries over.
        auto next = std::make_unique<sdl3audio::Resampler>(chunk.spec.freq, stream->dst.freq, chunk.spec.channels);
        stream->resampler = std::move(next);
        stream->converterSrc = chunk.spec;
        stream->converterRate = stream->dst.freq;
        stream->resamplerEnded = false;
    }
    return true;
}

// The frames `convertInto` made, or -1 with the error set when it made none. A read that runs out of
// memory says so, and the next one goes on where it stopped.
Sint64 convert(SDL_AudioStream* stream, Uint8* out, size_t frames)
{
    size_t made = 0;
    bool ok = false;
    try {
        ok = convertInto(stream, out, frames, made);
    } catch (...) {
        sdl3::setErrorFromException();
    }
    return ok || made > 0 ? Sint64(made) : Sint64(-1);
}

// Output frames the queued input makes now, as `convert` would make them.
Sint64 availableFrames(const SDL_AudioStream* stream)
{
    const std::deque<SDL_AudioStream::Chunk>& pending = stream->pending;
    const int outRate = stream->dst.freq;
    Sint64 total = 0;
    size_t at = 0;
    // Input frames of the chunks from `at` on that go on one sound, and whether a flush or a change of
    // format ends it.
    auto run = [&](const SDL_AudioSpec& spec, bool& ended) {
        Sint64 frames = 0;
        ended = false;
        for (; at < pending.size() && sameSpec(pending[at].spec, spec); ++at) {
            frames += Sint64(chunkFrames(pending[at]));
            if (pending[at].endsSound) {
                ++at;
                ended = true;
                return frames;
            }
        }
        ended = at < pending.size();
        return frames;
    };
    if (resamplerActive(stream)) {
        const sdl3audio::Resampler& resampler = *stream->resampler;
        if (stream->resamplerEnded) {
            total += resampler.available();
        } else if (stream->converterRate != outRate) {
            total += resampler.availableAfter(0, true);
        } else {
            bool ended = false;
            const Sint64 frames = run(stream->converterSrc, ended);
            total += resampler.availableAfter(frames, ended);
        }
    }
    while (at < pending.size()) {
        const SDL_AudioSpec spec = pending[at].spec;
        if (spec.freq == outRate) {
            total += Sint64(chunkFrames(pending[at++]));
            continue;
        }
        bool ended = false;
        const Sint64 frames = run(spec, ended);
        total += sdl3audio::Resampler::outputFrames(spec.freq, outRate, frames, ended);
    }
    return total;
}

int availableBytes(SDL_AudioStream* stream)
{
    if (stream->dst.format == SDL_AUDIO_UNKNOWN)
        return 0;
    const Sint64 frames = availableFrames(stream);
    const Sint64 frameSize = sdl3audio::frameBytes(stream->dst);
    return int(frames < INT_MAX / frameSize ? frames * frameSize : INT_MAX - INT_MAX % frameSize);
}

// Output frames expressed as the input bytes that make them.
int inputBytesFor(const SDL_AudioStream* stream, Sint64 outputFrames)
{
    if (outputFrames <= 0)
        return 0;
    const SDL_AudioSpec& in = stream->src;
    const SDL_AudioSpec& out = stream->dst;
    Sint64 frames = (outputFrames * in.freq + out.freq - 1) / out.freq;
    frames += sdl3audio::Resampler::lookaheadFrames(in.freq, out.freq);
    const Sint64 bytes = frames * sdl3audio::frameBytes(in);
    return int(bytes < INT_MAX ? bytes : INT_MAX);
}

// Makes the output side `spec`. Nothing queued was converted yet, so nothing is converted twice; a
// resampler of another output rate finishes its sound at the next read.
void setOutput(SDL_AudioStream* stream, const SDL_AudioSpec& spec) { stream->dst = spec; }

// SDL_GetAudioStreamData without the argument checks: runs the get callback, then reads.
int readLocked(SDL_AudioStream* stream, void* buf, int len)
{
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    if (!isFullySetUp(stream))
        return -1;
    const int outFrameBytes = sdl3audio::frameBytes(stream->dst);
    len -= len % outFrameBytes;
    if (stream->getCallback) {
        const Sint64 wanted = len / outFrameBytes;
        const Sint64 lacking = wanted - availableBytes(stream) / outFrameBytes;
        stream->getCallback(stream->getUserdata, stream, inputBytesFor(stream, lacking), inputBytesFor(stream, wanted));
        // the callback may have changed the formats
        if (!isFullySetUp(stream))
            return -1;
        len -= len % sdl3audio::frameBytes(stream->dst);
    }
    if (len == 0)
        return 0;
    const Sint64 made = convert(stream, static_cast<Uint8*>(buf), size_t(len / sdl3audio::frameBytes(stream->dst)));
    return made < 0 ? -1 : int(made) * sdl3audio::frameBytes(stream->dst);
}

} // namespace

namespace sdl3audio {

void writeFloatSamples(const float* in, size_t count, SDL_AudioFormat format, Uint8* out)
{
    // Full scale is 2^(bits-1), the same factor that turns integers into floats, so values come back
    // exactly; +1.0 clips to the largest integer.
    const bool swap = needsSwap(format);
#if defined(__SSE2__)
    if ((format == SDL_AUDIO_S16LE || format == SDL_AUDIO_S16BE) && !swap) {
        // Eight samples at a time, rounded as nearbyint rounds (the same rounding mode) and clamped
        // alike; NaN gives silence.
        const __m128 scale = _mm_set1_ps(32768.0f);
        const __m128 low = _mm_set1_ps(-32768.0f);
        const __m128 high = _mm_set1_ps(32767.0f);
        auto toInt = [&](__m128 v) {
            v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
            return _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(_mm_mul_ps(v, scale), high), low));
        };
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m128i packed = _mm_packs_epi32(toInt(_mm_loadu_ps(in + i)), toInt(_mm_loadu_ps(in + i + 4)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 2), packed);
        }
        return writeSamples<Sint16, float>(in + i, count - i, false, 0, out + i * 2);
    }
#endif
    switch (format) {
    case SDL_AUDIO_U8:
        return writeSamples<Uint8, float>(in, count, false, 128, out);
    case SDL_AUDIO_S8:
        return writeSamples<Sint8, float>(in, count, false, 0, out);
    case SDL_AUDIO_S16LE:
    case SDL_AUDIO_S16BE:
        return writeSamples<Sint16, float>(in, count, swap, 0, out);
    case SDL_AUDIO_S32LE:
    case SDL_AUDIO_S32BE:
        return writeSamples<Sint32, double>(in, count, swap, 0, out);
    default:
        for (size_t i = 0; i < count; ++i, out += sizeof(float)) {
            const float sample = withByteOrder(in[i], swap);
            SDL_memcpy(out, &sample, sizeof(float));
        }
        return;
    }
}

bool checkSpec(const SDL_AudioSpec& spec, const char* side)
{
    if (!isKnownFormat(spec.format))
        return SDL_SetError("Unsupported %s audio format 0x%x", side, unsigned(spec.format));
    if (spec.channels < 1 || spec.channels > kMaxChannels)
        return SDL_SetError("Invalid %s channel count %d (1 to %d)", side, spec.channels, kMaxChannels);
    if (spec.freq <= 0)
        return SDL_SetError("The %s rate must be greater than zero", side);
    if (spec.freq > kMaxRate)
        return SDL_SetError("The %s rate %d Hz is too high", side, spec.freq);
    return true;
}

void setBoundOutput(SDL_AudioStream* stream, const SDL_AudioSpec& spec)
{
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    setOutput(stream, spec);
}

int readStream(SDL_AudioStream* stream, void* buf, int len)
{
    // on a device's thread too, where an exception would end the program
    return sdl3::noThrow(-1, [&] { return readLocked(stream, buf, len); });
}

} // namespace sdl3audio

SDL_AudioStream* SDL_CreateAudioStream(const SDL_AudioSpec* src_spec, const SDL_AudioSpec* dst_spec)
{
    if (src_spec && !sdl3audio::checkSpec(*src_spec, "source"))
        return nullptr;
    if (dst_spec && !sdl3audio::checkSpec(*dst_spec, "destination"))
        return nullptr;
    SDL_AudioStream* stream = sdl3::noThrow(nullptr, [] { return new SDL_AudioStream; });
    if (!stream)
        return nullptr;
    if (src_spec)
        stream->src = *src_spec;
    if (dst_spec)
        stream->dst = *dst_spec;
    return stream;
}

bool SDL_GetAudioStreamFormat(SDL_AudioStream* stream, SDL_AudioSpec* src_spec, SDL_AudioSpec* dst_spec)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    if (src_spec)
        *src_spec = stream->src;
    if (dst_spec)
        *dst_spec = stream->dst;
    return true;
}

bool SDL_SetAudioStreamFormat(SDL_AudioStream* stream, const SDL_AudioSpec* src_spec, const SDL_AudioSpec* dst_spec)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    if (src_spec && !sdl3audio::checkSpec(*src_spec, "source"))
        return false;
    if (dst_spec && !sdl3audio::checkSpec(*dst_spec, "destination"))
        return false;
    std::lock_guard<std::recursive_mutex> devices(sdl3audio::deviceLock());
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    if (src_spec)
        stream->src = *src_spec; // queued input keeps the format it came in
    if (dst_spec && stream->device == 0) // a playback device owns the output side of its streams
        setOutput(stream, *dst_spec);
    return true;
}

bool SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buf, int len)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    if (!buf)
        return SDL_InvalidParamError("buf");
    if (len < 0)
        return SDL_InvalidParamError("len");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    if (!isFullySetUp(stream))
        return false;
    if (len % sdl3audio::frameBytes(stream->src) != 0)
        return SDL_SetError("Can't add partial sample frames");
    if (len == 0)
        return true;
    const Uint8* bytes = static_cast<const Uint8*>(buf);
    std::deque<SDL_AudioStream::Chunk>& pending = stream->pending;
    // Either the bytes are queued whole or, when memory runs out, nothing is.
    const bool queued = sdl3::noThrow(false, [&] {
        if (!pending.empty() && sameSpec(pending.back().spec, stream->src) && !pending.back().endsSound) {
            // one sound in one chunk; what was converted already goes once it is half the chunk
            SDL_AudioStream::Chunk& last = pending.back();
            if (last.offset > 0 && last.offset * 2 >= last.bytes.size()) {
                last.bytes.erase(last.bytes.begin(), last.bytes.begin() + std::ptrdiff_t(last.offset));
                last.offset = 0;
            }
            last.bytes.insert(last.bytes.end(), bytes, bytes + len);
        } else {
            pending.push_back({ stream->src, std::vector<Uint8>(bytes, bytes + len) });
        }
        return true;
    });
    if (!queued)
        return false;
    if (stream->putCallback)
        stream->putCallback(stream->putUserdata, stream, len, len);
    return true;
}

int SDL_GetAudioStreamData(SDL_AudioStream* stream, void* buf, int len)
{
    if (!stream)
        return SDL_InvalidParamError("stream"), -1;
    if (!buf)
        return SDL_InvalidParamError("buf"), -1;
    if (len < 0)
        return SDL_InvalidParamError("len"), -1;
    return sdl3audio::readStream(stream, buf, len);
}

int SDL_GetAudioStreamAvailable(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream"), -1;
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    return sdl3::noThrow(-1, [&] { return availableBytes(stream); });
}

bool SDL_FlushAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    // what was put so far is a whole sound: its end comes out against silence, the next input starts anew
    if (!stream->pending.empty()) {
        stream->pending.back().endsSound = true;
    } else if (stream->resampler && !stream->resamplerEnded) {
        if (!sdl3::noThrow(false, [&] {
                stream->resampler->flush();
                return true;
            }))
            return false;
        stream->resamplerEnded = true;
    }
    return true;
}

bool SDL_ClearAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    stream->pending.clear();
    stream->resampler.reset();
    stream->resamplerEnded = false;
    return true;
}

bool SDL_LockAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    stream->lock.lock();
    return true;
}

bool SDL_UnlockAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    stream->lock.unlock();
    return true;
}

bool SDL_SetAudioStreamGetCallback(SDL_AudioStream* stream, SDL_AudioStreamCallback callback, void* userdata)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    stream->getCallback = callback;
    stream->getUserdata = callback ? userdata : nullptr;
    return true;
}

bool SDL_SetAudioStreamPutCallback(SDL_AudioStream* stream, SDL_AudioStreamCallback callback, void* userdata)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    stream->putCallback = callback;
    stream->putUserdata = callback ? userdata : nullptr;
    return true;
}

void SDL_DestroyAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return;
    SDL_UnbindAudioStream(stream); // after this no device thread reaches the stream
    SDL_AudioDeviceID owned = 0;
    {
        std::lock_guard<std::recursive_mutex> devices(sdl3audio::deviceLock());
        owned = stream->ownedDevice;
    }
    if (owned)
        SDL_CloseAudioDevice(owned);
    delete stream;
}

bool SDL_ConvertAudioSamples(const SDL_AudioSpec* src_spec, const Uint8* src_data, int src_len,
    const SDL_AudioSpec* dst_spec, Uint8** dst_data, int* dst_len)
{
    if (dst_data)
        *dst_data = nullptr;
    if (dst_len)
        *dst_len = 0;
    if (!src_spec)
        return SDL_InvalidParamError("src_spec");
    if (!src_data)
        return SDL_InvalidParamError("src_data");
    if (src_len < 0)
        return SDL_InvalidParamError("src_len");
    if (!dst_spec)
        return SDL_InvalidParamError("dst_spec");
    if (!dst_data)
        return SDL_InvalidParamError("dst_data");
    if (!dst_len)
        return SDL_InvalidParamError("dst_len");

    if (!sdl3audio::checkSpec(*src_spec, "source") || !sdl3audio::checkSpec(*dst_spec, "destination"))
        return false;
    // The whole output is one buffer whose length is an int: a conversion past that is refused, not cut.
    const Sint64 inFrames = src_len / sdl3audio::frameBytes(*src_spec);
    const Sint64 outFrames = src_spec->freq == dst_spec->freq
        ? inFrames
        : sdl3::noThrow(Sint64(-1),
            [&] { return sdl3audio::Resampler::outputFrames(src_spec->freq, dst_spec->freq, inFrames, true); });
    if (outFrames < 0)
        return false;
    const Sint64 outBytes = outFrames * sdl3audio::frameBytes(*dst_spec);
    if (outBytes > INT_MAX)
        return SDL_SetError(
            "Converted audio would exceed the largest buffer size (%lld bytes, at most %d)", (long long)outBytes, INT_MAX);
    SDL_AudioStream* stream = SDL_CreateAudioStream(src_spec, dst_spec);
    if (!stream)
        return false;
    bool ok = SDL_PutAudioStreamData(stream, src_data, src_len) && SDL_FlushAudioStream(stream);
    if (ok) {
        // memory may run out counting the output too, the error saying so
        const int size = SDL_GetAudioStreamAvailable(stream);
        Uint8* out = size < 0 ? nullptr : static_cast<Uint8*>(SDL_malloc(size_t(size > 0 ? size : 1)));
        if (size < 0) {
            ok = false;
        } else if (!out) {
            ok = SDL_OutOfMemory();
        } else {
            // a read cut short by memory running out says why; the conversion is then not whole
            const int got = size > 0 ? SDL_GetAudioStreamData(stream, out, size) : 0;
            if (got < size) {
                SDL_free(out);
                ok = false;
            } else {
                *dst_data = out;
                *dst_len = got;
            }
        }
    }
    SDL_DestroyAudioStream(stream);
    return ok;
}

const char* SDL_GetAudioFormatName(SDL_AudioFormat format)
{
    for (const FormatName& known : kFormats) {
        if (known.format == format)
            return known.name;
    }
    return "SDL_AUDIO_UNKNOWN";
}

int SDL_GetSilenceValueForFormat(SDL_AudioFormat format) { return format == SDL_AUDIO_U8 ? 0x80 : 0x00; }
