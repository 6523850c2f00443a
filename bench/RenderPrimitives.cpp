// The layer's point, line and rectangle calls on a 640x480 screen, one frame (clear, the draws,
// present) an iteration: a polyline of 10,000 slanted segments, 1,000 single lines, 10,000 points,
// 10,000 filled 4x4 rectangles, the same moved a quarter pixel with fractional sizes (every other one
// half a pixel wide), and the 4x4 ones as outlines. The renderer is SDL_RENDER_DRIVER's (software
// when unset). With TVZ_BENCH_ITERATIONS set each row runs exactly that many iterations, so that
// instruction counts of `frame` (valgrind --tool=callgrind --toggle-collect='*frame*') compare
// between builds.
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;
constexpr int kCount = 10000;
constexpr int kLines = 1000;

struct Scene {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::vector<SDL_FPoint> polyline;
    std::vector<SDL_FPoint> points;
    std::vector<SDL_FRect> rects;
    std::vector<SDL_FRect> fractional;

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LP_NUM_THREADS", "0", 0);  // Mesa's software GL draws on the calling thread
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO))
            std::abort();
        const char* driver = getenv("SDL_RENDER_DRIVER");
        window = SDL_CreateWindow("primitives", kScreenW, kScreenH, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, driver && *driver ? driver : "software") : nullptr;
        if (!renderer)
            std::abort();
        // Zigzags of about 20 pixels a segment, row after row; points and rectangles on a grid.
        for (int i = 0; i <= kCount; ++i)
            polyline.push_back({float(10 + (i * 13) % 600) + (i % 2 ? 0.5f : 0.0f), float(20 + (i / 46) % 440 + (i % 2) * 17)});
        for (int i = 0; i < kCount; ++i) {
            points.push_back({float((i * 7) % kScreenW), float((i * 7 / kScreenW * 3) % kScreenH)});
            rects.push_back({float((i * 9) % 636), float((i / 70 * 5) % 476), 4, 4});
            // Every other one half a pixel wide, the rest whole pixels and a half.
            fractional.push_back({ rects.back().x + 0.25f, rects.back().y + 0.25f, i % 2 ? 0.5f : 3.5f, 1.5f });
        }
    }
};

Scene& scene()
{
    static auto* made = new Scene;
    return *made;
}

enum class Row { Polyline, Lines, Points, FillRects, FractionalFillRects, Rects };

[[gnu::noinline]] void frame(Scene& s, Row row)
{
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_SetRenderDrawColor(s.renderer, 200, 220, 255, 255);
    switch (row) {
    case Row::Polyline:
        SDL_RenderLines(s.renderer, s.polyline.data(), int(s.polyline.size()));
        break;
    case Row::Lines:
        for (int i = 0; i < kLines; ++i)
            SDL_RenderLine(s.renderer, s.polyline[size_t(i)].x, s.polyline[size_t(i)].y, s.polyline[size_t(i) + 1].x,
                s.polyline[size_t(i) + 1].y);
        break;
    case Row::Points:
        SDL_RenderPoints(s.renderer, s.points.data(), int(s.points.size()));
        break;
    case Row::FillRects:
        SDL_RenderFillRects(s.renderer, s.rects.data(), int(s.rects.size()));
        break;
    case Row::FractionalFillRects:
        SDL_RenderFillRects(s.renderer, s.fractional.data(), int(s.fractional.size()));
        break;
    case Row::Rects:
        SDL_RenderRects(s.renderer, s.rects.data(), int(s.rects.size()));
        break;
    }
    SDL_RenderPresent(s.renderer);
}

template <Row row> void Draw(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        frame(s, row);
}

void fixedIterations(benchmark::internal::Benchmark* b)
{
    if (const char* n = getenv("TVZ_BENCH_ITERATIONS"))
        b->Iterations(std::atoi(n));
}

} // namespace

BENCHMARK(Draw<Row::Polyline>)->Name("Polyline/10000")->Apply(fixedIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Draw<Row::Lines>)->Name("Lines/1000")->Apply(fixedIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Draw<Row::Points>)->Name("Points/10000")->Apply(fixedIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Draw<Row::FillRects>)->Name("FillRects/10000")->Apply(fixedIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Draw<Row::FractionalFillRects>)
    ->Name("FractionalFillRects/10000")
    ->Apply(fixedIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Draw<Row::Rects>)->Name("Rects/10000")->Apply(fixedIterations)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
