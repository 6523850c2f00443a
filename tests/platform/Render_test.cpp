#include "ExactMapping.h"
#include "VideoFixture.h"

#include "support/AddressSpace.h"
#include "support/HeapInUse.h"
#include "support/Sanitizer.h"
#include "support/SegmentWalk.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace TvzTest;

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

constexpr Uint32 kArgbRed = 0xFFFF0000u;
constexpr Uint32 kArgbGreen = 0xFF00FF00u;
constexpr Uint32 kArgbBlue = 0xFF0000FFu;
constexpr Uint32 kArgbWhite = 0xFFFFFFFFu;

TEST_F(RenderTest, SoftwareRendererIsListedAndNamed)
{
    bool listed = false;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i)
        listed = listed || strcmp(SDL_GetRenderDriver(i), "software") == 0;
    EXPECT_TRUE(listed);
    EXPECT_STREQ(SDL_GetRendererName(renderer), "software");
    EXPECT_EQ(SDL_GetRenderer(window), renderer);
    EXPECT_EQ(SDL_GetRenderWindow(renderer), window);
    int w = 0, h = 0;
    ASSERT_TRUE(SDL_GetRenderOutputSize(renderer, &w, &h));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    const SDL_PropertiesID props = SDL_GetRendererProperties(renderer);
    EXPECT_STREQ(SDL_GetStringProperty(props, SDL_PROP_RENDERER_NAME_STRING, ""), "software");
    EXPECT_TRUE(SDL_HasProperty(props, SDL_PROP_RENDERER_VSYNC_NUMBER));
    // one renderer per window
    EXPECT_EQ(SDL_CreateRenderer(window, "software"), nullptr);
}

TEST_F(RenderTest, RefusesBadInputWithAnError)
{
    SDL_ClearError();
    EXPECT_FALSE(SDL_RenderClear(nullptr));
    EXPECT_STRNE(SDL_GetError(), "");
    EXPECT_EQ(SDL_RenderReadPixels(nullptr, nullptr), nullptr);
    EXPECT_FALSE(SDL_SetRenderLogicalPresentation(renderer, 0, 10, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    EXPECT_FALSE(SDL_SetRenderLogicalPresentation(renderer, 10, 10, SDL_RendererLogicalPresentation(7)));
    EXPECT_FALSE(SDL_RenderTexture(renderer, nullptr, nullptr, nullptr));
    EXPECT_EQ(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_UNKNOWN, SDL_TEXTUREACCESS_STATIC, 4, 4), nullptr);
    EXPECT_EQ(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 0, 4), nullptr);
    SDL_Texture* plain = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    EXPECT_FALSE(SDL_SetRenderTarget(renderer, plain));  // not a target texture
    SDL_DestroyTexture(plain);
    EXPECT_FALSE(SDL_SetTextureColorMod(plain, 1, 2, 3));  // destroyed

    SDL_Window* other = SDL_CreateWindow("other", 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SDL_CreateRenderer(other, "no-such-driver"), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
    SDL_DestroyWindow(other);
}

TEST_F(RenderTest, PrimitivesLandOnTheirPixels)
{
    SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
    ASSERT_TRUE(SDL_RenderPoint(renderer, 3, 2));
    SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
    ASSERT_TRUE(SDL_RenderLine(renderer, 0, 10, 9, 10));
    SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
    const SDL_FRect outline{20, 20, 5, 4};
    ASSERT_TRUE(SDL_RenderRect(renderer, &outline));
    fill(SDL_FRect{40, 5, 3, 2}, 255, 255, 255);
    const SDL_FPoint polyline[] = {{30, 40}, {34, 40}, {34, 44}};
    SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
    ASSERT_TRUE(SDL_RenderLines(renderer, polyline, 3));

    SurfacePtr shot(frame());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->w, kWidth);
    EXPECT_EQ(shot->h, kHeight);
    EXPECT_EQ(rgbAt(shot.get(), 3, 2), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 4, 2), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 0, 10), kGreen);
    EXPECT_EQ(rgbAt(shot.get(), 9, 10), kGreen);  // both ends drawn
    EXPECT_EQ(rgbAt(shot.get(), 10, 10), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 20, 20), kBlue);
    EXPECT_EQ(rgbAt(shot.get(), 24, 23), kBlue);
    EXPECT_EQ(rgbAt(shot.get(), 22, 21), kBlack);  // outline only
    EXPECT_EQ(rgbAt(shot.get(), 25, 20), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 40, 5), kWhite);
    EXPECT_EQ(rgbAt(shot.get(), 42, 6), kWhite);
    EXPECT_EQ(rgbAt(shot.get(), 43, 6), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 32, 40), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 34, 42), kRed);
}

TEST_F(RenderTest, ReadPixelsTakesARectangleClippedToTheTarget)
{
    fill(SDL_FRect{10, 10, 2, 2}, 0, 0, 255);
    const SDL_Rect inside{10, 10, 4, 3};
    SurfacePtr part(SDL_RenderReadPixels(renderer, &inside));
    ASSERT_TRUE(part) << SDL_GetError();
    EXPECT_EQ(part->w, 4);
    EXPECT_EQ(part->h, 3);
    EXPECT_EQ(rgbAt(part.get(), 1, 1), kBlue);
    EXPECT_EQ(rgbAt(part.get(), 2, 2), kBlack);

    const SDL_Rect overhang{kWidth - 2, kHeight - 3, 10, 10};
    SurfacePtr corner(SDL_RenderReadPixels(renderer, &overhang));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->w, 2);
    EXPECT_EQ(corner->h, 3);
    const SDL_Rect outside{kWidth + 5, 0, 4, 4};
    EXPECT_EQ(SDL_RenderReadPixels(renderer, &outside), nullptr);

    // a viewport limits the read and moves the drawing
    const SDL_Rect viewport{8, 4, 16, 12};
    ASSERT_TRUE(SDL_SetRenderViewport(renderer, &viewport));
    fill(SDL_FRect{0, 0, 1, 1}, 0, 255, 0);
    SurfacePtr inViewport(frame());
    ASSERT_TRUE(inViewport);
    EXPECT_EQ(inViewport->w, 16);
    EXPECT_EQ(inViewport->h, 12);
    EXPECT_EQ(rgbAt(inViewport.get(), 0, 0), kGreen);
    EXPECT_EQ(rgbAt(inViewport.get(), 2, 6), kBlue);  // the target's (10, 10)
}

// A viewport is given in render coordinates: the render scale applies to it as to drawing, and the
// viewport query gives it back as set (without one, the output over the scale). Window points map
// through the scale first, then the viewport's offset.
TEST_F(RenderTest, ViewportsScaleWithTheRenderScale)
{
    struct Case {
        const char* label;
        bool viewport;
        SDL_Rect set;  // in render coordinates
        float scale;
        SDL_Rect expectedQuery;
        SDL_Rect expectedPixels;  // where a fill of {40, 30, 16, 20} lands
    };
    const Case cases[] = {
        // the fill's pixels {20, 15, 8, 10}, cut by the viewport's {0, 0, 32, 24}
        {"whole size at half scale", true, {0, 0, kWidth, kHeight}, 0.5f, {0, 0, kWidth, kHeight}, {20, 15, 8, 9}},
        // moved by the viewport's pixel offset {4, 2}, cut at its far corner {36, 26}
        {"offset at half scale", true, {8, 4, kWidth, kHeight}, 0.5f, {8, 4, kWidth, kHeight}, {24, 17, 8, 9}},
        {"none at half scale", false, {}, 0.5f, {0, 0, 2 * kWidth, 2 * kHeight}, {20, 15, 8, 10}},
        // the output over the scale is 170.67 x 128: the part column still shows, so it counts
        {"none at three eighths", false, {}, 0.375f, {0, 0, 171, 128}, {15, 11, 6, 7}},
        // at double scale the fill's {80, 60, 32, 40} starts past the viewport's {0, 0, 44, 36}
        {"part at double scale", true, {0, 0, 22, 18}, 2.0f, {0, 0, 22, 18}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, c.viewport ? &c.set : nullptr));
        ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
        EXPECT_EQ(SDL_RenderViewportSet(renderer), c.viewport);
        SDL_Rect query{};
        ASSERT_TRUE(SDL_GetRenderViewport(renderer, &query));
        EXPECT_TRUE(SDL_RectsEqual(&query, &c.expectedQuery))
            << query.x << "," << query.y << " " << query.w << "x" << query.h;
        fill(SDL_FRect{40, 30, 16, 20}, 255, 255, 255);
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
        ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const SDL_Point p{x, y};
                ASSERT_EQ(rgbAt(shot.get(), x, y), SDL_PointInRect(&p, &c.expectedPixels) ? kWhite : kBlack)
                    << x << "," << y;
            }
        }
    }
    // Under a fractional scale a viewport's edges fall inside pixels: its scaled position is taken down
    // to a whole pixel and its scaled size up, each on its own, and a fill reaching past it shows those.
    struct Part {
        const char* label;
        SDL_Rect set;
        float scale;
        SDL_Rect expectedPixels;
    };
    const Part parts[] = {
        // 1.5 to 6: rounding both edges would give pixels 2 to 5
        {"both edges in a pixel at 1.5", {1, 1, 3, 3}, 1.5f, {1, 1, 5, 5}},
        // 2.5 to 5: rounding would give pixels 3 and 4
        {"one unit at 2.5", {1, 1, 1, 1}, 2.5f, {2, 2, 3, 3}},
        {"whole pixels at 1.5", {2, 4, 4, 2}, 1.5f, {3, 6, 6, 3}},
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(p.label);
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, &p.set));
        ASSERT_TRUE(SDL_SetRenderScale(renderer, p.scale, p.scale));
        fill(SDL_FRect{-10, -10, 100, 100}, 255, 255, 255);
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
        ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) {
                const SDL_Point at{x, y};
                ASSERT_EQ(rgbAt(shot.get(), x, y), SDL_PointInRect(&at, &p.expectedPixels) ? kWhite : kBlack)
                    << x << "," << y;
            }
        }
    }
    const SDL_Rect offset{8, 4, 20, 20};
    ASSERT_TRUE(SDL_SetRenderViewport(renderer, &offset));
    ASSERT_TRUE(SDL_SetRenderScale(renderer, 2.0f, 2.0f));
    float x = 0, y = 0;
    ASSERT_TRUE(SDL_RenderCoordinatesFromWindow(renderer, 24, 12, &x, &y));
    EXPECT_FLOAT_EQ(x, 24 / 2.0f - 8);
    EXPECT_FLOAT_EQ(y, 12 / 2.0f - 4);
}

// Texture columns red, green, blue, white.
const Uint32 kStripe[4] = {kArgbRed, kArgbGreen, kArgbBlue, kArgbWhite};

