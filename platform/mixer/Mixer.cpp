// Mixers, audio and tracks.
//
// Signal path of a track: decode -> fades (counted in input frames) -> resample by rate and frequency
// ratio through the audio streams' filter -> track gain -> stereo or 3D placement and master gain -> sum -> the output format, clamped for
// integer formats. A device mixer runs on the audio device's thread through an audio stream's get
// callback; a memory mixer runs inside MIX_Generate.
#include "mixer/MixerPrivate.h"
#include "sdl3/AudioResample.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr size_t kChunkFrames = 1024; // decoded per read
// Input frames handed to a track's resampler at once: a steep ratio reads many per output frame, and
// what it holds stays bounded.
constexpr size_t kResampleChunkFrames = 16384;
constexpr float kMinRatio = 0.01f;
constexpr float kMaxRatio = 100.0f;

enum class State { Stopped, Playing, Paused };

} // namespace

struct MIX_Audio {
    std::atomic<int> refs { 1 };
    SDL_AudioSpec spec {}; // float, the decoder's native rate and channels
    Sint64 frames = -1;
    const char* decoder = nullptr;
    // Predecoded frames, `frames` of them. Allocated without zeroing: decoding writes every sample.
    mixer::Samples pcm;
    bool predecoded = false;
    std::vector<Uint8> encoded; // kept for decoding while mixing
    int sineHz = 0; // a generated sine wave when not 0
    float sineAmplitude = 0;
};

struct MIX_Track {
    MIX_Mixer* mixer = nullptr;
    MIX_Audio* audio = nullptr; // one reference held
    std::unique_ptr<mixer::Source> source;
    Uint64 inputSerial = 0; // counts the inputs handed over, so that work begun on one is not finished on another
    SDL_AudioSpec inSpec {};
    std::vector<std::string> tags;
    State state = State::Stopped;
    bool doomed = false; // destroyed while the mixer was busy; freed when it is not

    float gain = 1.0f;
    float ratio = 1.0f;
    int placement = 0; // 0 none, 1 forced stereo, 2 3D
    MIX_StereoGains stereo {};
    MIX_Point3D point {};
    MIX_TrackStoppedCallback callback = nullptr;
    void* callbackData = nullptr;

    // Playing.
    Sint64 position = 0; // input frames handed on
    int loops = 0; // passes still to add; negative: forever
    Sint64 loopStart = 0;
    Sint64 maxFrame = -1;
    Sint64 passFrames = 0; // handed on in this pass
    Sint64 fadeInTotal = 0;
    Sint64 fadeInDone = 0;
    Sint64 fadeOutTotal = 0;
    Sint64 fadeOutLeft = 0;
    bool fadingOut = false;
    bool inputDry = false; // the source ran out in this pass

    // Decoded frames not handed on yet.
    std::vector<float> decoded;
    size_t decodedOffset = 0; // in frames
    size_t decodedFrames = 0;

    // Resampling, made with the input before the mixer's lock is taken (it reads the filter tables).
    // Unused while the track plays at the mixer's rate with no ratio; once used, it stays in use until
    // the input starts afresh, ratio 1 included: a ratio leaves the time between two input frames,
    // where only the filter can carry the signal on without a jump.
    std::unique_ptr<sdl3audio::Resampler> resampler;
    bool resampling = false;
    // At the mixer's rate: the last frames played without the resampler, as many as its filter reads
    // back, oldest first and silence before the input started. They become the resampler's history when
    // a ratio first needs it, so the sound goes on as if the filter had been running all along.
    std::vector<float> history;
    float appliedRatio = 1.0f; // the ratio the resampler steps by; a reset keeps it
    std::vector<float> input; // frames on their way to the resampler
    // Where each pass the resampler holds began: frames handed on before it, and its first frame (the
    // first entry: where the resampler took over). The filter reads ahead, across loop passes too, so
    // the frame being heard is found through these. Kept only while resampling: without the resampler
    // every frame handed on is heard at once.
    struct PassStart {
        Sint64 handedOn;
        Sint64 frame;
    };
    std::deque<PassStart> passStarts;
    Sint64 handedOn = 0; // input frames handed on since the input last started afresh

    std::vector<float> scratch;

    void resetBuffers()
    {
        decodedOffset = decodedFrames = 0;
        inputDry = false;
        resampling = false;
        passStarts.clear();
        handedOn = 0;
        std::fill(history.begin(), history.end(), 0.0f);
        if (resampler)
            resampler->reset();
    }
};

struct MIX_Mixer {
    std::recursive_mutex lock;
    SDL_AudioSpec spec {}; // output of MIX_Generate; for a device mixer, what the stream is fed
    SDL_AudioStream* stream = nullptr; // null for a memory mixer
    // A device mixer's answer to MIX_GetMixerFormat, read when the device opened (the layer's devices keep
    // the format they opened with): asking the device again would take its lock, which its thread holds
    // while it waits for this mixer's, so a caller holding the mixer's lock could never get it.
    SDL_AudioSpec deviceSpec {};
    float masterGain = 1.0f;
    std::vector<MIX_Track*> tracks;
    int busy = 0; // inside mixing or a stop with callbacks: destroyed tracks wait
    std::vector<float> mixBuffer;
};

namespace {

struct Library {
    std::mutex lock;
    int refs = 0;
    std::set<MIX_Mixer*> mixers;
    std::set<MIX_Audio*> audios;
};

Library& library()
{
    static Library* lib = new Library; // lives to the end of the process: mixing threads may outlast statics
    return *lib;
}

bool initialised()
{
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    if (lib.refs > 0)
        return true;
    SDL_SetError("SDL_mixer is not initialized");
    return false;
}

bool badParam(const char* name) { return SDL_InvalidParamError(name); }

void releaseAudio(MIX_Audio* audio)
{
    if (!audio || audio->refs.fetch_sub(1) != 1)
        return;
    Library& lib = library();
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        lib.audios.erase(audio);
    }
    delete audio;
}

Sint64 msToFrames(Sint64 ms, int freq) { return ms < 0 || freq <= 0 ? -1 : Sint64(double(ms) * freq / 1000.0); }

Sint64 framesToMS(Sint64 frames, int freq)
{
    return frames < 0 || freq <= 0 ? -1 : Sint64(double(frames) * 1000.0 / freq);
}

// --- Output formats -----------------------------------------------------------------------------

template <typename T> void storeEndian(Uint8* out, T value, bool big)
{
    Uint8 bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof(T));
    const bool hostBig = SDL_AUDIO_ISBIGENDIAN(SDL_AUDIO_S16) != 0;
    if (big != hostBig)
        std::reverse(bytes, bytes + sizeof(T));
    memcpy(out, bytes, sizeof(T));
}

// Integer full scale is 2^(bits-1), as the audio streams use: -1..1 comes back exactly and clips to the
// largest integer.
void writeOutput(const float* in, size_t count, SDL_AudioFormat format, Uint8* out)
{
    const bool big = SDL_AUDIO_ISBIGENDIAN(format) != 0;
    const size_t width = SDL_AUDIO_BYTESIZE(format);
    if (SDL_AUDIO_ISFLOAT(format)) {
        for (size_t i = 0; i < count; ++i)
            storeEndian(out + i * width, in[i], big);
        return;
    }
    const double scale = std::ldexp(1.0, int(SDL_AUDIO_BITSIZE(format)) - 1);
    const double highest = scale - 1.0;
    for (size_t i = 0; i < count; ++i) {
        const double value = std::clamp(std::nearbyint(double(in[i]) * scale), -scale, highest);
        Uint8* at = out + i * width;
        if (width == 1)
            *at = SDL_AUDIO_ISSIGNED(format) ? Uint8(Sint8(value)) : Uint8(int(value) + 128);
        else if (width == 2)
            storeEndian(at, Sint16(value), big);
        else
            storeEndian(at, Sint32(value), big);
    }
}

