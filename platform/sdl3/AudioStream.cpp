// Audio streams: input is queued in the format it was put in and converted to the output format as it
// is read. Samples go through float (integers scaled by 2^(bits-1), exactly), SDL2 maps the channels, and
// the layer's own resampler changes the rate.
#include "sdl3/AudioPrivate.h"

#include <SDL3/SDL_error.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <climits>
#include <cmath>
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

size_t readyBytes(const SDL_AudioStream* stream) { return stream->ready.size() - stream->readyOffset; }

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

// SDL2 maps the channels of float frames (at one rate nothing else changes); false with the error set.
bool mapChannels(std::vector<float>& samples, int from, int to, int rate)
{
    if (from == to)
        return true;
    sdl2::SDL_AudioCVT cvt {};
    const Uint16 f32 = Uint16(SDL_AUDIO_F32);
    if (sdl2::SDL_BuildAudioCVT(&cvt, f32, Uint8(from), rate, f32, Uint8(to), rate) < 0)
        return SDL_SetError("Couldn't convert audio: %s", sdl2::SDL_GetError());
    const size_t frames = samples.size() / size_t(from);
    const size_t bytes = samples.size() * sizeof(float);
    if (bytes > size_t(INT_MAX / SDL_max(cvt.len_mult, 1)))
        return SDL_SetError("Couldn't convert audio: too much data at once");
    samples.resize(samples.size() * size_t(SDL_max(cvt.len_mult, 1)) + size_t(to));
    cvt.buf = reinterpret_cast<Uint8*>(samples.data());
    cvt.len = int(bytes);
    if (sdl2::SDL_ConvertAudio(&cvt) != 0)
        return SDL_SetError("Couldn't convert audio: %s", sdl2::SDL_GetError());
    samples.resize(frames * size_t(to));
    return true;
}

void appendReady(SDL_AudioStream* stream, size_t bytes)
{
    if (stream->readyOffset == stream->ready.size()) {
        stream->ready.clear();
        stream->readyOffset = 0;
    } else if (stream->readyOffset >= stream->ready.size() / 2) {
        stream->ready.erase(stream->ready.begin(), stream->ready.begin() + std::ptrdiff_t(stream->readyOffset));
        stream->readyOffset = 0;
    }
    stream->ready.resize(stream->ready.size() + bytes);
}

// Reads up to `frames` frames of the resampler's output into `out`, in the output format.
size_t takeFromResampler(SDL_AudioStream* stream, Uint8* out, size_t frames)
{
    const SDL_AudioSpec& target = stream->converterDst;
    std::vector<float>& samples = stream->scratch;
    // only what is ready: the scratch space is shared with the input side, and a reader's buffer may
    // be far larger than what the stream holds
    frames = std::min(frames, size_t(std::max<Sint64>(0, stream->resampler->available())));
    if (samples.size() < frames * size_t(target.channels)) // never shrunk here: growing again clears it
        samples.resize(frames * size_t(target.channels));
    const size_t got = stream->resampler->get(samples.data(), frames);
    sdl3audio::writeFloatSamples(samples.data(), got * size_t(target.channels), target.format, out);
    return got;
}

// Ends the current resampler: the input it holds back comes out against silence, into `ready`.
void retireResampler(SDL_AudioStream* stream)
{
    if (!stream->resampler)
        return;
    stream->resampler->flush();
    const size_t frames = size_t(stream->resampler->available());
    const size_t frameSize = size_t(sdl3audio::frameBytes(stream->converterDst));
    appendReady(stream, frames * frameSize);
    takeFromResampler(stream, stream->ready.data() + stream->ready.size() - frames * frameSize, frames);
    stream->resampler.reset();
}

// Converts one chunk to the output format: into `ready`, or into the resampler when the rates differ.
bool convertChunk(SDL_AudioStream* stream, const SDL_AudioStream::Chunk& chunk)
{
    const SDL_AudioSpec& in = chunk.spec;
    const SDL_AudioSpec& out = stream->dst;
    if (chunk.bytes.empty())
        return true;
    const size_t frames = chunk.bytes.size() / size_t(sdl3audio::frameBytes(in));
    const bool sameRate = in.freq == out.freq;
    if (sameRate && in.channels == out.channels
        && (in.format & ~SDL_AUDIO_MASK_BIG_ENDIAN) == (out.format & ~SDL_AUDIO_MASK_BIG_ENDIAN)) {
        // Only the byte order may differ: the samples are copied, exactly.
        appendReady(stream, chunk.bytes.size());
        Uint8* dst = stream->ready.data() + stream->ready.size() - chunk.bytes.size();
        SDL_memcpy(dst, chunk.bytes.data(), chunk.bytes.size());
        const size_t size = SDL_AUDIO_BYTESIZE(in.format);
        if (in.format != out.format && size > 1) {
            for (size_t i = 0; i < chunk.bytes.size(); i += size)
                std::reverse(dst + i, dst + i + size);
        }
        return true;
    }
    std::vector<float>& samples = stream->scratch;
    samples.resize(frames * size_t(in.channels));
    readFloatSamples(chunk.bytes.data(), samples.size(), in.format, samples.data());
    if (!mapChannels(samples, in.channels, out.channels, in.freq))
        return false;
    if (sameRate) {
        const size_t bytes = frames * size_t(sdl3audio::frameBytes(out));
        appendReady(stream, bytes);
        sdl3audio::writeFloatSamples(
            samples.data(), samples.size(), out.format, stream->ready.data() + stream->ready.size() - bytes);
        return true;
    }
    if (!stream->resampler) {
        stream->resampler = std::make_unique<sdl3audio::Resampler>(in.freq, out.freq, out.channels);
        stream->converterSrc = in;
        stream->converterDst = out;
    }
    stream->resampler->put(samples.data(), frames);
    return true;
}

