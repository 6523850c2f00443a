// Seeks and loop starts on streamed audio land on the asked frame: what plays after them is what the
// predecoded audio of the same file holds there.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3_mixer/SDL_mixer.h>

#include "support/RiffChunks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<Uint8>;

// A signal that never repeats over a file: a rising tone under noise from a fixed seed, so that audio
// from the wrong frame differs from the right one everywhere.
std::vector<float> signalFrames(int frames, int channels, int rate)
{
    std::vector<float> out(size_t(frames) * size_t(channels));
    Uint32 noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            const double tone = 0.4 * std::sin(2 * M_PI * (220.0 + 40.0 * c) * t * (1.0 + t));
            out[size_t(i * channels + c)] = float(tone + 0.1 * (double(noise >> 16) / 65536.0 - 0.5));
        }
    }
    return out;
}

Bytes readAll(const std::string& path)
{
    Bytes bytes;
    SDL_IOStream* io = SDL_IOFromFile(path.c_str(), "rb");
    if (!io)
        return bytes;
    bytes.resize(size_t(SDL_GetIOSize(io)));
    if (SDL_ReadIO(io, bytes.data(), bytes.size()) != bytes.size())
        bytes.clear();
    SDL_CloseIO(io);
    return bytes;
}

// The bytes of a file libsndfile writes in `format`; empty when it cannot.
Bytes soundFile(int format, int frames, int channels, int rate)
{
    TvzTest::TempDir dir;
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    const std::string path = dir.file("sound");
    SNDFILE* file = sf_format_check(&info) ? sf_open(path.c_str(), SFM_WRITE, &info) : nullptr;
    if (!file)
        return {};
    const std::vector<float> samples = signalFrames(frames, channels, rate);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return readAll(path);
}

constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kVoc = SF_FORMAT_VOC | SF_FORMAT_PCM_16;
constexpr int kMsAdpcm = SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;

struct Fixture {
    std::string label;
    Bytes bytes;
    int channels;
    int rate;
    Sint64 frames; // what the file holds; 0 where only its decoder knows
};

Fixture written(const char* label, int format, int frames, int channels, int rate)
{
    return { label, soundFile(format, frames, channels, rate), channels, rate, frames };
}

// An MS ADPCM WAV, 22.05 kHz mono, whose data ends partway into its last block. libsndfile writes whole
// blocks: the data chunk is cut inside one, and the RIFF and data sizes and the fact count made to agree.
Fixture cutMsAdpcm()
{
    constexpr int kBlockFrames = 1012; // libsndfile's blocks at this rate, 512 bytes each
    constexpr size_t kBlockBytes = 512;
    constexpr int kWholeBlocks = 98;
    constexpr size_t kCodeBytes = 200; // after the cut block's 7-byte header, two frames a byte
    constexpr Sint64 kFrames = kWholeBlocks * kBlockFrames + 2 + 2 * Sint64(kCodeBytes);
    Bytes wav = soundFile(kMsAdpcm, (kWholeBlocks + 2) * kBlockFrames, 1, 22050);
    auto put32 = [&](size_t at, Uint32 v) {
        for (int i = 0; i < 4; ++i)
            wav[at + size_t(i)] = Uint8(v >> (8 * i));
    };
    const long fact = TvzTest::riffChunk(wav, "fact").first;
    const long data = TvzTest::riffChunk(wav, "data").first;
    if (fact < 0 || data < 0)
        return { "MS ADPCM WAV with no fact or data chunk", {}, 1, 22050, kFrames };
    const size_t kept = kWholeBlocks * kBlockBytes + 7 + kCodeBytes;
    wav.resize(size_t(data) + kept);
    put32(size_t(data) - 4, Uint32(kept));
    put32(4, Uint32(wav.size() - 8));
    put32(size_t(fact), Uint32(kFrames));
    return { "MS ADPCM WAV cut inside its last block", wav, 1, 22050, kFrames };
}

// The frames a mixer at the file's own rate and channel count plays of `audio` (or of a stream of
// `bytes` when audio is null): with nothing to convert, the output is the decoded samples.
class Player
{
public:
    explicit Player(const Fixture& f)
        : m_fixture(f)
    {
        const SDL_AudioSpec spec { SDL_AUDIO_F32, f.channels, f.rate };
        m_mixer = MIX_CreateMixer(&spec);
    }
    ~Player() { MIX_DestroyMixer(m_mixer); }
    MIX_Mixer* mixer() const { return m_mixer; }

