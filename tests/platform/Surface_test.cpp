/*
 * Exercises the SDL3 pixel-format, palette, surface, blit, scaled-blit and BMP functions through
 * gtest cases that build small surfaces, draw into them and read pixels back with pixelAt and
 * rgbAt, comparing them with expected colours or with reference formulas. Surfaces are held in
 * SurfacePtr, so a failed ASSERT's early return still destroys the ones it holds. The helpers
 * divide, scaled and blended reproduce the 8-bit arithmetic each blend rule should give, and
 * sourceColour with expectDrawn checks which source pixel lands at each target pixel. Heap
 * measurements through heapInUse check that owned pixels are freed and that the BMP reader does
 * not allocate rows a stream lacks.
 */
#include "ExactMapping.h"
#include "VideoFixture.h"

#include "support/HeapInUse.h"
#include "support/TempDir.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <vector>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace TvzTest;

// Lets std::unique_ptr release surfaces with SDL_DestroySurface instead of delete.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A failed creation is recorded as a non-fatal expectation carrying SDL's error text, and an empty
// pointer is returned, so callers that need the surface follow it with their own ASSERT.
SurfacePtr makeSurface(int w, int h, SDL_PixelFormat format)
{
    SurfacePtr surface(SDL_CreateSurface(w, h, format));
    EXPECT_TRUE(surface) << SDL_GetError();
    return surface;
}

// Four opaque entries loaded into palettes below: black, red, green and (10, 20, 30). The last is
// the entry that nearby colours such as (12, 18, 33) map to, and index 3 fills read back as it.
const SDL_Color kPaletteColours[4] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {10, 20, 30, 255}};

TEST(PlatformPixels, FormatsKeepSdl3NamesAndMasks)
{
    // Names come back unchanged for known formats, and a value naming no format gets the unknown
    // name rather than null.
    EXPECT_STREQ(SDL_GetPixelFormatName(SDL_PIXELFORMAT_XRGB8888), "SDL_PIXELFORMAT_XRGB8888");
    EXPECT_STREQ(SDL_GetPixelFormatName(SDL_PIXELFORMAT_ARGB8888), "SDL_PIXELFORMAT_ARGB8888");
    EXPECT_STREQ(SDL_GetPixelFormatName(SDL_PixelFormat(12345)), "SDL_PIXELFORMAT_UNKNOWN");

    const SDL_PixelFormat formats[] = {SDL_PIXELFORMAT_INDEX1MSB, SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX8,
        SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_XRGB1555, SDL_PIXELFORMAT_XRGB4444, SDL_PIXELFORMAT_RGB24,
        SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGBA8888,
        SDL_PIXELFORMAT_ARGB2101010, SDL_PIXELFORMAT_XRGB2101010};
    // For each format, the masks SDL reports must map back to the same format, and the details
    // structure must agree with those masks and bit count.
    for (SDL_PixelFormat format : formats) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        int bpp = 0;
        Uint32 r, g, b, a;
        ASSERT_TRUE(SDL_GetMasksForPixelFormat(format, &bpp, &r, &g, &b, &a));
        EXPECT_EQ(SDL_GetPixelFormatForMasks(bpp, r, g, b, a), format);
        const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(format);
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details, SDL_GetPixelFormatDetails(format));  // kept, same pointer
        EXPECT_EQ(details->Rmask, r);
        EXPECT_EQ(details->Amask, a);
        EXPECT_EQ(details->bits_per_pixel, bpp);
    }
    // ARGB8888 keeps alpha in the top byte and red in the next, so the shifts are 24 and 16, at
    // four bytes per pixel.
    const SDL_PixelFormatDetails* argb = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(argb->Ashift, 24);
    EXPECT_EQ(argb->Rshift, 16);
    EXPECT_EQ(argb->bytes_per_pixel, 4);
    // SDL_PIXELFORMAT_UNKNOWN gets a non-null description with every size and mask zero, unlike a
    // value naming no format below.
    const SDL_PixelFormatDetails* unknown = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_UNKNOWN);
    ASSERT_NE(unknown, nullptr);  // a description with nothing in it
    EXPECT_EQ(unknown->format, SDL_PIXELFORMAT_UNKNOWN);
    EXPECT_EQ(unknown->bits_per_pixel, 0);
    EXPECT_EQ(unknown->bytes_per_pixel, 0);
    EXPECT_EQ(unknown->Rmask | unknown->Gmask | unknown->Bmask | unknown->Amask, 0u);
    // Cleared first so the STRNE check sees only the message set by the failed lookup of the
    // invalid value.
    SDL_ClearError();
    EXPECT_EQ(SDL_GetPixelFormatDetails(SDL_PixelFormat(12345)), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
}

TEST(PlatformPixels, MapAndGetRoundTrip)
{
    const SDL_PixelFormatDetails* rgb565 = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_RGB565);
    // RGB565 keeps the top 5 bits of red at bits 11 to 15, so full red maps to 0xF800.
    EXPECT_EQ(SDL_MapRGB(rgb565, nullptr, 255, 0, 0), 0xF800u);
    Uint8 r, g, b, a;
    // 0x07E0 has green's 6 bits all set (63), which widens to 255; red and blue are 0 and alpha
    // reads 255, matching kGreen.
    SDL_GetRGBA(0x07E0u, rgb565, nullptr, &r, &g, &b, &a);
    EXPECT_EQ((Rgba { r, g, b, a }), kGreen);  // short channels expand to full range

    const SDL_PixelFormatDetails* argb = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_ARGB8888);
    // ARGB8888 packs alpha, red, green and blue from the top byte down: (1, 2, 3, 4) becomes
    // 0x04010203, and SDL_MapRGB fills alpha with 0xFF.
    EXPECT_EQ(SDL_MapRGBA(argb, nullptr, 1, 2, 3, 4), 0x04010203u);
    EXPECT_EQ(SDL_MapRGB(argb, nullptr, 1, 2, 3), 0xFF010203u);

    SDL_Palette* palette = SDL_CreatePalette(4);
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(SDL_SetPaletteColors(palette, kPaletteColours, 0, 4));
    const SDL_PixelFormatDetails* index8 = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_INDEX8);
    // (12, 18, 33) lies closest to entry 3, (10, 20, 30), of the four loaded entries, so index 3
    // is returned.
    EXPECT_EQ(SDL_MapRGB(index8, palette, 12, 18, 33), 3u);  // nearest entry
    // Index 2 is the green entry, so g must read 255.
    SDL_GetRGB(2, index8, palette, &r, &g, &b);
    EXPECT_EQ(g, 255);
    // The palette was made apart from any surface, so the test releases it itself.
    SDL_DestroyPalette(palette);
}

// A byte becomes the nearest of a 10-bit channel's levels, value * 1023 / 255 rounded (0x10 is 0x040,
// 0x2B is 0x0AD, 0x30 is 0x0C1), and a 10-bit channel reads back as its top 8 bits; the 2-bit alpha
// keeps the top bits and widens to 0, 85, 170, 255, and formats without it read as opaque. Mapping,
// writing, blitting and converting onto every 10-bit format, and reading, blitting and converting back,
// all agree.
TEST(PlatformPixels, TenBitChannelsTakeTheirNearestLevel)
{
    // Each case pairs an 8-bit colour with the 10-bit levels and 2-bit alpha it must store and the
    // colour it must read back as.
    struct Case {
        Rgba colour;
        Uint32 r, g, b, a;  // the levels stored
        Rgba back;          // alpha for the formats that keep it
    };
    // Worked: 0x20 gives 32 * 1023 / 255 = 128.4, level 0x080, and 0x30 gives 192.6, level 0x0C1;
    // 0x0C1 reads back as 0x0C1 >> 2 = 0x30. Alpha 0x80 keeps its top two bits, 2, which widens to
    // 170, and 0x40 keeps 1, widening to 85.
    const Case cases[] = {
        {{0x10, 0x20, 0x30, 0xFF}, 0x040, 0x080, 0x0C1, 3, {0x10, 0x20, 0x30, 255}},
        {{0, 0, 0, 0}, 0, 0, 0, 0, {0, 0, 0, 0}},
        {{255, 255, 255, 255}, 0x3FF, 0x3FF, 0x3FF, 3, {255, 255, 255, 255}},
        {{1, 0x80, 0xFE, 0x80}, 0x004, 0x202, 0x3FB, 2, {1, 0x80, 0xFE, 170}},
        {{0x7F, 0x40, 0xC0, 0x40}, 0x1FD, 0x101, 0x302, 1, {0x7F, 0x40, 0xC0, 85}},
        {{0x2B, 0xD4, 0x3F, 0xBF}, 0x0AD, 0x352, 0x0FD, 2, {0x2B, 0xD4, 0x3F, 170}},
    };
    struct Format {
        SDL_PixelFormat format;
        int red, blue;  // where red and blue lie; green is always at 10
        bool alpha;     // in the top 2 bits
    };
    // Both formats put red at bit 20, green at 10 and blue at 0; only ARGB2101010 stores alpha in
    // bits 30 and 31.
    const Format formats[] = {
        {SDL_PIXELFORMAT_ARGB2101010, 20, 0, true},
        {SDL_PIXELFORMAT_XRGB2101010, 20, 0, false},
    };
    const int n = int(std::size(cases));
    for (const Format& f : formats) {
        SCOPED_TRACE(SDL_GetPixelFormatName(f.format));
        const SDL_PixelFormatDetails* tenBit = SDL_GetPixelFormatDetails(f.format);
        ASSERT_NE(tenBit, nullptr);
        // One-row surfaces: an ARGB8888 source, a 10-bit target filled by blitting and one filled
        // by writing pixels, so mapping, blitting, writing and converting can be compared case by
        // case.
        SurfacePtr argb = makeSurface(n, 1, SDL_PIXELFORMAT_ARGB8888);
        SurfacePtr blitted = makeSurface(n, 1, f.format);
        SurfacePtr written = makeSurface(n, 1, f.format);
        ASSERT_TRUE(argb && blitted && written);
        // Each 10-bit pixel takes four bytes and the row carries no padding.
        ASSERT_EQ(blitted->pitch, 4 * n);  // rows SDL2 itself would blit
        for (int i = 0; i < n; ++i) {
            const Rgba& c = cases[i].colour;
            ASSERT_TRUE(SDL_WriteSurfacePixel(argb.get(), i, 0, c.r, c.g, c.b, c.a));
            ASSERT_TRUE(SDL_WriteSurfacePixel(written.get(), i, 0, c.r, c.g, c.b, c.a));
        }
        // Blend mode NONE makes the blit a straight copy, so the stored bits come only from format
        // conversion and not from blending alpha against the zeroed target.
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(argb.get(), SDL_BLENDMODE_NONE));
        ASSERT_TRUE(SDL_BlitSurface(argb.get(), nullptr, blitted.get(), nullptr)) << SDL_GetError();
        SurfacePtr converted(SDL_ConvertSurface(argb.get(), f.format));
        ASSERT_TRUE(converted) << SDL_GetError();

        // And back to 8 bits, from the blitted pixels.
        SurfacePtr backBlitted = makeSurface(n, 1, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_TRUE(backBlitted);
        // The reverse blit is a straight copy too, so pixels with alpha 0 still read back with
        // their colour.
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(blitted.get(), SDL_BLENDMODE_NONE));
        ASSERT_TRUE(SDL_BlitSurface(blitted.get(), nullptr, backBlitted.get(), nullptr)) << SDL_GetError();
        SurfacePtr backConverted(SDL_ConvertSurface(blitted.get(), SDL_PIXELFORMAT_ARGB8888));
        ASSERT_TRUE(backConverted) << SDL_GetError();

        // Reads the raw 32-bit value of column x in row 0.
        auto raw = [](SDL_Surface* s, int x) { return static_cast<const Uint32*>(s->pixels)[x]; };
        for (int i = 0; i < n; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << "colour " << c.colour);
            // Builds the expected stored value from the case's levels. For the first case in
            // ARGB2101010: 0x040 << 20 | 0x080 << 10 | 0x0C1 | 3 << 30 = 0xC40200C1; the XRGB
            // format gets 0 in the top two bits.
            const Uint32 pixel = c.r << f.red | c.g << 10 | c.b << f.blue | (f.alpha ? c.a << 30 : 0);
            // Formats without alpha read back opaque, whatever alpha was written.
            const Rgba back{c.back.r, c.back.g, c.back.b, f.alpha ? c.back.a : Uint8(255)};
            // Mapping, writing, blitting and converting must all store the same value, and every
            // route back to 8 bits must give the same colour.
            EXPECT_EQ(SDL_MapRGBA(tenBit, nullptr, c.colour.r, c.colour.g, c.colour.b, c.colour.a), pixel);
            EXPECT_EQ(raw(written.get(), i), pixel) << "written";
            EXPECT_EQ(raw(blitted.get(), i), pixel) << "blitted";
            EXPECT_EQ(raw(converted.get(), i), pixel) << "converted";
            Rgba read;
            SDL_GetRGBA(pixel, tenBit, nullptr, &read.r, &read.g, &read.b, &read.a);
            EXPECT_EQ(read, back) << "mapped back";
            EXPECT_EQ(pixelAt(blitted.get(), i, 0), back) << "read";
            EXPECT_EQ(pixelAt(backBlitted.get(), i, 0), back) << "blitted back";
            EXPECT_EQ(pixelAt(backConverted.get(), i, 0), back) << "converted back";
        }
    }
    // Pixels no mapping makes (levels between a byte's) read as their top bits all the same.
    const SDL_PixelFormatDetails* argb10 = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_ARGB2101010);
    ASSERT_NE(argb10, nullptr);
    struct Read {
        Uint32 pixel;
        Rgba back;
    };
    // These raw values are read through SDL_GetRGBA alone; each colour channel must come back as
    // its top 8 bits and alpha as its 2 bits widened.
    for (const Read& r : {Read{0xC4320CC3u, {0x10, 0x20, 0x30, 255}}, Read{0x000003FFu, {0, 0, 255, 0}},
             Read{0x41001001u, {4, 1, 0, 85}}}) {
        Rgba read;
        SDL_GetRGBA(r.pixel, argb10, nullptr, &read.r, &read.g, &read.b, &read.a);
        EXPECT_EQ(read, r.back) << std::hex << r.pixel;
    }
}

