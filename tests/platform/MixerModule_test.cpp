// Tracker modules through the mixer: a streamed module sought, started or looped anywhere plays what
// the predecoded module holds there, and loud modules keep their peaks past full scale.
#include <SDL3/SDL_error.h>
#include <SDL3_mixer/SDL_mixer.h>

#include "support/LongAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Modules render at the mixer's rate: at this one an order of speed 6 at 125 beats a minute lasts
// 61,440 frames.
constexpr int kRate = 8000;
constexpr Sint64 kOrderFrames = 61440;
constexpr int kOrders = 4;

// Four orders of one pattern: a note on the first channel at the first row, and a lower one on the
// second channel at row 48 that rings on into the next order, where its portamento (the effect's
// memory) goes on sliding. An order start holds what came before it: a seek that lands on one, or
// starts a channel afresh there, plays something else.
std::vector<uint8_t> ringingModule()
{
    std::vector<uint8_t> mod = TvzTest::squareModule("ringing", kOrders);
    uint8_t* first = mod.data() + 1084; // row 0, channel 0: sample 1 at period 428
    const uint8_t note[4] = { 0x01, 0xAC, 0x10, 0x00 };
    std::memcpy(first, note, sizeof note);
    uint8_t* late = mod.data() + 1084 + 48 * 16 + 4; // row 48, channel 1: period 640, slide up by 2
    const uint8_t slide[4] = { 0x02, 0x80, 0x11, 0x02 };
    std::memcpy(late, slide, sizeof slide);
    uint8_t* held = mod.data() + 1084 + 52 * 16 + 4; // row 52, channel 1: slide on from memory
    const uint8_t again[4] = { 0x00, 0x00, 0x01, 0x00 };
    std::memcpy(held, again, sizeof again);
    TvzTest::appendSquareSample(mod);
    return mod;
}

// Eight channels of the square sample at full volume from the first row on: their sum is past what
// 16 bits hold at libxmp's default amplification.
std::vector<uint8_t> loudModule()
{
    constexpr int kChannels = 8;
    std::vector<uint8_t> mod = TvzTest::squareModule("loud", 1);
    std::memcpy(mod.data() + 1080, "8CHN", 4);
    mod.resize(1084 + 64 * kChannels * 4, 0); // the pattern, eight cells a row
    for (int channel = 0; channel < kChannels; ++channel) {
        uint8_t* cell = mod.data() + 1084 + channel * 4;
        cell[0] = 0x01;
        cell[1] = 0xAC;
        cell[2] = 0x10;
    }
    TvzTest::appendSquareSample(mod);
    return mod;
}

class MixerModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MIX_Init());
        const SDL_AudioSpec spec { SDL_AUDIO_F32, 2, kRate };
        mixer = MIX_CreateMixer(&spec);
        ASSERT_NE(mixer, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        MIX_DestroyMixer(mixer);
        MIX_Quit();
    }

    MIX_Audio* load(const std::vector<uint8_t>& module, bool predecode)
    {
        MIX_Audio* audio = MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(module.data(), module.size()), predecode, true);
        EXPECT_NE(audio, nullptr) << SDL_GetError();
        return audio;
    }

    // A track of `audio` started with `props`, then moved to `seekTo` when that is not negative.
    MIX_Track* start(MIX_Audio* audio, SDL_PropertiesID props = 0, Sint64 seekTo = -1)
    {
        MIX_Track* track = MIX_CreateTrack(mixer);
        EXPECT_TRUE(MIX_SetTrackAudio(track, audio)) << SDL_GetError();
        EXPECT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
        if (seekTo >= 0) {
            EXPECT_TRUE(MIX_SetTrackPlaybackPosition(track, seekTo)) << SDL_GetError();
        }
        return track;
    }

    // `frames` frames of stereo output; *mixed gets the frames the tracks made.
    std::vector<float> generate(Sint64 frames, Sint64* mixed)
    {
        std::vector<float> out(size_t(frames) * 2, -99.0f);
        const int bytes = MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
        EXPECT_GE(bytes, 0) << SDL_GetError();
        *mixed = bytes / Sint64(2 * sizeof(float));
        return out;
    }

    MIX_Mixer* mixer = nullptr;
};

