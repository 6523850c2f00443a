// Images drawn on screens and into images, read back pixel by pixel; textures per screen; sharing,
// ownership and modulation rules of the image manager.
#include "ImageFiles.h"
#include "graphics/GraphicsFixture.h"
#include "graphics/ImageBlock.h"
#include "graphics/ImagePrivate.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// One check on a drawn result: a pixel position and the colour expected there, on a screen or in
// an image surface.
struct Probe {
    int x, y;
    RGB color;
};

} // namespace

// The quadrants image is 4x4 with red, green, blue and white quadrants of 2x2. The screen is
// cleared to grey, which is 50,50,50, the same value the canvases below are filled with. So any
// probe outside the drawn area must read kGrey.
TEST_F(GraphicsTest, DrawsOnAScreenWithRectanglesRotationFlipsAndModulation)
{
    // label feeds SCOPED_TRACE; draw returns the render result, which must be 0; tolerance is the
    // per-channel slack passed to near(), 0 meaning exact.
    struct Case {
        const char* label;
        std::function<int(Image&)> draw;
        std::vector<Probe> probes;
        int tolerance = 0;
    };
    // Scaling 4x4 to 8x8 puts each quadrant over 4x4 screen pixels. Red then covers 10..13, so
    // 11,11 is red and 15,11 is green. 9,9 and 18,18 lie just outside and stay grey.
    SDL_FRect dst { 10, 10, 8, 8 }; // each source pixel becomes 2x2
    // The top-right 2x2 of the source, i.e. the green quadrant alone.
    SDL_FRect greenPart { 2, 0, 2, 2 };
    const std::vector<Case> cases = {
        { "whole image scaled", [&](Image& i) { return i.render(0, nullptr, &dst); },
            { { 11, 11, kRed }, { 15, 11, kGreen }, { 11, 15, kBlue }, { 15, 15, kWhite }, { 9, 9, kGrey },
                { 18, 18, kGrey } } },
        { "no rectangles: own size at the origin", [&](Image& i) { return i.render(0, nullptr, nullptr); },
            { { 0, 0, kRed }, { 3, 0, kGreen }, { 0, 3, kBlue }, { 3, 3, kWhite }, { 4, 4, kGrey } } },
        { "only src: drawn where src is", [&](Image& i) { return i.render(0, &greenPart, nullptr); },
            { { 2, 0, kGreen }, { 3, 1, kGreen }, { 0, 0, kGrey }, { 2, 2, kGrey } } },
        { "source part into dst", [&](Image& i) { return i.render(0, &greenPart, &dst); },
            { { 10, 10, kGreen }, { 17, 17, kGreen }, { 9, 10, kGrey } } },
        { "horizontal flip", [&](Image& i) { return i.renderEx(0.0, nullptr, SDL_FLIP_HORIZONTAL, 0, nullptr, &dst); },
            { { 11, 11, kGreen }, { 15, 11, kRed }, { 11, 15, kWhite }, { 15, 15, kBlue } } },
        { "vertical flip", [&](Image& i) { return i.renderEx(0.0, nullptr, SDL_FLIP_VERTICAL, 0, nullptr, &dst); },
            { { 11, 11, kBlue }, { 15, 11, kWhite }, { 11, 15, kRed }, { 15, 15, kGreen } } },
        { "both flips",
            [&](Image& i) { return i.renderEx(0.0, nullptr, SDL_FLIP_HORIZONTAL_AND_VERTICAL, 0, nullptr, &dst); },
            { { 11, 11, kWhite }, { 15, 11, kBlue }, { 11, 15, kGreen }, { 15, 15, kRed } } },
        { "quarter turn clockwise",
            [&](Image& i) { return i.renderEx(90.0, nullptr, SDL_FLIP_NONE, 0, nullptr, &dst); },
            { { 11, 11, kBlue }, { 15, 11, kRed }, { 11, 15, kWhite }, { 15, 15, kGreen } } },
        { "half alpha over the background",
            [&](Image& i) {
                // 128 is about half opacity. Red over grey 50 gives 255*128/255 + 50*127/255 ≈ 128
                // + 25 = 153, while green and blue give about 25. White gives about 153 on all
                // three. Rounding of the blend can differ by a few, hence the tolerance of 3.
                i.setAlphaMod(128);
                return i.render(0, nullptr, &dst);
            },
            { { 11, 11, { 153, 25, 25 } }, { 15, 15, { 153, 153, 153 } } }, 3 },
        { "colour modulation keeps red only",
            [&](Image& i) {
                // Each channel is multiplied by mod/255. Green loses its only channel and turns
                // black, white becomes red, and red stays red.
                i.setColorMod(255, 0, 0);
                return i.render(0, nullptr, &dst);
            },
            { { 11, 11, kRed }, { 15, 11, kBlack }, { 15, 15, kRed } } },
        { "colour key lets the background through",
            [&](Image& i) {
                // Pixels equal to the key are not drawn, so the green quadrant shows the grey
                // background.
                EXPECT_EQ(i.setColorKey(0, 255, 0), 0);
                return i.render(0, nullptr, &dst);
            },
            { { 11, 11, kRed }, { 15, 11, kGrey }, { 15, 15, kWhite } } },
    };
    // Each case gets a fresh image with a unique name, because a name in use is refused by create.
    // A fresh image also keeps modulation or a key set by an earlier case from leaking into the
    // next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Image* image = imageFrom(makeQuadrants(), ("quadrants" + std::to_string(n++)).c_str());
        ASSERT_NE(image, nullptr);
        // The clear comes before each draw, so probes never see an earlier case's pixels.
        screen->clear(kGrey.r, kGrey.g, kGrey.b, 255);
        ASSERT_EQ(c.draw(*image), 0);
        for (const Probe& p : c.probes)
            EXPECT_TRUE(near(screenPixel(screen, p.x, p.y), p.color, c.tolerance))
                << "at " << p.x << "," << p.y << ": " << screenPixel(screen, p.x, p.y) << " expected " << p.color;
    }
}

