// Mixing and decoding speed of the mixer layer.
//
// BM_MixLayer: 64 looping tracks (44.1 kHz stereo, every fourth with a frequency ratio, every third
// placed in 3D) mixed into one second of 44.1 kHz 16-bit stereo through MIX_Generate on a memory
// mixer. BM_MixSdl2Mixer: SDL2_mixer mixing the same 64 inputs (Mix_PlayChannel, with Mix_SetPosition
// on the same third as its post-mix placement) on SDL2's disk audio driver with no delay, timed until
// its post-mix hook has seen one second. SDL2_mixer has no per-channel pitch, so its inputs play at
// their own speed. The SDL2 side is reached through its C functions only, declared here, so that no
// SDL2 header meets the layer's SDL3 ones.
//
// BM_MixMonoTracks/<rate>: 32 looping mono 16-bit tracks at <rate> (a quarter with a frequency ratio)
// mixed into one second of 48 kHz 16-bit stereo through MIX_Generate on a memory mixer: at 22,050 Hz
// every track goes through the resampler, at 48,000 Hz only those with a ratio.
//
// BM_StreamResampleLayer / BM_StreamResampleSdl2: one second of 44.1 kHz 16-bit stereo made into 48 kHz
// 16-bit stereo by the layer's SDL_AudioStream against SDL2's own audio stream, both put in pieces of
// 1024 frames and read as they come. BM_StreamResampleDownLayer / BM_StreamResampleDownSdl2: the same
// from 48 kHz to 22.05 kHz.
//
// BM_DecodeOggLayer / BM_DecodeOggSndfile: a 10 s Ogg Vorbis stereo file predecoded by
// MIX_LoadAudio_IO against the same file read whole with libsndfile as float frames. The Voc and MsAdpcm
// pairs do the same with a 16-bit stereo VOC and a stereo MS ADPCM WAV ending inside its last block.
//
// BM_StreamedSeek/<format>/<frames>: on a streamed track of that file (0 Ogg Vorbis, 1 WAV, 2 FLAC),
// MIX_SetTrackPlaybackPosition <frames> ahead of where the track is, then 1024 frames mixed.
// BM_StreamedSkip/<format>/<frames>: the same track playing through those frames instead, then the
// same 1024: what a seek would cost if it decoded the frames it skips.
//
// BM_PredecodeModulePeak: the peak of resident memory that predecoding a module adds (peak_MiB), against
// the float samples it decodes to (audio_MiB; ratio = peak / audio). The module, made here, plays about
// five minutes at 48 kHz (15,006,720 frames, 114.5 MiB) and libxmp's scan of its length falls 1.4% short,
// so the decoded frames outgrow what was made room for at first.
//
// BM_SeekStreamedModule/<seconds>: a streamed module (BM_PredecodeModulePeak's, at 44.1 kHz) moved back to
// <seconds> into its song with MIX_SetTrackPlaybackPosition, from a little past it; a jump back to a loop
// start that was not made ready ahead costs the same. BM_DecodeStreamedModule/<seconds>: the module's
// first <seconds> mixed from its start in pieces of 1,024 frames, the decoding such a seek skips.
// BM_LoopStreamedModule/<seconds>: the same module looping from <seconds> into its song over passes of
// five seconds (a maximum frame ends each), mixed in pieces of 1,024 frames; longest_piece_ms is the
// most processor time a piece took, the one that holds a jump back when the loop start is not ready
// ahead (at 0, a restart).
//
// BM_StartStreamedInput: a streamed input (a 4 MB module, a 10 s WAV, a 10 s Ogg Vorbis file, each an
// image in memory) started on a track of a memory mixer, while a second thread takes the mixer's lock
// over and over as a device's thread does; its longest wait is the counter longest_wait_ms.
#include <SDL3/SDL_error.h>
#include <SDL3_mixer/SDL_mixer.h>

#include "BenchSupport.h"
#include "tests/support/LongAudio.h"
#include "tests/support/MixerLockProbe.h"
#include "tests/support/RiffChunks.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