bool validSpec(const SDL_AudioSpec* spec)
{
    if (!spec)
        return badParam("spec");
    switch (spec->format) {
    case SDL_AUDIO_U8:
    case SDL_AUDIO_S8:
    case SDL_AUDIO_S16LE:
    case SDL_AUDIO_S16BE:
    case SDL_AUDIO_S32LE:
    case SDL_AUDIO_S32BE:
    case SDL_AUDIO_F32LE:
    case SDL_AUDIO_F32BE:
        break;
    default:
        return SDL_SetError("Unsupported audio format");
    }
    if (spec->channels < 1 || spec->channels > 8)
        return SDL_SetError("Invalid channel count");
    if (spec->freq < 1 || spec->freq > 768000)
        return SDL_SetError("Invalid sample rate");
    return true;
}

// --- Tracks -------------------------------------------------------------------------------------

void fireStopped(MIX_Track* track)
{
    if (track->callback && !track->doomed)
        track->callback(track->callbackData, track);
}

// Halts the track; with `notify` its callback runs here.
void haltTrack(MIX_Track* track, bool notify)
{
    if (track->state == State::Stopped)
        return;
    track->state = State::Stopped;
    track->fadingOut = false;
    if (notify)
        fireStopped(track);
}

// The input has moved to `frame`: what was decoded ahead of it goes. The resampler keeps the frames
// already handed on: a loop pass continues the signal.
void landedAt(MIX_Track* track, Sint64 frame)
{
    track->decodedOffset = track->decodedFrames = 0;
    track->inputDry = false;
    track->position = frame;
    if (track->resampling)
        track->passStarts.push_back({ track->handedOn, frame });
}

// Moves the input to `frame`; a seek the source refuses leaves the track as it was.
bool seekSource(MIX_Track* track, Sint64 frame)
{
    if (!track->source->seek(frame))
        return false;
    landedAt(track, frame);
    return true;
}

// The input frame the output has reached; drops the pass starts behind it.
Sint64 heardPosition(MIX_Track* track)
{
    if (!track->resampling)
        return track->position;
    const Sint64 reached = track->handedOn - track->resampler->pendingInput();
    auto& starts = track->passStarts;
    while (starts.size() > 1 && starts[1].handedOn <= reached)
        starts.pop_front();
    if (starts.empty())
        return track->position;
    return starts.front().frame + std::max<Sint64>(0, reached - starts.front().handedOn);
}

// A jump: the input moves and the resampler starts afresh.
void jumpedTo(MIX_Track* track, Sint64 frame)
{
    track->resetBuffers();
    landedAt(track, frame);
}

bool seekInput(MIX_Track* track, Sint64 frame)
{
    if (!track->source->seek(frame))
        return false;
    jumpedTo(track, frame);
    return true;
}

// A jump whose slow part the source does outside the mixer's lock. `step` is called under the lock
// until it answers Done or Refused; at RunOutside the caller lets the lock go, runs the work and calls
// again. Work begun on an input that has been replaced since is dropped and begun afresh.
struct OutsideJump {
    enum Step { Done, Refused, RunOutside };

    std::unique_ptr<mixer::SeekWork> work;
    const mixer::Source* source = nullptr;
    Uint64 serial = 0;
    Sint64 frame = -1;
    static constexpr int kTries = 3; // inputs replaced again and again meanwhile: the last is sought under the lock
    int tries = 0;
    std::unique_ptr<mixer::SeekWork> stale[kTries]; // freed with this, after the lock

    Step step(MIX_Track* track, Sint64 to)
    {
        if (work && source == track->source.get() && serial == track->inputSerial && frame == to) {
            if (!track->source->finishSeek(*work))
                return Refused;
            jumpedTo(track, to);
            return Done;
        }
        if (work)
            stale[tries - 1] = std::move(work);
        if (++tries <= kTries && (work = track->source->prepareSeek(to))) {
            source = track->source.get();
            serial = track->inputSerial;
            frame = to;
            return RunOutside;
        }
        return seekInput(track, to) ? Done : Refused;
    }
};

// Starts the next loop pass; false when the track has played its last one. A pass that handed on
// nothing would repeat forever without output, so it ends the track.
bool nextPass(MIX_Track* track)
{
    if (track->loops == 0 || track->passFrames == 0)
        return false;
    if (track->loops > 0)
        --track->loops;
    track->passFrames = 0;
    return seekSource(track, track->loopStart);
}

// Makes decoded frames of the pass ready, reading on, or going on to the next pass where this one
// ended; false when the input has ended: its last pass played, or a fade out done.
bool inputReady(MIX_Track* track)
{
    for (;;) {
        if (track->fadingOut && track->fadeOutLeft <= 0)
            return false;
        const Sint64 limit = track->maxFrame >= 0 ? track->maxFrame : INT64_MAX;
        if (track->position >= limit || track->inputDry) {
            if (!nextPass(track))
                return false;
            continue;
        }
        if (track->decodedOffset < track->decodedFrames)
            return true;
        const size_t ask = size_t(std::min<Sint64>(Sint64(kChunkFrames), limit - track->position));
        track->decoded.resize(kChunkFrames * size_t(track->inSpec.channels));
        const size_t n = track->source->read(track->decoded.data(), ask);
        track->decodedOffset = 0;
        track->decodedFrames = n;
        track->inputDry = n == 0;
    }
}

// Hands on up to `want` input frames with fades applied; fewer means the input ended.
size_t pullInput(MIX_Track* track, float* out, size_t want)
{
    const int channels = track->inSpec.channels;
    size_t got = 0;
    while (got < want && inputReady(track)) {
        const Sint64 limit = track->maxFrame >= 0 ? track->maxFrame : INT64_MAX;
        size_t n = std::min(want - got, track->decodedFrames - track->decodedOffset);
        n = size_t(std::min<Sint64>(Sint64(n), limit - track->position));
        if (track->fadingOut)
            n = size_t(std::min<Sint64>(Sint64(n), track->fadeOutLeft));
        const float* src = track->decoded.data() + track->decodedOffset * size_t(channels);
        float* dst = out + got * size_t(channels);
        if (track->fadeInDone >= track->fadeInTotal && !track->fadingOut) {
            memcpy(dst, src, n * size_t(channels) * sizeof(float));
        } else {
            for (size_t f = 0; f < n; ++f) {
                float factor = 1.0f;
                if (track->fadeInDone < track->fadeInTotal) {
                    factor = float(track->fadeInDone) / float(track->fadeInTotal);
                    ++track->fadeInDone;
                }
                if (track->fadingOut) {
                    factor *= float(track->fadeOutLeft) / float(track->fadeOutTotal);
                    --track->fadeOutLeft;
                }
                for (int c = 0; c < channels; ++c)
                    dst[f * size_t(channels) + size_t(c)] = src[f * size_t(channels) + size_t(c)] * factor;
            }
        }
        track->decodedOffset += n;
        track->position += Sint64(n);
        track->handedOn += Sint64(n);
        track->passFrames += Sint64(n);
        got += n;
    }
    return got;
}

