#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>

#include <PlatformTestHooks.h>
#include <gtest/gtest.h>

#include "sdl3/AudioResample.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// Found by argument lookup from inside the test macros.
static bool operator==(const SDL_AudioSpec& a, const SDL_AudioSpec& b)
{
    return a.format == b.format && a.channels == b.channels && a.freq == b.freq;
}

static std::ostream& operator<<(std::ostream& out, const SDL_AudioSpec& spec)
{
    return out << SDL_GetAudioFormatName(spec.format) << "/" << spec.channels << "ch/" << spec.freq << "Hz";
}

namespace {

constexpr auto kDeviceWait = std::chrono::seconds(10); // a bound on waiting, never a timing check

class AudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

// Everything a stream hands back after a flush.
template <typename T> std::vector<T> drain(SDL_AudioStream* stream)
{
    EXPECT_TRUE(SDL_FlushAudioStream(stream)) << SDL_GetError();
    std::vector<T> out(size_t(SDL_GetAudioStreamAvailable(stream)) / sizeof(T));
    const int got = SDL_GetAudioStreamData(stream, out.data(), int(out.size() * sizeof(T)));
    EXPECT_EQ(got, int(out.size() * sizeof(T))) << SDL_GetError();
    return out;
}

TEST(PlatformAudio, DriversAndPlaybackDevices)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int drivers = SDL_GetNumAudioDrivers();
    ASSERT_GT(drivers, 0);
    bool hasDummy = false;
    for (int i = 0; i < drivers; ++i) {
        ASSERT_NE(SDL_GetAudioDriver(i), nullptr);
        hasDummy = hasDummy || strcmp(SDL_GetAudioDriver(i), "dummy") == 0;
    }
    EXPECT_TRUE(hasDummy);
    EXPECT_EQ(SDL_GetAudioDriver(drivers), nullptr);
    EXPECT_EQ(SDL_GetAudioDriver(-1), nullptr);

    // nothing to list before the subsystem runs
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr);
    int count = -1;
    SDL_ClearError();
    EXPECT_EQ(SDL_GetAudioPlaybackDevices(&count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_STRNE(SDL_GetError(), "");

    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
    SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
    ASSERT_NE(devices, nullptr) << SDL_GetError();
    ASSERT_GE(count, 1);
    EXPECT_EQ(devices[count], 0u); // 0-terminated
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SDL_IsAudioDevicePhysical(devices[i]));
        EXPECT_TRUE(SDL_IsAudioDevicePlayback(devices[i]));
        EXPECT_NE(SDL_GetAudioDeviceName(devices[i]), nullptr);
        SDL_AudioSpec spec {};
        int frames = 0;
        ASSERT_TRUE(SDL_GetAudioDeviceFormat(devices[i], &spec, &frames)) << SDL_GetError();
        EXPECT_GE(spec.channels, 1);
        EXPECT_GT(spec.freq, 0);
        EXPECT_GT(frames, 0);
    }
    // a device keeps its id from one listing to the next
    SDL_AudioDeviceID* again = SDL_GetAudioPlaybackDevices(nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], devices[0]);
    SDL_free(again);
    SDL_free(devices);
    EXPECT_NE(SDL_GetAudioDeviceName(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK), nullptr) << SDL_GetError();

    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr);
}

TEST(PlatformAudio, DriverHintChoosesTheDriver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1); // the older variable name only decides when nothing else does
    struct Case {
        const char* label;
        const char* environment; // SDL_AUDIO_DRIVER, or null
        const char* hint;
        SDL_HintPriority priority;
        bool hintTaken;
        const char* driver;
    };
    const Case cases[] = {
        { "hint with override", nullptr, "disk", SDL_HINT_OVERRIDE, true, "disk" },
        { "hint at normal priority", nullptr, "disk", SDL_HINT_NORMAL, true, "disk" },
        { "first driver of a list that works", nullptr, "nosuch,disk", SDL_HINT_OVERRIDE, true, "disk" },
        { "environment beats a normal hint", "disk", "dummy", SDL_HINT_NORMAL, false, "disk" },
        { "override beats the environment", "dummy", "disk", SDL_HINT_OVERRIDE, true, "disk" },
        { "environment alone", "disk", nullptr, SDL_HINT_NORMAL, true, "disk" },
        { "nothing set any more", nullptr, nullptr, SDL_HINT_NORMAL, true, "dummy" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.environment)
            setenv("SDL_AUDIO_DRIVER", c.environment, 1);
        else
            unsetenv("SDL_AUDIO_DRIVER");
        if (c.hint) {
            EXPECT_EQ(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, c.hint, c.priority), c.hintTaken);
        }
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
        EXPECT_STREQ(SDL_GetCurrentAudioDriver(), c.driver);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (c.hint) {
            EXPECT_TRUE(SDL_ResetHint(SDL_HINT_AUDIO_DRIVER));
        }
    }
    unsetenv("SDL_AUDIO_DRIVER");
    // a driver that does not exist fails the start
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "nosuch", SDL_HINT_OVERRIDE));
    SDL_ClearError();
    EXPECT_FALSE(SDL_InitSubSystem(SDL_INIT_AUDIO));
    EXPECT_STRNE(SDL_GetError(), "");
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr);
}

TEST_F(AudioTest, LogicalDevicesShareThePhysicalDevice)
{
    const SDL_AudioSpec wanted = { SDL_AUDIO_S16, 2, 44100 };
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &wanted);
    ASSERT_NE(device, 0u) << SDL_GetError();
    EXPECT_FALSE(SDL_IsAudioDevicePhysical(device));
    EXPECT_TRUE(SDL_IsAudioDevicePlayback(device));
    EXPECT_FALSE(SDL_AudioDevicePaused(device)); // unlike SDL2, a device opens running
    EXPECT_STREQ(SDL_GetAudioDeviceName(device), SDL_GetAudioDeviceName(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK));
    SDL_AudioSpec spec {};
    int frames = 0;
    ASSERT_TRUE(SDL_GetAudioDeviceFormat(device, &spec, &frames)) << SDL_GetError();
    EXPECT_EQ(spec, wanted);
    EXPECT_GT(frames, 0);

    // a second logical device runs at the format the physical device has
    const SDL_AudioSpec other = { SDL_AUDIO_U8, 1, 8000 };
    const SDL_AudioDeviceID second = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &other);
    ASSERT_NE(second, 0u) << SDL_GetError();
    EXPECT_NE(second, device);
    ASSERT_TRUE(SDL_GetAudioDeviceFormat(second, &spec, nullptr));
    EXPECT_EQ(spec, wanted);

    EXPECT_TRUE(SDL_PauseAudioDevice(device));
    EXPECT_TRUE(SDL_PauseAudioDevice(device)); // twice is fine
    EXPECT_TRUE(SDL_AudioDevicePaused(device));
    EXPECT_FALSE(SDL_AudioDevicePaused(second));
    EXPECT_TRUE(SDL_ResumeAudioDevice(device));
    EXPECT_FALSE(SDL_AudioDevicePaused(device));

    // null spec and zero fields take the device's own preferences
    const SDL_AudioDeviceID third = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    ASSERT_NE(third, 0u) << SDL_GetError();
    SDL_CloseAudioDevice(third);
    SDL_CloseAudioDevice(second);
    SDL_CloseAudioDevice(device);
    SDL_ClearError();
    EXPECT_FALSE(SDL_PauseAudioDevice(device)); // closed ids are gone
    EXPECT_STRNE(SDL_GetError(), "");

    // the physical device closed with its last logical device: a new open chooses the format again
    const SDL_AudioDeviceID reopened = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &other);
    ASSERT_NE(reopened, 0u) << SDL_GetError();
    ASSERT_TRUE(SDL_GetAudioDeviceFormat(reopened, &spec, nullptr));
    EXPECT_EQ(spec, other);
    SDL_CloseAudioDevice(reopened);
}

TEST_F(AudioTest, BindingGivesTheStreamTheDeviceOutput)
{
    const SDL_AudioSpec deviceSpec = { SDL_AUDIO_S16, 2, 44100 };
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &deviceSpec);
    const SDL_AudioDeviceID other = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &deviceSpec);
    ASSERT_NE(device, 0u) << SDL_GetError();
    ASSERT_NE(other, 0u) << SDL_GetError();
    const SDL_AudioSpec input = { SDL_AUDIO_S16, 1, 22050 };
    SDL_AudioStream* stream = SDL_CreateAudioStream(&input, nullptr);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    EXPECT_EQ(SDL_GetAudioStreamDevice(stream), 0u);

    ASSERT_TRUE(SDL_BindAudioStream(device, stream)) << SDL_GetError();
    EXPECT_EQ(SDL_GetAudioStreamDevice(stream), device);
    SDL_AudioSpec src {}, dst {};
    ASSERT_TRUE(SDL_GetAudioStreamFormat(stream, &src, &dst));
    EXPECT_EQ(src, input);
    const SDL_AudioSpec mixed = { SDL_AUDIO_F32, 2, 44100 };
    EXPECT_EQ(dst, mixed);

    // the device owns the output side: a change there is ignored without an error, the input side changes
    const SDL_AudioSpec elsewhere = { SDL_AUDIO_U8, 1, 8000 };
    EXPECT_TRUE(SDL_SetAudioStreamFormat(stream, &elsewhere, &elsewhere));
    ASSERT_TRUE(SDL_GetAudioStreamFormat(stream, &src, &dst));
    EXPECT_EQ(src, elsewhere);
    EXPECT_EQ(dst, mixed);

    // one device at a time
    SDL_ClearError();
    EXPECT_FALSE(SDL_BindAudioStream(other, stream));
    EXPECT_STRNE(SDL_GetError(), "");
    EXPECT_EQ(SDL_GetAudioStreamDevice(stream), device);
    SDL_UnbindAudioStream(stream);
    EXPECT_EQ(SDL_GetAudioStreamDevice(stream), 0u);
    ASSERT_TRUE(SDL_BindAudioStream(other, stream)) << SDL_GetError();

    // closing the device unbinds its streams, which stay usable
    SDL_CloseAudioDevice(other);
    EXPECT_EQ(SDL_GetAudioStreamDevice(stream), 0u);
    EXPECT_FALSE(SDL_BindAudioStream(other, stream));
    EXPECT_TRUE(SDL_BindAudioStream(device, stream)) << SDL_GetError();

    // ending the subsystem closes every device and leaves the streams unbound
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(SDL_GetAudioStreamDevice(stream), 0u);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    EXPECT_FALSE(SDL_PauseAudioDevice(device));
    SDL_DestroyAudioStream(stream);
}

