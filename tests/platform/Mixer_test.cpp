#include <PlatformTestHooks.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3_mixer/SDL_mixer.h>

#include "sdl3/AudioResample.h"
#include "support/AddressSpace.h"
#include "support/LongAudio.h"
#include "support/MixerLockProbe.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// The library's own umask changes pass through here (the program's definition comes first) while a
// test records them, so a test can see exactly which the module loader made.
namespace umaskSeen {
std::mutex lock;
bool recording = false;
std::vector<mode_t> calls;
mode_t otherThreadSets = 0; // when set: another thread's change, made as a load ends
} // namespace umaskSeen

extern "C" mode_t umask(mode_t mask) noexcept
{
    const mode_t old = mode_t(syscall(SYS_umask, mask));
    std::lock_guard<std::mutex> hold(umaskSeen::lock);
    if (umaskSeen::recording)
        umaskSeen::calls.push_back(mask);
    return old;
}

namespace {

constexpr float kTol = 1e-5f;

class MixerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(MIX_Init()); }
    void TearDown() override { MIX_Quit(); }

    // A memory mixer; float output unless told.
    MIX_Mixer* memoryMixer(int channels = 2, int freq = 1000, SDL_AudioFormat format = SDL_AUDIO_F32)
    {
        const SDL_AudioSpec spec { format, channels, freq };
        MIX_Mixer* mixer = MIX_CreateMixer(&spec);
        EXPECT_NE(mixer, nullptr) << SDL_GetError();
        return mixer;
    }

    // Mono float frames at `freq`.
    MIX_Audio* clip(const std::vector<float>& samples, int freq = 1000, int channels = 1)
    {
        const SDL_AudioSpec spec { SDL_AUDIO_F32, channels, freq };
        MIX_Audio* audio = MIX_LoadRawAudio(nullptr, samples.data(), samples.size() * sizeof(float), &spec);
        EXPECT_NE(audio, nullptr) << SDL_GetError();
        return audio;
    }

    MIX_Track* playing(MIX_Mixer* mixer, MIX_Audio* audio, SDL_PropertiesID props = 0)
    {
        MIX_Track* track = MIX_CreateTrack(mixer);
        EXPECT_TRUE(MIX_SetTrackAudio(track, audio)) << SDL_GetError();
        EXPECT_TRUE(MIX_PlayTrack(track, props)) << SDL_GetError();
        return track;
    }

    // `frames` frames of float output; *mixed gets MIX_Generate's answer in frames.
    static std::vector<float> generate(MIX_Mixer* mixer, int frames, int channels = 2, int* mixed = nullptr)
    {
        std::vector<float> out(size_t(frames * channels), -99.0f);
        const int bytes = MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
        EXPECT_GE(bytes, 0) << SDL_GetError();
        if (mixed)
            *mixed = bytes / int(channels * sizeof(float));
        return out;
    }

    static std::vector<float> left(const std::vector<float>& stereo)
    {
        std::vector<float> out;
        for (size_t i = 0; i < stereo.size(); i += 2)
            out.push_back(stereo[i]);
        return out;
    }

    static std::vector<float> ramp(int count, float step = 0.01f)
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
            out.push_back(float(i) * step);
        return out;
    }
};

void expectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_GE(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], kTol) << what << " at " << i;
}

TEST_F(MixerTest, GainsMultiplyTrackTagAndMaster)
{
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* quarter = clip(std::vector<float>(100, 0.25f));
    MIX_Track* a = playing(mixer, quarter);
    MIX_Track* b = playing(mixer, quarter);
    const MIX_StereoGains toLeft { 1, 0 };
    const MIX_StereoGains toRight { 0, 1 };
    MIX_SetTrackStereo(a, &toLeft);
    MIX_SetTrackStereo(b, &toRight);
    ASSERT_TRUE(MIX_SetTrackGain(a, 0.5f));
    ASSERT_TRUE(MIX_SetMasterGain(mixer, 2.0f));
    ASSERT_TRUE(MIX_TagTrack(b, "music"));
    ASSERT_TRUE(MIX_TagTrack(b, "music")); // tagging twice is harmless
    ASSERT_TRUE(MIX_SetTagGain(mixer, "music", 0.25f));
    MIX_Track* later = MIX_CreateTrack(mixer);
    MIX_TagTrack(later, "music"); // a tag gain is not remembered for tracks tagged afterwards

    const auto out = generate(mixer, 4);
    EXPECT_NEAR(out[0], 0.25f, kTol); // 0.25 x 0.5 x 2
    EXPECT_NEAR(out[1], 0.125f, kTol); // 0.25 x 0.25 x 2
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(later), 1.0f);

    EXPECT_FALSE(MIX_SetMasterGain(mixer, -0.1f));
    EXPECT_FLOAT_EQ(MIX_GetMasterGain(mixer), 2.0f);
    MIX_SetMasterGain(mixer, 10.0f); // no upper bound
    EXPECT_FLOAT_EQ(MIX_GetMasterGain(mixer), 10.0f);
    MIX_SetTrackGain(a, -3.0f);
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(a), 0.0f);
    MIX_DestroyAudio(quarter);
}

TEST_F(MixerTest, IntegerOutputClampsAtFullScale)
{
    struct Case {
        float a, b;
        Sint16 want;
    };
    const Case cases[]
        = { { 0.25f, 0.25f, 16384 }, { 0.75f, 0.75f, 32767 }, { -0.75f, -0.75f, -32768 }, { 0.5f, -0.5f, 0 } };
    for (const Case& c : cases) {
        MIX_Mixer* mixer = memoryMixer(1, 1000, SDL_AUDIO_S16);
        MIX_Audio* a = clip(std::vector<float>(8, c.a));
        MIX_Audio* b = clip(std::vector<float>(8, c.b));
        playing(mixer, a);
        playing(mixer, b);
        Sint16 out[4] {};
        EXPECT_EQ(MIX_Generate(mixer, out, sizeof(out)), int(sizeof(out)));
        EXPECT_EQ(out[0], c.want) << c.a << " + " << c.b;
        EXPECT_EQ(out[3], c.want);
        MIX_DestroyMixer(mixer);
    }
    MIX_Mixer* mixer = memoryMixer(1, 1000, SDL_AUDIO_S16);
    Sint16 odd[3];
    EXPECT_EQ(MIX_Generate(mixer, odd, 3), -1); // not whole frames
}

TEST_F(MixerTest, FadesAreLinearInInputFrames)
{
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* ones = clip(std::vector<float>(1000, 1.0f));
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_FADE_IN_MILLISECONDS_NUMBER, 10); // 10 frames at 1 kHz
    MIX_Track* track = playing(mixer, ones, props);
    SDL_DestroyProperties(props);
    EXPECT_EQ(MIX_GetTrackFadeFrames(track), 10);
    expectNear(left(generate(mixer, 12)), { 0, .1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f, .9f, 1, 1 }, "fade in");
    EXPECT_EQ(MIX_GetTrackFadeFrames(track), 0);

    int stops = 0;
    MIX_SetTrackStoppedCallback(
        track, [](void* count, MIX_Track*) { ++*static_cast<int*>(count); }, &stops);
    MIX_TagTrack(track, "t");
    ASSERT_TRUE(MIX_StopTag(mixer, "t", 5));
    EXPECT_EQ(stops, 0); // a fade out ends while mixing
    EXPECT_EQ(MIX_GetTrackFadeFrames(track), -5);
    int mixed = 0;
    expectNear(left(generate(mixer, 8, 2, &mixed)), { 1, .8f, .6f, .4f, .2f, 0, 0, 0 }, "fade out");
    EXPECT_EQ(mixed, 5);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(MIX_TrackPlaying(track));
    generate(mixer, 8);
    EXPECT_EQ(stops, 1);

    // A track stopped in the middle of a fade in is not fading.
    props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_FADE_IN_MILLISECONDS_NUMBER, 10);
    MIX_PlayTrack(track, props);
    SDL_DestroyProperties(props);
    generate(mixer, 4);
    EXPECT_EQ(MIX_GetTrackFadeFrames(track), 6);
    MIX_StopTrack(track, 0);
    EXPECT_EQ(MIX_GetTrackFadeFrames(track), 0);
}

TEST_F(MixerTest, LoopsAndLoopPointsOnARamp)
{
    struct Case {
        const char* name;
        Sint64 loops, loopStart, maxFrame;
        std::vector<int> frames; // ramp indices heard, then silence
    };
    const Case cases[] = {
        { "once", 0, -1, -1, { 0, 1, 2, 3, 4, 5 } },
        { "two more passes", 2, -1, -1, { 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5 } },
        { "loop start", 1, 3, -1, { 0, 1, 2, 3, 4, 5, 3, 4, 5 } },
        { "every pass cut", 2, 2, 4, { 0, 1, 2, 3, 2, 3, 2, 3 } },
        { "nothing to loop ends", -1, 4, 4, { 0, 1, 2, 3 } },
        { "start past the end ends", -5, 9, -1, { 0, 1, 2, 3, 4, 5 } },
        { "zero length", -1, 0, 0, {} },
    };
    const auto values = ramp(6, 0.1f);
    for (const Case& c : cases) {
        MIX_Mixer* mixer = memoryMixer();
        MIX_Audio* audio = clip(values);
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, c.loops);
        if (c.loopStart >= 0)
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, c.loopStart);
        if (c.maxFrame >= 0)
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_MAX_FRAME_NUMBER, c.maxFrame);
        MIX_Track* track = playing(mixer, audio, props);
        SDL_DestroyProperties(props);
        int mixed = 0;
        const auto out = left(generate(mixer, 30, 2, &mixed));
        EXPECT_EQ(mixed, int(c.frames.size())) << c.name;
        std::vector<float> want;
        for (int i : c.frames)
            want.push_back(values[size_t(i)]);
        want.resize(30, 0.0f);
        expectNear(out, want, c.name);
        EXPECT_FALSE(MIX_TrackPlaying(track)) << c.name;
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(audio);
    }
}

TEST_F(MixerTest, LoopPassesFollowEachOtherThroughTheResampler)
{
    // A new pass starts while the resampler still holds frames of the one before, and calls end in
    // the middle of passes: the output is that of the passes played back to back in one go.
    struct Case {
        const char* name;
        float ratio;
        int clipFreq;
        int frames; // the passes make
    };
    const Case cases[] = { { "ratio 2", 2.0f, 1000, 12 }, { "rate 500 into 1000", 1.0f, 500, 48 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MIX_Mixer* mixer = memoryMixer();
        MIX_Audio* audio = clip(ramp(8), c.clipFreq);
        std::vector<float> threePasses;
        for (int pass = 0; pass < 3; ++pass)
            for (float v : ramp(8))
                threePasses.push_back(v);
        MIX_Audio* whole = clip(threePasses, c.clipFreq);
        MIX_Track* once = playing(mixer, whole);
        MIX_SetTrackFrequencyRatio(once, c.ratio);
        int mixed = 0;
        const auto want = left(generate(mixer, 60, 2, &mixed));
        EXPECT_EQ(mixed, c.frames);
        MIX_DestroyTrack(once);

        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, 2);
        MIX_Track* track = playing(mixer, audio, props);
        SDL_DestroyProperties(props);
        MIX_SetTrackFrequencyRatio(track, c.ratio);
        std::vector<float> out;
        while (out.size() < want.size()) { // a few frames a call, as a device asks for them
            const auto part = left(generate(mixer, 3));
            out.insert(out.end(), part.begin(), part.end());
        }
        expectNear(out, want, c.name);
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.05f);
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(audio);
        MIX_DestroyAudio(whole);
    }

    // The position of a resampled track never reads before the start of the pass it is in.
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* audio = clip(ramp(8), 500);
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, 4);
    MIX_Track* track = playing(mixer, audio, props);
    SDL_DestroyProperties(props);
    std::vector<Sint64> positions;
    for (int call = 0; call < 40; ++call) {
        generate(mixer, 1);
        positions.push_back(MIX_GetTrackPlaybackPosition(track));
    }
    const auto wrap = std::adjacent_find(positions.begin(), positions.end(), std::greater<Sint64>());
    ASSERT_NE(wrap, positions.end()); // it looped
    for (auto at = wrap + 1; at != positions.end(); ++at)
        EXPECT_GE(*at, 4) << "call " << at - positions.begin();
    MIX_DestroyMixer(mixer);
    MIX_DestroyAudio(audio);
}

TEST_F(MixerTest, LoopsForeverUntilStopped)
{
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* audio = clip(ramp(4));
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
    MIX_Track* track = playing(mixer, audio, props);
    SDL_DestroyProperties(props);
    EXPECT_EQ(MIX_GetTrackLoops(track), -1);
    const auto out = left(generate(mixer, 1000));
    EXPECT_NEAR(out[998], 0.02f, kTol);
    EXPECT_TRUE(MIX_TrackPlaying(track));
    MIX_StopTrack(track, 0);
    EXPECT_EQ(MIX_GetTrackLoops(track), 0); // nothing left to play
}

