// Drawing through the engine against plain SDL2, side by side in one process on the software renderer
// of offscreen 640x480 screens: 10,000 alpha sprites of 8x8 and of 32x32 drawn with the layer's
// SDL_RenderTexture and with Image::render, 10,000 filled rectangles (one call each, and one call for
// all of them) and a 10,000-segment polyline. The plain SDL2 frames are made in sdl2/ImageRenderSdl2.cpp.
// `Scaled8` draws the 8x8 sprites at 12x12 with nearest scaling through the layer (SDL3 samples each
// pixel's centre there, SDL2 elsewhere, so the two screens are compared by the pixels they cover).
// `FarCopy` times a copy far larger than a 160x120 screen, straight and turned, against the same
// picture copied over the screen. Before any timing, every scene's screen is hashed on each side and
// the run stops if they differ, so both sides draw the same pixels.
#include "BenchSupport.h"
#include "sdl2/Peer.h"

#include "ConfigMgr.h"
#include "Image.h"
#include "Main.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace Tolvanex;
using namespace TvzBench;

namespace {

// The engine with one shown screen, a sprite picture of each size as an image and as a plain texture.
struct EngineScene {
    Screen* screen = nullptr;
    SDL_Renderer* renderer = nullptr;
    Image* image8 = nullptr;
    Image* image32 = nullptr;
    SDL_Texture* texture8 = nullptr;
    SDL_Texture* texture32 = nullptr;
    SDL_Texture* nearest8 = nullptr;  // the 8x8 sprite scaled with nearest sampling
    std::vector<SDL_FPoint> line;
    std::vector<SDL_FRect> rects;

    EngineScene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Main* main = Main::Instance();
        screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kScreenW, kScreenH);
        screen->show();
        renderer = screen->getRenderer();
        sprite(8, &image8, &texture8);
        sprite(32, &image32, &texture32);
        Image* unused = nullptr;
        sprite(8, &unused, &nearest8, "nearest8");
        SDL_SetTextureScaleMode(nearest8, SDL_SCALEMODE_NEAREST);
        for (int i = 0; i <= kDraws; ++i) {
            SDL_FPoint point;
            linePoint(i, &point.x, &point.y);
            line.push_back(point);
            if (i < kDraws) {
                SDL_FRect rect { 0.0f, 0.0f, 8.0f, 8.0f };
                drawPosition(i, 8, &rect.x, &rect.y);
                rects.push_back(rect);
            }
        }
    }

    void sprite(int side, Image** image, SDL_Texture** texture, const char* name = nullptr)
    {
        SDL_Surface* picture = SDL_CreateSurface(side, side, SDL_PIXELFORMAT_ARGB8888);
        for (int y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(picture->pixels) + y * picture->pitch);
            for (int x = 0; x < side; ++x)
                row[x] = spritePixel(side, x, y);
        }
        ImageMgr* images = Main::Instance()->IImageMgr();
        *image = images->get(images->loadFromSurface(picture, name ? name : side == 8 ? "sprite8" : "sprite32"));
        *texture = SDL_CreateTextureFromSurface(renderer, picture);
        SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_BLEND);
        SDL_DestroySurface(picture);
        (*image)->render(0, nullptr, nullptr); // the image's texture exists before the timing starts
    }
};

EngineScene& scene()
{
    static auto* made = new EngineScene; // the engine quits SDL at exit
    return *made;
}

enum class Path { Layer, Image };

