// Textured geometry whose texture coordinates leave [0, 1]: the texture repeats, each pixel shows the
// texel under its centre, and colours and blending are those of the same picture drawn as tiles.
#include "VideoFixture.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TvzTest;

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Four texels, each its own colour: red green over blue white.
constexpr Uint32 kQuarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
constexpr Rgba kQuarterColours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};

// A 640x480 target, the size the tilings are measured at.
class GeometryTest : public VideoTest
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        VideoTest::SetUp();
        window = SDL_CreateWindow("geometry", kWidth, kHeight, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        quarters = textureOf(2, 2, kQuarters);
        ASSERT_TRUE(SDL_SetTextureScaleMode(quarters, SDL_SCALEMODE_NEAREST));
    }
    void TearDown() override
    {
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        VideoTest::TearDown();
    }

    void clear(Uint8 r, Uint8 g, Uint8 b)
    {
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        ASSERT_TRUE(SDL_RenderClear(renderer)) << SDL_GetError();
    }
    SDL_Surface* frame()
    {
        SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
        EXPECT_NE(surface, nullptr) << SDL_GetError();
        return surface;
    }
    SDL_Texture* textureOf(int w, int h, const Uint32* pixels)
    {
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        EXPECT_NE(texture, nullptr) << SDL_GetError();
        if (texture) {
            EXPECT_TRUE(SDL_UpdateTexture(texture, nullptr, pixels, w * 4)) << SDL_GetError();
        }
        return texture;
    }

    // One quad over `rect`, texture coordinates u0..u1 across and v0..v1 down, one colour per corner
    // (top left, top right, bottom right, bottom left).
    bool quad(SDL_Texture* texture, const SDL_FRect& rect, float u0, float v0, float u1, float v1,
        const std::array<SDL_FColor, 4>& colours)
    {
        const SDL_Vertex vertices[4] = {{{rect.x, rect.y}, colours[0], {u0, v0}},
            {{rect.x + rect.w, rect.y}, colours[1], {u1, v0}},
            {{rect.x + rect.w, rect.y + rect.h}, colours[2], {u1, v1}},
            {{rect.x, rect.y + rect.h}, colours[3], {u0, v1}}};
        const int indices[6] = {0, 1, 2, 0, 2, 3};
        return SDL_RenderGeometry(renderer, texture, vertices, 4, indices, 6);
    }
    bool quad(SDL_Texture* texture, const SDL_FRect& rect, float u0, float v0, float u1, float v1,
        SDL_FColor colour = {1, 1, 1, 1})
    {
        return quad(texture, rect, u0, v0, u1, v1, {colour, colour, colour, colour});
    }

    // The same picture as `repeats` x `repeats` quads with coordinates in [0, 1], all in one call, each
    // corner coloured by `colourAt` (a function of the place over the whole rectangle, 0..1 each way).
    template <typename ColourAt>
    bool tiles(SDL_Texture* texture, const SDL_FRect& rect, int repeats, ColourAt colourAt)
    {
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
        for (int row = 0; row < repeats; ++row) {
            for (int column = 0; column < repeats; ++column) {
                const int first = int(vertices.size());
                for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                    const float sx = float(column + dx) / float(repeats), sy = float(row + dy) / float(repeats);
                    vertices.push_back(
                        {{rect.x + rect.w * sx, rect.y + rect.h * sy}, colourAt(sx, sy), {float(dx), float(dy)}});
                }
                for (int k : {0, 1, 2, 0, 2, 3})
                    indices.push_back(first + k);
            }
        }
        return SDL_RenderGeometry(
            renderer, texture, vertices.data(), int(vertices.size()), indices.data(), int(indices.size()));
    }

    // How many pixels of the frame show each of the four texels, and how many show none of them.
    std::array<long, 5> texelCounts()
    {
        SurfacePtr shot(frame());
        std::array<long, 5> counts{};
        for (int y = 0; y < shot->h; ++y) {
            for (int x = 0; x < shot->w; ++x) {
                const Rgba c = rgbAt(shot.get(), x, y);
                int which = 4;
                for (int i = 0; i < 4; ++i)
                    which = c == kQuarterColours[i] ? i : which;
                ++counts[size_t(which)];
            }
        }
        return counts;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* quarters = nullptr;
};

// The texel of a w-texel-wide repeating texture under coordinate u, nearest.
int texelAt(double u, int w)
{
    const double t = std::floor(u * w);
    return int(t - std::floor(t / w) * w);
}