// Checks that no texture exists until a draw, one texture is made per screen drawn on and reused
// afterwards, and a screen's texture goes when that screen closes. optimize counts its texture as
// offline where a draw counts online.
TEST_F(GraphicsTest, TexturesAreMadeLazilyPerScreenAndFreedWithTheScreen)
{
    Image* image = imageFrom(makeQuadrants(), "shared");
    // A second screen on the software driver, shown so that it has something to draw on; an
    // unshown screen is refused as a target (see the next test).
    const int second = config().create("second", 0);
    ASSERT_GT(second, 0);
    Screen* other = config().get(second);
    other->setDriver(CRD_SOFTWARE);
    other->setSize(32, 32);
    ASSERT_TRUE(other->show());

    // findTex walks the image's textures, advancing iter, and returns 0 while it yields one. When
    // it runs out it leaves texture null and screenId -1, which the checks after the loop hold it
    // to. The ids are sorted so the comparison does not depend on table order.
    auto textureScreens = [&] {
        std::vector<int> ids;
        int iter = 0, screenId = 0;
        SDL_Texture* texture = nullptr;
        while (image->findTex(iter, texture, screenId) == 0) {
            EXPECT_NE(texture, nullptr);
            ids.push_back(screenId);
        }
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(screenId, -1);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_TRUE(textureScreens().empty());
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    ASSERT_EQ(image->render(second, nullptr, nullptr), 0);
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0); // reuses the first texture
    // Target 0 means the default screen, whose id is kScreenClassCode; the second screen is listed
    // under its own id.
    EXPECT_EQ(textureScreens(), (std::vector<int> { int(kScreenClassCode), second }));
    const auto& table = *image->impl().textures;
    // Three draws on two screens made only one texture for the default screen: online is 1, not 2.
    EXPECT_EQ(table.at(kScreenClassCode)->online, 1);
    EXPECT_EQ(table.at(kScreenClassCode)->offline, 0);

    other->clear(0, 0, 0, 255);
    ASSERT_EQ(image->render(second, nullptr, nullptr), 0);
    // Drawn at its own size at the origin, the bottom-right quadrant (white) covers 2..3, so 3,3
    // is white.
    EXPECT_EQ(screenPixel(other, 3, 3), kWhite);

    ASSERT_TRUE(config().close(second));
    EXPECT_EQ(textureScreens(), (std::vector<int> { int(kScreenClassCode) }));
    // The other screen's texture went; drawing on the default screen still works.
    screen->clear(0, 0, 0, 255);
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    // The remaining texture still works after the other screen's texture was freed.
    EXPECT_EQ(screenPixel(screen, 0, 0), kRed);

    // An opaque picture on the software renderer takes the window's own pixel format.
    Image* opaque = imageFrom(makePlain(3, 3, kBlue, SDL_PIXELFORMAT_RGB24), "opaque");
    SDL_FRect at { 20, 20, 3, 3 };
    ASSERT_EQ(opaque->render(0, nullptr, &at), 0);
    EXPECT_EQ(screenPixel(screen, 21, 21), kBlue);
    // Nothing cleared the screen between draws, so the quadrants drawn at the origin are still
    // there.
    EXPECT_EQ(screenPixel(screen, 0, 0), kRed);

    // optimize makes the texture ahead of the first draw: counted offline.
    Image* early = imageFrom(makeQuadrants(), "early");
    // optimize makes the texture before any draw. It is counted as offline, and online stays 0.
    ASSERT_EQ(early->optimize(0), 0);
    EXPECT_EQ(early->impl().textures->at(kScreenClassCode)->offline, 1);
    EXPECT_EQ(early->impl().textures->at(kScreenClassCode)->online, 0);
}