extern "C" {
struct Mix_Chunk {
    int allocated;
    Uint8* abuf;
    Uint32 alen;
    Uint8 volume;
};
int SDL_InitSubSystem(Uint32 flags);
void SDL_QuitSubSystem(Uint32 flags);
int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize);
void Mix_CloseAudio(void);
int Mix_AllocateChannels(int numchans);
Mix_Chunk* Mix_QuickLoad_RAW(Uint8* mem, Uint32 len);
void Mix_FreeChunk(Mix_Chunk* chunk);
int Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks);
int Mix_SetPosition(int channel, Sint16 angle, Uint8 distance);
int Mix_HaltChannel(int channel);
void Mix_SetPostMix(void (*mix_func)(void* udata, Uint8* stream, int len), void* arg);
struct _SDL_AudioStream;
_SDL_AudioStream* SDL_NewAudioStream(
    Uint16 src_format, Uint8 src_channels, int src_rate, Uint16 dst_format, Uint8 dst_channels, int dst_rate);
int SDL_AudioStreamPut(_SDL_AudioStream* stream, const void* buf, int len);
int SDL_AudioStreamGet(_SDL_AudioStream* stream, void* buf, int len);
int SDL_AudioStreamFlush(_SDL_AudioStream* stream);
void SDL_FreeAudioStream(_SDL_AudioStream* stream);
}