TEST_F(MixerTest, FrequencyRatioChangesLengthAndResamples)
{
    // A slow sine, so that the output can be read against the sine at the times the ratio steps to.
    std::vector<float> slow;
    for (int i = 0; i < 400; ++i)
        slow.push_back(float(0.5 * std::sin(2.0 * M_PI * 20.0 * i / 1000.0)));
    auto expectSine = [](const std::vector<float>& got, int first, int last, double step, const char* what) {
        for (int k = first; k < last; ++k)
            EXPECT_NEAR(got[size_t(k)], 0.5 * std::sin(2.0 * M_PI * 20.0 * k * step / 1000.0), 1e-4)
                << what << " at " << k;
    };
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* audio = clip(slow);
    MIX_Track* fast = playing(mixer, audio);
    ASSERT_TRUE(MIX_SetTrackFrequencyRatio(fast, 2.0f));
    int mixed = 0;
    const auto twice = left(generate(mixer, 300, 2, &mixed));
    EXPECT_EQ(mixed, 200); // the frames at times before the end of the input
    expectSine(twice, 50, 180, 2.0, "ratio 2"); // away from the edges, where silence meets the sine
    EXPECT_FLOAT_EQ(twice[250], 0.0f);

    MIX_Track* half = playing(mixer, audio);
    MIX_SetTrackFrequencyRatio(half, 0.5f);
    expectSine(left(generate(mixer, 200)), 100, 200, 0.5, "ratio 0.5");
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(half), 100); // counted in input frames
    MIX_DestroyTrack(half);

    // A clip at half the mixer's rate is resampled the same way.
    std::vector<float> slowHalf;
    for (int i = 0; i < 200; ++i)
        slowHalf.push_back(slow[size_t(i) * 2]);
    MIX_Audio* halfRate = clip(slowHalf, 500);
    playing(mixer, halfRate);
    expectSine(left(generate(mixer, 300)), 100, 300, 1.0, "rate 500 into 1000");

    // Starting over keeps the resampler, and the ratio it steps by: one set back to 1 before the track
    // starts over or seeks still reaches it.
    for (const bool seek : { false, true }) {
        SCOPED_TRACE(seek ? "seek" : "play again");
        MIX_Mixer* alone = memoryMixer();
        MIX_Track* track = playing(alone, halfRate);
        ASSERT_TRUE(MIX_SetTrackFrequencyRatio(track, 2.0f));
        generate(alone, 40);
        ASSERT_TRUE(MIX_SetTrackFrequencyRatio(track, 1.0f));
        ASSERT_TRUE(seek ? MIX_SetTrackPlaybackPosition(track, 0) : MIX_PlayTrack(track, 0)) << SDL_GetError();
        expectSine(left(generate(alone, 300)), 100, 300, 1.0, "back at ratio 1");
        MIX_DestroyMixer(alone);
    }

    const float clamps[][2] = { { 1000.0f, 100.0f }, { 0.0f, 0.01f }, { -3.0f, 0.01f }, { 1.5f, 1.5f } };
    for (const auto& c : clamps) {
        MIX_SetTrackFrequencyRatio(fast, c[0]);
        EXPECT_FLOAT_EQ(MIX_GetTrackFrequencyRatio(fast), c[1]) << c[0];
    }
}

TEST_F(MixerTest, StereoGainsAndThreeDimensionalPanning)
{
    struct Case {
        const char* name;
        int placement; // 1 stereo gains, 2 a point
        float a, b, c;
        float left, right;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        { "stereo left only", 1, 1, 0, 0, 1, 0 },
        { "stereo negative side", 1, 0.5f, -1, 0, 0.5f, 0 },
        { "at the listener", 2, 0, 0, 0, h, h },
        { "ahead", 2, 0, 0, -1, h, h },
        { "behind, four away", 2, 0, 0, 4, h / 4, h / 4 },
        { "right, ten away", 2, 10, 0, 0, 0, 0.1f },
        { "left, two away", 2, -2, 0, 0, 0.5f, 0 },
        { "45 degrees right", 2, 1, 0, -1, 0, h },
        { "22.5 degrees right", 2, std::sin(float(M_PI) / 8), 0, -std::cos(float(M_PI) / 8),
            std::cos(3 * float(M_PI) / 8), std::sin(3 * float(M_PI) / 8) },
        { "straight up counts as distance", 2, 0, 3, 0, h / 3, h / 3 },
    };
    for (const Case& c : cases) {
        MIX_Mixer* mixer = memoryMixer();
        MIX_Audio* ones = clip(std::vector<float>(10, 1.0f));
        MIX_Track* track = playing(mixer, ones);
        if (c.placement == 1) {
            const MIX_StereoGains gains { c.a, c.b };
            MIX_SetTrackStereo(track, &gains);
        } else {
            const MIX_Point3D point { c.a, c.b, c.c };
            MIX_SetTrack3DPosition(track, &point);
        }
        const auto out = generate(mixer, 1);
        EXPECT_NEAR(out[0], c.left, kTol) << c.name;
        EXPECT_NEAR(out[1], c.right, kTol) << c.name;
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(ones);
    }
}

TEST_F(MixerTest, PlacementResetsAndMonoOutput)
{
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* ones = clip(std::vector<float>(10, 1.0f));
    MIX_Track* track = playing(mixer, ones);
    const MIX_Point3D point { 3, 0, 0 };
    MIX_SetTrack3DPosition(track, &point);
    MIX_Point3D got {};
    MIX_GetTrack3DPosition(track, &got);
    EXPECT_FLOAT_EQ(got.x, 3.0f);
    const MIX_StereoGains gains { 0.5f, 1 };
    MIX_SetTrackStereo(track, &gains); // stereo clears the point
    MIX_GetTrack3DPosition(track, &got);
    EXPECT_FLOAT_EQ(got.x, 0.0f);
    auto out = generate(mixer, 1);
    EXPECT_NEAR(out[0], 0.5f, kTol);
    EXPECT_NEAR(out[1], 1.0f, kTol);
    MIX_SetTrackStereo(track, nullptr); // no placement: mono goes to both sides unchanged
    out = generate(mixer, 1);
    EXPECT_NEAR(out[0], 1.0f, kTol);
    EXPECT_NEAR(out[1], 1.0f, kTol);

    MIX_Mixer* mono = memoryMixer(1);
    MIX_Track* m = playing(mono, ones);
    MIX_SetTrackStereo(m, &gains); // both sides onto the one channel at half
    std::vector<float> one(1);
    MIX_Generate(mono, one.data(), sizeof(float));
    EXPECT_NEAR(one[0], 0.75f, kTol);
    MIX_SetTrack3DPosition(m, &point); // attenuation only
    MIX_Generate(mono, one.data(), sizeof(float));
    EXPECT_NEAR(one[0], 1.0f / 3, kTol);
}

TEST_F(MixerTest, SurroundPlacementPansBetweenSpeakerPairs)
{
    struct Case {
        const char* name;
        int channels;
        float x, z;
        std::vector<float> want; // per channel
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        { "quad, behind right", 4, 1, 1, { 0, 0, 0, h } }, // on the speaker, at distance sqrt 2
        { "quad, straight right", 4, 2, 0, { 0, 0.5f * h, 0, 0.5f * h } },
        { "5.1, ahead on the centre", 6, 0, -1, { 0, 0, 1, 0, 0, 0 } },
        { "5.1, at the listener", 6, 0, 0, { h, h, 0, 0, 0, 0 } },
        { "7.1, left side", 8, -1, 0, { 0, 0, 0, 0, 0, 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        MIX_Mixer* mixer = memoryMixer(c.channels);
        MIX_Audio* ones = clip(std::vector<float>(4, 1.0f));
        MIX_Track* track = playing(mixer, ones);
        const MIX_Point3D point { c.x, 0, c.z };
        MIX_SetTrack3DPosition(track, &point);
        const auto out = generate(mixer, 1, c.channels);
        for (int i = 0; i < c.channels; ++i)
            EXPECT_NEAR(out[size_t(i)], c.want[size_t(i)], kTol) << c.name << " channel " << i;
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(ones);
    }
}

struct Stops {
    int count = 0;
    std::thread::id thread;
    MIX_Track* last = nullptr;
};

void SDLCALL countStop(void* userdata, MIX_Track* track)
{
    auto* stops = static_cast<Stops*>(userdata);
    ++stops->count;
    stops->thread = std::this_thread::get_id();
    stops->last = track;
}

TEST_F(MixerTest, StoppedCallbacksRunOnceWhereTheStopHappens)
{
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* audio = clip(std::vector<float>(10, 0.5f));
    Stops stops;

    // Immediate stop through a tag: on the caller, before returning.
    MIX_Track* track = playing(mixer, audio);
    MIX_SetTrackStoppedCallback(track, countStop, &stops);
    MIX_TagTrack(track, "sfx");
    ASSERT_TRUE(MIX_PauseTag(mixer, "sfx"));
    EXPECT_TRUE(MIX_TrackPaused(track));
    ASSERT_TRUE(MIX_ResumeTag(mixer, "sfx"));
    EXPECT_TRUE(MIX_TrackPlaying(track));
    EXPECT_EQ(stops.count, 0); // pause and resume call nothing
    MIX_PauseTrack(track);
    ASSERT_TRUE(MIX_StopTag(mixer, "sfx", 0)); // paused tracks stop too
    EXPECT_EQ(stops.count, 1);
    EXPECT_EQ(stops.last, track);
    MIX_StopTag(mixer, "sfx", 0); // already stopped: nothing
    MIX_ResumeTag(mixer, "sfx"); // only paused tracks resume
    EXPECT_FALSE(MIX_TrackPlaying(track));
    EXPECT_EQ(stops.count, 1);

    // Natural end: while mixing.
    MIX_PlayTrack(track, 0);
    generate(mixer, 5);
    EXPECT_EQ(stops.count, 1);
    generate(mixer, 10);
    EXPECT_EQ(stops.count, 2);

    // Destroying calls nothing; nor does destroying the mixer for stopped tracks.
    MIX_PlayTrack(track, 0);
    MIX_DestroyTrack(track);
    EXPECT_EQ(stops.count, 2);
    MIX_Track** tagged = MIX_GetTaggedTracks(mixer, "sfx", nullptr);
    EXPECT_EQ(tagged[0], nullptr);
    SDL_free(tagged);

    // A playing track given other audio goes on with it from its start; one that loses its input
    // stops at the next mix, with its callback.
    MIX_Audio* other = clip(std::vector<float>(10, 0.25f));
    MIX_Track* swapped = playing(mixer, audio);
    Stops swaps;
    MIX_SetTrackStoppedCallback(swapped, countStop, &swaps);
    generate(mixer, 3);
    ASSERT_TRUE(MIX_SetTrackAudio(swapped, other));
    EXPECT_TRUE(MIX_TrackPlaying(swapped));
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(swapped), 0);
    EXPECT_NEAR(generate(mixer, 1)[0], 0.25f, kTol);
    ASSERT_TRUE(MIX_SetTrackAudio(swapped, nullptr));
    EXPECT_EQ(swaps.count, 0);
    generate(mixer, 1);
    EXPECT_EQ(swaps.count, 1);
    EXPECT_FALSE(MIX_TrackPlaying(swapped));
    MIX_DestroyTrack(swapped);
    MIX_DestroyAudio(other);

    // A callback may destroy its own track.
    MIX_Track* self = playing(mixer, audio);
    MIX_SetTrackStoppedCallback(
        self, [](void*, MIX_Track* t) { MIX_DestroyTrack(t); }, nullptr);
    generate(mixer, 20);
    int count = -1;
    SDL_free(MIX_GetTaggedTracks(mixer, "none", &count));
    EXPECT_EQ(count, 0);
    MIX_DestroyAudio(audio);
}

TEST_F(MixerTest, AFadeOutAskedWhilePausedWaitsForTheResume)
{
    struct Case {
        const char* label;
        std::function<bool(MIX_Mixer*, MIX_Track*)> stop; // a 5-frame fade (5 ms at 1 kHz)
    };
    const Case cases[] = {
        { "track", [](MIX_Mixer*, MIX_Track* t) { return MIX_StopTrack(t, 5); } },
        { "tag", [](MIX_Mixer* m, MIX_Track*) { return MIX_StopTag(m, "music", 5); } },
        { "all tracks", [](MIX_Mixer* m, MIX_Track*) { return MIX_StopAllTracks(m, 5); } },
        { "a longer fade, then this one",
            [](MIX_Mixer*, MIX_Track* t) {
                return MIX_StopTrack(t, 50) && MIX_StopTrack(t, 5); // the later asking counts
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MIX_Mixer* mixer = memoryMixer();
        MIX_Audio* ones = clip(std::vector<float>(1000, 1.0f));
        MIX_Track* track = playing(mixer, ones);
        MIX_TagTrack(track, "music");
        Stops stops;
        MIX_SetTrackStoppedCallback(track, countStop, &stops);
        generate(mixer, 10);
        ASSERT_TRUE(MIX_PauseTrack(track));
        ASSERT_TRUE(c.stop(mixer, track));
        EXPECT_EQ(stops.count, 0);
        EXPECT_TRUE(MIX_TrackPaused(track));
        EXPECT_EQ(MIX_GetTrackFadeFrames(track), -5);
        generate(mixer, 20); // paused: nothing plays, the fade waits
        EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), 10);

        ASSERT_TRUE(MIX_ResumeTrack(track));
        int mixed = 0;
        expectNear(left(generate(mixer, 8, 2, &mixed)), { 1, .8f, .6f, .4f, .2f, 0, 0, 0 }, "fade on resume");
        EXPECT_EQ(mixed, 5);
        EXPECT_EQ(stops.count, 1);
        EXPECT_FALSE(MIX_TrackPlaying(track));
        generate(mixer, 8);
        EXPECT_EQ(stops.count, 1);
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(ones);
    }
}

TEST_F(MixerTest, TaggedTracksAndPlayRequirements)
{
    MIX_Mixer* mixer = memoryMixer();
    MIX_Track* empty = MIX_CreateTrack(mixer);
    EXPECT_FALSE(MIX_PlayTrack(empty, 0));
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(empty), -1);
    EXPECT_EQ(MIX_TrackMSToFrames(empty, 10), -1);
    MIX_Track* other = MIX_CreateTrack(mixer);
    MIX_TagTrack(empty, "a");
    MIX_TagTrack(other, "a");
    MIX_TagTrack(other, "b");
    int count = 0;
    MIX_Track** list = MIX_GetTaggedTracks(mixer, "a", &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], empty);
    EXPECT_EQ(list[1], other);
    EXPECT_EQ(list[2], nullptr);
    SDL_free(list);
    MIX_UntagTrack(other, "a");
    list = MIX_GetTaggedTracks(mixer, "a", &count);
    EXPECT_EQ(count, 1);
    SDL_free(list);
}