// The first sample at which two outputs part, or -1 when they agree over `count` samples.
Sint64 firstDifference(const std::vector<float>& got, const std::vector<float>& want, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::fabs(got[i] - want[i]) > 1e-6f)
            return Sint64(i);
    }
    return -1;
}

TEST_F(MixerModuleTest, AStreamedModuleSoughtPlaysThePredecodedAudioFromThatFrame)
{
    const std::vector<uint8_t> module = ringingModule();
    MIX_Audio* whole = load(module, true);
    MIX_Audio* streamed = load(module, false);
    ASSERT_TRUE(whole && streamed);
    const Sint64 total = MIX_GetAudioDuration(whole);
    ASSERT_EQ(total, kOrders * kOrderFrames);
    constexpr Sint64 kCompared = 6000;
    enum class Way { Seek, StartFrame, SeekBack };
    struct Case {
        const char* where;
        Sint64 target;
    };
    const Case cases[] = {
        { "near the start", 100 },
        { "inside the first order", 30001 },
        { "mid-file, the note of the order before still ringing", 2 * kOrderFrames + 777 },
        { "inside the last order", total - 20003 },
        { "a few frames before the end", total - 5 },
    };
    for (const Case& c : cases) {
        for (const Way way : { Way::Seek, Way::StartFrame, Way::SeekBack }) {
            const char* const ways[] = { ", as a seek", ", as the start frame", ", as a seek back from past it" };
            const std::string what = std::string(c.where) + ways[int(way)];
            const bool asStart = way == Way::StartFrame;
            SDL_PropertiesID props = SDL_CreateProperties();
            if (asStart)
                SDL_SetNumberProperty(props, MIX_PROP_PLAY_START_FRAME_NUMBER, c.target);
            MIX_Track* track = start(whole, props, asStart ? -1 : c.target);
            Sint64 mixed = 0;
            const std::vector<float> want = generate(kCompared, &mixed);
            EXPECT_EQ(mixed, std::min(kCompared, total - c.target)) << what;
            MIX_DestroyTrack(track);

            if (way == Way::SeekBack) {
                // played on past the target (short of the end, where the track would stop), then back
                track = start(streamed, props, std::min(c.target + kCompared, total - 1));
                generate(1, &mixed);
                EXPECT_TRUE(MIX_SetTrackPlaybackPosition(track, c.target)) << what << ": " << SDL_GetError();
            } else {
                track = start(streamed, props, asStart ? -1 : c.target);
            }
            SDL_DestroyProperties(props);
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), c.target) << what;
            const std::vector<float> got = generate(kCompared, &mixed);
            EXPECT_EQ(firstDifference(got, want, want.size()), -1) << what;
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), std::min(total, c.target + kCompared)) << what;
            // What is left plays to the module's end, and not a frame further.
            const Sint64 left = total - c.target;
            if (left > kCompared) {
                generate(left - kCompared + 1000, &mixed);
                EXPECT_EQ(mixed, left - kCompared) << what;
            } else {
                EXPECT_EQ(mixed, left) << what;
            }
            MIX_DestroyTrack(track);
        }
    }
    MIX_DestroyAudio(streamed);
    MIX_DestroyAudio(whole);
}