TEST(PlatformSurface, IndexedSurfacesGetAPaletteOnlyWhenAsked)
{
    SurfacePtr surface = makeSurface(4, 2, SDL_PIXELFORMAT_INDEX8);
    ASSERT_TRUE(surface);
    // A fresh indexed surface starts with no palette.
    EXPECT_EQ(SDL_GetSurfacePalette(surface.get()), nullptr);
    // For INDEX8 the created palette has 256 entries and becomes the surface's own, so
    // SDL_GetSurfacePalette returns the same pointer afterwards.
    SDL_Palette* palette = SDL_CreateSurfacePalette(surface.get());
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->ncolors, 256);
    EXPECT_EQ(SDL_GetSurfacePalette(surface.get()), palette);
    ASSERT_TRUE(SDL_SetPaletteColors(palette, kPaletteColours, 0, 4));
    // Filling with value 3 stores index 3 in every pixel, which reads through the palette as (10,
    // 20, 30).
    ASSERT_TRUE(SDL_FillSurfaceRect(surface.get(), nullptr, 3));
    EXPECT_EQ(pixelAt(surface.get(), 3, 1), (Rgba{10, 20, 30, 255}));

    // conversion reads the palette the surface has now
    SurfacePtr argb(SDL_ConvertSurface(surface.get(), SDL_PIXELFORMAT_ARGB8888));
    ASSERT_TRUE(argb) << SDL_GetError();
    EXPECT_EQ(argb->format, SDL_PIXELFORMAT_ARGB8888);
    // Conversion resolves index 3 through the palette into its colour, so the ARGB8888 result
    // holds (10, 20, 30) directly.
    EXPECT_EQ(pixelAt(argb.get(), 0, 0), (Rgba{10, 20, 30, 255}));
    // and a copy keeps indices and palette
    SurfacePtr copy(SDL_DuplicateSurface(surface.get()));
    ASSERT_TRUE(copy);
    // The duplicate carries a palette, so its index 3 still reads as (10, 20, 30).
    ASSERT_NE(SDL_GetSurfacePalette(copy.get()), nullptr);
    EXPECT_EQ(pixelAt(copy.get(), 1, 1), (Rgba{10, 20, 30, 255}));

    EXPECT_EQ(SDL_CreateSurfacePalette(argb.get()), nullptr);  // not indexed
    // Passing null detaches the palette, leaving the surface without one again.
    ASSERT_TRUE(SDL_SetSurfacePalette(surface.get(), nullptr));
    EXPECT_EQ(SDL_GetSurfacePalette(surface.get()), nullptr);
}

TEST(PlatformSurface, SharedPaletteOutlivesItsCreator)
{
    SurfacePtr a = makeSurface(2, 1, SDL_PIXELFORMAT_INDEX8);
    SurfacePtr b = makeSurface(2, 1, SDL_PIXELFORMAT_INDEX8);
    SDL_Palette* palette = SDL_CreatePalette(4);
    // Both surfaces get the same palette object with four colours set.
    ASSERT_TRUE(SDL_SetPaletteColors(palette, kPaletteColours, 0, 4));
    ASSERT_TRUE(SDL_SetSurfacePalette(a.get(), palette));
    ASSERT_TRUE(SDL_SetSurfacePalette(b.get(), palette));
    SDL_DestroyPalette(palette);  // the surfaces still hold it
    // Destroying one holder must leave the palette usable through the other, so b's fill with
    // index 1 still reads red.
    a.reset();
    ASSERT_TRUE(SDL_FillSurfaceRect(b.get(), nullptr, 1));
    EXPECT_EQ(pixelAt(b.get(), 1, 0), kRed);
    // a change of colour reaches blits that were made before it
    SurfacePtr target = makeSurface(2, 1, SDL_PIXELFORMAT_ARGB8888);
    // A first blit with the old colours; changing entry 1 through b's palette must then show on
    // the next blit, so a blit that kept the earlier colours would still draw red.
    ASSERT_TRUE(SDL_BlitSurface(b.get(), nullptr, target.get(), nullptr));
    EXPECT_EQ(pixelAt(target.get(), 0, 0), kRed);
    const SDL_Color blue{0, 0, 255, 255};
    ASSERT_TRUE(SDL_SetPaletteColors(SDL_GetSurfacePalette(b.get()), &blue, 1, 1));
    ASSERT_TRUE(SDL_BlitSurface(b.get(), nullptr, target.get(), nullptr));
    EXPECT_EQ(pixelAt(target.get(), 0, 0), kBlue);
}

TEST(PlatformSurface, SubBytePixelsUseTheirBitOrder)
{
    struct Case {
        SDL_PixelFormat format;
        Uint8 firstByteAfterWrite;  // pixel 0 set to index 1 in a zeroed surface
    };
    // Pixel 0 set to index 1 lands in the top bit for 1-bit MSB order (0x80) and the lowest bit
    // for LSB order; the 2- and 4-bit MSB formats give 1 << 6 and 1 << 4.
    const Case cases[] = {{SDL_PIXELFORMAT_INDEX1MSB, 0x80}, {SDL_PIXELFORMAT_INDEX1LSB, 0x01},
        {SDL_PIXELFORMAT_INDEX2MSB, 0x40}, {SDL_PIXELFORMAT_INDEX2LSB, 0x01}, {SDL_PIXELFORMAT_INDEX4MSB, 0x10},
        {SDL_PIXELFORMAT_INDEX4LSB, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetPixelFormatName(c.format));
        SurfacePtr surface = makeSurface(3, 1, c.format);
        ASSERT_TRUE(surface);
        SDL_Palette* palette = SDL_CreateSurfacePalette(surface.get());
        ASSERT_NE(palette, nullptr);
        // Only two entries are set, black and red, so writing red stores index 1.
        ASSERT_TRUE(SDL_SetPaletteColors(palette, kPaletteColours, 0, 2));
        ASSERT_TRUE(SDL_WriteSurfacePixel(surface.get(), 0, 0, 255, 0, 0, 255));
        EXPECT_EQ(static_cast<Uint8*>(surface->pixels)[0], c.firstByteAfterWrite);
        EXPECT_EQ(pixelAt(surface.get(), 0, 0), kRed);
        // Pixel 1 keeps index 0 of the zero-filled surface, which reads as black.
        EXPECT_EQ(pixelAt(surface.get(), 1, 0), kBlack);
    }
}

TEST(PlatformSurface, ColourKeySkipsPixelsAndBecomesTransparency)
{
    SurfacePtr source = makeSurface(2, 1, SDL_PIXELFORMAT_XRGB8888);
    // The XRGB8888 row is written directly: pixel 0 magenta, pixel 1 green, each with the unused
    // top byte 0.
    auto* row = static_cast<Uint32*>(source->pixels);
    row[0] = 0x00FF00FFu;
    row[1] = 0x0000FF00u;
    EXPECT_FALSE(SDL_SurfaceHasColorKey(source.get()));
    Uint32 key = 0;
    // Without a key set, SDL_GetSurfaceColorKey reports failure.
    EXPECT_FALSE(SDL_GetSurfaceColorKey(source.get(), &key));
    ASSERT_TRUE(SDL_SetSurfaceColorKey(source.get(), true, SDL_MapSurfaceRGB(source.get(), 255, 0, 255)));
    EXPECT_TRUE(SDL_SurfaceHasColorKey(source.get()));
    ASSERT_TRUE(SDL_GetSurfaceColorKey(source.get(), &key));
    // Only the low 24 bits are compared, since the top byte of an XRGB8888 value is not a colour
    // channel.
    EXPECT_EQ(key & 0xFFFFFFu, 0xFF00FFu);

    SurfacePtr target = makeSurface(2, 1, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_TRUE(SDL_FillSurfaceRect(target.get(), nullptr, SDL_MapSurfaceRGB(target.get(), 0, 0, 255)));
    // Only x and y of the destination rectangle place the blit; its zero size does not limit it.
    SDL_Rect at{0, 0, 0, 0};
    ASSERT_TRUE(SDL_BlitSurface(source.get(), nullptr, target.get(), &at));
    EXPECT_EQ(rgbAt(target.get(), 0, 0), kBlue);
    EXPECT_EQ(rgbAt(target.get(), 1, 0), kGreen);
    EXPECT_EQ(at.w, 0);  // the caller's rectangle is left alone
    // blended at half strength, the keyed pixel still stays out
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_BLEND));
    ASSERT_TRUE(SDL_SetSurfaceAlphaMod(source.get(), 128));
    ASSERT_TRUE(SDL_FillSurfaceRect(target.get(), nullptr, SDL_MapSurfaceRGB(target.get(), 0, 0, 255)));
    ASSERT_TRUE(SDL_BlitSurface(source.get(), nullptr, target.get(), nullptr));
    EXPECT_EQ(rgbAt(target.get(), 0, 0), kBlue);
    // With alpha modulation 128, green becomes 255 * 128 / 255 = 128 and the blue target keeps 255
    // * 127 / 255 = 127, allowed one level either way.
    EXPECT_TRUE(near(rgbAt(target.get(), 1, 0), (Rgba{0, 128, 127, 255}), 1)) << rgbAt(target.get(), 1, 0);
    // Modulation and blend mode are reset so the following conversion copies colours unchanged.
    ASSERT_TRUE(SDL_SetSurfaceAlphaMod(source.get(), 255));
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE));

    // Converting to a format with alpha turns the keyed pixel transparent, alpha 0, while the
    // other stays opaque green.
    SurfacePtr argb(SDL_ConvertSurface(source.get(), SDL_PIXELFORMAT_ARGB8888));
    ASSERT_TRUE(argb);
    EXPECT_EQ(pixelAt(argb.get(), 0, 0).a, 0);
    EXPECT_EQ(pixelAt(argb.get(), 1, 0), kGreen);

    // Passing false turns the key off; the key value given with it is then of no use.
    ASSERT_TRUE(SDL_SetSurfaceColorKey(source.get(), false, 0));
    EXPECT_FALSE(SDL_SurfaceHasColorKey(source.get()));
}

TEST(PlatformSurface, FillHonoursRectangleAndClip)
{
    SurfacePtr surface = makeSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    // The rectangle covers x 1 to 2 and y 1 to 3, so (2, 3) is inside and (3, 3) and (2, 4) lie
    // just outside.
    const SDL_Rect rect{1, 1, 2, 3};
    ASSERT_TRUE(SDL_FillSurfaceRect(surface.get(), &rect, 0xFFFF0000u));
    EXPECT_EQ(pixelAt(surface.get(), 2, 3), kRed);
    EXPECT_EQ(pixelAt(surface.get(), 3, 3).r, 0);
    EXPECT_EQ(pixelAt(surface.get(), 2, 4).r, 0);

    // The clip covers x and y 4 to 5, so a null rectangle fills only there: (5, 5) turns green,
    // (6, 6) stays 0 and the earlier red at (2, 3) is kept.
    const SDL_Rect clip{4, 4, 2, 2};
    ASSERT_TRUE(SDL_SetSurfaceClipRect(surface.get(), &clip));
    ASSERT_TRUE(SDL_FillSurfaceRect(surface.get(), nullptr, 0xFF00FF00u));
    EXPECT_EQ(pixelAt(surface.get(), 5, 5), kGreen);
    EXPECT_EQ(pixelAt(surface.get(), 6, 6).g, 0);
    EXPECT_EQ(pixelAt(surface.get(), 2, 3), kRed);
    SDL_Rect got{};
    ASSERT_TRUE(SDL_GetSurfaceClipRect(surface.get(), &got));
    EXPECT_TRUE(SDL_RectsEqual(&got, &clip));
    // Clearing the clip with null restores it to the whole 8 by 8 surface.
    ASSERT_TRUE(SDL_SetSurfaceClipRect(surface.get(), nullptr));
    ASSERT_TRUE(SDL_GetSurfaceClipRect(surface.get(), &got));
    EXPECT_EQ(got.w, 8);
}

TEST(PlatformSurface, LinearScaledBlitBlendsNeighbours)
{
    SurfacePtr source = makeSurface(2, 1, SDL_PIXELFORMAT_ARGB8888);
    auto* row = static_cast<Uint32*>(source->pixels);
    row[0] = 0xFF000000u;
    row[1] = 0xFFFFFFFFu;
    // NONE so the scaled results show the filtered colours themselves and not a blend against the
    // zeroed targets.
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE));
    SurfacePtr linear = makeSurface(8, 1, SDL_PIXELFORMAT_ARGB8888);
    SurfacePtr nearest = makeSurface(8, 1, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(SDL_BlitSurfaceScaled(source.get(), nullptr, linear.get(), nullptr, SDL_SCALEMODE_LINEAR))
        << SDL_GetError();
    ASSERT_TRUE(SDL_BlitSurfaceScaled(source.get(), nullptr, nearest.get(), nullptr, SDL_SCALEMODE_NEAREST));
    // Walks the 8 output columns: linear values must never decrease and at least one must fall
    // well between black and white, while nearest must give only 0 or 255.
    int previous = -1;
    bool between = false;
    for (int x = 0; x < 8; ++x) {
        const int value = pixelAt(linear.get(), x, 0).r;
        EXPECT_GE(value, previous) << "x " << x;  // a ramp from black to white
        previous = value;
        between = between || (value > 20 && value < 235);
        const int hard = pixelAt(nearest.get(), x, 0).r;
        EXPECT_TRUE(hard == 0 || hard == 255) << "x " << x;
    }
    EXPECT_TRUE(between);
    // The outer columns must still be exactly black and white.
    EXPECT_EQ(pixelAt(linear.get(), 0, 0).r, 0);
    EXPECT_EQ(pixelAt(linear.get(), 7, 0).r, 255);

    // into part of the destination, with the source's colour key kept out
    ASSERT_TRUE(SDL_SetSurfaceColorKey(source.get(), true, 0xFF000000u));
    SurfacePtr target = makeSurface(8, 2, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_TRUE(SDL_FillSurfaceRect(target.get(), nullptr, SDL_MapSurfaceRGB(target.get(), 0, 0, 255)));
    const SDL_Rect dst{2, 0, 4, 2};
    ASSERT_TRUE(SDL_BlitSurfaceScaled(source.get(), nullptr, target.get(), &dst, SDL_SCALEMODE_LINEAR));
    EXPECT_EQ(rgbAt(target.get(), 1, 0), kBlue);
    EXPECT_EQ(rgbAt(target.get(), 6, 1), kBlue);
    EXPECT_EQ(rgbAt(target.get(), 5, 1), kWhite);
    // An invalid scale mode is refused.
    EXPECT_FALSE(SDL_BlitSurfaceScaled(source.get(), nullptr, target.get(), &dst, SDL_SCALEMODE_INVALID));
}

// Scaled blits whose target is billions of pixels wide, or whose rectangles reach the ends of the
// int range: only what the destination shows is stretched (no intermediate surface of the whole
// target), in the right place, and nothing overflows.
TEST(PlatformSurface, LinearScaledBlitStretchesOnlyWhatTheTargetShows)
{
    // Four columns: red, green, blue, white.
    SurfacePtr source = makeSurface(4, 1, SDL_PIXELFORMAT_ARGB8888);
    const Uint32 columns[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // One memcpy is enough since the source is a single row of four 32-bit pixels.
    std::memcpy(source->pixels, columns, sizeof(columns));
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE));
    SurfacePtr target = makeSurface(8, 2, SDL_PIXELFORMAT_XRGB8888);
    const Uint32 black = SDL_MapSurfaceRGB(target.get(), 0, 0, 0);
    struct Case {
        const char* label;
        SDL_Rect src, dst;
        Rgba left, right;  // pixels (0, 0) and (7, 0); row 1 is never drawn
    };
    // Traced for the first case: each source column spans about (2^31 - 1) / 4 target pixels, so
    // the green-blue boundary lies at -2^30 + 2 * (2^31 - 1) / 4, about -0.5, and target pixels 0
    // to 7 sit in the even blend of the two. In the second the red column alone spans about 537
    // million pixels from x 0.
    const Case cases[] = {
        // The boundary between columns 1 and 2 lies at the middle of [-2^30, 2^30 - 1): an even blend.
        {"across the target from far left", {0, 0, 4, 1}, {-0x40000000, 0, 0x7FFFFFFF, 1}, {0, 128, 128, 255},
            {0, 128, 128, 255}},
        {"the first column a billion pixels wide", {0, 0, 4, 1}, {0, 0, 0x7FFFFFFF, 1}, kRed, kRed},
        {"target at the end of the range", {0, 0, 4, 1}, {0x7FFFFFFE, 0, 0x7FFFFFFF, 1}, kBlack, kBlack},
        {"source at the end of the range", {0x7FFFFFFE, 0, 0x7FFFFFFF, 1}, {0, 0, 8, 1}, kBlack, kBlack},
        {"source from the lowest int", {INT32_MIN, 0, 0x7FFFFFFF, 1}, {0, 0, 8, 1}, kBlack, kBlack},
    };
    // Each case starts from black, so a case that draws nothing shows black at both checked
    // pixels; the tolerance of 8 allows for filtering between columns.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_FillSurfaceRect(target.get(), nullptr, black));
        // The blit must succeed even when nothing lands: a destination from 0x7FFFFFFE lies wholly
        // right of the target, a source from 0x7FFFFFFE lies right of the picture, and one from
        // INT32_MIN of width 0x7FFFFFFF ends at -1, left of it.
        EXPECT_TRUE(SDL_BlitSurfaceScaled(source.get(), &c.src, target.get(), &c.dst, SDL_SCALEMODE_LINEAR))
            << SDL_GetError();
        EXPECT_TRUE(near(rgbAt(target.get(), 0, 0), c.left, 8)) << rgbAt(target.get(), 0, 0);
        EXPECT_TRUE(near(rgbAt(target.get(), 7, 0), c.right, 8)) << rgbAt(target.get(), 7, 0);
        // Every destination rectangle is one row high, so a changed pixel in row 1 means a blit
        // wrote outside its rectangle.
        EXPECT_EQ(rgbAt(target.get(), 3, 1), kBlack);
    }
}

