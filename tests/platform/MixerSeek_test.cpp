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
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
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

// The bytes of a file libsndfile writes in `format` (at a compression level from 0 to 1 where given);
// empty when it cannot.
Bytes soundFile(int format, int frames, int channels, int rate, double level = -1.0)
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
    if (level >= 0.0)
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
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
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

struct Fixture {
    std::string label;
    Bytes bytes;
    int channels;
    int rate;
    Sint64 frames; // what the file holds; 0 where only its decoder knows
    // How far a streamed sample may lie from the predecoded one: mpg123 rounds its synthesis
    // differently after a seek, by a unit in the last place or two.
    float tolerance = 0.0f;
    // Ogg: the granule position of frame 0, where a page's position tells its last frame.
    Sint64 granuleOrigin = 0;
};

Fixture written(const char* label, int format, int frames, int channels, int rate)
{
    return { label, soundFile(format, frames, channels, rate), channels, rate, frames };
}

// Ogg pages as the layer's tests take them apart and put them back together.
namespace ogg {

constexpr size_t kHeader = 27; // before the segment table
constexpr int kGranuleAt = 6;
constexpr int kSequenceAt = 18;
constexpr int kChecksumAt = 22;

Uint32 checksum(const Uint8* bytes, size_t size)
{
    Uint32 crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= Uint32(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

void put(Bytes& bytes, size_t at, Uint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + size_t(i)] = Uint8(value >> (8 * i));
}

Sint64 granule(const Bytes& bytes, size_t page)
{
    Uint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[page + kGranuleAt + size_t(i)];
    return Sint64(value);
}

size_t pageSize(const Bytes& bytes, size_t page)
{
    const size_t segments = bytes[page + 26];
    size_t size = kHeader + segments;
    for (size_t i = 0; i < segments; ++i)
        size += bytes[page + kHeader + i];
    return size;
}

// Where each page of a file begins.
std::vector<size_t> pages(const Bytes& bytes)
{
    std::vector<size_t> at;
    for (size_t page = 0; page + kHeader <= bytes.size() && memcmp(&bytes[page], "OggS", 4) == 0;
         page += pageSize(bytes, page))
        at.push_back(page);
    return at;
}

// Gives every page the checksum its bytes call for.
void seal(Bytes& bytes)
{
    for (size_t page : pages(bytes)) {
        put(bytes, page + kChecksumAt, 0, 4);
        put(bytes, page + kChecksumAt, checksum(&bytes[page], pageSize(bytes, page)), 4);
    }
}

// One page holding one packet.
Bytes page(Uint32 serial, Uint32 sequence, Uint8 flags, Sint64 granule, const Bytes& packet)
{
    Bytes bytes(kHeader);
    memcpy(bytes.data(), "OggS", 4);
    bytes[5] = flags;
    put(bytes, kGranuleAt, Uint64(granule), 8);
    put(bytes, 14, serial, 4);
    put(bytes, kSequenceAt, sequence, 4);
    size_t left = packet.size();
    do {
        bytes.push_back(Uint8(std::min<size_t>(left, 255)));
        left -= std::min<size_t>(left, 255);
    } while (bytes.back() == 255);
    bytes[26] = Uint8(bytes.size() - kHeader);
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    seal(bytes);
    return bytes;
}

// A stream whose audio pages carry positions `by` frames on from what its packets decode to, as a
// stream cut from a longer one does (by > 0); the headers' pages keep position 0.
Bytes shifted(Bytes bytes, Sint64 by)
{
    for (size_t page : pages(bytes))
        if (granule(bytes, page) > 0)
            put(bytes, page + kGranuleAt, Uint64(granule(bytes, page) + by), 8);
    seal(bytes);
    return bytes;
}

// The first audio page split after its first packet, the new page given position `first` and the
// audio pages after it positions `behind` frames short of what their packets decode to, as a writer
// did that counted from below 0.
Bytes behind(const Bytes& bytes, Sint64 first, Sint64 behind)
{
    const std::vector<size_t> at = pages(bytes);
    size_t index = 0;
    while (index < at.size() && granule(bytes, at[index]) <= 0)
        ++index;
    if (index == at.size())
        return {};
    const size_t audio = at[index];
    const size_t segments = bytes[audio + 26];
    size_t packetSegments = 0;
    size_t packetBytes = 0;
    while (packetSegments < segments && bytes[audio + ogg::kHeader + packetSegments] == 255)
        packetBytes += bytes[audio + kHeader + packetSegments++];
    packetBytes += bytes[audio + kHeader + packetSegments++];
    // The page of the first packet, then the rest of the first page as a page of its own.
    Bytes out(bytes.begin(), bytes.begin() + std::ptrdiff_t(audio));
    const size_t body = audio + kHeader + segments;
    Bytes head(bytes.begin() + std::ptrdiff_t(audio), bytes.begin() + std::ptrdiff_t(audio + kHeader));
    head[26] = Uint8(packetSegments);
    head.insert(head.end(), &bytes[audio + kHeader], &bytes[audio + kHeader + packetSegments]);
    head.insert(head.end(), &bytes[body], &bytes[body + packetBytes]);
    put(head, kGranuleAt, Uint64(first), 8);
    Bytes rest(bytes.begin() + std::ptrdiff_t(audio), bytes.begin() + std::ptrdiff_t(audio + kHeader));
    rest[26] = Uint8(segments - packetSegments);
    rest.insert(rest.end(), &bytes[audio + kHeader + packetSegments], &bytes[body]);
    rest.insert(rest.end(), &bytes[body + packetBytes], &bytes[audio + pageSize(bytes, audio)]);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), rest.begin(), rest.end());
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(audio + pageSize(bytes, audio)), bytes.end());
    // Sequence numbers one on from the split, positions moved back.
    const std::vector<size_t> now = pages(out);
    for (size_t i = index + 1; i < now.size(); ++i) {
        put(out, now[i] + kSequenceAt, Uint32(i), 4);
        if (granule(out, now[i]) > 0)
            put(out, now[i] + kGranuleAt, Uint64(granule(out, now[i]) - behind), 8);
    }
    seal(out);
    return out;
}

} // namespace ogg