TEST_F(RenderTest, FractionalSourceRectanglesAreSampledWhereTheyLie)
{
    SDL_Texture* texture = textureOf(4, 1, kStripe);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    struct Case {
        const char* label;
        SDL_FRect src;
        Rgba expected[4];  // the four destination pixels
    };
    const Case cases[] = {
        {"whole pixels", {1, 0, 2, 1}, {kGreen, kGreen, kBlue, kBlue}},
        // truncating 0.5 to 0 would shift the picture by half a texel: red, red, green, green
        {"half texel in", {0.5f, 0, 2, 1}, {kRed, kGreen, kGreen, kBlue}},
        {"one and a half in", {1.5f, 0, 2, 1}, {kGreen, kBlue, kBlue, kWhite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        const SDL_FRect dst{0, 0, 4, 1};
        ASSERT_TRUE(SDL_RenderTexture(renderer, texture, &c.src, &dst)) << SDL_GetError();
        SurfacePtr shot(frame());
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(rgbAt(shot.get(), x, 0), c.expected[x]) << "x " << x;
    }
}

// A nearest copy scaled in pixels shows in each pixel the texel under the pixel's centre (the texel
// after an edge when the centre lies on it); sampling at the pixel's corner, or SDL2's stepping from
// the centre, picks the texel before at these sizes. The same on a texture target, under a render
// scale, flipped, and after the texture's texels change.
TEST_F(RenderTest, NearestScalingTakesTheTexelUnderEachPixelsCentre)
{
    constexpr Uint32 kArgbBlack = 0xFF000000u;
    const Uint32 blackWhite[2] = {kArgbBlack, kArgbWhite};
    SDL_Texture* pair = textureOf(2, 1, blackWhite);
    SDL_Texture* column = textureOf(1, 2, blackWhite);
    SDL_Texture* stripe = textureOf(4, 1, kStripe);
    ASSERT_TRUE(pair && column && stripe);
    for (SDL_Texture* t : {pair, column, stripe})
        ASSERT_TRUE(SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST));
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 16, 16);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    struct Case {
        const char* label;
        SDL_Texture* texture;
        SDL_FRect dst;  // in render coordinates
        std::vector<Rgba> expected;  // along the destination's row (its column for the column texture)
        SDL_FlipMode flip = SDL_FLIP_NONE;
        float scale = 1.0f;
        bool onTarget = false;
    };
    const Case cases[] = {
        {"two texels into three pixels", pair, {1, 1, 3, 1}, {kBlack, kWhite, kWhite}},
        {"two texels into five pixels", pair, {1, 1, 5, 1}, {kBlack, kBlack, kWhite, kWhite, kWhite}},
        {"two texels into one pixel", pair, {1, 1, 1, 1}, {kWhite}},
        {"two rows into three", column, {1, 1, 1, 3}, {kBlack, kWhite, kWhite}},
        {"four texels into two pixels", stripe, {1, 1, 2, 1}, {kGreen, kWhite}},
        {"four texels into three pixels", stripe, {1, 1, 3, 1}, {kRed, kBlue, kWhite}},
        {"four texels into six pixels", stripe, {1, 1, 6, 1}, {kRed, kGreen, kGreen, kBlue, kWhite, kWhite}},
        {"mirrored into three pixels", pair, {1, 1, 3, 1}, {kWhite, kWhite, kBlack}, SDL_FLIP_HORIZONTAL},
        {"two units at render scale 1.5", pair, {1, 1, 2, 1}, {kBlack, kWhite, kWhite}, SDL_FLIP_NONE, 1.5f},
        {"on a texture target", pair, {1, 1, 3, 1}, {kBlack, kWhite, kWhite}, SDL_FLIP_NONE, 1.0f, true},
        {"reduced on a texture target", stripe, {1, 1, 2, 1}, {kGreen, kWhite}, SDL_FLIP_NONE, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_SetRenderTarget(renderer, c.onTarget ? target : nullptr));
        clear(0, 0, 255);
        ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
        ASSERT_TRUE(SDL_RenderTextureRotated(renderer, c.texture, nullptr, &c.dst, 0.0, nullptr, c.flip))
            << SDL_GetError();
        ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        // The pixels start at the destination's corner, one pixel in after the scale (1.5 truncated).
        const int first = 1, count = int(c.expected.size());
        const bool down = c.texture == column;
        for (int i = -1; i <= count; ++i) {
            const Rgba want = i >= 0 && i < count ? c.expected[size_t(i)] : kBlue;
            const int x = down ? first : first + i, y = down ? first + i : first;
            EXPECT_EQ(rgbAt(shot.get(), x, y), want) << "pixel " << i;
        }
    }
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));

    // Modulated and blended: the modulation applies to the texel under the centre.
    ASSERT_TRUE(SDL_SetTextureColorMod(pair, 255, 128, 0));
    ASSERT_TRUE(SDL_SetTextureAlphaMod(pair, 128));
    ASSERT_TRUE(SDL_SetTextureBlendMode(pair, SDL_BLENDMODE_BLEND));
    clear(0, 0, 0);
    const SDL_FRect one{1, 1, 1, 1};
    const SDL_FRect threeBelow{1, 3, 3, 1};
    ASSERT_TRUE(SDL_RenderTexture(renderer, pair, nullptr, &one));
    ASSERT_TRUE(SDL_RenderTexture(renderer, pair, nullptr, &threeBelow));
    {
        SurfacePtr shot(frame());
        const Rgba modulated{128, 64, 0, 255};
        EXPECT_TRUE(near(rgbAt(shot.get(), 1, 1), modulated, 2)) << rgbAt(shot.get(), 1, 1);
        EXPECT_EQ(rgbAt(shot.get(), 1, 3), kBlack);
        EXPECT_TRUE(near(rgbAt(shot.get(), 2, 3), modulated, 2)) << rgbAt(shot.get(), 2, 3);
        EXPECT_TRUE(near(rgbAt(shot.get(), 3, 3), modulated, 2)) << rgbAt(shot.get(), 3, 3);
    }
    ASSERT_TRUE(SDL_SetTextureColorMod(pair, 255, 255, 255));
    ASSERT_TRUE(SDL_SetTextureAlphaMod(pair, 255));
    ASSERT_TRUE(SDL_SetTextureBlendMode(pair, SDL_BLENDMODE_NONE));

    // Blended without modulation, a scaled copy rounds as SDL3's do: half-transparent white over black
    // gives 128 (SDL2's one-to-one shortcut gives 127); a modulation set later changes what it gives.
    {
        const Uint32 halfWhite[2] = {0x80FFFFFFu, 0x80FFFFFFu};
        SDL_Texture* half = textureOf(2, 1, halfWhite);
        ASSERT_NE(half, nullptr);
        ASSERT_TRUE(SDL_SetTextureScaleMode(half, SDL_SCALEMODE_NEAREST));
        ASSERT_TRUE(SDL_SetTextureBlendMode(half, SDL_BLENDMODE_BLEND));
        const SDL_FRect across{1, 1, 3, 1};
        for (const Uint8 red : {Uint8(255), Uint8(200)}) {
            ASSERT_TRUE(SDL_SetTextureColorMod(half, red, 255, 255));
            clear(0, 0, 0);
            ASSERT_TRUE(SDL_RenderTexture(renderer, half, nullptr, &across));
            SurfacePtr shot(frame());
            const Rgba want{Uint8(red == 255 ? 128 : 100), 128, 128, 255};
            for (int x = 1; x <= 3; ++x)
                EXPECT_EQ(rgbAt(shot.get(), x, 1), want) << "pixel " << x << ", red " << int(red);
            EXPECT_EQ(rgbAt(shot.get(), 4, 1), kBlack);
        }
        SDL_DestroyTexture(half);
    }

    // New texels, uploaded or drawn, show in the next scaled copy.
    const SDL_FRect three{1, 1, 3, 1};
    const Uint32 whiteBlack[2] = {kArgbWhite, kArgbBlack};
    ASSERT_TRUE(SDL_RenderTexture(renderer, pair, nullptr, &three));
    ASSERT_TRUE(SDL_UpdateTexture(pair, nullptr, whiteBlack, 8));
    clear(0, 0, 255);
    ASSERT_TRUE(SDL_RenderTexture(renderer, pair, nullptr, &three));
    {
        SurfacePtr shot(frame());
        EXPECT_EQ(rgbAt(shot.get(), 1, 1), kWhite);
        EXPECT_EQ(rgbAt(shot.get(), 2, 1), kBlack);
        EXPECT_EQ(rgbAt(shot.get(), 3, 1), kBlack);
    }
    ASSERT_TRUE(SDL_SetTextureScaleMode(target, SDL_SCALEMODE_NEAREST));
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    clear(255, 0, 0);
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
    const SDL_FRect reduced{1, 1, 8, 8};
    ASSERT_TRUE(SDL_RenderTexture(renderer, target, nullptr, &reduced));
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    clear(0, 255, 0);
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
    clear(0, 0, 255);
    ASSERT_TRUE(SDL_RenderTexture(renderer, target, nullptr, &reduced));
    {
        SurfacePtr shot(frame());
        EXPECT_EQ(rgbAt(shot.get(), 4, 4), kGreen);
    }
    SDL_DestroyTexture(target);
    for (SDL_Texture* t : {pair, column, stripe})
        SDL_DestroyTexture(t);
}

// Every renderer the machine offers takes the texel under each pixel's centre when it scales a nearest
// copy, the texel after the edge where a centre falls on one (two texels into one pixel, or into three):
// on the window and on a texture target, mirrored too, modulated as the texture is.
TEST_F(VideoTest, EveryRendererScalesNearestByPixelCentres)
{
    const Uint8 blackWhite[8] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // RGBA32
    struct Case {
        const char* label;
        SDL_FRect dst;
        std::vector<Rgba> expected;  // along the row from the destination's corner
        SDL_FlipMode flip = SDL_FLIP_NONE;
        bool gpuOnly = false;  // the software renderer puts a copy at whole pixels first
    };
    const Case cases[] = {
        {"two texels into one pixel", {0, 0, 1, 1}, {kWhite}},
        {"two texels into three pixels", {0, 0, 3, 1}, {kBlack, kWhite, kWhite}},
        {"mirrored into three pixels", {0, 0, 3, 1}, {kWhite, kWhite, kBlack}, SDL_FLIP_HORIZONTAL},
        {"two texels into five pixels", {0, 0, 5, 1}, {kBlack, kBlack, kWhite, kWhite, kWhite}},
        {"one to one", {0, 0, 2, 1}, {kBlack, kWhite}},
        // Far upscaled: only the middle one of 301 centres (texel 1.0) ties, its neighbours are 1/301 off.
        {"two texels into 301 pixels, around the middle", {-147, 0, 301, 1},
            {kBlack, kBlack, kBlack, kWhite, kWhite, kWhite, kWhite}},
        // No tie: the centres lie 0.4, 1.4 and 2.4 pixels into the copy (texels 0.27, 0.93 and 1.6).
        {"two texels into three pixels a tenth of a pixel on", {0.1f, 0, 3, 1}, {kBlack, kBlack, kWhite},
            SDL_FLIP_NONE, true},
    };
    int tried = 0;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        const std::string name = SDL_GetRenderDriver(i);
        const DriverBlocksIgnored ignored(name != "software");
        SDL_Window* window = SDL_CreateWindow("nearest", 8, 8, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_Renderer* renderer = SDL_CreateRenderer(window, name.c_str());
        if (!renderer) {
            SDL_DestroyWindow(window);
            continue;  // a driver this machine lists but cannot run
        }
        ++tried;
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 2, 1);
        SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
        ASSERT_TRUE(texture && target) << SDL_GetError();
        ASSERT_TRUE(SDL_UpdateTexture(texture, nullptr, blackWhite, 8));
        ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
        for (const bool onTarget : {false, true}) {
            for (const Case& c : cases) {
                if (c.gpuOnly && name == "software")
                    continue;
                SCOPED_TRACE(testing::Message() << name << ", " << c.label << (onTarget ? ", on a texture" : ""));
                ASSERT_TRUE(SDL_SetRenderTarget(renderer, onTarget ? target : nullptr));
                SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
                ASSERT_TRUE(SDL_RenderClear(renderer));
                ASSERT_TRUE(SDL_RenderTextureRotated(renderer, texture, nullptr, &c.dst, 0.0, nullptr, c.flip))
                    << SDL_GetError();
                SurfacePtr shot(SDL_RenderReadPixels(renderer, nullptr));
                ASSERT_TRUE(shot) << SDL_GetError();
                for (size_t x = 0; x < c.expected.size(); ++x)
                    EXPECT_EQ(rgbAt(shot.get(), int(x), 0), c.expected[x]) << "pixel " << x;
                if (c.dst.x + c.dst.w < 8.0f) {
                    EXPECT_EQ(rgbAt(shot.get(), int(c.expected.size()), 0), kGreen) << "past the copy";
                }
            }
        }
        // The texture's modulation and blending hold for such copies too.
        ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
        ASSERT_TRUE(SDL_SetTextureColorMod(texture, 255, 0, 0));
        ASSERT_TRUE(SDL_SetTextureAlphaMod(texture, 128));
        ASSERT_TRUE(SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND));
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        ASSERT_TRUE(SDL_RenderClear(renderer));
        const SDL_FRect one{0, 0, 1, 1};
        ASSERT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, &one));
        {
            SCOPED_TRACE(name + ", modulated");
            SurfacePtr shot(SDL_RenderReadPixels(renderer, nullptr));
            ASSERT_TRUE(shot) << SDL_GetError();
            EXPECT_TRUE(near(rgbAt(shot.get(), 0, 0), Rgba{128, 0, 0, 255}, 2)) << rgbAt(shot.get(), 0, 0);
        }
        SDL_DestroyTexture(target);
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    EXPECT_GT(tried, 0);
}

// SDL2's walk of a slanted segment between its rounded ends; the last end only when asked.
std::vector<SDL_FPoint> segmentWalk(float x1, float y1, float x2, float y2, bool last)
{
    std::vector<SDL_FPoint> points;
    TvzTest::walkSegment(std::lround(x1), std::lround(y1), std::lround(x2), std::lround(y2), last,
        [&](long long x, long long y) { points.push_back({float(x), float(y)}); });
    return points;
}

