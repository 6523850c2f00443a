// Audio streams: input is queued in the format it was put in and converted through SDL2's audio stream
// (format, channels, rate) as it is read.
#include "sdl3/AudioPrivate.h"

#include <SDL3/SDL_error.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 768000; // far above any device; keeps SDL2's resampler buffers bounded
// SDL2's resampler keeps this many input frames back (more when the rate goes down) until more input
// or a flush arrives; a get callback is asked for them on top, so a read is not left short.
constexpr Sint64 kResamplerLookaheadFrames = 512;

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

template <typename T> void storeSwapped(Uint8* out, T value, bool bigEndian)
{
    Uint8 bytes[sizeof(T)];
    SDL_memcpy(bytes, &value, sizeof(T));
    if (bigEndian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__))
        std::reverse(bytes, bytes + sizeof(T));
    SDL_memcpy(out, bytes, sizeof(T));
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

Sint64 lookaheadFrames(int inRate, int outRate)
{
    if (inRate == outRate)
        return 0;
    return inRate > outRate ? (kResamplerLookaheadFrames * inRate + outRate - 1) / outRate : kResamplerLookaheadFrames;
}

// What SDL2 converts to for an output spec. Integer samples are made from float here: SDL2 scales by
// 2^(bits-1)-1 on the way out (and its U8 silence comes out as 0x7F), so values would not come back as
// they went in.
// A conversion that changes nothing is a plain copy in SDL2 and stays exact.
SDL_AudioSpec sdl2Output(const SDL_AudioSpec& in, const SDL_AudioSpec& out)
{
    if (SDL_AUDIO_ISFLOAT(out.format) || sameSpec(in, out))
        return out;
    return { SDL_AUDIO_F32, out.channels, out.freq };
}

// Output bytes (of converterDst) the converter has ready.
Sint64 converterAvailable(SDL_AudioStream* stream)
{
    const int native = sdl2::SDL_AudioStreamAvailable(stream->converter);
    if (native <= 0)
        return 0;
    const SDL_AudioSpec& out = stream->converterDst;
    return Sint64(native) / sdl3audio::frameBytes(stream->converterNative) * sdl3audio::frameBytes(out);
}

// Reads up to `len` bytes (whole frames of converterDst) from the converter; -1 on failure.
int takeFromConverter(SDL_AudioStream* stream, Uint8* out, int len)
{
    const SDL_AudioSpec& target = stream->converterDst;
    const SDL_AudioSpec& native = stream->converterNative;
    int got = 0;
    if (sameSpec(native, target)) {
        got = sdl2::SDL_AudioStreamGet(stream->converter, out, len);
    } else {
        std::vector<float> samples(size_t(len / sdl3audio::frameBytes(target)) * size_t(target.channels));
        const int bytes
            = sdl2::SDL_AudioStreamGet(stream->converter, samples.data(), int(samples.size() * sizeof(float)));
        if (bytes > 0)
            sdl3audio::writeFloatSamples(samples.data(), size_t(bytes) / sizeof(float), target.format, out);
        got = bytes < 0 ? bytes : bytes / int(sizeof(float)) * int(SDL_AUDIO_BYTESIZE(target.format));
    }
    if (got > 0)
        stream->converterFramesOut += got / sdl3audio::frameBytes(target);
    return got;
}

// Ends the current converter: everything it was given comes out, into `ready`. SDL2's flush keeps the
// resampler's look-ahead back, so silence pushes it out first and the output is cut to the length the
// input makes at the new rate.
void retireConverter(SDL_AudioStream* stream)
{
    if (!stream->converter)
        return;
    if (stream->readyOffset == stream->ready.size()) {
        stream->ready.clear();
        stream->readyOffset = 0;
    }
    const SDL_AudioSpec& in = stream->converterSrc;
    const SDL_AudioSpec& out = stream->converterDst;
    const Sint64 padding = lookaheadFrames(in.freq, out.freq);
    if (padding > 0 && stream->converterFramesIn > 0) {
        std::vector<Uint8> silence(
            size_t(padding * sdl3audio::frameBytes(in)), Uint8(SDL_GetSilenceValueForFormat(in.format)));
        sdl2::SDL_AudioStreamPut(stream->converter, silence.data(), int(silence.size()));
    }
    sdl2::SDL_AudioStreamFlush(stream->converter);
    const Sint64 available = SDL_min(converterAvailable(stream), Sint64(INT_MAX));
    if (available > 0) {
        const Sint64 framesBefore = stream->converterFramesOut;
        const size_t at = stream->ready.size();
        stream->ready.resize(at + size_t(available));
        const int got = takeFromConverter(stream, stream->ready.data() + at, int(available));
        Sint64 frames = (got > 0 ? got : 0) / sdl3audio::frameBytes(out);
        if (padding > 0) {
            const Sint64 expected = (stream->converterFramesIn * out.freq + in.freq / 2) / in.freq;
            frames = SDL_max(Sint64(0), SDL_min(frames, expected - framesBefore));
        }
        stream->ready.resize(at + size_t(frames * sdl3audio::frameBytes(out)));
    }
    sdl2::SDL_FreeAudioStream(stream->converter);
    stream->converter = nullptr;
}