void draw(EngineScene& s, Scene which, Path path)
{
    SDL_Renderer* renderer = s.renderer;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const int side = which == Scene::Sprites8 ? 8 : 32;
    switch (which) {
    case Scene::Sprites8:
    case Scene::Sprites32: {
        SDL_Texture* texture = side == 8 ? s.texture8 : s.texture32;
        Image* image = side == 8 ? s.image8 : s.image32;
        for (int i = 0; i < kDraws; ++i) {
            SDL_FRect dst { 0.0f, 0.0f, float(side), float(side) };
            drawPosition(i, side, &dst.x, &dst.y);
            if (path == Path::Image)
                image->render(0, nullptr, &dst);
            else
                SDL_RenderTexture(renderer, texture, nullptr, &dst);
        }
        break;
    }
    case Scene::Scaled8:
        for (int i = 0; i < kDraws; ++i) {
            SDL_FRect dst { 0.0f, 0.0f, float(kScaledSide), float(kScaledSide) };
            drawPosition(i, kScaledSide, &dst.x, &dst.y);
            SDL_RenderTexture(renderer, s.nearest8, nullptr, &dst);
        }
        break;
    case Scene::Rects:
        for (int i = 0; i < kDraws; ++i) {
            const uint32_t colour = rectColour(i);
            SDL_SetRenderDrawColor(renderer, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour), 255);
            SDL_FRect rect { 0.0f, 0.0f, 8.0f, 8.0f };
            drawPosition(i, 8, &rect.x, &rect.y);
            SDL_RenderFillRect(renderer, &rect);
        }
        break;
    case Scene::RectList:
        SDL_SetRenderDrawColor(renderer, Uint8(kRectListColour >> 16), Uint8(kRectListColour >> 8),
            Uint8(kRectListColour), 255);
        SDL_RenderFillRects(renderer, s.rects.data(), int(s.rects.size()));
        break;
    case Scene::Polyline:
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderLines(renderer, s.line.data(), int(s.line.size()));
        break;
    }
}

uint64_t engineSceneHash(Scene which, Path path, bool coverage = false)
{
    EngineScene& s = scene();
    draw(s, which, path);
    SDL_Surface* shot = SDL_RenderReadPixels(s.renderer, nullptr);
    SDL_Surface* argb = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    SDL_DestroySurface(shot);
    SDL_RenderPresent(s.renderer);
    if (!argb || argb->w != kScreenW || argb->h != kScreenH)
        return 1;
    const uint64_t hash = coverage ? hashCoverage(argb->pixels, argb->w, argb->h, argb->pitch)
                                   : hashRows(argb->pixels, argb->w, argb->h, argb->pitch);
    SDL_DestroySurface(argb);
    return hash;
}

template <Scene which, Path path> void Engine(benchmark::State& state)
{
    EngineScene& s = scene();
    for (auto _ : state) {
        draw(s, which, path);
        SDL_RenderPresent(s.renderer);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// One engine frame and one plain SDL2 frame in turn, each timed on the thread's CPU clock: on a shared
// machine the load drifts between separate runs, while two frames in a row meet the same load. The
// counter `ratio` is the engine's time over SDL2's; the benchmark's own time covers both frames.
template <Scene which, Path path> void Paired(benchmark::State& state)
{
    EngineScene& s = scene();
    double engineTime = 0.0, sdl2Time = 0.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        draw(s, which, path);
        SDL_RenderPresent(s.renderer);
        const double middle = threadSeconds();
        sdl2Frame(which);
        const double end = threadSeconds();
        engineTime += middle - start;
        sdl2Time += end - middle;
    }
    state.counters["ratio"] = sdl2Time > 0.0 ? engineTime / sdl2Time : 0.0;
}

// Every engine path of every scene against the plain SDL2 frame; false after printing what differs.
bool screensAgree()
{
    struct Check {
        const char* label;
        Scene scene;
        Path path;
    };
    const Check checks[] = {
        { "8x8 sprites, layer", Scene::Sprites8, Path::Layer },
        { "8x8 sprites, Image::render", Scene::Sprites8, Path::Image },
        { "32x32 sprites, layer", Scene::Sprites32, Path::Layer },
        { "32x32 sprites, Image::render", Scene::Sprites32, Path::Image },
        { "rectangles, layer", Scene::Rects, Path::Layer },
        { "rectangle list, layer", Scene::RectList, Path::Layer },
        { "polyline, layer", Scene::Polyline, Path::Layer },
    };
    scene(); // the engine's screen comes first: it starts SDL
    bool agree = true;
    // Scaled nearest sprites cover the same pixels on both sides; SDL2 samples them elsewhere.
    const uint64_t scaled = engineSceneHash(Scene::Scaled8, Path::Layer, true);
    if (scaled != sdl2SceneCoverage(Scene::Scaled8)) {
        fprintf(stderr, "scaled sprites, layer: the pixels covered differ from plain SDL2's\n");
        agree = false;
    }
    for (const Check& check : checks) {
        const uint64_t engine = engineSceneHash(check.scene, check.path);
        const uint64_t plain = sdl2SceneHash(check.scene);
        if (engine != plain) {
            fprintf(stderr, "%s: screen hash %016llx, plain SDL2 %016llx\n", check.label, (unsigned long long)engine,
                (unsigned long long)plain);
            agree = false;
        }
    }
    return agree;
}

// A 160x120 screen of the layer and a 64x32 picture whose texels all differ.
struct FarScene {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    FarScene()
    {
        scene(); // the engine starts SDL
        window = SDL_CreateWindow("far copies", 160, 120, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
        texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 32)
                           : nullptr;
        if (!texture)
            std::abort();
        std::vector<Uint32> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back(0xFF000000u | Uint32(x * 4) << 16 | Uint32(y * 8) << 8 | Uint32(x ^ y));
        SDL_UpdateTexture(texture, nullptr, pixels.data(), 64 * 4);
    }
};

// One copy per iteration onto the 160x120 screen: the far destination {-10000, -5000, 20480, 10240}
// straight or turned 1 degree, or (Far false) the picture over the screen. `peak_MiB` is the most
// resident memory the copies added (the high-water mark is reset before them).
template <bool Far, int Degrees> void FarCopy(benchmark::State& state)
{
    static FarScene* made = new FarScene;
    FarScene& s = *made;
    const SDL_FRect dst = Far ? SDL_FRect { -10000.0f, -5000.0f, 20480.0f, 10240.0f } : SDL_FRect { 0, 0, 160, 120 };
    const bool reset = BenchSupport::resetPeakResident();
    const long before = BenchSupport::statusKiB("VmRSS");
    for (auto _ : state) {
        SDL_RenderTextureRotated(s.renderer, s.texture, nullptr, &dst, double(Degrees), nullptr, SDL_FLIP_NONE);
        SDL_RenderPresent(s.renderer);
    }
    if (reset)
        state.counters["peak_MiB"] = double(BenchSupport::statusKiB("VmHWM") - before) / 1024.0;
}

} // namespace