// Keeps the last frames of `count` just played into track->history.
void keepHistory(MIX_Track* track, const float* frames, size_t count)
{
    auto& history = track->history;
    const size_t channels = size_t(track->inSpec.channels);
    const size_t held = history.size() / channels;
    if (count >= held) {
        std::copy(frames + (count - held) * channels, frames + count * channels, history.begin());
        return;
    }
    std::copy(history.begin() + std::ptrdiff_t(count * channels), history.end(), history.begin());
    std::copy(frames, frames + count * channels, history.end() - std::ptrdiff_t(count * channels));
}

// Resamples into track->scratch (input channel count); the output frames made, fewer when the input
// ended.
size_t resampleTrack(MIX_Track* track, size_t outFrames, int outFreq)
{
    const size_t channels = size_t(track->inSpec.channels);
    track->scratch.resize(outFrames * channels);
    const bool sameRate = track->inSpec.freq == outFreq;
    if (!track->resampling && track->ratio == 1.0f && sameRate) {
        const size_t got = pullInput(track, track->scratch.data(), outFrames);
        keepHistory(track, track->scratch.data(), got);
        // Every frame handed on is heard: where a pass ended with the call, the next frame heard is the
        // next pass's first.
        if (got == outFrames)
            inputReady(track);
        return got;
    }

    sdl3audio::Resampler& resampler = *track->resampler;
    if (!track->resampling) {
        // Its time starts at the next frame not handed on yet; what was handed on is its history.
        track->passStarts.assign(1, { track->handedOn, track->position });
        if (sameRate)
            resampler.setHistory(track->history.data(), track->history.size() / channels);
        track->resampling = true;
    }
    if (track->ratio != track->appliedRatio) {
        resampler.setRatio(double(track->ratio));
        track->appliedRatio = track->ratio;
    }
    const double step = double(track->ratio) * track->inSpec.freq / outFreq;
    float* out = track->scratch.data();
    size_t made = 0;
    bool ended = false;
    for (;;) {
        made += resampler.get(out + made * channels, outFrames - made);
        if (made == outFrames || ended)
            break;
        const size_t want = size_t(std::min(double(kResampleChunkFrames), std::ceil(double(outFrames - made) * step) + 1));
        if (track->input.size() < want * channels) // grown only: filling it anew each call costs
            track->input.resize(want * channels);
        // Room first, so that memory running out leaves the input where it was, not taken and lost.
        resampler.reserve(Sint64(want), true);
        const size_t got = pullInput(track, track->input.data(), want);
        resampler.put(track->input.data(), got);
        if (got < want) { // the input ended: what the filter still holds plays out
            resampler.flush();
            ended = true;
        }
    }
    heardPosition(track); // keeps the pass starts to those still ahead
    return made;
}

// Constant-power gains of the front pair for a 3D point: angle 0 straight ahead (-Z), front and back
// mirrored, hard to one side from 45 degrees on.
void panGains(const MIX_Point3D& p, float& left, float& right)
{
    double angle = std::atan2(double(p.x), double(-p.z)) * 180.0 / M_PI;
    if (angle > 90.0)
        angle = 180.0 - angle;
    else if (angle < -90.0)
        angle = -180.0 - angle;
    const double pan = std::clamp(angle / 45.0, -1.0, 1.0);
    const double theta = (pan + 1.0) * M_PI / 4.0;
    left = float(std::cos(theta));
    right = float(std::sin(theta));
    if (p.x == 0 && p.z == 0)
        left = right = float(M_SQRT1_2);
}

// Constant-power gains for a 3D point on four or more channels, panned between the two speakers
// either side of its direction (SDL's channel orders; the LFE channel gets nothing).
void speakerPairGains(const MIX_Point3D& p, int channels, float* gains)
{
    constexpr double kNone = 999.0;
    static const double layouts[5][8] = {
        { -45, 45, -135, 135, kNone, kNone, kNone, kNone }, // quad
        { -45, 45, kNone, -135, 135, kNone, kNone, kNone }, // 4.1
        { -30, 30, 0, kNone, -110, 110, kNone, kNone }, // 5.1
        { -30, 30, 0, kNone, 180, -90, 90, kNone }, // 6.1
        { -30, 30, 0, kNone, -150, 150, -90, 90 }, // 7.1
    };
    const double* angles = layouts[std::clamp(channels, 4, 8) - 4];
    for (int c = 0; c < channels; ++c)
        gains[c] = 0.0f;
    if (p.x == 0 && p.z == 0) {
        gains[0] = gains[1] = float(M_SQRT1_2);
        return;
    }
    const double angle = std::atan2(double(p.x), double(-p.z)) * 180.0 / M_PI;
    // The nearest speaker clockwise (at or after the angle) and counter-clockwise (before it).
    int before = -1;
    int after = -1;
    double beforeGap = 1e9;
    double afterGap = 1e9;
    for (int c = 0; c < std::min(channels, 8); ++c) {
        if (angles[c] == kNone)
            continue;
        const double ahead = std::fmod(angles[c] - angle + 720.0, 360.0);
        if (ahead < afterGap) {
            afterGap = ahead;
            after = c;
        }
        const double behind = std::fmod(angle - angles[c] + 720.0, 360.0);
        if (behind > 0 && behind < beforeGap) {
            beforeGap = behind;
            before = c;
        }
    }
    if (afterGap == 0 || before < 0) {
        gains[after] = 1.0f;
        return;
    }
    const double t = beforeGap / (beforeGap + afterGap);
    gains[before] = float(std::cos(t * M_PI / 2));
    gains[after] = float(std::sin(t * M_PI / 2));
}

// Adds `frames` resampled frames of a track into the mix.
void addToMix(MIX_Track* track, float* mix, size_t frames, int outChannels, float master)
{
    const int inChannels = track->inSpec.channels;
    const float* in = track->scratch.data();
    const float gain = track->gain * master;
    const size_t inStride = size_t(inChannels);
    const size_t outStride = size_t(outChannels);

    if (track->placement == 0) {
        if (inChannels == outChannels) {
            const size_t count = frames * outStride;
            for (size_t i = 0; i < count; ++i)
                mix[i] += in[i] * gain;
            return;
        }
        for (size_t f = 0; f < frames; ++f) {
            const float* src = in + f * inStride;
            float* dst = mix + f * outStride;
            if (inChannels == 1) {
                const int sides = std::min(outChannels, 2);
                for (int c = 0; c < sides; ++c)
                    dst[c] += src[0] * gain;
            } else if (outChannels == 1) {
                float sum = 0;
                for (int c = 0; c < inChannels; ++c)
                    sum += src[c];
                dst[0] += sum / float(inChannels) * gain;
            } else {
                for (int c = 0; c < std::min(inChannels, outChannels); ++c)
                    dst[c] += src[c] * gain;
            }
        }
        return;
    }

    float left = 1.0f;
    float right = 1.0f;
    float scale = gain;
    if (track->placement == 2 && outChannels >= 4) {
        const MIX_Point3D& p = track->point;
        const double distance = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
        scale = float(gain / std::max(distance, 1.0));
        float gains[8];
        speakerPairGains(p, outChannels, gains);
        for (size_t f = 0; f < frames; ++f) {
            const float* src = in + f * inStride;
            float sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += src[c];
            const float mono = sum / float(inChannels) * scale;
            float* dst = mix + f * outStride;
            for (int c = 0; c < std::min(outChannels, 8); ++c)
                dst[c] += mono * gains[c];
        }
        return;
    }
    if (track->placement == 1) {
        left = track->stereo.left;
        right = track->stereo.right;
    } else {
        const MIX_Point3D& p = track->point;
        const double distance = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
        scale = float(gain / std::max(distance, 1.0));
        panGains(p, left, right);
    }
    for (size_t f = 0; f < frames; ++f) {
        const float* src = in + f * inStride;
        float* dst = mix + f * outStride;
        float l = 0;
        float r = 0;
        if (track->placement == 2 || inChannels == 1) {
            float sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += src[c];
            l = r = sum / float(inChannels);
        } else {
            l = src[0];
            r = src[1];
        }
        if (outChannels == 1) {
            dst[0] += track->placement == 2 ? l * scale : (l * left + r * right) * 0.5f * scale;
        } else {
            dst[0] += l * left * scale;
            dst[1] += r * right * scale;
        }
    }
}