TEST_F(MixerTest, PositionsInInputFrames)
{
    MIX_Mixer* mixer = memoryMixer(2, 44100);
    MIX_Audio* audio = clip(ramp(44100, 1.0f / 44100), 44100);
    MIX_Track* track = playing(mixer, audio);
    generate(mixer, 300);
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), 300);
    MIX_PauseTrack(track);
    generate(mixer, 300);
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), 300);
    MIX_ResumeTrack(track);
    ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, 1000));
    EXPECT_FALSE(MIX_SetTrackPlaybackPosition(track, -5));
    EXPECT_NEAR(generate(mixer, 1)[0], 1000.0f / 44100, kTol);
    EXPECT_EQ(MIX_TrackMSToFrames(track, 1), 44);
    EXPECT_EQ(MIX_TrackFramesToMS(track, 44099), 999);
    EXPECT_EQ(MIX_TrackFramesToMS(track, -1), -1);
    EXPECT_EQ(MIX_AudioFramesToMS(audio, 441), 10);
    EXPECT_EQ(MIX_GetAudioDuration(audio), 44100);
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_START_MILLISECOND_NUMBER, 500);
    MIX_PlayTrack(track, props);
    SDL_DestroyProperties(props);
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), 22050);
}

// Where a pass ends with a call, the next frame heard is the first of the next pass, on the straight
// path as through the resampler: the position says so at every pass's end.
TEST_F(MixerTest, AtTheEndOfAPassThePositionIsWhereTheNextPassStarts)
{
    struct Case {
        const char* name;
        int clipFrames;
        int clipRate;
        int mixRate;
        Sint64 loopStart;
        Sint64 maxFrame; // -1: the clip's end
    };
    const Case cases[] = {
        { "4,800 frames at the mixer's rate", 4800, 48000, 48000, 0, -1 },
        { "4,096 frames, whole pieces of decoding", 4096, 48000, 48000, 0, -1 },
        { "from 1,000 to a cut at 3,000", 5000, 48000, 48000, 1000, 3000 },
        { "resampled, 2,400 frames at 24,000 Hz", 2400, 24000, 48000, 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MIX_Mixer* mixer = memoryMixer(2, c.mixRate);
        MIX_Audio* audio = clip(ramp(c.clipFrames, 1.0f / float(c.clipFrames)), c.clipRate);
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, c.loopStart);
        if (c.maxFrame >= 0)
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_MAX_FRAME_NUMBER, c.maxFrame);
        MIX_Track* track = playing(mixer, audio, props);
        SDL_DestroyProperties(props);
        const Sint64 end = c.maxFrame >= 0 ? c.maxFrame : c.clipFrames;
        Sint64 passStart = 0;
        for (int pass = 0; pass < 3; ++pass) {
            generate(mixer, int((end - passStart) * c.mixRate / c.clipRate));
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), c.loopStart) << "after pass " << pass;
            passStart = c.loopStart;
        }
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(audio);
    }
}

// A fade out asked for near the end of a looping pass plays over its whole length, going on into the
// next pass, on the straight path (frame for frame) and through the resampler (its length in the
// track's frames). Asked before the end, at it and just after it, of the track or of its tag (in
// milliseconds): the output never steps further than the fade does.
TEST_F(MixerTest, AFadeOutPlaysItsWholeLengthAcrossAPassEnd)
{
    constexpr int kMixRate = 48000;
    constexpr int kPass = 4800; // the clip's frames
    constexpr Sint64 kFade = 480;
    constexpr float kLevel = 0.5f;
    struct Path {
        const char* name;
        int clipRate;
    };
    const Path paths[] = { { "at the mixer's rate", kMixRate }, { "resampled from 24 kHz", 24000 } };
    const int before[] = { 100, 10, 3, 1, 0, -1 }; // track frames before the pass ends; -1 just after
    for (const Path& path : paths) {
        const int scale = kMixRate / path.clipRate; // output frames a track frame
        const double fadeStep = kLevel / double(kFade * scale); // what the output steps by while fading
        for (int asked = 0; asked < 2 * int(std::size(before)); ++asked) {
            const int ahead = before[asked / 2];
            const bool byTag = asked % 2 == 1;
            SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(ahead) + " frames before the end"
                + (byTag ? ", by tag" : ""));
            MIX_Mixer* mixer = memoryMixer(2, kMixRate);
            MIX_Audio* audio = clip(std::vector<float>(kPass, kLevel), path.clipRate);
            SDL_PropertiesID props = SDL_CreateProperties();
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
            MIX_Track* track = playing(mixer, audio, props);
            SDL_DestroyProperties(props);
            generate(mixer, (kPass - ahead) * scale);
            if (byTag) {
                ASSERT_TRUE(MIX_TagTrack(track, "looped"));
                ASSERT_TRUE(MIX_StopTag(mixer, "looped", kFade * 1000 / path.clipRate));
            } else {
                ASSERT_TRUE(MIX_StopTrack(track, kFade));
            }
            EXPECT_EQ(MIX_GetTrackFadeFrames(track), -kFade);
            const int span = int(kFade) * scale;
            const auto out = left(generate(mixer, span + 2000));
            EXPECT_FALSE(MIX_TrackPlaying(track));
            // Frame to frame the output falls by a fade step. Through the resampler its filter rings a
            // little where the fade starts and ends, a fifth of a step at most either way: the output
            // never rises by more than that, nor falls by more than a step and that.
            const double ringing = scale == 1 ? 1e-6 : fadeStep / 5;
            double worst = 0;
            double rise = 0;
            for (size_t i = 1; i < out.size(); ++i) {
                worst = std::max(worst, double(out[i - 1]) - out[i]);
                rise = std::max(rise, double(out[i]) - out[i - 1]);
            }
            EXPECT_LE(rise, ringing);
            EXPECT_LE(worst, fadeStep + ringing) << "a step larger than the fade's";
            if (scale == 1) { // frame for frame: the fade's own values
                std::vector<float> want;
                for (Sint64 i = 0; i < kFade; ++i)
                    want.push_back(kLevel * float(kFade - i) / float(kFade));
                want.resize(out.size(), 0.0f);
                expectNear(out, want, path.name);
            } else {
                // The filter delays the fade a little but keeps its length: from three quarters of the
                // level down to a quarter takes half of it. Then silence, once it has all played out.
                auto below = [&](float v) {
                    return std::find_if(out.begin(), out.end(), [&](float o) { return o < v; }) - out.begin();
                };
                EXPECT_NEAR(double(below(kLevel / 4) - below(kLevel * 3 / 4)), span / 2.0, 2.0);
                EXPECT_EQ(out.back(), 0.0f);
            }
            MIX_DestroyMixer(mixer);
            MIX_DestroyAudio(audio);
        }
    }
}

// A fade out goes on through the passes still to play, from the loop start, and ends with the audio
// where it runs out first; the loops still to play are told while it fades.
TEST_F(MixerTest, AFadeOutEndsWithTheLastPassLeft)
{
    struct Case {
        const char* name;
        Sint64 loops, loopStart, fade;
        std::vector<std::pair<int, float>> heard; // ramp index and fade factor, then silence
    };
    const Case cases[] = {
        { "no pass left", 0, 0, 4, { { 4, 1 }, { 5, .75f } } },
        { "longer than every pass left", 1, 3, 10, { { 4, 1 }, { 5, .9f }, { 3, .8f }, { 4, .7f }, { 5, .6f } } },
        { "into the loop start", -1, 3, 4, { { 4, 1 }, { 5, .75f }, { 3, .5f }, { 4, .25f } } },
    };
    const auto values = ramp(6, 0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MIX_Mixer* mixer = memoryMixer();
        MIX_Audio* audio = clip(values);
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, c.loops);
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, c.loopStart);
        MIX_Track* track = playing(mixer, audio, props);
        SDL_DestroyProperties(props);
        Stops stops;
        MIX_SetTrackStoppedCallback(track, countStop, &stops);
        generate(mixer, 4);
        ASSERT_TRUE(MIX_StopTrack(track, c.fade));
        EXPECT_EQ(MIX_GetTrackLoops(track), c.loops);
        int mixed = 0;
        const auto out = left(generate(mixer, 20, 2, &mixed));
        EXPECT_EQ(mixed, int(c.heard.size()));
        std::vector<float> want;
        for (const auto& [index, factor] : c.heard)
            want.push_back(values[size_t(index)] * factor);
        want.resize(out.size(), 0.0f);
        expectNear(out, want, c.name);
        EXPECT_FALSE(MIX_TrackPlaying(track));
        EXPECT_EQ(stops.count, 1);
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(audio);
    }
}

// A stop, a seek or a ratio change asked for one frame before a looping pass ends, where it ends and one
// frame into the next pass is heard from the next output frame on, at the mixer's rate and resampled:
// a stop silences at once, a seek plays from where it went and the loop goes on after it, a ratio
// carries a steady level on without a gap.
TEST_F(MixerTest, AroundAPassEndAChangeIsHeardFromTheNextFrame)
{
    constexpr int kMixRate = 48000;
    constexpr int kPass = 4800;
    const int rates[] = { kMixRate, 24000 };
    const int before[] = { 1, 0, -1 }; // track frames before the pass ends; -1 one frame into the next
    for (int rate : rates) {
        const int scale = kMixRate / rate;
        for (int ahead : before) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(ahead) + " frames before the end");
            MIX_Mixer* mixer = memoryMixer(2, kMixRate);
            SDL_PropertiesID props = SDL_CreateProperties();
            SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
            auto reachEnd = [&](MIX_Track* track) {
                generate(mixer, (kPass - ahead) * scale);
                return track;
            };

            // Stop: silence from the next frame, the callback run once, before the call returns.
            MIX_Audio* level = clip(std::vector<float>(kPass, 0.5f), rate);
            MIX_Track* track = reachEnd(playing(mixer, level, props));
            Stops stops;
            MIX_SetTrackStoppedCallback(track, countStop, &stops);
            ASSERT_TRUE(MIX_StopTrack(track, 0));
            EXPECT_EQ(stops.count, 1);
            int mixed = -1;
            const auto silent = left(generate(mixer, 64, 2, &mixed));
            EXPECT_EQ(mixed, 0);
            EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
            EXPECT_EQ(stops.count, 1);
            MIX_DestroyTrack(track);

            // A ratio: a steady level goes on through the change and the pass ends after it.
            track = reachEnd(playing(mixer, level, props));
            ASSERT_TRUE(MIX_SetTrackFrequencyRatio(track, 1.5f));
            const auto steady = left(generate(mixer, 3 * kPass * scale));
            const auto [low, high] = std::minmax_element(steady.begin(), steady.end());
            EXPECT_NEAR(*low, 0.5f, 1e-3f) << "at output frame " << (low - steady.begin());
            EXPECT_NEAR(*high, 0.5f, 1e-3f) << "at output frame " << (high - steady.begin());
            EXPECT_TRUE(MIX_TrackPlaying(track));
            MIX_DestroyTrack(track);

            // A seek: the position is the frame sought, and the pass from there plays to its end and
            // loops on to the start.
            std::vector<float> values = ramp(kPass, 1.0f / kPass);
            MIX_Audio* rising = clip(values, rate);
            track = reachEnd(playing(mixer, rising, props));
            constexpr Sint64 kTo = 4000;
            ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, kTo));
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), kTo);
            const auto heard = left(generate(mixer, int(kPass - kTo) * scale));
            EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), 0) << "the next pass starts";
            if (scale == 1) {
                std::vector<float> want(values.begin() + kTo, values.end());
                expectNear(heard, want, "from the frame sought");
            } else {
                // Past the filter's onset the output follows the ramp from the frame sought.
                for (size_t i = 64; i < heard.size() - 64; i += 97)
                    EXPECT_NEAR(heard[i], values[size_t(kTo) + i / size_t(scale)], 2e-3f) << "output frame " << i;
            }
            MIX_DestroyTrack(track);

            SDL_DestroyProperties(props);
            MIX_DestroyMixer(mixer);
            MIX_DestroyAudio(level);
            MIX_DestroyAudio(rising);
        }
    }
}