// Feeds a stream a 16-bit mono ramp from its get callback and counts what it handed over.
struct Feeder {
    std::mutex lock;
    std::condition_variable changed;
    int framesPut = 0;
    int calls = 0;
    bool oddRequest = false; // a request that was not whole frames

    static void SDLCALL fill(void* userdata, SDL_AudioStream* stream, int additional, int total)
    {
        Feeder& feeder = *static_cast<Feeder*>(userdata);
        std::lock_guard<std::mutex> hold(feeder.lock);
        feeder.oddRequest = feeder.oddRequest || additional % int(sizeof(Sint16)) != 0 || total < additional;
        std::vector<Sint16> samples(size_t(additional) / sizeof(Sint16));
        for (Sint16& sample : samples)
            sample = Sint16((feeder.framesPut++ % 200) * 100);
        if (!samples.empty())
            SDL_PutAudioStreamData(stream, samples.data(), int(samples.size() * sizeof(Sint16)));
        ++feeder.calls;
        feeder.changed.notify_all();
    }

    // Waits until the callback has run `calls` times in all; false when the device never got there.
    bool waitForCalls(int calls)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kDeviceWait, [&] { return this->calls >= calls; });
    }
    int callCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
};

TEST_F(AudioTest, RunningDevicePullsThroughTheCallback)
{
    const SDL_AudioSpec input = { SDL_AUDIO_S16, 1, 22050 };
    Feeder feeder;
    SDL_AudioStream* stream
        = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &input, Feeder::fill, &feeder);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    const SDL_AudioDeviceID device = SDL_GetAudioStreamDevice(stream);
    ASSERT_NE(device, 0u);
    EXPECT_TRUE(SDL_AudioStreamDevicePaused(stream)); // such a device starts paused

    // A second device on the same hardware keeps running: its calls show that mixing rounds go by.
    Feeder witness;
    SDL_AudioStream* witnessStream
        = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &input, Feeder::fill, &witness);
    ASSERT_NE(witnessStream, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_ResumeAudioStreamDevice(witnessStream));
    ASSERT_TRUE(witness.waitForCalls(3));
    EXPECT_EQ(feeder.callCount(), 0); // paused: never asked

    ASSERT_TRUE(SDL_ResumeAudioStreamDevice(stream)) << SDL_GetError();
    EXPECT_FALSE(SDL_AudioStreamDevicePaused(stream));
    ASSERT_TRUE(feeder.waitForCalls(5)) << "the device never pulled the stream";
    {
        std::lock_guard<std::mutex> hold(feeder.lock);
        EXPECT_GT(feeder.framesPut, 0);
        EXPECT_FALSE(feeder.oddRequest);
    }

    // after a pause returns, no round asks this stream again
    ASSERT_TRUE(SDL_PauseAudioStreamDevice(stream));
    const int pausedAt = feeder.callCount();
    ASSERT_TRUE(witness.waitForCalls(witness.callCount() + 3));
    EXPECT_EQ(feeder.callCount(), pausedAt);

    // destroying the stream closes its device
    SDL_DestroyAudioStream(stream);
    EXPECT_FALSE(SDL_PauseAudioDevice(device));
    SDL_DestroyAudioStream(witnessStream);
}

// Puts one constant stereo frame, over and over, into a float stream from its get callback.
struct ConstantFeeder {
    float left = 0.0f;
    float right = 0.0f;
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;

    static void SDLCALL fill(void* userdata, SDL_AudioStream* stream, int additional, int)
    {
        ConstantFeeder& feeder = *static_cast<ConstantFeeder*>(userdata);
        std::vector<float> samples(size_t(additional) / sizeof(float));
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            samples[i] = feeder.left;
            samples[i + 1] = feeder.right;
        }
        if (!samples.empty())
            SDL_PutAudioStreamData(stream, samples.data(), int(samples.size() * sizeof(float)));
        std::lock_guard<std::mutex> hold(feeder.lock);
        ++feeder.calls;
        feeder.changed.notify_all();
    }
    bool waitForCalls(int wanted)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kDeviceWait, [&] { return calls >= wanted; });
    }
};

// On a device's thread, a read whose filter table cannot be allocated leaves the device running: the
// stream is read again at the next rounds, and played once its table is there.
TEST_F(AudioTest, ADeviceGoesOnPastATableThatCannotBeAllocated)
{
    static std::atomic<int> refused { 0 };
    refused = 0;
    const SDL_AudioSpec output { SDL_AUDIO_F32, 2, 48000 };
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &output);
    ASSERT_NE(device, 0u) << SDL_GetError();
    const SDL_AudioSpec input { SDL_AUDIO_F32, 1, 176421 }; // rates no other test uses
    SDL_AudioStream* stream = SDL_CreateAudioStream(&input, nullptr);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    TvzPlatform::setFilterTableHook([](bool waiting) {
        if (!waiting && refused < 3) {
            ++refused;
            throw std::bad_alloc();
        }
    });
    ASSERT_TRUE(SDL_BindAudioStream(device, stream)) << SDL_GetError();
    const std::vector<float> samples(size_t(input.freq) / 2, 0.25f);
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, samples.data(), int(samples.size() * sizeof(float))));
    const int queued = SDL_GetAudioStreamAvailable(stream);
    const auto until = std::chrono::steady_clock::now() + kDeviceWait;
    while (SDL_GetAudioStreamAvailable(stream) == queued && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TvzPlatform::setFilterTableHook(nullptr);
    EXPECT_EQ(refused.load(), 3);
    EXPECT_LT(SDL_GetAudioStreamAvailable(stream), queued) << "the device read nothing after the failures";
    SDL_DestroyAudioStream(stream);
    SDL_CloseAudioDevice(device);
}

TEST(PlatformAudio, DeviceMixesItsRunningStreamsInItsFormat)
{
    const std::string file = testing::TempDir() + "tvz_audio_mix_" + std::to_string(getpid()) + ".raw";
    std::remove(file.c_str());
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE));
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, file.c_str()));
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();

    const SDL_AudioSpec deviceSpec = { SDL_AUDIO_S16, 2, 8000 };
    const SDL_AudioSpec input = { SDL_AUDIO_F32, 2, 8000 };
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &deviceSpec);
    const SDL_AudioDeviceID muted = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &deviceSpec);
    ASSERT_NE(device, 0u) << SDL_GetError();
    ASSERT_NE(muted, 0u) << SDL_GetError();
    ConstantFeeder a, b, c;
    a.left = 0.25f, a.right = 0.75f;
    b.left = 0.5f, b.right = 0.75f; // the right side sums past full scale and clips
    c.left = c.right = 0.125f; // on a paused device: never heard
    SDL_AudioStream* streams[] = { SDL_CreateAudioStream(&input, nullptr), SDL_CreateAudioStream(&input, nullptr) };
    SDL_AudioStream* unheard = SDL_CreateAudioStream(&input, nullptr);
    ASSERT_TRUE(streams[0] && streams[1] && unheard);
    SDL_SetAudioStreamGetCallback(streams[0], ConstantFeeder::fill, &a);
    SDL_SetAudioStreamGetCallback(streams[1], ConstantFeeder::fill, &b);
    SDL_SetAudioStreamGetCallback(unheard, ConstantFeeder::fill, &c);
    ASSERT_TRUE(SDL_PauseAudioDevice(muted));
    ASSERT_TRUE(SDL_BindAudioStream(muted, unheard));
    ASSERT_TRUE(SDL_BindAudioStreams(device, streams, 2)) << SDL_GetError(); // together: no round hears one alone
    ASSERT_TRUE(a.waitForCalls(8)) << "the device never pulled the streams";
    SDL_QuitSubSystem(SDL_INIT_AUDIO); // closes the devices and the file
    EXPECT_EQ(c.calls, 0);

    FILE* raw = fopen(file.c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    std::vector<Sint16> samples(1 << 16);
    samples.resize(fread(samples.data(), sizeof(Sint16), samples.size(), raw));
    fclose(raw);
    std::remove(file.c_str());
    size_t first = 0; // rounds before the streams were bound are silent
    while (first + 1 < samples.size() && samples[first] == 0 && samples[first + 1] == 0)
        first += 2;
    ASSERT_GE(samples.size() - first, size_t(2 * 256 * 4)) << "too little was mixed";
    for (size_t i = first; i + 1 < samples.size(); i += 2) {
        ASSERT_EQ(samples[i], 24576) << "frame " << i / 2; // 0.75 of full scale
        ASSERT_EQ(samples[i + 1], 32767) << "frame " << i / 2;
    }
    SDL_DestroyAudioStream(streams[0]);
    SDL_DestroyAudioStream(streams[1]);
    SDL_DestroyAudioStream(unheard);
}