// A segment long enough that the layer walks only the part near the render area must light the very
// pixels its whole walk lights, at any render scale and under a logical presentation's scale: a
// point just outside the area in render coordinates may still land on its first row or column.
TEST_F(VideoTest, LongSegmentsLightWhatTheirWholeWalkLightsAtAnyScale)
{
    struct Segment {
        float x1, y1, x2, y2;
    };
    struct Case {
        const char* label;
        float scaleX, scaleY;
        bool logical;  // 640 x 480 stretched over the 64 x 48 window instead of the render scale
        std::vector<Segment> segments;
        SDL_Point edgePixel;  // lit by the software renderer, whose points truncate towards 0
    };
    // Points at y -9 to -3 (x -3 to -1 at 0.3) lie outside the area yet truncate onto row (column) 0.
    const Segment aboveTheTop{-20000.0f, -9.4f, 20000.0f, -2.6f};
    const Segment leftOfTheLeft{-3.2f, -20000.0f, -2.9f, 20000.0f};
    const Segment across{-20000.0f, -3000.0f, 20000.0f, 3000.0f};
    const Case cases[] = {
        {"at 0.1", 0.1f, 0.1f, false, {aboveTheTop, across}, {32, 0}},
        {"at 0.3 x 3", 0.3f, 3.0f, false, {leftOfTheLeft, across}, {0, 10}},
        {"logical 640 x 480 on 64 x 48", 1.0f, 1.0f, true, {aboveTheTop, across}, {32, 0}},
    };
    int tried = 0;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        const std::string name = SDL_GetRenderDriver(i);
        const DriverBlocksIgnored ignored(name != "software");
        SDL_Window* window = SDL_CreateWindow("long segments", 64, 48, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_Renderer* renderer = SDL_CreateRenderer(window, name.c_str());
        if (!renderer) {
            SDL_DestroyWindow(window);
            continue;  // a driver this machine lists but cannot run
        }
        ++tried;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << ", " << c.label);
            ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scaleX, c.scaleY));
            ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, c.logical ? 640 : 0, c.logical ? 480 : 0,
                c.logical ? SDL_LOGICAL_PRESENTATION_STRETCH : SDL_LOGICAL_PRESENTATION_DISABLED));
            auto shot = [&](const std::function<bool()>& draw) {
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                EXPECT_TRUE(SDL_RenderClear(renderer));
                SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
                EXPECT_TRUE(draw()) << SDL_GetError();
                return SurfacePtr(SDL_RenderReadPixels(renderer, nullptr));
            };
            const SurfacePtr drawn = shot([&] {
                bool ok = true;
                for (const Segment& s : c.segments)
                    ok = SDL_RenderLine(renderer, s.x1, s.y1, s.x2, s.y2) && ok;
                return ok;
            });
            const SurfacePtr walked = shot([&] {
                bool ok = true;
                for (const Segment& s : c.segments) {
                    const std::vector<SDL_FPoint> points = segmentWalk(s.x1, s.y1, s.x2, s.y2, true);
                    ok = SDL_RenderPoints(renderer, points.data(), int(points.size())) && ok;
                }
                return ok;
            });
            ASSERT_TRUE(drawn && walked) << SDL_GetError();
            ASSERT_EQ(drawn->w, walked->w);
            ASSERT_EQ(drawn->h, walked->h);
            int lit = 0, differing = 0;
            for (int y = 0; y < drawn->h; ++y) {
                for (int x = 0; x < drawn->w; ++x) {
                    const Rgba want = rgbAt(walked.get(), x, y);
                    lit += want != kBlack;
                    if (rgbAt(drawn.get(), x, y) != want && ++differing <= 8)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << rgbAt(drawn.get(), x, y) << ", walked "
                                      << want;
                }
            }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(lit, 0);
            if (name == "software") {
                EXPECT_EQ(rgbAt(drawn.get(), c.edgePixel.x, c.edgePixel.y), kWhite) << "the edge's pixel";
            }
        }
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    EXPECT_GT(tried, 0);
}

// Scaled nearest copies are kept for reuse within one budget shared by all textures: a game drawing
// many textures scaled holds a bounded amount of memory, and a texture whose copies were given up
// draws its own texels again.
TEST_F(RenderTest, ScaledNearestCopiesOfManyTexturesStayWithinOneBudget)
{
    constexpr int kSide = 256, kTextures = 200;
    std::vector<Uint32> texels(size_t(kSide) * kSide);
    std::vector<SDL_Texture*> textures;
    for (int i = 0; i < kTextures; ++i) {
        std::fill(texels.begin(), texels.end(), 0xFF000000u | Uint32(i) << 16 | Uint32(255 - i));
        SDL_Texture* t = textureOf(kSide, kSide, texels.data());
        ASSERT_NE(t, nullptr) << SDL_GetError();
        ASSERT_TRUE(SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST));
        textures.push_back(t);
    }
    const size_t before = TvzTest::heapInUse();
    const SDL_FRect sizes[] = {{0, 0, 60, 45}, {0, 0, 50, 40}, {0, 0, 40, 30}};
    for (SDL_Texture* t : textures)
        for (const SDL_FRect& dst : sizes)
            ASSERT_TRUE(SDL_RenderTexture(renderer, t, nullptr, &dst)) << SDL_GetError();
    const size_t after = TvzTest::heapInUse();
    // Each texture's texels alone, kept for all of them, would be 200 x 256 KB.
    EXPECT_LT(after > before ? after - before : 0, size_t(24) << 20);
    for (size_t i : {size_t(0), textures.size() - 1}) {
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_RenderTexture(renderer, textures[i], nullptr, &sizes[0]));
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        EXPECT_EQ(rgbAt(shot.get(), 30, 20), (Rgba{Uint8(i), 0, Uint8(255 - i), 255})) << "texture " << i;
    }
    for (SDL_Texture* t : textures)
        SDL_DestroyTexture(t);
}

// A turned nearest copy that is also scaled shows the picture its unturned copy shows (each pixel the
// texel under its centre), turned: at these sizes sampling the scaled picture otherwise (as a plain
// turn does) moves an edge by a pixel. Checked at right angles, where the turn is exact.
TEST_F(RenderTest, TurnedNearestCopiesScaleByPixelCentresThenTurn)
{
    constexpr Uint32 kArgbBlack = 0xFF000000u;
    const Uint32 blackWhite[2] = {kArgbBlack, kArgbWhite};
    // Nine texels that differ (none the background's blue), so that each misplaced one shows.
    const Uint32 nine[9] = {kArgbBlack, kArgbWhite, kArgbRed, kArgbGreen, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu,
        0xFF808080u, 0xFF804000u};
    SDL_Texture* pair = textureOf(2, 1, blackWhite);
    SDL_Texture* board = textureOf(3, 3, nine);
    ASSERT_TRUE(pair && board);
    for (SDL_Texture* t : {pair, board})
        ASSERT_TRUE(SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST));
    struct Case {
        const char* label;
        SDL_Texture* texture;
        float w, h;
        double angle;  // a multiple of 90
        SDL_FlipMode flip = SDL_FLIP_NONE;
        const SDL_FRect* src = nullptr;
        const SDL_FPoint* centre = nullptr;
    };
    const SDL_FRect rightColumns{1, 0, 2, 3};
    const SDL_FPoint corner{0, 0};
    const Case cases[] = {
        {"two texels into three pixels, 90", pair, 3, 1, 90},
        {"two texels into three pixels, 180", pair, 3, 1, 180},
        {"two texels into five by two, 270", pair, 5, 2, 270},
        {"two texels into three pixels, 90 and mirrored", pair, 3, 1, 90, SDL_FLIP_HORIZONTAL},
        {"three by three at 1.5, 90", board, 4.5f, 4.5f, 90},
        {"three by three into five, 180 and flipped", board, 5, 5, 180, SDL_FLIP_VERTICAL},
        {"two columns of three by three into five by four, 90 about a corner", board, 5, 4, 90, SDL_FLIP_NONE,
            &rightColumns, &corner},
        {"two columns of three by three into three by five, 270 and mirrored", board, 3, 5, 270,
            SDL_FLIP_HORIZONTAL, &rightColumns},
    };
    const Rgba background{0, 0, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int w = int(c.w), h = int(c.h);
        // The unturned picture (flipped as asked).
        clear(background.r, background.g, background.b);
        const SDL_FRect plainAt{1, 1, c.w, c.h};
        ASSERT_TRUE(SDL_RenderTextureRotated(renderer, c.texture, c.src, &plainAt, 0.0, nullptr, c.flip));
        std::vector<Rgba> plain;
        {
            SurfacePtr shot(frame());
            ASSERT_TRUE(shot);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    plain.push_back(rgbAt(shot.get(), 1 + x, 1 + y));
        }
        clear(background.r, background.g, background.b);
        const SDL_FRect turnedAt{24, 20, c.w, c.h};
        ASSERT_TRUE(SDL_RenderTextureRotated(renderer, c.texture, c.src, &turnedAt, c.angle, c.centre, c.flip))
            << SDL_GetError();
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        // Where the turned picture landed: the box of pixels that are not the background.
        int left = kWidth, top = kHeight, right = -1, bottom = -1;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (rgbAt(shot.get(), x, y) != background) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        const int quarter = int(c.angle / 90.0) % 4;
        const int outW = quarter % 2 ? h : w, outH = quarter % 2 ? w : h;
        ASSERT_EQ(right - left + 1, outW);
        ASSERT_EQ(bottom - top + 1, outH);
        for (int y = 0; y < outH; ++y) {
            for (int x = 0; x < outW; ++x) {
                // The unturned pixel that a clockwise turn brings to (x, y).
                int px = x, py = y;
                if (quarter == 1) {
                    px = y;
                    py = h - 1 - x;
                } else if (quarter == 2) {
                    px = w - 1 - x;
                    py = h - 1 - y;
                } else if (quarter == 3) {
                    px = w - 1 - y;
                    py = x;
                }
                EXPECT_EQ(rgbAt(shot.get(), left + x, top + y), plain[size_t(py) * size_t(w) + size_t(px)])
                    << "pixel " << x << "," << y;
            }
        }
    }
    for (SDL_Texture* t : {pair, board})
        SDL_DestroyTexture(t);
}

// Turned by other angles, a scaled nearest copy still shows each texel over its share of the picture:
// across 31 pixels the first texel covers 15 (the centre of the 16th lies on the edge), where sampling
// the scaled picture otherwise gives it 16.
TEST_F(RenderTest, ScaledNearestCopiesTurnedByAnyAngleKeepEachTexelsShare)
{
    const Uint32 quad[4] = {kArgbRed, kArgbGreen, 0xFFFFFF00u, kArgbWhite};
    SDL_Texture* texture = textureOf(2, 2, quad);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    const Rgba yellow{255, 255, 0, 255};
    for (const double angle : {30.0, 45.0, 137.0}) {
        SCOPED_TRACE(angle);
        clear(0, 0, 0);
        // 31 pixels a side: the texels cover 15 and 16 of them.
        const SDL_FRect dst{16, 8, 31, 31};
        ASSERT_TRUE(SDL_RenderTextureRotated(renderer, texture, nullptr, &dst, angle, nullptr, SDL_FLIP_NONE))
            << SDL_GetError();
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        int red = 0, green = 0, yellows = 0, white = 0, other = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgba p = rgbAt(shot.get(), x, y);
                red += p == kRed;
                green += p == kGreen;
                yellows += p == yellow;
                white += p == kWhite;
                other += p != kRed && p != kGreen && p != yellow && p != kWhite && p != kBlack;
            }
        }
        EXPECT_EQ(other, 0);
        EXPECT_NEAR(red, 15 * 15, 25);
        EXPECT_NEAR(green, 16 * 15, 25);
        EXPECT_NEAR(yellows, 15 * 16, 25);
        EXPECT_NEAR(white, 16 * 16, 25);
    }
    SDL_DestroyTexture(texture);
}

// A turn by an angle that is not a number, or about a centre that is not one or lies ever so far off,
// draws nothing where it puts the picture nowhere or out of sight, and draws the picture in place where
// a tiny angle leaves it there; none of them brings the renderer down.
TEST_F(RenderTest, TurnsByNoAngleOrAboutFarCentresDrawNothingOrInPlace)
{
    const Uint32 quad[4] = {kArgbRed, kArgbGreen, kArgbBlue, kArgbWhite};
    SDL_Texture* texture = textureOf(2, 2, quad);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    const SDL_FRect dst{10, 10, 8, 8};
    const double notANumber = std::numeric_limits<double>::quiet_NaN(), infinite = HUGE_VAL;
    const SDL_FPoint centreNotANumber{std::numeric_limits<float>::quiet_NaN(), 4.0f}, centreFarBelow{4.0f, 1e30f},
        centreMillionsBelow{4.0f, 4e6f};
    const auto lit = [&](SDL_Surface* shot) {
        int count = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                count += rgbAt(shot, x, y) != kBlack;
        return count;
    };
    struct Case {
        const char* label;
        double angle;
        const SDL_FPoint* centre;
        bool shown;  // in place, as drawn unturned
    };
    const Case cases[] = {
        {"by an angle that is not a number", notANumber, nullptr, false},
        {"by an infinite angle", infinite, nullptr, false},
        {"by minus an infinite angle", -infinite, nullptr, false},
        {"about a centre that is not a number", 30.0, &centreNotANumber, false},
        {"by 30 degrees about a centre 1e30 below", 30.0, &centreFarBelow, false},
        {"by a right angle about a centre millions below", 90.0, &centreMillionsBelow, false},
        {"by 1e-40 degrees about a centre 1e30 below", 1e-40, &centreFarBelow, true},
        {"by 1e-6 degrees about a centre millions below", 1e-6, &centreMillionsBelow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        EXPECT_TRUE(SDL_RenderTextureRotated(renderer, texture, nullptr, &dst, c.angle, c.centre, SDL_FLIP_NONE))
            << SDL_GetError();
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        if (!c.shown) {
            EXPECT_EQ(lit(shot.get()), 0);
            continue;
        }
        // The middle of each quarter shows its texel.
        EXPECT_EQ(rgbAt(shot.get(), 12, 12), kRed);
        EXPECT_EQ(rgbAt(shot.get(), 15, 12), kGreen);
        EXPECT_EQ(rgbAt(shot.get(), 12, 15), kBlue);
        EXPECT_EQ(rgbAt(shot.get(), 15, 15), kWhite);
        EXPECT_NEAR(lit(shot.get()), 64, 16);
    }
    SDL_DestroyTexture(texture);
}

TEST_F(RenderTest, RotationAndFlipsTurnThePicture)
{
    // 2x2 texture: red green / blue white
    const Uint32 quad[4] = {kArgbRed, kArgbGreen, kArgbBlue, kArgbWhite};
    SDL_Texture* texture = textureOf(2, 2, quad);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    struct Case {
        const char* label;
        double angle;
        SDL_FlipMode flip;
        Rgba topLeft, topRight, bottomLeft, bottomRight;
    };
    const Case cases[] = {
        {"none", 0, SDL_FLIP_NONE, kRed, kGreen, kBlue, kWhite},
        {"horizontal", 0, SDL_FLIP_HORIZONTAL, kGreen, kRed, kWhite, kBlue},
        {"vertical", 0, SDL_FLIP_VERTICAL, kBlue, kWhite, kRed, kGreen},
        {"both flips", 0, SDL_FLIP_HORIZONTAL_AND_VERTICAL, kWhite, kBlue, kGreen, kRed},
        {"90 clockwise", 90, SDL_FLIP_NONE, kBlue, kRed, kWhite, kGreen},
        {"180", 180, SDL_FLIP_NONE, kWhite, kBlue, kGreen, kRed},
        {"270", 270, SDL_FLIP_NONE, kGreen, kWhite, kRed, kBlue},
        {"90 and horizontal", 90, SDL_FLIP_HORIZONTAL, kWhite, kGreen, kBlue, kRed},
    };
    // The same with a whole-texel source and with a float one.
    const SDL_FRect sources[] = {{0, 0, 2, 2}, {0, 0, 1.999f, 1.999f}};
    for (const SDL_FRect& src : sources) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (src.w == 2 ? " (whole texels)" : " (float source)"));
            clear(0, 0, 0);
            const SDL_FRect dst{8, 8, 16, 16};
            ASSERT_TRUE(SDL_RenderTextureRotated(renderer, texture, &src, &dst, c.angle, nullptr, c.flip))
                << SDL_GetError();
            SurfacePtr shot(frame());
            EXPECT_EQ(rgbAt(shot.get(), 11, 11), c.topLeft);
            EXPECT_EQ(rgbAt(shot.get(), 20, 11), c.topRight);
            EXPECT_EQ(rgbAt(shot.get(), 11, 20), c.bottomLeft);
            EXPECT_EQ(rgbAt(shot.get(), 20, 20), c.bottomRight);
            EXPECT_EQ(rgbAt(shot.get(), 6, 6), kBlack);
        }
    }
}