// The memory a playing track holds. Under AddressSanitizer its own count, which sees every allocation;
// else the C library's.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

size_t heapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

// A short clip looping at the mixer's rate starts thousands of passes a second; the track keeps
// nothing for each of them.
TEST_F(MixerTest, LoopingHoldsNoMoreMemoryPassAfterPass)
{
    MIX_Mixer* mixer = memoryMixer(2, 48000);
    MIX_Audio* audio = clip({ 0.25f, -0.25f }, 48000);
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
    MIX_Track* track = playing(mixer, audio, props);
    SDL_DestroyProperties(props);
    generate(mixer, 48000);
    const size_t before = heapInUse();
    for (int second = 0; second < 4; ++second)
        generate(mixer, 48000); // 96,000 passes
    EXPECT_LT(heapInUse(), before + 64 * 1024);
    EXPECT_TRUE(MIX_TrackPlaying(track));
    MIX_DestroyMixer(mixer);
    MIX_DestroyAudio(audio);
}

// --- Decoders -----------------------------------------------------------------------------------

// A 16-bit ramp written by libsndfile; empty when this build of it cannot write `format`.
std::string writeSoundFile(const TvzTest::TempDir& dir, const char* name, int format, int frames, int freq = 8000)
{
    SF_INFO info {};
    info.samplerate = freq;
    info.channels = 1;
    info.format = format;
    if (!sf_format_check(&info))
        return {};
    const std::string path = dir.file(name);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return {};
    std::vector<short> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = short(std::lround(8000.0 * std::sin(i * 0.05)));
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// A four-channel module: one pattern, one sample with a note on the first row.
std::vector<Uint8> minimalModule()
{
    std::vector<Uint8> mod(1084 + 1024, 0);
    memcpy(mod.data(), "tiny", 4);
    Uint8* sample = mod.data() + 20;
    memcpy(sample, "square", 6);
    const int sampleWords = 32;
    sample[22] = 0;
    sample[23] = sampleWords;
    sample[25] = 64; // volume
    sample[27] = 0; // repeat from 0
    sample[29] = sampleWords; // repeat over the whole sample
    mod[950] = 1; // song length
    mod[951] = 127;
    mod[952] = 0; // order 0: pattern 0
    memcpy(mod.data() + 1080, "M.K.", 4);
    Uint8* note = mod.data() + 1084; // row 0, channel 0: sample 1 at period 428
    note[0] = 0x01;
    note[1] = 0xAC;
    note[2] = 0x10;
    for (int i = 0; i < sampleWords * 2; ++i)
        mod.push_back(i < sampleWords ? 100 : Uint8(-100));
    return mod;
}

TEST_F(MixerTest, DecodersAreChosenByContent)
{
    TvzTest::TempDir dir;
    struct Case {
        const char* decoder;
        const char* name; // every fixture is named .ogg: only the content counts
        int format;
        bool lossless;
    };
    const Case cases[] = {
        { "WAV", "wav.ogg", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true },
        { "AIFF", "aiff.ogg", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true },
        { "FLAC", "flac.ogg", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true },
        { "VORBIS", "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false },
        { "MPG123", "mp3.ogg", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false },
    };
    std::vector<std::string> decoders;
    for (int i = 0; i < MIX_GetNumAudioDecoders(); ++i)
        decoders.emplace_back(MIX_GetAudioDecoder(i));
    EXPECT_EQ(MIX_GetAudioDecoder(MIX_GetNumAudioDecoders()), nullptr);
    MIX_Mixer* mixer = memoryMixer(1, 8000);
    const int frames = 4000;
    for (const Case& c : cases) {
        const std::string path = writeSoundFile(dir, c.name, c.format, frames);
        const bool listed = std::find(decoders.begin(), decoders.end(), c.decoder) != decoders.end();
        if (path.empty()) {
            EXPECT_STRNE(c.decoder, "WAV");
            continue; // this libsndfile cannot write it
        }
        EXPECT_TRUE(listed) << c.decoder;
        for (bool predecode : { true, false }) {
            MIX_Audio* audio = MIX_LoadAudio(mixer, path.c_str(), predecode);
            ASSERT_NE(audio, nullptr) << c.decoder << ": " << SDL_GetError();
            SDL_AudioSpec spec {};
            MIX_GetAudioFormat(audio, &spec);
            EXPECT_EQ(spec.freq, 8000) << c.decoder;
            EXPECT_EQ(spec.channels, 1) << c.decoder;
            if (c.lossless) {
                EXPECT_EQ(MIX_GetAudioDuration(audio), frames) << c.decoder;
            }
            MIX_Track* track = playing(mixer, audio);
            std::vector<float> out(2000);
            MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
            double energy = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                const float want = float(std::lround(8000.0 * std::sin(double(i) * 0.05))) / 32768.0f;
                if (c.lossless) {
                    ASSERT_NEAR(out[i], want, kTol) << c.decoder << " frame " << i;
                }
                energy += double(out[i]) * out[i];
            }
            EXPECT_GT(energy / double(out.size()), 0.01) << c.decoder; // the tone came through
            MIX_DestroyTrack(track);
            MIX_DestroyAudio(audio);
        }
    }

    const auto module = minimalModule();
    MIX_Audio* audio = MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(module.data(), module.size()), true, true);
    ASSERT_NE(audio, nullptr) << SDL_GetError();
    SDL_AudioSpec spec {};
    MIX_GetAudioFormat(audio, &spec);
    EXPECT_EQ(spec.freq, 8000); // modules render at the mixer's rate
    EXPECT_EQ(spec.channels, 2);
    EXPECT_GT(MIX_GetAudioDuration(audio), 0);
    MIX_Track* track = playing(mixer, audio);
    std::vector<float> out(4000);
    MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
    float peak = 0;
    for (float s : out)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f);
    MIX_DestroyTrack(track);

    const char text[] = "this is not audio of any kind, only some words that go on for a while";
    SDL_ClearError();
    EXPECT_EQ(MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(text, sizeof(text)), true, true), nullptr);
    EXPECT_STREQ(SDL_GetError(), "Audio data is in unknown/unsupported/corrupt format");

    // A WAV declaring a sample rate no device plays is refused, not resampled a million to one
    auto wav = [](uint32_t rate) {
        std::vector<uint8_t> b;
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        const uint32_t frames = 64;
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        put(36 + frames * 2, 4);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put(frames * 2, 4);
        for (uint32_t i = 0; i < frames; ++i)
            put(i * 100, 2);
        return b;
    };
    const std::vector<uint8_t> fine = wav(22050), absurd = wav(2000000000u);
    MIX_Audio* ok = MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(fine.data(), fine.size()), true, true);
    EXPECT_NE(ok, nullptr) << SDL_GetError();
    MIX_DestroyAudio(ok);
    EXPECT_EQ(MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(absurd.data(), absurd.size()), true, true), nullptr);
}

TEST_F(MixerTest, PredecodingStopsAtAnHourOr512MiBOfSamples)
{
    MIX_Mixer* mixer = memoryMixer(2, 22050);
    auto load = [&](const std::vector<uint8_t>& bytes, bool predecode) {
        SDL_ClearError();
        return MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(bytes.data(), bytes.size()), predecode, true);
    };
    const std::string hourAt1kHz
        = "Audio decodes to more than 3600000 frames (an hour, or 512 MiB of samples): too long to predecode";

    // At 1 kHz an hour is 3,600,000 frames: 54 constant frames stay below it, 55 pass it. Neither
    // file says how long it is, so only decoding finds out.
    const std::vector<uint8_t> below = TvzTest::constantFlac(1000, 1, 54, 0);
    const std::vector<uint8_t> past = TvzTest::constantFlac(1000, 1, 55, 0);
    MIX_Audio* audio = load(below, true);
    ASSERT_NE(audio, nullptr) << SDL_GetError();
    EXPECT_EQ(MIX_GetAudioDuration(audio), Sint64(54) * TvzTest::kConstantFlacBlock);
    MIX_Track* track = playing(mixer, audio);
    const std::vector<float> out = generate(mixer, 1000);
    EXPECT_NEAR(out[2 * 900], 0.125f, kTol) << "the decoded samples play"; // past the filter's onset
    MIX_DestroyTrack(track);
    MIX_DestroyAudio(audio);
    EXPECT_EQ(load(past, true), nullptr);
    EXPECT_EQ(SDL_GetError(), hourAt1kHz) << past.size() << " bytes";

    // A stream without a single frame predecodes to nothing, which plays as silence.
    const std::vector<uint8_t> empty = TvzTest::constantFlac(1000, 1, 0, 0);
    MIX_Audio* nothing = load(empty, true);
    ASSERT_NE(nothing, nullptr) << SDL_GetError();
    EXPECT_EQ(MIX_GetAudioDuration(nothing), 0);
    MIX_Track* silent = playing(mixer, nothing);
    EXPECT_EQ(generate(mixer, 10)[0], 0.0f);
    MIX_DestroyTrack(silent);
    MIX_DestroyAudio(nothing);

    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // A module plays once through: predecoding ends where the song would start again, at the
    // length the module declares (7.68 s: 64 rows of 6 ticks at 125 beats a minute), not at the
    // limit.
    const std::vector<Uint8> module = minimalModule();
    const std::vector<uint8_t> moduleBytes(module.begin(), module.end());
    MIX_Audio* declaredOnly = load(moduleBytes, false);
    MIX_Audio* decodedOnce = load(moduleBytes, true);
    ASSERT_NE(declaredOnly, nullptr) << SDL_GetError();
    ASSERT_NE(decodedOnce, nullptr) << SDL_GetError();
    EXPECT_EQ(MIX_GetAudioDuration(declaredOnly), 22050 * 768 / 100);
    EXPECT_NEAR(double(MIX_GetAudioDuration(decodedOnce)), 22050 * 7.68, 22050 * 0.02) << "within a tick";
    MIX_DestroyAudio(declaredOnly);
    MIX_DestroyAudio(decodedOnce);

    const Case declared[] = {
        // 512 MiB of 8-channel float samples are 16,777,216 frames, less than six minutes at 48 kHz.
        { "8 channels, past 512 MiB", TvzTest::constantFlac(48000, 8, 1, 16777217),
            "Audio decodes to more than 16777216 frames (an hour, or 512 MiB of samples): too long to predecode" },
        { "a module of 88 hours", TvzTest::endlessModule(),
            "Audio decodes to more than 67108864 frames (an hour, or 512 MiB of samples): too long to predecode" },
    };
    for (const Case& c : declared) {
        SCOPED_TRACE(c.label);
        // Refused on what the file declares, before anything is decoded.
        EXPECT_EQ(load(c.bytes, true), nullptr);
        EXPECT_STREQ(SDL_GetError(), c.error);
        // Played from the data as it goes, nothing is held: streaming stays open to them.
        MIX_Track* streamed = MIX_CreateTrack(mixer);
        EXPECT_TRUE(MIX_SetTrackIOStream(streamed, SDL_IOFromConstMem(c.bytes.data(), c.bytes.size()), true))
            << SDL_GetError();
        MIX_DestroyTrack(streamed);
    }
}

// 16-bit samples that differ from one frame and one channel to the next, so that a frame copied
// to the wrong place, twice or not at all shows.
short patternSample(int frame, int channel) { return short((frame * 7919 + channel * 104729) % 60001 - 30000); }