TEST_F(GeometryTest, RepeatsGiveEveryTexelItsShareAsTilesDo)
{
    struct Case {
        const char* label;
        float from, to;  // the coordinates across and down the whole target
    };
    const Case cases[] = {
        {"twice", 0, 2},
        {"16 times", 0, 16},
        {"182 times", 0, 182},
        {"from minus 3 to 5", -3, 5},
        {"all below zero", -16, 0},
    };
    const SDL_FRect whole{0, 0, kWidth, kHeight};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // What nearest sampling at each pixel centre shows, counted.
        std::array<long, 5> expected{};
        for (int y = 0; y < kHeight; ++y) {
            const int row = texelAt(c.from + (y + 0.5) / kHeight * (c.to - c.from), 2);
            for (int x = 0; x < kWidth; ++x)
                ++expected[size_t(row * 2 + texelAt(c.from + (x + 0.5) / kWidth * (c.to - c.from), 2))];
        }
        clear(0, 0, 0);
        ASSERT_TRUE(quad(quarters, whole, c.from, c.from, c.to, c.to)) << SDL_GetError();
        const std::array<long, 5> drawn = texelCounts();
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(drawn[4], 0) << "pixels left undrawn";
        // The same tiles as quads of their own, where SDL2 draws such small quads whole: tiles of at
        // least 40x30 pixels.
        if (c.to - c.from > 16)
            continue;
        clear(0, 0, 0);
        ASSERT_TRUE(tiles(quarters, whole, int(c.to - c.from), [](float, float) { return SDL_FColor{1, 1, 1, 1}; }));
        const std::array<long, 5> tiled = texelCounts();
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(double(drawn[i]), double(tiled[i]), 0.01 * kWidth * kHeight / 4) << "texel " << i;
            EXPECT_NEAR(double(drawn[i]), kWidth * kHeight / 4.0, 0.01 * kWidth * kHeight / 4) << "texel " << i;
        }
    }
}

// Triangles of any shape, their coordinates one affine map of the place: each covered pixel shows the
// texel under its centre, a mesh covers its inside without holes, and a pixel on an edge two triangles
// share is drawn once (blending adds it once).
TEST_F(GeometryTest, TrianglesOfAnyShapeShowTheTexelUnderEachPixelOnce)
{
    // u = x / 20 - 3, v = y / 16 + 2: a texel every 10 pixels across and 8 down, never at a centre.
    const auto uvAt = [](double x, double y) { return SDL_FPoint{float(x / 20.0 - 3.0), float(y / 16.0 + 2.0)}; };
    const auto vertex = [&](float x, float y) { return SDL_Vertex{{x, y}, {1, 1, 1, 1}, uvAt(x, y)}; };
    struct Case {
        const char* label;
        std::vector<SDL_Vertex> triangles;
    };
    const SDL_FPoint centre{320, 240};
    std::vector<SDL_Vertex> fan;  // a hexagon of six triangles around the centre
    for (int i = 0; i < 6; ++i) {
        const double a0 = i * M_PI / 3, a1 = (i + 1) * M_PI / 3;
        fan.push_back(vertex(centre.x, centre.y));
        fan.push_back(vertex(float(centre.x + 200 * std::cos(a0)), float(centre.y + 200 * std::sin(a0))));
        fan.push_back(vertex(float(centre.x + 200 * std::cos(a1)), float(centre.y + 200 * std::sin(a1))));
    }
    const Case cases[] = {
        {"a diamond", {vertex(320, 20), vertex(600, 240), vertex(320, 460), vertex(320, 20), vertex(320, 460),
                          vertex(40, 240)}},
        {"a thin sliver", {vertex(10.3f, 5.7f), vertex(630.2f, 300.1f), vertex(12.9f, 40.4f)}},
        {"a hexagon fan", fan},
    };
    // Texels a quarter bright, added over black: a pixel added twice shows half bright.
    constexpr Uint32 kDim[4] = {0xFF400000u, 0xFF004000u, 0xFF000040u, 0xFF404040u};
    const Rgba dim[4] = {{64, 0, 0, 255}, {0, 64, 0, 255}, {0, 0, 64, 255}, {64, 64, 64, 255}};
    SDL_Texture* texture = textureOf(2, 2, kDim);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    ASSERT_TRUE(SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_ADD));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_RenderGeometry(renderer, texture, c.triangles.data(), int(c.triangles.size()), nullptr, 0))
            << SDL_GetError();
        SurfacePtr shot(frame());
        double area = 0;
        for (size_t t = 0; t < c.triangles.size(); t += 3) {
            const SDL_FPoint a = c.triangles[t].position, b = c.triangles[t + 1].position, d = c.triangles[t + 2].position;
            area += std::fabs(double(b.x - a.x) * (d.y - a.y) - double(b.y - a.y) * (d.x - a.x)) / 2;
        }
        long covered = 0, wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgba got = rgbAt(shot.get(), x, y);
                if (got == kBlack)
                    continue;
                ++covered;
                const SDL_FPoint uv = uvAt(x + 0.5, y + 0.5);
                const Rgba want = dim[texelAt(uv.y, 2) * 2 + texelAt(uv.x, 2)];
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " shows " << got << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Every pixel whose centre lies inside is covered once: the count is the area, up to the edges.
        EXPECT_NEAR(double(covered), area, 0.02 * area + 8);
    }
    // Inside the hexagon, well away from its rim, nothing is missing.
    SurfacePtr shot(frame());
    for (int y = 100; y < 380; y += 7) {
        for (int x = 180; x < 460; x += 7) {
            if (std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y) < 170) {
                EXPECT_NE(rgbAt(shot.get(), x, y), kBlack) << x << "," << y;
            }
        }
    }
    SDL_DestroyTexture(texture);
}