// A loop start replays from its frame at every pass end: each later pass of a streamed module is the
// predecoded module's audio from there, as long as the first pass from there.
TEST_F(MixerModuleTest, AStreamedModuleLoopsFromTheLoopStartFrame)
{
    const std::vector<uint8_t> module = ringingModule();
    MIX_Audio* whole = load(module, true);
    MIX_Audio* streamed = load(module, false);
    ASSERT_TRUE(whole && streamed);
    const Sint64 total = MIX_GetAudioDuration(whole);
    struct Case {
        const char* where;
        Sint64 loopStart;
        Sint64 playedBefore; // a loop start the track played most of a pass with before, or -1
    };
    const Case cases[] = {
        { "mid-file, the note of the order before still ringing", 2 * kOrderFrames + 4321, -1 },
        { "late, in a pass shorter than the way there", 3 * kOrderFrames + 40000, -1 },
        { "moved back from a later one the track was made ready for", 2 * kOrderFrames + 4321,
            3 * kOrderFrames + 40000 },
    };
    constexpr int kLoops = 2;
    for (const Case& c : cases) {
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, kLoops);
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, c.loopStart);
        const Sint64 allPasses = total + kLoops * (total - c.loopStart);

        MIX_Track* track = start(whole, props);
        Sint64 mixed = 0;
        const std::vector<float> want = generate(allPasses + 1000, &mixed);
        ASSERT_EQ(mixed, allPasses) << c.where;
        MIX_DestroyTrack(track);

        if (c.playedBefore >= 0) {
            SDL_PropertiesID before = SDL_CreateProperties();
            SDL_SetNumberProperty(before, MIX_PROP_PLAY_LOOPS_NUMBER, kLoops);
            SDL_SetNumberProperty(before, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, c.playedBefore);
            track = start(streamed, before);
            SDL_DestroyProperties(before);
            generate(total - 1000, &mixed);
            EXPECT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
        } else {
            track = start(streamed, props);
        }
        SDL_DestroyProperties(props);
        std::vector<float> got = generate(total + 1000, &mixed);
        EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), c.loopStart + 1000) << c.where;
        const std::vector<float> rest = generate(allPasses, &mixed);
        EXPECT_EQ(mixed, allPasses - total - 1000)
            << c.where << ": the later passes play from the loop start to the end";
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(firstDifference(got, want, size_t(allPasses) * 2), -1) << c.where;
        MIX_DestroyTrack(track);
    }
    MIX_DestroyAudio(streamed);
    MIX_DestroyAudio(whole);
}

// A seek past the end is refused and leaves the track as it was, its position and what it plays next;
// a seek to the end itself is taken, and nothing more plays.
TEST_F(MixerModuleTest, ASeekPastTheEndIsRefusedAndLeavesTheModuleAsItWas)
{
    const std::vector<uint8_t> module = ringingModule();
    MIX_Audio* whole = load(module, true);
    MIX_Audio* streamed = load(module, false);
    ASSERT_TRUE(whole && streamed);
    const Sint64 total = MIX_GetAudioDuration(whole);
    constexpr Sint64 kPlayed = 300;
    MIX_Track* track = start(whole);
    Sint64 mixed = 0;
    const std::vector<float> want = generate(kPlayed + 2000, &mixed);
    MIX_DestroyTrack(track);
    for (MIX_Audio* audio : { whole, streamed }) {
        SCOPED_TRACE(audio == whole ? "predecoded" : "streamed");
        track = start(audio);
        std::vector<float> got = generate(kPlayed, &mixed);
        EXPECT_FALSE(MIX_SetTrackPlaybackPosition(track, total + 1));
        EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), kPlayed);
        const std::vector<float> after = generate(2000, &mixed);
        got.insert(got.end(), after.begin(), after.end());
        EXPECT_EQ(firstDifference(got, want, want.size()), -1);
        EXPECT_TRUE(MIX_SetTrackPlaybackPosition(track, total)) << SDL_GetError();
        EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), total);
        generate(100, &mixed);
        EXPECT_EQ(mixed, 0);
        EXPECT_FALSE(MIX_TrackPlaying(track));
        MIX_DestroyTrack(track);
    }
    MIX_DestroyAudio(streamed);
    MIX_DestroyAudio(whole);
}

// Nanoseconds the calling thread has stood ready to run while others had the processors, as the
// scheduler counts them; -1 where the system does not tell.
Sint64 readyNs()
{
    FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file)
        return -1;
    unsigned long long ran = 0;
    unsigned long long ready = 0;
    const bool read = std::fscanf(file, "%llu %llu", &ran, &ready) == 2;
    std::fclose(file);
    return read ? Sint64(ready) : -1;
}