    MIX_Track* streamed(SDL_PropertiesID props = 0)
    {
        MIX_Track* track = MIX_CreateTrack(m_mixer);
        const Bytes& b = m_fixture.bytes;
        EXPECT_TRUE(MIX_SetTrackIOStream(track, SDL_IOFromConstMem(b.data(), b.size()), true)) << SDL_GetError();
        EXPECT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
        return track;
    }
    // Up to `frames` frames: fewer when every track has ended.
    std::vector<float> generate(Sint64 frames)
    {
        std::vector<float> out(size_t(frames) * size_t(m_fixture.channels));
        const int bytes = MIX_Generate(m_mixer, out.data(), int(out.size() * sizeof(float)));
        EXPECT_GE(bytes, 0) << SDL_GetError();
        out.resize(size_t(std::max(bytes, 0)) / sizeof(float));
        return out;
    }

private:
    const Fixture& m_fixture;
    MIX_Mixer* m_mixer = nullptr;
};

// The whole of the file, loaded predecoded or streamed, as its duration says and as it plays from
// its start; `frames` gets the duration.
std::vector<float> played(const Fixture& f, Player& player, bool predecode, Sint64& frames)
{
    MIX_Audio* audio
        = MIX_LoadAudio_IO(player.mixer(), SDL_IOFromConstMem(f.bytes.data(), f.bytes.size()), predecode, true);
    EXPECT_NE(audio, nullptr) << SDL_GetError();
    if (!audio)
        return {};
    frames = MIX_GetAudioDuration(audio);
    MIX_Track* track = MIX_CreateTrack(player.mixer());
    MIX_SetTrackAudio(track, audio);
    MIX_PlayTrack(track, 0);
    std::vector<float> out = player.generate(std::max<Sint64>(frames, 0) + 1000);
    MIX_DestroyTrack(track);
    MIX_DestroyAudio(audio);
    return out;
}

// The predecoded audio, which must hold what the file does; `frames` gets its length.
std::vector<float> predecoded(const Fixture& f, Player& player, Sint64& frames)
{
    std::vector<float> whole = played(f, player, true, frames);
    if (f.frames > 0) {
        EXPECT_EQ(frames, f.frames);
    }
    EXPECT_EQ(whole.size(), size_t(std::max<Sint64>(frames, 0)) * size_t(f.channels));
    return whole;
}

// `got` against the predecoded frames from `frame` on, sample for sample.
void expectFramesFrom(const std::vector<float>& got, const std::vector<float>& whole, Sint64 frame, int channels)
{
    const size_t first = size_t(frame) * size_t(channels);
    ASSERT_LE(first + got.size(), whole.size()) << "more frames than the file holds after frame " << frame;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != whole[first + i]) {
            ADD_FAILURE() << "from frame " << frame << ", frame " << i / size_t(channels) << " channel "
                          << i % size_t(channels) << ": " << got[i] << ", predecoded " << whole[first + i];
            return;
        }
}

// The error of `channel` of `got` against the same channel of `want` (both interleaved), over the
// frames `want` holds, as a share of what `want` holds (root mean square).
double relativeError(const std::vector<float>& got, const std::vector<float>& want, int channels, int channel)
{
    double error = 0.0;
    double power = 0.0;
    for (size_t at = size_t(channel); at < want.size() && at < got.size(); at += size_t(channels)) {
        const double difference = double(got[at]) - double(want[at]);
        error += difference * difference;
        power += double(want[at]) * double(want[at]);
    }
    return std::sqrt(error / power);
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    all.push_back(written("Ogg Vorbis, 44.1 kHz stereo", kOgg, 200000, 2, 44100));
    all.push_back(written("Ogg Vorbis, 22.05 kHz mono", kOgg, 120000, 1, 22050));
    all.push_back(written("Ogg Vorbis, 44.1 kHz mono", kOgg, 150001, 1, 44100));
    all.push_back(written("Ogg Vorbis, 22.05 kHz stereo", kOgg, 90000, 2, 22050));
    all.push_back(written("WAV, 44.1 kHz stereo", kWav, 100000, 2, 44100));
    all.push_back(written("FLAC, 22.05 kHz mono", kFlac, 100000, 1, 22050));
    all.push_back(written("VOC, 22.05 kHz stereo", kVoc, 100000, 2, 22050));
    // Whole blocks of 1,012 frames: libsndfile's writer pads a last partial block out to a whole one.
    all.push_back(written("MS ADPCM WAV, 22.05 kHz mono", kMsAdpcm, 99 * 1012, 1, 22050));
    all.push_back(cutMsAdpcm());
    return all;
}