namespace {

constexpr int kRate = 44100;
constexpr int kTracks = 64;
constexpr Uint32 kSdl2InitAudio = 0x00000010u;
constexpr Uint16 kSdl2AudioS16 = 0x8010;
constexpr Uint16 kSdl2AudioF32 = 0x8120;

// Two seconds of a stereo tone per input, each input at its own pitch.
std::vector<std::vector<Sint16>> makeInputs()
{
    std::vector<std::vector<Sint16>> inputs;
    for (int t = 0; t < kTracks; ++t) {
        std::vector<Sint16> frames(size_t(kRate) * 2 * 2);
        const double hz = 110.0 + 13.0 * t;
        for (size_t i = 0; i < frames.size() / 2; ++i) {
            const double v = 0.2 * std::sin(2 * M_PI * hz * double(i) / kRate);
            frames[i * 2] = Sint16(v * 32767);
            frames[i * 2 + 1] = Sint16(v * 0.7 * 32767);
        }
        inputs.push_back(std::move(frames));
    }
    return inputs;
}

const std::vector<std::vector<Sint16>>& inputs()
{
    static const auto all = makeInputs();
    return all;
}

// Times one second of 16-bit stereo out of the mixer a round, then destroys it and the audio.
void mixSecondsAndClose(benchmark::State& state, MIX_Mixer* mixer, const std::vector<MIX_Audio*>& audios, int rate)
{
    std::vector<Sint16> buffer(size_t(rate) * 2);
    for (auto _ : state) {
        MIX_Generate(mixer, buffer.data(), int(buffer.size() * sizeof(Sint16)));
        benchmark::DoNotOptimize(buffer.data());
    }
    for (MIX_Audio* audio : audios)
        MIX_DestroyAudio(audio);
    MIX_DestroyMixer(mixer);
    MIX_Quit();
}

void BM_MixLayer(benchmark::State& state)
{
    MIX_Init();
    const SDL_AudioSpec out { SDL_AUDIO_S16, 2, kRate };
    MIX_Mixer* mixer = MIX_CreateMixer(&out);
    const SDL_AudioSpec in { SDL_AUDIO_S16, 2, kRate };
    std::vector<MIX_Audio*> audios;
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
    for (int t = 0; t < kTracks; ++t) {
        const auto& frames = inputs()[size_t(t)];
        MIX_Audio* audio = MIX_LoadRawAudio(mixer, frames.data(), frames.size() * sizeof(Sint16), &in);
        MIX_Track* track = MIX_CreateTrack(mixer);
        MIX_SetTrackAudio(track, audio);
        MIX_SetTrackGain(track, 1.0f / 16);
        if (t % 4 == 1)
            MIX_SetTrackFrequencyRatio(track, 0.75f + 0.1f * float(t % 7));
        if (t % 3 == 0) {
            const float a = float(t) * 0.3f;
            const MIX_Point3D point { std::sin(a) * 3, 0, std::cos(a) * 3 };
            MIX_SetTrack3DPosition(track, &point);
        }
        MIX_PlayTrack(track, props);
        audios.push_back(audio);
    }
    SDL_DestroyProperties(props);
    mixSecondsAndClose(state, mixer, audios, kRate);
}
BENCHMARK(BM_MixLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixMonoTracks(benchmark::State& state)
{
    constexpr int kMonoTracks = 32;
    constexpr int kOutRate = 48000;
    const int rate = int(state.range(0));
    MIX_Init();
    const SDL_AudioSpec out { SDL_AUDIO_S16, 2, kOutRate };
    MIX_Mixer* mixer = MIX_CreateMixer(&out);
    const SDL_AudioSpec in { SDL_AUDIO_S16, 1, rate };
    std::vector<MIX_Audio*> audios;
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
    for (int t = 0; t < kMonoTracks; ++t) {
        std::vector<Sint16> frames(static_cast<size_t>(rate)); // one second of a tone
        const double hz = 220.0 + 37.0 * t;
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = Sint16(0.2 * std::sin(2 * M_PI * hz * double(i) / rate) * 32767);
        MIX_Audio* audio = MIX_LoadRawAudio(mixer, frames.data(), frames.size() * sizeof(Sint16), &in);
        MIX_Track* track = MIX_CreateTrack(mixer);
        MIX_SetTrackAudio(track, audio);
        MIX_SetTrackGain(track, 1.0f / 8);
        if (t % 4 == 1)
            MIX_SetTrackFrequencyRatio(track, 0.75f + 0.1f * float(t % 7));
        MIX_PlayTrack(track, props);
        audios.push_back(audio);
    }
    SDL_DestroyProperties(props);
    mixSecondsAndClose(state, mixer, audios, kOutRate);
}
BENCHMARK(BM_MixMonoTracks)->Arg(22050)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::atomic<long> g_mixedBytes { 0 };

void countMixed(void*, Uint8*, int len) { g_mixedBytes += len; }

void BM_MixSdl2Mixer(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_InitSubSystem(kSdl2InitAudio) != 0 || Mix_OpenAudio(kRate, kSdl2AudioS16, 2, 1024) != 0) {
        state.SkipWithError("SDL2_mixer could not open the disk driver");
        return;
    }
    Mix_AllocateChannels(kTracks);
    std::vector<Mix_Chunk*> chunks;
    for (int t = 0; t < kTracks; ++t) {
        auto& frames = const_cast<std::vector<Sint16>&>(inputs()[size_t(t)]);
        Mix_Chunk* chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(frames.data()), Uint32(frames.size() * 2));
        chunk->volume = 128 / 16;
        chunks.push_back(chunk);
    }
    for (int t = 0; t < kTracks; ++t) {
        Mix_PlayChannelTimed(t, chunks[size_t(t)], -1, -1);
        if (t % 3 == 0)
            Mix_SetPosition(t, Sint16(int(float(t) * 0.3f * 180.0f / float(M_PI)) % 360), 60);
    }
    const long second = long(kRate) * 2 * 2;
    Mix_SetPostMix(countMixed, nullptr);
    for (auto _ : state) {
        const long start = g_mixedBytes.load();
        while (g_mixedBytes.load() - start < second)
            std::this_thread::yield();
    }
    Mix_SetPostMix(nullptr, nullptr);
    for (int t = 0; t < kTracks; ++t)
        Mix_HaltChannel(t);
    for (Mix_Chunk* chunk : chunks)
        Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(kSdl2InitAudio);
}
BENCHMARK(BM_MixSdl2Mixer)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 10 s stereo file image of a tone in the sndfile `format`.
std::vector<Uint8> encodeTone(int format, const char* extension)
{
    const std::string path = (std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")) + "/tvz-bench-"
        + std::to_string(long(getpid())) + extension;
    SF_INFO info {};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> frames(size_t(kRate) * 10 * 2);
    for (size_t i = 0; i < frames.size() / 2; ++i) {
        frames[i * 2] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
        frames[i * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 660.0 * double(i) / kRate));
    }
    sf_writef_float(file, frames.data(), sf_count_t(frames.size() / 2));
    sf_close(file);
    std::vector<Uint8> out;
    if (FILE* in = fopen(path.c_str(), "rb")) {
        Uint8 chunk[65536];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0)
            out.insert(out.end(), chunk, chunk + n);
        fclose(in);
    }
    std::remove(path.c_str());
    return out;
}