// Each refusal here has its own code, and the code depends on what kind of target failed and how.
// The same hidden screen gives a different code from render than from optimize.
TEST_F(GraphicsTest, DrawTargetsOtherThanScreensAndImagesAreRefused)
{
    Image* image = imageFrom(makeQuadrants(), "source");
    const int hidden = config().create("never-shown", 0);
    struct Case {
        const char* label;
        int target;
        int code;
    };
    // An id of a kind that is neither screen nor image is refused outright. An unknown image index
    // and an unknown screen index return different not-found codes. A screen that exists but was
    // never shown has no surface.
    const Case cases[] = {
        { "another kind's id", 0x20000001, IMG_REFUSED },
        { "no such image", int(kImageClassCode | 0x999), IMG_TARGET_NOT_FOUND },
        { "no such screen", int(kScreenClassCode | 0x999), IMG_NOT_FOUND },
        { "a screen never shown", hidden, IMG_NO_SURFACE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(image->render(c.target, nullptr, nullptr), c.code);
    }
    EXPECT_EQ(image->optimize(hidden), IMG_TARGET_NOT_FOUND);
    // An image created without pixels gives IMG_NO_SURFACE when drawn itself. As a target it gives
    // the distinct IMG_TARGET_NO_SURFACE.
    const int empty = images().create("empty", kImageVersion);
    EXPECT_EQ(images().get(empty)->render(0, nullptr, nullptr), IMG_NO_SURFACE);
    EXPECT_EQ(image->render(empty, nullptr, nullptr), IMG_TARGET_NO_SURFACE);
}

TEST_F(GraphicsTest, DrawsIntoAnImageWithFlipsAndScalingAndRefreshesItsTextures)
{
    Image* target = imageFrom(makePlain(8, 8, kGrey), "canvas");
    // This draw makes the canvas texture up front. The final check can then see that drawing into
    // the image refreshed that texture instead of making a new one.
    ASSERT_EQ(target->render(0, nullptr, nullptr), 0); // the canvas has a texture before the draws

    struct Case {
        const char* label;
        SDL_FlipMode flip;
        SDL_FRect dst;
        double angle;
        std::vector<Probe> probes;
        // A zero width selects the whole image (checked as src.w > 0 below).
        SDL_FRect src {}; // empty: the whole image
    };
    // Destinations of 4x4 draw the image unscaled, so each quadrant is 2x2. With a horizontal
    // flip, red moves to columns 2..3 and green to 0..1. Into an image, the angle has no effect.
    const std::vector<Case> cases = {
        { "at an offset", SDL_FLIP_NONE, { 2, 2, 4, 4 }, 0.0,
            { { 2, 2, kRed }, { 4, 2, kGreen }, { 2, 4, kBlue }, { 5, 5, kWhite }, { 1, 1, kGrey }, { 6, 6, kGrey } } },
        { "flipped horizontally, angle ignored", SDL_FLIP_HORIZONTAL, { 0, 0, 4, 4 }, 45.0,
            { { 0, 0, kGreen }, { 3, 0, kRed }, { 0, 3, kWhite }, { 3, 3, kBlue } } },
        { "flipped vertically", SDL_FLIP_VERTICAL, { 0, 0, 4, 4 }, 0.0, { { 0, 0, kBlue }, { 3, 3, kGreen } } },
        // A part reaching past the image is mirrored whole: the two columns it holds go left.
        { "part past the left edge, flipped horizontally", SDL_FLIP_HORIZONTAL, { 0, 0, 4, 4 }, 0.0,
            { { 0, 0, kRed }, { 1, 0, kRed }, { 0, 3, kBlue }, { 2, 0, kGrey }, { 3, 3, kGrey } }, { -2, 0, 4, 4 } },
        { "part past the top edge, flipped vertically", SDL_FLIP_VERTICAL, { 0, 0, 4, 4 }, 0.0,
            { { 0, 0, kRed }, { 3, 1, kGreen }, { 0, 2, kGrey }, { 3, 3, kGrey } }, { 0, -2, 4, 4 } },
        // Last, as the texture check below looks at it.
        { "scaled to twice the size", SDL_FLIP_NONE, { 0, 0, 8, 8 }, 0.0,
            { { 0, 0, kRed }, { 7, 0, kGreen }, { 0, 7, kBlue }, { 7, 7, kWhite } } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Image* source = imageFrom(makeQuadrants(), ("piece" + std::to_string(n++)).c_str());
        // The canvas pixels are repainted grey directly, so every case starts from the same
        // picture whatever the previous case drew.
        SDL_FillSurfaceRect(target->impl().surface, nullptr, SDL_MapSurfaceRGB(target->impl().surface, 50, 50, 50));
        SDL_FRect dst = c.dst;
        SDL_FRect src = c.src;
        ASSERT_EQ(
            source->renderEx(c.angle, nullptr, c.flip, int(target->getID()), src.w > 0 ? &src : nullptr, &dst), 0);
        for (const Probe& p : c.probes)
            EXPECT_EQ(pixelAt(target->getSurface(), p.x, p.y), p.color) << "at " << p.x << "," << p.y;
    }
    // The canvas's texture shows the last draw without being made again.
    screen->clear(0, 0, 0, 255);
    // The canvas last received the 8x8 scaled draw, so the screen shows red at 0,0 and white at
    // 7,7. online still being 1 proves the texture was updated, not remade.
    ASSERT_EQ(target->render(0, nullptr, nullptr), 0);
    EXPECT_EQ(screenPixel(screen, 0, 0), kRed);
    EXPECT_EQ(screenPixel(screen, 7, 7), kWhite);
    EXPECT_EQ(target->impl().textures->at(kScreenClassCode)->online, 1);
}

// Rectangles far past any surface, infinite or no number at all, as a game or a block can give
// them: each draw either leaves every pixel as it was or draws the part that lies on the target
// (the suite runs under UBSan, so a conversion out of the int range stops it).
TEST_F(GraphicsTest, RectanglesPastTheIntRangeDrawOnlyTheirVisiblePart)
{
    // These values feed rectangles that, converted naively to int, would overflow or be undefined.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // 2^30; twice this is 2^31, just beyond the int range.
    constexpr float k2e30 = 1073741824.0f;
    struct Case {
        const char* label;
        SDL_FRect dst;
        std::vector<Probe> probes; // empty: nothing may change
        SDL_FRect src {}; // empty: the whole image
        SDL_FlipMode flip = SDL_FLIP_NONE;
        // The screen hands the float rectangles to the renderer, which clips them itself: a source
        // past the texture is cut without moving the destination, a destination only where it
        // leaves the screen. Empty: the screen must stay as it was too.
        std::vector<Probe> screenProbes {};
    };
    // The 4x4 quadrants stretched over [-2^30, 2^30) put the line between columns 1 and 2 of the
    // image at x = 0: linear filtering there blends the two columns evenly, mirrored or not.
    constexpr RGB kRedGreen { 128, 128, 0 }, kBlueWhite { 128, 128, 255 };
    // Cases with empty probes must leave all 16x16 canvas pixels grey. The screen case has its own
    // probe list because the renderer clips differently. The "huge source" case draws nothing into
    // the image, since 4 pixels out of 1e30 scale to nothing in 16. On the screen, the source is
    // clipped to the texture, so the full image fills the 16x16 destination.
    const std::vector<Case> cases = {
        { "far right", { 1e30f, 0, 4, 4 }, {} },
        { "far left", { -1e30f, 0, 4, 4 }, {} },
        { "2^31 down", { 0, 2147483648.0f, 4, 4 }, {} },
        { "infinitely far", { kInf, -kInf, 4, 4 }, {} },
        { "x no number", { kNaN, 0, 4, 4 }, {} },
        { "width no number", { 0, 0, kNaN, 4 }, {} },
        { "huge negative width", { 4, 0, -1e30f, 4 }, {} },
        { "minus infinity wide infinity", { -kInf, 0, kInf, 4 }, {} },
        { "source far away", { 0, 0, 4, 4 }, {}, { 1e30f, 0, 4, 4 } },
        { "source no number", { 0, 0, 4, 4 }, {}, { 0, kNaN, 4, 4 } },
        { "huge source: the image is a speck", { 0, 0, 16, 16 }, {}, { 0, 0, 1e30f, 1e30f }, SDL_FLIP_NONE,
            { { 0, 0, kRed }, { 15, 0, kGreen }, { 0, 15, kBlue }, { 15, 15, kWhite }, { 16, 16, kGrey } } },
        { "huge width: the first column stretched", { 0, 0, 1e30f, 4 },
            { { 0, 0, kRed }, { 15, 1, kRed }, { 15, 3, kBlue }, { 0, 4, kGrey } }, {}, SDL_FLIP_NONE,
            { { 0, 0, kRed }, { 63, 1, kRed }, { 63, 3, kBlue }, { 0, 4, kGrey } } },
        { "across the canvas from far left", { -k2e30, 0, 2 * k2e30, 4 },
            { { 0, 0, kRedGreen }, { 15, 1, kRedGreen }, { 15, 3, kBlueWhite }, { 8, 4, kGrey } }, {}, SDL_FLIP_NONE,
            { { 0, 0, kRedGreen }, { 63, 1, kRedGreen }, { 63, 3, kBlueWhite }, { 8, 4, kGrey } } },
        { "across the canvas, mirrored", { -k2e30, 0, 2 * k2e30, 4 },
            { { 0, 0, kRedGreen }, { 15, 1, kRedGreen }, { 15, 3, kBlueWhite }, { 8, 4, kGrey } }, {},
            SDL_FLIP_HORIZONTAL, { { 0, 0, kRedGreen }, { 63, 1, kRedGreen }, { 63, 3, kBlueWhite }, { 8, 4, kGrey } } },
    };
    // A 16x16 canvas, so probes at column 15 test the right edge and row 4 the first row below the
    // 4-high destination.
    Image* canvas = imageFrom(makePlain(16, 16, kGrey), "canvas");
    Image* source = imageFrom(makeQuadrants(), "quadrants");
    SDL_Surface* pixels = canvas->impl().surface;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Repainting grey before each case lets the change count below treat any non-grey pixel as
        // drawn by this case.
        SDL_FillSurfaceRect(pixels, nullptr, SDL_MapSurfaceRGB(pixels, 50, 50, 50));
        SDL_FRect dst = c.dst;
        SDL_FRect src = c.src;
        // A zero-size src means no source rectangle; the cases set src only to something
        // non-empty.
        const bool wholeImage = src.w == 0 && src.h == 0;
        ASSERT_EQ(source->renderEx(0.0, nullptr, c.flip, int(canvas->getID()), wholeImage ? nullptr : &src, &dst), 0);
        if (c.probes.empty()) {
            int changed = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    changed += pixelAt(pixels, x, y) == kGrey ? 0 : 1;
            EXPECT_EQ(changed, 0);
        }
        for (const Probe& p : c.probes)
            EXPECT_TRUE(near(pixelAt(pixels, p.x, p.y), p.color, 8))
                << "at " << p.x << "," << p.y << ": " << pixelAt(pixels, p.x, p.y) << " expected " << p.color;

        // The same draw on a screen.
        screen->clear(50, 50, 50, 255);
        ASSERT_EQ(source->renderEx(0.0, nullptr, c.flip, 0, wholeImage ? nullptr : &src, &dst), 0);
        // The snapshot is a copy of the screen's pixels that this test owns and destroys at the
        // end of the case.
        SDL_Surface* frame = screen->getSnapshot();
        ASSERT_NE(frame, nullptr);
        if (c.screenProbes.empty()) {
            int changed = 0;
            // The whole frame is scanned, since the screen is larger than the canvas; the
            // huge-width probes reach column 63.
            for (int y = 0; y < frame->h; ++y)
                for (int x = 0; x < frame->w; ++x)
                    changed += pixelAt(frame, x, y) == kGrey ? 0 : 1;
            EXPECT_EQ(changed, 0) << "on the screen";
        }
        for (const Probe& p : c.screenProbes)
            EXPECT_TRUE(near(pixelAt(frame, p.x, p.y), p.color, 8))
                << "on the screen at " << p.x << "," << p.y << ": " << pixelAt(frame, p.x, p.y) << " expected " << p.color;
        SDL_DestroySurface(frame);
    }
}

TEST_F(GraphicsTest, AKeySetAfterTheFirstDrawMakesThosePartsTransparent)
{
    // An opaque picture gets its texture in the window's own format on the software renderer; a
    // key set later must still let the background through.
    SDL_Surface* opaque = makePlain(4, 4, kGreen, SDL_PIXELFORMAT_XRGB8888);
    // Only the top-left pixel is red; the rest stay green, the colour later used as the key.
    SDL_WriteSurfacePixel(opaque, 0, 0, 255, 0, 0, 255);
    Image* image = imageFrom(opaque, "opaque");
    ASSERT_NE(image, nullptr);
    // This first draw makes the texture before any key exists. The key set next has to reach that
    // existing texture.
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    ASSERT_EQ(image->setColorKey(0, 255, 0), 0);
    screen->clear(kGrey.r, kGrey.g, kGrey.b, 255);
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    EXPECT_EQ(screenPixel(screen, 0, 0), kRed);
    EXPECT_EQ(screenPixel(screen, 3, 3), kGrey);
    // Taking the key away makes the parts opaque again.
    ASSERT_EQ(image->setColorKey(-1, 0, 0), 0);
    screen->clear(kGrey.r, kGrey.g, kGrey.b, 255);
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    EXPECT_EQ(screenPixel(screen, 3, 3), kGreen);
}

TEST_F(GraphicsTest, PixelsOfLessThanAByteAreFlippedWhenDrawnIntoAnImage)
{
    // Four pixels of four bits each: red, green, blue, white.
    SDL_Surface* packed = SDL_CreateSurface(4, 1, SDL_PIXELFORMAT_INDEX4MSB);
    ASSERT_NE(packed, nullptr);
    SDL_Palette* palette = SDL_GetSurfacePalette(packed);
    if (!palette)
        palette = SDL_CreateSurfacePalette(packed);
    ASSERT_NE(palette, nullptr);
    const SDL_Color colors[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 255 } };
    ASSERT_TRUE(SDL_SetPaletteColors(palette, colors, 0, 4));
    // 0x01 and 0x23 give indices 0, 1, 2, 3 from left to right, i.e. red, green, blue, white with
    // the palette above.
    static_cast<Uint8*>(packed->pixels)[0] = 0x01;
    static_cast<Uint8*>(packed->pixels)[1] = 0x23;
    // Adopted as it is, as an image block of four bits a pixel is loaded.
    const int sourceId = images().create("packed", 10);
    Image* source = images().get(sourceId);
    ASSERT_NE(source, nullptr);
    // The surface keeps its four-bit format instead of being converted. The flip below must
    // therefore reorder nibbles within bytes, not whole bytes.
    ASSERT_TRUE(source->assignSurface(packed, 1));
    Image* canvas = imageFrom(makePlain(4, 1, kGrey), "packed canvas");
    ASSERT_NE(canvas, nullptr);

    SDL_FRect dst { 0, 0, 4, 1 };
    ASSERT_EQ(source->renderEx(0.0, nullptr, SDL_FLIP_HORIZONTAL, int(canvas->getID()), nullptr, &dst), 0);
    // Mirrored order of red, green, blue, white.
    const RGB expected[4] = { kWhite, kBlue, kGreen, kRed };
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixelAt(canvas->getSurface(), x, 0), expected[x]) << "at " << x;
}

