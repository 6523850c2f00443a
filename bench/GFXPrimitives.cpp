// Drawing cost of primitives into an image: 100,000 filled circles and 100,000 lines per run
// through GFX into a 640x480 image (software drawing into its surface), against the same shapes
// drawn by the software renderer's own primitives into a 640x480 target texture (filled circles
// as one renderer line per row). The per-shape time of each is reported as "per_shape".
// Then every primitive at the largest radius or size GFX takes, crossing a 640x360 screen and a
// 640x360 image: one shape per iteration, whose cost must follow what the target shows.
// Last, everyday primitives on a 1920x1080 screen, on the software renderer, OpenGL and OpenGL ES 2: each
// iteration draws a batch and reads one pixel back, so that a GPU renderer has finished it too.
#include "ConfigMgr.h"
#include "GFX.h"
#include "Image.h"
#include "Main.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

using namespace Tolvanex;

namespace {

constexpr int kShapes = 100000;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kRadius = 8.0f;
constexpr float kLineLength = 40.0f;
constexpr Uint32 kColour = 0xF0A040FFu; // opaque: no blending on either side
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 360;
constexpr float kHuge = kGFXMaxCoordinate;

struct Scene {
    GFX* gfx = nullptr;
    int imageId = 0;
    int wideImageId = 0; // 640x360, for the huge shapes
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("LP_NUM_THREADS", "0", 0); // Mesa's software GL draws on the calling thread
        Main* main = Main::Instance();
        gfx = main->IGFX();
        Screen* screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kScreenWidth, kScreenHeight);
        screen->show();
        renderer = screen->getRenderer();
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);

        SDL_Surface* canvas = SDL_CreateSurface(kWidth, kHeight, SDL_PIXELFORMAT_ARGB8888);
        imageId = main->IImageMgr()->loadFromSurface(canvas, "canvas");
        SDL_DestroySurface(canvas);
        SDL_Surface* wide = SDL_CreateSurface(kScreenWidth, kScreenHeight, SDL_PIXELFORMAT_ARGB8888);
        wideImageId = main->IImageMgr()->loadFromSurface(wide, "wide");
        SDL_DestroySurface(wide);
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

SDL_FPoint shapeAt(int i) { return SDL_FPoint { float((i * 37) % kWidth), float((i * 91) % kHeight) }; }

void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kShapes);
    state.counters["per_shape"] = benchmark::Counter(
        double(state.iterations()) * kShapes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CirclesFilledThroughGFX(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            s.gfx->circleFilled(at.x, at.y, kRadius, kColour, s.imageId);
        }
    }
    report(state);
}

void BM_CirclesFilledThroughRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_SetRenderTarget(s.renderer, s.target);
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(s.renderer, 0xF0, 0xA0, 0x40, 0xFF);
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            for (float dy = -kRadius; dy <= kRadius; dy += 1.0f) {
                const float half = std::sqrt(kRadius * kRadius - dy * dy);
                SDL_RenderLine(s.renderer, at.x - half, at.y + dy, at.x + half, at.y + dy);
            }
        }
        SDL_FlushRenderer(s.renderer); // the renderer queues draws: run them inside the timing
    }
    SDL_SetRenderTarget(s.renderer, nullptr);
    report(state);
}

void BM_LinesThroughGFX(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            s.gfx->line(at.x, at.y, at.x + kLineLength, at.y + kLineLength * 0.5f, kColour, s.imageId);
        }
    }
    report(state);
}

void BM_LinesThroughRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_SetRenderTarget(s.renderer, s.target);
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(s.renderer, 0xF0, 0xA0, 0x40, 0xFF);
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            SDL_RenderLine(s.renderer, at.x, at.y, at.x + kLineLength, at.y + kLineLength * 0.5f);
        }
        SDL_FlushRenderer(s.renderer);
    }
    SDL_SetRenderTarget(s.renderer, nullptr);
    report(state);
}

// The huge shapes, each placed so that its outline crosses the 640x360 target (a curve's far side
// at x = 420, a rounded rectangle's top arcs through y = 100).
enum HugeShape {
    kLine,
    kRect,
    kRectFilled,
    kRectRound,
    kRectFilledRound,
    kArc,
    kCircle,
    kCircleFilled,
    kEllipse,
    kEllipseFilled,
    kPolygon,
    kPolygonFilled,
};