TEST_F(RenderTest, ColourAndAlphaModulation)
{
    const Uint32 white[1] = {kArgbWhite};
    SDL_Texture* texture = textureOf(1, 1, white);
    ASSERT_TRUE(SDL_SetTextureColorMod(texture, 255, 128, 0));
    Uint8 r = 0, g = 0, b = 0;
    ASSERT_TRUE(SDL_GetTextureColorMod(texture, &r, &g, &b));
    EXPECT_EQ(g, 128);
    const SDL_FRect whole{0, 0, 1, 1};
    const SDL_FRect fractional{0, 0, 0.999f, 0.999f};
    const SDL_FRect left{0, 0, 4, 4};
    const SDL_FRect right{8, 0, 4, 4};
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, &whole, &left));
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, &fractional, &right));
    SurfacePtr shot(frame());
    EXPECT_TRUE(near(rgbAt(shot.get(), 1, 1), Rgba{255, 128, 0, 255}, 1)) << rgbAt(shot.get(), 1, 1);
    EXPECT_TRUE(near(rgbAt(shot.get(), 9, 1), Rgba{255, 128, 0, 255}, 1)) << rgbAt(shot.get(), 9, 1);

    ASSERT_TRUE(SDL_SetTextureColorMod(texture, 255, 255, 255));
    ASSERT_TRUE(SDL_SetTextureAlphaMod(texture, 128));
    ASSERT_TRUE(SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND));
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    ASSERT_TRUE(SDL_GetTextureBlendMode(texture, &mode));
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    clear(0, 0, 255);
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, &whole, &left));
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, &fractional, &right));
    shot.reset(frame());
    EXPECT_TRUE(near(rgbAt(shot.get(), 1, 1), Rgba{128, 128, 255, 255}, 2)) << rgbAt(shot.get(), 1, 1);
    EXPECT_TRUE(near(rgbAt(shot.get(), 9, 1), Rgba{128, 128, 255, 255}, 2)) << rgbAt(shot.get(), 9, 1);
}

TEST_F(RenderTest, ModulationSetBackReachesATextureThatStartedWithItsSurfaces)
{
    SDL_Surface* surface = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(SDL_FillSurfaceRect(surface, nullptr, kArgbWhite));
    ASSERT_TRUE(SDL_SetSurfaceColorMod(surface, 0, 255, 0));
    ASSERT_TRUE(SDL_SetSurfaceAlphaMod(surface, 128));
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_DestroySurface(surface);
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    Uint8 r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(SDL_GetTextureColorMod(texture, &r, &g, &b));
    ASSERT_TRUE(SDL_GetTextureAlphaMod(texture, &a));
    ASSERT_EQ((Rgba{r, g, b, a}), (Rgba{0, 255, 0, 128}));  // taken over from the surface
    // setting the values a new texture would have must not be taken for "unchanged"
    ASSERT_TRUE(SDL_SetTextureColorMod(texture, 255, 255, 255));
    ASSERT_TRUE(SDL_SetTextureAlphaMod(texture, 255));
    const SDL_FRect spot{0, 0, 2, 2};
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, &spot));
    SurfacePtr shot(frame());
    EXPECT_EQ(rgbAt(shot.get(), 1, 1), (Rgba{255, 255, 255, 255}));
    SDL_DestroyTexture(texture);
}

TEST_F(RenderTest, RenderTargetsCollectDrawingAndKeepTheirOwnClip)
{
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    float w = 0, h = 0;
    ASSERT_TRUE(SDL_GetTextureSize(target, &w, &h));
    EXPECT_EQ(w, 8.0f);
    EXPECT_EQ(target->format, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(SDL_GetNumberProperty(SDL_GetTextureProperties(target), SDL_PROP_TEXTURE_FORMAT_NUMBER, 0),
        Sint64(SDL_PIXELFORMAT_ARGB8888));

    const SDL_Rect windowClip{0, 0, 40, 40};
    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, &windowClip));
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    EXPECT_EQ(SDL_GetRenderTarget(renderer), target);
    EXPECT_FALSE(SDL_RenderClipEnabled(renderer));  // the target has its own, unset
    int tw = 0, th = 0;
    ASSERT_TRUE(SDL_GetCurrentRenderOutputSize(renderer, &tw, &th));
    EXPECT_EQ(tw, 8);
    ASSERT_TRUE(SDL_GetRenderOutputSize(renderer, &tw, &th));
    EXPECT_EQ(tw, kWidth);
    clear(0, 0, 255);
    fill(SDL_FRect{0, 0, 2, 2}, 255, 0, 0);
    SurfacePtr inTarget(frame());
    ASSERT_TRUE(inTarget);
    EXPECT_EQ(inTarget->w, 8);
    EXPECT_EQ(inTarget->format, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(rgbAt(inTarget.get(), 5, 5), kBlue);
    EXPECT_FALSE(SDL_RenderPresent(renderer));  // not while a texture is the target

    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
    EXPECT_TRUE(SDL_RenderClipEnabled(renderer));
    clear(0, 0, 0);
    const SDL_FRect at{36, 10, 8, 8};
    ASSERT_TRUE(SDL_RenderTexture(renderer, target, nullptr, &at));
    SurfacePtr shot(frame());
    EXPECT_EQ(rgbAt(shot.get(), 36, 10), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 38, 14), kBlue);
    EXPECT_EQ(rgbAt(shot.get(), 41, 14), kBlack);  // beyond the window's clip rectangle
    EXPECT_EQ(rgbAt(shot.get(), 35, 10), kBlack);

    // destroying the current target leaves the window as target
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    SDL_DestroyTexture(target);
    EXPECT_EQ(SDL_GetRenderTarget(renderer), nullptr);
    EXPECT_TRUE(SDL_RenderClear(renderer));
}

TEST_F(RenderTest, ClipRectangleLimitsDrawingUntilCleared)
{
    const SDL_Rect clip{2, 3, 4, 5};
    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, &clip));
    EXPECT_TRUE(SDL_RenderClipEnabled(renderer));
    SDL_Rect got{};
    ASSERT_TRUE(SDL_GetRenderClipRect(renderer, &got));
    EXPECT_TRUE(SDL_RectsEqual(&got, &clip));
    fill(SDL_FRect{0, 0, 20, 20}, 255, 0, 0);
    SurfacePtr shot(frame());
    EXPECT_EQ(rgbAt(shot.get(), 2, 3), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 5, 7), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 1, 3), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 6, 7), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 5, 8), kBlack);

    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, nullptr));
    EXPECT_FALSE(SDL_RenderClipEnabled(renderer));
    ASSERT_TRUE(SDL_GetRenderClipRect(renderer, &got));
    EXPECT_TRUE(SDL_RectEmpty(&got));
    fill(SDL_FRect{0, 0, 20, 20}, 0, 255, 0);
    shot.reset(frame());
    EXPECT_EQ(rgbAt(shot.get(), 1, 1), kGreen);
}

class ScaledClipTest : public EveryRendererTest
{
};

TVZ_RENDER_ON_EVERY_RENDERER(ScaledClipTest);

// Under a scale a clip rectangle's edges fall inside pixels: its scaled position is taken down to a
// whole pixel and its scaled size up, each on its own, as a viewport's are. A fill or a copy reaching
// past it shows those pixels and no other; a far edge inside a pixel is not always taken out to it.
TEST_P(ScaledClipTest, ClipRectanglesTakeTheFloorOfTheirScaledPositionAndTheCeilingOfTheirSize)
{
    struct Case {
        const char* label;
        float scale;
        bool viewport, logical;
        SDL_Rect clip;
        SDL_Rect expectedPixels;
    };
    const Case cases[] = {
        // 19.3 to 38.6 by 7.72 to 40.53: cutting the scaled size down would end at 37 by 38
        {"scale 1.93", 1.93f, false, false, {10, 4, 10, 17}, {19, 7, 20, 33}},
        // 1.5 to 4.5 across: columns [1, 4), column 4 stays out though the scaled edge reaches into it
        {"scale 1.5", 1.5f, false, false, {1, 0, 2, 10}, {1, 0, 3, 15}},
        // inside a viewport at {4, 3} (3 by 2 at 1.5): 1.5 to 6 from its corner
        {"scale 1.5 in a viewport", 1.5f, true, false, {1, 1, 3, 3}, {5, 4, 5, 5}},
        // 32x24 stretched on 64x48 under a scale of 0.75: 1.5 units a coordinate
        {"logical size twice smaller under scale 0.75", 0.75f, false, true, {1, 1, 3, 3}, {1, 1, 5, 5}},
    };
    const SDL_Rect viewport{3, 2, 30, 20};
    const Uint32 texels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    SDL_Texture* white = textureOf(2, 2, texels);
    ASSERT_TRUE(SDL_SetTextureScaleMode(white, SDL_SCALEMODE_NEAREST));
    for (const Case& c : cases) {
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (copy ? ", nearest copy far larger than the screen" : ", fill"));
            clear(0, 0, 0);
            if (c.logical) {
                ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 32, 24, SDL_LOGICAL_PRESENTATION_STRETCH));
            }
            ASSERT_TRUE(SDL_SetRenderViewport(renderer, c.viewport ? &viewport : nullptr));
            ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
            ASSERT_TRUE(SDL_SetRenderClipRect(renderer, &c.clip));
            if (copy) {
                const SDL_FRect huge{-10, -10, 8000, 8000};
                ASSERT_TRUE(SDL_RenderTexture(renderer, white, nullptr, &huge)) << SDL_GetError();
            } else {
                fill(SDL_FRect{-10, -10, 200, 200}, 255, 255, 255);
            }
            ASSERT_TRUE(SDL_SetRenderClipRect(renderer, nullptr));
            ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
            ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
            ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED));
            SurfacePtr shot(frame());
            ASSERT_TRUE(shot);
            std::string wrong;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const SDL_Point p{x, y};
                    if (!(rgbAt(shot.get(), x, y) == (SDL_PointInRect(&p, &c.expectedPixels) ? kWhite : kBlack)))
                        wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                }
            }
            EXPECT_EQ(wrong, "");
        }
    }
    SDL_DestroyTexture(white);
}

// A clip rectangle of negative width or height turns clipping off, as none does: it reports no
// rectangle and a fill reaches every pixel. A size of 0 keeps it on: the fill shows nothing.
TEST_P(ScaledClipTest, ANegativeSizeTurnsClippingOff)
{
    struct Case {
        SDL_Rect clip;
        bool clipping;
    };
    const Case cases[] = {{{5, 5, -1, 4}, false}, {{5, 5, 4, -1}, false}, {{0, 0, -1, -1}, false},
        {{5, 5, 0, 4}, true}, {{5, 5, 4, 0}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clip.x << "," << c.clip.y << " " << c.clip.w << "x" << c.clip.h);
        const SDL_Rect earlier{1, 1, 2, 2};
        ASSERT_TRUE(SDL_SetRenderClipRect(renderer, &earlier));
        clear(0, 0, 0);
        EXPECT_TRUE(SDL_SetRenderClipRect(renderer, &c.clip)) << SDL_GetError();
        EXPECT_EQ(SDL_RenderClipEnabled(renderer), c.clipping);
        SDL_Rect got{9, 9, 9, 9};
        ASSERT_TRUE(SDL_GetRenderClipRect(renderer, &got));
        const SDL_Rect reported = c.clipping ? c.clip : SDL_Rect{0, 0, 0, 0};
        EXPECT_TRUE(SDL_RectsEqual(&got, &reported)) << got.x << "," << got.y << " " << got.w << "x" << got.h;
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        ASSERT_TRUE(SDL_RenderFillRect(renderer, nullptr)) << SDL_GetError();
        ASSERT_TRUE(SDL_SetRenderClipRect(renderer, nullptr));
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        int lit = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                lit += rgbAt(shot.get(), x, y) == kBlack ? 0 : 1;
        EXPECT_EQ(lit, c.clipping ? 0 : kWidth * kHeight);
    }
}