constexpr int kResampleRate = 48000;
constexpr int kResamplePiece = 1024; // frames per put

// The first input's left channel as F32 frames of `channels` channels, or as S16 ones.
const std::vector<Uint8>& resampleInput(int channels, bool f32)
{
    static std::vector<Uint8> made[2][3];
    std::vector<Uint8>& bytes = made[f32 ? 1 : 0][channels];
    if (bytes.empty()) {
        const auto& frames = inputs()[0];
        for (size_t i = 0; i < frames.size() / 2; ++i) {
            for (int c = 0; c < channels; ++c) {
                const Sint16 sample = frames[i * 2 + size_t(c)];
                const float value = float(sample) / 32768.0f;
                const Uint8* from = f32 ? reinterpret_cast<const Uint8*>(&value) : reinterpret_cast<const Uint8*>(&sample);
                bytes.insert(bytes.end(), from, from + (f32 ? 4 : 2));
            }
        }
    }
    return bytes;
}

// One second at `inRate` made into `outRate` in `channels` channels of S16 (or F32), put in pieces
// and read as it comes, then flushed.
void streamResampleLayer(benchmark::State& state, int inRate, int outRate, int channels = 2, bool f32 = false)
{
    const auto& input = resampleInput(channels, f32);
    const int frameBytes = channels * (f32 ? 4 : 2);
    const int bytes = inRate * frameBytes; // one second
    const SDL_AudioSpec in { f32 ? SDL_AUDIO_F32 : SDL_AUDIO_S16, channels, inRate };
    const SDL_AudioSpec out { in.format, channels, outRate };
    std::vector<Uint8> buffer(size_t(outRate) * size_t(frameBytes) * 2);
    for (auto _ : state) {
        SDL_AudioStream* stream = SDL_CreateAudioStream(&in, &out);
        long made = 0;
        for (int at = 0; at < bytes; at += kResamplePiece * frameBytes) {
            SDL_PutAudioStreamData(stream, input.data() + at, std::min(kResamplePiece * frameBytes, bytes - at));
            made += SDL_GetAudioStreamData(stream, buffer.data(), int(buffer.size()));
        }
        SDL_FlushAudioStream(stream);
        made += SDL_GetAudioStreamData(stream, buffer.data(), int(buffer.size()));
        SDL_DestroyAudioStream(stream);
        benchmark::DoNotOptimize(made);
    }
}

void streamResampleSdl2(benchmark::State& state, int inRate, int outRate, int channels = 2, bool f32 = false)
{
    const auto& input = resampleInput(channels, f32);
    const int frameBytes = channels * (f32 ? 4 : 2);
    const int bytes = inRate * frameBytes;
    const Uint16 format = f32 ? kSdl2AudioF32 : kSdl2AudioS16;
    std::vector<Uint8> buffer(size_t(outRate) * size_t(frameBytes) * 2);
    for (auto _ : state) {
        _SDL_AudioStream* stream = SDL_NewAudioStream(format, Uint8(channels), inRate, format, Uint8(channels), outRate);
        long made = 0;
        for (int at = 0; at < bytes; at += kResamplePiece * frameBytes) {
            SDL_AudioStreamPut(stream, input.data() + at, std::min(kResamplePiece * frameBytes, bytes - at));
            made += SDL_AudioStreamGet(stream, buffer.data(), int(buffer.size()));
        }
        SDL_AudioStreamFlush(stream);
        made += SDL_AudioStreamGet(stream, buffer.data(), int(buffer.size()));
        SDL_FreeAudioStream(stream);
        benchmark::DoNotOptimize(made);
    }
}