constexpr Sint64 kPiece = 1000; // frames played after each seek

class MixerSeekTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(MIX_Init()); }
    void TearDown() override { MIX_Quit(); }
};

// A frame to go to, and what it stands for.
struct Target {
    const char* label;
    Sint64 frame;
};

// Runs `check` on each fixture with a mixer at its format and its predecoded audio.
template <typename Check> void withEachFixture(Check check)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.label);
        ASSERT_FALSE(f.bytes.empty());
        Player player(f);
        Sint64 frames = 0;
        const std::vector<float> whole = predecoded(f, player, frames);
        ASSERT_GT(frames, kPiece);
        check(f, player, whole, frames);
    }
}

TEST_F(MixerSeekTest, AStreamedSeekPlaysThePredecodedAudioFromTheAskedFrame)
{
    withEachFixture([](const Fixture& f, Player& player, const std::vector<float>& whole, Sint64 frames) {
        // Each target is asked for after a piece played from the one before: the first pages hold
        // short steps forward, steps a little ahead of and behind the frame heard (the decoder has
        // read past it), then a jump, the last page, the end and a step back.
        const Target targets[] = {
            { "near the start", 37 },
            { "inside the first page", 3000 },
            { "a short step on", 5100 },
            { "a step ahead of the frame heard", 5100 + kPiece + 256 },
            { "a step back from the frame heard", 5100 + 2 * kPiece + 256 - 700 },
            { "mid-file", frames / 2 + 11 },
            { "the last page", frames - 3001 },
            { "a few frames before the end", frames - 5 },
            { "back to the start", 0 },
        };
        MIX_Track* track = player.streamed();
        for (const Target& t : targets) {
            SCOPED_TRACE(t.label);
            ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, t.frame)) << SDL_GetError();
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), t.frame);
            const Sint64 left = frames - t.frame;
            const std::vector<float> got = player.generate(std::min<Sint64>(left + 100, kPiece));
            EXPECT_EQ(got.size(), size_t(std::min<Sint64>(left, kPiece)) * size_t(f.channels));
            expectFramesFrom(got, whole, t.frame, f.channels);
            if (left <= kPiece) {
                EXPECT_FALSE(MIX_TrackPlaying(track)) << "played past the end";
                ASSERT_TRUE(MIX_PlayTrack(track, 0)) << SDL_GetError();
            }
        }
        MIX_DestroyTrack(track);
    });
}

