// Image filters on small pictures made pixel by pixel: exact results, what each filter leaves
// alone, and the refusals.
#include "graphics/GraphicsFixture.h"
#include "graphics/ImagePrivate.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Channels are plain ints with defaulted equality and a stream operator, so gtest can compare
// whole pixel vectors and print the pixel that differs.
struct RGBA {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const RGBA& c)
    {
        return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    }
};

// SDL_ReadSurfacePixel hands back straight RGBA whatever the surface format; the channels start at
// zero, so a read that fails gives (0,0,0,0).
RGBA rgbaAt(SDL_Surface* s, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return { r, g, b, a };
}

// An ARGB8888 picture of w x h pixels, each given by pixel(x, y).
SDL_Surface* picture(int w, int h, const std::function<RGBA(int, int)>& pixel)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const RGBA c = pixel(x, y);
            // The Uint8 casts truncate, so callers keep every channel within 0..255; the widest
            // one used here is 39 * 5 = 195.
            SDL_WriteSurfacePixel(s, x, y, Uint8(c.r), Uint8(c.g), Uint8(c.b), Uint8(c.a));
        }
    }
    return s;
}

// Rows are the outer loop, so pixel (x, y) lands at index y * w + x, the same order pixelsOf uses,
// and the two vectors compare element by element.
std::vector<RGBA> allPixels(SDL_Surface* s)
{
    std::vector<RGBA> out;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x)
            out.push_back(rgbaAt(s, x, y));
    }
    return out;
}

// The pixels of a picture that is made only to be compared with.
std::vector<RGBA> pixelsOf(int w, int h, const std::function<RGBA(int, int)>& pixel)
{
    // The surface exists only to be read back; it is destroyed before returning, and the vector
    // keeps copies of the values.
    SDL_Surface* s = picture(w, h, pixel);
    std::vector<RGBA> out = allPixels(s);
    SDL_DestroySurface(s);
    return out;
}

class ImageFilterTest : public GraphicsTest
{
protected:
    // The counter gives each image its own name, "picture1", "picture2" and so on, so no two
    // images made in one test share a name.
    Image* make(SDL_Surface* s) { return imageFrom(s, ("picture" + std::to_string(++m_count)).c_str()); }

private:
    int m_count = 0;
};

// Red, a mid grey on each side of the black-and-white threshold, a transparent colour.
const std::vector<RGBA> kRow
    = { { 255, 0, 0, 255 }, { 128, 128, 128, 255 }, { 127, 128, 128, 255 }, { 200, 100, 50, 0 } };

} // namespace

TEST_F(ImageFilterTest, ColourFiltersChangeEveryVisiblePixel)
{
    struct Case {
        const char* label;
        eImageFilter filter;
        std::vector<RGBA> expected;
    };
    const std::vector<Case> cases = {
        { "negative", IF_NEGATIVE,
            { { 0, 255, 255, 255 }, { 127, 127, 127, 255 }, { 128, 127, 127, 255 }, { 200, 100, 50, 0 } } },
        { "greyscale", IF_GREYSCALE,
            { { 60, 60, 60, 255 }, { 128, 128, 128, 255 }, { 127, 127, 127, 255 }, { 200, 100, 50, 0 } } },
        { "black and white", IF_BLACKWHITE,
            { { 0, 0, 0, 255 }, { 255, 255, 255, 255 }, { 0, 0, 0, 255 }, { 200, 100, 50, 0 } } },
        { "unknown filter 0 changes nothing", eImageFilter(0), kRow },
        { "unknown filter 8 changes nothing", eImageFilter(8), kRow },
    };
    // Each case builds a fresh picture from kRow, so the filters never stack. Negative turns 128
    // into 255 - 128 = 127, and black and white sends 128 to white and 127 to black. The fourth
    // pixel has alpha 0 and stays as it was under every filter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The picture is one row of four pixels, and column x takes kRow[x].
        Image* image = make(picture(4, 1, [](int x, int) { return kRow[size_t(x)]; }));
        ASSERT_EQ(image->applyFilter(c.filter, 0), IMG_OK);
        EXPECT_EQ(allPixels(image->getSurface()), c.expected);
    }
}