// Scaled blits to targets far larger than the destination's clip, linear and nearest, from a whole
// source or a part, clipped or not: every pixel shows what the exact mapping of its centre gives.
TEST(PlatformSurface, FarScaledBlitsShowTheExactMappingOfEveryPixel)
{
    // The strip is one row of red, green, blue and white; the ramp below grows red with x, green
    // with y and blue with both, so every texel differs.
    const Picture strip{4, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}};
    Picture ramp{4, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ramp.argb.push_back(0xFF000000u | Uint32(x * 80) << 16 | Uint32(y * 80) << 8 | Uint32(40 + x * 20 + y * 30));
    struct Case {
        const char* label;
        const Picture* picture;
        SDL_Rect src, dst;
        bool linear;
        int w, h;  // the target's size
        SDL_Rect clip{};  // empty: none
    };
    // Each target is 8 by 2 or 64 by 48 while the destination rectangles span thousands of pixels,
    // mostly beyond the target at negative offsets.
    const Case cases[] = {
        // Pixel (0, 0) lies on the boundary of green and blue.
        {"a strip 8,192 wide, linear", &strip, {0, 0, 4, 1}, {-4096, 0, 8192, 2100}, true, 8, 2},
        {"a ramp 5,000 square, linear", &ramp, {0, 0, 4, 4}, {-1200, -10, 5000, 5000}, true, 64, 48},
        {"a ramp 5,000 square, nearest", &ramp, {0, 0, 4, 4}, {-1200, -1230, 5000, 5000}, false, 64, 48},
        {"a strip with a texel edge on the target, nearest", &strip, {0, 0, 4, 1}, {-2980, 0, 12000, 3000}, false,
            64, 48},
        {"part of the ramp, past its edge, linear", &ramp, {1, 1, 5, 2}, {-2500, -3000, 6100, 6100}, true, 64, 48},
        {"clipped, linear", &ramp, {0, 0, 4, 4}, {-1200, -10, 5000, 5000}, true, 64, 48, {10, 5, 30, 20}},
    };
    const Rgba background{10, 20, 30, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SurfacePtr source = makeSurface(c.picture->w, c.picture->h, SDL_PIXELFORMAT_ARGB8888);
        // Copies row by row since the surface's pitch may be wider than w * 4 bytes.
        for (int y = 0; y < c.picture->h; ++y)
            std::memcpy(static_cast<Uint8*>(source->pixels) + y * source->pitch,
                c.picture->argb.data() + size_t(y) * size_t(c.picture->w), size_t(c.picture->w) * 4);
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE));
        SurfacePtr target = makeSurface(c.w, c.h, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_TRUE(SDL_FillSurfaceRect(target.get(), nullptr, SDL_MapSurfaceRGB(target.get(), 10, 20, 30)));
        // A case without a clip leaves clip all zero, so a positive width tells the clipped cases
        // apart.
        const bool clipped = c.clip.w > 0;
        if (clipped) {
            ASSERT_TRUE(SDL_SetSurfaceClipRect(target.get(), &c.clip));
        }
        ASSERT_TRUE(SDL_BlitSurfaceScaled(source.get(), &c.src, target.get(), &c.dst,
            c.linear ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST)) << SDL_GetError();
        // A source reaching past the picture moves the destination's edge in proportion, as the blit clips.
        const int srcW = std::min(c.src.x + c.src.w, c.picture->w) - c.src.x;
        // Worked for the ramp part {1, 1, 5, 2}: srcW = min(6, 4) - 1 = 3 and srcH = min(3, 4) - 1
        // = 2, so the destination width given to the reference is 6100 * 3 / 5 = 3660 while its
        // height stays 6100.
        const int srcH = std::min(c.src.y + c.src.h, c.picture->h) - c.src.y;
        // The reference gets the cut source rectangle, the destination position and the
        // destination size scaled by the same fraction, with the filter choice last.
        const Copy copy{double(c.src.x), double(c.src.y), double(srcW), double(srcH), double(c.dst.x),
            double(c.dst.y), double(c.dst.w) * srcW / c.src.w, double(c.dst.h) * srcH / c.src.h, 0.0, false, false,
            c.linear};
        // An empty string means the target matched the reference at every pixel; otherwise its
        // text becomes the failure message. The background fill, a tolerance of 8 and the clip,
        // when one was set, go with it.
        EXPECT_EQ(mappingMismatches(target.get(), *c.picture, copy, background, 8, clipped ? &c.clip : nullptr), "");
    }
}

// A stretched picture partly outside the destination's clip shows the pixels it shows when wholly
// inside: the clip cuts the stretched picture, it does not restart the sampling at its edge.
TEST(PlatformSurface, LinearScaledBlitPartlyClippedShowsTheSamePixelsAsUnclipped)
{
    // Every channel varies with x or y, so any shift of the sampling changes the pixels seen.
    SurfacePtr source = makeSurface(5, 3, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_TRUE(SDL_WriteSurfacePixel(source.get(), x, y, Uint8(50 * x), Uint8(120 * y), Uint8(37 * (x + y)), 255));
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE));
    struct Case {
        const char* label;
        SDL_Rect src, dst;  // dst on the small canvas
    };
    const Case cases[] = {
        {"off the top left, enlarged", {0, 0, 5, 3}, {-3, -5, 13, 11}},
        {"off the bottom right, enlarged", {0, 0, 5, 3}, {9, 10, 13, 11}},
        {"part of the source, off the left", {1, 0, 3, 3}, {-7, 2, 12, 9}},
        {"shrunk, off the right", {0, 0, 5, 3}, {13, 4, 4, 2}},
    };
    // The large canvas adds 16 pixels on every side, enough for each shifted rectangle to lie
    // wholly inside it: {-3, -5, 13, 11} becomes {13, 11, 13, 11}.
    constexpr int kSide = 16, kShift = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SurfacePtr small = makeSurface(kSide, kSide, SDL_PIXELFORMAT_XRGB8888);
        SurfacePtr large = makeSurface(kSide + 2 * kShift, kSide + 2 * kShift, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_TRUE(SDL_FillSurfaceRect(small.get(), nullptr, 0));
        ASSERT_TRUE(SDL_FillSurfaceRect(large.get(), nullptr, 0));
        const SDL_Rect shifted{c.dst.x + kShift, c.dst.y + kShift, c.dst.w, c.dst.h};
        ASSERT_TRUE(SDL_BlitSurfaceScaled(source.get(), &c.src, small.get(), &c.dst, SDL_SCALEMODE_LINEAR));
        ASSERT_TRUE(SDL_BlitSurfaceScaled(source.get(), &c.src, large.get(), &shifted, SDL_SCALEMODE_LINEAR));
        // Compares the small canvas with the window of the large one starting at (kShift, kShift),
        // counting every pixel that differs.
        int differing = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                differing += rgbAt(small.get(), x, y) == rgbAt(large.get(), x + kShift, y + kShift) ? 0 : 1;
        EXPECT_EQ(differing, 0);
    }
}

TEST(PlatformSurface, ConvertKeepsColoursAcrossFormats)
{
    // Three pixels: opaque red, opaque green, and blue at alpha 128.
    SurfacePtr source = makeSurface(3, 1, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(SDL_WriteSurfacePixel(source.get(), 0, 0, 255, 0, 0, 255));
    ASSERT_TRUE(SDL_WriteSurfacePixel(source.get(), 1, 0, 0, 255, 0, 255));
    ASSERT_TRUE(SDL_WriteSurfacePixel(source.get(), 2, 0, 0, 0, 255, 128));
    const SDL_PixelFormat targets[] = {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_XRGB1555, SDL_PIXELFORMAT_XRGB4444,
        SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGBA8888};
    // Red and green use only full or empty channels, so they survive even 4- and 5-bit formats
    // exactly; alpha 128 is only checked where the target keeps alpha.
    for (SDL_PixelFormat format : targets) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        SurfacePtr converted(SDL_ConvertSurface(source.get(), format));
        ASSERT_TRUE(converted) << SDL_GetError();
        EXPECT_EQ(converted->format, format);
        EXPECT_EQ(rgbAt(converted.get(), 0, 0), kRed);
        EXPECT_EQ(rgbAt(converted.get(), 1, 0), kGreen);
        if (SDL_ISPIXELFORMAT_ALPHA(format)) {
            EXPECT_EQ(pixelAt(converted.get(), 2, 0).a, 128);
        }
    }
    // An unknown target format and a null source both give null.
    EXPECT_EQ(SDL_ConvertSurface(source.get(), SDL_PIXELFORMAT_UNKNOWN), nullptr);
    EXPECT_EQ(SDL_ConvertSurface(nullptr, SDL_PIXELFORMAT_ARGB8888), nullptr);
}

TEST(PlatformSurface, ConversionsToIndexedFormatsGiveADefaultPalette)
{
    // Whatever the source's format, an indexed result has a palette of its own. An 8-bit one holds
    // every colour of 3 bits of red, 3 of green and 2 of blue, in that order from the top bit of the
    // index, each spread evenly over 0..255, and its pixels are the entries of their colours; a
    // smaller one is white in every entry, every pixel 0. A colour key becomes its colour's entry.
    const SDL_PixelFormat sources[] = {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24,
        SDL_PIXELFORMAT_ARGB2101010, SDL_PIXELFORMAT_XRGB2101010};
    // INDEX8 gets the 3-3-2 palette; INDEX4MSB and INDEX1MSB get the all-white one.
    const SDL_PixelFormat targets[] = {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX1MSB};
    struct Pixel {
        Rgba colour;
        int entry;  // in the 8-bit palette
    };
    // Worked for the last pixel: spread(3, 8) = round(3 * 255 / 7) = 109, spread(4, 8) =
    // round(145.7) = 146 and spread(2, 4) = 170, giving entry 3 << 5 | 4 << 2 | 2 = 114. Pure red,
    // green and blue are 7 << 5, 7 << 2 and 3.
    const Pixel pixels[] = {{{255, 255, 255, 255}, 255}, {{0, 0, 0, 255}, 0}, {{255, 0, 0, 255}, 0xE0},
        {{0, 255, 0, 255}, 0x1C}, {{0, 0, 255, 255}, 0x03}, {{109, 146, 170, 255}, 3 << 5 | 4 << 2 | 2}};
    const int n = int(std::size(pixels));
    // Maps a level from 0 to levels - 1 evenly onto 0..255, rounded to nearest.
    auto spread = [](int level, int levels) { return Uint8(std::lround(level * 255.0 / (levels - 1))); };
    for (SDL_PixelFormat from : sources) {
        SurfacePtr source = makeSurface(n, 1, from);
        ASSERT_TRUE(source);
        for (int x = 0; x < n; ++x) {
            const Rgba& c = pixels[x].colour;
            ASSERT_TRUE(SDL_WriteSurfacePixel(source.get(), x, 0, c.r, c.g, c.b, c.a));
        }
        // Keying red means the converted key must become red's entry, 0xE0, in the 8-bit result.
        ASSERT_TRUE(SDL_SetSurfaceColorKey(source.get(), true, SDL_MapSurfaceRGB(source.get(), 255, 0, 0)));
        // The modulation and the blend mode go with the result and change none of its pixels.
        ASSERT_TRUE(SDL_SetSurfaceColorMod(source.get(), 10, 20, 30));
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_ADD));
        for (SDL_PixelFormat to : targets) {
            SCOPED_TRACE(std::string(SDL_GetPixelFormatName(from)) + " to " + SDL_GetPixelFormatName(to));
            SurfacePtr converted(SDL_ConvertSurface(source.get(), to));
            ASSERT_TRUE(converted) << SDL_GetError();
            const SDL_Palette* palette = SDL_GetSurfacePalette(converted.get());
            ASSERT_NE(palette, nullptr);
            // The palette must have 1 << bits entries: 256, 16 or 2.
            const int bits = SDL_BITSPERPIXEL(to);
            ASSERT_EQ(palette->ncolors, 1 << bits);
            const bool cells = bits == 8;
            for (int i = 0; i < palette->ncolors; ++i) {
                const SDL_Color want = cells ? SDL_Color{spread(i >> 5, 8), spread(i >> 2 & 7, 8), spread(i & 3, 4), 255}
                                             : SDL_Color{255, 255, 255, 255};
                const SDL_Color& c = palette->colors[i];
                EXPECT_TRUE(c.r == want.r && c.g == want.g && c.b == want.b && c.a == 255)
                    << "entry " << i << ": " << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
            }
            // Reads index x of the MSB-first packed row: byte x * bits / 8, shifted right by 8 -
            // bits - x * bits % 8. For 4 bits and x = 1 that is byte 0 shifted by 0, its low
            // nibble; for 1 bit and x = 5 it is byte 0 shifted by 2.
            auto indexAt = [&](int x) {
                const Uint8 byte = static_cast<const Uint8*>(converted->pixels)[x * bits / 8];
                return byte >> (8 - bits - x * bits % 8) & ((1 << bits) - 1);
            };
            for (int x = 0; x < n; ++x)
                EXPECT_EQ(indexAt(x), cells ? pixels[x].entry : 0) << "pixel " << x;
            Uint32 key = 0;
            ASSERT_TRUE(SDL_GetSurfaceColorKey(converted.get(), &key));
            // With the white palette every pixel is index 0, so the key is 0 too.
            EXPECT_EQ(key, cells ? 0xE0u : 0u);
            Uint8 r = 0, g = 0, b = 0;
            SDL_BlendMode mode = SDL_BLENDMODE_NONE;
            // Colour modulation and blend mode must carry over to the result unchanged.
            ASSERT_TRUE(SDL_GetSurfaceColorMod(converted.get(), &r, &g, &b));
            ASSERT_TRUE(SDL_GetSurfaceBlendMode(converted.get(), &mode));
            EXPECT_TRUE(r == 10 && g == 20 && b == 30) << int(r) << "," << int(g) << "," << int(b);
            EXPECT_EQ(mode, SDL_BLENDMODE_ADD);
        }
    }
}