const char* const kHugeNames[] = { "line", "rect", "rectFilled", "rectRound", "rectFilledRound", "arc", "circle",
    "circleFilled", "ellipse", "ellipseFilled", "polygon", "polygonFilled" };

// How a huge shape is drawn: its colour's alpha and the radius (or size) of curves.
struct HugeVariant {
    Uint8 alpha;
    float radius;
    const char* name;
};

const HugeVariant kHugeVariants[] = {
    { 255, kHuge, "" },
    { 128, kHuge, ", half-transparent" },
    { 255, 300000.25f, ", r 300000.25" },
    { 128, 300000.25f, ", half-transparent, r 300000.25" },
    { 128, 65536.0f, ", half-transparent, r 65536" },
};

bool drawHuge(GFX& gfx, int shape, int target, const HugeVariant& v)
{
    const Uint32 colour = (kColour & 0xFFFFFF00u) | v.alpha;
    const float r = v.radius;
    const float edge = 420.0f - r; // the centre of a curve whose right side crosses x = 420
    const float xs[] = { -kHuge, kHuge, 0.0f }, ys[] = { -kHuge, -kHuge * 0.5f, kHuge };
    switch (shape) {
    case kLine:
        return gfx.line(-kHuge, 180.0f, kHuge, 181.0f, colour, target);
    case kRect:
        return gfx.rect(100.0f, 50.0f, kHuge, kHuge, colour, target);
    case kRectFilled:
        return gfx.rectFilled(-kHuge, -kHuge, kHuge, kHuge, colour, target);
    case kRectRound:
        return gfx.rectRound(320.0f - r / 2, 100.0f, 320.0f + r / 2, std::min(100.0f + r, kHuge), r, colour, target);
    case kRectFilledRound:
        return gfx.rectFilledRound(320.0f - r / 2, 100.0f, 320.0f + r / 2, std::min(100.0f + r, kHuge), r, colour, target);
    case kArc:
        return gfx.arc(edge, 180.0f, r, 0.0f, 359.0f, colour, target);
    case kCircle:
        return gfx.circle(edge, 180.0f, r, colour, target);
    case kCircleFilled:
        return gfx.circleFilled(edge, 180.0f, r, colour, target);
    case kEllipse:
        return gfx.ellipse(edge, 180.0f, r, r / 2, colour, target);
    case kEllipseFilled:
        return gfx.ellipseFilled(edge, 180.0f, r, r / 2, colour, target);
    case kPolygon:
        return gfx.polygon(xs, ys, 3, colour, target);
    default:
        return gfx.polygonFilled(xs, ys, 3, colour, target);
    }
}

// One huge shape per iteration; arg 0: the shape, arg 1: 0 for the screen, 1 for the image, arg 2:
// the variant (alpha and radius). Screen draws are queued by the renderer, so each iteration flushes it.
void BM_HugeShape(benchmark::State& state)
{
    Scene& s = scene();
    const int shape = int(state.range(0));
    const bool image = state.range(1) != 0;
    const HugeVariant& variant = kHugeVariants[state.range(2)];
    const int target = image ? s.wideImageId : 0;
    state.SetLabel(std::string(kHugeNames[shape]) + (image ? " image" : " screen") + variant.name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawHuge(*s.gfx, shape, target, variant));
        if (!image)
            SDL_FlushRenderer(s.renderer);
    }
}

bool isCurve(int shape) { return shape == kRectRound || shape == kRectFilledRound || (shape >= kArc && shape <= kEllipseFilled); }

void hugeShapes(benchmark::internal::Benchmark* b)
{
    for (int variant = 0; variant < int(std::size(kHugeVariants)); ++variant) {
        for (int target = 0; target < 2; ++target) {
            for (int shape = kLine; shape <= kPolygonFilled; ++shape) {
                if (variant < 2 || isCurve(shape))
                    b->Args({ shape, target, variant });
            }
        }
    }
}

// --- Everyday primitives on a full-HD screen ------------------------------------------------------

constexpr int kFullWidth = 1920;
constexpr int kFullHeight = 1080;
constexpr Uint32 kHalf = 0xF0A04080u; // half-transparent: blended