TEST_F(MixerSeekTest, EachLoopPassFromALoopStartPlaysThePredecodedAudio)
{
    withEachFixture([](const Fixture& f, Player& player, const std::vector<float>& whole, Sint64 frames) {
        const Target starts[] = { { "in the middle", frames / 2 + 1234 }, { "in the last page", frames - 2500 } };
        for (const Target& start : starts) {
            SCOPED_TRACE(start.label);
            SDL_PropertiesID props = SDL_CreateProperties();
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, 2);
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, start.frame);
            MIX_Track* track = player.streamed(props);
            SDL_DestroyProperties(props);
            const std::vector<float> first = player.generate(frames);
            expectFramesFrom(first, whole, 0, f.channels);
            const Sint64 pass = frames - start.frame;
            for (int loop = 0; loop < 2; ++loop) {
                SCOPED_TRACE(loop == 0 ? "second pass" : "third pass");
                EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), start.frame);
                const std::vector<float> again = player.generate(pass);
                EXPECT_EQ(again.size(), size_t(pass) * size_t(f.channels));
                expectFramesFrom(again, whole, start.frame, f.channels);
            }
            EXPECT_TRUE(player.generate(100).empty()) << "played past the last pass";
            MIX_DestroyTrack(track);
        }
        // A seek one frame before the first pass ends, where it ends and one frame into the next plays
        // from the frame sought, and the pass after it starts again from the loop start.
        const Sint64 loopStart = frames / 2 + 1234;
        const Sint64 to = frames - 3 * kPiece;
        for (const Sint64 ahead : { 1, 0, -1 }) {
            SCOPED_TRACE(std::to_string(ahead) + " frames before the pass end");
            SDL_PropertiesID props = SDL_CreateProperties();
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, loopStart);
            MIX_Track* track = player.streamed(props);
            SDL_DestroyProperties(props);
            player.generate(frames - ahead);
            ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, to)) << SDL_GetError();
            const std::vector<float> sought = player.generate(frames - to);
            EXPECT_EQ(sought.size(), size_t(frames - to) * size_t(f.channels));
            expectFramesFrom(sought, whole, to, f.channels);
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), loopStart);
            const std::vector<float> next = player.generate(kPiece);
            EXPECT_EQ(next.size(), size_t(kPiece) * size_t(f.channels));
            expectFramesFrom(next, whole, loopStart, f.channels);
            MIX_DestroyTrack(track);

            // A fade out, or a ratio that sends the track through the resampler, asked at the same
            // frame plays on the streamed track as on the predecoded audio.
            MIX_Audio* memory
                = MIX_LoadAudio_IO(player.mixer(), SDL_IOFromConstMem(f.bytes.data(), f.bytes.size()), true, true);
            ASSERT_NE(memory, nullptr) << SDL_GetError();
            for (const bool fade : { true, false }) {
                SCOPED_TRACE(fade ? "a fade out" : "a ratio");
                std::vector<float> heard[2];
                for (const bool streamed : { false, true }) {
                    props = SDL_CreateProperties();
                    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
                    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, loopStart);
                    if (streamed) {
                        track = player.streamed(props);
                    } else {
                        track = MIX_CreateTrack(player.mixer());
                        MIX_SetTrackAudio(track, memory);
                        MIX_PlayTrack(track, props);
                    }
                    SDL_DestroyProperties(props);
                    player.generate(frames - ahead);
                    ASSERT_TRUE(fade ? MIX_StopTrack(track, kPiece) : MIX_SetTrackFrequencyRatio(track, 0.75f));
                    heard[streamed] = player.generate(3 * kPiece);
                    MIX_DestroyTrack(track);
                }
                EXPECT_FALSE(heard[0].empty());
                EXPECT_TRUE(heard[1] == heard[0])
                    << "streamed " << heard[1].size() << " samples, predecoded " << heard[0].size();
            }
            MIX_DestroyAudio(memory);
        }
    });
}

// A seek past the end is refused, predecoded or streamed, and leaves the track as it was: its position,
// and the audio that follows. A seek to the end itself is taken, and nothing more plays.
TEST_F(MixerSeekTest, ASeekPastTheEndIsRefusedAndLeavesTheTrackAsItWas)
{
    withEachFixture([](const Fixture& f, Player& player, const std::vector<float>& whole, Sint64 frames) {
        MIX_Audio* memory
            = MIX_LoadAudio_IO(player.mixer(), SDL_IOFromConstMem(f.bytes.data(), f.bytes.size()), true, true);
        ASSERT_NE(memory, nullptr) << SDL_GetError();
        constexpr Sint64 kPlayed = 300;
        for (const bool streamed : { false, true }) {
            SCOPED_TRACE(streamed ? "streamed" : "predecoded");
            MIX_Track* track = streamed ? player.streamed() : MIX_CreateTrack(player.mixer());
            if (!streamed) {
                MIX_SetTrackAudio(track, memory);
                MIX_PlayTrack(track, 0);
            }
            player.generate(kPlayed);
            for (const Sint64 past : { frames + 1, frames + 100000 }) {
                EXPECT_FALSE(MIX_SetTrackPlaybackPosition(track, past)) << past;
                EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), kPlayed);
            }
            const std::vector<float> next = player.generate(kPiece);
            EXPECT_EQ(next.size(), size_t(kPiece) * size_t(f.channels));
            expectFramesFrom(next, whole, kPlayed, f.channels);
            EXPECT_TRUE(MIX_SetTrackPlaybackPosition(track, frames)) << SDL_GetError();
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), frames);
            EXPECT_TRUE(player.generate(100).empty()) << "played past the end";
            EXPECT_FALSE(MIX_TrackPlaying(track));
            MIX_DestroyTrack(track);
        }
        MIX_DestroyAudio(memory);
    });
}

