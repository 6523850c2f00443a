// The layer's C functions under memory that runs out: each call, with the first, second, ... of its
// allocations failing in turn, answers its failure value with "Out of memory" as the error, never an
// exception. Allocations fail through this executable's own operator new (which is why these tests
// have an executable of their own), and each function runs in a child process, so that one which lets
// an exception out ends only its child and the table names it.
#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_video.h>
#include <SDL3_mixer/SDL_mixer.h>
#include <SDL3_net/SDL_net.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Allocations left before the one that fails; negative: none fails.
std::atomic<long> g_allocationsBeforeFailure { -1 };
std::atomic<bool> g_failed { false };

} // namespace

void* operator new(size_t size)
{
    if (g_allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0
        && g_allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0) {
        g_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// One function of the layer: `call` answers whether it succeeded (and frees what it made);
// `setUp` runs first, with nothing failing.
struct Case {
    const char* name;
    bool (*setUp)();
    bool (*call)();
};

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Surface* g_surface = nullptr;
SDL_Texture* g_texture = nullptr;
MIX_Mixer* g_mixer = nullptr;
MIX_Track* g_track = nullptr;
MIX_Audio* g_audio = nullptr;
std::vector<Uint8> g_wave;
SDL_PropertiesID g_props = 0;

bool none() { return true; }

bool properties() { return (g_props = SDL_CreateProperties()) != 0; }

bool video()
{
    return SDL_Init(SDL_INIT_VIDEO) && (g_window = SDL_CreateWindow("t", 64, 64, SDL_WINDOW_HIDDEN))
        && (g_renderer = SDL_CreateRenderer(g_window, "software"))
        && (g_surface = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888))
        && (g_texture = SDL_CreateTextureFromSurface(g_renderer, g_surface));
}

bool mixer()
{
    if (!SDL_Init(SDL_INIT_AUDIO) || !MIX_Init())
        return false;
    const SDL_AudioSpec spec { SDL_AUDIO_F32, 2, 22050 };
    g_mixer = MIX_CreateMixer(&spec);
    g_track = g_mixer ? MIX_CreateTrack(g_mixer) : nullptr;
    g_audio = MIX_CreateSineWaveAudio(g_mixer, 440, 0.5f, 200);
    // a 16-bit mono WAV of 11,025 Hz, for the loaders
    const Uint32 frames = 1000, bytes = frames * 2;
    auto put32 = [](std::vector<Uint8>& v, Uint32 x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(Uint8(x >> (8 * i)));
    };
    auto put16 = [](std::vector<Uint8>& v, Uint16 x) {
        v.push_back(Uint8(x));
        v.push_back(Uint8(x >> 8));
    };
    g_wave = { 'R', 'I', 'F', 'F' };
    put32(g_wave, 36 + bytes);
    g_wave.insert(g_wave.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put32(g_wave, 16);
    put16(g_wave, 1);
    put16(g_wave, 1);
    put32(g_wave, 11025);
    put32(g_wave, 11025 * 2);
    put16(g_wave, 2);
    put16(g_wave, 16);
    g_wave.insert(g_wave.end(), { 'd', 'a', 't', 'a' });
    put32(g_wave, bytes);
    g_wave.resize(g_wave.size() + bytes, 0x10);
    return g_track && g_audio;
}

int SDLCALL throwing(void*) { throw std::runtime_error("the thread's own failure"); }

const Case kCases[] = {
    { "SDL_CreateSurface", none,
        [] {
            SDL_Surface* s = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_RGBA32);
            if (s)
                SDL_DestroySurface(s);
            return s != nullptr;
        } },
    { "SDL_ConvertSurface", video,
        [] {
            SDL_Surface* s = SDL_ConvertSurface(g_surface, SDL_PIXELFORMAT_INDEX8);
            if (s)
                SDL_DestroySurface(s);
            return s != nullptr;
        } },
    { "SDL_CreateProperties", none,
        [] {
            const SDL_PropertiesID id = SDL_CreateProperties();
            if (id)
                SDL_DestroyProperties(id);
            return id != 0;
        } },
    { "SDL_SetStringProperty", properties,
        [] { return SDL_SetStringProperty(g_props, "a name longer than a short string holds", "and a value as long"); } },
    { "SDL_IOFromDynamicMem", none,
        [] {
            SDL_IOStream* io = SDL_IOFromDynamicMem();
            if (io)
                SDL_CloseIO(io);
            return io != nullptr;
        } },
    { "SDL_PushEvent", none,
        [] {
            SDL_Event event {};
            event.type = SDL_EVENT_USER;
            const bool pushed = SDL_PushEvent(&event);
            SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
            return pushed;
        } },
    { "SDL_CreateTexture", video,
        [] {
            SDL_Texture* t = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 8, 8);
            if (t)
                SDL_DestroyTexture(t);
            return t != nullptr;
        } },
    { "SDL_RenderFillRects", video,
        [] {
            const SDL_FRect rects[] = { { 1, 1, 4, 4 }, { -1e9f, 2, 2e9f, 3 } }; // the second is cut first
            return SDL_RenderFillRects(g_renderer, rects, 2);
        } },
    { "SDL_GetCurrentDirectory", none,
        [] {
            char* path = SDL_GetCurrentDirectory();
            if (path)
                SDL_free(path);
            return path != nullptr;
        } },
    { "SDL_GetKeyName", none,
        [] {
            const char* name = SDL_GetKeyName(SDLK_A);  // a string always: a caller may print it as it comes
            if (!name)
                std::abort();
            return *name != '\0';
        } },
    { "MIX_CreateMixer", mixer,
        [] {
            const SDL_AudioSpec spec { SDL_AUDIO_S16, 1, 11025 };
            MIX_Mixer* made = MIX_CreateMixer(&spec);
            if (made)
                MIX_DestroyMixer(made);
            return made != nullptr;
        } },
    { "MIX_LoadAudio_IO", mixer,
        [] {
            SDL_IOStream* io = SDL_IOFromConstMem(g_wave.data(), g_wave.size());
            MIX_Audio* audio = io ? MIX_LoadAudio_IO(g_mixer, io, false, true) : nullptr;
            if (audio)
                MIX_DestroyAudio(audio);
            return audio != nullptr;
        } },
    { "MIX_CreateTrack", mixer,
        [] {
            MIX_Track* track = MIX_CreateTrack(g_mixer);
            if (track)
                MIX_DestroyTrack(track);
            return track != nullptr;
        } },
    { "MIX_TagTrack", mixer, [] { return MIX_TagTrack(g_track, "a tag longer than a short string holds"); } },
    { "MIX_SetTrackAudio", mixer, [] { return MIX_SetTrackAudio(g_track, g_audio); } },
    { "MIX_PlayTrack", mixer, [] { return MIX_SetTrackAudio(g_track, g_audio) && MIX_PlayTrack(g_track, 0); } },
    { "NET_GetLocalAddresses", none,
        [] {
            int count = 0;
            NET_Address** found = NET_GetLocalAddresses(&count);
            if (found)
                NET_FreeLocalAddresses(found);
            return found != nullptr;
        } },
};