// A viewport far past the int range once scaled, and a scale so small that the default viewport
// would be wider than an int holds: the view is placed without overflow (under UBSan, an
// out-of-range conversion stops the suite), and a draw into a viewport off the target shows nothing.
TEST_F(RenderTest, ViewportsAndScalesPastTheIntRangeStayDefined)
{
    const int half = 0x3FFFFFFF;
    const SDL_Rect far{half, half, half, half};
    ASSERT_TRUE(SDL_SetRenderViewport(renderer, &far));
    ASSERT_TRUE(SDL_SetRenderScale(renderer, 4.0f, 4.0f));
    fill(SDL_FRect{0, 0, 8, 8}, 255, 0, 0);
    // Pixels are read within the viewport: the whole target again for the read.
    ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
    ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
    SurfacePtr shot(frame());
    ASSERT_TRUE(shot);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(rgbAt(shot.get(), x, y), kBlack) << x << "," << y;

    ASSERT_TRUE(SDL_SetRenderScale(renderer, 1e-30f, 1e-30f));
    SDL_Rect viewport{};
    ASSERT_TRUE(SDL_GetRenderViewport(renderer, &viewport));
    EXPECT_GT(viewport.w, kWidth);
    EXPECT_GT(viewport.h, kHeight);
    fill(SDL_FRect{0, 0, 1, 1}, 0, 255, 0);  // the view is placed for the draw
}

// Rectangles reaching far past the target, as a game or a scroll can give them: each shows what lies
// on the target, as a renderer clipping in float shows it (under UBSan no conversion may leave the
// int range on the way).
TEST_F(RenderTest, FarRectanglesShowTheirPartOnTheTarget)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float k2e22 = 4194304.0f, k2e23 = 8388608.0f, k2e30 = 1073741824.0f, k2e31 = 2147483648.0f;
    SDL_Texture* texture = textureOf(4, 1, kStripe);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    struct Case {
        const char* label;
        std::function<bool()> draw;
        std::vector<std::pair<SDL_Point, Rgba>> probes;  // empty: the target stays black
    };
    auto fillRect = [&](SDL_FRect r) { return SDL_RenderFillRect(renderer, &r); };
    auto outline = [&](SDL_FRect r) { return SDL_RenderRect(renderer, &r); };
    auto copy = [&](SDL_FRect dst, SDL_FlipMode flip) {
        return SDL_RenderTextureRotated(renderer, texture, nullptr, &dst, 0.0, nullptr, flip);
    };
    const Case cases[] = {
        {"a fill covering the target from far away", [&] { return fillRect({-1e30f, -1e30f, 2e30f, 2e30f}); },
            {{{0, 0}, kRed}, {{63, 47}, kRed}, {{30, 20}, kRed}}},
        {"a fill from far left ending on the target", [&] { return fillRect({-k2e23, 4, k2e23 + 10, 3}); },
            {{{0, 4}, kRed}, {{9, 6}, kRed}, {{10, 5}, kBlack}, {{5, 3}, kBlack}, {{5, 7}, kBlack}}},
        {"fills far off the target, and no number", [&] {
             return fillRect({1e30f, 0, 5, 5}) && fillRect({0, -1e30f, 5, 5}) && fillRect({kNaN, 0, 5, 5});
         },
            {}},
        {"an outline round the target from far away", [&] { return outline({-1e30f, -1e30f, 2e30f, 2e30f}); }, {}},
        {"an outline from far left", [&] { return outline({-k2e23, 4, k2e23 + 10, 6}); },
            {{{0, 4}, kRed}, {{9, 6}, kRed}, {{0, 9}, kRed}, {{5, 6}, kBlack}, {{10, 6}, kBlack}}},
        {"the middle of a stripe stretched over 2^31", [&] { return copy({-k2e30, 0, k2e31, 2}, SDL_FLIP_NONE); },
            {{{0, 0}, kBlue}, {{63, 1}, kBlue}, {{0, 2}, kBlack}}},
        {"the same, mirrored", [&] { return copy({-k2e30, 0, k2e31, 2}, SDL_FLIP_HORIZONTAL); },
            {{{0, 0}, kGreen}, {{63, 1}, kGreen}}},
        {"a texel edge on the target, texels 2^22 wide", [&] { return copy({32 - k2e22, 0, 4 * k2e22, 1}, SDL_FLIP_NONE); },
            {{{31, 0}, kRed}, {{32, 0}, kGreen}, {{63, 0}, kGreen}}},
        {"one texel 2^31 wide", [&] { return copy({-k2e31, 0, 4 * k2e31, 1}, SDL_FLIP_NONE); },
            {{{0, 0}, kGreen}, {{63, 0}, kGreen}}},
        // Near enough to reach SDL2 as they are, far larger than the target: only what shows is copied.
        {"a texel edge on the target, texels 3,000 wide", [&] { return copy({32 - 3000, 0, 12000, 2}, SDL_FLIP_NONE); },
            {{{0, 0}, kRed}, {{31, 1}, kRed}, {{32, 0}, kGreen}, {{63, 1}, kGreen}, {{0, 2}, kBlack}}},
        {"the same, mirrored", [&] { return copy({32 - 9000, 0, 12000, 2}, SDL_FLIP_HORIZONTAL); },
            {{{0, 0}, kGreen}, {{31, 1}, kGreen}, {{32, 0}, kRed}, {{63, 1}, kRed}, {{0, 2}, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
        ASSERT_TRUE(c.draw()) << SDL_GetError();
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        if (c.probes.empty()) {
            int lit = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    lit += rgbAt(shot.get(), x, y) == kBlack ? 0 : 1;
            EXPECT_EQ(lit, 0);
        }
        for (const auto& [at, colour] : c.probes)
            EXPECT_EQ(rgbAt(shot.get(), at.x, at.y), colour) << "at " << at.x << "," << at.y;
    }
}

// Copies that leave SDL2's plain path (a fractional source, or a destination far larger than the render
// area) are cut to the render area in output pixels: under a viewport or a logical size with a render
// scale, that cut must cover every pixel the view shows, and a copy drawn in pieces blends each pixel once.
TEST_F(RenderTest, CutCopiesCoverTheWholeViewAndBlendOnce)
{
    const Uint32 greens[4] = {kArgbGreen, kArgbGreen, kArgbGreen, kArgbGreen};
    SDL_Texture* green = textureOf(2, 2, greens);
    SDL_Texture* stripe = textureOf(4, 1, kStripe);
    ASSERT_TRUE(green && stripe);
    ASSERT_TRUE(SDL_SetTextureScaleMode(stripe, SDL_SCALEMODE_NEAREST));
    struct Case {
        const char* label;
        std::function<bool()> view;
        float w, h;  // the view's extent in render coordinates
    };
    // A viewport is in render coordinates: the whole target at a scale is the output over the scale.
    auto viewportAt = [&](float scale) {
        const SDL_Rect whole{0, 0, int(kWidth / scale), int(kHeight / scale)};
        return SDL_SetRenderViewport(renderer, &whole) && SDL_SetRenderScale(renderer, scale, scale);
    };
    const Case cases[] = {
        {"a viewport at half scale", [&] { return viewportAt(0.5f); }, 2.0f * kWidth, 2.0f * kHeight},
        {"a stretched logical size at half scale", [&] {
             const auto stretch = SDL_LOGICAL_PRESENTATION_STRETCH;
             return SDL_SetRenderLogicalPresentation(renderer, kWidth / 2, kHeight / 2, stretch)
                 && SDL_SetRenderScale(renderer, 0.5f, 0.5f);
         },
            float(kWidth), float(kHeight)},
        {"a viewport at double scale", [&] { return viewportAt(2.0f); }, kWidth / 2.0f, kHeight / 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        ASSERT_TRUE(c.view()) << SDL_GetError();
        const SDL_FRect src{0.5f, 0.5f, 1.0f, 1.0f};
        const SDL_FRect all{0, 0, c.w, c.h};
        ASSERT_TRUE(SDL_RenderTexture(renderer, green, &src, &all)) << SDL_GetError();
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        EXPECT_EQ(rgbAt(shot.get(), 0, 0), kGreen);
        EXPECT_EQ(rgbAt(shot.get(), kWidth - 1, kHeight - 1), kGreen);
        EXPECT_EQ(rgbAt(shot.get(), kWidth - 1, 0), kGreen);
        // A copy far wider than the view, its texel edge in the view's middle.
        clear(0, 0, 0);
        const float texel = 3000.0f * c.w / kWidth;
        const SDL_FRect wide{c.w / 2 - texel, 0, 4 * texel, c.h};
        ASSERT_TRUE(SDL_RenderTexture(renderer, stripe, nullptr, &wide)) << SDL_GetError();
        shot.reset(frame());
        ASSERT_TRUE(shot);
        EXPECT_EQ(rgbAt(shot.get(), kWidth / 2 - 1, kHeight - 1), kRed);
        EXPECT_EQ(rgbAt(shot.get(), kWidth / 2, 0), kGreen);
        EXPECT_EQ(rgbAt(shot.get(), kWidth - 1, kHeight - 1), kGreen);
        ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
        ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED));
    }
    // Cut by a clip rectangle one pixel past a texel edge: the pixel past the edge shows the next texel.
    clear(0, 0, 0);
    const SDL_Rect clip{0, 0, kWidth / 2 + 1, kHeight};
    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, &clip));
    const SDL_FRect edged{kWidth / 2 - 3000.0f, 0, 12000, 2};
    ASSERT_TRUE(SDL_RenderTexture(renderer, stripe, nullptr, &edged));
    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, nullptr));
    {
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        EXPECT_EQ(rgbAt(shot.get(), kWidth / 2 - 1, 0), kRed);
        EXPECT_EQ(rgbAt(shot.get(), kWidth / 2, 1), kGreen);
        EXPECT_EQ(rgbAt(shot.get(), kWidth / 2 + 1, 0), kBlack);
    }
    // Half-transparent texels 3,000 pixels wide drawn a piece per texel, flipped, on the window and on a
    // target: each shown pixel matches one plain blend of the same texel.
    ASSERT_TRUE(SDL_SetTextureBlendMode(stripe, SDL_BLENDMODE_BLEND));
    ASSERT_TRUE(SDL_SetTextureAlphaMod(stripe, 128));
    SDL_Texture* target =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    for (SDL_Texture* onto : {static_cast<SDL_Texture*>(nullptr), target}) {
        SCOPED_TRACE(onto ? "on a target" : "on the window");
        ASSERT_TRUE(SDL_SetRenderTarget(renderer, onto));
        clear(0, 0, 0);
        const SDL_FRect wide{32 - 9000, 0, 12000, 2};
        ASSERT_TRUE(SDL_RenderTextureRotated(renderer, stripe, nullptr, &wide, 0.0, nullptr, SDL_FLIP_HORIZONTAL));
        const SDL_FRect plain{0, 10, 4, 1};  // red, green, blue, white, each blended once
        ASSERT_TRUE(SDL_RenderTexture(renderer, stripe, nullptr, &plain));
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        const Rgba red = rgbAt(shot.get(), 0, 10), green1 = rgbAt(shot.get(), 1, 10);
        EXPECT_NE(red, kRed);  // half transparent
        for (int x : {0, 30, 31})
            EXPECT_EQ(rgbAt(shot.get(), x, 1), green1) << "at " << x;
        for (int x : {32, 33, 63})
            EXPECT_EQ(rgbAt(shot.get(), x, 0), red) << "at " << x;
        EXPECT_EQ(rgbAt(shot.get(), 40, 2), kBlack);
    }
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
    SDL_DestroyTexture(target);
    SDL_DestroyTexture(stripe);
    SDL_DestroyTexture(green);
}