// Past [0, 1] the picture with its vertex colours and blend mode is the one the same tiles give drawn
// one by one (whose coordinates stay in [0, 1], drawn as before). One colour over translucent texels
// matches exactly, but for blending, where SDL2's own stretching copies (the tiles) round by one
// otherwise than its one-to-one copies; shades are compared over a white texture, as SDL2's triangles
// place texels half a pixel apart from copies, and may differ by the rounding of each tile's corners.
TEST_F(GeometryTest, ColoursAndBlendModesAreThoseOfTheTiles)
{
    constexpr Uint32 kTranslucent[4] = {0x80FF2000u, 0xFF10C040u, 0x403080FFu, 0xC8FFFFFFu};
    constexpr Uint32 kWhiteHalf[4] = {0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu};
    SDL_Texture* translucent = textureOf(2, 2, kTranslucent);
    SDL_Texture* whiteHalf = textureOf(2, 2, kWhiteHalf);
    ASSERT_TRUE(SDL_SetTextureScaleMode(translucent, SDL_SCALEMODE_NEAREST));
    ASSERT_TRUE(SDL_SetTextureScaleMode(whiteHalf, SDL_SCALEMODE_NEAREST));
    const SDL_BlendMode modes[] = {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD, SDL_BLENDMODE_MOD,
        SDL_BLENDMODE_MUL};
    struct Shade {
        const char* label;
        SDL_Texture* texture;
        SDL_FColor (*at)(float, float);
        int tolerance, blendTolerance;
    };
    const Shade shades[] = {
        {"white", translucent, [](float, float) { return SDL_FColor{1, 1, 1, 1}; }, 0, 1},
        {"one colour", translucent, [](float, float) { return SDL_FColor{1.0f, 0.5f, 0.25f, 0.75f}; }, 0, 1},
        {"red fading across, alpha down", whiteHalf,
            [](float x, float y) { return SDL_FColor{1 - x, 0.8f, x, 1 - y / 2}; }, 2, 2},
    };
    const SDL_FRect rect{0, 0, 160, 120};
    const SDL_FRect beside{320, 0, 160, 120};
    for (const SDL_BlendMode mode : modes) {
        for (const Shade& shade : shades) {
            SCOPED_TRACE(testing::Message() << "blend mode " << mode << ", " << shade.label);
            SDL_Texture* texture = shade.texture;
            ASSERT_TRUE(SDL_SetTextureBlendMode(texture, mode));
            const int tolerance = mode == SDL_BLENDMODE_BLEND ? shade.blendTolerance : shade.tolerance;
            clear(40, 80, 120);
            const std::array<SDL_FColor, 4> corners{shade.at(0, 0), shade.at(1, 0), shade.at(1, 1), shade.at(0, 1)};
            ASSERT_TRUE(quad(texture, rect, 0, 0, 4, 4, corners)) << SDL_GetError();
            ASSERT_TRUE(tiles(texture, beside, 4, shade.at)) << SDL_GetError();
            SurfacePtr shot(frame());
            int worst = 0, differing = 0;
            Rgba worstA, worstB;
            int worstX = 0, worstY = 0;
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 160; ++x) {
                    const Rgba a = rgbAt(shot.get(), x, y), b = rgbAt(shot.get(), 320 + x, y);
                    const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                    if (d > worst) {
                        worst = d;
                        worstA = a;
                        worstB = b;
                        worstX = x;
                        worstY = y;
                    }
                    differing += d != 0;
                }
            }
            EXPECT_LE(worst, tolerance) << differing << " pixels differ, the most at " << worstX << "," << worstY << ": "
                                        << worstA << " against the tiles' " << worstB;
        }
    }
    SDL_DestroyTexture(translucent);
    SDL_DestroyTexture(whiteHalf);
}