TEST(PlatformAudioStream, ConvertsSampleFormats)
{
    struct Case {
        const char* label;
        SDL_AudioFormat from;
        std::vector<Uint8> in;
        SDL_AudioFormat to;
        std::vector<Uint8> out;
    };
    auto bytes = [](auto... values) {
        std::vector<Uint8> out;
        (
            [&] {
                Uint8 raw[sizeof(values)];
                memcpy(raw, &values, sizeof(values));
                out.insert(out.end(), raw, raw + sizeof(values));
            }(),
            ...);
        return out;
    };
    const Case cases[] = {
        { "S16 to F32", SDL_AUDIO_S16, bytes(Sint16(16384), Sint16(-32768), Sint16(0)), SDL_AUDIO_F32,
            bytes(0.5f, -1.0f, 0.0f) },
        { "S16 to F32, eight at a time", SDL_AUDIO_S16,
            bytes(Sint16(16384), Sint16(-32768), Sint16(0), Sint16(32767), Sint16(-1), Sint16(1), Sint16(12288),
                Sint16(-12288), Sint16(-8192)),
            SDL_AUDIO_F32,
            bytes(0.5f, -1.0f, 0.0f, 32767.0f / 32768, -1.0f / 32768, 1.0f / 32768, 0.375f, -0.375f, -0.25f) },
        { "U8 to F32", SDL_AUDIO_U8, { 0x80, 0x00, 0xC0 }, SDL_AUDIO_F32, bytes(0.0f, -1.0f, 0.5f) },
        { "S16LE to S16BE", SDL_AUDIO_S16LE, { 0x34, 0x12, 0xFF, 0x7F }, SDL_AUDIO_S16BE, { 0x12, 0x34, 0x7F, 0xFF } },
        { "F32BE to F32LE", SDL_AUDIO_F32BE, { 0x3F, 0x00, 0x00, 0x00 }, SDL_AUDIO_F32LE, bytes(0.5f) },
        { "F32 to S16, full scale clips", SDL_AUDIO_F32, bytes(0.5f, -1.0f, 1.0f, 2.0f), SDL_AUDIO_S16,
            bytes(Sint16(16384), Sint16(-32768), Sint16(32767), Sint16(32767)) },
        { "F32 to S16, eight at a time: ties to even, NaN silent", SDL_AUDIO_F32,
            bytes(0.5f, -1.0f, 1.0f, 2.0f, std::nanf(""), -INFINITY, 1.5f / 32768, 2.5f / 32768, -0.5f / 32768, -3.0f),
            SDL_AUDIO_S16,
            bytes(Sint16(16384), Sint16(-32768), Sint16(32767), Sint16(32767), Sint16(0), Sint16(-32768), Sint16(2),
                Sint16(2), Sint16(0), Sint16(-32768)) },
        { "F32 to U8, silence stays silent", SDL_AUDIO_F32, bytes(0.0f, -1.0f, 0.5f, 1.0f), SDL_AUDIO_U8,
            { 0x80, 0x00, 0xC0, 0xFF } },
        { "S8 to U8", SDL_AUDIO_S8, { 0x00, 0x80, 0x40 }, SDL_AUDIO_U8, { 0x80, 0x00, 0xC0 } },
        { "S16 to S32", SDL_AUDIO_S16, bytes(Sint16(16384), Sint16(-32768)), SDL_AUDIO_S32,
            bytes(Sint32(1) << 30, Sint32(INT32_MIN)) },
        { "S32 unchanged stays exact", SDL_AUDIO_S32, bytes(Sint32(123456789), Sint32(-7)), SDL_AUDIO_S32,
            bytes(Sint32(123456789), Sint32(-7)) },
        { "S32 to F32 scales by 2^31 exactly", SDL_AUDIO_S32,
            bytes(Sint32(1) << 30, Sint32(INT32_MIN), Sint32(1), Sint32(-3) << 20), SDL_AUDIO_F32,
            bytes(0.5f, -1.0f, std::ldexp(1.0f, -31), -3.0f * std::ldexp(1.0f, -11)) },
        { "S32BE to S32LE swaps bytes only", SDL_AUDIO_S32BE, { 0x07, 0x5B, 0xCD, 0x15 }, SDL_AUDIO_S32LE,
            { 0x15, 0xCD, 0x5B, 0x07 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SDL_AudioSpec src = { c.from, 1, 44100 };
        const SDL_AudioSpec dst = { c.to, 1, 44100 };
        Uint8* out = nullptr;
        int length = 0;
        ASSERT_TRUE(SDL_ConvertAudioSamples(&src, c.in.data(), int(c.in.size()), &dst, &out, &length))
            << SDL_GetError();
        EXPECT_EQ(std::vector<Uint8>(out, out + length), c.out);
        SDL_free(out);
    }
}

TEST(PlatformAudioStream, ConvertsMonoToStereoAndDoublesTheRate)
{
    // 441 Hz at half scale: 50 samples per period at 22050 Hz, 100 at 44100 Hz
    constexpr int kFrames = 2205;
    std::vector<Sint16> in(kFrames);
    for (int i = 0; i < kFrames; ++i)
        in[size_t(i)] = Sint16(std::lrint(16384.0 * std::sin(2.0 * M_PI * 441.0 * i / 22050.0)));
    const SDL_AudioSpec src = { SDL_AUDIO_S16, 1, 22050 };
    const SDL_AudioSpec dst = { SDL_AUDIO_F32, 2, 44100 };
    SDL_AudioStream* stream = SDL_CreateAudioStream(&src, &dst);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, in.data(), int(in.size() * sizeof(Sint16)))) << SDL_GetError();
    const std::vector<float> out = drain<float>(stream);
    SDL_DestroyAudioStream(stream);

    const size_t frames = out.size() / 2;
    EXPECT_NEAR(double(frames), 2.0 * kFrames, 2.0); // all of it, the resampler's tail included
    double worst = 0.0;
    for (size_t i = 100; i + 100 < frames; ++i) { // away from the edges, where the filter sees silence
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i; // both sides carry the mono signal
        const double expected = 0.5 * std::sin(2.0 * M_PI * 441.0 * double(i) / 44100.0);
        worst = std::max(worst, std::fabs(double(out[2 * i]) - expected));
    }
    EXPECT_LT(worst, 0.01);
}

TEST(PlatformAudioStream, ConvertsStereoToMonoAndDividesTheRate)
{
    // 300 Hz at 48000 Hz in, 16000 Hz out; the two sides are opposite halves around a common sine, so
    // their average is the sine alone
    constexpr int kFrames = 4800;
    std::vector<float> in(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const float sine = float(0.5 * std::sin(2.0 * M_PI * 300.0 * i / 48000.0));
        in[2 * size_t(i)] = sine + 0.25f;
        in[2 * size_t(i) + 1] = sine - 0.25f;
    }
    const SDL_AudioSpec src = { SDL_AUDIO_F32, 2, 48000 };
    const SDL_AudioSpec dst = { SDL_AUDIO_S16, 1, 16000 };
    SDL_AudioStream* stream = SDL_CreateAudioStream(&src, &dst);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    // in pieces: the stream carries the resampler's state from one put to the next
    for (int at = 0; at < kFrames; at += 1000) {
        const int frames = std::min(1000, kFrames - at);
        ASSERT_TRUE(SDL_PutAudioStreamData(stream, in.data() + 2 * at, frames * int(2 * sizeof(float))));
    }
    const std::vector<Sint16> out = drain<Sint16>(stream);
    SDL_DestroyAudioStream(stream);

    EXPECT_NEAR(double(out.size()), kFrames / 3.0, 2.0);
    double worst = 0.0;
    for (size_t i = 50; i + 50 < out.size(); ++i) {
        const double expected = 16384.0 * std::sin(2.0 * M_PI * 300.0 * double(i) / 16000.0);
        worst = std::max(worst, std::fabs(double(out[i]) - expected));
    }
    EXPECT_LT(worst, 0.01 * 32768.0);
}

TEST(PlatformAudioStream, S32ThroughF32ComesBackUnchanged)
{
    // every value float holds exactly (24 significant bits) survives the round trip
    const std::vector<Sint32> in = { INT32_MIN, INT32_MIN + 256, -(1 << 30), -1, 0, 1, 0x12345600, 0x40000000,
        INT32_MAX - 127 };
    const SDL_AudioSpec s32 = { SDL_AUDIO_S32, 1, 48000 };
    const SDL_AudioSpec f32 = { SDL_AUDIO_F32, 1, 48000 };
    Uint8* floats = nullptr;
    int floatLength = 0;
    ASSERT_TRUE(SDL_ConvertAudioSamples(
        &s32, reinterpret_cast<const Uint8*>(in.data()), int(in.size() * 4), &f32, &floats, &floatLength));
    Uint8* back = nullptr;
    int backLength = 0;
    ASSERT_TRUE(SDL_ConvertAudioSamples(&f32, floats, floatLength, &s32, &back, &backLength));
    ASSERT_EQ(backLength, int(in.size() * 4));
    std::vector<Sint32> out(in.size());
    memcpy(out.data(), back, size_t(backLength));
    EXPECT_EQ(out, in);
    SDL_free(floats);
    SDL_free(back);
}