// A thread that mixes as a device's does, a piece at a time at the pace of the mixer's rate, and keeps
// the longest a MIX_Generate took since it was last asked, less the time the thread stood ready while
// others had the processors: a machine too busy to run it is not taken for a wait, while a wait for
// the lock or work done inside the call counts.
class MixingThread
{
public:
    MixingThread(MIX_Mixer* mixer, int rate)
        : m_thread([this, mixer, rate] {
            constexpr int kPiece = 1024;
            std::vector<float> out(kPiece * 2);
            const auto period = std::chrono::microseconds(Sint64(kPiece) * 1000000 / rate);
            auto next = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                const Sint64 readyBefore = readyNs();
                const auto before = std::chrono::steady_clock::now();
                MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
                const auto took = std::chrono::steady_clock::now() - before;
                const Sint64 readyAfter = readyNs();
                Sint64 us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
                if (readyBefore >= 0 && readyAfter >= 0)
                    us -= (readyAfter - readyBefore) / 1000;
                Sint64 longest = m_longestUs.load();
                while (us > longest && !m_longestUs.compare_exchange_weak(longest, us)) { }
                ++m_rounds;
                next += period;
                std::this_thread::sleep_until(std::max(next, std::chrono::steady_clock::now()));
            }
        })
    {
    }
    ~MixingThread()
    {
        m_stop = true;
        m_thread.join();
    }
    MixingThread(const MixingThread&) = delete;
    MixingThread& operator=(const MixingThread&) = delete;

    // The longest wait of a MIX_Generate since the last call, in milliseconds, once a few more have run.
    double longestMs()
    {
        const int seen = m_rounds.load();
        while (m_rounds.load() < seen + 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return double(m_longestUs.exchange(0)) / 1000.0;
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<Sint64> m_longestUs { 0 };
    std::atomic<int> m_rounds { 0 };
    std::thread m_thread;
};

// Whatever a streamed module is asked to do, the work of playing it to a far frame or loading it again
// is done where no mixing waits for it: a device's thread, here one mixing at the device's pace, never
// waits long for a MIX_Generate. Each case has the module render ten minutes of audio and more, or load
// 4 MB, which done under the mixer's lock held a MIX_Generate for a tenth of a second and more.
TEST_F(MixerModuleTest, NoMixingWaitsWhileAStreamedModuleGoesFarOrLoads)
{
    constexpr int kDeviceRate = 48000;
    constexpr double kLongestMs = 20; // a period and then some, on a busy machine
    constexpr Sint64 kFar = Sint64(20) * 60 * kDeviceRate; // twenty minutes in
    const SDL_AudioSpec spec { SDL_AUDIO_F32, 2, kDeviceRate };
    MIX_Mixer* device = MIX_CreateMixer(&spec);
    ASSERT_NE(device, nullptr) << SDL_GetError();
    const std::vector<uint8_t> endless = TvzTest::endlessModule();
    const std::vector<uint8_t> heavy = TvzTest::heavyModule();
    auto streamedTrack = [&](const std::vector<uint8_t>& bytes) {
        MIX_Track* track = MIX_CreateTrack(device);
        EXPECT_TRUE(MIX_SetTrackIOStream(track, SDL_IOFromConstMem(bytes.data(), bytes.size()), true))
            << SDL_GetError();
        return track;
    };
    auto options = [](Sint64 startFrame, Sint64 loopStart, Sint64 maxFrame) {
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_START_FRAME_NUMBER, startFrame);
        if (loopStart >= 0) {
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, loopStart);
        }
        if (maxFrame >= 0)
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_MAX_FRAME_NUMBER, maxFrame);
        return props;
    };
    // The mixing thread may have mixed a piece or two since the call returned.
    auto expectPlayingFrom = [&](MIX_Track* track, Sint64 frame) {
        const Sint64 at = MIX_GetTrackPlaybackPosition(track);
        EXPECT_GE(at, frame);
        EXPECT_LT(at, frame + kDeviceRate);
    };
    struct Case {
        const char* what;
        // Sets the track up (not measured), then does what is measured.
        std::function<void(MIX_Track*&, MixingThread&)> run;
    };
    const Case cases[] = {
        { "a seek twenty minutes in",
            [&](MIX_Track*& track, MixingThread& mixing) {
                track = streamedTrack(endless);
                ASSERT_TRUE(MIX_PlayTrack(track, 0));
                mixing.longestMs();
                ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, kFar)) << SDL_GetError();
                expectPlayingFrom(track, kFar);
            } },
        { "a start twenty minutes in",
            [&](MIX_Track*& track, MixingThread& mixing) {
                track = streamedTrack(endless);
                mixing.longestMs();
                SDL_PropertiesID props = options(kFar, -1, -1);
                ASSERT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
                SDL_DestroyProperties(props);
                expectPlayingFrom(track, kFar);
            } },
        { "a jump back to a loop start ten minutes in, from a pass of six seconds",
            [&](MIX_Track*& track, MixingThread& mixing) {
                track = streamedTrack(endless);
                // The pass leaves the worker thirty times what it needs on a quiet machine.
                const Sint64 loopStart = Sint64(10) * 60 * kDeviceRate;
                const Sint64 from = loopStart + 10 * kDeviceRate;
                SDL_PropertiesID props = options(from, loopStart, from + 6 * kDeviceRate);
                ASSERT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
                SDL_DestroyProperties(props);
                mixing.longestMs();
                Sint64 at = from;
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while ((at = MIX_GetTrackPlaybackPosition(track)) >= from && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                EXPECT_GE(at, loopStart);
                EXPECT_LT(at, from) << "the pass end never came";
            } },
        { "destroying a track right after a play with a loop start",
            [&](MIX_Track*& track, MixingThread& mixing) {
                track = streamedTrack(heavy);
                mixing.longestMs();
                SDL_PropertiesID props = options(0, 5 * kDeviceRate, -1);
                ASSERT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
                SDL_DestroyProperties(props);
                MIX_DestroyTrack(track);
                track = nullptr;
            } },
    };
    // A case that waited too long is tried again: a machine busy enough can hold up the loop start's
    // worker, or stall a call on memory, once; work done under the lock stalls every try.
    constexpr int kTries = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double shortest = 0;
        for (int attempt = 0; attempt < kTries && (attempt == 0 || shortest >= kLongestMs); ++attempt) {
            MIX_Track* track = nullptr;
            MixingThread mixing(device, kDeviceRate);
            c.run(track, mixing);
            const double longest = mixing.longestMs();
            shortest = attempt == 0 ? longest : std::min(shortest, longest);
            MIX_DestroyTrack(track);
        }
        EXPECT_LT(shortest, kLongestMs);
    }
    MIX_DestroyMixer(device);
}