void reapTracks(MIX_Mixer* mixer);

// Mixes `frames` frames into mixer->mixBuffer (float, the mixer's channels); the most frames any track
// made. Caller holds the lock.
size_t mixFrames(MIX_Mixer* mixer, size_t frames)
{
    const int channels = mixer->spec.channels;
    mixer->mixBuffer.assign(frames * size_t(channels), 0.0f);
    size_t most = 0;
    ++mixer->busy;
    for (size_t i = 0; i < mixer->tracks.size(); ++i) {
        MIX_Track* track = mixer->tracks[i];
        if (track->state != State::Playing || track->doomed)
            continue;
        if (!track->source) { // its input was taken away while it played
            haltTrack(track, true);
            continue;
        }
        size_t made = 0;
        try {
            made = resampleTrack(track, frames, mixer->spec.freq);
        } catch (...) {
            // The track adds nothing this time; its input starts afresh at the frame heard next, as
            // whatever was taken from it when memory ran out may not have reached the resampler.
            sdl3::setErrorFromException();
            seekInput(track, heardPosition(track));
            continue;
        }
        addToMix(track, mixer->mixBuffer.data(), made, channels, mixer->masterGain);
        most = std::max(most, made);
        if (made < frames)
            haltTrack(track, true); // end of data, or the end of a fade out
    }
    --mixer->busy;
    reapTracks(mixer);
    return most;
}

void freeTrack(MIX_Track* track)
{
    track->source.reset();
    releaseAudio(track->audio);
    delete track;
}