// Output frame k stands at input time k * in / out and exists while that time lies before the input's
// end: a resample gives ceil(frames * out / in) frames, however the input arrives.
TEST(PlatformAudioStream, ResampledLengthIsTheInputTimeRoundedUp)
{
    struct Case {
        const char* label;
        SDL_AudioSpec src;
        SDL_AudioSpec dst;
        Sint64 frames;
        Sint64 piece; // input frames per put; output is read after each put
    };
    const Case cases[] = {
        { "S8 48000 to U8 22050, one short put", { SDL_AUDIO_S8, 1, 48000 }, { SDL_AUDIO_U8, 1, 22050 }, 64, 64 },
        { "S16 44100 to 48000 in pieces", { SDL_AUDIO_S16, 1, 44100 }, { SDL_AUDIO_S16, 1, 48000 }, 300007, 4093 },
        { "F32 stereo 48000 to 22050 in pieces", { SDL_AUDIO_F32, 2, 48000 }, { SDL_AUDIO_F32, 2, 22050 }, 480001,
            10007 },
        { "S16 8000 to 44100, up by a large step", { SDL_AUDIO_S16, 1, 8000 }, { SDL_AUDIO_S16, 1, 44100 }, 8001,
            999 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_AudioStream* stream = SDL_CreateAudioStream(&c.src, &c.dst);
        ASSERT_NE(stream, nullptr) << SDL_GetError();
        const int inFrame = SDL_AUDIO_FRAMESIZE(c.src);
        const int outFrame = SDL_AUDIO_FRAMESIZE(c.dst);
        std::vector<Uint8> input(size_t(c.piece * inFrame), 0x11);
        std::vector<Uint8> output(size_t(2 * c.piece * (c.dst.freq / c.src.freq + 1) * outFrame + 65536));
        Sint64 got = 0;
        auto readAll = [&] {
            int n = 0;
            while ((n = SDL_GetAudioStreamData(stream, output.data(), int(output.size()))) > 0)
                got += n / outFrame;
            ASSERT_EQ(n, 0) << SDL_GetError();
        };
        for (Sint64 at = 0; at < c.frames; at += c.piece) {
            const Sint64 frames = std::min(c.piece, c.frames - at);
            ASSERT_TRUE(SDL_PutAudioStreamData(stream, input.data(), int(frames * inFrame)));
            readAll();
        }
        ASSERT_TRUE(SDL_FlushAudioStream(stream));
        readAll();
        const Sint64 expected = (c.frames * c.dst.freq + c.src.freq - 1) / c.src.freq;
        EXPECT_EQ(got, expected);
        SDL_DestroyAudioStream(stream);
    }
}

// A conversion whose output would not fit one buffer of int length is refused with the reason, where
// cutting it short would hand back part of the sound as if it were all of it.
TEST(PlatformAudioStream, ConvertingPastTheLargestBufferIsRefused)
{
    // 614,400,000 frames of F32 out of 800
    const SDL_AudioSpec src { SDL_AUDIO_F32, 1, 1 };
    const SDL_AudioSpec dst { SDL_AUDIO_F32, 1, 768000 };
    const std::vector<float> input(800, 0.25f);
    Uint8* out = reinterpret_cast<Uint8*>(1); // cleared on every path
    int length = -1;
    EXPECT_FALSE(SDL_ConvertAudioSamples(&src, reinterpret_cast<const Uint8*>(input.data()),
        int(input.size() * sizeof(float)), &dst, &out, &length));
    EXPECT_NE(std::string(SDL_GetError()).find("largest buffer size"), std::string::npos) << SDL_GetError();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
}

// Steep rate changes either way, any piece size, read after every put: the stream keeps the length rule
// and a low tone comes through at its level and phase. A step of hundreds of input frames per output
// frame reaches past the filter's whole width, and past everything buffered.
TEST(PlatformAudioStream, SteepRateChangesKeepLengthAndLevel)
{
    struct Case {
        int inRate;
        int outRate;
        int channels;
        int piece; // input frames per put
    };
    const Case cases[] = {
        { 96000, 200, 1, 4096 },
        { 48000, 160, 2, 4096 },
        { 768000, 2000, 6, 4096 },
        { 768000, 2000, 1, 1000 },
        { 96000, 8000, 2, 7 },
        { 96000, 11025, 6, 333 },
        { 768000, 1000, 1, 65536 },
        { 200, 96000, 1, 64 },
        { 160, 48000, 2, 1 },
        { 2000, 768000, 6, 100 },
        { 11025, 96000, 1, 4093 },
    };
    // Level of channel c, its sign alternating.
    auto level = [](int c) { return (c % 2 ? -1.0 : 1.0) * double(c + 1) / 8.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inRate) + " to " + std::to_string(c.outRate) + ", " + std::to_string(c.channels)
            + " channels, pieces of " + std::to_string(c.piece));
        const double lower = std::min(c.inRate, c.outRate);
        const double hz = lower / 20.0; // well inside the pass band
        // 400 frames at the lower rate, and at least a few pieces
        const Sint64 frames = std::max<Sint64>(Sint64(400.0 * c.inRate / lower) + 3, 3 * c.piece + 1);
        std::vector<float> in(size_t(frames * c.channels));
        for (Sint64 i = 0; i < frames; ++i) {
            const double v = std::sin(2.0 * M_PI * hz * double(i) / c.inRate);
            for (int ch = 0; ch < c.channels; ++ch)
                in[size_t(i * c.channels + ch)] = float(v * level(ch));
        }
        const SDL_AudioSpec src = { SDL_AUDIO_F32, c.channels, c.inRate };
        const SDL_AudioSpec dst = { SDL_AUDIO_F32, c.channels, c.outRate };
        SDL_AudioStream* stream = SDL_CreateAudioStream(&src, &dst);
        ASSERT_NE(stream, nullptr) << SDL_GetError();
        std::vector<float> out;
        auto readAll = [&] {
            const int bytes = SDL_GetAudioStreamAvailable(stream);
            if (bytes <= 0)
                return;
            const size_t at = out.size();
            out.resize(at + size_t(bytes) / sizeof(float));
            ASSERT_EQ(SDL_GetAudioStreamData(stream, out.data() + at, bytes), bytes) << SDL_GetError();
        };
        for (Sint64 at = 0; at < frames; at += c.piece) {
            const Sint64 count = std::min<Sint64>(c.piece, frames - at);
            ASSERT_TRUE(SDL_PutAudioStreamData(
                stream, in.data() + at * c.channels, int(count * c.channels * Sint64(sizeof(float)))));
            readAll();
        }
        ASSERT_TRUE(SDL_FlushAudioStream(stream));
        readAll();
        SDL_DestroyAudioStream(stream);

        const Sint64 outFrames = Sint64(out.size()) / c.channels;
        EXPECT_EQ(outFrames, (frames * c.outRate + c.inRate - 1) / c.inRate);
        // away from the ends, where the filter reads the silence around the sound
        const Sint64 edge = (sdl3audio::Resampler::lookaheadFrames(c.inRate, c.outRate) + 1) * c.outRate / c.inRate + 2;
        ASSERT_GT(outFrames, 2 * edge + 10);
        double worst = 0.0;
        for (Sint64 k = edge; k < outFrames - edge; ++k) {
            const double v = std::sin(2.0 * M_PI * hz * double(k) / c.outRate);
            for (int ch = 0; ch < c.channels; ++ch)
                worst = std::max(worst, std::fabs(double(out[size_t(k * c.channels + ch)]) - v * level(ch)));
        }
        EXPECT_LT(worst, 2e-3);
    }
}

// A sine through rate changes, compared with the same sine computed at the output rate over every frame
// the stream hands out, its start and its flushed end included (where the filter reads the silence around
// the sound): at least 75 dB of signal to error, and no sample off by more than 0.02.
TEST(PlatformAudioStream, ResamplingKeepsASineClean)
{
    constexpr double kHz = 440.0;
    constexpr double kLeastSnrDb = 75.0;
    constexpr double kMostError = 0.02;
    struct Sound {
        int inRate;
        int frames;
    };
    struct Case {
        const char* label;
        int outRate;
        int channels;
        std::vector<Sound> sounds; // put and flushed one after the other; the sine runs on across them
    };
    const Case cases[] = {
        { "44100 to 48000", 48000, 1, { { 44100, 44100 } } },
        { "48000 to 44100, stereo", 44100, 2, { { 48000, 48000 } } },
        { "22050 to 96000", 96000, 1, { { 22050, 22050 } } },
        { "96000 to 22050", 22050, 1, { { 96000, 96000 } } },
        { "48000 to 22050, stereo", 22050, 2, { { 48000, 48000 } } },
        { "20000 then 40000, to 80000", 80000, 1, { { 20000, 20000 }, { 40000, 40000 } } },
        // rates with no large common divisor: the filter's phases are interpolated
        { "44100 to 47999", 47999, 1, { { 44100, 44100 } } },
        { "48000 to 22051, stereo", 22051, 2, { { 48000, 48000 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_AudioStream* stream = SDL_CreateAudioStream(nullptr, nullptr);
        ASSERT_NE(stream, nullptr) << SDL_GetError();
        std::vector<float> out;
        double seconds = 0.0; // where the next sound starts
        for (const Sound& sound : c.sounds) {
            // the right side carries the sine at a third of the left's level
            std::vector<float> in(size_t(sound.frames * c.channels));
            for (int i = 0; i < sound.frames; ++i) {
                const double v = std::sin(2.0 * M_PI * kHz * (seconds + double(i) / sound.inRate));
                in[size_t(i * c.channels)] = float(v);
                if (c.channels == 2)
                    in[size_t(i * 2 + 1)] = float(v / 3.0);
            }
            seconds += double(sound.frames) / sound.inRate;
            const SDL_AudioSpec src = { SDL_AUDIO_F32, c.channels, sound.inRate };
            const SDL_AudioSpec dst = { SDL_AUDIO_F32, c.channels, c.outRate };
            ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, &src, &dst)) << SDL_GetError();
            ASSERT_TRUE(SDL_PutAudioStreamData(stream, in.data(), int(in.size() * sizeof(float))));
            ASSERT_TRUE(SDL_FlushAudioStream(stream));
            const size_t at = out.size();
            out.resize(at + size_t(SDL_GetAudioStreamAvailable(stream)) / sizeof(float));
            ASSERT_EQ(SDL_GetAudioStreamData(stream, out.data() + at, int((out.size() - at) * sizeof(float))),
                int((out.size() - at) * sizeof(float)));
        }
        SDL_DestroyAudioStream(stream);

        // whole seconds in, whole seconds out
        const size_t outFrames = out.size() / size_t(c.channels);
        EXPECT_EQ(outFrames, size_t(std::lround(seconds * c.outRate)));
        double signal = 0.0;
        double noise = 0.0;
        double worst = 0.0;
        for (size_t k = 0; k < outFrames; ++k) {
            const double expected = std::sin(2.0 * M_PI * kHz * double(k) / c.outRate);
            for (int ch = 0; ch < c.channels; ++ch) {
                const double e = ch == 0 ? expected : expected / 3.0;
                const double error = double(out[k * size_t(c.channels) + size_t(ch)]) - e;
                signal += e * e;
                noise += error * error;
                worst = std::max(worst, std::fabs(error));
            }
        }
        EXPECT_GE(10.0 * std::log10(signal / noise), kLeastSnrDb);
        EXPECT_LE(worst, kMostError);
    }
}

// One second of a tone through a rate change, mono F32, judged away from the two ends: a tone the output
// can carry comes out as the same sine at the output rate (its signal-to-error ratio, and its gain found
// by least squares), one that would alias comes out as silence (its level against the input's). Rates
// with no large common divisor interpolate the filter between tabled phases.
TEST(PlatformAudioStream, ResamplingPassesTheBandAndRemovesWhatWouldAlias)
{
    struct Case {
        int inRate;
        int outRate;
        double hz;
        double leastSnrDb; // for a tone that passes; 0 for one that is removed
        double mostGainDb; // the pass band's tolerance, or the most a removed tone may keep
    };
    const Case cases[] = {
        { 44100, 48000, 440.0, 100.0, 0.001 },
        { 48000, 22050, 440.0, 100.0, 0.001 },
        { 44100, 48001, 440.0, 100.0, 0.001 },
        { 48000, 22051, 440.0, 100.0, 0.001 },
        // at 0.8 of the lower Nyquist frequency, either way
        { 44100, 48000, 0.8 * 22050, 35.0, 0.12 },
        { 22050, 48000, 0.8 * 11025, 35.0, 0.12 },
        { 48000, 22050, 0.8 * 11025, 35.0, 0.12 },
        { 44100, 48001, 0.8 * 22050, 35.0, 0.12 },
        { 48000, 22051, 0.8 * 11025, 35.0, 0.12 },
        // above the output's Nyquist frequency: 16 kHz would land at 6.05 kHz
        { 48000, 22050, 16000.0, 0.0, -100.0 },
        { 48000, 22051, 16000.0, 0.0, -100.0 },
        { 48000, 22050, 1.02 * 11025, 0.0, -100.0 },
        { 96000, 44100, 1.02 * 22050, 0.0, -100.0 },
        // drops too steep for one filter, taken in stages: the band passes, 1.2 times the output's
        // Nyquist frequency is removed
        { 96000, 1000, 100.0, 90.0, 0.001 },
        { 768000, 8000, 440.0, 90.0, 0.001 },
        { 768000, 8000, 0.8 * 4000, 35.0, 0.12 },
        { 96000, 1000, 1.2 * 500, 0.0, -100.0 },
        { 768000, 8000, 1.2 * 4000, 0.0, -100.0 },
        { 768000, 11025, 1.2 * 11025 / 2, 0.0, -100.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.inRate) + " to " + std::to_string(c.outRate));
        std::vector<float> in(size_t(c.inRate));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(0.5 * std::sin(2.0 * M_PI * c.hz * double(i) / c.inRate));
        const SDL_AudioSpec src = { SDL_AUDIO_F32, 1, c.inRate };
        const SDL_AudioSpec dst = { SDL_AUDIO_F32, 1, c.outRate };
        Uint8* bytes = nullptr;
        int length = 0;
        ASSERT_TRUE(SDL_ConvertAudioSamples(
            &src, reinterpret_cast<const Uint8*>(in.data()), int(in.size() * 4), &dst, &bytes, &length))
            << SDL_GetError();
        std::vector<float> out(size_t(length) / sizeof(float));
        memcpy(out.data(), bytes, out.size() * sizeof(float));
        SDL_free(bytes);
        ASSERT_EQ(out.size(), size_t(c.outRate));

        const size_t edge = size_t(
            (sdl3audio::Resampler::lookaheadFrames(c.inRate, c.outRate) + 1) * Sint64(c.outRate) / c.inRate + 2);
        double signal = 0.0;
        double error = 0.0;
        double dot = 0.0;
        double kept = 0.0;
        for (size_t k = edge; k < out.size() - edge; ++k) {
            const double expected = 0.5 * std::sin(2.0 * M_PI * c.hz * double(k) / c.outRate);
            const double got = double(out[k]);
            signal += expected * expected;
            error += (got - expected) * (got - expected);
            dot += got * expected;
            kept += got * got;
        }
        if (c.leastSnrDb > 0.0) {
            EXPECT_GE(10.0 * std::log10(signal / error), c.leastSnrDb);
            EXPECT_LE(std::fabs(20.0 * std::log10(dot / signal)), c.mostGainDb);
        } else {
            // the input's mean square is that of the sine at the output rate: half its peak squared
            const double inputLevel = 0.125 * double(out.size() - 2 * edge);
            EXPECT_LE(10.0 * std::log10(kept / inputLevel), c.mostGainDb);
        }
    }
}