TEST_F(GraphicsTest, AnImageDrawnIntoItselfOrItsPixelOwnerReadsTheOldPixels)
{
    // Source and target are the same surface here, so the draw must read from a copy of the pixels
    // taken before writing.
    Image* image = imageFrom(makeQuadrants(), "self");
    // Rows 1 and 2 moved down by one row onto rows 2 and 3: a blit in place would copy row 1 over
    // row 2 before reading it, and row 3 would come out red and green.
    SDL_FRect middle { 0, 1, 4, 2 };
    SDL_FRect lower { 0, 2, 4, 2 };
    ASSERT_EQ(image->render(int(image->getID()), &middle, &lower), 0);
    // Source row 1 (red, green) lands on row 2 and source row 2 (blue, white) on row 3. Row 0 is
    // untouched.
    EXPECT_EQ(pixelAt(image->getSurface(), 0, 2), kRed);
    EXPECT_EQ(pixelAt(image->getSurface(), 3, 2), kGreen);
    EXPECT_EQ(pixelAt(image->getSurface(), 0, 3), kBlue);
    EXPECT_EQ(pixelAt(image->getSurface(), 3, 3), kWhite);
    EXPECT_EQ(pixelAt(image->getSurface(), 0, 0), kRed);

    // A child shares its owner's pixels: drawing it flipped into the owner mirrors the picture.
    const int childId = images().child(int(image->getID()));
    ASSERT_GT(childId, 0);
    Image* child = images().get(childId);
    ASSERT_EQ(child->renderEx(0.0, nullptr, SDL_FLIP_HORIZONTAL, int(image->getID()), nullptr, nullptr), 0);
    // After the first step, rows 0..2 are red/green and row 3 is blue/white. Mirroring the shared
    // pixels puts green at column 0 and red at column 3.
    EXPECT_EQ(pixelAt(image->getSurface(), 0, 0), kGreen);
    EXPECT_EQ(pixelAt(image->getSurface(), 3, 0), kRed);
    // The child reads the same surface, so it sees the mirrored picture as well.
    EXPECT_EQ(pixelAt(child->getSurface(), 0, 0), kGreen);
}