// The bytes of a sound file of `frames` frames of patternSample; empty when this libsndfile cannot
// write the format.
std::vector<uint8_t> patternFile(const TvzTest::TempDir& dir, int format, int channels, int frames, int freq = 8000)
{
    SF_INFO info {};
    info.samplerate = freq;
    info.channels = channels;
    info.format = format;
    const std::string path = dir.file("pattern");
    SNDFILE* file = sf_format_check(&info) ? sf_open(path.c_str(), SFM_WRITE, &info) : nullptr;
    if (!file)
        return {};
    std::vector<short> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = patternSample(i, c);
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
    SDL_IOStream* io = SDL_IOFromFile(path.c_str(), "rb");
    std::vector<uint8_t> bytes(size_t(SDL_GetIOSize(io)));
    SDL_ReadIO(io, bytes.data(), bytes.size());
    SDL_CloseIO(io);
    return bytes;
}

// A FLAC stream with the total its stream information gives replaced (0: unknown). That block comes
// first; the 36-bit total starts 108 bits into its data.
std::vector<uint8_t> withFlacTotal(std::vector<uint8_t> flac, uint64_t total)
{
    flac[21] = uint8_t((flac[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        flac[size_t(22 + i)] = uint8_t(total >> (24 - 8 * i));
    return flac;
}

// Sets a predecode ceiling for one scope.
struct PredecodeCeiling {
    explicit PredecodeCeiling(size_t bytes) { TvzPlatform::setPredecodeCeilingBytes(bytes); }
    ~PredecodeCeiling() { TvzPlatform::setPredecodeCeilingBytes(0); }
};

TEST_F(MixerTest, PredecodedFramesAreTheDecodedOnesAcrossEveryGrowth)
{
    TvzTest::TempDir dir;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const std::vector<uint8_t> module = [] {
        const std::vector<Uint8> m = minimalModule();
        return std::vector<uint8_t>(m.begin(), m.end());
    }();
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        int channels;
        int frames; // the frames the data holds; 0 for the module, which only libxmp knows
    };
    // Without a declared length the buffer grows by 16,384 frames and more (to 16,384, 32,768, 49,152,
    // 65,536 and 81,920 frames below); with one, it holds that length from the start, and grows when the
    // data goes on past it (the module whose length libxmp reckons 1.4% short).
    const Case cases[] = {
        { "WAV, length declared", patternFile(dir, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 100000), 2, 100000 },
        { "FLAC, length unknown", withFlacTotal(patternFile(dir, flac, 2, 100000), 0), 2, 100000 },
        { "FLAC, mono, length unknown", withFlacTotal(patternFile(dir, flac, 1, 65537), 0), 1, 65537 },
        { "FLAC declaring ten times what it holds", withFlacTotal(patternFile(dir, flac, 2, 20000), 200000), 2, 20000 },
        { "module, length declared", module, 2, 0 },
        { "module longer than its declared length", TvzTest::outgrownModule(), 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.bytes.empty());
        MIX_Mixer* mixer = memoryMixer(c.channels, 8000);
        auto load = [&](bool predecode) {
            return MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(c.bytes.data(), c.bytes.size()), predecode, true);
        };
        MIX_Audio* whole = load(true);
        MIX_Audio* streamed = load(false);
        ASSERT_NE(whole, nullptr) << SDL_GetError();
        ASSERT_NE(streamed, nullptr) << SDL_GetError();
        const Sint64 frames = MIX_GetAudioDuration(whole);
        if (c.frames > 0) {
            EXPECT_EQ(frames, c.frames);
        }
        // Both play through the same mixer at their own rate and channel count: the output is the
        // decoded samples themselves, so the two agree sample for sample or a frame went astray.
        auto play = [&](MIX_Audio* audio) {
            MIX_Track* track = playing(mixer, audio);
            int mixed = 0;
            std::vector<float> out = generate(mixer, int(frames) + 100, c.channels, &mixed);
            MIX_DestroyTrack(track);
            out.resize(size_t(mixed * c.channels));
            return out;
        };
        const std::vector<float> fromWhole = play(whole);
        const std::vector<float> fromStream = play(streamed);
        EXPECT_EQ(fromWhole.size(), size_t(frames * c.channels));
        ASSERT_EQ(fromWhole.size(), fromStream.size());
        const auto differ = std::mismatch(fromWhole.begin(), fromWhole.end(), fromStream.begin());
        EXPECT_TRUE(differ.first == fromWhole.end())
            << "first difference at sample " << (differ.first - fromWhole.begin()) << " of " << fromWhole.size();
        for (int i = 0; c.frames > 0 && i < c.frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_NEAR(fromWhole[size_t(i * c.channels + ch)], patternSample(i, ch) / 32768.0f, kTol)
                    << "frame " << i << " channel " << ch;
        MIX_DestroyAudio(whole);
        MIX_DestroyAudio(streamed);
    }
}

TEST_F(MixerTest, APredecodeCeilingLowersTheLimitExactlyAndNeverRaisesIt)
{
    TvzTest::TempDir dir;
    MIX_Mixer* mixer = memoryMixer(2, 8000);
    auto load = [&](const std::vector<uint8_t>& bytes) {
        SDL_ClearError();
        return MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(bytes.data(), bytes.size()), true, true);
    };
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    {
        // 320,000 bytes of stereo float samples: 40,000 frames, the last of them in a growth cut short
        // at the limit.
        const PredecodeCeiling ceiling(320000);
        const char* const past
            = "Audio decodes to more than 40000 frames (an hour, or 512 MiB of samples): too long to predecode";
        struct Case {
            const char* label;
            std::vector<uint8_t> bytes;
            bool fits;
        };
        const Case cases[] = {
            { "unknown length, at the limit", withFlacTotal(patternFile(dir, flac, 2, 40000), 0), true },
            { "unknown length, a frame past it", withFlacTotal(patternFile(dir, flac, 2, 40001), 0), false },
            { "declared, at the limit", patternFile(dir, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 40000), true },
            { "declared, a frame past it", patternFile(dir, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 40001), false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            MIX_Audio* audio = load(c.bytes);
            if (!c.fits) {
                EXPECT_EQ(audio, nullptr);
                EXPECT_STREQ(SDL_GetError(), past);
                continue;
            }
            ASSERT_NE(audio, nullptr) << SDL_GetError();
            EXPECT_EQ(MIX_GetAudioDuration(audio), 40000);
            MIX_Track* track = playing(mixer, audio);
            const std::vector<float> out = generate(mixer, 40000);
            EXPECT_NEAR(out[2 * 39999 + 1], patternSample(39999, 1) / 32768.0f, kTol) << "the last frame";
            MIX_DestroyTrack(track);
            MIX_DestroyAudio(audio);
        }
    }
    // A ceiling above the mixer's own limit leaves that limit as it is.
    const PredecodeCeiling high(size_t(1) << 40);
    MIX_Mixer* at22k = memoryMixer(2, 22050);
    const std::vector<uint8_t> endless = TvzTest::endlessModule();
    SDL_ClearError();
    EXPECT_EQ(MIX_LoadAudio_IO(at22k, SDL_IOFromConstMem(endless.data(), endless.size()), true, true), nullptr);
    EXPECT_STREQ(SDL_GetError(),
        "Audio decodes to more than 67108864 frames (an hour, or 512 MiB of samples): too long to predecode");
}

// A file of one FLAC block declaring 512 MiB of 8-channel samples has that much asked for at once.
// Where the system refuses it, the load fails with SDL's error and the process goes on.
TEST_F(MixerTest, APredecodeTheSystemCannotHoldFailsTheLoadOnly)
{
#if defined(TVZ_SANITIZE) || defined(TVZ_SANITIZE_THREAD)
    GTEST_SKIP() << "the sanitizers' allocators end the process on a refused allocation";
#else
    MIX_Mixer* mixer = memoryMixer(2, 48000);
    const std::vector<uint8_t> declaresTheLimit = TvzTest::constantFlac(48000, 8, 1, 16777216);
    auto load = [&] {
        SDL_ClearError();
        return MIX_LoadAudio_IO(
            mixer, SDL_IOFromConstMem(declaresTheLimit.data(), declaresTheLimit.size()), true, true);
    };
    // With the memory to spare it loads: one block decoded, the rest of the declared length unused.
    MIX_Audio* fits = load();
    ASSERT_NE(fits, nullptr) << SDL_GetError();
    EXPECT_EQ(MIX_GetAudioDuration(fits), TvzTest::kConstantFlacBlock);
    MIX_DestroyAudio(fits);

    // In a child whose address space has 128 MiB to spare, the 512 MiB are refused.
    const pid_t pid = fork();
    if (pid == 0) {
        if (!TvzTest::limitAddressSpace(uint64_t(128) << 20))
            _exit(2);
        int code = 3;
        try {
            MIX_Audio* refused = load();
            code = refused == nullptr && strcmp(SDL_GetError(), "Out of memory") == 0 ? 0 : 1;
        } catch (...) {
        }
        _exit(code);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loaded or another error; 2: no limit set; 3: an exception";
#endif
}

// A module that decodes to more than libxmp reckons grows the room made for it in place: in an address
// space with half as much again as its audio to spare it loads, whole. Holding what was decoded and a
// joined copy of it at once takes more than twice the audio.
TEST_F(MixerTest, AModuleLongerThanReckonedPredecodesInRoomForItsAudio)
{
#if defined(TVZ_SANITIZE) || defined(TVZ_SANITIZE_THREAD)
    GTEST_SKIP() << "the sanitizers' allocators end the process on a refused allocation";
#else
    MIX_Mixer* mixer = memoryMixer(2, 22050);
    const std::vector<uint8_t> module = TvzTest::outgrownModule();
    auto load = [&](bool predecode) {
        SDL_ClearError();
        return MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(module.data(), module.size()), predecode, true);
    };
    MIX_Audio* reckoned = load(false);
    MIX_Audio* decoded = load(true);
    ASSERT_NE(reckoned, nullptr) << SDL_GetError();
    ASSERT_NE(decoded, nullptr) << SDL_GetError();
    const Sint64 frames = MIX_GetAudioDuration(decoded);
    EXPECT_GT(frames, MIX_GetAudioDuration(reckoned) + 80000) << "libxmp reckons it 1.4% short";
    MIX_DestroyAudio(reckoned);
    MIX_DestroyAudio(decoded);

    // In a child whose address space has `spare` audios to spare: 0 loaded whole, 1 refused as out of
    // memory, 2 no limit set, 3 an exception, 4 refused otherwise or another length.
    auto loadWithin = [&](double spare) {
        const pid_t pid = fork();
        if (pid == 0) {
            const double audio = double(frames) * 2 * sizeof(float);
            if (!TvzTest::limitAddressSpace(uint64_t(audio * spare)))
                _exit(2);
            int code = 3;
            try {
                MIX_Audio* loaded = load(true);
                if (loaded)
                    code = MIX_GetAudioDuration(loaded) == frames ? 0 : 4;
                else
                    code = strcmp(SDL_GetError(), "Out of memory") == 0 ? 1 : 4;
            } catch (...) {
            }
            _exit(code);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    };
    EXPECT_EQ(loadWithin(1.5), 0)
        << "-1: no child, or it ended by a signal; 1: refused; 2: no limit set; 3: an exception; 4: another length";
    // The room made for what libxmp reckons fits, its growth does not: the load fails, saying why.
    EXPECT_EQ(loadWithin(1.1), 1)
        << "-1: no child, or it ended by a signal; 0: loaded; 2: no limit set; 3: an exception; 4: another error";
#endif
}

TEST_F(MixerTest, StreamedInputIsPositionedAndLooped)
{
    TvzTest::TempDir dir;
    const std::string path = writeSoundFile(dir, "ramp.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100);
    ASSERT_FALSE(path.empty());
    MIX_Mixer* mixer = memoryMixer(1, 8000);
    MIX_Track* track = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackIOStream(track, SDL_IOFromFile(path.c_str(), "rb"), true)) << SDL_GetError();
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, 1);
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, 90);
    ASSERT_TRUE(MIX_PlayTrack(track, props));
    SDL_DestroyProperties(props);
    ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, 80));
    std::vector<float> out(40);
    const int bytes = MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
    EXPECT_EQ(bytes, 30 * int(sizeof(float))); // 80..99, then 90..99
    auto sample = [](int i) { return float(std::lround(8000.0 * std::sin(i * 0.05))) / 32768.0f; };
    EXPECT_NEAR(out[0], sample(80), kTol);
    EXPECT_NEAR(out[19], sample(99), kTol);
    EXPECT_NEAR(out[20], sample(90), kTol);
    EXPECT_NEAR(out[29], sample(99), kTol);
    EXPECT_EQ(out[30], 0.0f);

    const char junk[] = "RIFF but nothing after it that makes sense";
    EXPECT_FALSE(MIX_SetTrackIOStream(track, SDL_IOFromConstMem(junk, sizeof(junk)), true));
}