// The resampler's kernels (portable, SSE2, and AVX2 where the processor has it) on random frames of
// every channel count and filter length, and the stereo ones on the two channels kept apart: each gives
// the exact sums to float precision. The lengths reach every tail the vector loops leave.
TEST(PlatformAudioStream, VectorAndPortableFiltersAgree)
{
    Uint32 seed = 12345;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(Sint32(seed >> 8) - (1 << 23)) / float(1 << 23);
    };
    for (const size_t taps :
        { size_t(4), size_t(8), size_t(12), size_t(16), size_t(24), size_t(28), size_t(64), size_t(124), size_t(140),
            size_t(512) }) {
        std::vector<float> a(taps);
        std::vector<float> b(taps);
        for (size_t j = 0; j < taps; ++j) {
            a[j] = random();
            b[j] = random();
        }
        std::vector<float> portableRow(taps);
        std::vector<float> vectorRow(taps);
        sdl3audio::blendRowsPortable(a.data(), b.data(), 0.375f, taps, portableRow.data());
        sdl3audio::blendRowsVector(a.data(), b.data(), 0.375f, taps, vectorRow.data());
        for (size_t j = 0; j < taps; ++j)
            ASSERT_NEAR(vectorRow[j], portableRow[j], 1e-6f) << taps << " taps, tap " << j;
        for (size_t channels = 1; channels <= 8; ++channels) {
            SCOPED_TRACE(std::to_string(taps) + " taps, " + std::to_string(channels) + " channels");
            std::vector<float> in(taps * channels);
            for (float& sample : in)
                sample = random();
            std::vector<std::pair<const char*, decltype(&sdl3audio::filterFramePortable)>> kernels
                = { { "portable", sdl3audio::filterFramePortable }, { "chosen", sdl3audio::filterFrameKernel() } };
#if defined(__SSE2__)
            kernels.push_back({ "SSE2", sdl3audio::filterFrameSse2 });
            if (sdl3audio::canFilterWithAvx2())
                kernels.push_back({ "AVX2", sdl3audio::filterFrameAvx2 });
#endif
            for (const auto& [name, kernel] : kernels) {
                std::vector<float> got(channels + 1, 9.0f);
                kernel(a.data(), taps, in.data(), channels, got.data());
                for (size_t c = 0; c < channels; ++c) {
                    double exact = 0.0;
                    double scale = 0.0;
                    for (size_t j = 0; j < taps; ++j) {
                        exact += double(a[j]) * double(in[j * channels + c]);
                        scale += std::fabs(double(a[j]) * double(in[j * channels + c]));
                    }
                    EXPECT_NEAR(got[c], exact, scale * 1e-6) << name << ", channel " << c;
                }
                EXPECT_EQ(got[channels], 9.0f) << name << " wrote past the frame";
            }
        }
        std::vector<float> left(taps);
        std::vector<float> right(taps);
        for (size_t j = 0; j < taps; ++j) {
            left[j] = random();
            right[j] = random();
        }
        std::vector<std::pair<const char*, decltype(&sdl3audio::filterStereoPortable)>> stereoKernels
            = { { "portable", sdl3audio::filterStereoPortable }, { "chosen", sdl3audio::filterStereoKernel() } };
#if defined(__SSE2__)
        stereoKernels.push_back({ "SSE2", sdl3audio::filterStereoSse2 });
        if (sdl3audio::canFilterWithAvx2())
            stereoKernels.push_back({ "AVX2", sdl3audio::filterStereoAvx2 });
#endif
        for (const auto& [name, kernel] : stereoKernels) {
            SCOPED_TRACE(std::to_string(taps) + " taps, stereo kept apart, " + name);
            float got[3] = { 9.0f, 9.0f, 9.0f };
            kernel(a.data(), taps, left.data(), right.data(), got);
            for (size_t c = 0; c < 2; ++c) {
                const std::vector<float>& in = c == 0 ? left : right;
                double exact = 0.0;
                double scale = 0.0;
                for (size_t j = 0; j < taps; ++j) {
                    exact += double(a[j]) * double(in[j]);
                    scale += std::fabs(double(a[j]) * double(in[j]));
                }
                EXPECT_NEAR(got[c], exact, scale * 1e-6) << "channel " << c;
            }
            EXPECT_EQ(got[2], 9.0f) << "wrote past the frame";
        }

        // Mono runs: rows wrap, the position carries its fraction into the whole frames, and a run
        // made in two calls goes on where the first stopped.
        const Sint64 rows = 7;
        std::vector<float> table(size_t(rows) * taps);
        for (float& c : table)
            c = random();
        std::vector<float> in(taps + 64);
        for (float& sample : in)
            sample = random();
        std::vector<std::pair<const char*, sdl3audio::MonoRunKernel>> runKernels
            = { { "portable", sdl3audio::filterMonoRunPortable }, { "chosen", sdl3audio::filterMonoRunKernel() } };
#if defined(__SSE2__)
        runKernels.push_back({ "SSE2", sdl3audio::filterMonoRunSse2 });
        if (sdl3audio::canFilterWithAvx2())
            runKernels.push_back({ "AVX2", sdl3audio::filterMonoRunAvx2 });
#endif
        for (const auto& [name, kernel] : runKernels) {
            SCOPED_TRACE(std::to_string(taps) + " taps, mono run, " + name);
            // 2 + 3/7 input frames an output frame, from row 5 and 4/7 of a frame in.
            constexpr size_t kFrames = 21;
            sdl3audio::MonoRun run { table.data(), taps, rows, 5, in.data(), 1, 4, 2, 3 };
            std::vector<float> got(kFrames + 1, 9.0f);
            kernel(run, got.data(), 8);
            kernel(run, got.data() + 8, kFrames - 8);
            Sint64 row = 5;
            Sint64 first = 1;
            Sint64 num = 4;
            for (size_t f = 0; f < kFrames; ++f) {
                double exact = 0.0;
                double scale = 0.0;
                for (size_t j = 0; j < taps; ++j) {
                    const double term = double(table[size_t(row) * taps + j]) * double(in[size_t(first) + j]);
                    exact += term;
                    scale += std::fabs(term);
                }
                EXPECT_NEAR(got[f], exact, scale * 1e-6) << "frame " << f;
                row = (row + 1) % rows;
                first += 2 + (num + 3) / rows;
                num = (num + 3) % rows;
            }
            EXPECT_EQ(got[kFrames], 9.0f) << "wrote past the run";
            EXPECT_EQ(run.row, row);
            EXPECT_EQ(run.first, first);
            EXPECT_EQ(run.num, num);
        }
    }
}