// What the layer writes to the standard error stream, where SDL's log goes, while `run` runs.
template <typename Run> std::string stderrOf(Run run)
{
    TvzTest::TempDir dir;
    const std::string path = dir.file("stderr");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return TvzTest::readFile(path);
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

// `got` against the predecoded frames from `frame` on, sample for sample (within `tolerance`).
void expectFramesFrom(
    const std::vector<float>& got, const std::vector<float>& whole, Sint64 frame, int channels, float tolerance = 0.0f)
{
    const size_t first = size_t(frame) * size_t(channels);
    ASSERT_LE(first + got.size(), whole.size()) << "more frames than the file holds after frame " << frame;
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - whole[first + i]) <= tolerance)) {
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
    // Positions that do not count from 0: a stream cut from a longer one, and one whose writer
    // counted from 5,784 frames below 0 (its first audio page says -104).
    Fixture late = written("Ogg Vorbis whose positions start at 1,234,567", kOgg, 200000, 2, 44100);
    late.bytes = ogg::shifted(late.bytes, 1234567);
    late.granuleOrigin = 1234567;
    all.push_back(late);
    Fixture early
        = written("Ogg Vorbis whose positions run 5,784 frames behind, 22.05 kHz mono", kOgg, 120000, 1, 22050);
    early.bytes = ogg::behind(early.bytes, -104, 5784);
    early.granuleOrigin = -5784;
    all.push_back(early);
    // MP3 as converters write it for games: lead-in frames whose data the target's frame borrows.
    for (const double level : { 0.5, 0.9 }) {
        Fixture mp3 { level < 0.8 ? "MP3, 22.05 kHz mono" : "MP3, 11.025 kHz mono, low bitrate",
            soundFile(kMp3, 100000, 1, level < 0.8 ? 22050 : 11025, level), 1, level < 0.8 ? 22050 : 11025, 0 };
        mp3.tolerance = 1e-6f;
        all.push_back(mp3);
    }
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
        std::vector<Target> all(std::begin(targets), std::end(targets));
        // Ogg: frames in the last packet of a page, whose position a decoder reads as it decodes it.
        const std::vector<size_t> pages = ogg::pages(f.bytes);
        for (const size_t page : { pages.size() / 2, pages.size() * 9 / 10 })
            if (page > 0 && page < pages.size() && ogg::granule(f.bytes, pages[page]) > f.granuleOrigin + 100)
                all.push_back({ "the end of a page", ogg::granule(f.bytes, pages[page]) - f.granuleOrigin - 40 });
        MIX_Track* track = player.streamed();
        for (const Target& t : all) {
            SCOPED_TRACE(t.label);
            ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, t.frame)) << SDL_GetError();
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), t.frame);
            const Sint64 left = frames - t.frame;
            const std::vector<float> got = player.generate(std::min<Sint64>(left + 100, kPiece));
            EXPECT_EQ(got.size(), size_t(std::min<Sint64>(left, kPiece)) * size_t(f.channels));
            expectFramesFrom(got, whole, t.frame, f.channels, f.tolerance);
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
            expectFramesFrom(first, whole, 0, f.channels, f.tolerance);
            const Sint64 pass = frames - start.frame;
            for (int loop = 0; loop < 2; ++loop) {
                SCOPED_TRACE(loop == 0 ? "second pass" : "third pass");
                EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), start.frame);
                const std::vector<float> again = player.generate(pass);
                EXPECT_EQ(again.size(), size_t(pass) * size_t(f.channels));
                expectFramesFrom(again, whole, start.frame, f.channels, f.tolerance);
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
            expectFramesFrom(sought, whole, to, f.channels, f.tolerance);
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), loopStart);
            const std::vector<float> next = player.generate(kPiece);
            EXPECT_EQ(next.size(), size_t(kPiece) * size_t(f.channels));
            expectFramesFrom(next, whole, loopStart, f.channels, f.tolerance);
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
                EXPECT_EQ(heard[1].size(), heard[0].size());
                expectFramesFrom(heard[1], heard[0], 0, f.channels, 4 * f.tolerance);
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
    // Links after the first that cannot be read: cut in its headers, a byte lost from its setup
    // header (the page's checksum then fails), Opus and Ogg FLAC.
    const Bytes cut(second.begin(), second.begin() + std::ptrdiff_t(ogg::pages(second)[2]) - 100);
    Bytes damaged = second;
    damaged.erase(damaged.begin() + std::ptrdiff_t(ogg::pages(second)[1]) + 200);
    // A link whose first page is damaged (its checksum then fails), with a whole link after it: the
    // pages that follow belong to no stream the chain has declared.
    Bytes lostFirstPage = second;
    lostFirstPage[ogg::pages(second)[0] + 40] ^= 0x20;
    lostFirstPage.insert(lostFirstPage.end(), second.begin(), second.end());
    const Bytes opusHead { 'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0 };
    const Bytes opusTags { 'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0 };
    Bytes opus = ogg::page(77, 0, 2, 0, opusHead);
    for (const Bytes& page : { ogg::page(77, 1, 0, 0, opusTags), ogg::page(77, 2, 4, 48312, Bytes(300, 0xFC)) })
        opus.insert(opus.end(), page.begin(), page.end());
    const Bytes flacHead { 0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 1, 'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0,
        0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0x75, 0x30 };
    Bytes flac = ogg::page(78, 0, 2, 0, flacHead);
    for (const Bytes& page : { ogg::page(78, 1, 4, 30000, Bytes(400, 0x55)) })
        flac.insert(flac.end(), page.begin(), page.end());
    struct Case {
        Fixture file;
        std::vector<const Bytes*> links; // the files whose audio plays, one after the other
        const char* logSays; // why the audio ends before the data does
    };
    const Case cases[] = {
        { { "one stream", first, 2, 44100, kFirstFrames }, { &first }, nullptr },
        { { "two streams chained", chained(second), 2, 44100, 130001 }, { &first, &second }, nullptr },
        // Frames of another channel count or rate would not fit the audio's format: it ends there.
        { { "a stream of another format chained", chained(otherFormat), 2, 44100, kFirstFrames }, { &first }, nullptr },
        // Positions that do not count from 0 move nothing: the packets decode to the same frames.
        { { "positions starting at 1,234,567", ogg::shifted(first, 1234567), 2, 44100, kFirstFrames }, { &first },
            nullptr },
        { { "positions 5,784 behind, -104 on the first audio page", ogg::behind(first, -104, 5784), 2, 44100,
              kFirstFrames },
            { &first }, nullptr },
        { { "a link cut in its headers after the first", chained(cut), 2, 44100, kFirstFrames }, { &first },
            "link 2 (byte " },
        { { "a damaged link after the first", chained(damaged), 2, 44100, kFirstFrames }, { &first },
            "is Vorbis whose headers are cut short or damaged" },
        { { "a link after the first whose first page is damaged, then a whole one", chained(lostFirstPage), 2,
              44100, kFirstFrames },
            { &first }, "is missing its first page" },
        { { "an Opus link after the first", chained(opus), 2, 44100, kFirstFrames }, { &first },
            "is Opus, not Vorbis" },
        { { "an Ogg FLAC link after the first", chained(flac), 2, 44100, kFirstFrames }, { &first },
            "is FLAC, not Vorbis" },
    };
    for (const Case& c : cases) {
        const Fixture& f = c.file;
        SCOPED_TRACE(f.label);
        Player player(f);
        Sint64 frames = 0;
        std::vector<float> whole;
        const std::string log = stderrOf([&] { whole = predecoded(f, player, frames); });
        if (c.logSays) {
            EXPECT_NE(log.find(c.logSays), std::string::npos) << log;
            EXPECT_NE(log.find("the audio ends before it"), std::string::npos) << log;
        }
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
        EXPECT_GE(whole.size(), encoded.size());
        for (int c = 0; c < 2 && whole.size() >= encoded.size(); ++c)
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