TEST_F(MixerTest, LibraryCountsInitAndOwnsWhatIsLeft)
{
    EXPECT_GT(MIX_GetNumAudioDecoders(), 0);
    ASSERT_TRUE(MIX_Init()); // a second reference
    MIX_Mixer* mixer = memoryMixer();
    MIX_Audio* audio = clip(std::vector<float>(10, 0.5f));
    MIX_Track* track = playing(mixer, audio);
    MIX_DestroyAudio(audio); // the track keeps its own reference
    EXPECT_NEAR(generate(mixer, 1)[0], 0.5f, kTol);
    Stops stops;
    MIX_SetTrackStoppedCallback(track, countStop, &stops);
    MIX_Quit();
    EXPECT_GT(MIX_GetNumAudioDecoders(), 0);
    MIX_DestroyMixer(mixer); // stops what plays, with callbacks, then frees without any
    EXPECT_EQ(stops.count, 1);
    // The fixture's MIX_Quit is the last one: whatever is left goes with it (LeakSanitizer checks).
    clip(std::vector<float>(10, 0.5f));
    memoryMixer();
}

TEST(MixerLibrary, NothingWorksBeforeInit)
{
    EXPECT_EQ(MIX_GetNumAudioDecoders(), -1);
    EXPECT_EQ(MIX_GetAudioDecoder(0), nullptr);
    const SDL_AudioSpec spec { SDL_AUDIO_F32, 2, 44100 };
    EXPECT_EQ(MIX_CreateMixer(&spec), nullptr);
    EXPECT_STREQ(SDL_GetError(), "SDL_mixer is not initialized");
}

TEST_F(MixerTest, DeviceMixerPlaysOnTheAudioThread)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const bool audioWasUp = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    const SDL_AudioSpec want { SDL_AUDIO_S16, 2, 22050 };
    MIX_Mixer* mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want);
    ASSERT_NE(mixer, nullptr) << SDL_GetError();
    SDL_AudioSpec got {};
    ASSERT_TRUE(MIX_GetMixerFormat(mixer, &got));
    EXPECT_EQ(got.format, SDL_AUDIO_S16);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.freq, 22050);
    EXPECT_EQ(MIX_Generate(mixer, &got, 4), -1);

    struct Done {
        std::mutex lock;
        std::condition_variable cv;
        bool stopped = false;
        std::thread::id thread;
    } done;
    MIX_Audio* audio = MIX_CreateSineWaveAudio(mixer, 440, 0.5f, 20);
    ASSERT_EQ(MIX_GetAudioDuration(audio), 441);
    MIX_Track* track = MIX_CreateTrack(mixer);
    MIX_SetTrackStoppedCallback(
        track,
        [](void* userdata, MIX_Track*) {
            auto* d = static_cast<Done*>(userdata);
            std::lock_guard<std::mutex> guard(d->lock);
            d->stopped = true;
            d->thread = std::this_thread::get_id();
            d->cv.notify_all();
        },
        &done);
    MIX_SetTrackAudio(track, audio);
    MIX_PlayTrack(track, 0);
    {
        std::unique_lock<std::mutex> guard(done.lock);
        // A bound on waiting for the device thread, not a timing check.
        ASSERT_TRUE(done.cv.wait_for(guard, std::chrono::seconds(10), [&] { return done.stopped; }));
        EXPECT_NE(done.thread, std::this_thread::get_id());
    }
    MIX_DestroyMixer(mixer);
    MIX_DestroyAudio(audio);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, audioWasUp);
}

TEST_F(MixerTest, LockedDeviceMixerMixesNothingUntilTheLastUnlock)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const SDL_AudioSpec want { SDL_AUDIO_S16, 2, 22050 };
    MIX_Mixer* mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want);
    ASSERT_NE(mixer, nullptr) << SDL_GetError();
    MIX_Audio* audio = MIX_CreateSineWaveAudio(mixer, 440, 0.5f, -1);
    MIX_Track* track = MIX_CreateTrack(mixer);
    ASSERT_TRUE(MIX_SetTrackAudio(track, audio));
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_FADE_IN_FRAMES_NUMBER, 4000);

    // Whatever the device thread asks for while the lock is held (twice here) waits for the last
    // unlock: the track stays exactly where it was started, however long the device waits.
    MIX_LockMixer(mixer);
    MIX_LockMixer(mixer);
    ASSERT_TRUE(MIX_PlayTrack(track, props));
    SDL_DestroyProperties(props);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // device rounds come and wait
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), 0);
    EXPECT_EQ(MIX_GetTrackFadeFrames(track), 4000);
    MIX_UnlockMixer(mixer);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), 0);
    EXPECT_EQ(MIX_GetTrackFadeFrames(track), 4000);
    MIX_UnlockMixer(mixer);

    // Unlocked, the device goes on mixing (a bound on waiting for it, not a timing check).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MIX_GetTrackFadeFrames(track) == 4000 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LT(MIX_GetTrackFadeFrames(track), 4000);
    EXPECT_GT(MIX_GetTrackPlaybackPosition(track), 0);

    MIX_LockMixer(nullptr); // null is allowed and does nothing
    MIX_UnlockMixer(nullptr);
    MIX_DestroyMixer(mixer);
    MIX_DestroyAudio(audio);
}

// A caller holding the lock may go on calling the mixer: its format is known without the device,
// whose thread takes the device's lock first and then waits for the mixer's.
TEST_F(MixerTest, TheFormatIsToldWhileTheLockIsHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a child of its own: a deadlock ends there
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const auto askLocked = [] {
        alarm(10);
        const SDL_AudioSpec want { SDL_AUDIO_S16, 2, 22050 };
        MIX_Mixer* mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want);
        if (!mixer)
            std::_Exit(2);
        MIX_LockMixer(mixer);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the device thread comes and waits
        SDL_AudioSpec got {};
        const bool told = MIX_GetMixerFormat(mixer, &got);
        MIX_UnlockMixer(mixer);
        MIX_DestroyMixer(mixer);
        std::_Exit(told && got.format == SDL_AUDIO_S16 && got.channels == 2 && got.freq == 22050 ? 0 : 3);
    };
    EXPECT_EXIT(askLocked(), ::testing::ExitedWithCode(0), "");
}

// --- Starting inputs while the mixer is in use -------------------------------------------------

// The bytes of a file that a stream hands out after stalling once, at its first read, as a slow disk
// or a busy probe would.
struct StallingFile {
    const std::vector<Uint8>* bytes = nullptr;
    std::chrono::milliseconds stall {};
    Sint64 at = 0;
    bool stalled = false;
};

SDL_IOStream* stallingStream(StallingFile& file)
{
    SDL_IOStreamInterface iface {};
    iface.version = sizeof(iface);
    iface.size = [](void* user) { return Sint64(static_cast<StallingFile*>(user)->bytes->size()); };
    iface.seek = [](void* user, Sint64 offset, SDL_IOWhence whence) -> Sint64 {
        StallingFile& f = *static_cast<StallingFile*>(user);
        const Sint64 size = Sint64(f.bytes->size());
        Sint64 to = offset;
        if (whence == SDL_IO_SEEK_CUR)
            to += f.at;
        else if (whence == SDL_IO_SEEK_END)
            to += size;
        if (to < 0 || to > size)
            return -1;
        return f.at = to;
    };
    iface.read = [](void* user, void* ptr, size_t size, SDL_IOStatus* status) -> size_t {
        StallingFile& f = *static_cast<StallingFile*>(user);
        if (!f.stalled) {
            f.stalled = true;
            std::this_thread::sleep_for(f.stall);
        }
        const size_t n = std::min(size, f.bytes->size() - size_t(f.at));
        memcpy(ptr, f.bytes->data() + f.at, n);
        f.at += Sint64(n);
        if (n < size)
            *status = SDL_IO_STATUS_EOF;
        return n;
    };
    return SDL_OpenIO(&iface, &file);
}

// Attaches an input to a new track of `mixer` through `attach` and plays it while a probe takes the
// mixer's lock over and over: the lock was held only briefly, and the input plays. The margin (a
// quarter of the start, and never below 20 ms) leaves room for a busy machine, where the probe itself
// may lose the processor while it measures; so does a second and a third try, each with an input of
// its own (`attach` is told which try it is), when a try's hold looks too long. Work done under the
// lock makes every try hold it too long.
void expectStartHoldsLockBriefly(MIX_Mixer* mixer, const std::function<bool(MIX_Track*, int)>& attach)
{
    constexpr double kBusyMachineMs = 20;
    constexpr int kTries = 3;
    std::string holds;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        MIX_Track* track = MIX_CreateTrack(mixer);
        TvzTest::LockProbe probe(mixer);
        const auto started = std::chrono::steady_clock::now();
        const bool played = attach(track, attempt) && MIX_PlayTrack(track, 0);
        const double startMs
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const double longestMs = probe.longestMs();
        ASSERT_TRUE(played) << SDL_GetError();
        std::vector<float> out(2048);
        MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f); // the input that was opened plays
        MIX_DestroyTrack(track);
        if (longestMs < std::max(startMs / 4, kBusyMachineMs))
            return;
        holds += " " + std::to_string(longestMs) + " ms of a start of " + std::to_string(startMs) + " ms;";
    }
    ADD_FAILURE() << "the lock was held too long at every try:" << holds;
}

// Opening, probing and loading an input happen before the lock is taken, so that mixing goes on
// meanwhile: only the hand-over to the track holds it. Streams stall for a fifth of a second before
// their data comes; the module handed over as a streamed audio is opened again from memory and is
// slow to load by itself.
TEST_F(MixerTest, StartingAnInputHoldsTheLockOnlyForTheHandOver)
{
    TvzTest::TempDir dir;
    auto fileBytes = [&](const char* name, int format) {
        const std::string path = writeSoundFile(dir, name, format, 44100, 44100);
        const std::string bytes = path.empty() ? std::string() : TvzTest::readFile(path);
        return std::vector<Uint8>(bytes.begin(), bytes.end());
    };
    const std::vector<Uint8> wav = fileBytes("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::vector<Uint8> ogg = fileBytes("tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::vector<uint8_t> heavy = TvzTest::heavyModule();
    const std::vector<Uint8> module(heavy.begin(), heavy.end());
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(ogg.empty());

    MIX_Mixer* mixer = memoryMixer(2, 44100);
    MIX_Audio* streamed = MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(module.data(), module.size()), false, true);
    ASSERT_NE(streamed, nullptr) << SDL_GetError();
    struct Case {
        const char* label;
        const std::vector<Uint8>* bytes; // through a stalling stream; null: the streamed audio
    };
    const Case cases[] = {
        { "module stream", &module },
        { "WAV stream", &wav },
        { "Ogg Vorbis stream", &ogg },
        { "module as a streamed audio", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::list<StallingFile> files; // each try reads one from the start
        expectStartHoldsLockBriefly(mixer, [&](MIX_Track* track, int) {
            StallingFile& file = files.emplace_back(StallingFile { c.bytes, std::chrono::milliseconds(200) });
            return c.bytes ? MIX_SetTrackIOStream(track, stallingStream(file), true) : MIX_SetTrackAudio(track, streamed);
        });
    }
    MIX_DestroyAudio(streamed);
}

// --- Resampling quality ------------------------------------------------------------------------

// Frames of a tone at `rate`: each channel a sine of `hz`, the second at another level and phase.
std::vector<float> toneFrames(double hz, int rate, int frames, int channels, double amplitude = 0.5)
{
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * hz * i / rate;
        for (int c = 0; c < channels; ++c)
            out[size_t(i * channels + c)] = float(amplitude * (c == 0 ? std::sin(phase) : 0.6 * std::cos(phase)));
    }
    return out;
}

// Samples of channel `channel` of interleaved frames, from frame `first` to frame `last` (excluded).
std::vector<double> channelOf(const std::vector<float>& frames, int channels, int channel, size_t first, size_t last)
{
    std::vector<double> out;
    for (size_t i = first; i < last; ++i)
        out.push_back(frames[i * size_t(channels) + size_t(channel)]);
    return out;
}

// The power of the best-fitting sine of `hz` (with a constant) against the power of what is left, in dB.
double sineSnrDb(const std::vector<double>& x, double hz, int rate)
{
    // Least squares over sin, cos and 1: the normal equations, solved by Cramer's rule.
    double m[3][3] = {};
    double v[3] = {};
    for (size_t i = 0; i < x.size(); ++i) {
        const double phase = 2.0 * M_PI * hz * double(i) / rate;
        const double basis[3] = { std::sin(phase), std::cos(phase), 1.0 };
        for (int r = 0; r < 3; ++r) {
            v[r] += basis[r] * x[i];
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
        }
    }
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double fit[3];
    for (int k = 0; k < 3; ++k) {
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a[r][c] = c == k ? v[r] : m[r][c];
        fit[k] = det(a) / det(m);
    }
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double phase = 2.0 * M_PI * hz * double(i) / rate;
        const double sine = fit[0] * std::sin(phase) + fit[1] * std::cos(phase);
        signal += sine * sine;
        noise += (x[i] - sine - fit[2]) * (x[i] - sine - fit[2]);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-300));
}