// What a child reports through its exit status.
enum Outcome { kPassed = 0, kNoSetUp = 2, kWrongAnswer = 3, kNeverSucceeded = 4, kThrew = 5 };

// Fails the call's allocations one after another, the first, then the second, and so on, until a
// call makes all it needs; every failed one must have answered failure with the reason.
int runInChild(const Case& c)
{
    if (!c.setUp())
        return kNoSetUp;
    for (long n = 0; n < 10000; ++n) {
        SDL_ClearError();
        g_failed = false;
        g_allocationsBeforeFailure = n;
        const bool ok = c.call();
        g_allocationsBeforeFailure = -1;
        if (!g_failed)
            return ok ? kPassed : kNeverSucceeded;
        if (!ok && std::strcmp(SDL_GetError(), "Out of memory") != 0) {
            std::fprintf(stderr, "%s failed at allocation %ld with \"%s\"\n", c.name, n, SDL_GetError());
            return kWrongAnswer;
        }
    }
    return kNeverSucceeded;
}

int inChild(int (*body)(const Case&), const Case& c)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // no exit handlers: what a failed call left unfreed is not what is tested here
        try {
            _exit(body(c));
        } catch (...) {
            _exit(kThrew);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(NoThrow, EveryFunctionAnswersOutOfMemoryInsteadOfThrowing)
{
    for (const Case& c : kCases)
        EXPECT_EQ(inChild(runInChild, c), kPassed) << c.name << " (2: no set-up, 3: wrong answer, 4: never succeeded, "
                                                  << "5: an exception let out, above 128: ended by a signal)";
}

// Code the layer calls back (a thread's function, a stream's callback) that throws: the failure stays
// inside the layer as the call's failure, with the exception's text as the error.
TEST(NoThrow, AnExceptionFromCodeTheLayerRunsBecomesAFailure)
{
    const Case thread { "a thread's function", none, [] {
                           SDL_Thread* t = SDL_CreateThread(throwing, "thrower", nullptr);
                           int status = 0;
                           SDL_WaitThread(t, &status);
                           return t && status == -1;
                       } };
    const Case stream { "an audio stream's get callback", none, [] {
                           const SDL_AudioSpec spec { SDL_AUDIO_S16, 1, 11025 };
                           SDL_AudioStream* s = SDL_CreateAudioStream(&spec, &spec);
                           SDL_SetAudioStreamGetCallback(
                               s, [](void*, SDL_AudioStream*, int, int) { throw std::runtime_error("the callback's own failure"); },
                               nullptr);
                           Uint8 out[64];
                           const int got = SDL_GetAudioStreamData(s, out, sizeof(out));
                           const bool said = std::strcmp(SDL_GetError(), "the callback's own failure") == 0;
                           SDL_DestroyAudioStream(s);
                           return got == -1 && said;
                       } };
    for (const Case* c : { &thread, &stream }) {
        EXPECT_EQ(inChild([](const Case& run) { return run.setUp() && run.call() ? int(kPassed) : int(kWrongAnswer); }, *c),
            kPassed)
            << c->name;
    }
}

} // namespace