// Copies far larger than the render area, straight, flipped and turned, nearest and linear, on a screen,
// under a render scale and on a texture target: every pixel shows what the exact mapping of its
// centre onto the source gives, the neighbouring texel of linear filtering included.
TEST_F(RenderTest, FarCopiesShowTheExactMappingOfEveryPixel)
{
    constexpr int kW = 160, kH = 120;
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    window = SDL_CreateWindow("far copies", kW, kH, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    const Picture stripe{4, 1, {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}};
    Picture grid{64, 32, {}};  // every texel its own colour
    for (int y = 0; y < grid.h; ++y)
        for (int x = 0; x < grid.w; ++x)
            grid.argb.push_back(0xFF000000u | Uint32(x * 4) << 16 | Uint32(y * 8) << 8 | Uint32((x * 7 + y * 13) & 0xFF));
    // Long pictures for copies magnified a little, or reduced, that still reach far past the screen.
    auto longPicture = [](int w, int h) {
        Picture picture{w, h, {}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.argb.push_back(0xFF000000u | Uint32((x * 37) & 0xFF) << 16 |
                                       Uint32((x * 11 + y * 50) & 0xFF) << 8 | Uint32((x >> 4) & 0xFF));
        return picture;
    };
    const Picture long1000 = longPicture(1000, 2), long1600 = longPicture(1600, 4);
    const Picture long4000 = longPicture(4000, 4), long6000 = longPicture(6000, 10);
    struct Case {
        const char* label;
        const Picture* picture;
        Copy copy;  // in output pixels
        bool onTarget = false;
        float scale = 1.0f;
    };
    const Case cases[] = {
        {"a stripe across the screen, linear", &stripe, {0, 0, 4, 1, -500, 0, 3000, 120}},
        {"a stripe 12,000 wide, linear", &stripe, {0, 0, 4, 1, -6500, 0, 12000, 120}},
        {"a stripe with a texel edge on the screen, nearest, mirrored", &stripe,
            {0, 0, 4, 1, -2980, 0, 12000, 120, 0.0, true, false, false}},
        {"20480x10240, nearest", &grid, {0, 0, 64, 32, -10000, -5000, 20480, 10240, 0.0, false, false, false}},
        {"20480x10240 turned 1 degree, linear", &grid, {0, 0, 64, 32, -10000, -5000, 20480, 10240, 1.0}},
        {"20480x10240 turned 1 degree, nearest", &grid,
            {0, 0, 64, 32, -10000, -5000, 20480, 10240, 1.0, false, false, false}},
        {"turned 30 degrees, flipped both ways, nearest", &grid,
            {0, 0, 64, 32, -1200, -580, 2560, 1280, 30.0, true, true, false}},
        {"turned -100 degrees, flipped, linear", &grid, {0, 0, 64, 32, -1200, -580, 2560, 1280, -100.0, false, true}},
        {"a fractional part of the picture, linear", &grid, {10.5, 4.25, 3.5, 2, -3000, -1000, 6000, 3000}},
        {"on a texture target, turned 1 degree, nearest", &grid,
            {0, 0, 64, 32, -10000, -5000, 20480, 10240, 1.0, false, false, false}, true},
        {"on a texture target, a stripe, linear", &stripe, {0, 0, 4, 1, -500, 0, 3000, 120}, true},
        {"at render scale 2, turned 10 degrees, linear", &grid, {0, 0, 64, 32, -1300, -700, 2600, 1400, 10.0}, false,
            2.0f},
        // A pixel's corner and its centre lie on different texels wherever a texel edge passes between.
        {"1.5 pixels a texel off the pixel grid, nearest", &long1600,
            {0, 0, 1600, 4, -1200.25, 10, 2400, 6, 0.0, false, false, false}},
        {"2.5 pixels a texel, nearest, mirrored", &long1000,
            {0, 0, 1000, 2, -1100, 10, 2500, 5, 0.0, true, false, false}},
        {"3 texels to 4 pixels off the pixel grid, nearest", &long4000,
            {0, 0, 4000, 4, -1400.25, 10.5, 3000, 3, 0.0, false, false, false}},
        {"5 texels to 2 pixels, nearest, on a texture target", &long6000,
            {0, 0, 6000, 10, -1000, 10, 2400, 4, 0.0, false, false, false}, true},
        {"1.5 pixels a texel at render scale 1.5, nearest", &long1600,
            {0, 0, 1600, 4, -1200.75, 10.5, 2400, 6, 0.0, false, false, false}, false, 1.5f},
        {"2.5 pixels a texel, linear", &long1000, {0, 0, 1000, 2, -1100, 10, 2500, 5}},
    };
    const Rgba background{10, 20, 30, 255};
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_Texture* texture = textureOf(c.picture->w, c.picture->h, c.picture->argb.data());
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(SDL_SetTextureScaleMode(texture, c.copy.linear ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST));
        ASSERT_TRUE(SDL_SetRenderTarget(renderer, c.onTarget ? target : nullptr));
        clear(background.r, background.g, background.b);
        // The whole screen, whichever way the viewport meets the scale.
        const SDL_Rect whole{0, 0, kW, kH};
        ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, c.scale != 1.0f ? &whole : nullptr));
        const Copy& m = c.copy;
        const SDL_FRect src{float(m.srcX), float(m.srcY), float(m.srcW), float(m.srcH)};
        const SDL_FRect dst{float(m.dstX / c.scale), float(m.dstY / c.scale), float(m.dstW / c.scale),
            float(m.dstH / c.scale)};
        const auto flip = SDL_FlipMode((m.flipX ? SDL_FLIP_HORIZONTAL : 0) | (m.flipY ? SDL_FLIP_VERTICAL : 0));
        EXPECT_TRUE(SDL_RenderTextureRotated(renderer, texture, &src, &dst, m.angle, nullptr, flip)) << SDL_GetError();
        ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        EXPECT_EQ(mappingMismatches(shot.get(), *c.picture, c.copy, background, 8), "");
        SDL_DestroyTexture(texture);
    }
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
    SDL_DestroyTexture(target);
}

TEST_F(RenderTest, LogicalPresentationModesPlaceTheLogicalArea)
{
    // A 32x32 logical area on the 64x48 window: red everywhere, green in its top-left 4x4 corner.
    struct Probe {
        int x, y;
        Rgba expected;
    };
    struct Case {
        const char* label;
        SDL_RendererLogicalPresentation mode;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"disabled: pixels are units", SDL_LOGICAL_PRESENTATION_DISABLED,
            {{1, 1, kGreen}, {5, 5, kRed}, {31, 31, kRed}, {32, 31, kBlack}, {31, 32, kBlack}}},
        {"stretch: fills, 2 x 1.5", SDL_LOGICAL_PRESENTATION_STRETCH,
            {{7, 5, kGreen}, {8, 5, kRed}, {7, 6, kRed}, {0, 47, kRed}, {63, 47, kRed}}},
        {"letterbox: bars left and right", SDL_LOGICAL_PRESENTATION_LETTERBOX,
            {{7, 20, kBlack}, {8, 0, kGreen}, {13, 5, kGreen}, {14, 5, kRed}, {55, 47, kRed}, {56, 20, kBlack}}},
        {"overscan: top and bottom cut off", SDL_LOGICAL_PRESENTATION_OVERSCAN,
            {{0, 0, kRed}, {63, 0, kRed}, {63, 47, kRed}, {0, 47, kRed}}},
        {"integer scale: 1x, centred", SDL_LOGICAL_PRESENTATION_INTEGER_SCALE,
            {{15, 8, kBlack}, {16, 8, kGreen}, {19, 11, kGreen}, {20, 12, kRed}, {47, 39, kRed}, {48, 39, kBlack},
                {47, 40, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 32, 32, c.mode)) << SDL_GetError();
        int w = 0, h = 0;
        SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
        ASSERT_TRUE(SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode));
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(w, c.mode == SDL_LOGICAL_PRESENTATION_DISABLED ? 0 : 32);
        clear(0, 0, 0);
        fill(SDL_FRect{0, 0, 32, 32}, 255, 0, 0);
        fill(SDL_FRect{0, 0, 4, 4}, 0, 255, 0);
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->w, kWidth);  // read-back is in output pixels
        for (const Probe& p : c.probes)
            EXPECT_EQ(rgbAt(shot.get(), p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
    }
}

TEST_F(RenderTest, LogicalRectAndWindowCoordinates)
{
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 32, 32, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    SDL_FRect rect{};
    ASSERT_TRUE(SDL_GetRenderLogicalPresentationRect(renderer, &rect));
    EXPECT_EQ(rect.x, 8.0f);
    EXPECT_EQ(rect.y, 0.0f);
    EXPECT_EQ(rect.w, 48.0f);
    EXPECT_EQ(rect.h, 48.0f);
    float x = 0, y = 0;
    ASSERT_TRUE(SDL_RenderCoordinatesFromWindow(renderer, 8 + 24, 12, &x, &y));
    EXPECT_FLOAT_EQ(x, 16.0f);
    EXPECT_FLOAT_EQ(y, 8.0f);
    SDL_Rect viewport{};
    ASSERT_TRUE(SDL_GetRenderViewport(renderer, &viewport));
    EXPECT_EQ(viewport.w, 32);  // render coordinates are logical
}

class WalkedPolylineTest : public EveryRendererTest
{
};

TVZ_RENDER_ON_EVERY_RENDERER(WalkedPolylineTest);

// A polyline with a slanted segment long enough that the layer walks it over the render area alone
// draws its straight segments as SDL does: a rectangle from the lower end, as long as the segment
// (plus one unit at the last end), scaled, which the software renderer truncates in start and length
// each on its own. A straight segment reaching a few thousand units past the area is no far one: cut
// at the area, its visible end would move by a pixel there.
TEST_P(WalkedPolylineTest, StraightSegmentsBesideALongWalkAreTheRectanglesSDLDraws)
{
    struct Case {
        const char* label;
        float scale;
        std::vector<SDL_FPoint> points;  // straight and slanted, the slanted one long
        int straight;                    // index of the straight segment's first point
        bool last;                       // the straight segment is the last one
    };
    const Case cases[] = {
        {"column from far above", 1.0f, {{20.73f, -2653.93f}, {20.73f, 6.98f}, {5000.0f, 30.0f}}, 0, false},
        {"row to far left, last, at 1.5", 1.5f, {{25.0f, 5000.0f}, {30.2f, 10.4f}, {-3000.45f, 10.4f}}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SDL_FPoint a = c.points[size_t(c.straight)], b = c.points[size_t(c.straight) + 1];
        const SDL_FPoint p = c.points[size_t(1 - c.straight)], q = c.points[size_t(2 - c.straight)];
        const auto shot = [&](const std::function<void()>& draw) {
            ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
            clear(0, 0, 0);
            SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
            draw();
        };
        SurfacePtr drawn, expected;
        shot([&] {
            ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
            ASSERT_TRUE(SDL_RenderLines(renderer, c.points.data(), int(c.points.size()))) << SDL_GetError();
        });
        drawn.reset(frame());
        shot([&] {
            ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
            const std::vector<SDL_FPoint> walk = segmentWalk(p.x, p.y, q.x, q.y, !c.last);
            ASSERT_TRUE(SDL_RenderPoints(renderer, walk.data(), int(walk.size())));
            const float s = c.scale, last = c.last ? 1.0f : 0.0f;
            SDL_FRect rect;
            if (a.x == b.x) {
                const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
                rect = SDL_FRect{a.x * s, top * s, s, (bottom - top + last) * s};
                if (!c.last && b.y < a.y)
                    rect.y += s;
            } else {
                const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
                rect = SDL_FRect{left * s, a.y * s, (right - left + last) * s, s};
                if (!c.last && b.x < a.x)
                    rect.x += s;
            }
            ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
            ASSERT_TRUE(SDL_RenderFillRect(renderer, &rect));
        });
        expected.reset(frame());
        ASSERT_TRUE(drawn && expected);
        std::string wrong;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (rgbAt(drawn.get(), x, y) != rgbAt(expected.get(), x, y))
                    wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        }
        EXPECT_EQ(wrong, "");
    }
}

class NonFiniteDrawTest : public EveryRendererTest
{
};

TVZ_RENDER_ON_EVERY_RENDERER(NonFiniteDrawTest);