// Random rate pairs (exact and interpolated filters, steep drops), random piece sizes, rate changes,
// clears and flushes mid-stream: a stream of several channels gives, channel by channel, what one mono
// stream a channel gives, so each channel's path (the stereo one kept apart included) reads its own
// input at the right phase and stays inside it.
TEST(PlatformAudioStream, ChannelsResampleAsSeparateMonoStreams)
{
    Uint32 seed = 777;
    auto next = [&seed](Uint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const int rates[] = { 8000, 11025, 22050, 44100, 48000, 96000, 7999, 192000, 32000, 44099 };
    for (int trial = 0; trial < 24; ++trial) {
        const int channels = trial % 3 == 0 ? 1 : trial % 3 == 1 ? 2 : 6;
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(channels) + " channels");
        SDL_AudioSpec src = { SDL_AUDIO_F32, channels, rates[next(std::size(rates))] };
        SDL_AudioSpec dst = { SDL_AUDIO_F32, channels, rates[next(std::size(rates))] };
        auto monoOf = [](SDL_AudioSpec spec) { return SDL_AudioSpec { spec.format, 1, spec.freq }; };
        SDL_AudioStream* whole = SDL_CreateAudioStream(&src, &dst);
        ASSERT_NE(whole, nullptr) << SDL_GetError();
        std::vector<SDL_AudioStream*> single;
        for (int c = 0; c < channels; ++c) {
            const SDL_AudioSpec a = monoOf(src);
            const SDL_AudioSpec b = monoOf(dst);
            single.push_back(SDL_CreateAudioStream(&a, &b));
            ASSERT_NE(single.back(), nullptr) << SDL_GetError();
        }
        double worst = 0.0;
        size_t compared = 0;
        for (int step = 0; step < 60; ++step) {
            const Uint32 what = next(20);
            if (what == 0) { // another rate on either side
                (next(2) ? src : dst).freq = rates[next(std::size(rates))];
                ASSERT_TRUE(SDL_SetAudioStreamFormat(whole, &src, &dst)) << SDL_GetError();
                for (SDL_AudioStream* s : single) {
                    const SDL_AudioSpec a = monoOf(src);
                    const SDL_AudioSpec b = monoOf(dst);
                    ASSERT_TRUE(SDL_SetAudioStreamFormat(s, &a, &b)) << SDL_GetError();
                }
            } else if (what == 1) {
                ASSERT_TRUE(SDL_ClearAudioStream(whole));
                for (SDL_AudioStream* s : single)
                    ASSERT_TRUE(SDL_ClearAudioStream(s));
            } else if (what == 2) {
                ASSERT_TRUE(SDL_FlushAudioStream(whole));
                for (SDL_AudioStream* s : single)
                    ASSERT_TRUE(SDL_FlushAudioStream(s));
            } else if (what < 12) {
                const int frames = 1 + int(next(900));
                std::vector<float> in(size_t(frames * channels));
                for (float& v : in)
                    v = float(int(next(2001)) - 1000) / 1000.0f;
                ASSERT_TRUE(SDL_PutAudioStreamData(whole, in.data(), int(in.size() * sizeof(float))));
                std::vector<float> one(static_cast<size_t>(frames));
                for (int c = 0; c < channels; ++c) {
                    for (int i = 0; i < frames; ++i)
                        one[size_t(i)] = in[size_t(i * channels + c)];
                    ASSERT_TRUE(SDL_PutAudioStreamData(single[size_t(c)], one.data(), int(one.size() * sizeof(float))));
                }
            } else {
                const int available = SDL_GetAudioStreamAvailable(whole) / int(channels * sizeof(float));
                for (SDL_AudioStream* s : single)
                    ASSERT_EQ(SDL_GetAudioStreamAvailable(s) / int(sizeof(float)), available);
                const int frames = std::min(available, int(next(1200)));
                if (frames == 0)
                    continue;
                std::vector<float> out(size_t(frames * channels));
                ASSERT_EQ(SDL_GetAudioStreamData(whole, out.data(), int(out.size() * sizeof(float))),
                    int(out.size() * sizeof(float)));
                std::vector<float> one(static_cast<size_t>(frames));
                for (int c = 0; c < channels; ++c) {
                    ASSERT_EQ(SDL_GetAudioStreamData(single[size_t(c)], one.data(), int(one.size() * sizeof(float))),
                        int(one.size() * sizeof(float)));
                    for (int i = 0; i < frames; ++i)
                        worst = std::max(worst, double(std::fabs(one[size_t(i)] - out[size_t(i * channels + c)])));
                }
                compared += size_t(frames);
            }
        }
        EXPECT_GT(compared, 0u);
        EXPECT_LT(worst, 1e-5);
        SDL_DestroyAudioStream(whole);
        for (SDL_AudioStream* s : single)
            SDL_DestroyAudioStream(s);
    }
}

// Steady levels through a rate change in every sample format and several channel counts: past the
// filter's reach into the silence around the sound, each channel comes out at its own level.
TEST(PlatformAudioStream, ResamplingKeepsEachChannelsLevelInEveryFormat)
{
    const SDL_AudioFormat formats[] = { SDL_AUDIO_U8, SDL_AUDIO_S8, SDL_AUDIO_S16LE, SDL_AUDIO_S16BE, SDL_AUDIO_S32LE,
        SDL_AUDIO_S32BE, SDL_AUDIO_F32LE, SDL_AUDIO_F32BE };
    // Level of channel c: a multiple of 1/8, exact in every format, its sign alternating.
    auto level = [](int c) { return (c % 2 ? -1.0 : 1.0) * double(c % 7 + 1) / 8.0; };
    // Sample bytes in the format's own byte order, from their definition: integers at 2^(bits-1) to
    // full scale, U8 offset by 128.
    auto encode = [](double value, SDL_AudioFormat format, Uint8* out) {
        const int size = int(SDL_AUDIO_BYTESIZE(format));
        Uint32 raw = 0;
        if (SDL_AUDIO_ISFLOAT(format)) {
            const float f = float(value);
            memcpy(&raw, &f, 4);
        } else {
            raw = Uint32(Sint64(std::ldexp(value, int(SDL_AUDIO_BITSIZE(format)) - 1)));
            if (!SDL_AUDIO_ISSIGNED(format))
                raw += 0x80;
        }
        for (int i = 0; i < size; ++i)
            out[SDL_AUDIO_ISBIGENDIAN(format) ? size - 1 - i : i] = Uint8(raw >> (8 * i));
    };
    auto decode = [](const Uint8* in, SDL_AudioFormat format) {
        const int size = int(SDL_AUDIO_BYTESIZE(format));
        Uint32 raw = 0;
        for (int i = 0; i < size; ++i)
            raw |= Uint32(in[SDL_AUDIO_ISBIGENDIAN(format) ? size - 1 - i : i]) << (8 * i);
        if (SDL_AUDIO_ISFLOAT(format)) {
            float f = 0.0f;
            memcpy(&f, &raw, 4);
            return double(f);
        }
        const int bits = int(SDL_AUDIO_BITSIZE(format));
        Sint64 value = SDL_AUDIO_ISSIGNED(format) ? Sint64(raw ^ (Uint32(1) << (bits - 1))) : Sint64(raw);
        value -= Sint64(1) << (bits - 1); // both now offset binary, centred
        return std::ldexp(double(value), 1 - bits);
    };
    constexpr int kFrames = 4410;
    // each format goes in once and comes out once, every time into another one
    for (size_t f = 0; f < std::size(formats); ++f) {
        const SDL_AudioFormat from = formats[f];
        const SDL_AudioFormat to = formats[(f + 3) % std::size(formats)];
        for (const int channels : { 1, 2, 6 }) {
            SCOPED_TRACE(std::string(SDL_GetAudioFormatName(from)) + " to " + SDL_GetAudioFormatName(to) + ", "
                + std::to_string(channels) + " channels");
            const SDL_AudioSpec src = { from, channels, 44100 };
            const SDL_AudioSpec dst = { to, channels, 48000 };
            const int inSize = int(SDL_AUDIO_BYTESIZE(from));
            const int outSize = int(SDL_AUDIO_BYTESIZE(to));
            std::vector<Uint8> in(size_t(kFrames * channels * inSize));
            for (int i = 0; i < kFrames; ++i) {
                for (int c = 0; c < channels; ++c)
                    encode(level(c), from, in.data() + (i * channels + c) * inSize);
            }
            Uint8* out = nullptr;
            int length = 0;
            ASSERT_TRUE(SDL_ConvertAudioSamples(&src, in.data(), int(in.size()), &dst, &out, &length))
                << SDL_GetError();
            const int frames = length / (channels * outSize);
            EXPECT_EQ(frames, kFrames * 48000 / 44100);
            double worst = 0.0;
            for (int k = 500; k < frames - 500; ++k) {
                for (int c = 0; c < channels; ++c)
                    worst = std::max(worst, std::fabs(decode(out + (k * channels + c) * outSize, to) - level(c)));
            }
            EXPECT_LT(worst, 1e-5);
            SDL_free(out);
        }
    }
}

TEST(PlatformAudioStream, QueuedDataKeepsTheFormatItWasPutIn)
{
    const SDL_AudioSpec s16 = { SDL_AUDIO_S16, 1, 44100 };
    const SDL_AudioSpec f32 = { SDL_AUDIO_F32, 1, 44100 };
    SDL_AudioStream* stream = SDL_CreateAudioStream(&s16, &f32);
    ASSERT_NE(stream, nullptr);
    const Sint16 first[] = { 8192, -16384 };
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, first, sizeof(first)));
    ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, &f32, nullptr));
    const float second[] = { 0.25f, -0.75f };
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, second, sizeof(second)));
    EXPECT_EQ(SDL_GetAudioStreamAvailable(stream), int(4 * sizeof(float)));

    // a new output format applies to what is queued as well
    ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, nullptr, &s16));
    const std::vector<Sint16> out = drain<Sint16>(stream);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0], 8192, 1);
    EXPECT_NEAR(out[1], -16384, 1);
    EXPECT_NEAR(out[2], 8192, 1);
    EXPECT_NEAR(out[3], -24576, 1);

    ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, &s16, nullptr));
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, first, sizeof(first)));
    ASSERT_TRUE(SDL_ClearAudioStream(stream));
    EXPECT_EQ(SDL_GetAudioStreamAvailable(stream), 0);
    SDL_DestroyAudioStream(stream);
}

// Input stays as it was put until it is read: a read converts no more than it asks for, whatever the
// rates (1 Hz into 768 kHz makes 768,000 frames of every input frame), a later output format applies
// to it without converting anything twice, and the stream goes on working after such changes.
TEST(PlatformAudioStream, ReadsConvertOnlyWhatTheyAskFor)
{
    // 2,000 frames of 8 channels at 1 Hz: a stream that converted them at once would need hundreds of
    // gigabytes
    const SDL_AudioSpec slow = { SDL_AUDIO_F32, 8, 1 };
    const SDL_AudioSpec fast = { SDL_AUDIO_F32, 8, 768000 };
    SDL_AudioStream* stream = SDL_CreateAudioStream(&slow, &fast);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    const std::vector<float> input(2000 * 8, 0.5f);
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, input.data(), int(input.size() * sizeof(float))));
    ASSERT_TRUE(SDL_FlushAudioStream(stream));
    EXPECT_EQ(SDL_GetAudioStreamAvailable(stream), INT_MAX - INT_MAX % 32); // past what an int can tell
    std::vector<float> piece(4096 * 8);
    const int bytes = int(piece.size() * sizeof(float));
    ASSERT_EQ(SDL_GetAudioStreamData(stream, piece.data(), bytes), bytes) << SDL_GetError();

    // another output format applies at once, and the stream goes on
    const SDL_AudioSpec six = { SDL_AUDIO_F32, 6, 768000 };
    ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, nullptr, &six)) << SDL_GetError();
    ASSERT_EQ(SDL_GetAudioStreamData(stream, piece.data(), 4096 * 6 * 4), 4096 * 6 * 4) << SDL_GetError();
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, input.data(), int(input.size() * sizeof(float)))) << SDL_GetError();
    ASSERT_EQ(SDL_GetAudioStreamData(stream, piece.data(), 4096 * 6 * 4), 4096 * 6 * 4) << SDL_GetError();
    SDL_DestroyAudioStream(stream);

    // F32 queued under an 8-bit output at another rate comes back exactly once the output is F32 at
    // its own rate again; likewise the rest of it after a part was read as 8-bit at its own rate
    const SDL_AudioSpec f32 = { SDL_AUDIO_F32, 1, 48000 };
    const SDL_AudioSpec u8 = { SDL_AUDIO_U8, 1, 44100 };
    const SDL_AudioSpec u8Same = { SDL_AUDIO_U8, 1, 48000 };
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.6 * std::sin(double(i) * 0.0123));
    stream = SDL_CreateAudioStream(&f32, &u8);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, tone.data(), int(tone.size() * sizeof(float))));
    EXPECT_GT(SDL_GetAudioStreamAvailable(stream), 0);
    ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, nullptr, &f32));
    std::vector<float> back = drain<float>(stream);
    EXPECT_EQ(back, tone);

    ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, nullptr, &u8Same));
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, tone.data(), int(tone.size() * sizeof(float))));
    Uint8 head[100];
    ASSERT_EQ(SDL_GetAudioStreamData(stream, head, sizeof(head)), int(sizeof(head)));
    ASSERT_TRUE(SDL_SetAudioStreamFormat(stream, nullptr, &f32));
    back = drain<float>(stream);
    EXPECT_EQ(back, std::vector<float>(tone.begin() + 100, tone.end()));
    SDL_DestroyAudioStream(stream);
}