void reapTracks(MIX_Mixer* mixer)
{
    if (mixer->busy > 0)
        return;
    auto& tracks = mixer->tracks;
    for (size_t i = 0; i < tracks.size();) {
        if (tracks[i]->doomed) {
            freeTrack(tracks[i]);
            tracks.erase(tracks.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

int generate(MIX_Mixer* mixer, void* buffer, int buflen)
{
    const int frameSize = int(SDL_AUDIO_FRAMESIZE(mixer->spec));
    const size_t frames = size_t(buflen / frameSize);
    const size_t most = mixFrames(mixer, frames);
    writeOutput(mixer->mixBuffer.data(), frames * size_t(mixer->spec.channels), mixer->spec.format,
        static_cast<Uint8*>(buffer));
    return int(most) * frameSize;
}

// Waits, with the lock let go, for the work a track's input needs done before the next `frames` frames
// of the mix (a loop start on its way): the wait is the mixing thread's alone. The caller holds the lock.
void awaitInputs(MIX_Mixer* mixer, std::unique_lock<std::recursive_mutex>& guard, size_t frames)
{
    std::vector<std::shared_ptr<mixer::Pending>> pending;
    for (MIX_Track* track : mixer->tracks) {
        if (track->state != State::Playing || track->doomed || !track->source || track->loops == 0)
            continue;
        // Input frames the mix may read: the resampler's step, and the pieces inputs are read in.
        const double step = double(track->ratio) * track->inSpec.freq / mixer->spec.freq;
        const Sint64 reach = Sint64(std::ceil(double(frames) * step)) + Sint64(kResampleChunkFrames + 2 * kChunkFrames);
        if (std::shared_ptr<mixer::Pending> work = track->source->pendingWithin(reach))
            pending.push_back(std::move(work));
    }
    if (pending.empty())
        return;
    guard.unlock();
    for (const auto& work : pending)
        work->wait();
    guard.lock();
}

void SDLCALL deviceFeed(void* userdata, SDL_AudioStream* stream, int additional, int)
{
    auto* mixer = static_cast<MIX_Mixer*>(userdata);
    const int frameSize = int(SDL_AUDIO_FRAMESIZE(mixer->spec));
    const int bytes = additional / frameSize * frameSize;
    if (bytes <= 0)
        return;
    // On the device's thread an exception would end the program: memory running out leaves the
    // device silent for a period.
    try {
        std::vector<Uint8> out(static_cast<size_t>(bytes));
        {
            std::unique_lock<std::recursive_mutex> guard(mixer->lock);
            awaitInputs(mixer, guard, size_t(bytes / frameSize));
            generate(mixer, out.data(), bytes);
        }
        SDL_PutAudioStreamData(stream, out.data(), bytes);
    } catch (...) {
        sdl3::setErrorFromException();
    }
}

bool hasTag(const MIX_Track* track, const char* tag)
{
    return std::find(track->tags.begin(), track->tags.end(), tag) != track->tags.end();
}

// A fade out over `frames` input frames, after which the track stops. The loops are left as they are:
// a fade that runs past the end of a pass goes on into the next one, as a fade of its whole length.
void startFadeOut(MIX_Track* track, Sint64 frames)
{
    track->fadingOut = true;
    track->fadeOutTotal = track->fadeOutLeft = frames;
}

// Fades out (ms > 0, converted at each track's input rate) or stops at once with callbacks. A paused
// track keeps its fade and its pause: the fade plays once it is resumed.
void stopTracks(MIX_Mixer* mixer, const char* tag, Sint64 fadeMs)
{
    ++mixer->busy;
    for (size_t i = 0; i < mixer->tracks.size(); ++i) {
        MIX_Track* track = mixer->tracks[i];
        if (track->doomed || track->state == State::Stopped || (tag && !hasTag(track, tag)))
            continue;
        const Sint64 fadeFrames = fadeMs > 0 ? msToFrames(fadeMs, track->inSpec.freq) : 0;
        if (fadeFrames > 0) {
            startFadeOut(track, fadeFrames);
        } else {
            haltTrack(track, true);
        }
    }
    --mixer->busy;
    reapTracks(mixer);
}

void pauseTracks(MIX_Mixer* mixer, const char* tag, bool pause)
{
    for (MIX_Track* track : mixer->tracks) {
        if (tag && !hasTag(track, tag))
            continue;
        if (pause && track->state == State::Playing)
            track->state = State::Paused;
        else if (!pause && track->state == State::Paused)
            track->state = State::Playing;
    }
}

// A track's input, made before the mixer's lock is taken: opening a stream reads and probes its headers
// and loads a module whole, which would hold mixing up for longer than a device period. Once handed
// over it holds what the track had before, freed where it goes out of scope, after the lock.
struct Input {
    std::unique_ptr<mixer::Source> source;
    SDL_AudioSpec spec {};
    MIX_Audio* audio = nullptr; // one reference held
    std::unique_ptr<sdl3audio::Resampler> resampler;
    std::vector<float> history; // the track's, silence

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input()
    {
        source.reset(); // may read from the audio's frames
        releaseAudio(audio);
    }
};

// The input that plays `audio`; false with SDL's error.
bool openInput(MIX_Audio* audio, Input& input)
{
    input.spec = audio->spec;
    if (audio->predecoded) {
        input.source = mixer::memorySource(audio->pcm.get(), audio->frames, input.spec.channels);
    } else if (audio->sineHz != 0) {
        input.source = mixer::sineSource(audio->sineHz, audio->sineAmplitude, input.spec.freq, audio->frames);
    } else {
        SDL_IOStream* io = SDL_IOFromConstMem(audio->encoded.data(), audio->encoded.size());
        mixer::Opened opened;
        if (!io || !mixer::openSource(io, true, input.spec.freq, opened))
            return false;
        input.source = std::move(opened.source);
    }
    ++audio->refs;
    input.audio = audio;
    return true;
}

// The resampler of an input that plays on `mixer`, and the history it keeps; made before the lock is
// taken, as it may build a filter table. Any ratio can be set later without building another. False
// with SDL's error when memory runs out.
bool prepareResampler(MIX_Mixer* mixer, Input& input)
{
    if (!input.source)
        return true;
    try {
        input.resampler
            = std::make_unique<sdl3audio::Resampler>(input.spec.freq, mixer->spec.freq, input.spec.channels, true);
        // only a track at the mixer's rate plays without the resampler, and needs what it played kept
        if (input.spec.freq == mixer->spec.freq)
            input.history.assign(size_t(input.resampler->historyFrames()) * size_t(input.spec.channels), 0.0f);
    } catch (...) {
        sdl3::setErrorFromException();
        return false;
    }
    return true;
}

// Swaps the track's input for `input`; the caller holds the lock.
void handOver(MIX_Track* track, Input& input)
{
    std::swap(track->source, input.source);
    std::swap(track->audio, input.audio);
    std::swap(track->resampler, input.resampler);
    ++track->inputSerial;
    track->appliedRatio = 1.0f; // a new resampler steps at the rates' own pace
    if (!track->source)
        return; // taken away: a playing track stops at the next mix
    track->inSpec = input.spec;
    track->position = 0;
    std::swap(track->history, input.history);
    track->resetBuffers();
}

// The audio, or null with the error set (and the audio freed) when it cannot be listed.
MIX_Audio* registerAudio(MIX_Audio* audio)
{
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    if (sdl3::noThrow(false, [&] { return lib.audios.insert(audio), true; }))
        return audio;
    delete audio;
    return nullptr;
}

// The mixer rate modules are rendered at.
int renderRate(MIX_Mixer* mixer) { return mixer ? mixer->spec.freq : 44100; }

} // namespace

// --- Library ------------------------------------------------------------------------------------

bool MIX_Init(void)
{
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    ++lib.refs;
    return true;
}

static void quit(void)
{
    Library& lib = library();
    std::set<MIX_Mixer*> mixers;
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        if (lib.refs == 0 || --lib.refs > 0)
            return;
        mixers = lib.mixers;
    }
    for (MIX_Mixer* mixer : mixers)
        MIX_DestroyMixer(mixer);
    std::set<MIX_Audio*> audios;
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        audios.swap(lib.audios);
    }
    for (MIX_Audio* audio : audios)
        delete audio;
    mixer::stopWorker();
}

void MIX_Quit(void)
{
    sdl3::noThrowVoid(quit);
}

static int getNumAudioDecoders(void)
{
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    return lib.refs > 0 ? mixer::decoderCount() : -1;
}

int MIX_GetNumAudioDecoders(void)
{
    return sdl3::noThrow(-1, getNumAudioDecoders);
}

const char* MIX_GetAudioDecoder(int index)
{
    if (MIX_GetNumAudioDecoders() < 0)
        return nullptr;
    const char* name = mixer::decoderName(index);
    if (!name)
        SDL_InvalidParamError("index");
    return name;
}

// --- Mixers -------------------------------------------------------------------------------------

static MIX_Mixer* createMixer(const SDL_AudioSpec* spec)
{
    if (!initialised() || !validSpec(spec))
        return nullptr;
    auto* mixer = new MIX_Mixer;
    mixer->spec = *spec;
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    lib.mixers.insert(mixer);
    return mixer;
}

MIX_Mixer* MIX_CreateMixer(const SDL_AudioSpec* spec)
{
    return sdl3::noThrow(nullptr, createMixer, spec);
}

static MIX_Mixer* createMixerDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec)
{
    if (!initialised())
        return nullptr;
    SDL_AudioSpec want { SDL_AUDIO_F32, 2, 44100 };
    if (spec) {
        if (spec->format != SDL_AUDIO_UNKNOWN)
            want.format = spec->format;
        if (spec->channels > 0)
            want.channels = spec->channels;
        if (spec->freq > 0)
            want.freq = spec->freq;
    }
    if (!validSpec(&want))
        return nullptr;
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO))
        return nullptr;
    auto* mixer = new MIX_Mixer;
    mixer->spec = want;
    mixer->stream = SDL_OpenAudioDeviceStream(devid, &want, deviceFeed, mixer);
    if (!mixer->stream
        || !SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(mixer->stream), &mixer->deviceSpec, nullptr)) {
        SDL_DestroyAudioStream(mixer->stream);
        delete mixer;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    {
        Library& lib = library();
        std::lock_guard<std::mutex> guard(lib.lock);
        lib.mixers.insert(mixer);
    }
    SDL_ResumeAudioStreamDevice(mixer->stream);
    return mixer;
}

MIX_Mixer* MIX_CreateMixerDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec)
{
    return sdl3::noThrow(nullptr, createMixerDevice, devid, spec);
}