TEST_F(GraphicsTest, EachDrawShowsItsOwnImagesModulationOnASharedTexture)
{
    // An owner and its child draw from one texture with different modulation, in turns, and the
    // owner's texture is remade between two of its draws: each draw must carry its own image's
    // settings, whichever image set the texture's last.
    Image* owner = imageFrom(makeQuadrants(), "modulated owner");
    ASSERT_NE(owner, nullptr);
    // The child draws from the owner's texture, so both share the texture's modulation slot.
    Image* child = images().get(images().child(int(owner->getID())));
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(owner->setColorMod(255, 0, 0)); // keeps red only: green turns black
    struct Step {
        const char* label;
        Image* image;
        std::function<void()> before;
        // green is what the green quadrant shows after the step, black wherever red-only or
        // blue-only modulation removes its only channel.
        RGB green; // what the green quadrant shows
    };
    // Steps alternate between owner and child, so each draw follows one made with the other
    // image's settings. A draw that used whatever the texture last held would show the wrong
    // colour.
    const std::vector<Step> steps = {
        { "owner, red only", owner, [] {}, kBlack },
        { "child, unmodulated", child, [] {}, kGreen },
        { "owner again", owner, [] {}, kBlack },
        { "owner after its texture was remade", owner, [&] { ASSERT_TRUE(owner->rebuild()); }, kBlack },
        { "owner with its modulation lifted", owner, [&] { ASSERT_TRUE(owner->setColorMod(255, 255, 255)); }, kGreen },
        { "child modulated in turn", child, [&] { ASSERT_TRUE(child->setColorMod(0, 0, 255)); }, kBlack },
    };
    screen->clear(kGrey.r, kGrey.g, kGrey.b, 255);
    float x = 0.0f;
    // Each draw goes 10 pixels further right. The green quadrant of an 8x8 destination covers
    // x+4..x+7 and y 10..13, so the probe sits at x+5, 11.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.before();
        SDL_FRect dst { x, 10.0f, 8.0f, 8.0f };
        ASSERT_EQ(step.image->render(0, nullptr, &dst), 0);
        EXPECT_EQ(screenPixel(screen, int(x) + 5, 11), step.green);
        x += 10.0f;
    }
}