// A module louder than 16 bits hold reaches the mixer whole: with the track at half gain its peaks
// go past half scale, where clamping inside the decoder would have held them flat at exactly half.
TEST_F(MixerModuleTest, ALoudModuleKeepsItsPeaksPastFullScale)
{
    constexpr float kGain = 0.5f;
    constexpr int kClampedRun = 3;
    const std::vector<uint8_t> module = loudModule();
    for (bool predecode : { true, false }) {
        MIX_Audio* audio = load(module, predecode);
        ASSERT_NE(audio, nullptr);
        MIX_Track* track = start(audio);
        MIX_SetTrackGain(track, kGain);
        Sint64 mixed = 0;
        const std::vector<float> out = generate(kOrderFrames, &mixed);
        ASSERT_EQ(mixed, kOrderFrames);
        float peak = 0;
        int clampedRuns = 0;
        for (int channel = 0; channel < 2; ++channel) {
            int run = 0;
            for (size_t i = size_t(channel); i < out.size(); i += 2) {
                peak = std::max(peak, std::fabs(out[i]));
                run = std::fabs(std::fabs(out[i]) - kGain) < 1e-4f ? run + 1 : 0;
                clampedRuns += run == kClampedRun;
            }
        }
        EXPECT_EQ(clampedRuns, 0) << (predecode ? "predecoded" : "streamed");
        // Eight channels of a square of 100/128 at full volume, panned four a side, made up to the level
        // the module plays at: half of 1.57.
        EXPECT_NEAR(peak, 0.784f, 0.01f) << (predecode ? "predecoded" : "streamed");
        MIX_DestroyTrack(track);
        MIX_DestroyAudio(audio);
    }
}

} // namespace