TEST(PlatformSurface, RefusesBadInput)
{
    // Cleared so the following STRNE sees the message left by the refused create.
    SDL_ClearError();
    EXPECT_EQ(SDL_CreateSurface(-1, 4, SDL_PIXELFORMAT_ARGB8888), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
    EXPECT_EQ(SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_UNKNOWN), nullptr);
    Uint32 pixels[4] = {};
    // Four ARGB8888 pixels need a pitch of 16 bytes, so 8 is refused.
    EXPECT_EQ(SDL_CreateSurfaceFrom(4, 1, SDL_PIXELFORMAT_ARGB8888, pixels, 8), nullptr);  // pitch too small
    EXPECT_FALSE(SDL_FillSurfaceRect(nullptr, nullptr, 0));
    EXPECT_FALSE(SDL_BlitSurface(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(SDL_SetSurfaceColorKey(nullptr, true, 0));
    Uint8 r = 9, g = 9, b = 9, a = 9;
    EXPECT_FALSE(SDL_ReadSurfacePixel(nullptr, 0, 0, &r, &g, &b, &a));
    SurfacePtr surface = makeSurface(2, 2, SDL_PIXELFORMAT_ARGB8888);
    // x = 2 is one past the 2-wide surface and y = -1 lies before it; both reads must fail.
    EXPECT_FALSE(SDL_ReadSurfacePixel(surface.get(), 2, 0, &r, &g, &b, &a));
    EXPECT_FALSE(SDL_ReadSurfacePixel(surface.get(), 0, -1, &r, &g, &b, &a));
    EXPECT_FALSE(SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_INVALID));
    // Destroying null must do nothing.
    SDL_DestroySurface(nullptr);
}

TEST(PlatformSurface, SurfacesOverCallerPixelsShareThem)
{
    // Two rows of two ARGB8888 pixels at pitch 8, so pixel (0, 1) is pixels[2], blue.
    Uint32 pixels[2 * 2] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    SurfacePtr surface(SDL_CreateSurfaceFrom(2, 2, SDL_PIXELFORMAT_ARGB8888, pixels, 8));
    ASSERT_TRUE(surface);
    // The surface draws on the caller's array in place and marks it with SDL_SURFACE_PREALLOCATED.
    EXPECT_EQ(surface->pixels, static_cast<void*>(pixels));
    EXPECT_TRUE(surface->flags & SDL_SURFACE_PREALLOCATED);
    EXPECT_EQ(pixelAt(surface.get(), 0, 1), kBlue);
    // While locked the surface is refused as a blit source; unlocking clears the flag and the same
    // blit then succeeds.
    ASSERT_TRUE(SDL_LockSurface(surface.get()));
    EXPECT_TRUE(surface->flags & SDL_SURFACE_LOCKED);
    SurfacePtr other = makeSurface(2, 2, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_FALSE(SDL_BlitSurface(surface.get(), nullptr, other.get(), nullptr));  // locked
    SDL_UnlockSurface(surface.get());
    EXPECT_FALSE(surface->flags & SDL_SURFACE_LOCKED);
    EXPECT_TRUE(SDL_BlitSurface(surface.get(), nullptr, other.get(), nullptr));
    // Writing pixel (1, 1) changes pixels[3] in the caller's array directly.
    ASSERT_TRUE(SDL_WriteSurfacePixel(surface.get(), 1, 1, 0, 0, 0, 255));
    EXPECT_EQ(pixels[3], 0xFF000000u);
}

// Compares two surfaces pixel by pixel through pixelAt; an ASSERT failure returns from this helper
// at the first differing pixel, not from the calling test.
void expectSamePixels(SDL_Surface* a, SDL_Surface* b)
{
    ASSERT_EQ(a->w, b->w);
    ASSERT_EQ(a->h, b->h);
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x)
            ASSERT_EQ(pixelAt(a, x, y), pixelAt(b, x, y)) << "at " << x << "," << y;
    }
}

// A 5 by 3 XRGB8888 picture whose red grows with x, green with y and blue with x * y, used by the
// BMP round trips.
SurfacePtr testPicture()
{
    SurfacePtr picture = makeSurface(5, 3, SDL_PIXELFORMAT_XRGB8888);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            SDL_WriteSurfacePixel(picture.get(), x, y, Uint8(x * 50), Uint8(y * 100), Uint8(x * y * 10), 255);
    }
    return picture;
}

// x / 255 as blits divide: x + 1, plus its high byte, then the high byte (rounded down).
int divide(int x)
{
    // Worked: for 128 * 200 = 25600, adding 1 gives 25601, adding 25601 >> 8 = 100 gives 25701,
    // and 25701 >> 8 = 100, the same as 25600 / 255 = 100.4 rounded down; 255 * 255 gives exactly
    // 255.
    x += 1;
    x += x >> 8;
    return x >> 8;
}

// x * a / 255 for a channel and an alpha, each 0..255, as blits modulate.
int scaled(int x, int a)
{
    // For example scaled(200, 128) = 100 and scaled(50, 64) = 12.
    return divide(x * a);
}

// What the blend rule gives for source s (modulated already) over target d.
Rgba blended(SDL_BlendMode mode, Rgba s, Rgba d)
{
    // The weight left for the target in the rules that keep part of it: 255 minus the source
    // alpha.
    const int rest = 255 - s.a;
    // Only results past 255 need cutting, since none of the rules can go below 0.
    auto clamp = [](int v) { return Uint8(std::min(v, 255)); };
    // Applies a rule to each colour channel; each case then sets alpha itself.
    auto each = [&](auto f) { return Rgba{clamp(f(s.r, d.r)), clamp(f(s.g, d.g)), clamp(f(s.b, d.b)), 0}; };
    Rgba out;
    switch (mode) {
    case SDL_BLENDMODE_BLEND:
        // (sc - dc) * sa + dc * 255 equals sc * sa + dc * (255 - sa), never negative. Worked for
        // (200, 100, 50, 100) over (20, 240, 160, 128): red 180 * 100 + 5100 = 23100, divided 90;
        // alpha 127 * 100 + 32640 = 45340, divided 177.
        out = each([&](int sc, int dc) { return divide((sc - dc) * s.a + dc * 255); });
        out.a = Uint8(divide((255 - d.a) * s.a + d.a * 255));
        break;
    case SDL_BLENDMODE_BLEND_PREMULTIPLIED:
        out = each([&](int sc, int dc) { return sc + divide(dc * rest); });
        out.a = clamp(s.a + divide(d.a * rest));
        break;
    case SDL_BLENDMODE_ADD:
        // The additive, modulating and multiplying rules all leave the target's alpha as it was.
        out = each([&](int sc, int dc) { return dc + divide(sc * s.a); });
        out.a = d.a;
        break;
    case SDL_BLENDMODE_ADD_PREMULTIPLIED:
        out = each([&](int sc, int dc) { return sc + dc; });
        out.a = d.a;
        break;
    case SDL_BLENDMODE_MOD:
        out = each([&](int sc, int dc) { return divide(sc * dc); });
        out.a = d.a;
        break;
    case SDL_BLENDMODE_MUL:
        out = each([&](int sc, int dc) { return divide(sc * dc) + divide(dc * rest); });
        out.a = d.a;
        break;
    // Any other mode, NONE included, expects the source pixel copied as it is, alpha too.
    default:
        out = s;
    }
    return out;
}

// A 2 by 2 surface of one colour mapped into the format, or an empty pointer when creation failed.
SurfacePtr filled(SDL_PixelFormat format, Rgba c)
{
    SurfacePtr surface = makeSurface(2, 2, format);
    if (surface)
        SDL_FillSurfaceRect(surface.get(), nullptr, SDL_MapSurfaceRGBA(surface.get(), c.r, c.g, c.b, c.a));
    return surface;
}

TEST(PlatformSurfaceBlit, BlendModesFollowTheirFormulas)
{
    const Rgba source{200, 100, 50, 100};
    const Rgba target{20, 240, 160, 128};
    const SDL_BlendMode modes[] = {SDL_BLENDMODE_BLEND, SDL_BLENDMODE_BLEND_PREMULTIPLIED, SDL_BLENDMODE_ADD,
        SDL_BLENDMODE_ADD_PREMULTIPLIED, SDL_BLENDMODE_MOD, SDL_BLENDMODE_MUL};
    // Source and target pairs that mix formats with and without alpha and two channel orders.
    const struct {
        SDL_PixelFormat from, to;
    } pairs[] = {{SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888},
        {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888}, {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888},
        {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ARGB8888}};
    for (const auto& pair : pairs) {
        for (SDL_BlendMode mode : modes) {
            SCOPED_TRACE(std::string(SDL_GetPixelFormatName(pair.from)) + " to " + SDL_GetPixelFormatName(pair.to) +
                         ", mode " + std::to_string(mode));
            SurfacePtr src = filled(pair.from, source);
            SurfacePtr dst = filled(pair.to, target);
            ASSERT_TRUE(src && dst);
            ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), mode));
            SDL_BlendMode kept = SDL_BLENDMODE_INVALID;
            ASSERT_TRUE(SDL_GetSurfaceBlendMode(src.get(), &kept));
            EXPECT_EQ(kept, mode);
            ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
            // The formula is fed the source as read back from its surface, so an XRGB8888 source
            // counts as opaque.
            const Rgba s = pixelAt(src.get(), 0, 0);
            const Rgba d = pixelAt(dst.get(), 1, 1);
            // A target without alpha reads as opaque, so the rule is fed alpha 255 and the
            // expected alpha forced to 255; a tolerance of 0 demands the exact formula.
            Rgba want = blended(mode, s, SDL_ISPIXELFORMAT_ALPHA(pair.to) ? target : Rgba{20, 240, 160, 255});
            if (!SDL_ISPIXELFORMAT_ALPHA(pair.to))
                want.a = 255;
            EXPECT_TRUE(near(d, want, 0)) << "got " << d << ", want " << want;
        }
    }
}

TEST(PlatformSurfaceBlit, ModulationAppliesBeforeBlending)
{
    SurfacePtr src = filled(SDL_PIXELFORMAT_ARGB8888, Rgba{200, 100, 50, 200});
    ASSERT_TRUE(src);
    ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), 128, 255, 64));
    ASSERT_TRUE(SDL_SetSurfaceAlphaMod(src.get(), 128));
    const Rgba target{20, 240, 160, 255};
    // Modulation (128, 255, 64) with alpha 128 applied to (200, 100, 50, 200) gives red 100, green
    // 100, blue 12 and alpha 100; the blend rules must start from these values.
    const Rgba modulated{Uint8(scaled(200, 128)), 100, Uint8(scaled(50, 64)), Uint8(scaled(200, 128))};
    for (SDL_BlendMode mode : {SDL_BLENDMODE_BLEND, SDL_BLENDMODE_MUL}) {
        SCOPED_TRACE(mode);
        SurfacePtr dst = filled(SDL_PIXELFORMAT_ARGB8888, target);
        ASSERT_TRUE(dst);
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), mode));
        ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
        const Rgba want = blended(mode, modulated, target);
        EXPECT_TRUE(near(pixelAt(dst.get(), 0, 0), want, 0)) << "got " << pixelAt(dst.get(), 0, 0) << ", want " << want;
    }
    // the alpha modulation scales the alpha of premultiplied sources, not their colours
    for (SDL_BlendMode mode : {SDL_BLENDMODE_BLEND_PREMULTIPLIED, SDL_BLENDMODE_ADD_PREMULTIPLIED}) {
        SCOPED_TRACE(mode);
        SurfacePtr dst = filled(SDL_PIXELFORMAT_ARGB8888, target);
        // Colour modulation is reset to white, leaving only alpha modulation, so the source
        // colours must enter the premultiplied rules unscaled.
        ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), 255, 255, 255));
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), mode));
        ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr));
        const Rgba alphaOnly{200, 100, 50, Uint8(scaled(200, 128))};
        const Rgba want = blended(mode, alphaOnly, target);
        EXPECT_TRUE(near(pixelAt(dst.get(), 0, 0), want, 0)) << "got " << pixelAt(dst.get(), 0, 0) << ", want " << want;
    }
}