// Counts the filter tables built and the waits for one being built, through the layer's hook, while it
// lives; `duringFirstBuild` runs on the building thread in the first build, holding what it holds.
class TableWatch
{
public:
    explicit TableWatch(std::function<void(TableWatch&)> duringFirstBuild = nullptr)
        : m_duringFirstBuild(std::move(duringFirstBuild))
    {
        s_watch = this;
        TvzPlatform::setFilterTableHook(seen);
    }
    ~TableWatch()
    {
        TvzPlatform::setFilterTableHook(nullptr);
        s_watch = nullptr;
    }
    TableWatch(const TableWatch&) = delete;
    TableWatch& operator=(const TableWatch&) = delete;

    int builds()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_builds;
    }
    // Whether `count` waits were seen within the bound.
    bool waitForWaits(int count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kDeviceWait, [&] { return m_waits >= count; });
    }

private:
    static void seen(bool waiting)
    {
        TableWatch& watch = *s_watch;
        bool first = false;
        {
            std::lock_guard<std::mutex> hold(watch.m_lock);
            first = !waiting && ++watch.m_builds == 1;
            if (waiting)
                ++watch.m_waits;
        }
        watch.m_changed.notify_all();
        if (first && watch.m_duringFirstBuild)
            watch.m_duringFirstBuild(watch);
    }

    static inline TableWatch* s_watch = nullptr;
    std::function<void(TableWatch&)> m_duringFirstBuild;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_builds = 0;
    int m_waits = 0;
};

// A resampler fed and read for a long time keeps only the input its filter still reads, every stage
// of a steep drop included; and of the filter tables no resampler uses, only a bounded few stay.
TEST(PlatformAudioStream, ResamplersKeepOnlyWhatTheyStillNeed)
{
    struct Case {
        int inRate;
        int outRate;
        int channels;
    };
    const Case cases[] = { { 44100, 48000, 2 }, { 48000, 22050, 1 }, { 8000, 44100, 6 }, { 768000, 8000, 1 } };
    constexpr size_t kPiece = 1000;
    constexpr int kPuts = 300;
    const size_t before = sdl3audio::Resampler::filterTableBytes();
    {
        std::vector<std::unique_ptr<sdl3audio::Resampler>> kept;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.inRate) + " to " + std::to_string(c.outRate));
            kept.push_back(std::make_unique<sdl3audio::Resampler>(c.inRate, c.outRate, c.channels));
            sdl3audio::Resampler& resampler = *kept.back();
            const std::vector<float> in(kPiece * size_t(c.channels), 0.25f);
            std::vector<float> out(size_t(kPiece) * 6 * size_t(c.channels));
            Sint64 most = 0;
            for (int i = 0; i < kPuts; ++i) {
                resampler.put(in.data(), kPiece);
                while (resampler.get(out.data(), out.size() / size_t(c.channels)) > 0) { }
                most = std::max(most, resampler.heldInputFrames());
            }
            // the filter's reach either side and a piece, with room for holding up to twice that
            EXPECT_LE(most, 2 * (Sint64(kPiece) + 2 * sdl3audio::Resampler::lookaheadFrames(c.inRate, c.outRate) + 2));
        }
        EXPECT_GT(sdl3audio::Resampler::filterTableBytes(), 0u); // the tables in use count
    }
    // 64 rate pairs, an interpolated table of 0.23 MB each
    for (int k = 0; k < 64; ++k)
        sdl3audio::Resampler(48000, 44001 + 2 * k, 1);
    EXPECT_LE(sdl3audio::Resampler::filterTableBytes(), before + sdl3audio::Resampler::kKeptTableBytes);

    // A table too large for those (1025 rows of 512 taps) is kept beside them, alone: asked for again
    // it is not built again, and the next large one takes its place.
    sdl3audio::Resampler(48000, 44200, 1);
    TableWatch watch;
    sdl3audio::Resampler(768000, 84017, 1);
    const size_t held = sdl3audio::Resampler::filterTableBytes();
    EXPECT_GT(held, size_t(1025) * 512 * sizeof(float)); // the large one and the small ones
    sdl3audio::Resampler(768000, 84017, 1);
    EXPECT_EQ(watch.builds(), 1);
    EXPECT_EQ(sdl3audio::Resampler::filterTableBytes(), held);
    sdl3audio::Resampler(768000, 84019, 1);
    EXPECT_EQ(watch.builds(), 2);
    EXPECT_EQ(sdl3audio::Resampler::filterTableBytes(), held); // one large table of the same size in its place
}

// A large filter table takes tens of milliseconds to build, so it is built outside the cache's lock:
// meanwhile other streams get the tables already made and the cache answers, and a stream on the same
// rates waits for that table rather than building it a second time.
TEST(PlatformAudioStream, FilterTablesAreBuiltOutsideTheCacheLock)
{
    const sdl3audio::Resampler small(44100, 48000, 1); // its table made before the watch starts
    bool othersServed = false;
    bool sameRatesWaited = false;
    std::vector<std::thread> others; // joined once the build is done, whatever it held
    TableWatch watch([&](TableWatch& w) {
        auto ready = std::make_shared<std::atomic<bool>>(false);
        others.emplace_back([ready] {
            sdl3audio::Resampler(44100, 48000, 1);
            sdl3audio::Resampler::filterTableBytes();
            *ready = true;
        });
        const auto until = std::chrono::steady_clock::now() + kDeviceWait;
        while (!*ready && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        othersServed = *ready;
        if (!othersServed)
            return;
        others.emplace_back([] { sdl3audio::Resampler(768000, 84013, 1); });
        sameRatesWaited = w.waitForWaits(1);
    });
    sdl3audio::Resampler first(768000, 84013, 1);
    for (std::thread& other : others)
        other.join();
    EXPECT_TRUE(othersServed) << "the cache was locked while the table was built";
    EXPECT_TRUE(sameRatesWaited) << "a stream on the same rates did not wait for the table";
    EXPECT_EQ(watch.builds(), 1);
}

// A table build that fails (memory running out, say) takes its mark with it: the next stream on those
// rates builds the table itself rather than waiting for one that will never come.
TEST(PlatformAudioStream, AFailedTableBuildLeavesNoStreamWaitingForIt)
{
    struct Failed {};
    static int builds = 0;
    static bool waited = false;
    TvzPlatform::setFilterTableHook([](bool waiting) {
        if (waiting) {
            waited = true;
            throw Failed {}; // nothing else builds here: the wait would never end
        }
        if (++builds == 1)
            throw Failed {};
    });
    bool firstFailed = false;
    try {
        sdl3audio::Resampler(48000, 43997, 1);
    } catch (const Failed&) {
        firstFailed = true;
    }
    bool secondMade = false;
    try {
        const sdl3audio::Resampler second(48000, 43997, 1);
        secondMade = true;
    } catch (const Failed&) {
    }
    TvzPlatform::setFilterTableHook(nullptr);
    EXPECT_TRUE(firstFailed);
    EXPECT_TRUE(secondMade);
    EXPECT_FALSE(waited);
    EXPECT_EQ(builds, 2);
}

// A stream waiting for a table that another thread builds is woken when that build fails, and builds
// the table itself.
TEST(PlatformAudioStream, AStreamWaitingForATableWhoseBuildFailsBuildsItItself)
{
    std::atomic<bool> secondMade { false };
    std::thread second;
    bool waited = false;
    TableWatch watch([&](TableWatch& w) {
        second = std::thread([&] {
            const sdl3audio::Resampler made(48000, 43991, 1);
            secondMade = true;
        });
        waited = w.waitForWaits(1);
        // time for the other thread to go on from the hook into its wait; not a timing check
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        throw std::bad_alloc();
    });
    bool firstFailed = false;
    try {
        sdl3audio::Resampler(48000, 43991, 1);
    } catch (const std::bad_alloc&) {
        firstFailed = true;
    }
    const auto until = std::chrono::steady_clock::now() + kDeviceWait;
    while (!secondMade && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!secondMade) {
        // the waiter sleeps for good, and would keep the process from ending
        ADD_FAILURE() << "a stream waiting for the failed table was never woken";
        std::fflush(stdout);
        std::_Exit(1);
    }
    second.join();
    EXPECT_TRUE(firstFailed);
    EXPECT_TRUE(waited);
    EXPECT_EQ(watch.builds(), 2);
}

// A filter table that cannot be allocated fails the read that needs it, saying so, and nothing else:
// the stream keeps its input, and once memory is there again hands back what a stream that never
// failed does. A conversion in one call fails.
TEST(PlatformAudioStream, ATableThatCannotBeAllocatedFailsTheReadOnly)
{
    const SDL_AudioSpec in { SDL_AUDIO_F32, 2, 176423 }; // rates no other test uses
    const SDL_AudioSpec out { SDL_AUDIO_S16, 2, 44100 };
    std::vector<float> tone(2 * 17642);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(double(i / 2) * 0.01 + double(i % 2)));
    const int bytes = int(tone.size() * sizeof(float));
    SDL_AudioStream* failing = SDL_CreateAudioStream(&in, &out);
    ASSERT_NE(failing, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_PutAudioStreamData(failing, tone.data(), bytes / 2));
    {
        TableWatch watch([](TableWatch&) { throw std::bad_alloc(); });
        std::vector<Sint16> some(2000);
        EXPECT_EQ(SDL_GetAudioStreamData(failing, some.data(), int(some.size() * sizeof(Sint16))), -1);
        EXPECT_STREQ(SDL_GetError(), "Out of memory");
        EXPECT_EQ(watch.builds(), 1);
    }
    ASSERT_TRUE(SDL_PutAudioStreamData(failing, tone.data() + tone.size() / 2, bytes / 2)) << SDL_GetError();
    const std::vector<Sint16> got = drain<Sint16>(failing);
    SDL_DestroyAudioStream(failing);

    SDL_AudioStream* fresh = SDL_CreateAudioStream(&in, &out);
    ASSERT_TRUE(SDL_PutAudioStreamData(fresh, tone.data(), bytes));
    const std::vector<Sint16> want = drain<Sint16>(fresh);
    SDL_DestroyAudioStream(fresh);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, want);

    // A conversion in one call fails the same way, and hands back nothing.
    TableWatch watch([](TableWatch&) { throw std::bad_alloc(); });
    const SDL_AudioSpec other { SDL_AUDIO_F32, 2, 176417 };
    Uint8* converted = nullptr;
    int convertedBytes = 0;
    EXPECT_FALSE(SDL_ConvertAudioSamples(
        &other, reinterpret_cast<const Uint8*>(tone.data()), bytes, &out, &converted, &convertedBytes));
    EXPECT_STREQ(SDL_GetError(), "Out of memory");
    EXPECT_EQ(converted, nullptr);
    EXPECT_EQ(convertedBytes, 0);
    EXPECT_EQ(watch.builds(), 1);
}