TEST_F(GeometryTest, LinearSamplingWrapsAcrossTheTexturesEdges)
{
    // Black | white, linear: the first pixel lies between the last texel of the repeat before (white)
    // and the first (black); clamping would show black there.
    constexpr Uint32 kBlackWhite[2] = {0xFF000000u, 0xFFFFFFFFu};
    SDL_Texture* texture = textureOf(2, 1, kBlackWhite);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR));
    clear(255, 0, 0);
    ASSERT_TRUE(quad(texture, SDL_FRect{0, 0, 64, 8}, 0, 0, 2, 1)) << SDL_GetError();
    SurfacePtr shot(frame());
    const Rgba first = rgbAt(shot.get(), 0, 4);
    EXPECT_TRUE(first.r == first.g && first.g == first.b && first.r > 100 && first.r < 140) << first;
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(rgbAt(shot.get(), x, 4), rgbAt(shot.get(), x + 32, 4)) << x;  // one period per repeat
    EXPECT_TRUE(near(rgbAt(shot.get(), 8, 4), Rgba{0, 0, 0, 255}, 10));        // by the black texel's centre
    EXPECT_TRUE(near(rgbAt(shot.get(), 24, 4), Rgba{255, 255, 255, 255}, 10)); // by the white one's
    EXPECT_EQ(rgbAt(shot.get(), 64, 4), (Rgba{255, 0, 0, 255}));               // nothing past the quad

    // One repeat, a whole repeat on, bilinear: its first pixel still blends in the texel past the
    // repeat's edge, as the first half of the draw over two repeats shows.
    clear(255, 0, 0);
    ASSERT_TRUE(quad(texture, SDL_FRect{0, 0, 32, 8}, 1, 0, 2, 1)) << SDL_GetError();
    {
        SurfacePtr shifted(frame());
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(rgbAt(shifted.get(), x, 4), rgbAt(shot.get(), x, 4)) << x;
    }

    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    ASSERT_TRUE(quad(texture, SDL_FRect{0, 0, 64, 8}, 0, 0, 2, 1)) << SDL_GetError();
    shot.reset(frame());
    EXPECT_EQ(rgbAt(shot.get(), 0, 4), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(rgbAt(shot.get(), 15, 4), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(rgbAt(shot.get(), 16, 4), (Rgba{255, 255, 255, 255}));
    SDL_DestroyTexture(texture);
}

TEST_F(GeometryTest, RepeatsKeepToTheClipScaleAndTarget)
{
    // Scaled by 2, clipped to the left half of a 32x32 area: the quad covers 64x64 pixels of which
    // the left 32 columns show.
    ASSERT_TRUE(SDL_SetRenderScale(renderer, 2, 2));
    const SDL_Rect clip{0, 0, 16, 32};
    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, &clip));
    clear(0, 0, 0);
    ASSERT_TRUE(quad(quarters, SDL_FRect{0, 0, 32, 32}, 0, 0, 4, 4)) << SDL_GetError();
    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, nullptr));
    ASSERT_TRUE(SDL_SetRenderScale(renderer, 1, 1));
    SurfacePtr shot(frame());
    // Each texel is 8 pixels wide: red green red green ... across the first row of texels.
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(rgbAt(shot.get(), x, 3), kQuarterColours[(x / 8) % 2]) << x;
    EXPECT_EQ(rgbAt(shot.get(), 3, 11), kQuarterColours[2]);
    EXPECT_EQ(rgbAt(shot.get(), 40, 3), kBlack);  // clipped away
    EXPECT_EQ(rgbAt(shot.get(), 3, 64), kBlack);  // past the quad

    // Onto a target texture, read back.
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 20, 20);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    clear(0, 0, 0);
    ASSERT_TRUE(quad(quarters, SDL_FRect{0, 0, 20, 20}, -1, -1, 1, 1)) << SDL_GetError();
    shot.reset(frame());
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
    ASSERT_EQ(shot->w, 20);
    for (int i = 0; i < 4; ++i) {
        const int x = (i % 2) * 5 + 2, y = (i / 2) * 5 + 2;
        EXPECT_EQ(rgbAt(shot.get(), x, y), kQuarterColours[i]) << x << "," << y;
        EXPECT_EQ(rgbAt(shot.get(), x + 10, y + 10), kQuarterColours[i]) << x + 10 << "," << y + 10;
    }
    SDL_DestroyTexture(target);
}

