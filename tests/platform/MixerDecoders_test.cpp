// Decoders of older formats, each checked sample for sample on files made here: Creative Voice files of
// every block layout, and MS and IMA ADPCM WAVs whose last block is cut short.
#include <SDL3/SDL_error.h>
#include <SDL3_mixer/SDL_mixer.h>

#include "support/RiffChunks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<Uint8>;

Uint32 le24(const Uint8* p) { return Uint32(p[0] | p[1] << 8 | p[2] << 16); }

// What `body` writes to standard error.
template <class Body> std::string stderrOf(Body body)
{
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text(size_t(std::ftell(file)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

void put16(Bytes& b, unsigned v) { b.insert(b.end(), { Uint8(v), Uint8(v >> 8) }); }
void put24(Bytes& b, unsigned v) { b.insert(b.end(), { Uint8(v), Uint8(v >> 8), Uint8(v >> 16) }); }
void put32(Bytes& b, Uint32 v) { b.insert(b.end(), { Uint8(v), Uint8(v >> 8), Uint8(v >> 16), Uint8(v >> 24) }); }

class MixerDecoders : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(MIX_Init()); }
    void TearDown() override { MIX_Quit(); }

    static MIX_Audio* load(MIX_Mixer* mixer, const Bytes& bytes, bool predecode)
    {
        SDL_ClearError();
        return MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(bytes.data(), bytes.size()), predecode, true);
    }

    // What the audio plays from `start` on, through a mixer of its own rate and channel count: the
    // decoded samples themselves.
    static std::vector<float> played(MIX_Mixer* mixer, MIX_Audio* audio, int channels, Sint64 start, int most)
    {
        MIX_Track* track = MIX_CreateTrack(mixer);
        EXPECT_TRUE(MIX_SetTrackAudio(track, audio)) << SDL_GetError();
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_START_FRAME_NUMBER, start);
        EXPECT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
        SDL_DestroyProperties(props);
        std::vector<float> out(size_t(most) * size_t(channels));
        const int bytes = MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
        EXPECT_GE(bytes, 0) << SDL_GetError();
        out.resize(size_t(std::max(bytes, 0)) / sizeof(float));
        MIX_DestroyTrack(track);
        return out;
    }

    // Loads `bytes` predecoded and streamed, and plays each whole and from every start frame given:
    // each must play exactly `want` from there to its end.
    void expectPlays(
        const Bytes& bytes, int freq, int channels, const std::vector<float>& want, const std::vector<Sint64>& starts)
    {
        const SDL_AudioSpec spec { SDL_AUDIO_F32, channels, freq };
        MIX_Mixer* mixer = MIX_CreateMixer(&spec);
        ASSERT_NE(mixer, nullptr) << SDL_GetError();
        const Sint64 frames = Sint64(want.size()) / channels;
        for (bool predecode : { true, false }) {
            SCOPED_TRACE(predecode ? "predecoded" : "streamed");
            MIX_Audio* audio = load(mixer, bytes, predecode);
            ASSERT_NE(audio, nullptr) << SDL_GetError();
            SDL_AudioSpec got {};
            MIX_GetAudioFormat(audio, &got);
            EXPECT_EQ(got.freq, freq);
            EXPECT_EQ(got.channels, channels);
            EXPECT_EQ(MIX_GetAudioDuration(audio), frames);
            std::vector<Sint64> from { 0 };
            from.insert(from.end(), starts.begin(), starts.end());
            for (Sint64 start : from) {
                SCOPED_TRACE("from frame " + std::to_string(start));
                const std::vector<float> out = played(mixer, audio, channels, start, int(frames + 64));
                const std::vector<float> rest(want.begin() + start * channels, want.end());
                ASSERT_EQ(out.size(), rest.size());
                const auto differ = std::mismatch(out.begin(), out.end(), rest.begin());
                EXPECT_TRUE(differ.first == out.end())
                    << "sample " << (differ.first - out.begin()) << ": " << *differ.first << ", not " << *differ.second;
            }
            MIX_DestroyAudio(audio);
        }
        MIX_DestroyMixer(mixer);
    }
};

// --- Creative Voice files ------------------------------------------------------------------------

constexpr Uint8 kTc10kHz = 156; // 1,000,000 / (256 - 156)
constexpr int kRate10kHz = 10000;