TEST_F(GraphicsTest, ModulationStateFollowsItsReasons)
{
    // An opaque RGB24 picture with no key or alpha needs no blending, so the mode starts at 0.
    Image* image = imageFrom(makePlain(2, 2, kRed, SDL_PIXELFORMAT_RGB24), "modulated");
    ASSERT_EQ(image->getBlendMode(), 0);
    struct Step {
        const char* label;
        std::function<void(Image&)> act;
        unsigned blend;
    };
    // Blending is on while any reason holds: alpha below 255 or a colour key. An explicit mode
    // other than 0 overrides those reasons, and mode 0 drops every reason, so a later alpha of 255
    // finds nothing to keep it on.
    const Step steps[] = {
        { "alpha below 255 turns blending on", [](Image& i) { i.setAlphaMod(128); }, 1 },
        { "alpha back at 255 turns it off", [](Image& i) { i.setAlphaMod(255); }, 0 },
        { "a colour key turns it on", [](Image& i) { i.setColorKey(1, 2, 3); }, 1 },
        { "alpha up and down keeps it for the key",
            [](Image& i) {
                i.setAlphaMod(10);
                i.setAlphaMod(300);
            },
            1 },
        { "removing the key turns it off", [](Image& i) { i.setColorKey(-1, 0, 0); }, 0 },
        { "an explicit mode stays",
            [](Image& i) {
                i.setBlendMode(2);
                i.setAlphaMod(100);
                i.setAlphaMod(255);
            },
            2 },
        { "mode 0 clears every reason",
            [](Image& i) {
                i.setAlphaMod(100);
                i.setBlendMode(0);
                i.setAlphaMod(255);
            },
            0 },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        s.act(*image);
        EXPECT_EQ(image->getBlendMode(), s.blend);
    }
    // The last step left alpha at 255. A negative value is clamped to 0 rather than rejected.
    EXPECT_EQ(image->getAlphaMod(), 255);
    image->setAlphaMod(-5);
    EXPECT_EQ(image->getAlphaMod(), 0);

    short r = 0, g = 0, b = 0;
    // A component of 256 is out of range and refused. No key is stored, as the -1 read back shows.
    EXPECT_EQ(image->setColorKey(0, 256, 0), IMG_BAD_ARGUMENT);
    EXPECT_EQ(image->getColorKey(r, g, b), 0);
    EXPECT_EQ(r, -1);
    ASSERT_EQ(image->setColorKey(255, 0, 0), 0);
    EXPECT_EQ(image->getColorKey(r, g, b), 0);
    EXPECT_EQ((RGB { r, g, b }), kRed);
    // The same key again rebuilds nothing.
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    ASSERT_EQ(image->setColorKey(255, 0, 0), 0);
    EXPECT_EQ(image->impl().textures->at(kScreenClassCode)->online, 1);
    ASSERT_EQ(image->setColorKey(0, 0, 0), 0);
    EXPECT_EQ(image->impl().textures->at(kScreenClassCode)->online, 2);
}