// A scaled blit stretches first and then blends as a blit of the same size does: a uniform source,
// scaled into part of the target and far past all of it.
TEST(PlatformSurfaceBlit, ScaledBlitsBlendAsPlainBlitsDo)
{
    const Rgba source{200, 100, 50, 100};
    const Rgba target{20, 240, 160, 128};
    // part covers x 1 to 3 and y 1 to 4 of the 5 by 5 target; far covers all of it.
    const SDL_Rect part{1, 1, 3, 4}, far{-3000, -3000, 8000, 8000};
    for (SDL_BlendMode mode : {SDL_BLENDMODE_BLEND, SDL_BLENDMODE_BLEND_PREMULTIPLIED, SDL_BLENDMODE_MUL}) {
        for (const auto& [to, scaleMode] : {std::pair{part, SDL_SCALEMODE_LINEAR}, std::pair{part, SDL_SCALEMODE_NEAREST},
                 std::pair{far, SDL_SCALEMODE_LINEAR}}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (to.w == far.w ? ", far" : ", part") +
                         (scaleMode == SDL_SCALEMODE_LINEAR ? ", linear" : ", nearest"));
            // A fresh uniform 2 by 2 source, so every stretched pixel has the same colour whatever
            // the filter.
            SurfacePtr src = filled(SDL_PIXELFORMAT_ARGB8888, source);
            SurfacePtr dst = makeSurface(5, 5, SDL_PIXELFORMAT_ARGB8888);
            ASSERT_TRUE(src && dst);
            ASSERT_TRUE(SDL_FillSurfaceRect(
                dst.get(), nullptr, SDL_MapSurfaceRGBA(dst.get(), target.r, target.g, target.b, target.a)));
            ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), mode));
            ASSERT_TRUE(SDL_BlitSurfaceScaled(src.get(), nullptr, dst.get(), &to, scaleMode)) << SDL_GetError();
            const Rgba want = blended(mode, source, target);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 5; ++x) {
                    const SDL_Point at{x, y};
                    // Pixels inside the destination rectangle must equal the plain-blit formula
                    // exactly; the rest keep the target fill.
                    const Rgba expected = SDL_PointInRect(&at, &to) ? want : target;
                    EXPECT_TRUE(near(pixelAt(dst.get(), x, y), expected, 0))
                        << "at " << x << "," << y << " got " << pixelAt(dst.get(), x, y) << ", want " << expected;
                }
            }
        }
    }
}

// Scaled blits read pixels of fewer than 8 bits as plain blits do: in their bit order, from a column
// inside a byte. Columns 1 to 7 hold entry 1, column 0 another entry; scaling columns 1 to 7 shows
// entry 1 alone.
TEST(PlatformSurfaceBlit, ScaledBlitsReadSubBytePixelsFromAnyColumn)
{
    const SDL_Color colours[4] = {{0, 0, 0, 255}, {40, 160, 220, 255}, {250, 10, 10, 255}, {5, 250, 5, 255}};
    const Rgba entry1{40, 160, 220, 255};
    for (SDL_PixelFormat format : {SDL_PIXELFORMAT_INDEX1MSB, SDL_PIXELFORMAT_INDEX2LSB, SDL_PIXELFORMAT_INDEX4MSB}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        SurfacePtr src = makeSurface(8, 1, format);
        ASSERT_TRUE(src);
        // Entries set: 2 for the 1-bit format and 4 for the others.
        const int entries = std::min(4, 1 << SDL_BITSPERPIXEL(format));
        ASSERT_TRUE(SDL_SetPaletteColors(SDL_CreateSurfacePalette(src.get()), colours, 0, entries));
        // With two entries column 0 takes black, entry 0, otherwise entry 2, so it always differs
        // from entry 1.
        const SDL_Color& first = colours[entries - 1 == 1 ? 0 : 2];
        ASSERT_TRUE(SDL_WriteSurfacePixel(src.get(), 0, 0, first.r, first.g, first.b, 255));
        for (int x = 1; x < 8; ++x)
            ASSERT_TRUE(SDL_WriteSurfacePixel(src.get(), x, 0, entry1.r, entry1.g, entry1.b, 255));
        SurfacePtr dst = makeSurface(14, 2, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_TRUE(dst);
        // Only columns 1 to 7 are scaled onto the 14 by 2 target; a filter that read column 0,
        // which shares a byte with them, would show its colour at the left edge.
        const SDL_Rect from{1, 0, 7, 1};
        for (SDL_ScaleMode scaleMode : {SDL_SCALEMODE_LINEAR, SDL_SCALEMODE_NEAREST}) {
            SCOPED_TRACE(scaleMode == SDL_SCALEMODE_LINEAR ? "linear" : "nearest");
            // Cleared before each mode so the second pass cannot pass on pixels left by the first.
            ASSERT_TRUE(SDL_FillSurfaceRect(dst.get(), nullptr, 0));
            ASSERT_TRUE(SDL_BlitSurfaceScaled(src.get(), &from, dst.get(), nullptr, scaleMode)) << SDL_GetError();
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 14; ++x)
                    EXPECT_TRUE(near(pixelAt(dst.get(), x, y), entry1, 1))
                        << "at " << x << "," << y << " got " << pixelAt(dst.get(), x, y);
            }
        }
    }
}

// Rows of every kind of pixel at once: whole runs of opaque and of transparent pixels, every alpha in
// between, some pixels of the colour key, onto a target whose pixels all differ, from an odd column.
TEST(PlatformSurfaceBlit, AlphaBlendsGiveTheFormulaAtEveryPixelOfARow)
{
    const struct {
        SDL_PixelFormat from, to;
        Uint8 red, alpha;  // modulation
        bool keyed;
    } cases[] = {{SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888, 255, 255, false},
        {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888, 255, 160, true},
        {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ARGB8888, 90, 255, false},
        {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888, 200, 128, false},
        {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ABGR8888, 255, 100, true},
        {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ABGR8888, 30, 255, true}};
    // Source 15 by 3 onto a target 19 wide at column 3, leaving columns 0 to 2 and 18 outside the
    // blit.
    constexpr int kW = 15, kH = 3, kAt = 3;
    const Rgba key{60, 70, 80, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetPixelFormatName(c.from)) + " to " + SDL_GetPixelFormatName(c.to) + ", red " +
                     std::to_string(c.red) + ", alpha " + std::to_string(c.alpha) + (c.keyed ? ", keyed" : ""));
        SurfacePtr src = makeSurface(kW, kH, c.from);
        SurfacePtr dst = makeSurface(kW + kAt + 1, kH, c.to);
        ASSERT_TRUE(src && dst);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Columns 0 to 3 are opaque, 4 to 7 transparent, and the rest get alphas spread by
                // a formula in x and y.
                const int alpha = x < 4 ? 255 : x < 8 ? 0 : (x * 37 + y * 71) % 256;
                // Columns 2, 7 and 12 take the key colour and the others colours derived from x
                // and y; the alpha field of these Rgba values goes unused, since alpha is passed
                // separately.
                const Rgba colour = x % 5 == 2 ? key
                                               : Rgba{Uint8((x * 17 + y * 5) % 256), Uint8((x * 29 + y * 3 + 100) % 256),
                                                     Uint8((x * 7 + y * 61 + 50) % 256), 0};
                ASSERT_TRUE(SDL_WriteSurfacePixel(src.get(), x, y, colour.r, colour.g, colour.b, Uint8(alpha)));
            }
            // Target pixels vary in every channel too, so a wrong offset or a skipped pixel shows.
            for (int x = 0; x < dst->w; ++x) {
                ASSERT_TRUE(SDL_WriteSurfacePixel(dst.get(), x, y, Uint8((x * 11 + y * 13) % 256),
                    Uint8((x * 41 + y * 19 + 7) % 256), Uint8((x * 3 + y * 97 + 200) % 256), Uint8((x * 23 + y * 7 + 40) % 256)));
            }
        }
        // A copy of the target before the blit, read as the d of the formula.
        SurfacePtr before(SDL_DuplicateSurface(dst.get()));
        ASSERT_TRUE(before);
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), SDL_BLENDMODE_BLEND));
        ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), c.red, 255, 255));
        ASSERT_TRUE(SDL_SetSurfaceAlphaMod(src.get(), c.alpha));
        // The key is set in every case but enabled only for keyed ones, so unkeyed cases blend
        // key-coloured pixels like any other.
        ASSERT_TRUE(SDL_SetSurfaceColorKey(src.get(), c.keyed, SDL_MapSurfaceRGB(src.get(), key.r, key.g, key.b)));
        const SDL_Rect at{kAt, 0, 0, 0};
        ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), &at)) << SDL_GetError();
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < dst->w; ++x) {
                const Rgba d = pixelAt(before.get(), x, y);
                Rgba want = d;
                if (x >= kAt && x < kAt + kW) {
                    // The source is read back from its surface, so the key test and the formula
                    // use the colour as stored.
                    Rgba s = pixelAt(src.get(), x - kAt, y);
                    // A keyed pixel is skipped whatever its alpha; the others get red and alpha
                    // modulation, then the BLEND formula.
                    const bool hidden = c.keyed && s.r == key.r && s.g == key.g && s.b == key.b;
                    s.r = Uint8(scaled(s.r, c.red));
                    s.a = Uint8(scaled(s.a, c.alpha));
                    if (!hidden)
                        want = blended(SDL_BLENDMODE_BLEND, s, d);
                }
                if (!SDL_ISPIXELFORMAT_ALPHA(c.to))
                    want.a = 255;
                EXPECT_TRUE(near(pixelAt(dst.get(), x, y), want, 0))
                    << "at " << x << "," << y << " got " << pixelAt(dst.get(), x, y) << ", want " << want;
            }
        }
    }
}

TEST(PlatformSurfaceBlit, IndexedSourcesUseTheirPaletteAlphaAndModulation)
{
    SurfacePtr src = makeSurface(2, 1, SDL_PIXELFORMAT_INDEX8);
    ASSERT_TRUE(src);
    // Entry 0 carries alpha 100, so blending must use the palette's alpha; pixel 0 keeps index 0
    // of the zero-filled surface and pixel 1 is set to index 1.
    const SDL_Color colours[2] = {{200, 100, 50, 100}, {10, 20, 30, 255}};
    SDL_Palette* palette = SDL_CreateSurfacePalette(src.get());
    ASSERT_TRUE(palette && SDL_SetPaletteColors(palette, colours, 0, 2));
    static_cast<Uint8*>(src->pixels)[1] = 1;
    const Rgba target{20, 240, 160, 255};
    const Rgba entry0{200, 100, 50, 100}, entry1{10, 20, 30, 255};
    const struct {
        SDL_BlendMode mode;
        Uint8 red;  // colour modulation of red
        SDL_PixelFormat to;
    } cases[] = {{SDL_BLENDMODE_BLEND, 255, SDL_PIXELFORMAT_ARGB8888}, {SDL_BLENDMODE_BLEND, 255, SDL_PIXELFORMAT_XRGB8888},
        {SDL_BLENDMODE_NONE, 128, SDL_PIXELFORMAT_ARGB8888}, {SDL_BLENDMODE_BLEND, 128, SDL_PIXELFORMAT_XRGB8888},
        {SDL_BLENDMODE_ADD, 255, SDL_PIXELFORMAT_ARGB8888}};
    // Blend mode and modulation stay on src between cases, so each case sets both anew.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " red " + std::to_string(c.red) + " " + SDL_GetPixelFormatName(c.to));
        SurfacePtr dst = filled(c.to, target);
        ASSERT_TRUE(dst);
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), c.mode));
        ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), c.red, 255, 255));
        ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
        for (int x = 0; x < 2; ++x) {
            Rgba s = x == 0 ? entry0 : entry1;
            s.r = Uint8(scaled(s.r, c.red));
            // With NONE the expected value is the modulated entry itself, alpha 100 included where
            // the target keeps alpha.
            Rgba want = blended(c.mode, s, target);
            if (!SDL_ISPIXELFORMAT_ALPHA(c.to))
                want.a = 255;
            EXPECT_TRUE(near(pixelAt(dst.get(), x, 0), want, 0))
                << "pixel " << x << " got " << pixelAt(dst.get(), x, 0) << ", want " << want;
        }
    }
}

TEST(PlatformSurfaceBlit, SubByteSourcesReadTheirBitOrderFromAnyColumn)
{
    // Palette entry i is (i * 16, 255 - i * 16, i, 255); the blit starts at column 3 of 12.
    SDL_Color colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = SDL_Color{Uint8(i * 16), Uint8(255 - i * 16), Uint8(i), 255};
    const SDL_PixelFormat formats[] = {SDL_PIXELFORMAT_INDEX1LSB, SDL_PIXELFORMAT_INDEX1MSB,
        SDL_PIXELFORMAT_INDEX2LSB, SDL_PIXELFORMAT_INDEX2MSB, SDL_PIXELFORMAT_INDEX4LSB, SDL_PIXELFORMAT_INDEX4MSB};
    // Raw bytes of the packed row; the expected index of each column is derived from them below.
    const Uint8 bytes[6] = {0x1B, 0xE4, 0x5A, 0xC3, 0x96, 0x2D};
    for (SDL_PixelFormat format : formats) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        const int bits = SDL_BITSPERPIXEL(format);
        // BITMAPORDER_4321 formats store the leftmost pixel of each byte in its lowest bits.
        const bool lsbFirst = SDL_PIXELORDER(format) == SDL_BITMAPORDER_4321;
        SurfacePtr src = makeSurface(12, 1, format);
        ASSERT_TRUE(src);
        SDL_Palette* palette = SDL_CreateSurfacePalette(src.get());
        ASSERT_TRUE(palette && SDL_SetPaletteColors(palette, colours, 0, 1 << bits));
        // (12 * bits + 7) / 8 bytes hold the 12 pixels: 2, 3 and 6 bytes for 1, 2 and 4 bits.
        std::memcpy(src->pixels, bytes, size_t(12 * bits + 7) / 8);
        SurfacePtr dst = makeSurface(9, 1, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_TRUE(dst);
        // Starting at column 3 puts the first pixel read inside a byte at every depth.
        const SDL_Rect from{3, 0, 9, 1};
        ASSERT_TRUE(SDL_BlitSurface(src.get(), &from, dst.get(), nullptr)) << SDL_GetError();
        for (int x = 0; x < 9; ++x) {
            const int column = x + 3;
            // Locates a column's bits: perByte pixels per byte and slot within its byte. For 2
            // bits and column 5: byte 1, slot 1, shift 4 in MSB order and 2 in LSB order.
            const int perByte = 8 / bits;
            const int slot = column % perByte;
            const int shift = lsbFirst ? slot * bits : 8 - bits - slot * bits;
            const int index = (bytes[column / perByte] >> shift) & ((1 << bits) - 1);
            const SDL_Color& c = colours[index];
            EXPECT_EQ(pixelAt(dst.get(), x, 0), (Rgba{c.r, c.g, c.b, c.a})) << "column " << column;
        }
        // a converted copy shows the same colours, a duplicate the same bytes
        SurfacePtr converted(SDL_ConvertSurface(src.get(), SDL_PIXELFORMAT_XRGB8888));
        SurfacePtr copy(SDL_DuplicateSurface(src.get()));
        ASSERT_TRUE(converted && copy) << SDL_GetError();
        // The converted copy keeps all 12 columns, so its column x + 3 must match blitted pixel x.
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(rgbAt(converted.get(), x + 3, 0), pixelAt(dst.get(), x, 0)) << "column " << x + 3;
        // The duplicate must copy the packed bytes unchanged.
        EXPECT_EQ(std::memcmp(copy->pixels, bytes, size_t(12 * bits + 7) / 8), 0);
    }
}