void BM_StreamResampleLayer(benchmark::State& state) { streamResampleLayer(state, kRate, kResampleRate); }
BENCHMARK(BM_StreamResampleLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamResampleSdl2(benchmark::State& state) { streamResampleSdl2(state, kRate, kResampleRate); }
BENCHMARK(BM_StreamResampleSdl2)->Unit(benchmark::kMillisecond)->UseRealTime();

// 48 kHz down to 22.05 kHz: the layer's filter is widened by the ratio there, SDL2's is not.
void BM_StreamResampleDownLayer(benchmark::State& state) { streamResampleLayer(state, kResampleRate, 22050); }
BENCHMARK(BM_StreamResampleDownLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamResampleDownSdl2(benchmark::State& state) { streamResampleSdl2(state, kResampleRate, 22050); }
BENCHMARK(BM_StreamResampleDownSdl2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mono: F32 from 48 kHz down to 22.05 kHz, and S16 from 44.1 kHz up to 48 kHz.
void BM_StreamResampleMonoDownLayer(benchmark::State& state) { streamResampleLayer(state, kResampleRate, 22050, 1, true); }
BENCHMARK(BM_StreamResampleMonoDownLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamResampleMonoDownSdl2(benchmark::State& state) { streamResampleSdl2(state, kResampleRate, 22050, 1, true); }
BENCHMARK(BM_StreamResampleMonoDownSdl2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamResampleMonoLayer(benchmark::State& state) { streamResampleLayer(state, kRate, kResampleRate, 1); }
BENCHMARK(BM_StreamResampleMonoLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamResampleMonoSdl2(benchmark::State& state) { streamResampleSdl2(state, kRate, kResampleRate, 1); }
BENCHMARK(BM_StreamResampleMonoSdl2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stream on a rate pair none before used: 768 kHz into 84,000 + k Hz, k taking 64 values in turn,
// one short put and one read, so the pair's filter table (the largest one filter has) is built each
// time. Its cost is what the first conversion of a new pair pays.
void BM_StreamNewRatePair(benchmark::State& state)
{
    const std::vector<float> input(4096, 0.25f);
    std::vector<float> out(256);
    static int k = 0; // goes on across repetitions, so that none finds its pair made already
    for (auto _ : state) {
        const SDL_AudioSpec in { SDL_AUDIO_F32, 1, 768000 };
        const SDL_AudioSpec to { SDL_AUDIO_F32, 1, 84000 + 17 * (k++ % 64) };
        SDL_AudioStream* stream = SDL_CreateAudioStream(&in, &to);
        SDL_PutAudioStreamData(stream, input.data(), int(input.size() * sizeof(float)));
        benchmark::DoNotOptimize(SDL_GetAudioStreamData(stream, out.data(), int(out.size() * sizeof(float))));
        SDL_DestroyAudioStream(stream);
    }
}
BENCHMARK(BM_StreamNewRatePair)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 10 s stereo Ogg Vorbis file image, encoded once.
const std::vector<Uint8>& oggFile()
{
    static const std::vector<Uint8> bytes = encodeTone(SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg");
    return bytes;
}

// A 10 s stereo VOC image (16-bit, one block as libsndfile writes it).
const std::vector<Uint8>& vocFile()
{
    static const std::vector<Uint8> bytes = encodeTone(SF_FORMAT_VOC | SF_FORMAT_PCM_16, ".voc");
    return bytes;
}

// A 10 s stereo ADPCM WAV image in `format` whose data ends halfway into its last block.
std::vector<Uint8> cutAdpcmFile(int format)
{
    std::vector<Uint8> wav = encodeTone(SF_FORMAT_WAV | format, ".wav");
    auto put32 = [&](size_t at, Uint32 v) {
        for (int i = 0; i < 4; ++i)
            wav[at + size_t(i)] = Uint8(v >> (8 * i));
    };
    const long fmt = TvzTest::riffChunk(wav, "fmt ").first;
    const auto [data, dataBytes] = TvzTest::riffChunk(wav, "data");
    if (fmt > 0 && data > 0) {
        const size_t blockAlign = size_t(wav[size_t(fmt) + 12] | wav[size_t(fmt) + 13] << 8);
        const Uint32 kept = Uint32(dataBytes) - Uint32(blockAlign / 2);
        put32(size_t(data) - 4, kept);
        wav.resize(size_t(data) + kept);
        put32(4, Uint32(wav.size() - 8));
    }
    return wav;
}

const std::vector<Uint8>& msAdpcmFile()
{
    static const std::vector<Uint8> bytes = cutAdpcmFile(SF_FORMAT_MS_ADPCM);
    return bytes;
}

const std::vector<Uint8>& imaAdpcmFile()
{
    static const std::vector<Uint8> bytes = cutAdpcmFile(SF_FORMAT_IMA_ADPCM);
    return bytes;
}

void decodeLayer(benchmark::State& state, const std::vector<Uint8>& bytes)
{
    MIX_Init();
    for (auto _ : state) {
        MIX_Audio* audio = MIX_LoadAudio_IO(nullptr, SDL_IOFromConstMem(bytes.data(), bytes.size()), true, true);
        benchmark::DoNotOptimize(audio);
        MIX_DestroyAudio(audio);
    }
    MIX_Quit();
}

struct MemoryFile {
    const std::vector<Uint8>* bytes;
    sf_count_t at = 0;
};

void decodeSndfile(benchmark::State& state, const std::vector<Uint8>& bytes)
{
    SF_VIRTUAL_IO io {
        [](void* u) { return sf_count_t(static_cast<MemoryFile*>(u)->bytes->size()); },
        [](sf_count_t offset, int whence, void* u) {
            auto* f = static_cast<MemoryFile*>(u);
            const sf_count_t size = sf_count_t(f->bytes->size());
            f->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : size + offset;
            return f->at;
        },
        [](void* ptr, sf_count_t count, void* u) {
            auto* f = static_cast<MemoryFile*>(u);
            const sf_count_t n = std::min(count, sf_count_t(f->bytes->size()) - f->at);
            memcpy(ptr, f->bytes->data() + f->at, size_t(n));
            f->at += n;
            return n;
        },
        [](const void*, sf_count_t, void*) { return sf_count_t(0); },
        [](void* u) { return static_cast<MemoryFile*>(u)->at; },
    };
    for (auto _ : state) {
        MemoryFile file { &bytes };
        SF_INFO info {};
        SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
        std::vector<float> frames;
        std::vector<float> chunk(1024 * size_t(info.channels));
        sf_count_t n = 0;
        while ((n = sf_readf_float(sf, chunk.data(), 1024)) > 0)
            frames.insert(frames.end(), chunk.begin(), chunk.begin() + n * info.channels);
        sf_close(sf);
        benchmark::DoNotOptimize(frames.data());
    }
}

void BM_DecodeOggLayer(benchmark::State& state) { decodeLayer(state, oggFile()); }
BENCHMARK(BM_DecodeOggLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DecodeOggSndfile(benchmark::State& state) { decodeSndfile(state, oggFile()); }
BENCHMARK(BM_DecodeOggSndfile)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DecodeVocLayer(benchmark::State& state) { decodeLayer(state, vocFile()); }
BENCHMARK(BM_DecodeVocLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DecodeVocSndfile(benchmark::State& state) { decodeSndfile(state, vocFile()); }
BENCHMARK(BM_DecodeVocSndfile)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DecodeMsAdpcmLayer(benchmark::State& state) { decodeLayer(state, msAdpcmFile()); }
BENCHMARK(BM_DecodeMsAdpcmLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DecodeMsAdpcmSndfile(benchmark::State& state) { decodeSndfile(state, msAdpcmFile()); }
BENCHMARK(BM_DecodeMsAdpcmSndfile)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DecodeImaAdpcmLayer(benchmark::State& state) { decodeLayer(state, imaAdpcmFile()); }
BENCHMARK(BM_DecodeImaAdpcmLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DecodeImaAdpcmSndfile(benchmark::State& state) { decodeSndfile(state, imaAdpcmFile()); }
BENCHMARK(BM_DecodeImaAdpcmSndfile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 10 s file images the streamed-seek rows read.
const std::vector<Uint8>& seekFile(int format)
{
    static const std::vector<Uint8> wav = encodeTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav");
    static const std::vector<Uint8> flac = encodeTone(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac");
    const std::vector<Uint8>* files[] = { &oggFile(), &wav, &flac };
    return *files[format];
}

constexpr int kSeekPlayFrames = 1024;
constexpr Sint64 kSeekFrom = 3 * kRate; // where each round starts: past the first pages, before the middle

// Each round puts the track back at kSeekFrom (untimed), then moves it `skip` frames on by a seek or by
// playing through them, and mixes the frames after them.
void streamedJump(benchmark::State& state, bool seek)
{
    const std::vector<Uint8>& bytes = seekFile(int(state.range(0)));
    const Sint64 skip = state.range(1);
    MIX_Init();
    const SDL_AudioSpec out { SDL_AUDIO_F32, 2, kRate };
    MIX_Mixer* mixer = MIX_CreateMixer(&out);
    MIX_Track* track = MIX_CreateTrack(mixer);
    std::vector<float> buffer(size_t(std::max<Sint64>(skip, kSeekPlayFrames)) * 2);
    if (!MIX_SetTrackIOStream(track, SDL_IOFromConstMem(bytes.data(), bytes.size()), true)
        || !MIX_PlayTrack(track, 0)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // By way of the start: a decoder that keeps what it decoded last keeps nothing of the round
        // before, which would otherwise be played again from memory.
        MIX_SetTrackPlaybackPosition(track, 0);
        MIX_SetTrackPlaybackPosition(track, kSeekFrom);
        MIX_Generate(mixer, buffer.data(), kSeekPlayFrames * 2 * int(sizeof(float)));
        state.ResumeTiming();
        if (seek)
            MIX_SetTrackPlaybackPosition(track, kSeekFrom + kSeekPlayFrames + skip);
        else
            MIX_Generate(mixer, buffer.data(), int(skip) * 2 * int(sizeof(float)));
        MIX_Generate(mixer, buffer.data(), kSeekPlayFrames * 2 * int(sizeof(float)));
        benchmark::DoNotOptimize(buffer.data());
    }
    MIX_DestroyTrack(track);
    MIX_DestroyMixer(mixer);
    MIX_Quit();
}

void BM_StreamedSeek(benchmark::State& state) { streamedJump(state, true); }
void BM_StreamedSkip(benchmark::State& state) { streamedJump(state, false); }
void seekArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "ogg_wav_flac", "frames" });
    for (int format = 0; format < 3; ++format)
        for (int skip : { 256, 2048, 8192, 131072 })
            b->Args({ format, skip });
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}
BENCHMARK(BM_StreamedSeek)->Apply(seekArgs);
BENCHMARK(BM_StreamedSkip)->Apply(seekArgs);

void BM_PredecodeModulePeak(benchmark::State& state)
{
    const std::vector<uint8_t> module = TvzTest::outgrownModule();
    MIX_Init();
    const SDL_AudioSpec out { SDL_AUDIO_S16, 2, 48000 };
    MIX_Mixer* mixer = MIX_CreateMixer(&out);
    long peakKiB = 0;
    Sint64 frames = 0;
    for (auto _ : state) {
        const long before = BenchSupport::statusKiB("VmRSS");
        if (!BenchSupport::resetPeakResident()) {
            state.SkipWithError("the peak of resident memory cannot be reset here");
            break;
        }
        MIX_Audio* audio = MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(module.data(), module.size()), true, true);
        peakKiB = BenchSupport::statusKiB("VmHWM") - before;
        if (!audio) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        frames = MIX_GetAudioDuration(audio);
        MIX_DestroyAudio(audio);
    }
    const double audioMiB = double(frames) * 2 * sizeof(float) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = double(peakKiB) / 1024.0;
    state.counters["audio_MiB"] = audioMiB;
    state.counters["ratio"] = audioMiB > 0 ? double(peakKiB) / 1024.0 / audioMiB : 0;
    MIX_DestroyMixer(mixer);
    MIX_Quit();
}
BENCHMARK(BM_PredecodeModulePeak)->Iterations(1)->Unit(benchmark::kMillisecond);

// A streamed module playing on a track of a 44.1 kHz memory mixer, and what it needs kept alive.
struct StreamedModule {
    std::vector<uint8_t> bytes = TvzTest::outgrownModule();
    MIX_Mixer* mixer = nullptr;
    MIX_Audio* audio = nullptr;
    MIX_Track* track = nullptr;

    StreamedModule()
    {
        MIX_Init();
        const SDL_AudioSpec out { SDL_AUDIO_S16, 2, kRate };
        mixer = MIX_CreateMixer(&out);
        audio = MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(bytes.data(), bytes.size()), false, true);
        track = MIX_CreateTrack(mixer);
        MIX_SetTrackAudio(track, audio);
    }
    ~StreamedModule()
    {
        MIX_DestroyTrack(track);
        MIX_DestroyAudio(audio);
        MIX_DestroyMixer(mixer);
        MIX_Quit();
    }
    StreamedModule(const StreamedModule&) = delete;
    StreamedModule& operator=(const StreamedModule&) = delete;
};

// The spans into the module a seek goes to, and what is skipped on the way.
void moduleSpans(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("seconds")->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_SeekStreamedModule(benchmark::State& state)
{
    StreamedModule module;
    const Sint64 target = state.range(0) * kRate;
    std::vector<Sint16> piece(1024 * 2);
    if (!MIX_PlayTrack(module.track, 0)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        MIX_Generate(module.mixer, piece.data(), int(piece.size() * sizeof(Sint16))); // the input moves past it
        state.ResumeTiming();
        if (!MIX_SetTrackPlaybackPosition(module.track, target)) {
            state.SkipWithError(SDL_GetError());
            break;
        }
    }
}
BENCHMARK(BM_SeekStreamedModule)->Apply(moduleSpans);

void BM_DecodeStreamedModule(benchmark::State& state)
{
    StreamedModule module;
    constexpr int kPiece = 1024; // frames, as a device asks for them
    std::vector<Sint16> piece(kPiece * 2);
    const Sint64 frames = state.range(0) * kRate;
    for (auto _ : state) {
        state.PauseTiming();
        MIX_StopTrack(module.track, 0);
        const bool started = MIX_PlayTrack(module.track, 0);
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        for (Sint64 done = 0; done < frames; done += kPiece)
            MIX_Generate(module.mixer, piece.data(), int(piece.size() * sizeof(Sint16)));
        benchmark::DoNotOptimize(piece.data());
    }
}
BENCHMARK(BM_DecodeStreamedModule)->Apply(moduleSpans);

// The calling thread's processor time: a piece's cost without the waits a busy machine puts in it.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_LoopStreamedModule(benchmark::State& state)
{
    constexpr int kPiece = 1024;
    constexpr int kPassSeconds = 5;
    constexpr int kPasses = 3;
    StreamedModule module;
    const Sint64 loopStart = state.range(0) * kRate;
    std::vector<Sint16> piece(kPiece * 2);
    double longestMs = 0;
    for (auto _ : state) {
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, kPasses - 1);
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, loopStart);
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_MAX_FRAME_NUMBER, loopStart + kPassSeconds * kRate);
        state.PauseTiming();
        const bool started
            = MIX_PlayTrack(module.track, props) && MIX_SetTrackPlaybackPosition(module.track, loopStart);
        state.ResumeTiming();
        SDL_DestroyProperties(props);
        if (!started) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        while (MIX_TrackPlaying(module.track)) {
            const double before = threadCpuMs();
            MIX_Generate(module.mixer, piece.data(), int(piece.size() * sizeof(Sint16)));
            longestMs = std::max(longestMs, threadCpuMs() - before);
        }
    }
    state.counters["longest_piece_ms"] = longestMs;
}
BENCHMARK(BM_LoopStreamedModule)
    ->ArgName("seconds")
    ->Arg(0)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One start per iteration (making the track and the probe, and releasing them, are outside the timing).
void BM_StartStreamedInput(benchmark::State& state)
{
    static const std::vector<Uint8> wav = encodeTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav");
    static const std::vector<Uint8> module = [] {
        const std::vector<uint8_t> bytes = TvzTest::heavyModule();
        return std::vector<Uint8>(bytes.begin(), bytes.end());
    }();
    const std::vector<Uint8>* inputs[] = { &module, &wav, &oggFile() };
    const std::vector<Uint8>& bytes = *inputs[state.range(0)];
    MIX_Init();
    const SDL_AudioSpec out { SDL_AUDIO_S16, 2, kRate };
    MIX_Mixer* mixer = MIX_CreateMixer(&out);
    double longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MIX_Track* track = MIX_CreateTrack(mixer);
        TvzTest::LockProbe probe(mixer);
        state.ResumeTiming();
        if (!MIX_SetTrackIOStream(track, SDL_IOFromConstMem(bytes.data(), bytes.size()), true)
            || !MIX_PlayTrack(track, 0)) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        state.PauseTiming();
        longestMs = std::max(longestMs, probe.longestMs());
        MIX_DestroyTrack(track);
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = longestMs;
    MIX_DestroyMixer(mixer);
    MIX_Quit();
}
BENCHMARK(BM_StartStreamedInput)
    ->ArgName("module_wav_ogg")
    ->DenseRange(0, 2)
    ->Iterations(20) // the same number of starts in every run: the counter is a maximum over them
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