TEST_F(GeometryTest, TextureCoordinatesThatAreNoNumbersAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const SDL_FPoint bad[] = {{nan, 0}, {0, nan}, {inf, 0.5f}, {0.5f, -inf}};
    for (const SDL_FPoint uv : bad) {
        SCOPED_TRACE(testing::Message() << uv.x << "," << uv.y);
        clear(0, 0, 0);
        const SDL_Vertex triangle[3] = {{{0, 0}, {1, 1, 1, 1}, {0, 0}}, {{100, 0}, {1, 1, 1, 1}, uv},
            {{0, 100}, {1, 1, 1, 1}, {0, 1}}};
        SDL_ClearError();
        EXPECT_FALSE(SDL_RenderGeometry(renderer, quarters, triangle, 3, nullptr, 0));
        EXPECT_STRNE(SDL_GetError(), "");
        EXPECT_EQ(texelCounts()[4], long(kWidth) * kHeight) << "nothing is drawn";
    }
}

// Within a viewport the quad's place starts at the viewport's corner and nothing is drawn past it.
TEST_F(GeometryTest, RepeatsKeepToTheViewport)
{
    clear(0, 0, 0);
    const SDL_Rect viewport{100, 50, 40, 40};
    ASSERT_TRUE(SDL_SetRenderViewport(renderer, &viewport));
    // 10 pixels a repeat, 5 a texel, from 20 pixels before the viewport's corner.
    ASSERT_TRUE(quad(quarters, SDL_FRect{-20, -20, 200, 200}, 0, 0, 20, 20)) << SDL_GetError();
    ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
    SurfacePtr shot(frame());
    for (int y = 45; y < 95; ++y) {
        for (int x = 95; x < 145; ++x) {
            const bool inside = x >= 100 && x < 140 && y >= 50 && y < 90;
            const Rgba want = inside ? kQuarterColours[((y - 50) / 5 % 2) * 2 + (x - 100) / 5 % 2] : kBlack;
            ASSERT_EQ(rgbAt(shot.get(), x, y), want) << x << "," << y;
        }
    }
}

// Triangles far larger than the target, or far off it, draw what shows of them: the work and the
// memory follow the pixels shown, whatever the triangle's size or its number of repeats.
TEST_F(GeometryTest, HugeAndFarTrianglesDrawWhatShows)
{
    // Two million pixels across, a texel every 10 pixels: 10^10 repeats, shown on 640x480 pixels.
    const float reach = 1e6f;
    clear(0, 0, 0);
    ASSERT_TRUE(quad(quarters, SDL_FRect{-reach, -reach, 2 * reach, 2 * reach}, -reach / 20, -reach / 20, reach / 20,
        reach / 20))
        << SDL_GetError();
    SurfacePtr shot(frame());
    long wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba want = kQuarterColours[texelAt((y + 0.5) / 20, 2) * 2 + texelAt((x + 0.5) / 20, 2)];
            if (rgbAt(shot.get(), x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " shows " << rgbAt(shot.get(), x, y) << ", not " << want;
        }
    }
    EXPECT_EQ(wrong, 0);

    // Corners as far as a float goes: every pixel is drawn with some texel, none is left out.
    const float far = std::numeric_limits<float>::max();
    const SDL_Vertex widest[3] = {{{-far, -far}, {1, 1, 1, 1}, {0, 0}}, {{far, -far}, {1, 1, 1, 1}, {1e6f, 0}},
        {{0, far}, {1, 1, 1, 1}, {0, 1e6f}}};
    clear(0, 0, 0);
    ASSERT_TRUE(SDL_RenderGeometry(renderer, quarters, widest, 3, nullptr, 0)) << SDL_GetError();
    EXPECT_EQ(texelCounts()[4], 0);

    // Wholly off the target: nothing drawn, and no failure.
    const SDL_Vertex away[3] = {{{1e9f, 1e9f}, {1, 1, 1, 1}, {0, 0}}, {{2e9f, 1e9f}, {1, 1, 1, 1}, {4, 0}},
        {{1e9f, 2e9f}, {1, 1, 1, 1}, {0, 4}}};
    clear(0, 0, 0);
    ASSERT_TRUE(SDL_RenderGeometry(renderer, quarters, away, 3, nullptr, 0)) << SDL_GetError();
    EXPECT_EQ(texelCounts()[4], long(kWidth) * kHeight);
}