TEST_F(ImageFilterTest, NoiseMovesOnlyMidRangeChannelsOfVisiblePixels)
{
    auto source = [](int x, int y) {
        if (y == 1)
            return RGBA { 120, 120, 120, 0 }; // transparent: kept
        return RGBA { 30, 100 + x, 220, 255 }; // only green lies in 31..219
    };
    // With amounts 0 and 1 the picture must come out unchanged.
    for (int amount : { 0, 1 }) {
        SCOPED_TRACE(amount);
        Image* still = make(picture(8, 2, source));
        const std::vector<RGBA> before = allPixels(still->getSurface());
        ASSERT_EQ(still->applyFilter(IF_NOISE, amount), IMG_OK);
        EXPECT_EQ(allPixels(still->getSurface()), before);
    }

    // Seeds the C library generator so the noisy run comes out the same each time.
    std::srand(1234);
    Image* noisy = make(picture(8, 2, source));
    ASSERT_EQ(noisy->applyFilter(IF_NOISE, 40), IMG_OK);
    bool changed = false;
    for (int x = 0; x < 8; ++x) {
        const RGBA c = rgbaAt(noisy->getSurface(), x, 0);
        EXPECT_EQ(c.r, 30);
        EXPECT_EQ(c.b, 220);
        EXPECT_EQ(c.a, 255);
        // With amount 40 the green channel stays within 20 below and 19 above its start; for x = 0
        // that range is 80..119.
        EXPECT_GE(c.g, 100 + x - 20);
        EXPECT_LE(c.g, 100 + x + 19);
        // The bounds alone would also pass an untouched picture, so at least one green value must
        // actually move.
        changed |= c.g != 100 + x;
        EXPECT_EQ(rgbaAt(noisy->getSurface(), x, 1), (RGBA { 120, 120, 120, 0 }));
    }
    EXPECT_TRUE(changed);
}

TEST_F(ImageFilterTest, BlurWeighsNeighboursAndReadsItsOwnResultsAboveAndLeft)
{
    Image* sharp = make(picture(3, 3, [](int x, int y) {
        return x == 1 && y == 1 ? RGBA { 255, 255, 255, 255 } : RGBA { 0, 0, 0, 255 };
    }));
    const std::vector<RGBA> before = allPixels(sharp->getSurface());
    ASSERT_EQ(sharp->applyFilter(IF_BLUR, 0), IMG_OK);
    // With amount 0 the picture must come out unchanged.
    EXPECT_EQ(allPixels(sharp->getSurface()), before) << "amount 0";

    // Half: neighbours weigh 50 >> 3 = 6 each, the pixel itself 50, out of 100.
    ASSERT_EQ(sharp->applyFilter(IF_BLUR, 50), IMG_OK);
    SDL_Surface* s = sharp->getSurface();
    EXPECT_EQ(rgbaAt(s, 0, 0), (RGBA { 15, 15, 15, 255 })) << "6 * 255 / 100";
    // Its left and upper neighbours are already blurred: (6 * (15 + 15 + 255)) / 100.
    EXPECT_EQ(rgbaAt(s, 1, 0), (RGBA { 17, 17, 17, 255 }));

    // Full: a plain picture loses 4 % at its first pixel, and more further on.
    Image* plain = make(picture(4, 4, [](int, int) { return RGBA { 200, 200, 200, 128 }; }));
    ASSERT_EQ(plain->applyFilter(IF_BLUR, 100), IMG_OK);
    EXPECT_EQ(rgbaAt(plain->getSurface(), 0, 0), (RGBA { 192, 192, 192, 128 })) << "alpha stays";
    // Each pixel reads the already blurred pixels above and to its left, so the loss builds up,
    // and the far corner ends below the first pixel's 192.
    EXPECT_LT(rgbaAt(plain->getSurface(), 3, 3).r, 192);
}

TEST_F(ImageFilterTest, WaveShiftsRowsAlongACosineLeavingCleanGaps)
{
    // Red is 5 * x, so a pixel's red value tells which source column it came from; red 95 at x =
    // 39 means column 19.
    Image* image = make(picture(40, 91, [](int x, int) { return RGBA { x * 5, 0, 0, 255 }; }));
    ASSERT_EQ(image->applyFilter(IF_WAVE, 0), IMG_OK);
    // The surface's own blend mode is left at none; the image's modulation state is not touched.
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    // The test reads impl().surface directly so that it sees the raw surface's blend mode rather
    // than whatever getSurface sets up.
    SDL_GetSurfaceBlendMode(image->impl().surface, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);
    EXPECT_EQ(image->getBlendMode(), SDL_BLENDMODE_BLEND);
    SDL_Surface* s = image->getSurface();
    // Red 0 at x = 20 is source column 0. The rows checked shift by +20, 0 and -20 at rows 0, 45
    // and 90.
    EXPECT_EQ(rgbaAt(s, 20, 0), (RGBA { 0, 0, 0, 255 })) << "row 0 moves 20 to the right";
    EXPECT_EQ(rgbaAt(s, 39, 0), (RGBA { 95, 0, 0, 255 }));
    // The part the row left is cleared, not the old pixels shown through.
    EXPECT_EQ(rgbaAt(s, 5, 0), (RGBA { 0, 0, 0, 0 }));
    for (int x : { 0, 17, 39 })
        EXPECT_EQ(rgbaAt(s, x, 45), (RGBA { x * 5, 0, 0, 255 })) << "row 45 stays";
    EXPECT_EQ(rgbaAt(s, 0, 90), (RGBA { 100, 0, 0, 255 })) << "row 90 moves 20 to the left";
    // Column 35 would need source column 55, which lies past the 40-pixel width, so it is cleared.
    EXPECT_EQ(rgbaAt(s, 35, 90), (RGBA { 0, 0, 0, 0 }));

    // The image's modulation and colour key travel with the rows without changing them.
    Image* tinted = make(picture(40, 91, [](int x, int) { return RGBA { x * 5, 100, 50, 255 }; }));
    ASSERT_TRUE(tinted->setColorMod(255, 0, 0));
    ASSERT_EQ(tinted->setColorKey(0, 100, 50), IMG_OK);
    ASSERT_NE(tinted->getSurface(), nullptr); // puts the modulation on the surface
    ASSERT_EQ(tinted->applyFilter(IF_WAVE, 0), IMG_OK);
    // If the red-only modulation had been baked into the pixels, green 100 and blue 50 would have
    // become 0; here they survive.
    EXPECT_EQ(rgbaAt(tinted->impl().surface, 0, 45), (RGBA { 0, 100, 50, 255 })) << "the keyed pixel stays";
    EXPECT_EQ(rgbaAt(tinted->impl().surface, 17, 45), (RGBA { 85, 100, 50, 255 }));
    EXPECT_EQ(rgbaAt(tinted->impl().surface, 20, 0), (RGBA { 0, 100, 50, 255 }));

    // The amount moves the phase by four rows.
    Image* later = make(picture(40, 91, [](int x, int) { return RGBA { x * 5, 0, 0, 255 }; }));
    // Amount 11 moves the phase by 44 rows, so row 1 takes row 45's shift of 0, and column 7 keeps
    // its red of 35.
    ASSERT_EQ(later->applyFilter(IF_WAVE, 11), IMG_OK); // row 1 takes row 45's shift of 0
    EXPECT_EQ(rgbaAt(later->getSurface(), 7, 1), (RGBA { 35, 0, 0, 255 }));
}