// Every call taking float coordinates, given NaN, infinities and values far past the int range:
// segments touching a point that is no finite number are left out (the rest of a polyline is drawn),
// such points, rectangles and fills draw nothing, and far ones draw what their part on screen shows.
// Each call must return at once with little memory: in a child process with an alarm and 1 GiB of
// address space to spare, so that a walk over billions of points fails fast instead of running for
// minutes through gigabytes.
TEST_P(NonFiniteDrawTest, CoordinatesThatAreNoFiniteNumbersCostNothing)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    constexpr float huge = 1e30f;
    const SDL_FPoint a{5, 5}, b{30, 20}, c{40, 10}, d{60, 40};
    struct Case {
        const char* label;
        std::function<bool(SDL_Renderer*)> draw;
        std::function<void(SDL_Renderer*)> expected;
    };
    const auto lines = [](std::vector<SDL_FPoint> points) {
        return [points](SDL_Renderer* r) { return SDL_RenderLines(r, points.data(), int(points.size())); };
    };
    const auto twoRuns = [=](SDL_Renderer* r) {
        const SDL_FPoint first[2] = {a, b}, second[2] = {c, d};
        SDL_RenderLines(r, first, 2);
        SDL_RenderLines(r, second, 2);
    };
    const auto nothing = [](SDL_Renderer*) {};
    const std::vector<Case> cases = {
        {"polyline through NaN", lines({a, b, {nan, nan}, c, d}), twoRuns},
        {"polyline through one NaN coordinate", lines({a, b, {35, nan}, c, d}), twoRuns},
        {"polyline through +inf", lines({a, b, {inf, inf}, c, d}), twoRuns},
        {"polyline through -inf", lines({a, b, {-inf, 10}, c, d}), twoRuns},
        {"polyline through NaN twice", lines({a, b, {nan, 1}, {2, 2}, {1, -inf}, c, d}), twoRuns},
        {"polyline from NaN", lines({{nan, nan}, a, b}), [=](SDL_Renderer* r) { SDL_RenderLine(r, a.x, a.y, b.x, b.y); }},
        {"polyline to +inf", lines({c, d, {inf, 3}}), [=](SDL_Renderer* r) { SDL_RenderLine(r, c.x, c.y, d.x, d.y); }},
        {"line to NaN", [](SDL_Renderer* r) { return SDL_RenderLine(r, 5, 5, nan, 20); }, nothing},
        {"line from -inf", [](SDL_Renderer* r) { return SDL_RenderLine(r, -inf, 5, 30, 20); }, nothing},
        {"line across huge values", [](SDL_Renderer* r) { return SDL_RenderLine(r, -huge, -huge, huge, huge); },
            [](SDL_Renderer* r) { SDL_RenderLine(r, -10, -10, 100, 100); }},
        {"row across huge values", [](SDL_Renderer* r) { return SDL_RenderLine(r, -huge, 5, huge, 5); },
            [](SDL_Renderer* r) { SDL_RenderLine(r, -10, 5, 100, 5); }},
        {"column and row from huge values", lines({{7, huge}, {7, 9}, {-huge, 9}}),
            [](SDL_Renderer* r) {
                const SDL_FPoint near[] = {{7, 100}, {7, 9}, {-10, 9}};
                SDL_RenderLines(r, near, 3);
            }},
        {"points",
            [](SDL_Renderer* r) {
                const SDL_FPoint points[] = {{nan, nan}, {3, 3}, {inf, 4}, {5, -inf}, {huge, huge}, {-3e9f, 6}};
                return SDL_RenderPoints(r, points, 6);
            },
            [](SDL_Renderer* r) { SDL_RenderPoint(r, 3, 3); }},
        {"point at NaN", [](SDL_Renderer* r) { return SDL_RenderPoint(r, nan, 2); }, nothing},
        {"point at +inf", [](SDL_Renderer* r) { return SDL_RenderPoint(r, inf, inf); }, nothing},
        {"outlines",
            [](SDL_Renderer* r) {
                const SDL_FRect rects[] = {{nan, 0, 10, 10}, {2, 2, 10, 10}, {0, 0, inf, 10}, {-inf, 0, inf, 5}};
                return SDL_RenderRects(r, rects, 4);
            },
            [](SDL_Renderer* r) {
                // an infinite width from a finite corner reaches past the screen
                const SDL_FRect rects[] = {{2, 2, 10, 10}, {0, 0, 100, 10}};
                SDL_RenderRects(r, rects, 2);
            }},
        {"outline around huge values",
            [](SDL_Renderer* r) {
                const SDL_FRect rect{-huge, -huge, 2 * huge, 2 * huge};
                return SDL_RenderRect(r, &rect);
            },
            nothing},
        {"outline at NaN",
            [](SDL_Renderer* r) {
                const SDL_FRect rect{nan, 3, 5, 5};
                return SDL_RenderRect(r, &rect);
            },
            nothing},
        {"fills",
            [](SDL_Renderer* r) {
                const SDL_FRect rects[] = {{nan, 0, 10, 10}, {2, 2, 4, 4}, {0, 0, inf, 10}, {0, 0, nan, 5}};
                return SDL_RenderFillRects(r, rects, 4);
            },
            [](SDL_Renderer* r) {
                const SDL_FRect rects[] = {{2, 2, 4, 4}, {0, 0, 100, 10}};
                SDL_RenderFillRects(r, rects, 2);
            }},
        {"fill over huge values",
            [](SDL_Renderer* r) {
                const SDL_FRect rect{-huge, -huge, 2 * huge, 2 * huge};
                return SDL_RenderFillRect(r, &rect);
            },
            [](SDL_Renderer* r) { SDL_RenderFillRect(r, nullptr); }},
        {"fill from -inf",
            [](SDL_Renderer* r) {
                const SDL_FRect rect{-inf, -inf, inf, inf};
                return SDL_RenderFillRect(r, &rect);
            },
            nothing},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the GL drivers' threads included
    const auto drawEach = [&] {
        alarm(30);
        if (!TvzTest::limitAddressSpace(uint64_t(1) << 30))
            std::_Exit(2);
        std::ostringstream wrong;
        const auto shot = [&](const std::function<bool(SDL_Renderer*)>& draw) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
            SDL_ClearError();
            const bool drawn = draw(renderer);
            std::string error = SDL_GetError();
            return std::make_pair(drawn ? std::string() : "refused: " + error, SurfacePtr(frame()));
        };
        for (const Case& one : cases) {
            auto [refused, got] = shot(one.draw);
            auto [unused, want] = shot([&](SDL_Renderer* r) {
                one.expected(r);
                return true;
            });
            if (!refused.empty()) {
                wrong << one.label << ": " << refused << "\n";
                continue;
            }
            if (!got || !want) {
                wrong << one.label << ": no frame\n";
                continue;
            }
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    if (!(rgbAt(got.get(), x, y) == rgbAt(want.get(), x, y))) {
                        wrong << one.label << ": " << rgbAt(got.get(), x, y) << " at " << x << "," << y
                              << ", expected " << rgbAt(want.get(), x, y) << "\n";
                        y = kHeight;
                        break;
                    }
                }
            }
        }
        fputs(wrong.str().c_str(), stderr);
        std::_Exit(wrong.str().empty() ? 0 : 1);
    };
    EXPECT_EXIT(drawEach(), ::testing::ExitedWithCode(0), "");
}

class LogicalPlacementTest : public EveryRendererTest
{
};

TVZ_RENDER_ON_EVERY_RENDERER(LogicalPlacementTest);

// A logical presentation centred on a half pixel starts at the whole pixel below it (not the nearest
// one), with or without a viewport of its own size: a unit at the logical origin lights the pixels
// from there. Letterbox bars left and right or above and below, integer scale, and an overscan whose
// corner lies half a pixel outside the window.
TEST_P(LogicalPlacementTest, AHalfPixelCornerGoesDownToAWholePixel)
{
    struct Case {
        const char* label;
        int windowW, windowH, logicalW, logicalH;
        SDL_RendererLogicalPresentation mode;
        SDL_FRect unit;     // logical
        SDL_Rect expected;  // output pixels lit
    };
    const Case cases[] = {
        // 75x60 at x 2.5: a unit is 0.6 pixel across
        {"letterbox, bars left and right", 80, 60, 124, 99, SDL_LOGICAL_PRESENTATION_LETTERBOX, {0, 0, 2, 2},
            {2, 0, 1, 1}},
        // 60x47 at y 16.5: a unit is 0.48 pixel, so 3 make a pixel and a half (2 would fill none)
        { "letterbox, bars above and below", 60, 80, 124, 99, SDL_LOGICAL_PRESENTATION_LETTERBOX, { 0, 0, 3, 3 },
            { 0, 16, 1, 1 } },
        // 3 pixels a unit, 75x57 at 2.5, 1.5
        {"integer scale", 80, 60, 25, 19, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE, {0, 0, 1, 1}, {2, 1, 3, 3}},
        // 3 pixels a unit, 81x60 at -0.5: unit 1 starts at pixel 2
        {"overscan", 80, 60, 27, 20, SDL_LOGICAL_PRESENTATION_OVERSCAN, {1, 0, 1, 1}, {2, 0, 3, 3}},
    };
    // The fixture's window and renderer make way for one of each size.
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    for (const Case& c : cases) {
        for (const bool viewport : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (viewport ? ", a viewport of the logical size" : ""));
            SDL_Window* sized = SDL_CreateWindow("logical placement", c.windowW, c.windowH, SDL_WINDOW_HIDDEN);
            ASSERT_NE(sized, nullptr) << SDL_GetError();
            SDL_Renderer* drawer = SDL_CreateRenderer(sized, GetParam());
            ASSERT_NE(drawer, nullptr) << SDL_GetError();
            SDL_SetRenderDrawColor(drawer, 0, 0, 0, 255);
            ASSERT_TRUE(SDL_RenderClear(drawer));
            ASSERT_TRUE(SDL_SetRenderLogicalPresentation(drawer, c.logicalW, c.logicalH, c.mode));
            const SDL_Rect logical{0, 0, c.logicalW, c.logicalH};
            ASSERT_TRUE(SDL_SetRenderViewport(drawer, viewport ? &logical : nullptr));
            SDL_SetRenderDrawColor(drawer, 255, 255, 255, 255);
            ASSERT_TRUE(SDL_RenderFillRect(drawer, &c.unit)) << SDL_GetError();
            ASSERT_TRUE(SDL_SetRenderViewport(drawer, nullptr));
            ASSERT_TRUE(SDL_SetRenderLogicalPresentation(drawer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED));
            SurfacePtr shot(SDL_RenderReadPixels(drawer, nullptr));
            ASSERT_TRUE(shot) << SDL_GetError();
            std::string wrong;
            for (int y = 0; y < c.windowH; ++y) {
                for (int x = 0; x < c.windowW; ++x) {
                    const SDL_Point p{x, y};
                    if ((rgbAt(shot.get(), x, y) == kWhite) != SDL_PointInRect(&p, &c.expected))
                        wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                }
            }
            EXPECT_EQ(wrong, "");
            shot.reset();
            SDL_DestroyRenderer(drawer);
            SDL_DestroyWindow(sized);
        }
    }
}

TEST_F(RenderTest, FractionalSourceUnderALogicalScaleStaysInItsRectangle)
{
    SDL_Texture* texture = textureOf(4, 1, kStripe);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    // 32x24 logical on 64x48: every unit is 2x2 pixels
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 32, 24, SDL_LOGICAL_PRESENTATION_STRETCH));
    const SDL_Rect clip{0, 0, 3, 24};  // cuts the last unit off
    ASSERT_TRUE(SDL_SetRenderClipRect(renderer, &clip));
    const SDL_FRect src{0.5f, 0, 2, 1};
    const SDL_FRect dst{0, 1, 4, 1};
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, &src, &dst));
    fill(SDL_FRect{0, 5, 1, 1}, 255, 255, 255);  // drawing after it still clips and scales as set
    SurfacePtr shot(frame());
    const Rgba expected[8] = {kRed, kRed, kGreen, kGreen, kGreen, kGreen, kBlack, kBlack};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(rgbAt(shot.get(), x, 2), expected[x]) << "x " << x;
    EXPECT_EQ(rgbAt(shot.get(), 0, 1), kBlack);  // above the destination
    EXPECT_EQ(rgbAt(shot.get(), 0, 4), kBlack);  // below it
    EXPECT_EQ(rgbAt(shot.get(), 1, 11), kWhite);
    EXPECT_EQ(rgbAt(shot.get(), 2, 11), kBlack);
}

TEST_F(RenderTest, LogicalPresentationFollowsAWindowResize)
{
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 32, 32, SDL_LOGICAL_PRESENTATION_STRETCH));
    struct Case {
        const char* label;
        bool presentFirst;  // else the resize comes between two draws of one frame
    };
    const Case cases[] = {{"resized after a present", true}, {"resized in the middle of a frame", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_SetWindowSize(window, kWidth, kHeight));
        clear(0, 0, 0);
        fill(SDL_FRect{0, 0, 1, 1}, 0, 0, 255);  // the view is applied at the old size
        if (c.presentFirst) {
            ASSERT_TRUE(SDL_RenderPresent(renderer));
        }
        ASSERT_TRUE(SDL_SetWindowSize(window, 96, 64));
        int w = 0, h = 0;
        ASSERT_TRUE(SDL_GetRenderOutputSize(renderer, &w, &h));
        ASSERT_EQ(w, 96);
        clear(0, 0, 0);
        fill(SDL_FRect{16, 16, 16, 16}, 255, 0, 0);  // the bottom-right quarter
        SurfacePtr shot(frame());
        ASSERT_TRUE(shot);
        EXPECT_EQ(rgbAt(shot.get(), 47, 31), kBlack);
        EXPECT_EQ(rgbAt(shot.get(), 48, 32), kRed);
        EXPECT_EQ(rgbAt(shot.get(), 95, 63), kRed);
    }
}

// A window resized and back between two draws ends at the size its view was applied at, but the
// renderer was told of the resize on the way (it resets the window's viewport, and a texture target's
// whole view): the next draw must still honour the view.
TEST_F(RenderTest, ViewsOutliveAResizeThatEndsAtTheSameSize)
{
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 16, 16);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    const SDL_Rect corner{8, 8, 4, 4};
    struct Case {
        const char* label;
        SDL_Texture* target;
        bool useClip; // else a viewport
    };
    const Case cases[] = {
        {"window, viewport", nullptr, false},
        {"texture target, viewport", target, false},
        {"texture target, clip rectangle", target, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_SetRenderTarget(renderer, c.target));
        clear(0, 0, 0);
        ASSERT_TRUE(c.useClip ? SDL_SetRenderClipRect(renderer, &corner) : SDL_SetRenderViewport(renderer, &corner));
        fill(SDL_FRect{0, 0, 4, 4}, 0, 0, 255);  // the view is applied at this size

        ASSERT_TRUE(SDL_SetWindowSize(window, 96, 64));
        ASSERT_TRUE(SDL_SetWindowSize(window, kWidth, kHeight));
        SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
        ASSERT_TRUE(SDL_RenderFillRect(renderer, nullptr));
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr) && SDL_SetRenderClipRect(renderer, nullptr));
        SurfacePtr shot(frame());  // the whole target
        ASSERT_TRUE(shot);
        EXPECT_EQ(rgbAt(shot.get(), 8, 8), kRed);
        EXPECT_EQ(rgbAt(shot.get(), 11, 11), kRed);
        EXPECT_EQ(rgbAt(shot.get(), 0, 0), kBlack);
        EXPECT_EQ(rgbAt(shot.get(), 12, 12), kBlack);
    }
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, nullptr));
    SDL_DestroyTexture(target);
}