// Triangles of one call that cover the same pixels blend over each other in their order.
TEST_F(GeometryTest, OverlappingTrianglesBlendInTheirOrder)
{
    constexpr Uint32 kHalfWhite[1] = {0x80FFFFFFu};
    SDL_Texture* texture = textureOf(1, 1, kHalfWhite);
    ASSERT_TRUE(SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND));
    // Red, then green over it, then blue over both, each half covering.
    std::vector<SDL_Vertex> triangles;
    for (const SDL_FColor colour : {SDL_FColor{1, 0, 0, 1}, SDL_FColor{0, 1, 0, 1}, SDL_FColor{0, 0, 1, 1}}) {
        triangles.push_back({{0, 0}, colour, {0, 0}});
        triangles.push_back({{100, 0}, colour, {2, 0}});
        triangles.push_back({{0, 100}, colour, {0, 2}});
    }
    clear(0, 0, 0);
    ASSERT_TRUE(SDL_RenderGeometry(renderer, texture, triangles.data(), int(triangles.size()), nullptr, 0))
        << SDL_GetError();
    SurfacePtr shot(frame());
    EXPECT_TRUE(near(rgbAt(shot.get(), 10, 10), Rgba{32, 64, 128, 255}, 2)) << rgbAt(shot.get(), 10, 10);
    SDL_DestroyTexture(texture);
}

// A half-transparent repeated quad whose diagonal runs through pixel centres (a square): each of those
// pixels belongs to one of its two triangles, so every pixel of the quad blends once.
TEST_F(GeometryTest, AQuadsSharedDiagonalBlendsOnce)
{
    constexpr Uint32 kHalfWhite[4] = {0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu};
    SDL_Texture* texture = textureOf(2, 2, kHalfWhite);
    ASSERT_TRUE(SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND));
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    clear(0, 0, 0);
    ASSERT_TRUE(quad(texture, SDL_FRect{8, 8, 64, 64}, 0, 0, 2, 2)) << SDL_GetError();
    SurfacePtr shot(frame());
    const Rgba once = rgbAt(shot.get(), 9, 8);
    EXPECT_TRUE(near(once, Rgba{128, 128, 128, 255}, 1)) << once;
    int twice = 0;
    for (int y = 8; y < 72; ++y)
        for (int x = 8; x < 72; ++x)
            twice += rgbAt(shot.get(), x, y) != once;
    EXPECT_EQ(twice, 0) << "pixels blended other than once";
    EXPECT_EQ(rgbAt(shot.get(), 7, 7), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 72, 72), kBlack);
    SDL_DestroyTexture(texture);
}