void MIX_DestroyMixer(MIX_Mixer* mixer)
{
    if (!mixer)
        return;
    {
        Library& lib = library();
        std::lock_guard<std::mutex> guard(lib.lock);
        if (!lib.mixers.erase(mixer))
            return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(mixer->lock);
        stopTracks(mixer, nullptr, 0);
        ++mixer->busy; // callbacks may not free tracks from under this loop
    }
    // The device feed takes the mixer lock under the device's lock, so the stream goes without it.
    SDL_AudioStream* stream = mixer->stream;
    if (stream)
        SDL_DestroyAudioStream(stream);
    for (MIX_Track* track : mixer->tracks)
        freeTrack(track);
    delete mixer;
    if (stream)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MIX_GetMixerFormat(MIX_Mixer* mixer, SDL_AudioSpec* spec)
{
    if (!mixer)
        return badParam("mixer");
    if (!spec)
        return badParam("spec");
    *spec = mixer->stream ? mixer->deviceSpec : mixer->spec;
    return true;
}

int MIX_Generate(MIX_Mixer* mixer, void* buffer, int buflen)
{
    if (!mixer)
        return badParam("mixer") ? -1 : -1;
    if (mixer->stream) {
        SDL_SetError("Mixers that drive an audio device generate on their own");
        return -1;
    }
    const int frameSize = int(SDL_AUDIO_FRAMESIZE(mixer->spec));
    if (!buffer || buflen < 0 || buflen % frameSize != 0) {
        SDL_InvalidParamError(buffer ? "buflen" : "buffer");
        return -1;
    }
    std::unique_lock<std::recursive_mutex> guard(mixer->lock);
    try {
        awaitInputs(mixer, guard, size_t(buflen / frameSize));
        return generate(mixer, buffer, buflen);
    } catch (...) {
        sdl3::setErrorFromException();
        return -1;
    }
}

void MIX_LockMixer(MIX_Mixer* mixer)
{
    if (mixer)
        mixer->lock.lock();
}

void MIX_UnlockMixer(MIX_Mixer* mixer)
{
    if (mixer)
        mixer->lock.unlock();
}

bool MIX_SetMasterGain(MIX_Mixer* mixer, float gain)
{
    if (!mixer)
        return badParam("mixer");
    if (!(gain >= 0.0f))
        return SDL_SetError("Gain must not be negative");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    mixer->masterGain = gain;
    return true;
}

float MIX_GetMasterGain(MIX_Mixer* mixer)
{
    if (!mixer) {
        badParam("mixer");
        return 0.0f;
    }
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    return mixer->masterGain;
}

// --- Audio --------------------------------------------------------------------------------------

static MIX_Audio* loadAudioIo(MIX_Mixer* mixer, SDL_IOStream* io, bool predecode, bool closeio)
{
    if (!io) {
        badParam("io");
        return nullptr;
    }
    auto closeIfOwned = [&] {
        if (closeio)
            SDL_CloseIO(io);
    };
    if (!initialised()) {
        closeIfOwned();
        return nullptr;
    }
    // The encoded bytes are taken whole, so the audio outlives the stream.
    const Sint64 start = SDL_TellIO(io);
    const Sint64 size = SDL_GetIOSize(io);
    if (start < 0 || size < 0) {
        closeIfOwned();
        SDL_SetError("Audio data must be seekable");
        return nullptr;
    }
    // A file larger than memory allows fails here, and the stream is still closed as promised.
    // Held until it is listed: a decoder that throws further on leaves nothing behind.
    std::unique_ptr<MIX_Audio> audio(sdl3::noThrow(nullptr, [&] {
        auto made = std::make_unique<MIX_Audio>();
        made->encoded.resize(size_t(size - start));
        return made.release();
    }));
    if (!audio) {
        closeIfOwned();
        return nullptr;
    }
    const bool read = SDL_ReadIO(io, audio->encoded.data(), audio->encoded.size()) == audio->encoded.size();
    closeIfOwned();
    mixer::Opened opened;
    SDL_IOStream* mem = read ? SDL_IOFromConstMem(audio->encoded.data(), audio->encoded.size()) : nullptr;
    if (!read)
        SDL_SetError("Could not read the audio data");
    if (!mem || !mixer::openSource(mem, true, renderRate(mixer), opened))
        return nullptr;
    audio->spec = opened.spec;
    audio->frames = opened.frames;
    audio->decoder = opened.decoder;
    if (predecode) {
        if (!mixer::predecodeAll(opened, audio->pcm, audio->frames))
            return nullptr;
        audio->predecoded = true;
        audio->encoded.clear();
        audio->encoded.shrink_to_fit();
    }
    return registerAudio(audio.release());
}

MIX_Audio* MIX_LoadAudio_IO(MIX_Mixer* mixer, SDL_IOStream* io, bool predecode, bool closeio)
{
    return sdl3::noThrow(nullptr, loadAudioIo, mixer, io, predecode, closeio);
}

MIX_Audio* MIX_LoadAudio(MIX_Mixer* mixer, const char* path, bool predecode)
{
    if (!path) {
        badParam("path");
        return nullptr;
    }
    SDL_IOStream* io = SDL_IOFromFile(path, "rb");
    return io ? MIX_LoadAudio_IO(mixer, io, predecode, true) : nullptr;
}

MIX_Audio* MIX_LoadRawAudio(MIX_Mixer*, const void* data, size_t datalen, const SDL_AudioSpec* spec)
{
    if (!initialised() || !validSpec(spec))
        return nullptr;
    if (!data && datalen > 0) {
        badParam("data");
        return nullptr;
    }
    SDL_AudioSpec fspec { SDL_AUDIO_F32, spec->channels, spec->freq };
    Uint8* converted = nullptr;
    int convertedLen = 0;
    const size_t frameSize = SDL_AUDIO_FRAMESIZE(*spec);
    const size_t whole = datalen / frameSize * frameSize;
    if (whole > size_t(INT32_MAX)) {
        SDL_SetError("Audio data is too large");
        return nullptr;
    }
    if (!SDL_ConvertAudioSamples(spec, static_cast<const Uint8*>(data), int(whole), &fspec, &converted, &convertedLen))
        return nullptr;
    auto* audio = sdl3::noThrow(nullptr, [] { return new MIX_Audio; });
    if (!audio) {
        SDL_free(converted);
        return nullptr;
    }
    audio->spec = fspec;
    audio->decoder = "RAW";
    const size_t samples = size_t(convertedLen) / sizeof(float);
    if (samples > 0) {
        audio->pcm.reset(static_cast<float*>(std::malloc(samples * sizeof(float))));
        if (!audio->pcm) {
            SDL_free(converted);
            delete audio;
            SDL_OutOfMemory();
            return nullptr;
        }
        memcpy(audio->pcm.get(), converted, samples * sizeof(float));
    }
    SDL_free(converted);
    audio->frames = Sint64(samples / size_t(spec->channels));
    audio->predecoded = true;
    return registerAudio(audio);
}

static MIX_Audio* createSineWaveAudio(MIX_Mixer* mixer, int hz, float amplitude, Sint64 ms)
{
    if (!initialised())
        return nullptr;
    if (hz <= 0) {
        badParam("hz");
        return nullptr;
    }
    auto* audio = new MIX_Audio;
    audio->spec = { SDL_AUDIO_F32, 1, renderRate(mixer) };
    audio->decoder = "SINEWAVE";
    audio->sineHz = hz;
    audio->sineAmplitude = std::clamp(amplitude, 0.0f, 1.0f);
    audio->frames = ms < 0 ? -2 : msToFrames(ms, audio->spec.freq);
    return registerAudio(audio);
}

MIX_Audio* MIX_CreateSineWaveAudio(MIX_Mixer* mixer, int hz, float amplitude, Sint64 ms)
{
    return sdl3::noThrow(nullptr, createSineWaveAudio, mixer, hz, amplitude, ms);
}

void MIX_DestroyAudio(MIX_Audio* audio)
{
    Library& lib = library();
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        if (!audio || !lib.audios.count(audio))
            return;
    }
    releaseAudio(audio);
}

Sint64 MIX_GetAudioDuration(MIX_Audio* audio)
{
    if (!audio)
        return badParam("audio") ? -1 : -1;
    return audio->frames;
}

bool MIX_GetAudioFormat(MIX_Audio* audio, SDL_AudioSpec* spec)
{
    if (!audio)
        return badParam("audio");
    if (!spec)
        return badParam("spec");
    *spec = audio->spec;
    return true;
}

Sint64 MIX_AudioFramesToMS(MIX_Audio* audio, Sint64 frames)
{
    if (!audio)
        return badParam("audio") ? -1 : -1;
    return framesToMS(frames, audio->spec.freq);
}

Sint64 MIX_AudioMSToFrames(MIX_Audio* audio, Sint64 ms)
{
    if (!audio)
        return badParam("audio") ? -1 : -1;
    return msToFrames(ms, audio->spec.freq);
}

// --- Tracks -------------------------------------------------------------------------------------

