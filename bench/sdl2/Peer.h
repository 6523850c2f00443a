// What a benchmark shares with its plain SDL2 counterpart, compiled apart (SDL2's and the engine's SDL
// headers cannot meet in one file): the scenes both sides draw and the hash their screens are compared by.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace TvzBench {

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;
constexpr int kDraws = 10000;

// One sprite's pixel as 0xAARRGGBB: colour and alpha gradients, so blending shows in every pixel.
inline uint32_t spritePixel(int side, int x, int y)
{
    const uint32_t step = uint32_t(256 / side);
    const uint32_t a = 128 + uint32_t(x) * (step / 2), r = uint32_t(x) * step, g = uint32_t(y) * step;
    return (a << 24) | (r << 16) | (g << 8) | 128u;
}

// Where draw i lands, spread over the screen, whole pixels.
inline void drawPosition(int i, int side, float* x, float* y)
{
    *x = float((i * 37) % (kScreenW - side));
    *y = float((i * 91) % (kScreenH - side));
}

// The colour of rectangle i as 0xRRGGBB.
inline uint32_t rectColour(int i) { return (uint32_t(i) * 2654435761u) >> 8; }

// The colour of the rectangle list, drawn in one call, as 0xRRGGBB.
constexpr uint32_t kRectListColour = 0x3C9FE1u;

// Point i of the polyline.
inline void linePoint(int i, float* x, float* y)
{
    *x = float((i * 53) % kScreenW);
    *y = float((i * 29) % kScreenH);
}

// FNV-1a over the rows of a 32-bit picture.
inline uint64_t hashRows(const void* pixels, int w, int h, int pitch)
{
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const unsigned char*>(pixels) + size_t(y) * size_t(pitch);
        for (size_t i = 0; i < size_t(w) * 4; ++i)
            hash = (hash ^ row[i]) * 1099511628211ull;
    }
    return hash;
}

// FNV-1a over which pixels of a 32-bit picture are not black: the pixels a scene covered, whatever
// colours its sampling gave them.
inline uint64_t hashCoverage(const void* pixels, int w, int h, int pitch)
{
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < h; ++y) {
        const auto* bytes = static_cast<const unsigned char*>(pixels) + size_t(y) * size_t(pitch);
        const auto* row = reinterpret_cast<const uint32_t*>(bytes);
        for (int x = 0; x < w; ++x)
            hash = (hash ^ ((row[x] & 0xFFFFFFu) != 0 ? 1u : 0u)) * 1099511628211ull;
    }
    return hash;
}

// The side the 8x8 sprites of the scaled scene are drawn at: one and a half pixels a texel, with
// nearest scaling.
constexpr int kScaledSide = 12;

// The calling thread's CPU time in seconds: two runs timed in turn with it meet the same machine load.
inline double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

enum class Scene { Sprites8, Sprites32, Rects, RectList, Polyline, Scaled8 };

// The plain SDL2 side (sdl2/*Sdl2.cpp): draws one frame of a scene on its own software renderer and
// hashes its screen read back as ARGB8888.
uint64_t sdl2SceneHash(Scene scene);
// The same frame's hashCoverage (for scenes whose colours SDL2 samples elsewhere by design).
uint64_t sdl2SceneCoverage(Scene scene);
// Draws and presents one frame of a scene with plain SDL2.
void sdl2Frame(Scene scene);

// bench_SurfaceBlit's plain SDL2 side: kDraws alpha-blended SDL_BlitSurface copies of a side x side
// ARGB8888 sprite onto a kScreenW x kScreenH ARGB8888 surface at drawPosition's places.
void sdl2BlendBlits(int side);

} // namespace TvzBench