enum Everyday {
    kDayLongLine,
    kDayDiagonal,
    kDayDiagonalHalf,
    kDaySmallDiagonalHalf,
    kDayShortLines,
    kDayPixels,
    kDayEllipse,
    kDayEllipseHalf,
    kDayCircles,
    kDayPolygon,
    kDayBigDisc,
    kDayBigDiscHalf,
    kDayShortLinesHalf,
    kDayDiscsHalf,
    kDayRectsHalf,
    kDayLongSlanted,
    kDayJustOverLong,
    kDayRects,
    kDayThinRects,
    kDayThinRectsHalf,
    kDayPartThinRects,
    kDayOutlines,
    kDayOutlinesHalf,
};

const char* const kEverydayNames[] = { "line 620x320", "diagonal 1920x1080", "diagonal 1920x1080, half-transparent",
    "diagonal 640x360, half-transparent", "200 lines 17x9", "200 setPixel", "ellipse 300x170",
    "ellipse 300x170, half-transparent", "200 circles r 8", "polygon outline", "filled circle r 500",
    "filled circle r 500, half-transparent", "1000 lines 3x2, half-transparent",
    "1000 filled circles r 3, half-transparent", "1000 filled rectangles 3x3, half-transparent",
    "slanted line 100000 px", "slanted line 4097 px", "1000 filled rectangles 3x3",
    "1000 filled rectangles of one row or column", "1000 filled rectangles of one row or column, half-transparent",
    "1000 filled rectangles of one row or column, part pixels", "1000 outlines 6x4",
    "1000 outlines 6x4, half-transparent" };

void drawEveryday(GFX& gfx, int row, int target)
{
    switch (row) {
    case kDayLongLine:
        gfx.line(300.0f, 200.0f, 920.0f, 520.0f, kColour, target);
        break;
    case kDayDiagonal:
        gfx.line(0.0f, 0.0f, 1919.0f, 1079.0f, kColour, target);
        break;
    case kDayDiagonalHalf:
        gfx.line(0.0f, 0.0f, 1919.0f, 1079.0f, kHalf, target);
        break;
    case kDaySmallDiagonalHalf:
        gfx.line(0.0f, 0.0f, 639.0f, 359.0f, kHalf, target);
        break;
    case kDayShortLines:
        for (int i = 0; i < 200; ++i) {
            const float x = float(40 + (i * 97) % 1800), y = float(30 + (i * 53) % 1000);
            gfx.line(x, y, x + 17.0f, y + 9.0f, kColour, target);
        }
        break;
    case kDayPixels:
        for (int i = 0; i < 200; ++i)
            gfx.setPixel(float(10 + (i * 97) % 1900), float(10 + (i * 53) % 1060), 0xFF40A0F0u, target);
        break;
    case kDayEllipse:
        gfx.ellipse(960.0f, 540.0f, 300.0f, 170.0f, kColour, target);
        break;
    case kDayEllipseHalf:
        gfx.ellipse(960.0f, 540.0f, 300.0f, 170.0f, kHalf, target);
        break;
    case kDayCircles:
        for (int i = 0; i < 200; ++i)
            gfx.circle(float(20 + (i * 97) % 1880), float(20 + (i * 53) % 1040), 8.0f, kColour, target);
        break;
    case kDayPolygon: {
        const float xs[] = { 200.0f, 1500.0f, 1700.0f, 900.0f, 300.0f, 100.0f };
        const float ys[] = { 100.0f, 150.0f, 800.0f, 1000.0f, 900.0f, 500.0f };
        gfx.polygon(xs, ys, 6, kColour, target);
        break;
    }
    case kDayBigDisc:
        gfx.circleFilled(960.0f, 540.0f, 500.0f, kColour, target);
        break;
    case kDayBigDiscHalf:
        gfx.circleFilled(960.0f, 540.0f, 500.0f, kHalf, target);
        break;
    case kDayShortLinesHalf:
        for (int i = 0; i < 1000; ++i) {
            const float x = float(20 + (i * 97) % 1880), y = float(20 + (i * 53) % 1040);
            gfx.line(x, y, x + 3.0f, y + 2.0f, kHalf, target);
        }
        break;
    case kDayDiscsHalf:
        for (int i = 0; i < 1000; ++i)
            gfx.circleFilled(float(20 + (i * 97) % 1880), float(20 + (i * 53) % 1040), 3.0f, kHalf, target);
        break;
    case kDayRectsHalf:
        for (int i = 0; i < 1000; ++i) {
            const float x = float(20 + (i * 97) % 1880), y = float(20 + (i * 53) % 1040);
            gfx.rectFilled(x, y, x + 3.0f, y + 3.0f, kHalf, target);
        }
        break;
    case kDayLongSlanted:
        // 100,000 pixels along, crossing the screen as its diagonal does
        gfx.line(-20000.0f, -11250.0f, 80000.0f, 45000.0f, kColour, target);
        break;
    case kDayJustOverLong:
        gfx.line(0.0f, 0.0f, 4097.0f, 2304.0f, kColour, target);
        break;
    case kDayRects:
        for (int i = 0; i < 1000; ++i) {
            const float x = float(20 + (i * 97) % 1880), y = float(20 + (i * 53) % 1040);
            gfx.rectFilled(x, y, x + 3.0f, y + 3.0f, kColour, target);
        }
        break;
    case kDayThinRects:
    case kDayThinRectsHalf:
    case kDayPartThinRects: {
        // a row, then a column, four pixels long
        const Uint32 colour = row == kDayThinRectsHalf ? kHalf : kColour;
        const float part = row == kDayPartThinRects ? 0.375f : 0.0f;
        for (int i = 0; i < 1000; ++i) {
            const float x = float(20 + (i * 97) % 1880) + part, y = float(20 + (i * 53) % 1040) + part;
            if (i % 2 == 0)
                gfx.rectFilled(x, y, x + 3.0f, y, colour, target);
            else
                gfx.rectFilled(x, y, x, y + 3.0f, colour, target);
        }
        break;
    }
    default:
        for (int i = 0; i < 1000; ++i) {
            const float x = float(20 + (i * 97) % 1880), y = float(20 + (i * 53) % 1040);
            gfx.rect(x, y, x + 6.0f, y + 4.0f, row == kDayOutlinesHalf ? kHalf : kColour, target);
        }
        break;
    }
}