static MIX_Track* createTrack(MIX_Mixer* mixer)
{
    if (!mixer) {
        badParam("mixer");
        return nullptr;
    }
    auto* track = new MIX_Track;
    track->mixer = mixer;
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    mixer->tracks.push_back(track);
    return track;
}

MIX_Track* MIX_CreateTrack(MIX_Mixer* mixer)
{
    return sdl3::noThrow(nullptr, createTrack, mixer);
}

void MIX_DestroyTrack(MIX_Track* track)
{
    if (!track)
        return;
    MIX_Mixer* mixer = track->mixer;
    // Freed after the lock, when the track goes at once: a module's players take a while to free. The
    // audio's reference goes with the input, after it.
    Input gone;
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    if (track->doomed)
        return;
    haltTrack(track, false);
    track->doomed = true;
    if (mixer->busy == 0) {
        gone.source = std::move(track->source);
        gone.audio = std::exchange(track->audio, nullptr);
    }
    reapTracks(mixer);
}

static bool setTrackAudio(MIX_Track* track, MIX_Audio* audio)
{
    if (!track)
        return badParam("track");
    Input input; // declared before the guard: what the track had is freed after the lock
    if (audio && !openInput(audio, input))
        return false;
    if (!prepareResampler(track->mixer, input))
        return false; // the track keeps what it had
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    handOver(track, input);
    return true;
}

bool MIX_SetTrackAudio(MIX_Track* track, MIX_Audio* audio)
{
    return sdl3::noThrow(false, setTrackAudio, track, audio);
}

static bool setTrackIOStream(MIX_Track* track, SDL_IOStream* io, bool closeio)
{
    if (!track)
        return badParam("track");
    if (!io)
        return badParam("io");
    Input input;
    mixer::Opened opened;
    if (!mixer::openSource(io, closeio, renderRate(track->mixer), opened))
        return false;
    input.source = std::move(opened.source);
    input.spec = opened.spec;
    if (!prepareResampler(track->mixer, input))
        return false; // the track keeps what it had
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    handOver(track, input);
    return true;
}

bool MIX_SetTrackIOStream(MIX_Track* track, SDL_IOStream* io, bool closeio)
{
    return sdl3::noThrow(false, setTrackIOStream, track, io, closeio);
}

static bool tagTrack(MIX_Track* track, const char* tag)
{
    if (!track)
        return badParam("track");
    if (!tag)
        return badParam("tag");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    if (!hasTag(track, tag))
        track->tags.emplace_back(tag);
    return true;
}

bool MIX_TagTrack(MIX_Track* track, const char* tag)
{
    return sdl3::noThrow(false, tagTrack, track, tag);
}

void MIX_UntagTrack(MIX_Track* track, const char* tag)
{
    if (!track)
        return;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    if (!tag) {
        track->tags.clear();
        return;
    }
    auto& tags = track->tags;
    tags.erase(std::remove(tags.begin(), tags.end(), tag), tags.end());
}

static MIX_Track** getTaggedTracks(MIX_Mixer* mixer, const char* tag, int* count)
{
    if (count)
        *count = 0;
    if (!mixer || !tag) {
        badParam(mixer ? "tag" : "mixer");
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    std::vector<MIX_Track*> found;
    for (MIX_Track* track : mixer->tracks)
        if (!track->doomed && hasTag(track, tag))
            found.push_back(track);
    auto** list = static_cast<MIX_Track**>(SDL_malloc((found.size() + 1) * sizeof(MIX_Track*)));
    if (!list)
        return nullptr;
    std::copy(found.begin(), found.end(), list);
    list[found.size()] = nullptr;
    if (count)
        *count = int(found.size());
    return list;
}

MIX_Track** MIX_GetTaggedTracks(MIX_Mixer* mixer, const char* tag, int* count)
{
    return sdl3::noThrow(nullptr, getTaggedTracks, mixer, tag, count);
}

namespace {

// MIX_PlayTrack under the lock; the start frame's slow work is handed out through `jump`.
OutsideJump::Step startTrack(MIX_Track* track, SDL_PropertiesID options, OutsideJump& jump)
{
    if (!track->source) {
        SDL_SetError("No audio input on this track");
        return OutsideJump::Refused;
    }
    const int rate = track->inSpec.freq;
    auto frames = [&](const char* frameName, const char* msName, Sint64 fallback) {
        Sint64 value = SDL_GetNumberProperty(options, frameName, -1);
        if (value < 0 && SDL_HasProperty(options, msName)) {
            const Sint64 ms = SDL_GetNumberProperty(options, msName, -1);
            value = ms < 0 ? -1 : msToFrames(ms, rate);
        }
        return SDL_HasProperty(options, frameName) || SDL_HasProperty(options, msName) ? value : fallback;
    };
    const Sint64 loops = options ? SDL_GetNumberProperty(options, MIX_PROP_PLAY_LOOPS_NUMBER, 0) : 0;
    const Sint64 start = options
        ? std::max<Sint64>(0, frames(MIX_PROP_PLAY_START_FRAME_NUMBER, MIX_PROP_PLAY_START_MILLISECOND_NUMBER, 0))
        : 0;
    const OutsideJump::Step started = jump.step(track, start);
    if (started == OutsideJump::Refused)
        SDL_SetError("Could not seek the audio input");
    if (started != OutsideJump::Done)
        return started;
    track->loops = loops < 0 ? -1 : int(std::min<Sint64>(loops, INT32_MAX));
    track->maxFrame = options ? frames(MIX_PROP_PLAY_MAX_FRAME_NUMBER, MIX_PROP_PLAY_MAX_MILLISECONDS_NUMBER, -1) : -1;
    track->loopStart = options
        ? std::max<Sint64>(
            0, frames(MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, MIX_PROP_PLAY_LOOP_START_MILLISECOND_NUMBER, 0))
        : 0;
    if (track->loops != 0) // every pass after the first starts there
        track->source->returnsTo(track->loopStart, track->maxFrame);
    track->fadeInTotal = options
        ? std::max<Sint64>(0, frames(MIX_PROP_PLAY_FADE_IN_FRAMES_NUMBER, MIX_PROP_PLAY_FADE_IN_MILLISECONDS_NUMBER, 0))
        : 0;
    track->fadeInDone = 0;
    track->fadingOut = false;
    track->fadeOutTotal = track->fadeOutLeft = 0;
    track->passFrames = 0;
    track->state = State::Playing;
    return OutsideJump::Done;
}

} // namespace

static bool playTrack(MIX_Track* track, SDL_PropertiesID options)
{
    if (!track)
        return badParam("track");
    OutsideJump jump; // declared before the guard: what it holds is freed after the lock
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
            switch (startTrack(track, options, jump)) {
            case OutsideJump::Done:
                return true;
            case OutsideJump::Refused:
                return false;
            case OutsideJump::RunOutside:
                break;
            }
        }
        jump.work->run();
    }
}

bool MIX_PlayTrack(MIX_Track* track, SDL_PropertiesID options)
{
    return sdl3::noThrow(false, playTrack, track, options);
}

static bool playTag(MIX_Mixer* mixer, const char* tag, SDL_PropertiesID options)
{
    if (!mixer || !tag)
        return badParam(mixer ? "tag" : "mixer");
    // One hold of the lock starts the tagged tracks together: a streamed module's start frame is played
    // to under it (MIX_PlayTrack lets go only of its own hold), and mixing waits meanwhile.
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    bool ok = true;
    for (MIX_Track* track : mixer->tracks)
        if (!track->doomed && hasTag(track, tag))
            ok = MIX_PlayTrack(track, options) && ok;
    return ok;
}