// A VOC built block by block, with what it should play. Sample n of the whole sound has one value per
// encoding, so a frame dropped, repeated or made up anywhere shows.
class Voc
{
public:
    Bytes bytes;
    std::vector<float> want;

    explicit Voc(unsigned version = 0x010A)
    {
        const char magic[] = "Creative Voice File\x1A";
        bytes.assign(magic, magic + 20);
        put16(bytes, 26);
        put16(bytes, version);
        put16(bytes, (~version + 0x1234) & 0xFFFF);
    }

    static Uint8 unsigned8(int n) { return Uint8(n * 7 + 3); }
    static Sint16 signed16(int n) { return Sint16(n * 2731 - 20000); }

    Voc& block(Uint8 type, const Bytes& body)
    {
        bytes.push_back(type);
        put24(bytes, unsigned(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    // `samples` 8-bit unsigned samples; a sound block's own fields in `fields`.
    Voc& eightBit(Uint8 type, Bytes fields, int samples)
    {
        for (int i = 0; i < samples; ++i, ++m_n) {
            fields.push_back(unsigned8(m_n));
            want.push_back(float(unsigned8(m_n) - 128) / 128.0f);
        }
        return block(type, fields);
    }
    Voc& sixteenBit(Uint8 type, Bytes fields, int samples)
    {
        for (int i = 0; i < samples; ++i, ++m_n) {
            put16(fields, Uint16(signed16(m_n)));
            want.push_back(float(signed16(m_n)) / 32768.0f);
        }
        return block(type, fields);
    }
    // Codes 0 to 255 in turn, played as `table` (what each decodes to) says.
    Voc& codes(Uint8 type, Bytes fields, int samples, const std::vector<float>& table)
    {
        for (int i = 0; i < samples; ++i, ++m_n) {
            fields.push_back(Uint8(m_n));
            want.push_back(table[Uint8(m_n)]);
        }
        return block(type, fields);
    }
    static Bytes newSound(Uint32 rate, int bits, int channels, int codec)
    {
        Bytes f;
        put32(f, rate);
        f.push_back(Uint8(bits));
        f.push_back(Uint8(channels));
        put16(f, unsigned(codec));
        put32(f, 0);
        return f;
    }
    // A silence block of `samples` at the time constant's rate, `frames` long at the sound's.
    Voc& silence(int samples, Uint8 timeConstant, int frames, int channels = 1)
    {
        Bytes f;
        put16(f, unsigned(samples - 1));
        f.push_back(timeConstant);
        want.insert(want.end(), size_t(frames * channels), 0.0f);
        return block(3, f);
    }
    Bytes end()
    {
        Bytes done = bytes;
        done.push_back(0);
        return done;
    }

private:
    int m_n = 0;
};

// What libsndfile decodes each of the 256 codes of a G.711 `format` to.
std::vector<float> codeTable(const TvzTest::TempDir& dir, int format)
{
    const std::string path = dir.file("codes.raw");
    std::string codes(256, '\0');
    for (int i = 0; i < 256; ++i)
        codes[size_t(i)] = char(i);
    TvzTest::writeFile(path, codes);
    SF_INFO info {};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | format;
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> table(256);
    EXPECT_EQ(in ? sf_readf_float(in, table.data(), 256) : 0, 256) << sf_strerror(nullptr);
    sf_close(in);
    return table;
}

// A file libsndfile writes in `format` (one block of sound: a sound block, an extended one before it for
// 8-bit stereo, a new sound block otherwise), and the frames written, as libsndfile reads them back. Its
// mono A-law and mu-law files count the terminator into the block, and its reader gives that byte as one
// frame more: a click that is no part of the sound.
std::pair<Bytes, std::vector<float>> writtenVoc(const TvzTest::TempDir& dir, int format, int channels, int freq)
{
    const std::string path = dir.file("written.voc");
    SF_INFO info {};
    info.samplerate = freq;
    info.channels = channels;
    info.format = SF_FORMAT_VOC | format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr) << sf_strerror(nullptr);
    const int frames = 700;
    std::vector<short> samples(size_t(frames * channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(std::lround(30000.0 * std::sin(double(i) * 0.37)));
    sf_writef_short(out, samples.data(), frames);
    sf_close(out);
    SF_INFO readInfo {};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &readInfo);
    EXPECT_GE(readInfo.frames, frames);
    std::vector<float> decoded(size_t(frames * channels));
    EXPECT_EQ(in ? sf_readf_float(in, decoded.data(), frames) : 0, frames);
    sf_close(in);
    const std::string file = TvzTest::readFile(path);
    return { Bytes(file.begin(), file.end()), decoded };
}

TEST_F(MixerDecoders, VocPlaysEveryBlockOfItsSoundAndNothingElse)
{
    TvzTest::TempDir dir;
    struct Case {
        const char* label;
        Bytes bytes;
        std::vector<float> want;
        int freq, channels;
        std::vector<Sint64> starts; // seeks: block edges and inside blocks
    };
    std::vector<Case> cases;
    auto add = [&](const char* label, Voc& voc, int freq, int channels, std::vector<Sint64> starts, bool end = true) {
        cases.push_back({ label, end ? voc.end() : voc.bytes, voc.want, freq, channels, std::move(starts) });
    };
    {
        Voc voc; // the layout long files and converters write: one sound block, then continuations
        voc.eightBit(1, { kTc10kHz, 0 }, 1000).eightBit(2, {}, 1000).eightBit(2, {}, 337);
        add("8-bit mono, continued twice", voc, kRate10kHz, 1, { 999, 1000, 1001, 2000, 2336 });
    }
    {
        Voc voc; // 16-bit stereo in a new sound block, continued in blocks of 1,024 frames
        voc.sixteenBit(9, Voc::newSound(22050, 16, 2, 4), 2 * 1024);
        for (int i = 0; i < 3; ++i)
            voc.sixteenBit(2, {}, 2 * 1024);
        voc.sixteenBit(2, {}, 2 * 100);
        add("16-bit stereo, continued in 1,024-frame blocks", voc, 22050, 2, { 1023, 1024, 3072, 4171 });
    }
    {
        Voc voc; // silence at another rate lasts as long; markers, text and repeats play nothing
        voc.silence(100, 56, 200) // 100 samples at 5 kHz: 200 frames at 10 kHz
            .eightBit(1, { kTc10kHz, 0 }, 300)
            .block(4, { 1, 0 })
            .block(5, { 'h', 'i', 0 })
            .block(6, { 0xFF, 0xFF })
            .eightBit(2, {}, 300)
            .block(7, {})
            .silence(40, kTc10kHz, 40)
            .eightBit(2, {}, 5);
        add("silence, markers, text and repeats between", voc, kRate10kHz, 1, { 199, 200, 500, 800, 839, 840 });
    }
    {
        Voc voc; // one sound in blocks of different encodings at one rate
        voc.eightBit(1, { kTc10kHz, 0 }, 400).sixteenBit(9, Voc::newSound(kRate10kHz, 16, 1, 4), 400);
        voc.sixteenBit(2, {}, 400).eightBit(9, Voc::newSound(kRate10kHz, 8, 1, 0), 400);
        add("8-bit, then 16-bit, then 8-bit again", voc, kRate10kHz, 1, { 400, 1199, 1200 });
    }
    {
        Voc voc; // an extended block gives rate and channels to the sound block after it
        Bytes extended;
        put16(extended, 65536 - 256000000 / (2 * kRate10kHz));
        extended.insert(extended.end(), { 0, 1 });
        voc.block(8, extended).eightBit(1, { 0, 0 }, 2 * 500).eightBit(2, {}, 2 * 250);
        add("extended block, 8-bit stereo", voc, kRate10kHz, 2, { 500, 749 });
    }
    {
        Voc voc; // cut partway into its last block, without a terminator: what is there plays
        voc.eightBit(1, { kTc10kHz, 0 }, 600).eightBit(2, {}, 600);
        voc.bytes.resize(voc.bytes.size() - 250);
        voc.want.resize(voc.want.size() - 250);
        add("cut inside its last block", voc, kRate10kHz, 1, { 700 }, false);
    }
    {
        Voc voc; // a byte past the last whole frame of a block is no frame
        const size_t lengthAt = voc.bytes.size() + 1;
        voc.sixteenBit(9, Voc::newSound(kRate10kHz, 16, 2, 4), 2 * 300);
        voc.bytes.push_back(0x7F);
        voc.bytes[lengthAt] += 1; // its length counts it
        voc.sixteenBit(2, {}, 2 * 300);
        add("odd byte at a block's end", voc, kRate10kHz, 2, { 300 });
    }
    const std::vector<float> aLaw = codeTable(dir, SF_FORMAT_ALAW), muLaw = codeTable(dir, SF_FORMAT_ULAW);
    {
        Voc voc; // G.711 codes in new sound blocks and a continuation
        voc.codes(9, Voc::newSound(8000, 8, 1, 6), 256, aLaw).codes(2, {}, 100, aLaw);
        voc.codes(9, Voc::newSound(8000, 8, 1, 7), 256, muLaw);
        add("A-law, continued, then mu-law", voc, 8000, 1, { 256, 356, 611 });
    }
    // Files that end without a terminator, their last byte a sample of code 0: it plays.
    {
        std::vector<float> unsigned8(256);
        for (int code = 0; code < 256; ++code)
            unsigned8[size_t(code)] = float(code - 128) / 128.0f;
        Voc voc;
        voc.codes(1, { kTc10kHz, 0 }, 257, unsigned8);
        add("8-bit, no terminator, last sample 0x00", voc, kRate10kHz, 1, { 256 }, false);
    }
    {
        Voc voc;
        voc.codes(9, Voc::newSound(8000, 8, 1, 7), 200, muLaw).codes(2, {}, 57, muLaw);
        add("mu-law continued, no terminator, last code 0", voc, 8000, 1, { 256 }, false);
    }
    // 16-bit sound as sox writes it: the new sound block's length 8 bytes short, the sound's last 8
    // bytes after it, then the terminator. The sound plays whole.
    Bytes strayBlock;
    auto soxLike = [](Voc& voc, size_t lengthAt) {
        const Uint32 length = le24(&voc.bytes[lengthAt]) - 8;
        for (int i = 0; i < 3; ++i)
            voc.bytes[lengthAt + size_t(i)] = Uint8(length >> (8 * i));
    };
    // The sound's last 4 samples, the bytes after the block: they read as an empty sound block, or,
    // where a fade has reached silence, start with what reads as the terminator.
    const struct {
        const char* label;
        Sint16 last[4];
    } soxEnds[] = {
        { "16-bit mono as sox writes it", { 1, 0, 0, -1 } },
        { "16-bit mono as sox writes it, faded to silence", { 0, 0, 0, 0 } },
    };
    for (const auto& ending : soxEnds) {
        Voc voc;
        voc.sixteenBit(9, Voc::newSound(11025, 16, 1, 4), 400);
        voc.bytes.resize(voc.bytes.size() - 8);
        voc.want.resize(396);
        for (Sint16 sample : ending.last) {
            put16(voc.bytes, Uint16(sample));
            voc.want.push_back(float(sample) / 32768.0f);
        }
        soxLike(voc, 27);
        add(ending.label, voc, 11025, 1, { 395, 399 });
    }
    {
        Voc voc;
        voc.sixteenBit(9, Voc::newSound(22050, 16, 2, 4), 2 * 300);
        soxLike(voc, 27);
        add("16-bit stereo as sox writes it", voc, 22050, 2, { 297, 298 });
    }
    {
        Voc voc; // a block of those 8 bytes is a block, and the count before it right
        voc.sixteenBit(9, Voc::newSound(kRate10kHz, 16, 1, 4), 300).sixteenBit(2, {}, 2);
        add("16-bit, then 2 frames in a continuation", voc, kRate10kHz, 1, { 300 });
    }
    {
        Voc voc; // past the sound, a block shorter than its own fields is stray bytes: the sound ends there
        voc.eightBit(1, { kTc10kHz, 0 }, 100).block(9, { 1, 2, 3 }).eightBit(2, {}, 50);
        voc.want.resize(100);
        add("a block shorter than its fields after the sound", voc, kRate10kHz, 1, { 99 });
        strayBlock = voc.end();
    }
    // One-block files play as they always did, libsndfile's reading of them the reference.
    struct Written {
        const char* label;
        int format, channels, freq;
    };
    const Written written[] = {
        { "written: 8-bit mono", SF_FORMAT_PCM_U8, 1, 11111 },
        { "written: 8-bit stereo", SF_FORMAT_PCM_U8, 2, 11025 },
        { "written: 16-bit stereo", SF_FORMAT_PCM_16, 2, 22050 },
        { "written: A-law", SF_FORMAT_ALAW, 1, 8000 },
        { "written: mu-law", SF_FORMAT_ULAW, 1, 8000 },
    };
    for (const Written& w : written) {
        auto [bytes, frames] = writtenVoc(dir, w.format, w.channels, w.freq);
        cases.push_back({ w.label, bytes, frames, w.freq, w.channels, { 1, 699 } });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectPlays(c.bytes, c.freq, c.channels, c.want, c.starts);
    }
    // Where the sound ends early, the log says so.
    const SDL_AudioSpec spec { SDL_AUDIO_F32, 1, kRate10kHz };
    MIX_Mixer* mixer = MIX_CreateMixer(&spec);
    const std::string log = stderrOf([&] { MIX_DestroyAudio(load(mixer, strayBlock, true)); });
    EXPECT_NE(log.find("VOC sound ends at byte 132: what follows is a block of type 9 and 3 bytes"), std::string::npos)
        << log;
    MIX_DestroyMixer(mixer);
}

TEST_F(MixerDecoders, VocItCannotPlayIsRefusedWithTheReason)
{
    const SDL_AudioSpec spec { SDL_AUDIO_F32, 1, kRate10kHz };
    MIX_Mixer* mixer = MIX_CreateMixer(&spec);
    ASSERT_NE(mixer, nullptr);
    struct Case {
        const char* label;
        Bytes bytes;
        const char* error; // a part of SDL's error
    };
    std::vector<Case> cases;
    auto add = [&](const char* label, Voc& voc, const char* error) { cases.push_back({ label, voc.end(), error }); };
    {
        Voc voc;
        voc.eightBit(1, { kTc10kHz, 1 }, 100);
        add("Creative ADPCM", voc, "codec 1");
    }
    {
        Voc voc;
        voc.eightBit(9, Voc::newSound(kRate10kHz, 12, 1, 0), 100);
        add("12-bit PCM", voc, "(12 bits) is not supported");
    }
    {
        Voc voc; // widths that contradict the codec: the sample size is unknown
        voc.eightBit(9, Voc::newSound(kRate10kHz, 8, 1, 4), 100);
        add("16-bit codec, 8 bits", voc, "codec 4 (8 bits)");
    }
    {
        Voc voc;
        voc.sixteenBit(9, Voc::newSound(kRate10kHz, 16, 1, 7), 100);
        add("mu-law, 16 bits", voc, "codec 7 (16 bits)");
    }
    {
        Voc voc; // one sound cannot change its rate
        voc.eightBit(1, { kTc10kHz, 0 }, 100).eightBit(1, { 166, 0 }, 100);
        add("rate change", voc, "from 10000 Hz, channel count 1, to 11111 Hz, channel count 1");
    }
    {
        Voc voc;
        voc.eightBit(1, { kTc10kHz, 0 }, 100).sixteenBit(9, Voc::newSound(kRate10kHz, 16, 2, 4), 100);
        add("channel change", voc, "to 10000 Hz, channel count 2");
    }
    {
        Voc voc;
        voc.eightBit(2, {}, 100);
        add("continuation first", voc, "before any block starts it");
    }
    {
        Voc voc(0x0200);
        voc.eightBit(1, { kTc10kHz, 0 }, 100);
        add("version 2", voc, "version 2.00");
    }
    {
        Voc voc; // before any sound it cannot be stray bytes after one
        voc.block(9, { 1, 2, 3 }).eightBit(1, { kTc10kHz, 0 }, 100);
        add("new sound block without its fields", voc, "type 9 is 3 bytes");
    }
    {
        Voc voc;
        voc.silence(100, kTc10kHz, 100).block(5, { 'x', 0 });
        add("only silence and text", voc, "no sound block");
    }
    {
        Voc voc;
        voc.eightBit(9, Voc::newSound(800000, 8, 1, 0), 100);
        add("rate past any device", voc, "800000 Hz is out of range");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (bool predecode : { true, false }) {
            EXPECT_EQ(load(mixer, c.bytes, predecode), nullptr);
            EXPECT_NE(strstr(SDL_GetError(), c.error), nullptr) << SDL_GetError();
        }
    }
    MIX_DestroyMixer(mixer);
}

// --- ADPCM -----------------------------------------------------------------------------------------

TEST_F(MixerDecoders, AdpcmPlaysThePartialLastBlockUpToTheFactCount)
{
    // Each file is written by libsndfile with whole blocks to spare, then cut inside a block: what the
    // cut file must play is what libsndfile decodes from the whole file, up to where the cut block's
    // bytes and the fact chunk's count end. Block sizes are libsndfile's. MS ADPCM: 256 bytes (500
    // frames) for 11,025 Hz mono, 512 for 22,050 Hz mono (1,012) and 11,025 Hz stereo (500), 2,048 for
    // 22,050 Hz stereo (2,036); its header is 7 bytes a channel and holds two frames. IMA ADPCM: 256
    // bytes (505 frames) for 8,000 and 11,025 Hz mono, 512 for 22,050 Hz mono (1,017) and 8,000 and
    // 11,025 Hz stereo (505), 2,048 for 22,050 Hz stereo (2,041); its header is 4 bytes a channel and
    // holds one frame, then each channel's 4-byte words take turns, 8 frames a word. A block cut short
    // counts a frame for each code over the channels, so a stereo block cut inside a group of words ends
    // with frames whose right-channel code is past the data: those hold the right channel's sample.
    TvzTest::TempDir dir;
    constexpr int kMs = SF_FORMAT_MS_ADPCM, kIma = SF_FORMAT_IMA_ADPCM;
    struct Case {
        const char* label;
        int format;
        int freq, channels;
        int wholeBlocks;
        long partialBytes; // of the block the data ends in
        long fact; // -1: no fact chunk
        int frames; // what plays
        bool chunkAfter = false; // a LIST chunk follows the data
        double level = 1.0; // of the sound written; a quiet one keeps the step size at its floor
        int rightHeld = 0; // last frames without a right-channel code
    };
    const Case cases[] = {
        { "MS 11,025 Hz mono: 16 blocks, 352 frames more", kMs, 11025, 1, 16, 7 + 175, 8352, 8352 },
        { "MS fact count short of the partial block", kMs, 11025, 1, 16, 7 + 175, 8100, 8100 },
        { "MS fact count past the data", kMs, 11025, 1, 16, 7 + 175, 9000, 8352 },
        { "MS no fact chunk", kMs, 11025, 1, 16, 7 + 175, -1, 8352 },
        { "MS 22,050 Hz mono, only the block header", kMs, 22050, 1, 4, 7, 4 * 1012 + 2, 4 * 1012 + 2 },
        { "MS 11,025 Hz stereo, one frame per byte", kMs, 11025, 2, 2, 14 + 99, 2 * 500 + 101, 2 * 500 + 101 },
        { "MS 22,050 Hz stereo, a header and a half", kMs, 22050, 2, 3, 14 + 300 + 7, 3 * 2036 + 302, 3 * 2036 + 302 },
        { "MS a block cut inside its header plays no frame of it", kMs, 11025, 1, 16, 6, 8352, 8000 },
        { "MS fact count inside the whole blocks", kMs, 11025, 1, 16, 7 + 175, 7000, 8000 },
        { "MS quiet", kMs, 11025, 1, 16, 7 + 175, 8352, 8352, false, 0.002 },
        { "MS chunk after the data", kMs, 11025, 2, 2, 14 + 99, 2 * 500 + 101, 2 * 500 + 101, true },
        { "IMA 8,000 Hz mono: 10 blocks, 201 frames more", kIma, 8000, 1, 10, 4 + 100, 5251, 5251 },
        { "IMA 11,025 Hz mono, a chunk after the data", kIma, 11025, 1, 10, 4 + 100, 5251, 5251, true },
        { "IMA fact count short of the partial block", kIma, 11025, 1, 10, 4 + 100, 5100, 5100, true },
        { "IMA fact count past the data", kIma, 8000, 1, 10, 4 + 100, 6000, 5251 },
        { "IMA no fact chunk", kIma, 8000, 1, 10, 4 + 101, -1, 5253 },
        { "IMA fact count inside the whole blocks", kIma, 8000, 1, 10, 4 + 100, 5000, 5050 },
        { "IMA 22,050 Hz mono, cut inside the block header", kIma, 22050, 1, 4, 3, 4 * 1017 + 1, 4 * 1017 },
        { "IMA 22,050 Hz mono, only the block header", kIma, 22050, 1, 4, 4, 4 * 1017 + 1, 4 * 1017 + 1, true },
        // 30 word pairs, then 3 bytes of the left channel's word: a frame for each byte, none with a
        // right-channel code.
        { "IMA 8,000 Hz stereo, a word cut before the right channel's", kIma, 8000, 2, 5, 8 + 240 + 3, 5 * 505 + 300,
            5 * 505 + 244, true, 1.0, 3 },
        { "IMA 11,025 Hz stereo, into the right channel's word", kIma, 11025, 2, 3, 8 + 16 + 6, 3 * 505 + 300,
            3 * 505 + 23, false, 1.0, 2 },
        // A released game's file: its fact chunk counts the frame of the lone left-channel byte.
        { "IMA 8,000 Hz stereo, 249 bytes into the last of 55 blocks", kIma, 8000, 2, 54, 8 + 240 + 1, 54 * 505 + 242,
            54 * 505 + 242, true, 1.0, 1 },
        { "IMA 22,050 Hz stereo, 8 words and a byte of the right's", kIma, 22050, 2, 1, 8 + 64 + 5, 2041 + 67,
            2041 + 67, true },
        { "IMA 22,050 Hz stereo, a block cut inside its header", kIma, 22050, 2, 2, 7, -1, 2 * 2041, true },
        { "IMA quiet", kIma, 11025, 1, 10, 4 + 100, 5251, 5251, false, 0.002 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("adpcm.wav");
        SF_INFO info {};
        info.samplerate = c.freq;
        info.channels = c.channels;
        info.format = SF_FORMAT_WAV | c.format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        const int written = (c.wholeBlocks + 2) * 2036;
        std::vector<short> samples(size_t(written * c.channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = short(
                std::lround(c.level * (12000.0 * std::sin(double(i) * 0.031) + 6000.0 * std::sin(double(i) * 0.7))));
        sf_writef_short(out, samples.data(), written);
        sf_close(out);

        SF_INFO readInfo {};
        SNDFILE* in = sf_open(path.c_str(), SFM_READ, &readInfo);
        ASSERT_NE(in, nullptr);
        std::vector<float> want(size_t(c.frames * c.channels));
        ASSERT_EQ(sf_readf_float(in, want.data(), c.frames), c.frames);
        sf_close(in);
        for (int f = c.frames - c.rightHeld; f < c.frames; ++f)
            want[size_t(f * 2 + 1)] = want[size_t(f * 2 - 1)];

        const std::string file = TvzTest::readFile(path);
        Bytes wav(file.begin(), file.end());
        const long fmtAt = TvzTest::riffChunk(wav, "fmt ").first;
        const auto [dataAt, dataBytes] = TvzTest::riffChunk(wav, "data");
        const auto [factAt, factBytes] = TvzTest::riffChunk(wav, "fact");
        ASSERT_GT(fmtAt, 0);
        ASSERT_GT(factAt, 0);
        ASSERT_EQ(factBytes, 4);
        const long blockAlign = wav[size_t(fmtAt + 12)] | wav[size_t(fmtAt + 13)] << 8;
        const int samplesPerBlock = wav[size_t(fmtAt + 18)] | wav[size_t(fmtAt + 19)] << 8;
        const long kept = c.wholeBlocks * blockAlign + c.partialBytes;
        ASSERT_LT(kept, dataBytes);
        wav.resize(size_t(dataAt + kept));
        if (c.chunkAfter) {
            // Its bytes are loud as codes, and run on past the rest of any block.
            if (kept % 2 == 1)
                wav.push_back(0);
            const char list[] = "LIST\x40\0\0\0INFOISFT\x34\0\0\0";
            wav.insert(wav.end(), list, list + sizeof(list) - 1);
            wav.insert(wav.end(), 0x34, 0x77);
        }
        Bytes size;
        put32(size, Uint32(kept));
        std::copy(size.begin(), size.end(), wav.begin() + dataAt - 4);
        size.clear();
        put32(size, Uint32(wav.size() - 8));
        std::copy(size.begin(), size.end(), wav.begin() + 4);
        size.clear();
        put32(size, Uint32(c.fact));
        std::copy(size.begin(), size.end(), wav.begin() + factAt);
        if (c.fact < 0)
            memcpy(&wav[size_t(factAt - 8)], "JUNK", 4);
        expectPlays(wav, c.freq, c.channels, want, { c.wholeBlocks * samplesPerBlock - 3, c.frames - 1 });
    }
}

} // namespace