// A read that made frames before memory ran out hands them back, with the error set, and the next read
// goes on from there: a change of rate mid-stream whose table cannot be built loses and repeats nothing.
TEST(PlatformAudioStream, AReadCutShortByMemoryHandsBackWhatItMade)
{
    const SDL_AudioSpec first { SDL_AUDIO_F32, 2, 44100 };
    const SDL_AudioSpec second { SDL_AUDIO_F32, 2, 176411 }; // rates no other test uses
    const SDL_AudioSpec out { SDL_AUDIO_S16, 2, 48000 };
    std::vector<float> tone(2 * 17641);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(double(i / 2) * 0.01 + double(i % 2)));
    // Reads of 500 frames, memory running out at the first table built after the first read; the
    // frames handed back, and the reads that said memory ran out with what each handed back.
    auto play = [&](bool failing, std::vector<int>& cutShort) {
        SDL_AudioStream* stream = SDL_CreateAudioStream(&first, &out);
        EXPECT_NE(stream, nullptr) << SDL_GetError();
        EXPECT_TRUE(SDL_PutAudioStreamData(stream, tone.data(), 4410 * 2 * int(sizeof(float))));
        EXPECT_TRUE(SDL_SetAudioStreamFormat(stream, &second, nullptr));
        EXPECT_TRUE(SDL_PutAudioStreamData(stream, tone.data(), int(tone.size() * sizeof(float))));
        EXPECT_TRUE(SDL_FlushAudioStream(stream));
        std::vector<Sint16> heard;
        std::vector<Sint16> piece(1000);
        std::unique_ptr<TableWatch> watch;
        for (int read = 0; read < 100; ++read) {
            if (failing && read == 1)
                watch = std::make_unique<TableWatch>([](TableWatch&) { throw std::bad_alloc(); });
            SDL_ClearError();
            const int got = SDL_GetAudioStreamData(stream, piece.data(), int(piece.size() * sizeof(Sint16)));
            if (std::string(SDL_GetError()) == "Out of memory")
                cutShort.push_back(got);
            if (got <= 0)
                break;
            heard.insert(heard.end(), piece.begin(), piece.begin() + got / int(sizeof(Sint16)));
        }
        SDL_DestroyAudioStream(stream);
        return heard;
    };
    std::vector<int> cutShort;
    const std::vector<Sint16> got = play(true, cutShort);
    std::vector<int> none;
    const std::vector<Sint16> want = play(false, none);
    ASSERT_EQ(cutShort.size(), 1u);
    EXPECT_GT(cutShort[0], 0) << "the frames made before memory ran out";
    EXPECT_LT(cutShort[0], 2000);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(got.size(), size_t(2 * 9600));
    EXPECT_EQ(got, want);
}

// Records what a get callback was asked for and puts exactly that much.
struct Requests {
    std::vector<std::pair<int, int>> seen; // additional, total
    static void SDLCALL answer(void* userdata, SDL_AudioStream* stream, int additional, int total)
    {
        static_cast<Requests*>(userdata)->seen.emplace_back(additional, total);
        std::vector<Uint8> silence(size_t(additional), 0);
        if (additional > 0)
            SDL_PutAudioStreamData(stream, silence.data(), additional);
    }
};

TEST(PlatformAudioStream, GetCallbackIsAskedForWhatIsMissing)
{
    const SDL_AudioSpec mono = { SDL_AUDIO_S16, 1, 44100 };
    const SDL_AudioSpec stereo = { SDL_AUDIO_S16, 2, 44100 };
    SDL_AudioStream* stream = SDL_CreateAudioStream(&mono, &stereo);
    ASSERT_NE(stream, nullptr);
    Requests requests;
    ASSERT_TRUE(SDL_SetAudioStreamGetCallback(stream, Requests::answer, &requests));
    Sint16 buffer[400];

    // 100 output frames (400 bytes) with nothing queued: 100 input frames (200 bytes) are missing
    EXPECT_EQ(SDL_GetAudioStreamData(stream, buffer, 400), 400);
    ASSERT_EQ(requests.seen.size(), 1u);
    EXPECT_EQ(requests.seen[0], std::make_pair(200, 200));

    // with 60 frames queued, 40 are missing; a length that is not whole frames is cut to whole ones
    const Sint16 queued[60] = {};
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, queued, sizeof(queued)));
    EXPECT_EQ(SDL_GetAudioStreamData(stream, buffer, 402), 400);
    ASSERT_EQ(requests.seen.size(), 2u);
    EXPECT_EQ(requests.seen[1], std::make_pair(80, 200));
    SDL_DestroyAudioStream(stream);
}

TEST_F(AudioTest, RefusesBadArguments)
{
    const SDL_AudioSpec good = { SDL_AUDIO_S16, 2, 44100 };
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &good);
    ASSERT_NE(device, 0u) << SDL_GetError();
    SDL_AudioStream* stream = SDL_CreateAudioStream(&good, &good);
    SDL_AudioStream* halfSet = SDL_CreateAudioStream(&good, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(halfSet, nullptr);
    const SDL_AudioSpec badFormat = { SDL_AudioFormat(0x1234), 2, 44100 };
    const SDL_AudioSpec badChannels = { SDL_AUDIO_S16, 9, 44100 };
    const SDL_AudioSpec badRate = { SDL_AUDIO_S16, 2, -1 };
    SDL_AudioSpec out {};
    Uint8 data[8] = {};
    SDL_AudioDeviceID* physical = SDL_GetAudioPlaybackDevices(nullptr);
    ASSERT_NE(physical, nullptr);
    const SDL_AudioDeviceID physicalId = physical[0];
    SDL_free(physical);

    struct Case {
        const char* label;
        std::function<bool()> call; // true when the call claimed success
    };
    const SDL_AudioDeviceID unknown = 0x7F0;
    const Case cases[] = {
        { "open an unknown id", [&] { return SDL_OpenAudioDevice(unknown, nullptr) != 0; } },
        { "open recording", [&] { return SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_RECORDING, nullptr) != 0; } },
        { "open an unknown format",
            [&] { return SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &badFormat) != 0; } },
        { "open nine channels",
            [&] { return SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &badChannels) != 0; } },
        { "format into a null spec", [&] { return SDL_GetAudioDeviceFormat(device, nullptr, nullptr); } },
        { "format of an unknown id", [&] { return SDL_GetAudioDeviceFormat(unknown, &out, nullptr); } },
        { "name of an unknown id", [&] { return SDL_GetAudioDeviceName(unknown) != nullptr; } },
        { "pause an unknown id", [&] { return SDL_PauseAudioDevice(unknown); } },
        { "pause a physical device", [&] { return SDL_PauseAudioDevice(physicalId); } },
        { "resume an unknown id", [&] { return SDL_ResumeAudioDevice(unknown); } },
        { "bind to a physical device", [&] { return SDL_BindAudioStream(physicalId, stream); } },
        { "bind a null stream", [&] { return SDL_BindAudioStream(device, nullptr); } },
        { "stream with a bad rate", [&] { return SDL_CreateAudioStream(&badRate, nullptr) != nullptr; } },
        { "stream output of nine channels", [&] { return SDL_SetAudioStreamFormat(stream, nullptr, &badChannels); } },
        { "put into a null stream", [&] { return SDL_PutAudioStreamData(nullptr, data, 4); } },
        { "put null data", [&] { return SDL_PutAudioStreamData(stream, nullptr, 4); } },
        { "put half a frame", [&] { return SDL_PutAudioStreamData(stream, data, 2); } },
        { "put without an output format", [&] { return SDL_PutAudioStreamData(halfSet, data, 4); } },
        { "get from a null stream", [&] { return SDL_GetAudioStreamData(nullptr, data, 4) >= 0; } },
        { "get a negative length", [&] { return SDL_GetAudioStreamData(stream, data, -4) >= 0; } },
        { "pause an unbound stream's device", [&] { return SDL_PauseAudioStreamDevice(stream); } },
        { "stream on an unknown id",
            [&] { return SDL_OpenAudioDeviceStream(unknown, nullptr, nullptr, nullptr) != nullptr; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_ClearError();
        EXPECT_FALSE(c.call());
        EXPECT_STRNE(SDL_GetError(), "");
    }
    // nothing the refusals touched changed
    EXPECT_FALSE(SDL_AudioDevicePaused(device));
    EXPECT_EQ(SDL_GetAudioStreamDevice(stream), 0u);
    EXPECT_EQ(SDL_GetAudioStreamAvailable(stream), 0);
    SDL_AudioSpec src {}, dst {};
    ASSERT_TRUE(SDL_GetAudioStreamFormat(stream, &src, &dst));
    EXPECT_EQ(dst, good);
    SDL_DestroyAudioStream(halfSet);
    SDL_DestroyAudioStream(stream);
    SDL_CloseAudioDevice(device);
}

} // namespace