// Hands pending input to a converter for the current output format.
bool feed(SDL_AudioStream* stream)
{
    if (stream->dst.format == SDL_AUDIO_UNKNOWN)
        return true;
    while (!stream->pending.empty()) {
        SDL_AudioStream::Chunk& chunk = stream->pending.front();
        if (!stream->converter || !sameSpec(stream->converterSrc, chunk.spec)
            || !sameSpec(stream->converterDst, stream->dst)) {
            retireConverter(stream);
            const SDL_AudioSpec& in = chunk.spec;
            const SDL_AudioSpec& out = stream->dst;
            const SDL_AudioSpec native = sdl2Output(in, out);
            stream->converter = sdl2::SDL_NewAudioStream(Uint16(in.format), Uint8(in.channels), in.freq,
                Uint16(native.format), Uint8(native.channels), native.freq);
            if (!stream->converter)
                return SDL_SetError("Couldn't convert audio: %s", sdl2::SDL_GetError());
            stream->converterSrc = in;
            stream->converterDst = out;
            stream->converterNative = native;
            stream->converterFramesIn = 0;
            stream->converterFramesOut = 0;
        }
        if (!chunk.bytes.empty()
            && sdl2::SDL_AudioStreamPut(stream->converter, chunk.bytes.data(), int(chunk.bytes.size())) != 0)
            return SDL_SetError("Couldn't convert audio: %s", sdl2::SDL_GetError());
        stream->converterFramesIn += Sint64(chunk.bytes.size()) / sdl3audio::frameBytes(chunk.spec);
        stream->pending.pop_front();
    }
    return true;
}

int availableBytes(SDL_AudioStream* stream)
{
    if (stream->dst.format == SDL_AUDIO_UNKNOWN)
        return 0;
    Sint64 total = Sint64(readyBytes(stream));
    if (stream->converter)
        total += converterAvailable(stream);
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
    frames += lookaheadFrames(in.freq, out.freq);
    const Sint64 bytes = frames * sdl3audio::frameBytes(in);
    return int(bytes < INT_MAX ? bytes : INT_MAX);
}

// Makes the output side `spec`; queued data that was converted already goes through again.
void setOutput(SDL_AudioStream* stream, const SDL_AudioSpec& spec)
{
    if (sameSpec(stream->dst, spec))
        return;
    const SDL_AudioSpec previous = stream->dst;
    retireConverter(stream);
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
    const bool bigEndian = SDL_AUDIO_ISBIGENDIAN(format);
    const size_t step = SDL_AUDIO_BYTESIZE(format);
    if (SDL_AUDIO_ISFLOAT(format)) {
        for (size_t i = 0; i < count; ++i, out += step)
            storeSwapped(out, in[i], bigEndian);
        return;
    }
    // Full scale is 2^(bits-1), the same factor that turns integers into floats, so values come back
    // exactly; +1.0 clips to the largest integer.
    const double scale = std::ldexp(1.0, int(SDL_AUDIO_BITSIZE(format)) - 1);
    const double highest = scale - 1.0;
    for (size_t i = 0; i < count; ++i, out += step) {
        const double value = SDL_clamp(std::nearbyint(double(in[i]) * scale), -scale, highest);
        switch (step) {
        case 1:
            *out = SDL_AUDIO_ISSIGNED(format) ? Uint8(Tolvanex::saturateCast<Sint8>(value))
                                              : Uint8(Tolvanex::saturateCast<int>(value) + 128);
            break;
        case 2:
            storeSwapped(out, Tolvanex::saturateCast<Sint16>(value), bigEndian);
            break;
        default:
            storeSwapped(out, Tolvanex::saturateCast<Sint32>(value), bigEndian);
            break;
        }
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
    if (written < len && stream->converter) {
        const int got = takeFromConverter(stream, out + written, len - written);
        if (got < 0)
            return SDL_SetError("Couldn't convert audio: %s", sdl2::SDL_GetError()), -1;
        written += got;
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
    retireConverter(stream); // the next input starts a fresh one, as after the end of a sound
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
    if (stream->converter) {
        sdl2::SDL_FreeAudioStream(stream->converter);
        stream->converter = nullptr;
    }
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
    if (stream->converter)
        sdl2::SDL_FreeAudioStream(stream->converter);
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