TEST(PlatformSurfaceBlit, IndexedPairsCopyIndicesUnlessBothHavePalettes)
{
    const SDL_Color colours[3] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    const struct {
        const char* name;
        bool sourcePalette, targetPalette;
    } cases[] = {{"source only", true, false}, {"target only", false, true}, {"neither", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr src = makeSurface(3, 1, SDL_PIXELFORMAT_INDEX8);
        SurfacePtr dst = makeSurface(3, 1, SDL_PIXELFORMAT_INDEX8);
        ASSERT_TRUE(src && dst);
        if (c.sourcePalette) {
            ASSERT_TRUE(SDL_SetPaletteColors(SDL_CreateSurfacePalette(src.get()), colours, 0, 3));
        }
        if (c.targetPalette) {
            ASSERT_TRUE(SDL_SetPaletteColors(SDL_CreateSurfacePalette(dst.get()), colours, 0, 3));
        }
        // Index 7 lies past the three colours any palette here holds, yet must still be copied as
        // it is.
        const Uint8 indices[3] = {2, 1, 7};
        std::memcpy(src->pixels, indices, 3);
        ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
        // When one surface or neither has a palette, the blit must copy the index bytes unchanged.
        EXPECT_EQ(std::memcmp(dst->pixels, indices, 3), 0);
    }
}

TEST(PlatformSurface, IndexedCopiesKeepIndicesAndColours)
{
    const SDL_Color colours[2] = {{0, 0, 0, 255}, {90, 60, 30, 255}};
    for (bool withPalette : {false, true}) {
        SCOPED_TRACE(withPalette ? "with a palette" : "fresh");
        SurfacePtr surface = makeSurface(3, 2, SDL_PIXELFORMAT_INDEX8);
        ASSERT_TRUE(surface);
        if (withPalette) {
            ASSERT_TRUE(SDL_SetPaletteColors(SDL_CreateSurfacePalette(surface.get()), colours, 0, 2));
        }
        // Sets pixel (2, 1) to index 1; (1, 1) keeps 0.
        static_cast<Uint8*>(surface->pixels)[surface->pitch + 2] = 1;
        // A duplicate and a conversion to the same format are both checked.
        SurfacePtr copies[2] = {SurfacePtr(SDL_DuplicateSurface(surface.get())),
            SurfacePtr(SDL_ConvertSurface(surface.get(), SDL_PIXELFORMAT_INDEX8))};
        for (SurfacePtr& copy : copies) {
            ASSERT_TRUE(copy) << SDL_GetError();
            EXPECT_EQ(copy->format, SDL_PIXELFORMAT_INDEX8);
            EXPECT_EQ(static_cast<Uint8*>(copy->pixels)[copy->pitch + 2], 1);
            EXPECT_EQ(static_cast<Uint8*>(copy->pixels)[copy->pitch + 1], 0);
            SDL_Palette* palette = SDL_GetSurfacePalette(copy.get());
            // A copy has a palette exactly when the original had one.
            EXPECT_EQ(palette != nullptr, withPalette);
            if (palette) {
                EXPECT_NE(palette, SDL_GetSurfacePalette(surface.get()));  // changing one leaves the other
                EXPECT_EQ(pixelAt(copy.get(), 2, 1), (Rgba{90, 60, 30, 255}));
            }
        }
    }
}

TEST(PlatformSurfaceBlit, EmptySurfacesAreRefused)
{
    // Null pixels with pitch 0 give a surface with no pixels yet, whereas null pixels with a
    // nonzero pitch are refused, as the last check shows.
    SurfacePtr later(SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_ARGB8888, nullptr, 0));
    ASSERT_TRUE(later) << SDL_GetError();
    EXPECT_EQ(later->pixels, nullptr);
    SurfacePtr empty = makeSurface(0, 0, SDL_PIXELFORMAT_ARGB8888);
    SurfacePtr picture = filled(SDL_PIXELFORMAT_ARGB8888, kRed);
    ASSERT_TRUE(empty && picture);
    // Each bare surface must be refused as source and as target, by plain blits and by scaled
    // blits in both filters.
    for (SDL_Surface* bare : {later.get(), empty.get()}) {
        EXPECT_FALSE(SDL_BlitSurface(bare, nullptr, picture.get(), nullptr));
        EXPECT_FALSE(SDL_BlitSurface(picture.get(), nullptr, bare, nullptr));
        const SDL_Rect wide{0, 0, 8, 8};
        for (SDL_ScaleMode mode : {SDL_SCALEMODE_NEAREST, SDL_SCALEMODE_LINEAR}) {
            EXPECT_FALSE(SDL_BlitSurfaceScaled(bare, &wide, picture.get(), nullptr, mode));
            EXPECT_FALSE(SDL_BlitSurfaceScaled(picture.get(), nullptr, bare, &wide, mode));
        }
    }
    EXPECT_EQ(SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_ARGB8888, nullptr, 16), nullptr);
}

TEST(PlatformSurface, CopiesOfASurfaceWithoutPixelsAreRefused)
{
    // Every path of a copy: SDL2's, the indexed one and the layer's own for sub-byte formats.
    for (SDL_PixelFormat format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_INDEX8,
             SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX2LSB}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        // A surface made without pixels: its duplicate and each conversion, to the same format, to
        // XRGB8888 and to 1-bit indexed, must fail and set an error.
        SurfacePtr later(SDL_CreateSurfaceFrom(4, 4, format, nullptr, 0));
        ASSERT_TRUE(later) << SDL_GetError();
        SDL_ClearError();
        EXPECT_EQ(SurfacePtr(SDL_DuplicateSurface(later.get())), nullptr);
        EXPECT_STRNE(SDL_GetError(), "");
        for (SDL_PixelFormat to : {format, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_INDEX1MSB}) {
            SDL_ClearError();
            EXPECT_EQ(SurfacePtr(SDL_ConvertSurface(later.get(), to)), nullptr) << SDL_GetPixelFormatName(to);
            EXPECT_STRNE(SDL_GetError(), "");
        }
    }
    // An empty surface has no pixels to read: its copies are empty surfaces.
    SurfacePtr empty = makeSurface(0, 0, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(empty);
    SurfacePtr copy(SDL_DuplicateSurface(empty.get()));
    ASSERT_TRUE(copy) << SDL_GetError();
    EXPECT_EQ(copy->w, 0);
    SurfacePtr converted(SDL_ConvertSurface(empty.get(), SDL_PIXELFORMAT_RGB24));
    ASSERT_TRUE(converted) << SDL_GetError();
    // The conversion keeps the requested format even with no pixels.
    EXPECT_EQ(converted->format, SDL_PIXELFORMAT_RGB24);
}

// The colour of source pixel (x, y) in the rectangle tests: every pixel tells where it came from.
Rgba sourceColour(int x, int y)
{
    // Red runs 10 to 190 over x 0 to 3, green 20 to 180 over y 0 to 2 and blue stays fixed, so
    // each colour names one source pixel.
    return Rgba{Uint8(10 + x * 60), Uint8(20 + y * 80), 77, 255};
}

// Fill of each target before a rectangle test; no sourceColour equals it, so drawn and untouched
// pixels can be told apart.
constexpr Rgba kUntouched{1, 2, 3, 255};

// A 4x3 picture of sourceColour in the given format, blended when it has alpha (its pixels are
// opaque, so the blend gives the source colour).
SurfacePtr rectanglePicture(SDL_PixelFormat format)
{
    // Written through SDL_WriteSurfacePixel so each format stores the colours as it can; every
    // format here has 8-bit colour channels, so they are kept exactly.
    SurfacePtr picture = makeSurface(4, 3, format);
    if (!picture)
        return picture;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const Rgba c = sourceColour(x, y);
            SDL_WriteSurfacePixel(picture.get(), x, y, c.r, c.g, c.b, c.a);
        }
    }
    return picture;
}

// Checks every pixel of target: inside drawn it shows source pixel from + (offset / scale), the offset
// counted from origin (where that source pixel begins, drawn or not); elsewhere it is untouched.
void expectDrawn(SDL_Surface* target, const SDL_Rect& drawn, SDL_Point from, SDL_Point origin, int scale)
{
    // Worked: with scale 2, from (0, 0) and origin (0, 0), target x 5 shows source x 5 / 2 = 2. A
    // scale of 1 << 30 divides every offset here to 0, so the whole rectangle must show the single
    // pixel from.
    for (int y = 0; y < target->h; ++y) {
        for (int x = 0; x < target->w; ++x) {
            const SDL_Point at{x, y};
            // An empty drawn rectangle contains no point, so then every pixel must be untouched.
            const bool inside = SDL_PointInRect(&at, &drawn);
            const Rgba want = inside ? sourceColour(from.x + (x - origin.x) / scale, from.y + (y - origin.y) / scale)
                                     : kUntouched;
            ASSERT_EQ(pixelAt(target, x, y), want) << "at " << x << "," << y;
        }
    }
}

// The source formats of the rectangle tests: RGB24 and XRGB8888 go through SDL2's blit, blended
// ARGB8888 through the layer's own.
const SDL_PixelFormat kRectangleFormats[] = {
    SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888};

TEST(PlatformSurfaceBlit, PlainBlitsDrawWhereTheRectanglesMeetTheSurfaces)
{
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        bool whole;      // null source rectangle
        SDL_Rect source;
        SDL_Point at;
        SDL_Rect drawn;  // in the 5x4 target; empty when nothing is drawn
        SDL_Point from;  // the source pixel drawn at drawn's corner
    };
    // Traced: {2, 1, 5, 5} is cut to the 4 by 3 picture as {2, 1, 2, 2}; {-2, -1, 4, 3} keeps
    // source pixels 0 to 1 each way, drawn at (2, 1) where they fall; at (-3, -2) only source
    // pixel (3, 2) reaches the target, at (0, 0); at (-2, 2) with a huge source, columns 2 and 3
    // land at x 0 and 1, rows 0 and 1 at y 2 and 3.
    const Case cases[] = {
        {"whole picture", true, {}, {1, 1}, {1, 1, 4, 3}, {0, 0}},
        {"empty", false, {1, 1, 0, 0}, {2, 0}, {}, {}},
        {"no height", false, {1, 1, 2, 0}, {0, 0}, {}, {}},
        {"negative size", false, {3, 2, -2, -2}, {3, 3}, {}, {}},
        {"partly outside the source", false, {2, 1, 5, 5}, {0, 0}, {0, 0, 2, 2}, {2, 1}},
        {"before the source", false, {-2, -1, 4, 3}, {0, 0}, {2, 1, 2, 2}, {0, 0}},
        {"partly outside the target", false, {0, 0, 4, 3}, {-3, -2}, {0, 0, 1, 1}, {3, 2}},
        {"all of int", false, {kMin, kMin, kMax, kMax}, {0, 0}, {}, {}},
        {"far right", false, {kMax - 2, 0, 5, 5}, {0, 0}, {}, {}},
        {"huge from before", false, {-2, -1, kMax, kMax}, {0, 0}, {2, 1, 3, 3}, {0, 0}},
        {"huge at a corner", false, {0, 0, kMax, kMax}, {-2, 2}, {0, 2, 2, 2}, {2, 0}},
        {"target at the end of int", false, {0, 0, 4, 3}, {kMax, kMax}, {}, {}},
        {"target at the start of int", false, {0, 0, 4, 3}, {kMin, kMin}, {}, {}},
        {"far before, far left", false, {kMin + 1, 0, 2, 2}, {kMax, 0}, {}, {}},
    };
    // Every case runs from each format in kRectangleFormats onto a fresh 5 by 4 ARGB8888 target.
    for (SDL_PixelFormat format : kRectangleFormats) {
        SurfacePtr picture = rectanglePicture(format);
        ASSERT_TRUE(picture);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " from " + SDL_GetPixelFormatName(format));
            SurfacePtr target(SDL_CreateSurface(5, 4, SDL_PIXELFORMAT_ARGB8888));
            ASSERT_TRUE(target);
            SDL_FillSurfaceRect(target.get(), nullptr, SDL_MapSurfaceRGBA(target.get(), 1, 2, 3, 255));
            // Only x and y of at place the blit; positions at the ends of int must not wrap round
            // into the target.
            const SDL_Rect at{c.at.x, c.at.y, 0, 0};
            // The blit must report success even when nothing is drawn.
            ASSERT_TRUE(SDL_BlitSurface(picture.get(), c.whole ? nullptr : &c.source, target.get(), &at))
                << SDL_GetError();
            // The origin is drawn's own corner, so offsets count from where from is drawn.
            expectDrawn(target.get(), c.drawn, c.from, SDL_Point{c.drawn.x, c.drawn.y}, 1);
        }
    }
    // A single pixel, where SDL2 once read past the end for such rectangles.
    SurfacePtr dot = makeSurface(1, 1, SDL_PIXELFORMAT_RGB24);
    SurfacePtr target = makeSurface(5, 4, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(dot && target);
    // A 1 by 1 picture with source rectangles that miss its pixel near the ends of int: the blit
    // must succeed and draw nothing.
    for (const SDL_Rect& source : {SDL_Rect{kMin, kMin, kMax, kMax}, SDL_Rect{kMax - 2, 0, 5, 5}}) {
        SDL_FillSurfaceRect(target.get(), nullptr, SDL_MapSurfaceRGBA(target.get(), 1, 2, 3, 255));
        ASSERT_TRUE(SDL_BlitSurface(dot.get(), &source, target.get(), nullptr)) << SDL_GetError();
        expectDrawn(target.get(), SDL_Rect{}, SDL_Point{}, SDL_Point{}, 1);
    }
}