// A float WAV file of those frames.
std::string writeFloatWav(const TvzTest::TempDir& dir, const char* name, const std::vector<float>& frames, int rate,
    int channels)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string path = dir.file(name);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return {};
    sf_writef_float(file, frames.data(), sf_count_t(frames.size() / size_t(channels)));
    sf_close(file);
    return path;
}

// A tone played from another rate, or at a frequency ratio, comes out as that tone alone: no images of
// it and no aliases, whether the track is a clip, a predecoded file or a stream, mono or stereo.
TEST_F(MixerTest, ResampledTonesComeOutClean)
{
    enum Kind { Clip, WavLoaded, WavStreamed };
    struct Case {
        const char* name;
        double hz;
        int inRate;
        int mixRate;
        float ratio;
        int channels;
        Kind kind;
    };
    const Case cases[] = {
        { "9 kHz, 22,050 -> 48,000 Hz, loaded WAV", 9000, 22050, 48000, 1.0f, 1, WavLoaded },
        { "1 kHz, 11,025 -> 44,100 Hz, streamed WAV", 1000, 11025, 44100, 1.0f, 1, WavStreamed },
        { "440 Hz, 8,000 -> 48,000 Hz, stereo", 440, 8000, 48000, 1.0f, 2, Clip },
        { "440 Hz at ratio 1.5 on 44.1 kHz", 440, 44100, 44100, 1.5f, 1, Clip },
        { "15 kHz, 48,000 -> 44,100 Hz", 15000, 48000, 44100, 1.0f, 1, Clip },
        { "2 kHz, 22,050 -> 48,000 Hz at ratio 0.75, stereo", 2000, 22050, 48000, 0.75f, 2, Clip },
        { "1 kHz, 96,000 -> 8,000 Hz in stages at ratio 1.25", 1000, 96000, 8000, 1.25f, 1, Clip },
        // Rates whose reduced pair has too many phases for an exact table start on the interpolated one.
        { "440 Hz, 8,363 -> 48,000 Hz at ratio 1.5", 440, 8363, 48000, 1.5f, 1, Clip },
        { "1 kHz, 11,127 -> 44,100 Hz at ratio 0.8, streamed stereo", 1000, 11127, 44100, 0.8f, 2, WavStreamed },
    };
    TvzTest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> frames = toneFrames(c.hz, c.inRate, c.inRate, c.channels); // one second
        MIX_Mixer* mixer = memoryMixer(2, c.mixRate);
        MIX_Audio* audio = nullptr;
        MIX_Track* track = MIX_CreateTrack(mixer);
        if (c.kind == Clip) {
            audio = clip(frames, c.inRate, c.channels);
            ASSERT_TRUE(MIX_SetTrackAudio(track, audio)) << SDL_GetError();
        } else {
            const std::string path = writeFloatWav(dir, "tone.wav", frames, c.inRate, c.channels);
            ASSERT_FALSE(path.empty());
            if (c.kind == WavLoaded) {
                audio = MIX_LoadAudio(mixer, path.c_str(), true);
                ASSERT_NE(audio, nullptr) << SDL_GetError();
                ASSERT_TRUE(MIX_SetTrackAudio(track, audio)) << SDL_GetError();
            } else {
                ASSERT_TRUE(MIX_SetTrackIOStream(track, SDL_IOFromFile(path.c_str(), "rb"), true)) << SDL_GetError();
            }
        }
        ASSERT_TRUE(MIX_SetTrackFrequencyRatio(track, c.ratio));
        ASSERT_TRUE(MIX_PlayTrack(track, 0)) << SDL_GetError();
        // Half a second in pieces of 10 ms, as a device asks for them; the onset is left out.
        std::vector<float> out;
        for (int piece = 0; piece < 50; ++piece) {
            const auto part = generate(mixer, c.mixRate / 100);
            out.insert(out.end(), part.begin(), part.end());
        }
        const size_t skip = size_t(c.mixRate / 20);
        const size_t frameCount = out.size() / 2;
        for (int channel = 0; channel < c.channels; ++channel) {
            const double snr
                = sineSnrDb(channelOf(out, 2, channel, skip, frameCount), c.hz * double(c.ratio), c.mixRate);
            EXPECT_GE(snr, 100.0) << "channel " << channel;
        }
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(audio);
    }

    // Going down in rate, a tone above the new Nyquist frequency is removed rather than folded back.
    MIX_Mixer* mixer = memoryMixer(2, 22050);
    MIX_Audio* high = clip(toneFrames(16000, 44100, 44100, 1), 44100);
    playing(mixer, high);
    const auto out = generate(mixer, 11025);
    const auto held = channelOf(out, 2, 0, 1100, 11025);
    double power = 0;
    for (double v : held)
        power += v * v;
    const double rms = std::sqrt(power / double(held.size()));
    EXPECT_LT(20.0 * std::log10(std::max(rms, 1e-30) / (0.5 / M_SQRT2)), -80.0);
    MIX_DestroyMixer(mixer);
    MIX_DestroyAudio(high);
}

// A pitch glide, the ratio changed before every 10 ms of mixing, reads the tone at the times the
// ratios step to, continuously: the output is the tone at those times, with no click where the ratio
// changes, no jump back to the first table and no interpolation error.
TEST_F(MixerTest, FrequencyRatioGlidesWithoutClicks)
{
    constexpr int kRate = 48000;
    constexpr int kInRate = 22050;
    constexpr int kPiece = kRate / 100;
    constexpr int kPieces = 120;
    constexpr double kHz = 2000;
    MIX_Mixer* mixer = memoryMixer(1, kRate);
    MIX_Audio* tone = clip(toneFrames(kHz, kInRate, kInRate * 3, 1), kInRate);
    MIX_Track* track = playing(mixer, tone);
    const size_t tables = sdl3audio::Resampler::filterTableBytes(); // made with the track's input
    double time = 0; // in input frames
    for (int piece = 0; piece < kPieces; ++piece) {
        // Steady for a while, then up from 0.5 to 2 and back, through 1 on the way.
        const double t = piece < 10 ? 0.5 : double(piece - 10) / (kPieces - 10);
        const float ratio = float(std::pow(2.0, 2.0 * (t < 0.5 ? 2 * t : 2 - 2 * t) - 1.0));
        ASSERT_TRUE(MIX_SetTrackFrequencyRatio(track, ratio));
        const auto out = generate(mixer, kPiece, 1);
        double worst = 0;
        for (int i = 0; i < kPiece; ++i, time += double(ratio) * kInRate / kRate)
            worst = std::max(worst, std::fabs(out[size_t(i)] - 0.5 * std::sin(2.0 * M_PI * kHz * time / kInRate)));
        if (piece > 0) { // the first starts from silence
            EXPECT_LT(worst, 1e-4) << "piece " << piece << " at ratio " << ratio; // 74 dB below the tone
        }
    }
    EXPECT_EQ(sdl3audio::Resampler::filterTableBytes(), tables) << "a glide builds no filter table";
    MIX_DestroyMixer(mixer);
    MIX_DestroyAudio(tone);
}

// A ratio set on a playing track carries the sound on from the frame it reached: around the change
// (64 frames before, 256 after) the output is the tone at the times the ratios step to, to 100 dB. A
// track at the mixer's rate plays without the resampler until then, and the resampler takes over as
// if it had been running; a track already resampled changes its step where it stands, its time kept
// exactly between two input frames; a chain of stages changes at the next output frame. Through the
// change the track reports the input frame heard next.
TEST_F(MixerTest, ARatioSetWhilePlayingCarriesTheSoundOn)
{
    enum Before { Playing, Seeked, Restarted, Looped, BackAtOne };
    struct Case {
        const char* name;
        double hz;
        int inRate;
        int mixRate;
        float ratio;
        int channels;
        Before before;
    };
    const Case cases[] = {
        { "5 kHz at 48,000 Hz to 0.5", 5000, 48000, 48000, 0.5f, 1, Playing },
        { "1 kHz at 48,000 Hz to 1.5", 1000, 48000, 48000, 1.5f, 1, Playing },
        { "3 kHz at 48,000 Hz to 0.75, stereo", 3000, 48000, 48000, 0.75f, 2, Playing },
        { "5 kHz at 44,100 Hz to 1.25", 5000, 44100, 44100, 1.25f, 1, Playing },
        { "1 kHz at 44,100 Hz to 0.5, stereo", 1000, 44100, 44100, 0.5f, 2, Playing },
        { "3 kHz at 48,000 Hz to 1.25, six channels", 3000, 48000, 48000, 1.25f, 6, Playing },
        { "3 kHz at 44,100 Hz to 1.5", 3000, 44100, 44100, 1.5f, 1, Playing },
        { "after a seek", 3000, 48000, 48000, 0.75f, 1, Seeked },
        { "after a restart", 5000, 44100, 44100, 1.5f, 1, Restarted },
        { "just after a loop", 1000, 48000, 48000, 0.5f, 2, Looped },
        { "1, 0.75, 1 and 0.75 again", 3000, 44100, 44100, 0.75f, 1, BackAtOne },
        // the first ratio between two output frames' whole periods of the rate pair
        { "22,050 Hz into 48,000 Hz to 1.5", 2000, 22050, 48000, 1.5f, 1, Playing },
        { "96,000 Hz into 8,000 Hz in stages to 1.25", 1000, 96000, 8000, 1.25f, 1, Playing },
    };
    constexpr int kBefore = 64;
    constexpr int kAfter = 256;
    constexpr int kPiece = 100; // frames a call, as a device asks for them
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A loop of a tenth of a second holds whole periods of every tone, so its passes join smoothly.
        const int clipFrames = c.before == Looped ? c.inRate / 10 : c.inRate * 2;
        MIX_Mixer* mixer = memoryMixer(c.channels, c.mixRate);
        MIX_Audio* tone = clip(toneFrames(c.hz, c.inRate, clipFrames, c.channels), c.inRate, c.channels);
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
        MIX_Track* track = playing(mixer, tone, props);
        SDL_DestroyProperties(props);

        std::vector<float> out;
        std::vector<double> times; // of each output frame, in input frames
        double time = 0;
        float ratio = 1.0f;
        auto play = [&](int frames) {
            for (int done = 0; done < frames;) {
                const int n = std::min(kPiece, frames - done);
                const auto part = generate(mixer, n, c.channels);
                out.insert(out.end(), part.begin(), part.end());
                for (int i = 0; i < n; ++i, time += double(ratio) * c.inRate / c.mixRate)
                    times.push_back(time);
                done += n;
            }
        };
        auto setRatio = [&](float r) {
            ASSERT_TRUE(MIX_SetTrackFrequencyRatio(track, r));
            ratio = r;
        };
        play(1037); // not a whole number of pieces, nor of periods of any rate pair
        if (c.before == Seeked) {
            ASSERT_TRUE(MIX_SetTrackPlaybackPosition(track, 7777));
            time = 7777;
            play(317);
        } else if (c.before == Restarted) {
            ASSERT_TRUE(MIX_PlayTrack(track, 0));
            time = 0;
            play(317);
        } else if (c.before == Looped) {
            play(clipFrames * 3 - 1037 + 9); // 9 frames into the fourth pass
        } else if (c.before == BackAtOne) {
            setRatio(c.ratio);
            play(533);
            setRatio(1.0f);
            play(533);
        }
        const size_t change = times.size();
        setRatio(c.ratio);
        play(kAfter);
        // the frame heard next, counted in the pass it is in
        EXPECT_EQ(MIX_GetTrackPlaybackPosition(track), Sint64(std::floor(std::fmod(time, clipFrames))));

        for (int channel = 0; channel < c.channels; ++channel) {
            double signal = 0;
            double noise = 0;
            for (size_t k = change - kBefore; k < change + kAfter; ++k) {
                const double phase = 2.0 * M_PI * c.hz * times[k] / c.inRate;
                const double want = 0.5 * (channel == 0 ? std::sin(phase) : 0.6 * std::cos(phase));
                const double error = out[k * size_t(c.channels) + size_t(channel)] - want;
                signal += want * want;
                noise += error * error;
            }
            EXPECT_GE(10.0 * std::log10(signal / std::max(noise, 1e-300)), 100.0) << "channel " << channel;
        }
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(tone);
    }
}