// Converts pending input for the current output format.
bool feed(SDL_AudioStream* stream)
{
    if (stream->dst.format == SDL_AUDIO_UNKNOWN)
        return true;
    while (!stream->pending.empty()) {
        const SDL_AudioStream::Chunk& chunk = stream->pending.front();
        if (stream->resampler
            && (!sameSpec(stream->converterSrc, chunk.spec) || !sameSpec(stream->converterDst, stream->dst)))
            retireResampler(stream);
        if (!convertChunk(stream, chunk))
            return false;
        stream->pending.pop_front();
    }
    return true;
}

int availableBytes(SDL_AudioStream* stream)
{
    if (stream->dst.format == SDL_AUDIO_UNKNOWN)
        return 0;
    Sint64 total = Sint64(readyBytes(stream));
    if (stream->resampler)
        total += stream->resampler->available() * sdl3audio::frameBytes(stream->converterDst);
    return int(total < INT_MAX ? total : INT_MAX);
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

// Makes the output side `spec`; queued data that was converted already goes through again.
void setOutput(SDL_AudioStream* stream, const SDL_AudioSpec& spec)
{
    if (sameSpec(stream->dst, spec))
        return;
    const SDL_AudioSpec previous = stream->dst;
    retireResampler(stream);
    if (readyBytes(stream) > 0) {
        SDL_AudioStream::Chunk chunk { previous, {} };
        chunk.bytes.assign(stream->ready.begin() + std::ptrdiff_t(stream->readyOffset), stream->ready.end());
        stream->pending.push_front(std::move(chunk));
    }
    stream->ready.clear();
    stream->readyOffset = 0;
    stream->dst = spec;
    feed(stream);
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
    if (!feed(stream))
        return -1;

    Uint8* out = static_cast<Uint8*>(buf);
    int written = 0;
    const size_t fromReady = SDL_min(readyBytes(stream), size_t(len));
    if (fromReady > 0) {
        SDL_memcpy(out, stream->ready.data() + stream->readyOffset, fromReady);
        stream->readyOffset += fromReady;
        written = int(fromReady);
    }
    if (written < len && stream->resampler) {
        const int frameSize = sdl3audio::frameBytes(stream->converterDst);
        written += int(takeFromResampler(stream, out + written, size_t((len - written) / frameSize))) * frameSize;
    }
    return written;
}

} // namespace sdl3audio

SDL_AudioStream* SDL_CreateAudioStream(const SDL_AudioSpec* src_spec, const SDL_AudioSpec* dst_spec)
{
    if (src_spec && !sdl3audio::checkSpec(*src_spec, "source"))
        return nullptr;
    if (dst_spec && !sdl3audio::checkSpec(*dst_spec, "destination"))
        return nullptr;
    SDL_AudioStream* stream = new SDL_AudioStream;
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
    stream->pending.push_back({ stream->src, std::vector<Uint8>(bytes, bytes + len) });
    if (!feed(stream))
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
    return availableBytes(stream);
}

bool SDL_FlushAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    if (!feed(stream))
        return false;
    retireResampler(stream); // the next input starts a fresh one, as after the end of a sound
    return true;
}

bool SDL_ClearAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    stream->pending.clear();
    stream->ready.clear();
    stream->readyOffset = 0;
    stream->resampler.reset();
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

    SDL_AudioStream* stream = SDL_CreateAudioStream(src_spec, dst_spec);
    if (!stream)
        return false;
    bool ok = SDL_PutAudioStreamData(stream, src_data, src_len) && SDL_FlushAudioStream(stream);
    if (ok) {
        const int size = SDL_GetAudioStreamAvailable(stream);
        Uint8* out = static_cast<Uint8*>(SDL_malloc(size_t(size > 0 ? size : 1)));
        if (!out) {
            ok = SDL_OutOfMemory();
        } else {
            const int got = size > 0 ? SDL_GetAudioStreamData(stream, out, size) : 0;
            if (got < 0) {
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