TEST_F(RenderTest, TexturesFromSurfacesKeepTheColourKeyAsTransparency)
{
    SDL_Surface* surface = SDL_CreateSurface(2, 1, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(surface, nullptr);
    auto* row = static_cast<Uint32*>(surface->pixels);
    row[0] = 0x00FF00FFu;  // magenta: the key
    row[1] = 0x0000FF00u;
    ASSERT_TRUE(SDL_SetSurfaceColorKey(surface, true, 0x00FF00FFu));
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_DestroySurface(surface);
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    EXPECT_EQ(texture->w, 2);
    EXPECT_TRUE(SDL_ISPIXELFORMAT_ALPHA(texture->format));
    clear(0, 0, 255);
    const SDL_FRect dst{0, 0, 2, 1};
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, &dst));
    SurfacePtr shot(frame());
    EXPECT_EQ(rgbAt(shot.get(), 0, 0), kBlue);
    EXPECT_EQ(rgbAt(shot.get(), 1, 0), kGreen);
}

TEST_F(RenderTest, StreamingTexturesTakeLockedAndUpdatedPixels)
{
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 4, 2);
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    void* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(SDL_LockTexture(texture, nullptr, &pixels, &pitch)) << SDL_GetError();
    for (int y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + y * pitch);
        for (int x = 0; x < 4; ++x)
            row[x] = kArgbRed;
    }
    SDL_UnlockTexture(texture);
    const Uint32 greens[2] = {kArgbGreen, kArgbGreen};
    const SDL_Rect part{2, 1, 2, 1};
    ASSERT_TRUE(SDL_UpdateTexture(texture, &part, greens, 8));
    const SDL_FRect dst{0, 0, 4, 2};
    ASSERT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, &dst));
    SurfacePtr shot(frame());
    EXPECT_EQ(rgbAt(shot.get(), 0, 0), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 1, 1), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 2, 1), kGreen);
    EXPECT_EQ(rgbAt(shot.get(), 3, 1), kGreen);

    SDL_Texture* fixed = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 2, 2);
    EXPECT_FALSE(SDL_LockTexture(fixed, nullptr, &pixels, &pitch));  // static textures are not locked
    EXPECT_FALSE(SDL_UpdateTexture(fixed, nullptr, nullptr, 8));
}

TEST_F(RenderTest, GeometryFillsTrianglesWithVertexColours)
{
    const SDL_FColor red{1, 0, 0, 1};
    const SDL_Vertex vertices[4] = {
        {{4, 4}, red, {0, 0}}, {{20, 4}, red, {0, 0}}, {{20, 20}, red, {0, 0}}, {{4, 20}, red, {0, 0}}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(SDL_RenderGeometry(renderer, nullptr, vertices, 4, indices, 6)) << SDL_GetError();
    SurfacePtr shot(frame());
    EXPECT_EQ(rgbAt(shot.get(), 12, 12), kRed);
    EXPECT_EQ(rgbAt(shot.get(), 2, 2), kBlack);
    EXPECT_EQ(rgbAt(shot.get(), 22, 12), kBlack);
    const int outOfRange[3] = {0, 1, 4};
    EXPECT_FALSE(SDL_RenderGeometry(renderer, nullptr, vertices, 4, outOfRange, 3));
}

TEST_F(RenderTest, NewTexturesBlendWhenTheirFormatHasAlpha)
{
    // A format with an alpha channel starts with alpha blending, one without starts copying: a
    // half-clear green drawn over blue shows half of each, or plain green.
    struct Case {
        SDL_PixelFormat format;
        SDL_BlendMode mode;
    };
    const Case cases[] = {
        {SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_BLEND},
        {SDL_PIXELFORMAT_ABGR8888, SDL_BLENDMODE_BLEND},
        {SDL_PIXELFORMAT_RGBA8888, SDL_BLENDMODE_BLEND},
        {SDL_PIXELFORMAT_ARGB4444, SDL_BLENDMODE_BLEND},
        {SDL_PIXELFORMAT_XRGB8888, SDL_BLENDMODE_NONE},
        {SDL_PIXELFORMAT_RGB24, SDL_BLENDMODE_NONE},
        {SDL_PIXELFORMAT_RGB565, SDL_BLENDMODE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetPixelFormatName(c.format));
        SDL_Texture* texture = SDL_CreateTexture(renderer, c.format, SDL_TEXTUREACCESS_STATIC, 1, 1);
        ASSERT_NE(texture, nullptr) << SDL_GetError();
        SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
        ASSERT_TRUE(SDL_GetTextureBlendMode(texture, &mode));
        EXPECT_EQ(mode, c.mode);
        SurfacePtr pixel(SDL_CreateSurface(1, 1, c.format));
        ASSERT_TRUE(pixel);
        ASSERT_TRUE(SDL_FillSurfaceRect(pixel.get(), nullptr, SDL_MapSurfaceRGBA(pixel.get(), 0, 255, 0, 128)));
        ASSERT_TRUE(SDL_UpdateTexture(texture, nullptr, pixel->pixels, pixel->pitch)) << SDL_GetError();
        clear(0, 0, 255);
        const SDL_FRect spot{0, 0, 2, 2};
        ASSERT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, &spot));
        SurfacePtr shot(frame());
        const Rgba expected = c.mode == SDL_BLENDMODE_BLEND ? Rgba{0, 128, 127, 255} : kGreen;
        EXPECT_TRUE(near(rgbAt(shot.get(), 1, 1), expected, 9)) << rgbAt(shot.get(), 1, 1);
        SDL_DestroyTexture(texture);
    }
}

TEST_F(RenderTest, AScaleModeChangeLeavesEarlierDrawsAsTheyWere)
{
    // Two texels, white and black, stretched over 16 pixels: nearest scaling keeps pixel 7 white,
    // linear scaling mixes it with the black texel.
    const Uint32 texels[2] = {kArgbWhite, 0xFF000000u};
    SDL_Texture* texture = textureOf(2, 1, texels);
    struct Case {
        SDL_ScaleMode first, second;
    };
    for (const Case& c : {Case{SDL_SCALEMODE_NEAREST, SDL_SCALEMODE_LINEAR}, Case{SDL_SCALEMODE_LINEAR, SDL_SCALEMODE_NEAREST}}) {
        SCOPED_TRACE(c.first == SDL_SCALEMODE_NEAREST ? "nearest, then linear" : "linear, then nearest");
        clear(0, 0, 255);
        const SDL_FRect top{0, 0, 16, 4};
        const SDL_FRect bottom{0, 8, 16, 4};
        ASSERT_TRUE(SDL_SetTextureScaleMode(texture, c.first));
        ASSERT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, &top));
        ASSERT_TRUE(SDL_SetTextureScaleMode(texture, c.second));
        ASSERT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, &bottom));
        SurfacePtr shot(frame());
        const Rgba drawnFirst = rgbAt(shot.get(), 7, 1);
        const Rgba drawnSecond = rgbAt(shot.get(), 7, 9);
        const Rgba nearest = c.first == SDL_SCALEMODE_NEAREST ? drawnFirst : drawnSecond;
        const Rgba linear = c.first == SDL_SCALEMODE_NEAREST ? drawnSecond : drawnFirst;
        EXPECT_EQ(nearest, kWhite);
        EXPECT_TRUE(linear.r > 40 && linear.r < 215) << linear;
    }
    SDL_DestroyTexture(texture);
}

TEST_F(RenderTest, GeometryWrapsTextureCoordinatesOutsideTheTexture)
{
    // A texture of four quarters, red green over blue white, on a 16x16 square: texture coordinates
    // past [0, 1] repeat it, so each quarter covers 16 / (2 * repeats) pixels. The quarters are 16
    // texels wide, so that sampling a texel off still lands in the quarter at its middle.
    constexpr int kSide = 32;
    std::vector<Uint32> quarters(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            quarters[size_t(y * kSide + x)] = y < kSide / 2 ? (x < kSide / 2 ? kArgbRed : kArgbGreen)
                                                            : (x < kSide / 2 ? kArgbBlue : kArgbWhite);
    SDL_Texture* texture = textureOf(kSide, kSide, quarters.data());
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    struct Case {
        const char* label;
        float u0, v0, u1, v1;
        const char* rows;  // the quarter's colour at the middle of each 4x4 block, row by row
    };
    const Case cases[] = {
        {"inside the texture", 0, 0, 1, 1, "RRGG" "RRGG" "BBWW" "BBWW"},
        {"twice across and down", 0, 0, 2, 2, "RGRG" "BWBW" "RGRG" "BWBW"},
        {"from minus one", -1, 0, 1, 1, "RGRG" "RGRG" "BWBW" "BWBW"},
        {"starting half way", 0.5f, 1.5f, 2.5f, 2.5f, "WBWB" "WBWB" "GRGR" "GRGR"},
    };
    const Rgba colourOf[] = {kRed, kGreen, kBlue, kWhite};
    const char names[] = "RGBW";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        const SDL_FColor white{1, 1, 1, 1};
        const SDL_Vertex vertices[4] = {{{8, 8}, white, {c.u0, c.v0}}, {{24, 8}, white, {c.u1, c.v0}},
            {{24, 24}, white, {c.u1, c.v1}}, {{8, 24}, white, {c.u0, c.v1}}};
        const int indices[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(SDL_RenderGeometry(renderer, texture, vertices, 4, indices, 6)) << SDL_GetError();
        SurfacePtr shot(frame());
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                const char want = c.rows[row * 4 + column];
                EXPECT_EQ(rgbAt(shot.get(), 8 + column * 4 + 2, 8 + row * 4 + 2), colourOf[strchr(names, want) - names])
                    << "block " << column << "," << row;
            }
        }
        EXPECT_EQ(rgbAt(shot.get(), 6, 6), kBlack);  // nothing outside the square
        EXPECT_EQ(rgbAt(shot.get(), 26, 16), kBlack);
    }
    // The texture's pieces keep the vertex colours where they lie: a red-to-blue shade across a
    // repeated white texture is the same shade as across one copy.
    const Uint32 white4[4] = {kArgbWhite, kArgbWhite, kArgbWhite, kArgbWhite};
    SDL_Texture* plain = textureOf(2, 2, white4);
    const SDL_FColor red{1, 0, 0, 1};
    const SDL_FColor blue{0, 0, 1, 1};
    for (float repeats : {1.0f, 3.0f}) {
        SCOPED_TRACE(repeats);
        clear(0, 0, 0);
        const SDL_Vertex shade[3] = {{{0, 0}, red, {0, 0}}, {{40, 0}, blue, {repeats, 0}}, {{0, 40}, red, {0, repeats}}};
        ASSERT_TRUE(SDL_RenderGeometry(renderer, plain, shade, 3, nullptr, 0)) << SDL_GetError();
        SurfacePtr shot(frame());
        for (int x : {10, 20, 30}) {
            const float blueShare = (float(x) + 0.5f) / 40.0f;  // at the pixel's centre
            const Rgba expected{Uint8(std::lround(255 * (1 - blueShare))), 0, Uint8(std::lround(255 * blueShare)), 255};
            EXPECT_TRUE(near(rgbAt(shot.get(), x, 2), expected, 6)) << x << ": " << rgbAt(shot.get(), x, 2);
        }
    }
    SDL_DestroyTexture(plain);
    SDL_DestroyTexture(texture);
}

TEST_F(RenderTest, DestroyingTheWindowTakesTheRendererAlong)
{
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 2, 2);
    ASSERT_NE(texture, nullptr);
    SDL_DestroyWindow(window);
    window = nullptr;
    // the stale handles are refused, not used
    EXPECT_FALSE(SDL_RenderClear(renderer));
    EXPECT_FALSE(SDL_SetTextureAlphaMod(texture, 3));
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
}

TEST_F(VideoTest, RendererReportsTheVSyncItRunsWith)
{
    struct Case {
        const char* label;
        const char* hint;  // what a screen sets before making its renderer
        int vsync;
    };
    const Case cases[] = {
        {"vsync off", "0", 0},
        {"vsync on", "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_SetHint(SDL_HINT_RENDER_VSYNC, c.hint));
        SDL_Window* window = SDL_CreateWindow("vsync", 8, 8, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_Renderer* renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        int vsync = -1;
        EXPECT_TRUE(SDL_GetRenderVSync(renderer, &vsync));
        EXPECT_EQ(vsync, c.vsync);
        EXPECT_EQ(SDL_GetNumberProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_VSYNC_NUMBER, -1),
                  c.vsync);
        // and what a later switch makes of it
        ASSERT_TRUE(SDL_SetRenderVSync(renderer, 1 - c.vsync));
        EXPECT_EQ(SDL_GetNumberProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_VSYNC_NUMBER, -1),
                  1 - c.vsync);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    SDL_ResetHint(SDL_HINT_RENDER_VSYNC);
}

} // namespace