// Every count that is not a whole number of triangles is refused and draws nothing, however small,
// whether the texture's coordinates repeat it or not; no vertices or no indices draw nothing and
// succeed; whole triangles draw.
TEST_F(GeometryTest, CountsOfNoWholeTrianglesAreRefused)
{
    const SDL_FColor white{1, 1, 1, 1};
    const int pattern[] = {0, 1, 2, 0, 2, 3, 0};  // over a quad's four vertices
    struct Case {
        std::string label;
        int vertices;
        std::vector<int> indices;
        bool indexed;
    };
    std::vector<Case> cases;
    for (int n = 0; n <= 7; ++n) {
        cases.push_back({std::to_string(n) + " vertices without indices", n, {}, false});
        cases.push_back({std::to_string(n) + " indices", 4, std::vector<int>(pattern, pattern + n), true});
    }
    cases.push_back({"2 vertices, 4 indices", 2, {0, 1, 0, 1}, true});
    for (const float reach : {1.0f, 3.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.label << ", coordinates to " << reach);
            std::vector<SDL_Vertex> vertices;
            for (int i = 0; i < std::max(c.vertices, 1); ++i) {
                const float x = float(10 + 40 * ((i + 1) / 2 % 2)), y = float(10 + 40 * (i / 2 % 2));
                vertices.push_back({{x, y}, white, {(x - 10) / 40 * reach, (y - 10) / 40 * reach}});
            }
            const int count = c.indexed ? int(c.indices.size()) : c.vertices;
            const bool whole = count % 3 == 0;
            const bool draws = whole && count > 0 && c.vertices >= 3;
            clear(0, 0, 0);
            SDL_ClearError();
            EXPECT_EQ(SDL_RenderGeometry(renderer, quarters, vertices.data(), c.vertices,
                          c.indexed ? (c.indices.empty() ? pattern : c.indices.data()) : nullptr,
                          int(c.indices.size())),
                whole);
            if (!whole) {
                const char* parameter = c.indexed ? "num_indices" : "num_vertices";
                EXPECT_NE(std::string(SDL_GetError()).find(parameter), std::string::npos) << SDL_GetError();
            }
            SurfacePtr shot(frame());
            EXPECT_EQ(rgbAt(shot.get(), 30, 20) != kBlack, draws) << rgbAt(shot.get(), 30, 20);
        }
    }
}

// Coordinates that stay within one repeat, some whole repeats on (a sprite taken from an atlas by a game
// whose coordinates keep growing), draw what the same draw with those repeats taken off draws, pixel
// for pixel: quads and slanted triangles, coloured, nearest and bilinear, at sizes where sampling the
// texel under each pixel's centre and SDL2's own sampling of the unshifted draw pick other texels.
TEST_F(GeometryTest, ShiftedByWholeRepeatsWithinOneRepeatDrawsAsUnshifted)
{
    constexpr int kSide = 16;
    std::vector<Uint32> atlas;
    for (int i = 0; i < kSide * kSide; ++i)
        atlas.push_back(0xFF000000u | (Uint32(i) * 2654435761u >> 8));
    SDL_Texture* texture = textureOf(kSide, kSide, atlas.data());
    ASSERT_NE(texture, nullptr);
    const SDL_FColor white{1, 1, 1, 1}, tint{1.0f, 0.5f, 0.25f, 1.0f};
    struct Case {
        const char* label;
        std::vector<SDL_Vertex> vertices;  // coordinates in [0, 1]
        float shiftU, shiftV;
        bool linear = false;
    };
    const auto sprite = [&](float x, float y, float w, float h, float u0, float v0, float u1, float v1, SDL_FColor c) {
        return std::vector<SDL_Vertex>{{{x, y}, c, {u0, v0}}, {{x + w, y}, c, {u1, v0}}, {{x + w, y + h}, c, {u1, v1}},
            {{x, y}, c, {u0, v0}}, {{x + w, y + h}, c, {u1, v1}}, {{x, y + h}, c, {u0, v1}}};
    };
    const Case cases[] = {
        {"a sprite of 3x5 texels over 32x29 pixels", sprite(10, 12, 32, 29, 0.375f, 0.3125f, 0.5625f, 0.625f, white),
            3, 5},
        {"a tinted sprite to the edge of the repeat", sprite(50, 7, 23, 40, 0.5f, 0.0f, 1.0f, 0.75f, tint), -2, 7},
        {"slanted triangles",
            {{{5, 3}, white, {0.1f, 0.2f}}, {{77, 20}, tint, {0.9f, 0.3f}}, {{30, 61}, white, {0.4f, 0.95f}},
                {{80, 70}, white, {0.05f, 0.05f}}, {{140, 90}, white, {0.7f, 0.2f}}, {{95, 130}, white, {0.3f, 0.8f}}},
            12, -4},
        {"a bilinear sprite", sprite(10, 12, 45, 37, 0.25f, 0.25f, 0.6875f, 0.75f, white), 3, 5, true},
        {"a whole repeat from edge to edge", sprite(30, 20, 51, 47, 0.0f, 0.0f, 1.0f, 1.0f, white), -1, 4},
        {"a sprite millions of repeats on", sprite(20, 30, 40, 33, 0.25f, 0.5f, 0.75f, 1.0f, white), 2097152,
            -4194304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_SetTextureScaleMode(texture, c.linear ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST));
        std::vector<SDL_Vertex> shifted = c.vertices;
        for (SDL_Vertex& v : shifted) {
            v.tex_coord.x += c.shiftU;
            v.tex_coord.y += c.shiftV;
        }
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_RenderGeometry(renderer, texture, c.vertices.data(), int(c.vertices.size()), nullptr, 0));
        SurfacePtr unshifted(frame());
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_RenderGeometry(renderer, texture, shifted.data(), int(shifted.size()), nullptr, 0))
            << SDL_GetError();
        SurfacePtr shot(frame());
        ASSERT_TRUE(unshifted && shot);
        int wrong = 0, drawn = 0;
        for (int y = 0; y < 160; ++y) {
            for (int x = 0; x < 160; ++x) {
                const Rgba want = rgbAt(unshifted.get(), x, y), got = rgbAt(shot.get(), x, y);
                drawn += want != kBlack;
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " shows " << got << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(drawn, 500);
    }
    SDL_DestroyTexture(texture);
}