BENCHMARK(Engine<Scene::Sprites8, Path::Layer>)->Name("Sprites8/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Engine<Scene::Sprites8, Path::Image>)->Name("Sprites8/image")->Unit(benchmark::kMillisecond);
BENCHMARK(Engine<Scene::Sprites32, Path::Layer>)->Name("Sprites32/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Engine<Scene::Sprites32, Path::Image>)->Name("Sprites32/image")->Unit(benchmark::kMillisecond);
BENCHMARK(Engine<Scene::Rects, Path::Layer>)->Name("Rects/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Engine<Scene::RectList, Path::Layer>)->Name("RectList/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Engine<Scene::Polyline, Path::Layer>)->Name("Polyline/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Engine<Scene::Scaled8, Path::Layer>)->Name("Scaled8/layer")->Unit(benchmark::kMillisecond);

BENCHMARK(FarCopy<false, 0>)->Name("FarCopy/screen")->Unit(benchmark::kMillisecond);
BENCHMARK(FarCopy<true, 0>)->Name("FarCopy/straight")->Unit(benchmark::kMillisecond);
BENCHMARK(FarCopy<true, 1>)->Name("FarCopy/turned")->Unit(benchmark::kMillisecond);

BENCHMARK(Paired<Scene::Sprites8, Path::Layer>)->Name("Paired/Sprites8/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Paired<Scene::Sprites8, Path::Image>)->Name("Paired/Sprites8/image")->Unit(benchmark::kMillisecond);
BENCHMARK(Paired<Scene::Sprites32, Path::Layer>)->Name("Paired/Sprites32/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Paired<Scene::Sprites32, Path::Image>)->Name("Paired/Sprites32/image")->Unit(benchmark::kMillisecond);
BENCHMARK(Paired<Scene::Rects, Path::Layer>)->Name("Paired/Rects/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Paired<Scene::RectList, Path::Layer>)->Name("Paired/RectList/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Paired<Scene::Polyline, Path::Layer>)->Name("Paired/Polyline/layer")->Unit(benchmark::kMillisecond);
BENCHMARK(Paired<Scene::Scaled8, Path::Layer>)->Name("Paired/Scaled8/layer")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!screensAgree())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