// At a ratio a steep drop in rate runs in stages, the last one stepping between two of its input
// frames: the position is still the input frame heard next, at every output frame, as through one stage.
TEST_F(MixerTest, AStagedDropAtARatioReportsTheFrameHeardNext)
{
    constexpr float kRatio = 1.125f;
    constexpr int kMixRate = 8000;
    const int rates[] = { 48000, 96000, 192000, 768000 }; // one stage, then two, two and three
    for (const int rate : rates) {
        SCOPED_TRACE(rate);
        MIX_Mixer* mixer = memoryMixer(1, kMixRate);
        MIX_Audio* audio = clip(std::vector<float>(size_t(rate) / 2, 0.25f), rate);
        MIX_Track* track = MIX_CreateTrack(mixer);
        ASSERT_TRUE(MIX_SetTrackAudio(track, audio)) << SDL_GetError();
        ASSERT_TRUE(MIX_SetTrackFrequencyRatio(track, kRatio));
        ASSERT_TRUE(MIX_PlayTrack(track, 0)) << SDL_GetError();
        const double step = double(kRatio) * rate / kMixRate; // input frames an output frame
        int made = 0;
        for (int piece = 1; made < 300; piece = piece % 7 + 1) {
            generate(mixer, piece, 1);
            made += piece;
            ASSERT_EQ(MIX_GetTrackPlaybackPosition(track), Sint64(std::floor(made * step))) << "after " << made;
        }
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(audio);
    }
}

// A seek or a new start begins the sound afresh, the filter reading silence before it: a ratio set a
// few frames after either, with the history the filter reads then, gives what a track started at that
// frame gives, nothing of what played before.
TEST_F(MixerTest, ARatioAfterASeekOrRestartReadsNothingFromBefore)
{
    constexpr int kRate = 48000;
    constexpr int kAfter = 9; // frames played between the jump and the ratio: fewer than the filter reads
    const Sint64 targets[] = { 7777, 0 }; // a seek, a restart
    for (const Sint64 target : targets) {
        SCOPED_TRACE(target);
        MIX_Mixer* mixer = memoryMixer(1, kRate);
        MIX_Audio* tone = clip(toneFrames(3000, kRate, kRate, 1), kRate);
        auto afterRatio = [&](MIX_Track* track) {
            generate(mixer, kAfter, 1);
            EXPECT_TRUE(MIX_SetTrackFrequencyRatio(track, 0.75f));
            return generate(mixer, 200, 1);
        };
        MIX_Track* jumped = playing(mixer, tone);
        generate(mixer, 1037, 1);
        if (target > 0) {
            ASSERT_TRUE(MIX_SetTrackPlaybackPosition(jumped, target));
        } else {
            ASSERT_TRUE(MIX_PlayTrack(jumped, 0));
        }
        const auto got = afterRatio(jumped);
        MIX_DestroyTrack(jumped);

        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_START_FRAME_NUMBER, target);
        MIX_Track* started = playing(mixer, tone, props);
        SDL_DestroyProperties(props);
        const auto want = afterRatio(started);
        expectNear(got, want, "the ratio after the jump");
        MIX_DestroyMixer(mixer);
        MIX_DestroyAudio(tone);
    }
}

// A filter table that cannot be allocated fails the input handed to a track, saying so: the track keeps
// the input it had and plays on, and takes the new one once memory is there again.
TEST_F(MixerTest, AnInputWhoseTableCannotBeAllocatedIsRefused)
{
    MIX_Mixer* mixer = memoryMixer(2, 44100);
    MIX_Audio* own = clip(ramp(1000, 0.001f), 44100);
    MIX_Audio* other = clip(std::vector<float>(17642, 0.5f), 176419); // rates no other test uses
    MIX_Track* track = playing(mixer, own);
    generate(mixer, 100);
    TvzPlatform::setFilterTableHook([](bool waiting) {
        if (!waiting)
            throw std::bad_alloc();
    });
    const bool taken = MIX_SetTrackAudio(track, other);
    const std::string error = SDL_GetError();
    TvzPlatform::setFilterTableHook(nullptr);
    EXPECT_FALSE(taken);
    EXPECT_EQ(error, "Out of memory");
    EXPECT_TRUE(MIX_TrackPlaying(track));
    EXPECT_NEAR(left(generate(mixer, 1))[0], 0.1f, kTol); // on from where it was
    ASSERT_TRUE(MIX_SetTrackAudio(track, other)) << SDL_GetError();
    ASSERT_TRUE(MIX_PlayTrack(track, 0));
    const auto out = left(generate(mixer, 2000));
    EXPECT_NEAR(out[1000], 0.5f, 1e-3f);
    MIX_DestroyMixer(mixer);
    MIX_DestroyAudio(own);
    MIX_DestroyAudio(other);
}

// A stream at a rate no other test uses needs filter tables made for it: they are made before the lock
// is taken, with the rest of the input. While each is built another thread takes the mixer's lock; a
// build under the lock would keep it out until the bound.
TEST_F(MixerTest, StartingAResampledStreamBuildsItsTablesOutsideTheLock)
{
    struct Watch {
        MIX_Mixer* mixer = nullptr;
        int builds = 0;
        int lockedMeanwhile = 0;
        std::vector<std::thread> lockers; // joined after the start, whatever it held
    };
    static Watch* watch = nullptr;
    // 7057 to 1764 into 44.1 kHz: the widest exact table, and an interpolated one for a ratio; 132,301
    // to 44,100: interpolated from the start.
    const int rates[] = { 176425, 132301 };
    TvzTest::TempDir dir;
    for (const int rate : rates) {
        SCOPED_TRACE(rate);
        const std::string path = writeFloatWav(dir, "odd.wav", toneFrames(1000, rate, rate / 30, 1), rate, 1);
        const std::string file = path.empty() ? std::string() : TvzTest::readFile(path);
        ASSERT_FALSE(file.empty());
        MIX_Mixer* mixer = memoryMixer(2, 44100);
        MIX_Track* track = MIX_CreateTrack(mixer);
        Watch seen;
        seen.mixer = mixer;
        watch = &seen;
        TvzPlatform::setFilterTableHook([](bool waiting) {
            if (waiting)
                return;
            ++watch->builds;
            auto taken = std::make_shared<std::atomic<bool>>(false);
            MIX_Mixer* locked = watch->mixer;
            watch->lockers.emplace_back([taken, locked] {
                MIX_LockMixer(locked);
                MIX_UnlockMixer(locked);
                *taken = true;
            });
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); // a bound only
            while (!*taken && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            watch->lockedMeanwhile += *taken ? 1 : 0;
        });
        const bool started = MIX_SetTrackIOStream(track, SDL_IOFromConstMem(file.data(), file.size()), true);
        TvzPlatform::setFilterTableHook(nullptr);
        for (std::thread& locker : seen.lockers)
            locker.join();
        watch = nullptr;
        ASSERT_TRUE(started) << SDL_GetError();
        EXPECT_GE(seen.builds, 1); // else the rate was not new, and nothing was shown
        EXPECT_EQ(seen.lockedMeanwhile, seen.builds) << "a table was built under the mixer's lock";
        ASSERT_TRUE(MIX_PlayTrack(track, 0));
        std::vector<float> out(4096);
        MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f); // the input that was opened plays
        MIX_DestroyMixer(mixer);
    }
}

// --- Loading modules ---------------------------------------------------------------------------

// libxmp unpacks some packed formats through a temporary file and leaves the umask at 0177 behind it;
// loading or starting such a module, whichever way, leaves the umask as it was.
TEST_F(MixerTest, LoadingAPackedModuleKeepsTheUmask)
{
    const std::string packed = TvzTest::readFile(
        std::string(TVZ_SOURCE_DIR) + "/tests/platform/data/packed_module_unpacked_through_a_temporary_file.bin");
    ASSERT_FALSE(packed.empty());
    MIX_Mixer* mixer = memoryMixer(2, 44100);
    MIX_Track* track = MIX_CreateTrack(mixer);
    auto stream = [&] { return SDL_IOFromConstMem(packed.data(), packed.size()); };
    struct Case {
        const char* label;
        std::function<void()> load;
    };
    const Case cases[] = {
        { "predecoded", [&] { MIX_DestroyAudio(MIX_LoadAudio_IO(mixer, stream(), true, true)); } },
        { "streamed", [&] { MIX_DestroyAudio(MIX_LoadAudio_IO(mixer, stream(), false, true)); } },
        { "a stream on a track", [&] { MIX_SetTrackIOStream(track, stream(), true); } },
    };
    const mode_t before = umask(0027);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.load();
        const mode_t now = umask(0027);
        EXPECT_EQ(now, mode_t(0027)) << std::oct << now;
    }
    umask(before);
}

// The umask belongs to the whole process. The loader puts back only libxmp's 0177, and reads the umask
// without changing it, whether or not the thread's status tells it: loading an unpacked module changes
// nothing, a packed one changes only what libxmp changed, and a change another thread makes during the
// load stays.
TEST_F(MixerTest, ModuleLoadsChangeTheUmaskOnlyToUndoLibxmp)
{
    const std::string packed = TvzTest::readFile(
        std::string(TVZ_SOURCE_DIR) + "/tests/platform/data/packed_module_unpacked_through_a_temporary_file.bin");
    ASSERT_FALSE(packed.empty());
    const std::vector<uint8_t> plain = TvzTest::heavyModule();
    struct Case {
        const char* label;
        const void* bytes;
        size_t size;
        mode_t otherThreadSets; // 0: nobody else changes it
        std::vector<mode_t> expectedCalls;
        mode_t expectedAfter;
    };
    const Case cases[] = {
        { "an unpacked module", plain.data(), plain.size(), 0, {}, 0022 },
        { "a packed module", packed.data(), packed.size(), 0, { 0022 }, 0022 },
        { "a packed module while another thread sets 0002", packed.data(), packed.size(), 0002, {}, 0002 },
    };
    TvzPlatform::setBeforeUmaskCheck([] {
        const mode_t wanted = umaskSeen::otherThreadSets;
        if (wanted != 0)
            syscall(SYS_umask, wanted);
    });
    const mode_t before = umask(0022);
    for (const bool hidden : { false, true }) {
        TvzPlatform::setUmaskStatusHidden(hidden);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (hidden ? ", umask not in the thread's status" : ""));
            umask(0022);
            {
                std::lock_guard<std::mutex> hold(umaskSeen::lock);
                umaskSeen::calls.clear();
                umaskSeen::recording = true;
                umaskSeen::otherThreadSets = c.otherThreadSets;
            }
            MIX_DestroyAudio(MIX_LoadAudio_IO(nullptr, SDL_IOFromConstMem(c.bytes, c.size), false, true));
            std::vector<mode_t> calls;
            {
                std::lock_guard<std::mutex> hold(umaskSeen::lock);
                umaskSeen::recording = false;
                umaskSeen::otherThreadSets = 0;
                calls = umaskSeen::calls;
            }
            EXPECT_EQ(calls, c.expectedCalls);
            const mode_t after = umask(0022);
            EXPECT_EQ(after, c.expectedAfter) << std::oct << after;
        }
    }
    TvzPlatform::setUmaskStatusHidden(false);
    TvzPlatform::setBeforeUmaskCheck(nullptr);
    umask(before);
}

// Folders another thread makes while packed modules load get the mode the process's umask gives them
// (0755 under 0022), or, inside libxmp's own moment, its 0177's; never one the loader chose, and once
// the loads are over, the process's again.
TEST_F(MixerTest, FoldersMadeWhileAModuleLoadsGetTheProcessUmask)
{
    const std::string packed = TvzTest::readFile(
        std::string(TVZ_SOURCE_DIR) + "/tests/platform/data/packed_module_unpacked_through_a_temporary_file.bin");
    ASSERT_FALSE(packed.empty());
    TvzTest::TempDir dir;
    const std::string folder = dir.file("made");
    auto makeFolder = [&]() -> unsigned { // its mode, or 0 when none could be made
        if (mkdir(folder.c_str(), 0777) != 0)
            return 0;
        struct stat info = {};
        const unsigned mode = stat(folder.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0;
        rmdir(folder.c_str());
        return mode;
    };
    const mode_t before = umask(0022);
    for (const bool hidden : { false, true }) {
        SCOPED_TRACE(hidden ? "umask not in the thread's status" : "umask in the thread's status");
        TvzPlatform::setUmaskStatusHidden(hidden);
        std::atomic<bool> loading { true };
        std::atomic<int> made { 0 };
        std::atomic<unsigned> wrongMode { 0 };
        std::thread maker([&] {
            while (loading.load()) {
                const unsigned mode = makeFolder();
                if (mode != 0 && mode != 0755 && mode != 0600)
                    wrongMode = mode;
                made += mode != 0;
            }
        });
        for (int load = 0; load < 200; ++load)
            MIX_DestroyAudio(MIX_LoadAudio_IO(nullptr, SDL_IOFromConstMem(packed.data(), packed.size()), true, true));
        loading = false;
        maker.join();
        EXPECT_GT(made.load(), 0);
        EXPECT_EQ(wrongMode.load(), 0u) << std::oct << wrongMode.load();
        EXPECT_EQ(makeFolder(), 0755u);
    }
    TvzPlatform::setUmaskStatusHidden(false);
    umask(before);
}

} // namespace