TEST_F(GraphicsTest, ChildrenOwnersAndNames)
{
    Image* owner = imageFrom(makeQuadrants(), "grass");
    const int ownerId = int(owner->getID());
    // A child made from a child is attached to the top owner, not to the first child.
    const int first = images().child(ownerId);
    const int second = images().child(first); // a child of a child is another child of the owner
    ASSERT_GT(second, 0);
    EXPECT_EQ(images().get(second)->impl().parentId, owner->getID());
    EXPECT_EQ(images().get(second)->getName(), "grass");
    // shareCount counts the owner and its two children.
    EXPECT_EQ(owner->impl().shareCount, 3);
    // Children carry the owner's name; looking the name up gives the owner's id.
    EXPECT_EQ(images().impl().checkName("grass"), owner->getID()) << "of all bearing the name, the owner";
    const int fresh = images().create("ImageForkTmp", kImageVersion);
    EXPECT_GT(fresh, 0) << "the children took their owner's name in place of the one they were made under";
    images().close(fresh);
    EXPECT_TRUE(images().impl().nameIndexAgrees());
    short r, g, b;
    // While pixels are shared, neither the owner nor a child may change the key. Reading it stays
    // allowed.
    EXPECT_EQ(owner->setColorKey(1, 1, 1), IMG_REFUSED);
    EXPECT_EQ(images().get(first)->setColorKey(1, 1, 1), IMG_REFUSED);
    EXPECT_EQ(owner->getColorKey(r, g, b), 0);
    // Renaming an owner with children is refused, with the same code create gives for a name in
    // use.
    EXPECT_EQ(images().setName(ownerId, "x"), IMG_NO_SURFACE);

    // The image manager will not close an owner that still has children, so all three images
    // remain.
    EXPECT_FALSE(images().closeEx(ownerId, IO_IMAGE_MGR));
    EXPECT_EQ(images().getCount(), 3);
    // Id 0 closes every image the image manager owns, children included, and their names leave the
    // index.
    EXPECT_TRUE(images().close(0));
    EXPECT_EQ(images().getCount(), 0);
    EXPECT_EQ(images().impl().indexedNames(), 0u) << "no name outlives its image";
    EXPECT_TRUE(images().impl().nameIndexAgrees());

    Image* tiles = imageFrom(makeQuadrants(), "grass");
    // Handing the image to the tile manager prefixes its name with "#T_". Names starting with #
    // are refused to create, so they cannot clash.
    ASSERT_EQ(tiles->setOwner(int(IO_TILE_MGR)), 0);
    EXPECT_EQ(tiles->getName(), "#T_grass");
    // An image already given to one manager cannot be given to another.
    EXPECT_EQ(tiles->setOwner(int(IO_CURSOR_MGR)), IMG_NOT_OWNED);
    // setName keeps the owner's prefix on the new name.
    EXPECT_EQ(images().setName(int(tiles->getID()), "meadow"), 0);
    EXPECT_EQ(tiles->getName(), "#T_meadow");
    EXPECT_FALSE(images().close(int(tiles->getID())));
    images().close(0);
    // close(0) skips images owned by another manager; only closeEx with the owning manager removes
    // them.
    EXPECT_EQ(images().getCount(), 1); // the tile set's image is not the image manager's to close
    EXPECT_TRUE(images().closeEx(int(tiles->getID()), IO_TILE_MGR));
}