// Coordinates across the edges of a larger texture's repeats show the texels under each pixel, nearest
// and bilinear (the texture's neighbour past its edge being its first texel again).
TEST_F(GeometryTest, PartsOfALargerTextureShowTheirTexels)
{
    constexpr int kSide = 8;
    std::vector<Uint32> grid;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            grid.push_back(0xFF000000u | Uint32(x * 32 + 16) << 16 | Uint32(y * 32 + 16) << 8 | Uint32((x + y) % 2 * 255));
    }
    SDL_Texture* texture = textureOf(kSide, kSide, grid.data());
    const auto texelColour = [&](int x, int y) {
        const Uint32 p = grid[size_t(y) * kSide + size_t(x)];
        return std::array<double, 3>{double(p >> 16 & 0xFF), double(p >> 8 & 0xFF), double(p & 0xFF)};
    };
    struct Case {
        const char* label;
        float u0, v0, u1, v1;
    };
    const Case cases[] = {
        {"across one edge", 3.75f, 5.5f, 4.25f, 5.875f},
        {"across the edges", 2.75f, -1.125f, 3.25f, -0.875f},
        {"most of a repeat and past it", 1.125f, 7.0625f, 2.0625f, 7.4375f},
    };
    constexpr int kSize = 64;
    for (const bool linear : {false, true}) {
        ASSERT_TRUE(SDL_SetTextureScaleMode(texture, linear ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.label << (linear ? ", bilinear" : ", nearest"));
            clear(0, 0, 0);
            ASSERT_TRUE(quad(texture, SDL_FRect{0, 0, kSize, kSize}, c.u0, c.v0, c.u1, c.v1)) << SDL_GetError();
            SurfacePtr shot(frame());
            int wrong = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const double u = (c.u0 + (x + 0.5) / kSize * (c.u1 - c.u0)) * kSide;
                    const double v = (c.v0 + (y + 0.5) / kSize * (c.v1 - c.v0)) * kSide;
                    std::array<double, 3> want{};
                    if (!linear) {
                        want = texelColour(texelAt(u / kSide, kSide), texelAt(v / kSide, kSide));
                    } else {
                        const double tu = u - 0.5, tv = v - 0.5, fu = tu - std::floor(tu), fv = tv - std::floor(tv);
                        const int x0 = texelAt(std::floor(tu) / kSide, kSide), y0 = texelAt(std::floor(tv) / kSide, kSide);
                        const int x1 = (x0 + 1) % kSide, y1 = (y0 + 1) % kSide;
                        for (size_t k = 0; k < 3; ++k) {
                            want[k] = texelColour(x0, y0)[k] * (1 - fu) * (1 - fv) + texelColour(x1, y0)[k] * fu * (1 - fv) +
                                      texelColour(x0, y1)[k] * (1 - fu) * fv + texelColour(x1, y1)[k] * fu * fv;
                        }
                    }
                    const Rgba got = rgbAt(shot.get(), x, y);
                    const Rgba expected{Uint8(want[0] + 0.5), Uint8(want[1] + 0.5), Uint8(want[2] + 0.5), 255};
                    if (!near(got, expected, 1) && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " shows " << got << ", not " << expected;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    SDL_DestroyTexture(texture);
}

} // namespace