TEST(PlatformSurfaceBlit, ScaledBlitsDrawWhereTheRectanglesMeetTheSurfaces)
{
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        SDL_Rect source;
        SDL_Rect target;  // in the 8x6 target
        SDL_Rect drawn;   // empty when nothing is drawn
        SDL_Point from;   // the source pixel drawn at drawn's corner
        int scale;        // target pixels per source pixel; 0 for a single source pixel
        bool cut = false;    // the target's edge cuts the source pixels: they begin at the target's corner
    };
    // Traced: {-2, 0, 4, 3} at scale 2 lacks source columns -2 and -1, which would cover target x
    // 0 to 3, so drawing starts at x 4 with source (0, 0); of {2, 1, 4, 4} only columns 2 to 3 and
    // rows 1 to 2 exist, filling 4 by 4 from the corner; the same-size case cuts {2, 1, 5, 5} to 2
    // by 2 at scale 1.
    const Case cases[] = {
        {"twice as large", {0, 0, 4, 3}, {0, 0, 8, 6}, {0, 0, 8, 6}, {0, 0}, 2},
        {"empty source scales its corner", {1, 1, 0, 0}, {2, 1, 3, 2}, {2, 1, 3, 2}, {1, 1}, 0},
        {"negative source scales its corner", {2, 1, -3, -1}, {0, 0, 2, 2}, {0, 0, 2, 2}, {2, 1}, 0},
        {"no height scales a row's first pixel", {3, 2, 1, 0}, {5, 3, 2, 3}, {5, 3, 2, 3}, {3, 2}, 0},
        {"empty into empty", {1, 1, 0, 0}, {0, 0, 0, 0}, {}, {}, 0},
        {"empty target", {1, 1, 2, 2}, {0, 0, 0, 4}, {}, {}, 0},
        {"negative target", {1, 1, 2, 2}, {0, 0, -4, 4}, {}, {}, 0},
        {"same size is a plain blit", {2, 1, 5, 5}, {3, 2, 5, 5}, {3, 2, 2, 2}, {2, 1}, 1},
        {"partly before the source", {-2, 0, 4, 3}, {0, 0, 8, 6}, {4, 0, 4, 6}, {0, 0}, 2},
        {"partly after the source", {2, 1, 4, 4}, {0, 0, 8, 8}, {0, 0, 4, 4}, {2, 1}, 2},
        {"partly outside the target", {0, 0, 4, 3}, {-1, -3, 8, 6}, {0, 0, 7, 3}, {0, 0}, 2, true},
        {"all of int", {kMin, kMin, kMax, kMax}, {0, 0, 8, 6}, {}, {}, 0},
        {"far right", {kMax - 2, 0, 5, 5}, {0, 0, 8, 6}, {}, {}, 0},
        {"huge source from before", {-1, -1, kMax, kMax}, {0, 0, 8, 6}, {}, {}, 0},
        {"huge target from before", {0, 0, 4, 3}, {-1, -1, kMax, kMax}, {0, 0, 8, 6}, {0, 0}, 0},
        {"target over all of int", {0, 0, 4, 3}, {kMin, kMin, kMax, kMax}, {}, {}, 0},
        {"target at the end of int", {0, 0, 2, 2}, {kMax - 1, kMax - 1, 3, 3}, {}, {}, 0},
        {"target at the start of int", {0, 0, 2, 2}, {kMin, kMin, 3, 3}, {}, {}, 0},
    };
    for (SDL_PixelFormat format : kRectangleFormats) {
        SurfacePtr picture = rectanglePicture(format);
        ASSERT_TRUE(picture);
        for (const Case& c : cases) {
            // Linear cases where a source pixel spans several target pixels are skipped, since
            // filtering mixes neighbours; single-pixel and same-size cases run in both modes.
            for (SDL_ScaleMode mode : {SDL_SCALEMODE_NEAREST, SDL_SCALEMODE_LINEAR}) {
                // Linear filtering mixes neighbours: only single pixels and plain copies are exact.
                if (mode == SDL_SCALEMODE_LINEAR && c.scale > 1)
                    continue;
                SCOPED_TRACE(std::string(c.name) + " from " + SDL_GetPixelFormatName(format) +
                             (mode == SDL_SCALEMODE_LINEAR ? ", linear" : ", nearest"));
                SurfacePtr target(SDL_CreateSurface(8, 6, SDL_PIXELFORMAT_ARGB8888));
                ASSERT_TRUE(target);
                SDL_FillSurfaceRect(target.get(), nullptr, SDL_MapSurfaceRGBA(target.get(), 1, 2, 3, 255));
                ASSERT_TRUE(SDL_BlitSurfaceScaled(picture.get(), &c.source, target.get(), &c.target, mode))
                    << SDL_GetError();
                // For a cut case offsets count from the target rectangle's corner: with {-1, -3,
                // 8, 6}, target row 0 is (0 + 3) / 2 = 1, the second target row of source row 1. A
                // scale of 0 is passed as 1 << 30, one source pixel everywhere.
                const SDL_Point origin = c.cut ? SDL_Point{c.target.x, c.target.y} : SDL_Point{c.drawn.x, c.drawn.y};
                expectDrawn(target.get(), c.drawn, c.from, origin, c.scale > 0 ? c.scale : 1 << 30);
            }
        }
    }
}

TEST(PlatformSurface, PixelsAndPitchTheCallerSetsAreTheOnesDrawn)
{
    // A surface made without pixels, given them later, as a caller fills it in.
    SurfacePtr later(SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_ARGB8888, nullptr, 0));
    ASSERT_TRUE(later) << SDL_GetError();
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(later.get(), SDL_BLENDMODE_NONE));  // a plain copy, through SDL2
    // The caller's buffer: 4 by 4 green, with pitch 16 matching its rows.
    std::vector<Uint32> first(4 * 4, 0xFF00FF00u);
    // Pixels and pitch are assigned straight into the surface's fields; blits, scaled blits and
    // fills must all use these values.
    later->pixels = first.data();
    later->pitch = 16;
    SurfacePtr target = makeSurface(4, 4, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_TRUE(target);
    ASSERT_TRUE(SDL_BlitSurface(later.get(), nullptr, target.get(), nullptr)) << SDL_GetError();
    EXPECT_EQ(rgbAt(target.get(), 3, 3), kGreen);
    const SDL_Rect big{0, 0, 8, 8};
    SurfacePtr large = makeSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(large);
    ASSERT_TRUE(SDL_BlitSurfaceScaled(later.get(), nullptr, large.get(), &big, SDL_SCALEMODE_NEAREST)) << SDL_GetError();
    EXPECT_EQ(pixelAt(large.get(), 7, 7), kGreen);
    const SDL_Rect corner{2, 2, 2, 2};
    // Filling {2, 2, 2, 2} covers pixel (3, 3), first[3 * 4 + 3], through the assigned pointer.
    ASSERT_TRUE(SDL_FillSurfaceRect(later.get(), &corner, SDL_MapSurfaceRGBA(later.get(), 0, 0, 255, 255)));
    EXPECT_EQ(first[3 * 4 + 3], 0xFF0000FFu);

    // Moved to other pixels with a wider pitch: reads and writes follow.
    std::vector<Uint32> second(6 * 4, 0xFFFF0000u);
    // Six pixels per row in memory now, of which only the first four belong to the surface.
    later->pixels = second.data();
    later->pitch = 24;
    ASSERT_TRUE(SDL_BlitSurface(later.get(), nullptr, target.get(), nullptr)) << SDL_GetError();
    EXPECT_EQ(rgbAt(target.get(), 3, 3), kRed);
    SurfacePtr blue = filled(SDL_PIXELFORMAT_XRGB8888, kBlue);
    ASSERT_TRUE(blue);
    // A blue 2 by 2 at (2, 3) on the 4 by 4 surface is cut to columns 2 and 3 of row 3: second[3 *
    // 6 + 2] turns blue, while 3 * 6 + 4, past the row's four pixels, must stay red.
    const SDL_Rect at{2, 3, 0, 0};
    ASSERT_TRUE(SDL_BlitSurface(blue.get(), nullptr, later.get(), &at)) << SDL_GetError();
    EXPECT_EQ(second[3 * 6 + 2], 0xFF0000FFu);
    EXPECT_EQ(second[3 * 6 + 4], 0xFFFF0000u);  // padding past the row stays

    // A surface whose own pixels the caller swaps for its own, marked as the caller's: drawn from, and
    // left to the caller.
    std::vector<Uint32> own(4 * 4, 0xFF0000FFu);
    {
        SurfacePtr swapped = makeSurface(4, 4, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_TRUE(swapped);
        // The surface's original pointer, kept only to check that it is not put back.
        void* kept = swapped->pixels;
        swapped->pixels = own.data();
        // Marked PREALLOCATED, so destroying the surface at the end of the block must leave own as
        // it was, which own[0] checks afterwards.
        swapped->flags |= SDL_SURFACE_PREALLOCATED;
        ASSERT_TRUE(SDL_BlitSurface(swapped.get(), nullptr, target.get(), nullptr)) << SDL_GetError();
        EXPECT_EQ(rgbAt(target.get(), 0, 0), kBlue);
        // Locking must keep the caller's pointer in place.
        ASSERT_TRUE(SDL_LockSurface(swapped.get()));
        EXPECT_EQ(swapped->pixels, static_cast<void*>(own.data()));
        SDL_UnlockSurface(swapped.get());
        EXPECT_NE(kept, swapped->pixels);
    }
    EXPECT_EQ(own[0], 0xFF0000FFu);
}

// Pixels handed to a surface made over them (SDL_malloc'd, SDL_SURFACE_PREALLOCATED cleared, as
// SDL3 decoders do) are the surface's: they go with it, once, and copies of it own their own.
TEST(PlatformSurface, HandedOverPixelsAreFreedWithTheSurface)
{
    // 512 * 512 * 4 bytes make 1 MiB per picture.
    constexpr int kSide = 512;
    const int64_t before = heapInUse();
    for (int round = 0; round < 4; ++round) {
        auto* pixels = static_cast<Uint8*>(SDL_malloc(size_t(kSide) * kSide * 4));
        ASSERT_NE(pixels, nullptr);
        std::memset(pixels, 0x5A, size_t(kSide) * kSide * 4);
        SDL_Surface* surface = SDL_CreateSurfaceFrom(kSide, kSide, SDL_PIXELFORMAT_ABGR8888, pixels, kSide * 4);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        // Clearing the flag hands the SDL_malloc'd block to the surface, which must free it when
        // destroyed.
        surface->flags &= ~SDL_SURFACE_PREALLOCATED;
        SurfacePtr copy(SDL_DuplicateSurface(surface));
        SurfacePtr converted(SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888));
        ASSERT_TRUE(copy && converted) << SDL_GetError();
        // The copies must stay readable after the original and its pixels are gone, so each must
        // hold pixels of its own.
        SDL_DestroySurface(surface);
        EXPECT_EQ(static_cast<const Uint8*>(copy->pixels)[size_t(kSide) * kSide * 4 - 1], 0x5A);
        Uint32 pixel = 0;
        std::memcpy(&pixel, converted->pixels, 4);
        // Every byte is 0x5A, so reordering channels from ABGR8888 to ARGB8888 keeps the value
        // 0x5A5A5A5A.
        EXPECT_EQ(pixel, 0x5A5A5A5Au);
    }
    // Four pictures of 1 MiB each stay behind when the surface leaves its pixels alone.
    EXPECT_LT(heapInUse(), before + (int64_t(1) << 20)) << "handed-over pixels were not freed";

    // A surface over the caller's pixels leaves them to the caller.
    std::vector<Uint8> own(16 * 4, 7);
    // With the flag left set the surface must leave own alone; own[0] must still read 7.
    SDL_DestroySurface(SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_ABGR8888, own.data(), 16));
    EXPECT_EQ(own[0], 7);

    // A surface without SDL_SURFACE_PREALLOCATED frees the pixels it holds at the end, whoever put
    // them there: pixels given to a surface made without any, and pixels put in place of handed-over
    // ones (which the caller took back, and frees itself).
    const int64_t beforeLater = heapInUse();
    for (int round = 0; round < 4; ++round) {
        // First surface: made without pixels, then given a fresh block with the flag cleared;
        // destroying it must free that block.
        SDL_Surface* later = SDL_CreateSurfaceFrom(kSide, kSide, SDL_PIXELFORMAT_ABGR8888, nullptr, 0);
        ASSERT_NE(later, nullptr) << SDL_GetError();
        later->pixels = SDL_malloc(size_t(kSide) * kSide * 4);
        ASSERT_NE(later->pixels, nullptr);
        later->pitch = kSide * 4;
        later->flags &= ~SDL_SURFACE_PREALLOCATED;
        SDL_DestroySurface(later);

        // Second surface: made over given, flag cleared, then given another block; the test frees
        // given itself, so the surface must free only the block it holds at the end.
        auto* given = static_cast<Uint8*>(SDL_malloc(size_t(kSide) * kSide * 4));
        ASSERT_NE(given, nullptr);
        SDL_Surface* swapped = SDL_CreateSurfaceFrom(kSide, kSide, SDL_PIXELFORMAT_ABGR8888, given, kSide * 4);
        ASSERT_NE(swapped, nullptr) << SDL_GetError();
        swapped->flags &= ~SDL_SURFACE_PREALLOCATED;
        swapped->pixels = SDL_malloc(size_t(kSide) * kSide * 4);
        ASSERT_NE(swapped->pixels, nullptr);
        SDL_free(given);
        SDL_DestroySurface(swapped);

        // A surface of its own pixels, given others in their place: both go with it.
        SDL_Surface* own = SDL_CreateSurface(kSide, kSide, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(own, nullptr) << SDL_GetError();
        own->pixels = SDL_malloc(size_t(kSide) * kSide * 4);
        ASSERT_NE(own->pixels, nullptr);
        // Three 1 MiB blocks per round pass through surfaces, so any that stay behind would exceed
        // the 1 MiB bound after four rounds.
        SDL_DestroySurface(own);
    }
    // Each round leaves 3 MiB behind when the surfaces leave such pixels alone.
    EXPECT_LT(heapInUse(), beforeLater + (int64_t(1) << 20)) << "pixels of a surface that owns them were not freed";

    // A small picture, as the leak was first seen: 1,024 bytes given to a surface made without pixels.
    // Sixteen rounds, since the C library may keep a freed small block counted as in use until the
    // next allocation of its size takes it again.
    constexpr int kSmallRounds = 16;
    // A bound of 4 KiB over sixteen 1,024-byte rounds allows a few blocks kept by the C library,
    // yet fails if each round's block stays.
    const int64_t beforeSmall = heapInUse();
    for (int round = 0; round < kSmallRounds; ++round) {
        // 16 by 16 ARGB8888 pixels take 1,024 bytes at a pitch of 64.
        SDL_Surface* small = SDL_CreateSurfaceFrom(16, 16, SDL_PIXELFORMAT_ARGB8888, nullptr, 0);
        ASSERT_NE(small, nullptr) << SDL_GetError();
        small->pixels = SDL_malloc(1024);
        ASSERT_NE(small->pixels, nullptr);
        small->pitch = 64;
        small->flags &= ~SDL_SURFACE_PREALLOCATED;
        SDL_DestroySurface(small);
    }
    EXPECT_LT(heapInUse(), beforeSmall + 4 * 1024) << "the 1,024 given bytes were not freed";
}