bool MIX_PlayTag(MIX_Mixer* mixer, const char* tag, SDL_PropertiesID options)
{
    return sdl3::noThrow(false, playTag, mixer, tag, options);
}

bool MIX_StopTrack(MIX_Track* track, Sint64 fade_out_frames)
{
    if (!track)
        return badParam("track");
    MIX_Mixer* mixer = track->mixer;
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    if (track->state == State::Stopped)
        return true;
    if (fade_out_frames > 0) {
        startFadeOut(track, fade_out_frames); // a paused track stays paused, its fade waiting
        return true;
    }
    ++mixer->busy;
    haltTrack(track, true);
    --mixer->busy;
    reapTracks(mixer);
    return true;
}

bool MIX_StopAllTracks(MIX_Mixer* mixer, Sint64 fade_out_ms)
{
    if (!mixer)
        return badParam("mixer");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    stopTracks(mixer, nullptr, fade_out_ms);
    return true;
}

bool MIX_StopTag(MIX_Mixer* mixer, const char* tag, Sint64 fade_out_ms)
{
    if (!mixer || !tag)
        return badParam(mixer ? "tag" : "mixer");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    stopTracks(mixer, tag, fade_out_ms);
    return true;
}

bool MIX_PauseTrack(MIX_Track* track)
{
    if (!track)
        return badParam("track");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    if (track->state == State::Playing)
        track->state = State::Paused;
    return true;
}

bool MIX_ResumeTrack(MIX_Track* track)
{
    if (!track)
        return badParam("track");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    if (track->state == State::Paused)
        track->state = State::Playing;
    return true;
}

bool MIX_PauseAllTracks(MIX_Mixer* mixer)
{
    if (!mixer)
        return badParam("mixer");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    pauseTracks(mixer, nullptr, true);
    return true;
}

bool MIX_ResumeAllTracks(MIX_Mixer* mixer)
{
    if (!mixer)
        return badParam("mixer");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    pauseTracks(mixer, nullptr, false);
    return true;
}

bool MIX_PauseTag(MIX_Mixer* mixer, const char* tag)
{
    if (!mixer || !tag)
        return badParam(mixer ? "tag" : "mixer");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    pauseTracks(mixer, tag, true);
    return true;
}

bool MIX_ResumeTag(MIX_Mixer* mixer, const char* tag)
{
    if (!mixer || !tag)
        return badParam(mixer ? "tag" : "mixer");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    pauseTracks(mixer, tag, false);
    return true;
}

bool MIX_TrackPlaying(MIX_Track* track)
{
    if (!track)
        return false;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    return track->state == State::Playing;
}

bool MIX_TrackPaused(MIX_Track* track)
{
    if (!track)
        return false;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    return track->state == State::Paused;
}

Sint64 MIX_GetTrackPlaybackPosition(MIX_Track* track)
{
    if (!track)
        return badParam("track") ? -1 : -1;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    if (!track->source) {
        SDL_SetError("No audio input on this track");
        return -1;
    }
    // Frames waiting in the resampler have not been heard yet.
    return heardPosition(track);
}

static bool setTrackPlaybackPosition(MIX_Track* track, Sint64 frames)
{
    if (!track)
        return badParam("track");
    if (frames < 0)
        return badParam("frames");
    OutsideJump jump; // declared before the guard: what it holds is freed after the lock
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
            if (!track->source)
                return SDL_SetError("No audio input on this track");
            switch (jump.step(track, frames)) {
            case OutsideJump::Done:
                return true;
            case OutsideJump::Refused:
                return SDL_SetError("Could not seek the audio input");
            case OutsideJump::RunOutside:
                break;
            }
        }
        jump.work->run();
    }
}

bool MIX_SetTrackPlaybackPosition(MIX_Track* track, Sint64 frames)
{
    return sdl3::noThrow(false, setTrackPlaybackPosition, track, frames);
}

Sint64 MIX_TrackMSToFrames(MIX_Track* track, Sint64 ms)
{
    if (!track || ms < 0)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    return track->source ? msToFrames(ms, track->inSpec.freq) : -1;
}

Sint64 MIX_TrackFramesToMS(MIX_Track* track, Sint64 frames)
{
    if (!track || frames < 0)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    return track->source ? framesToMS(frames, track->inSpec.freq) : -1;
}

int MIX_GetTrackLoops(MIX_Track* track)
{
    if (!track)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    return track->state == State::Stopped ? 0 : track->loops;
}

Sint64 MIX_GetTrackFadeFrames(MIX_Track* track)
{
    if (!track)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    if (track->state == State::Stopped)
        return 0;
    if (track->fadingOut)
        return -track->fadeOutLeft;
    return track->fadeInTotal - track->fadeInDone;
}

bool MIX_SetTrackGain(MIX_Track* track, float gain)
{
    if (!track)
        return badParam("track");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    track->gain = gain > 0.0f ? gain : 0.0f;
    return true;
}

float MIX_GetTrackGain(MIX_Track* track)
{
    if (!track)
        return 0.0f;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    return track->gain;
}

bool MIX_SetTagGain(MIX_Mixer* mixer, const char* tag, float gain)
{
    if (!mixer || !tag)
        return badParam(mixer ? "tag" : "mixer");
    std::lock_guard<std::recursive_mutex> guard(mixer->lock);
    for (MIX_Track* track : mixer->tracks)
        if (hasTag(track, tag))
            track->gain = gain > 0.0f ? gain : 0.0f;
    return true;
}

bool MIX_SetTrackFrequencyRatio(MIX_Track* track, float ratio)
{
    if (!track)
        return badParam("track");
    if (!(ratio == ratio))
        return badParam("ratio");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    track->ratio = std::clamp(ratio, kMinRatio, kMaxRatio);
    return true;
}

float MIX_GetTrackFrequencyRatio(MIX_Track* track)
{
    if (!track)
        return 0.0f;
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    return track->ratio;
}

bool MIX_SetTrackStereo(MIX_Track* track, const MIX_StereoGains* gains)
{
    if (!track)
        return badParam("track");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    track->point = {};
    if (!gains) {
        track->placement = 0;
        return true;
    }
    track->placement = 1;
    track->stereo.left = gains->left > 0.0f ? gains->left : 0.0f;
    track->stereo.right = gains->right > 0.0f ? gains->right : 0.0f;
    return true;
}

bool MIX_SetTrack3DPosition(MIX_Track* track, const MIX_Point3D* position)
{
    if (!track)
        return badParam("track");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    if (!position) {
        track->placement = 0;
        track->point = {};
        return true;
    }
    track->placement = 2;
    track->point = *position;
    return true;
}

bool MIX_GetTrack3DPosition(MIX_Track* track, MIX_Point3D* position)
{
    if (!track)
        return badParam("track");
    if (!position)
        return badParam("position");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    *position = track->placement == 2 ? track->point : MIX_Point3D {};
    return true;
}

bool MIX_SetTrackStoppedCallback(MIX_Track* track, MIX_TrackStoppedCallback cb, void* userdata)
{
    if (!track)
        return badParam("track");
    std::lock_guard<std::recursive_mutex> guard(track->mixer->lock);
    track->callback = cb;
    track->callbackData = cb ? userdata : nullptr;
    return true;
}