TEST_F(MixerSeekTest, StreamedAndPredecodedOggPlayEveryFrameTheFileHolds)
{
    constexpr int kFirstFrames = 100000;
    const Bytes first = soundFile(kOgg, kFirstFrames, 2, 44100);
    const Bytes second = soundFile(kOgg, 30001, 2, 44100);
    const Bytes otherFormat = soundFile(kOgg, 30000, 1, 22050);
    ASSERT_FALSE(first.empty() || second.empty() || otherFormat.empty());
    auto chained = [&](const Bytes& next) {
        Bytes both = first;
        both.insert(both.end(), next.begin(), next.end());
        return both;
    };
    struct Case {
        Fixture file;
        std::vector<const Bytes*> links; // the files whose audio plays, one after the other
    };
    const Case cases[] = {
        { { "one stream", first, 2, 44100, kFirstFrames }, { &first } },
        { { "two streams chained", chained(second), 2, 44100, 130001 }, { &first, &second } },
        // Frames of another channel count or rate would not fit the audio's format: it ends there.
        { { "a stream of another format chained", chained(otherFormat), 2, 44100, kFirstFrames }, { &first } },
    };
    for (const Case& c : cases) {
        const Fixture& f = c.file;
        SCOPED_TRACE(f.label);
        Player player(f);
        Sint64 frames = 0;
        const std::vector<float> whole = predecoded(f, player, frames);
        Sint64 streamedFrames = 0;
        const std::vector<float> streamed = played(f, player, false, streamedFrames);
        EXPECT_EQ(streamedFrames, f.frames);
        EXPECT_TRUE(streamed == whole) << "streamed " << streamed.size() << " samples, predecoded " << whole.size();
        // Each link plays as the file it came from plays alone.
        Sint64 at = 0;
        for (const Bytes* link : c.links) {
            const Fixture alone { "link", *link, f.channels, f.rate, 0 };
            Sint64 linkFrames = 0;
            const std::vector<float> own = played(alone, player, true, linkFrames);
            expectFramesFrom(own, whole, at, f.channels);
            at += linkFrames;
        }
        EXPECT_EQ(at, f.frames);
        // The first link holds what was encoded, channel for channel and frame for frame: the coding
        // error is about 8% of the signal, a frame off or the channels swapped 17% and more.
        const std::vector<float> encoded = signalFrames(kFirstFrames, 2, 44100);
        ASSERT_GE(whole.size(), encoded.size());
        for (int c = 0; c < 2; ++c)
            EXPECT_LT(relativeError(whole, encoded, 2, c), 0.12) << "channel " << c;
    }
}

// Found by fuzzing: a byte more inside the setup header. Ogg goes to one decoder only, so a damaged
// stream is refused without a second decoder's attempt, which leaked what it had read of the header.
TEST_F(MixerSeekTest, AnOggStreamWithADamagedHeaderIsRefused)
{
    const Bytes good = soundFile(kOgg, 9000, 1, 8000);
    ASSERT_GT(good.size(), 400u);
    Bytes longer = good;
    longer.insert(longer.begin() + 393, 0x90);
    Bytes cut(good.begin(), good.begin() + 300);
    const SDL_AudioSpec spec { SDL_AUDIO_F32, 1, 8000 };
    MIX_Mixer* mixer = MIX_CreateMixer(&spec);
    MIX_Track* track = MIX_CreateTrack(mixer);
    for (const Bytes* bytes : { &longer, &cut }) {
        SCOPED_TRACE(bytes == &cut ? "cut in the headers" : "a byte inserted in the setup header");
        SDL_ClearError();
        EXPECT_EQ(MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(bytes->data(), bytes->size()), true, true), nullptr);
        EXPECT_STREQ(SDL_GetError(), "Audio data is in unknown/unsupported/corrupt format");
        EXPECT_FALSE(MIX_SetTrackIOStream(track, SDL_IOFromConstMem(bytes->data(), bytes->size()), true));
    }
    MIX_DestroyTrack(track);
    MIX_DestroyMixer(mixer);
}

} // namespace