TEST(PlatformBmp, RoundTripThroughMemory)
{
    SurfacePtr picture = testPicture();
    // A growable memory stream; writing leaves the position at its end, so SDL_TellIO gives the
    // saved size.
    SDL_IOStream* stream = SDL_IOFromDynamicMem();
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    // false keeps the stream open for reading back.
    ASSERT_TRUE(SDL_SaveBMP_IO(picture.get(), stream, false)) << SDL_GetError();
    const Sint64 size = SDL_TellIO(stream);
    // A BMP holds a 14-byte file header and a 40-byte information header before any pixels, so it
    // must be longer than 54 bytes.
    EXPECT_GT(size, 54);
    ASSERT_EQ(SDL_SeekIO(stream, 0, SDL_IO_SEEK_SET), 0);
    char magic[2] = {};
    ASSERT_EQ(SDL_ReadIO(stream, magic, 2), 2u);
    EXPECT_EQ(std::string(magic, 2), "BM");
    ASSERT_EQ(SDL_SeekIO(stream, 0, SDL_IO_SEEK_SET), 0);
    // true closes the stream once the load is done.
    SurfacePtr loaded(SDL_LoadBMP_IO(stream, true));
    ASSERT_TRUE(loaded) << SDL_GetError();
    expectSamePixels(picture.get(), loaded.get());
}

TEST(PlatformBmp, RoundTripThroughAFileKeepsAPalette)
{
    TempDir folder;
    SurfacePtr picture = testPicture();
    const std::string path = folder.file("picture.bmp");
    ASSERT_TRUE(SDL_SaveBMP(picture.get(), path.c_str())) << SDL_GetError();
    SurfacePtr loaded(SDL_LoadBMP(path.c_str()));
    ASSERT_TRUE(loaded) << SDL_GetError();
    expectSamePixels(picture.get(), loaded.get());

    SurfacePtr indexed = makeSurface(3, 2, SDL_PIXELFORMAT_INDEX8);
    SDL_Palette* palette = SDL_CreateSurfacePalette(indexed.get());
    ASSERT_TRUE(SDL_SetPaletteColors(palette, kPaletteColours, 0, 4));
    // Every pixel is index 3, so after reloading, (2, 1) must read (10, 20, 30) through the saved
    // palette.
    ASSERT_TRUE(SDL_FillSurfaceRect(indexed.get(), nullptr, 3));
    const std::string indexedPath = folder.file("indexed.bmp");
    ASSERT_TRUE(SDL_SaveBMP(indexed.get(), indexedPath.c_str())) << SDL_GetError();
    SurfacePtr reloaded(SDL_LoadBMP(indexedPath.c_str()));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->format, SDL_PIXELFORMAT_INDEX8);
    ASSERT_NE(SDL_GetSurfacePalette(reloaded.get()), nullptr);
    EXPECT_EQ(pixelAt(reloaded.get(), 2, 1), (Rgba{10, 20, 30, 255}));
}

// Every pixel format of the layer saved over an existing file, as a file and into a stream: indexed
// pictures of fewer than 8 bits are refused and leave the file's bytes and the stream untouched;
// every other picture reads back with its colours, and transparent where a colour key was set.
TEST(PlatformBmp, SavesEveryFormatItCanAndRefusalsLoseNothing)
{
    const SDL_PixelFormat formats[] = {SDL_PIXELFORMAT_INDEX1LSB, SDL_PIXELFORMAT_INDEX1MSB, SDL_PIXELFORMAT_INDEX2LSB,
        SDL_PIXELFORMAT_INDEX2MSB, SDL_PIXELFORMAT_INDEX4LSB, SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX8,
        SDL_PIXELFORMAT_RGB332, SDL_PIXELFORMAT_XRGB4444, SDL_PIXELFORMAT_XBGR4444, SDL_PIXELFORMAT_XRGB1555,
        SDL_PIXELFORMAT_XBGR1555, SDL_PIXELFORMAT_ARGB4444, SDL_PIXELFORMAT_RGBA4444, SDL_PIXELFORMAT_ABGR4444,
        SDL_PIXELFORMAT_BGRA4444, SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_RGBA5551, SDL_PIXELFORMAT_ABGR1555,
        SDL_PIXELFORMAT_BGRA5551, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_BGR565, SDL_PIXELFORMAT_RGB24,
        SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_XBGR8888,
        SDL_PIXELFORMAT_BGRX8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_ABGR8888,
        SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_XRGB2101010, SDL_PIXELFORMAT_ARGB2101010};
    // Six colours, some at alpha 170 or 85, written to the 3 by 2 picture left to right and top to
    // bottom; white is the fifth, at (1, 1).
    const Rgba colours[] = {{37, 101, 200, 255}, {255, 0, 0, 170}, {0, 255, 0, 255}, {0, 0, 255, 85},
        {255, 255, 255, 255}, {10, 20, 30, 255}};
    TempDir folder;
    const std::string path = folder.file("kept.bmp");
    const std::string before = "what the file held before the save";
    // A colour key sends a picture through a 32-bit conversion with alpha: the pictures the writer
    // would otherwise store as they are, and those whose conversion the layer makes itself.
    const SDL_PixelFormat keyedToo[] = {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_XRGB2101010,
        SDL_PIXELFORMAT_ARGB2101010};
    for (const SDL_PixelFormat format : formats) {
        for (const bool keyed : {false, true}) {
            // Keyed runs happen only for the formats in keyedToo.
            if (keyed && std::find(std::begin(keyedToo), std::end(keyedToo), format) == std::end(keyedToo))
                continue;
            SCOPED_TRACE(std::string(SDL_GetPixelFormatName(format)) + (keyed ? ", keyed" : ""));
            SurfacePtr picture = makeSurface(3, 2, format);
            ASSERT_TRUE(picture);
            if (SDL_ISPIXELFORMAT_INDEXED(format)) {
                SDL_Palette* palette = SDL_CreateSurfacePalette(picture.get());
                ASSERT_NE(palette, nullptr);
                std::vector<SDL_Color> entries;
                for (const Rgba& c : colours)
                    entries.push_back(SDL_Color{c.r, c.g, c.b, 255});
                // Small palettes take only as many colours as they hold: 2 for 1-bit, 4 for 2-bit
                // and all six for larger ones.
                const int count = std::min(palette->ncolors, int(std::size(colours)));
                ASSERT_TRUE(SDL_SetPaletteColors(palette, entries.data(), 0, count));
            }
            for (int i = 0; i < 6; ++i) {
                const Rgba& c = colours[i];
                // Writing maps each colour into the format, so the stored pixel may differ from
                // it; the checks below compare with the picture as read back, not with these
                // colours.
                ASSERT_TRUE(SDL_WriteSurfacePixel(picture.get(), i % 3, i / 3, c.r, c.g, c.b, c.a)) << SDL_GetError();
            }
            // The key is the white pixel's value, (1, 1).
            const Uint32 key = SDL_MapSurfaceRGBA(picture.get(), 255, 255, 255, 255);
            if (keyed) {
                ASSERT_TRUE(SDL_SetSurfaceColorKey(picture.get(), true, key));
            }
            // The file is rewritten with known text each time, so a refused save can be shown to
            // leave it as it was.
            writeFile(path, before);
            SDL_IOStream* memory = SDL_IOFromDynamicMem();
            ASSERT_NE(memory, nullptr);
            // Indexed formats below 8 bits are the ones whose saves must fail.
            const bool refused = SDL_ISPIXELFORMAT_INDEXED(format) && SDL_BITSPERPIXEL(format) < 8;
            if (refused) {
                SDL_ClearError();
                EXPECT_FALSE(SDL_SaveBMP(picture.get(), path.c_str()));
                EXPECT_STRNE(SDL_GetError(), "");
                EXPECT_EQ(readFile(path), before);
                EXPECT_FALSE(SDL_SaveBMP_IO(picture.get(), memory, false));
                // A refused save writes nothing to the stream.
                EXPECT_EQ(SDL_GetIOSize(memory), 0);
                SDL_CloseIO(memory);
                continue;
            }
            ASSERT_TRUE(SDL_SaveBMP(picture.get(), path.c_str())) << SDL_GetError();
            ASSERT_TRUE(SDL_SaveBMP_IO(picture.get(), memory, false)) << SDL_GetError();
            const std::string saved = readFile(path);
            std::string streamed(size_t(SDL_GetIOSize(memory)), '\0');
            SDL_SeekIO(memory, 0, SDL_IO_SEEK_SET);
            ASSERT_EQ(SDL_ReadIO(memory, streamed.data(), streamed.size()), streamed.size());
            SDL_CloseIO(memory);
            // Saving to a file and to a stream must give the same bytes.
            EXPECT_EQ(streamed, saved);
            SurfacePtr loaded(SDL_LoadBMP(path.c_str()));
            ASSERT_TRUE(loaded) << SDL_GetError();
            for (int i = 0; i < 6; ++i) {
                const int x = i % 3, y = i / 3;
                const Rgba got = pixelAt(loaded.get(), x, y);
                // The white pixel is index 4 in the list, so with the key set it must load with
                // alpha 0; every other pixel must read as it did before saving.
                if (keyed && i == 4)
                    EXPECT_EQ(got.a, 0) << "the keyed pixel";
                else
                    EXPECT_EQ(got, pixelAt(picture.get(), x, y)) << "at " << x << "," << y;
            }
        }
    }
}

TEST(PlatformBmp, BadDataAndMissingFilesFailCleanly)
{
    TempDir folder;
    SDL_ClearError();
    EXPECT_EQ(SDL_LoadBMP(folder.file("missing.bmp").c_str()), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
    const char garbage[] = "BM this is no bitmap at all, only some bytes";
    // A buffer starting with the BMP magic but holding no valid header.
    SDL_IOStream* stream = SDL_IOFromConstMem(garbage, sizeof(garbage));
    EXPECT_EQ(SDL_LoadBMP_IO(stream, true), nullptr);  // and the stream is closed
    // a header that promises more than the data holds
    SurfacePtr picture = testPicture();
    SDL_IOStream* memory = SDL_IOFromDynamicMem();
    ASSERT_TRUE(SDL_SaveBMP_IO(picture.get(), memory, false));
    // The position after saving is the full size of the BMP.
    const Sint64 size = SDL_TellIO(memory);
    std::string bytes(size_t(size), '\0');
    SDL_SeekIO(memory, 0, SDL_IO_SEEK_SET);
    ASSERT_EQ(SDL_ReadIO(memory, bytes.data(), bytes.size()), bytes.size());
    SDL_CloseIO(memory);
    // Only the first half of the saved bytes is offered, so the declared pixel rows run past the
    // data.
    SDL_IOStream* truncated = SDL_IOFromConstMem(bytes.data(), bytes.size() / 2);
    SurfacePtr partial(SDL_LoadBMP_IO(truncated, true));
    EXPECT_FALSE(partial);
    // Saving into a folder that does not exist fails, as do a null surface and a null stream.
    EXPECT_FALSE(SDL_SaveBMP(picture.get(), folder.file("no/such/folder/x.bmp").c_str()));
    EXPECT_FALSE(SDL_SaveBMP(nullptr, folder.file("x.bmp").c_str()));
    EXPECT_EQ(SDL_LoadBMP_IO(nullptr, false), nullptr);
}

// A stream of a few bytes whose bit-field header declares a picture of 8192 x 8192 at 32 bits:
// the reader refuses it before it makes the picture, as the stream says it holds none of its rows.
// Measured at each read the reader asks for, the rows' first among them when it makes the picture.
TEST(PlatformBmp, BitFieldHeadersDeclaringRowsTheStreamLacksAllocateNoPicture)
{
    // 66 bytes: the 14-byte file header, a 40-byte information header at 14 and three 32-bit masks
    // at 54, 58 and 62.
    std::string bytes(66, '\0');
    // Writes value little-endian at offset at, the byte order of BMP header fields.
    auto put32 = [&bytes](size_t at, Uint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(10, 66);               // rows right after the masks
    put32(14, 40);               // information header of 40 bytes
    put32(18, 8192);             // width
    put32(22, 8192);             // height
    put32(26, 1u | 32u << 16);   // one plane, 32 bits per pixel
    put32(30, 3);                // bit fields
    put32(54, 0x00FF0000);
    put32(58, 0x0000FF00);
    put32(62, 0x000000FF);
    // 64 bytes of row data after the header, far fewer than the 8192 * 8192 * 4 = 256 MiB the
    // header declares.
    bytes += std::string(64, '\x7f');

    // State behind the custom stream: its bytes, the read position, heap in use when it was made,
    // and the largest growth seen at any read.
    struct Source {
        std::string bytes;
        size_t at = 0;
        int64_t before = 0;
        int64_t grown = 0;
    } source{bytes, 0, heapInUse(), 0};
    // The stream calls are capture-free lambdas, which convert to the function pointers the
    // interface holds; version is set to the structure's size, as SDL_OpenIO expects.
    SDL_IOStreamInterface calls{};
    calls.version = sizeof(calls);
    calls.size = [](void* user) { return Sint64(static_cast<Source*>(user)->bytes.size()); };
    // Seeks from the start, the current position or the end, clamping the result into 0..size.
    calls.seek = [](void* user, Sint64 offset, SDL_IOWhence whence) {
        auto* from = static_cast<Source*>(user);
        const Sint64 origin = whence == SDL_IO_SEEK_SET ? 0
            : whence == SDL_IO_SEEK_CUR                 ? Sint64(from->at)
                                                        : Sint64(from->bytes.size());
        from->at = size_t(std::clamp<Sint64>(origin + offset, 0, Sint64(from->bytes.size())));
        return Sint64(from->at);
    };
    // Measures heap growth before copying, so a picture allocated before its rows are read shows
    // in grown; a short read reports end of file.
    calls.read = [](void* user, void* to, size_t length, SDL_IOStatus* status) {
        auto* from = static_cast<Source*>(user);
        from->grown = std::max(from->grown, heapInUse() - from->before);
        const size_t count = std::min(length, from->bytes.size() - from->at);
        std::memcpy(to, from->bytes.data() + from->at, count);
        from->at += count;
        if (count < length)
            *status = SDL_IO_STATUS_EOF;
        return count;
    };
    SDL_IOStream* stream = SDL_OpenIO(&calls, &source);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    // Cleared so the exact message checked below comes from this load alone.
    SDL_ClearError();
    EXPECT_EQ(SDL_LoadBMP_IO(stream, true), nullptr);
    EXPECT_STREQ(SDL_GetError(), "BMP data too short for the picture it declares");
    // Growth must stay under 16 MiB, far below the 256 MiB picture, so no picture was allocated
    // during the reads.
    EXPECT_LT(source.grown, int64_t(16) << 20) << "bytes held while the reader read";
}

} // namespace