TEST_F(GraphicsTest, CreationRefusalsStoreNothing)
{
    // The first image takes index 0, so its id equals the image class code itself.
    ASSERT_EQ(images().create("taken", kImageVersion), int(kImageClassCode));
    struct Case {
        const char* label;
        const char* name;
        unsigned version;
        int code;
    };
    // Each refusal must leave the count at 1, i.e. nothing half-created is kept. A name in use
    // returns IMG_NO_SURFACE, not a name error. Names starting with @ or # are reserved.
    const Case cases[] = {
        { "empty name", "", 10, IMG_BAD_NAME },
        { "reserved @", "@font", 10, IMG_BAD_NAME },
        { "reserved #", "#x", 10, IMG_BAD_NAME },
        { "name in use", "taken", 10, IMG_NO_SURFACE },
        { "unknown version", "fresh", 11, IMG_BAD_VERSION },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(images().create(c.name, c.version), c.code);
        EXPECT_EQ(images().getCount(), 1);
    }
    // The refusals did not use up index 1; the next image gets it.
    EXPECT_EQ(images().create("fresh", 10), int(kImageClassCode | 1));
    // 0 is not an image id, since ids carry the class code.
    EXPECT_EQ(images().get(0), nullptr);
    EXPECT_EQ(images().loadFromSurface(nullptr, "x"), IMG_BAD_ARGUMENT);

    // duplicate copies pixels, key and modulation into a stand-alone image.
    Image* keyed = imageFrom(makeQuadrants(), "keyed");
    keyed->setColorKey(0, 255, 0);
    keyed->setAlphaMod(77);
    // duplicate gives a new image with its own pixel copy, unlike child, which shares pixels.
    const int copyId = images().duplicate(int(keyed->getID()), "copy");
    ASSERT_GT(copyId, 0);
    Image* copy = images().get(copyId);
    short r, g, b;
    copy->getColorKey(r, g, b);
    EXPECT_EQ((RGB { r, g, b }), kGreen);
    EXPECT_EQ(copy->getAlphaMod(), 77);
    EXPECT_NE(copy->getSurface(), keyed->getSurface());
    EXPECT_EQ(pixelAt(copy->getSurface(), 3, 3), kWhite);
    // An unknown id gives IMG_NOT_FOUND. An existing image with no pixels ("taken") gives
    // IMG_NO_SURFACE.
    EXPECT_EQ(images().duplicate(0x10000999, "y"), IMG_NOT_FOUND);
    EXPECT_EQ(images().duplicate(int(kImageClassCode), "z"), IMG_NO_SURFACE);
}

TEST_F(GraphicsTest, ReportTellsSharingAndTextureCounts)
{
    // Captures info-level messages from log 0; afterBanner returns what was logged after the
    // report's banner.
    LogCapture capture(*Main::Instance()->ILogMgr()->get(0), LL_INFO);
    Image* image = imageFrom(makeQuadrants(), "reported");
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    images().child(int(image->getID()));
    // After one draw and one child, the report lists the owner's child count, the default screen's
    // texture and its offline/online counts of 0 and 1.
    ASSERT_TRUE(image->info(0));
    const std::string text = capture.afterBanner();
    EXPECT_NE(text.find("Parent(1 children)"), std::string::npos) << text;
    EXPECT_NE(text.find("Texture for Screen id 0x4000000"), std::string::npos) << text;
    EXPECT_NE(text.find("Opt(offline/online) 0/1"), std::string::npos) << text;
}

TEST(ImageCodes, KeepTheirDocumentedNumbers)
{
    // Games compare results with these numbers; a renumbered name must not go unnoticed.
    struct Code {
        int value;
        int number;
    };
    const Code codes[] = {
        { IMG_SURFACE_REFUSED, -5 },
        { IMG_BAD_VERSION, -96 },
        { IMG_NOT_STORED, -216 },
        { IMG_NO_TEXTURE, -226 },
        { IMG_REFUSED, -236 },
        { IMG_NO_SURFACE, -246 },
        { IMG_BLOCK_NO_PARENT, -254 },
        { IMG_BAD_NAME, -492 },
        { IMG_BAD_ARGUMENT, -502 },
        { IMG_BAD_NEW_NAME, -511 },
        { IMG_NOT_OWNED, -1000 },
        { IMG_OWNER_RENAME, -2000 },
        { IMG_PNG_NOT_DECODED, -1250 },
        { IMG_PNG_NOT_OPENED, -1260 },
        { IMG_BMP_NOT_DECODED, -1270 },
        { IMG_NO_PALETTE, -1525 },
        { IMG_OUT_OF_MEMORY, -1526 },
        { IMG_TARGET_NO_SURFACE, -1771 },
        { IMG_TARGET_NOT_FOUND, -1772 },
        { IMG_NOT_FOUND, -1782 },
        { PNG_SAVE_OK, 0 },
        { PNG_SAVE_OPEN_FAILED, -1 },
        { PNG_SAVE_NO_WRITE_STRUCT, -2 },
        { PNG_SAVE_NO_INFO_STRUCT, -3 },
        { PNG_SAVE_WRITE_ERROR, -4 },
        { PNG_SAVE_BAD_SURFACE, -5 },
    };
    // The failure message prints the current value of the name.
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.number) << "renumbered: " << c.value;
}