TEST_F(ImageFilterTest, PixelateCopiesEachBlocksTopLeftPixel)
{
    auto distinct = [](int x, int y) { return RGBA { 10 + x * 40, 10 + y * 40, 7, 255 }; };
    // Block sizes 1, 0 and -5 must all leave the picture unchanged.
    for (int amount : { 1, 0, -5 }) {
        SCOPED_TRACE(amount);
        Image* same = make(picture(3, 3, distinct));
        ASSERT_EQ(same->applyFilter(IF_PIXELATE, amount), IMG_OK);
        EXPECT_EQ(allPixels(same->getSurface()), pixelsOf(3, 3, distinct));
    }
    Image* blocks = make(picture(3, 3, distinct));
    ASSERT_EQ(blocks->applyFilter(IF_PIXELATE, 2), IMG_OK);
    // Blocks of 2 start at columns and rows 0 and 2, so columns 0 and 1 copy column 0, and column
    // 2 copies itself; rows work the same way.
    auto expected = [&](int x, int y) { return distinct(x < 2 ? 0 : 2, y < 2 ? 0 : 2); };
    EXPECT_EQ(allPixels(blocks->getSurface()), pixelsOf(3, 3, expected));

    Image* whole = make(picture(3, 3, distinct));
    // A block of INT_MAX covers the whole picture, so all nine pixels take the colour at (0, 0).
    ASSERT_EQ(whole->applyFilter(IF_PIXELATE, 2147483647), IMG_OK);
    EXPECT_EQ(allPixels(whole->getSurface()), std::vector<RGBA>(9, distinct(0, 0)));
}

TEST_F(ImageFilterTest, RefusalsAndWhereTheChangeShows)
{
    Image* owner = make(picture(4, 4, [](int, int) { return RGBA { 255, 0, 0, 255 }; }));
    // Rendering here creates a texture from the red pixels; the last check shows that this texture
    // gets replaced.
    ASSERT_EQ(owner->render(0, nullptr, nullptr), IMG_OK); // a texture to be remade
    Image* child = images().get(images().child(int(owner->getID())));
    ASSERT_NE(child, nullptr);
    // The child's refusal must leave the owner's pixels red as well.
    EXPECT_EQ(child->applyFilter(IF_NEGATIVE, 0), IMG_REFUSED);
    EXPECT_EQ(rgbaAt(owner->getSurface(), 0, 0), (RGBA { 255, 0, 0, 255 }));
    Image* empty = images().get(images().create("no pixels", kImageVersion));
    // An image created with no pixels returns IMG_NO_SURFACE rather than IMG_OK.
    EXPECT_EQ(empty->applyFilter(IF_NEGATIVE, 0), IMG_NO_SURFACE);

    ASSERT_EQ(owner->applyFilter(IF_NEGATIVE, 0), IMG_OK);
    EXPECT_EQ(rgbaAt(child->getSurface(), 1, 1), (RGBA { 0, 255, 255, 255 })) << "the child shows it";
    ASSERT_TRUE(screen->clear(0, 0, 0, 255));
    ASSERT_EQ(owner->render(0, nullptr, nullptr), IMG_OK);
    // Cyan on screen means the render used the negated pixels and not the red texture from the
    // first render.
    EXPECT_EQ(screenPixel(screen, 1, 1), (RGB { 0, 255, 255 })) << "the texture was remade";
}