// The full-HD screen, shown on the renderer asked for; null when the machine has none such.
Screen* fullScreen(eConfigRendererDriver driver)
{
    static Screen* screen = nullptr;
    if (!screen) {
        scene(); // the engine
        ConfigMgr* config = Main::Instance()->IConfigMgr();
        screen = config->get(config->create("full HD", 0));
        if (!screen)
            return nullptr;
        screen->setSize(kFullWidth, kFullHeight);
    }
    if (screen->status() != SS_SHOWN || screen->getDriverInUse() != driver) {
        screen->setDriver(driver);
        if (!screen->show() || screen->getDriverInUse() != driver)
            return nullptr;
    }
    return screen;
}

const eConfigRendererDriver kEverydayRenderers[] = { CRD_SOFTWARE, CRD_OPENGL, CRD_OPENGLES2 };
const char* const kEverydayRendererNames[] = { "software", "opengl", "opengles2" };

// arg 0: the row, arg 1: the renderer (0 software, 1 OpenGL, 2 OpenGL ES 2). The screen is cleared
// once; each iteration draws the batch and reads one pixel back.
void BM_Everyday(benchmark::State& state)
{
    const int row = int(state.range(0));
    const int on = int(state.range(1));
    Screen* screen = fullScreen(kEverydayRenderers[on]);
    if (!screen) {
        const std::string why = std::string("no ") + kEverydayRendererNames[on] + " renderer here";
        state.SkipWithError(why.c_str());
        return;
    }
    state.SetLabel(std::string(kEverydayNames[row]) + ", " + kEverydayRendererNames[on]);
    GFX& gfx = *Main::Instance()->IGFX();
    SDL_Renderer* renderer = screen->getRenderer();
    const int target = int(screen->getID());
    const SDL_Rect one { 0, 0, 1, 1 };
    screen->clear(0, 0, 0, 255);
    for (auto _ : state) {
        drawEveryday(gfx, row, target);
        SDL_Surface* back = SDL_RenderReadPixels(renderer, &one);
        benchmark::DoNotOptimize(back);
        SDL_DestroySurface(back);
    }
}

void everydayRows(benchmark::internal::Benchmark* b)
{
    for (int on = 0; on < 3; ++on) {
        for (int row = kDayLongLine; row <= kDayOutlinesHalf; ++row)
            b->Args({ row, on });
    }
}

} // namespace

BENCHMARK(BM_HugeShape)->Apply(hugeShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CirclesFilledThroughGFX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CirclesFilledThroughRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesThroughGFX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesThroughRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Everyday)->Apply(everydayRows)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
