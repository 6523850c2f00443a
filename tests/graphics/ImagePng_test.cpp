// PNG decoding of every colour type and bit depth, from files written here with libpng itself, and
// PNG round trips through the kit's encoder.
#include "ImageFiles.h"
#include "graphics/GraphicsFixture.h"
#include "graphics/ImagePrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "Main.h"
#include "Sprite.h"
#include "Tile.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Tolvanex;

namespace {

using Bytes = std::vector<unsigned char>;
using RGBA = std::array<int, 4>;

// What a fixture holds: the sample values of every pixel, as libpng takes them (one value per
// channel, or per index for palettes).
struct PngSpec {
    const char* label;
    int colorType;
    // Bit depth in PNG terms: 1, 2, 4, 8 or 16 for grey and palettes, 8 or 16 for the other types;
    // sampleAt derives every sample's range from it, except for palettes, where the palette size
    // sets the range.
    int bitDepth;
    bool interlaced = false;
    std::vector<png_color> palette; // colour type 3
    std::vector<png_byte> paletteAlpha; // tRNS of a palette
    bool trnsColor = false; // tRNS colour for grey and RGB: the sample values of pixel (1, 0)
    int width = 7; // odd, so packed rows end mid-byte
    int height = 5;

    // Tables list only the leading fields they need.
    PngSpec(const char* label, int colorType, int bitDepth, bool interlaced = false,
        std::vector<png_color> palette = {}, std::vector<png_byte> paletteAlpha = {}, bool trnsColor = false)
        : label(label)
        , colorType(colorType)
        , bitDepth(bitDepth)
        , interlaced(interlaced)
        , palette(std::move(palette))
        , paletteAlpha(std::move(paletteAlpha))
        , trnsColor(trnsColor)
    {
    }
};

// Samples per pixel in libpng's unexpanded rows: one index for palettes, one grey value, grey plus
// alpha, RGB, and 4 for RGBA or any other type.
int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return 1;
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// A sample value in 0..maxValue, different enough between pixels and channels to catch mix-ups.
int sampleAt(const PngSpec& spec, int x, int y, int channel)
{
    // For a palette the range is the palette size, so every index names a real entry; for other
    // types it is the depth's full range, e.g. 4-bit grey gives 15 and 16-bit gives 65535.
    const int maxValue
        = spec.colorType == PNG_COLOR_TYPE_PALETTE ? int(spec.palette.size()) - 1 : (1 << spec.bitDepth) - 1;
    // A mix of coordinates and channel with distinct multipliers. Pixel (1, 0) of 8-bit RGB gives
    // 37, 90 and 143, so swapped channels or rows show up as wrong values.
    const int v = x * 37 + y * 91 + channel * 53 + (x * y) * 7919;
    return v % (maxValue + 1);
}

// libpng write callback: appends each block libpng hands over to the Bytes vector registered as
// the io pointer in png_set_write_fn.
void writeToVector(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Flush callback for png_set_write_fn; there is nothing to flush in a vector.
void flushNothing(png_structp) { }

// Writes a whole PNG into memory with libpng, following spec: header, optional PLTE and tRNS, then
// every row built from sampleAt. Returns an empty vector, after reporting a test failure, if
// libpng raises an error.
Bytes makePng(const PngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here, so this branch is the error path; it frees both
    // structs before giving up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, writeToVector, flushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
        spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    // The colour key is pixel (1, 0)'s own samples, so at least that pixel is keyed. Grey and red
    // both take channel 0: libpng reads the gray field for grey types and the red, green and blue
    // fields for RGB.
    if (spec.trnsColor) {
        png_color_16 key {};
        key.gray = png_uint_16(sampleAt(spec, 1, 0, 0));
        key.red = png_uint_16(sampleAt(spec, 1, 0, 0));
        key.green = png_uint_16(sampleAt(spec, 1, 0, 1));
        key.blue = png_uint_16(sampleAt(spec, 1, 0, 2));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // The transforms below only change how the rows passed to png_write_image are read, so they
    // come after the header is written.
    png_write_info(png, info);
    // With packing on, the rows hold one sample per byte and libpng packs them to 1, 2 or 4 bits;
    // without it the one-byte-per-sample rows below would be misread.
    if (spec.bitDepth < 8)
        png_set_packing(png);
    if (spec.bitDepth == 16)
        png_set_swap(png); // rows below hold 16-bit samples in host (little-endian) order

    const int channels = channelsOf(spec.colorType);
    // Rows are never packed here: one byte per sample below 16 bits, two at 16, so 7-pixel RGB at
    // 16 bits needs 42 bytes per row.
    const int bytesPerSample = spec.bitDepth == 16 ? 2 : 1;
    std::vector<Bytes> rows(size_t(spec.height), Bytes(size_t(spec.width * channels * bytesPerSample)));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int v = sampleAt(spec, x, y, c);
                const size_t at = size_t((x * channels + c) * bytesPerSample);
                // Low byte first, matching the png_set_swap above; libpng turns it into PNG's
                // big-endian order.
                if (bytesPerSample == 2) {
                    rows[size_t(y)][at] = png_byte(v & 0xFF);
                    rows[size_t(y)][at + 1] = png_byte(v >> 8);
                } else {
                    rows[size_t(y)][at] = png_byte(v);
                }
            }
        }
        pointers.push_back(rows[size_t(y)].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A sample brought to 8 bits the way a decoder must: low depths scaled up, 16 bits cut to the
// high byte.
int to8(int v, int bitDepth)
{
    // 16-bit samples keep their high byte: 37 becomes 0 and 0x1234 becomes 0x12.
    if (bitDepth == 16)
        return v >> 8;
    // Low depths stretch to the full 0..255 range: 2-bit 2 gives 2 * 255 / 3 = 170, and 4-bit 5
    // gives 5 * 255 / 15 = 85.
    if (bitDepth < 8)
        return v * 255 / ((1 << bitDepth) - 1);
    return v;
}

// The RGBA a correct decoder must give for a pixel of spec. This is worked out from sampleAt
// alone, without reading the file back.
RGBA expectedPixel(const PngSpec& spec, int x, int y)
{
    const int d = spec.bitDepth;
    switch (spec.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const int index = sampleAt(spec, x, y, 0);
        const png_color c = spec.palette[size_t(index)];
        // Palette entries past the end of the tRNS table count as opaque, so a one-entry alpha
        // table leaves every other index at 255.
        const int a = size_t(index) < spec.paletteAlpha.size() ? spec.paletteAlpha[size_t(index)] : 255;
        return { c.red, c.green, c.blue, a };
    }
    case PNG_COLOR_TYPE_GRAY: {
        const int g = to8(sampleAt(spec, x, y, 0), d);
        // The key is compared on raw samples, so only pixels whose sample equals pixel (1, 0)'s at
        // full depth turn clear.
        const bool keyed = spec.trnsColor && sampleAt(spec, x, y, 0) == sampleAt(spec, 1, 0, 0);
        return { g, g, g, keyed ? 0 : 255 };
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const int g = to8(sampleAt(spec, x, y, 0), d);
        return { g, g, g, to8(sampleAt(spec, x, y, 1), d) };
    }
    case PNG_COLOR_TYPE_RGB: {
        // The key is the exact colour of pixel (1, 0), compared before any cut to 8 bits.
        bool keyed = spec.trnsColor;
        for (int c = 0; c < 3; ++c)
            keyed = keyed && sampleAt(spec, x, y, c) == sampleAt(spec, 1, 0, c);
        return { to8(sampleAt(spec, x, y, 0), d), to8(sampleAt(spec, x, y, 1), d), to8(sampleAt(spec, x, y, 2), d),
            keyed ? 0 : 255 };
    }
    // RGBA; every channel, alpha included, goes through the same depth conversion.
    default:
        return { to8(sampleAt(spec, x, y, 0), d), to8(sampleAt(spec, x, y, 1), d), to8(sampleAt(spec, x, y, 2), d),
            to8(sampleAt(spec, x, y, 3), d) };
    }
}

// Reads a pixel of the three formats the decoder makes, palettes resolved.
RGBA pixelOf(SDL_Surface* surface, int x, int y)
{
    // Rows are pitch bytes apart, which can be more than the pixels need; see the row padding
    // test.
    const auto* row = static_cast<const unsigned char*>(surface->pixels) + y * surface->pitch;
    switch (surface->format) {
    case SDL_PIXELFORMAT_INDEX8: {
        const SDL_Palette* palette = SDL_GetSurfacePalette(surface);
        // Index pixels are reported as their palette colour, including that entry's alpha, so
        // palette transparency stays visible here.
        const SDL_Color c = palette->colors[row[x]];
        return { c.r, c.g, c.b, c.a };
    }
    case SDL_PIXELFORMAT_RGB24:
        return { row[3 * x], row[3 * x + 1], row[3 * x + 2], 255 };
    case SDL_PIXELFORMAT_ABGR8888:
        // Bytes read as R, G, B, A: the memory order of ABGR8888 on the little-endian host the
        // fixture rows already assume.
        return { row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3] };
    default:
        ADD_FAILURE() << "unexpected format " << SDL_GetPixelFormatName(surface->format);
        return {};
    }
}

// Runs the decoder under test on a read-only memory stream, then closes the stream here; the
// caller owns the returned surface, which is null on failure.
SDL_Surface* decode(const Bytes& png)
{
    SDL_IOStream* stream = SDL_IOFromConstMem(png.data(), png.size());
    SDL_Surface* surface = LoadPNG_IO(stream);
    SDL_CloseIO(stream);
    return surface;
}

// Distinct colours for count entries; entry 1 is (40, 238, 91). The modulo binds before the
// subtraction, so green stays within 0..255 for every count used here.
std::vector<png_color> rampPalette(int count)
{
    std::vector<png_color> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(png_color { png_byte(i * 40 % 256), png_byte(255 - i * 17 % 256), png_byte(i * 91 % 256) });
    return palette;
}

// Every colour type and depth the decoder takes, with the surface it makes of each.
struct DecodeCase {
    // PngSpec is held by value, so a test can copy a case and change its size, as the strip test
    // does.
    PngSpec spec;
    // The surface format the decoder must give for this spec. In this table one fully clear
    // palette entry still gives INDEX8 with a key, while two clear entries or a half-clear one
    // give ABGR8888. Grey with tRNS and 16-bit RGB with tRNS give ABGR8888; 8-bit RGB with tRNS
    // stays RGB24 with a key.
    SDL_PixelFormat format;
    int keyIndex; // the palette index expected as colour key, -1 for none, -2 for the RGB of pixel (1, 0)
};

const std::vector<DecodeCase>& everyColourType()
{
    // Built once on first call and shared by every test; the palettes come from rampPalette, so
    // each case's bytes are the same in every test.
    static const std::vector<DecodeCase> cases = {
        { { "palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, rampPalette(2) }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, false, rampPalette(4) }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4, false, rampPalette(13) }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false, rampPalette(200) }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "palette 1-bit, one clear entry", PNG_COLOR_TYPE_PALETTE, 1, false, rampPalette(2), { 0 } },
            SDL_PIXELFORMAT_INDEX8, 0 },
        { { "palette 2-bit, one clear entry", PNG_COLOR_TYPE_PALETTE, 2, false, rampPalette(4), { 255, 0 } },
            SDL_PIXELFORMAT_INDEX8, 1 },
        { { "palette 4-bit, one clear entry", PNG_COLOR_TYPE_PALETTE, 4, false, rampPalette(13), { 255, 255, 255, 0 } },
            SDL_PIXELFORMAT_INDEX8, 3 },
        { { "palette, one clear entry", PNG_COLOR_TYPE_PALETTE, 8, false, rampPalette(6), { 255, 255, 0, 255 } },
            SDL_PIXELFORMAT_INDEX8, 2 },
        { { "palette, two clear entries", PNG_COLOR_TYPE_PALETTE, 8, false, rampPalette(6), { 0, 255, 0 } },
            SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "palette, half-clear entry", PNG_COLOR_TYPE_PALETTE, 4, false, rampPalette(6), { 255, 128 } },
            SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "grey 1-bit", PNG_COLOR_TYPE_GRAY, 1 }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "grey 2-bit", PNG_COLOR_TYPE_GRAY, 2 }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "grey 4-bit", PNG_COLOR_TYPE_GRAY, 4 }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "grey 8-bit", PNG_COLOR_TYPE_GRAY, 8 }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "grey 16-bit", PNG_COLOR_TYPE_GRAY, 16 }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "grey 8-bit with tRNS", PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, true }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "grey 4-bit with tRNS", PNG_COLOR_TYPE_GRAY, 4, false, {}, {}, true }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8 }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16 }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "RGB 8-bit", PNG_COLOR_TYPE_RGB, 8 }, SDL_PIXELFORMAT_RGB24, -1 },
        { { "RGB 16-bit", PNG_COLOR_TYPE_RGB, 16 }, SDL_PIXELFORMAT_RGB24, -1 },
        { { "RGB 8-bit with tRNS", PNG_COLOR_TYPE_RGB, 8, false, {}, {}, true }, SDL_PIXELFORMAT_RGB24, -2 },
        { { "RGB 16-bit with tRNS", PNG_COLOR_TYPE_RGB, 16, false, {}, {}, true }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8 }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16 }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "RGBA 8-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true }, SDL_PIXELFORMAT_ABGR8888, -1 },
        { { "palette 2-bit interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, rampPalette(3) }, SDL_PIXELFORMAT_INDEX8, -1 },
        { { "grey 16-bit interlaced", PNG_COLOR_TYPE_GRAY, 16, true }, SDL_PIXELFORMAT_INDEX8, -1 },
    };
    return cases;
}

// libpng's own reading of a file as 8-bit RGBA rows: palettes, low depths and transparency
// expanded, 16-bit samples cut to their high byte, grey spread to the three colours.
std::vector<RGBA> libpngRgba(const Bytes& file, int& width, int& height)
{
    // The reader walks the same buffer the decoder gets; at is how far libpng has read.
    struct Reader {
        const Bytes& data;
        size_t at = 0;
    } reader { file };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<RGBA> pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng could not read the fixture";
        return {};
    }
    // A lambda without captures converts to the plain function pointer libpng wants. Reading past
    // the end calls png_error, which longjmps to the setjmp above, so a short file becomes a test
    // failure instead of a memory overrun.
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t length) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + length > r->data.size())
            png_error(p, "read past the end");
        std::memcpy(out, r->data.data() + r->at, length);
        r->at += length;
    });
    // These transforms turn every type into 8-bit RGBA rows: expand makes palettes, low depths and
    // tRNS into full samples with alpha; strip_16 keeps the high byte; grey is copied to three
    // channels; and an opaque alpha byte is added where the file has none.
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Makes png_read_image run every Adam7 pass, so interlaced files come back as whole rows like
    // the others.
    png_set_interlace_handling(png);
    // The row byte count read next reflects the transforms only after this call, giving 4 bytes
    // per pixel.
    png_read_update_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    std::vector<Bytes> rows(size_t(height), Bytes(png_get_rowbytes(png, info)));
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    for (const Bytes& row : rows)
        for (int x = 0; x < width; ++x)
            pixels.push_back({ row[size_t(4 * x)], row[size_t(4 * x + 1)], row[size_t(4 * x + 2)], row[size_t(4 * x + 3)] });
    return pixels;
}

class PngOnScreen : public TvzTest::GraphicsTest { };

} // namespace

// Checks what reaches the screen, not just the decoded surface. Each case is drawn three ways onto
// a cleared background and compared with libpng's own reading blended over it.
TEST_F(PngOnScreen, EveryKindDrawsAsItsDecodeOverWhatWasThere)
{
    // Clear pixels show the background, opaque ones their own colour, and the rest mix both: through
    // the image itself, a sprite and a tile set alike.
    const TvzTest::RGB background { 40, 90, 200 };
    SpriteMgr& sprites = *Main::Instance()->ISpriteMgr();
    TileMgr& tiles = *Main::Instance()->ITileMgr();
    for (const DecodeCase& c : everyColourType()) {
        SCOPED_TRACE(c.spec.label);
        const Bytes png = makePng(c.spec);
        int width = 0, height = 0;
        // libpng's reading is the reference here, unlike the decode test, which uses
        // expectedPixel.
        const std::vector<RGBA> reference = libpngRgba(png, width, height);
        ASSERT_EQ(reference.size(), size_t(c.spec.width * c.spec.height));

        // The same file is loaded three times under three names, since a name already in use is
        // refused (see the images test below); each drawing path gets its own image.
        const int plain = images().loadFromBuffer(png.data(), int(png.size()), "plain");
        const int sheet = images().loadFromBuffer(png.data(), int(png.size()), "sheet");
        const int tileImage = images().loadFromBuffer(png.data(), int(png.size()), "tiles");
        ASSERT_GT(plain, 0);
        ASSERT_GT(sheet, 0);
        ASSERT_GT(tileImage, 0);
        const int spriteId = sprites.create("sprite", kSpriteVersion);
        const int tileId = tiles.create("tile", kTileVersion);
        ASSERT_GT(spriteId, 0);
        ASSERT_GT(tileId, 0);
        Sprite& sprite = *sprites.get(spriteId);
        Tile& tile = *tiles.get(tileId);
        // The sprite and the tile set draw the sheet and tileImage images, so all three paths show
        // the same picture.
        ASSERT_EQ(sprite.assignImage(sheet, 1), 0);
        ASSERT_EQ(tile.assignImage(tileImage, 1), 0);

        struct Drawn {
            const char* by;
            int left, top;
        };
        // Left edges 18 pixels apart while the widest picture is 7, so the three copies never
        // overlap in the snapshot.
        const Drawn drawn[] = { { "Image::render", 2, 3 }, { "Sprite::render", 20, 3 }, { "Tile::render", 38, 3 } };
        screen->clear(Uint8(background.r), Uint8(background.g), Uint8(background.b), 255);
        SDL_FRect at { float(drawn[0].left), float(drawn[0].top), float(width), float(height) };
        ASSERT_EQ(images().get(plain)->render(0, nullptr, &at), 0);
        sprite.setPosition(float(drawn[1].left), float(drawn[1].top), 0);
        ASSERT_EQ(sprite.render(0), 0);
        tile.setPosition(float(drawn[2].left), float(drawn[2].top));
        ASSERT_EQ(tile.render(1, 0), 0);

        SDL_Surface* frame = screen->getSnapshot();
        ASSERT_NE(frame, nullptr);
        for (const Drawn& d : drawn) {
            SCOPED_TRACE(d.by);
            int wrong = 0;
            // Stops after three wrong pixels per drawing path so one bad case does not flood the
            // log.
            for (int y = 0; y < height && wrong < 3; ++y) {
                for (int x = 0; x < width && wrong < 3; ++x) {
                    const RGBA& p = reference[size_t(y * width + x)];
                    const int a = p[3];
                    // Standard "over" blending with rounding: alpha 128, colour 255 over 40 gives
                    // (32640 + 5080 + 127) / 255 = 148.
                    const auto over = [a](int colour, int under) { return (colour * a + under * (255 - a) + 127) / 255; };
                    const TvzTest::RGB expected { over(p[0], background.r), over(p[1], background.g),
                        over(p[2], background.b) };
                    const TvzTest::RGB shown = TvzTest::pixelAt(frame, d.left + x, d.top + y);
                    // Clear and opaque pixels must match exactly; partly clear ones may be off by
                    // 3 per channel, leaving room for each renderer's own blending arithmetic.
                    const int tolerance = a == 0 || a == 255 ? 0 : 3;
                    if (!TvzTest::near(shown, expected, tolerance)) {
                        ++wrong;
                        ADD_FAILURE() << "pixel " << x << "," << y << " alpha " << a << ": shown " << shown
                                      << ", expected " << expected;
                    }
                }
            }
        }
        SDL_DestroySurface(frame);
        // Everything is closed before the next case, which loads and creates the same names again.
        sprites.close(0);
        tiles.close(0);
        images().close(0);
    }
}

// Decodes every table case and checks format, size, colour key and every pixel against
// expectedPixel.
TEST(ImagePng, DecodesEveryColourTypeAndDepth)
{
    for (const DecodeCase& c : everyColourType()) {
        SCOPED_TRACE(c.spec.label);
        const Bytes png = makePng(c.spec);
        SDL_Surface* surface = decode(png);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        EXPECT_EQ(surface->format, c.format) << SDL_GetPixelFormatName(surface->format);
        EXPECT_EQ(surface->w, c.spec.width);
        EXPECT_EQ(surface->h, c.spec.height);

        Uint32 key = 0;
        const bool keyed = SDL_GetSurfaceColorKey(surface, &key);
        // Both key kinds, palette index and RGB colour, must set a key; cases marked -1 must not.
        EXPECT_EQ(keyed, c.keyIndex != -1);
        if (c.keyIndex >= 0) {
            EXPECT_EQ(key, Uint32(c.keyIndex));
        } else if (c.keyIndex == -2) {
            // The key is the colour of pixel (1, 0), as the decoded samples hold it.
            const RGBA expected = expectedPixel(c.spec, 1, 0);
            Uint8 r = 0, g = 0, b = 0;
            SDL_GetRGB(key, SDL_GetPixelFormatDetails(surface->format), nullptr, &r, &g, &b);
            EXPECT_EQ((RGBA { r, g, b, 0 }), expected);
        }
        for (int y = 0; y < c.spec.height; ++y) {
            for (int x = 0; x < c.spec.width; ++x) {
                RGBA expected = expectedPixel(c.spec, x, y);
                // Only ABGR8888 keeps alpha per pixel. INDEX8 and RGB24 show transparency through
                // the key checked above, and their pixels read as opaque through pixelOf.
                if (surface->format != SDL_PIXELFORMAT_ABGR8888)
                    expected[3] = 255; // transparency went into the colour key
                ASSERT_EQ(pixelOf(surface, x, y), expected) << "at " << x << "," << y;
            }
        }
        SDL_DestroySurface(surface);
    }
}

// Runs each case at 3 x 16390 and 16390 x 2, so one side is past 16384 while the total pixel count
// stays small.
TEST(ImagePng, EveryColourTypeDecodesAsTallAndWideStrips)
{
    // A picture is bound by its pixel count, not by its sides: strips longer than 16384 pixels
    // decode like any other picture, in every colour type and depth.
    for (const DecodeCase& c : everyColourType()) {
        for (const std::pair<int, int>& size : { std::pair(3, 16390), std::pair(16390, 2) }) {
            SCOPED_TRACE(
                std::string(c.spec.label) + ", " + std::to_string(size.first) + " x " + std::to_string(size.second));
            // A copy of the case, so the shared table keeps its 7 x 5 size for other tests.
            DecodeCase strip = c;
            strip.spec.width = size.first;
            strip.spec.height = size.second;
            SDL_Surface* surface = decode(makePng(strip.spec));
            ASSERT_NE(surface, nullptr) << SDL_GetError();
            EXPECT_EQ(surface->format, c.format) << SDL_GetPixelFormatName(surface->format);
            ASSERT_EQ(surface->w, size.first);
            ASSERT_EQ(surface->h, size.second);
            int wrong = 0;
            for (int y = 0; y < surface->h; ++y) {
                for (int x = 0; x < surface->w; ++x) {
                    RGBA expected = expectedPixel(strip.spec, x, y);
                    if (surface->format != SDL_PIXELFORMAT_ABGR8888)
                        expected[3] = 255; // transparency went into the colour key
                    // The ++ runs only on a mismatch, so wrong counts every bad pixel, while the
                    // failure messages stop after three.
                    if (pixelOf(surface, x, y) != expected && ++wrong <= 3)
                        ADD_FAILURE() << "at " << x << "," << y;
                }
            }
            EXPECT_EQ(wrong, 0);
            SDL_DestroySurface(surface);
        }
    }
}

// Primes the allocator with a freed block of the surface's exact size, filled with 0xEE, then
// decodes and checks that every padding byte past the pixels is 0.
TEST(ImagePng, RowPaddingIsClearWhateverTheMemoryHeldBefore)
{
    // The decoder fills every pixel itself, so its surfaces skip SDL's clearing; the bytes after
    // each row's pixels, which it never writes, must still read 0, as in any new surface. Memory
    // just freed with other contents is what the surface is most likely to get.
    for (const DecodeCase& c : everyColourType()) {
        SCOPED_TRACE(c.spec.label);
        const Bytes png = makePng(c.spec);
        // The bytes per pixel of the format the table expects, not of the decoded one; a wrong
        // format shows up as a pitch mismatch below.
        const int bytesPerPixel = c.format == SDL_PIXELFORMAT_INDEX8 ? 1 : c.format == SDL_PIXELFORMAT_RGB24 ? 3 : 4;
        // Pitch rounded up to a multiple of 4: 7 pixels of RGB24 take 21 bytes, giving 24 and
        // three padding bytes; INDEX8 gives 8; ABGR8888 needs no padding at 28.
        const int pitch = (c.spec.width * bytesPerPixel + 3) & ~3;
        void* dirty = SDL_malloc(size_t(pitch) * size_t(c.spec.height));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xEE, size_t(pitch) * size_t(c.spec.height));
        SDL_free(dirty);
        SDL_Surface* surface = decode(png);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        ASSERT_EQ(surface->pitch, pitch);
        for (int y = 0; y < surface->h; ++y) {
            const auto* row = static_cast<const unsigned char*>(surface->pixels) + y * surface->pitch;
            for (int at = surface->w * bytesPerPixel; at < pitch; ++at)
                ASSERT_EQ(row[at], 0) << "row " << y << ", byte " << at;
        }
        SDL_DestroySurface(surface);
    }
}

// Loads each case from a buffer, from a file and from a copy of the decoded surface, then compares
// the first two with the third and with the decoder's own surface down to pixels, key and palette.
TEST(ImagePng, ImagesHoldTheDecodedPictureOfEveryColourType)
{
    // Files and buffers become images without a second copy of the picture: what an image holds
    // must be exactly what the decoder made, format, pixels, palette and colour key alike, and
    // nothing may tell it from an image given a copy of that surface.
    TvzTest::HeadlessEngine engine;
    TvzTest::TempDir dir;
    ImageMgr& images = engine.images();
    for (const DecodeCase& c : everyColourType()) {
        SCOPED_TRACE(c.spec.label);
        const Bytes png = makePng(c.spec);
        SDL_Surface* decoded = decode(png);
        ASSERT_NE(decoded, nullptr) << SDL_GetError();
        const std::string file = dir.file("picture.png");
        TvzTest::writeFile(file, std::string(png.begin(), png.end()));
        const int fromBuffer = images.loadFromBuffer(png.data(), int(png.size()), "from buffer");
        const int fromFile = images.loadFromFile(file.c_str(), "from file");
        const int copied = images.loadFromSurface(decoded, "copied");
        ASSERT_GT(copied, 0);
        for (int id : { fromBuffer, fromFile }) {
            ASSERT_GT(id, 0);
            TvzTest::expectSamePicture(*images.get(id), *images.get(copied));
            const Image& image = *images.get(id);
            // impl() exposes the surface the image holds, so the comparison below is with the
            // stored picture itself, not with a render.
            SDL_Surface* held = image.impl().surface;
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->format, decoded->format);
            ASSERT_EQ(held->w, decoded->w);
            ASSERT_EQ(held->h, decoded->h);
            for (int y = 0; y < held->h; ++y)
                for (int x = 0; x < held->w; ++x)
                    ASSERT_EQ(pixelOf(held, x, y), pixelOf(decoded, x, y)) << "at " << x << "," << y;
            Uint32 heldKey = 0, decodedKey = 0;
            EXPECT_EQ(SDL_GetSurfaceColorKey(held, &heldKey), SDL_GetSurfaceColorKey(decoded, &decodedKey));
            EXPECT_EQ(heldKey, decodedKey);
            const SDL_Palette* heldPalette = SDL_GetSurfacePalette(held);
            const SDL_Palette* decodedPalette = SDL_GetSurfacePalette(decoded);
            // Either both have a palette or neither does; the entries are then compared byte for
            // byte, alpha included.
            ASSERT_EQ(heldPalette != nullptr, decodedPalette != nullptr);
            if (heldPalette) {
                ASSERT_EQ(heldPalette->ncolors, decodedPalette->ncolors);
                EXPECT_EQ(std::memcmp(heldPalette->colors, decodedPalette->colors,
                              sizeof(SDL_Color) * size_t(heldPalette->ncolors)),
                    0);
            }
        }
        // A name in use refuses the load; the decoded picture goes with the refusal.
        EXPECT_LT(images.loadFromBuffer(png.data(), int(png.size()), "from buffer"), 0);
        // After the refused loads the manager still holds only the three images made above.
        EXPECT_LT(images.loadFromFile(file.c_str(), "from file"), 0);
        EXPECT_EQ(images.getCount(), 3);
        images.close(0);
        SDL_DestroySurface(decoded);
    }
}

// An 8-bit grey picture decodes to INDEX8 with a 256-entry palette where index i is the grey (i,
// i, i), fully opaque; four entries are checked.
TEST(ImagePng, GreyPaletteIsAFullRamp)
{
    SDL_Surface* surface = decode(makePng({ "grey", PNG_COLOR_TYPE_GRAY, 8 }));
    ASSERT_NE(surface, nullptr);
    const SDL_Palette* palette = SDL_GetSurfacePalette(surface);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->ncolors, 256);
    for (int i : { 0, 1, 127, 255 })
        EXPECT_EQ((RGBA { palette->colors[i].r, palette->colors[i].g, palette->colors[i].b, palette->colors[i].a }),
            (RGBA { i, i, i, 255 }));
    SDL_DestroySurface(surface);
}

TEST(ImagePng, RefusedDataLeavesTheStreamWhereItWas)
{
    // A valid 8-bit RGBA file at the default 7 x 5 size; the cases below are cut or altered copies
    // of it.
    const Bytes good = makePng({ "rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8 });
    Bytes hugeHeader = good;
    // IHDR width at bytes 16..19: a picture far beyond the size limit, refused before allocating.
    hugeHeader[16] = 0x00;
    // After the 8-byte signature come IHDR's 4-byte length and 4-byte type, so bytes 16..19 are
    // the big-endian width, here 0x00100000.
    hugeHeader[17] = 0x10;
    hugeHeader[18] = 0x00;
    hugeHeader[19] = 0x00;

    struct Case {
        const char* label;
        Bytes data;
    };
    // Each case must fail: cut inside the pixel data, cut 4 bytes into the IHDR length, a valid
    // signature followed by junk, and a header too large to decode.
    const Case cases[] = {
        { "truncated in the pixel data", Bytes(good.begin(), good.end() - 20) },
        { "truncated after the signature", Bytes(good.begin(), good.begin() + 12) },
        { "garbage after the signature",
            [] {
                // The 8-byte PNG signature, so the decoder gets past the signature check before
                // failing on what follows.
                Bytes b = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
                for (int i = 0; i < 64; ++i)
                    b.push_back(static_cast<unsigned char>(i * 13));
                return b;
            }() },
        { "oversized header", hugeHeader },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Some bytes before the picture: the stream must go back to where the decoder found it.
        Bytes data = { 1, 2, 3 };
        data.insert(data.end(), c.data.begin(), c.data.end());
        SDL_IOStream* stream = SDL_IOFromConstMem(data.data(), data.size());
        ASSERT_EQ(SDL_SeekIO(stream, 3, SDL_IO_SEEK_SET), 3);
        SDL_ClearError();
        EXPECT_EQ(LoadPNG_IO(stream), nullptr);
        EXPECT_EQ(SDL_TellIO(stream), 3);
        // A refusal must leave a message in SDL's error; SDL_ClearError above makes sure the
        // message comes from this call.
        EXPECT_STRNE(SDL_GetError(), "");
        SDL_CloseIO(stream);
    }
    // A null stream is refused with null, not a crash.
    EXPECT_EQ(LoadPNG_IO(nullptr), nullptr);
}

namespace {

// The chunks of a PNG file in order: type and data.
std::vector<std::pair<std::string, Bytes>> chunksOf(const Bytes& png)
{
    std::vector<std::pair<std::string, Bytes>> chunks;
    // Skips the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, hence 12 + length per chunk.
    size_t at = 8;
    // Stops once fewer than 12 bytes remain, so trailing bytes too short to be a chunk are
    // ignored.
    while (at + 12 <= png.size()) {
        const size_t length
            = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunks.emplace_back(type, Bytes(png.begin() + long(at + 8), png.begin() + long(at + 8 + length)));
        at += 12 + length;
    }
    return chunks;
}

// Encodes surface with the encoder under test into a growing memory stream and returns the bytes
// written; the encode result is checked with EXPECT, so a failure is recorded and the test goes
// on.
Bytes encode(SDL_Surface* surface)
{
    SDL_IOStream* stream = SDL_IOFromDynamicMem();
    EXPECT_EQ(SavePNG_RW(surface, stream), PNG_SAVE_OK);
    const Sint64 size = SDL_GetIOSize(stream);
    // A negative size, SDL's error value, gives an empty result instead of a huge allocation.
    Bytes out(size_t(size > 0 ? size : 0));
    // The stream sits at its end after writing, so it goes back to the start before reading.
    SDL_SeekIO(stream, 0, SDL_IO_SEEK_SET);
    SDL_ReadIO(stream, out.data(), out.size());
    SDL_CloseIO(stream);
    return out;
}

} // namespace

TEST(ImagePng, RoundTripOfTrueColourKeepsPixelsAndAlpha)
{
    // Both packed 32-bit orders and a format without alpha must all encode as 8-bit RGBA and
    // decode back to the same colours.
    for (SDL_PixelFormat format : { SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGB24 }) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        SDL_Surface* original = SDL_CreateSurface(9, 4, format);
        ASSERT_NE(original, nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                SDL_WriteSurfacePixel(
                    original, x, y, Uint8(x * 28), Uint8(y * 60), Uint8(x * y * 7), Uint8(255 - x * 20));
        const Bytes png = encode(original);
        const auto chunks = chunksOf(png);
        ASSERT_GE(chunks.size(), 3u);
        ASSERT_EQ(chunks[0].first, "IHDR");
        // In IHDR data, bytes 0..7 are width and height; byte 8 is the bit depth and byte 9 the
        // colour type.
        EXPECT_EQ(chunks[0].second[8], 8); // bit depth
        EXPECT_EQ(chunks[0].second[9], PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ(chunks[1].first, "tEXt");
        // tEXt data is a keyword, a zero byte, then the text; the explicit length of 18 keeps the
        // embedded zero in the std::string.
        EXPECT_EQ(
            std::string(chunks[1].second.begin(), chunks[1].second.end()), std::string("Title\0Tolvanex DAD", 18));
        int texts = 0;
        for (const auto& chunk : chunks)
            texts += chunk.first == "tEXt";
        EXPECT_EQ(texts, 6);

        SDL_Surface* back = decode(png);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->format, SDL_PIXELFORMAT_ABGR8888);
        // A surface with no alpha decodes as fully opaque; SDL_ReadSurfacePixel's alpha is not
        // used for RGB24.
        const bool alpha = format != SDL_PIXELFORMAT_RGB24;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 9; ++x) {
                Uint8 r, g, b, a;
                SDL_ReadSurfacePixel(original, x, y, &r, &g, &b, &a);
                EXPECT_EQ(pixelOf(back, x, y), (RGBA { r, g, b, alpha ? a : 255 })) << x << "," << y;
            }
        }
        SDL_DestroySurface(back);
        SDL_DestroySurface(original);
    }
}

TEST(ImagePng, RoundTripOfIndexedKeepsIndexesAndPalette)
{
    for (SDL_PixelFormat format : { SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX1MSB }) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        // A 1-bit surface can address only 2 entries; the other depths use 5.
        const int colours = format == SDL_PIXELFORMAT_INDEX1MSB ? 2 : 5;
        SDL_Surface* original = SDL_CreateSurface(11, 3, format);
        ASSERT_NE(original, nullptr);
        SDL_Palette* palette = SDL_CreateSurfacePalette(original);
        ASSERT_NE(palette, nullptr);
        std::vector<SDL_Color> entries;
        for (int i = 0; i < colours; ++i)
            entries.push_back(SDL_Color { Uint8(10 + i * 50), Uint8(200 - i * 30), Uint8(i * 7), 255 });
        SDL_SetPaletteColors(palette, entries.data(), 0, colours);
        // ncolors is cut to the entries actually set, so the PLTE chunk must hold 3 * colours
        // bytes, not the full palette of the depth.
        palette->ncolors = colours;
        const int bits = SDL_BITSPERPIXEL(format);
        // (x + 2y) mod colours: with 5 colours, pixel (3, 1) is index 0.
        auto indexAt = [&](int x, int y) { return (x + 2 * y) % colours; };
        for (int y = 0; y < 3; ++y) {
            auto* row = static_cast<Uint8*>(original->pixels) + y * original->pitch;
            for (int x = 0; x < 11; ++x) {
                // MSB formats put the first pixel in the highest bits. With 4 bits, x = 0 shifts
                // by 4 and x = 1 by 0; with 1 bit, x = 0 shifts by 7. ORing relies on a new
                // surface's pixels starting at zero.
                const int perByte = 8 / bits;
                const int shift = 8 - bits * (x % perByte + 1);
                row[x / perByte] = Uint8(row[x / perByte] | indexAt(x, y) << shift);
            }
        }
        const Bytes png = encode(original);
        const auto chunks = chunksOf(png);
        EXPECT_EQ(chunks[0].second[9], PNG_COLOR_TYPE_PALETTE);
        bool sawPalette = false;
        for (const auto& chunk : chunks) {
            if (chunk.first == "PLTE") {
                sawPalette = true;
                EXPECT_EQ(chunk.second.size(), size_t(3 * colours));
            }
        }
        EXPECT_TRUE(sawPalette);

        SDL_Surface* back = decode(png);
        ASSERT_NE(back, nullptr);
        // Every indexed depth comes back as 8-bit indexes, so the byte read below is the index
        // itself.
        ASSERT_EQ(back->format, SDL_PIXELFORMAT_INDEX8);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 11; ++x) {
                const Uint8 index = static_cast<const Uint8*>(back->pixels)[y * back->pitch + x];
                ASSERT_EQ(index, indexAt(x, y)) << x << "," << y;
                const SDL_Color c = entries[size_t(index)];
                EXPECT_EQ(pixelOf(back, x, y), (RGBA { c.r, c.g, c.b, 255 }));
            }
        }
        SDL_DestroySurface(back);
        SDL_DestroySurface(original);
    }
}

TEST(ImagePng, SaveRefusesWhatCannotBeWritten)
{
    // A null surface is refused as a bad surface before the stream is looked at.
    EXPECT_EQ(SavePNG_RW(nullptr, nullptr), PNG_SAVE_BAD_SURFACE);
    SDL_Surface* surface = SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_ARGB8888);
    // A path in a folder that does not exist fails at opening the file; the surface itself is
    // valid.
    EXPECT_EQ(SavePNG(surface, "/nonexistent-folder/x.png"), PNG_SAVE_OPEN_FAILED);
    SDL_DestroySurface(surface);
}

namespace {

// A released game's collision mask, in its shape: 2048 x 32768 RGBA pixels, far taller than
// 16384, held in a file of a few hundred kilobytes. Squares of 64 pixels alternate between clear
// and opaque; the opaque ones carry their position in their colour.
constexpr int kMaskWidth = 2048;
constexpr int kMaskHeight = 32768;

// A checkerboard of 64-pixel squares. Pixel (100, 200) is in square (1, 3), whose sum is even, so
// it is opaque with red 200 >> 7 = 1, green 100 >> 3 = 12 and blue 200.
RGBA maskPixel(int x, int y)
{
    if ((x / 64 + y / 64) % 2 != 0)
        return { 0, 0, 0, 0 };
    return { (y >> 7) & 0xFF, (x >> 3) & 0xFF, 200, 255 };
}

const Bytes& tallMask()
{
    // Built once per run, because 2048 x 32768 pixels take time to compress; every later call
    // returns the same bytes.
    static const Bytes file = [] {
        Bytes out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            ADD_FAILURE() << "libpng could not write the mask";
            return Bytes();
        }
        png_set_write_fn(png, &out, writeToVector, flushNothing);
        png_set_IHDR(png, info, kMaskWidth, kMaskHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        Bytes row(size_t(kMaskWidth) * 4);
        // Written a row at a time with one reused row buffer, so the whole picture is never held
        // in memory here.
        for (int y = 0; y < kMaskHeight; ++y) {
            for (int x = 0; x < kMaskWidth; ++x) {
                const RGBA p = maskPixel(x, y);
                for (int c = 0; c < 4; ++c)
                    row[size_t(4 * x + c)] = png_byte(p[size_t(c)]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

// Whether an image holds the mask: its size and pixels spread over the whole picture.
void expectMask(Image& image)
{
    // getSurface must give the full picture, neither cut to a texture limit nor split.
    SDL_Surface* surface = image.getSurface();
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->w, kMaskWidth);
    ASSERT_EQ(surface->h, kMaskHeight);
    // Samples every 61st row, with a column start that shifts with y and a step of 97, so checks
    // land in many squares and near both ends of the picture.
    for (int y = 0; y < kMaskHeight; y += 61)
        for (int x = y % 7; x < kMaskWidth; x += 97)
            ASSERT_EQ(pixelOf(surface, x, y), maskPixel(x, y)) << "at " << x << "," << y;
    // The last pixel is checked on its own, since the sampling above need not reach it.
    EXPECT_EQ(pixelOf(surface, kMaskWidth - 1, kMaskHeight - 1), maskPixel(kMaskWidth - 1, kMaskHeight - 1));
}

} // namespace

namespace {

// What a keyed palette picture shows: each pixel's colour, or nothing (all zero) where its index is
// the colour key.
std::vector<RGBA> shownPixels(SDL_Surface* surface)
{
    // Only INDEX8 is handled; other formats are reported through EXPECT_EQ.
    std::vector<RGBA> shown;
    EXPECT_EQ(surface->format, SDL_PIXELFORMAT_INDEX8);
    Uint32 key = 0;
    const bool keyed = SDL_GetSurfaceColorKey(surface, &key);
    for (int y = 0; y < surface->h; ++y)
        for (int x = 0; x < surface->w; ++x) {
            const Uint8 index = static_cast<const Uint8*>(surface->pixels)[y * surface->pitch + x];
            // A keyed index becomes all zero whatever its palette colour, so two entries of the
            // same colour still differ when only one is the key.
            shown.push_back(keyed && index == key ? RGBA {} : pixelOf(surface, x, y));
        }
    return shown;
}

std::string storedBlock(Archive& archive, const char* name)
{
    Archive::Block block;
    // Copies at most size - 1 characters, so a longer name is cut short.
    std::strncpy(block.name, name, sizeof(block.name) - 1);
    std::strncpy(block.tag, "TVZ_IMAGE", sizeof(block.tag) - 1);
    EXPECT_GE(archive.blockLoad(block), 0) << name;
    // The bytes are copied into the string before the archive's buffer is released on the next
    // line.
    std::string bytes(static_cast<const char*>(block.data), block.length);
    archive.blockLoadReleaseData(block);
    return bytes;
}

} // namespace

// Palette PNGs whose one transparent entry has the colour of an entry before it, at every palette
// depth: an image and a tile set saved into an archive and loaded back show the pixels the file
// load shows, transparent exactly where the picture is. A block written before, with the key stored
// as the shared colour, loads as it always did: keyed on the first entry of that colour.
TEST(ImagePng, APaletteKeySharingItsColourComesBackFromAnArchive)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::TempDir dir;
    ImageMgr& images = engine.images();
    TileMgr& tiles = *engine.main().ITileMgr();
    const int archiveId = engine.main().IArchiveMgr()->create(dir.file("keys.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    Archive& archive = *engine.main().IArchiveMgr()->get(archiveId);
    for (const int depth : { 1, 2, 4, 8 }) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        // A full palette for the depth, 2 to 256 entries, so the highest index the picture uses
        // always has an entry.
        PngSpec spec("shared key colour", PNG_COLOR_TYPE_PALETTE, depth, false, rampPalette(1 << depth));
        spec.width = 16;
        spec.height = 9;
        // The key is the highest index the picture uses, in the colour of the lowest.
        int low = 255, high = 0;
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                low = std::min(low, sampleAt(spec, x, y, 0));
                high = std::max(high, sampleAt(spec, x, y, 0));
            }
        // The test needs two different indexes: the key entry and an earlier entry whose colour it
        // takes.
        ASSERT_LT(low, high);
        spec.palette[size_t(high)] = spec.palette[size_t(low)];
        // A tRNS table up to the key with only the key clear: one clear entry, which the decode
        // table maps to INDEX8 with a key, and nothing after it.
        spec.paletteAlpha.assign(size_t(high) + 1, 255);
        spec.paletteAlpha[size_t(high)] = 0;
        std::vector<RGBA> picture;
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x)
                picture.push_back(sampleAt(spec, x, y, 0) == high ? RGBA {} : expectedPixel(spec, x, y));
        const Bytes png = makePng(spec);
        const std::string file = dir.file("key" + std::to_string(depth) + ".png");
        TvzTest::writeFile(file, std::string(png.begin(), png.end()));

        const int fromFile = images.loadFromFile(file.c_str(), "");
        ASSERT_GT(fromFile, 0) << SDL_GetError();
        // Assumes the file load keys on the high index; otherwise low pixels would read as clear.
        ASSERT_EQ(shownPixels(images.get(fromFile)->getSurface()), picture);
        const std::string imageBlock = "image" + std::to_string(depth);
        ASSERT_EQ(images.get(fromFile)->save(archiveId, imageBlock.c_str()), 0);
        images.close(fromFile);
        const int fromArchive = images.load(archiveId, imageBlock.c_str());
        ASSERT_GT(fromArchive, 0);
        EXPECT_EQ(shownPixels(images.get(fromArchive)->getSurface()), picture) << "image through the archive";
        images.close(fromArchive);

        const std::string tileName = "tiles" + std::to_string(depth);
        // The tile set takes the PNG from memory under tileName; below it is saved with an empty
        // block name and loaded back by tileName.
        const int tile = tiles.loadFromBuffer(png.data(), int(png.size()), tileName.c_str(), 4, 3);
        ASSERT_GT(tile, 0);
        ASSERT_EQ(shownPixels(images.get(tiles.get(tile)->getImage())->getSurface()), picture);
        ASSERT_EQ(tiles.get(tile)->save(archiveId, ""), 0);
        tiles.close(tile);
        const int tileBack = tiles.load(archiveId, tileName.c_str());
        ASSERT_GT(tileBack, 0);
        EXPECT_EQ(shownPixels(images.get(tiles.get(tileBack)->getImage())->getSurface()), picture)
            << "tile set through the archive";
        tiles.close(tileBack);

        // The same block as it was written before: the key entry and the key in the shared colour.
        std::string old = storedBlock(archive, imageBlock.c_str());
        const png_color shared = spec.palette[size_t(low)];
        for (const size_t at : { size_t(58 + 4 * high), size_t(1083) }) {
            old[at] = char(shared.red);
            old[at + 1] = char(shared.green);
            old[at + 2] = char(shared.blue);
        }
        Archive::Block block;
        block.data = old.data();
        block.length = uint32_t(old.size());
        std::strncpy(block.name, "old", sizeof(block.name) - 1);
        std::strncpy(block.tag, "TVZ_IMAGE", sizeof(block.tag) - 1);
        ASSERT_EQ(archive.blockAdd(block), 0);
        // Loads the patched block, which must come back keyed on low, the first entry with that
        // colour.
        const int fromOld = images.load(archiveId, "old");
        ASSERT_GT(fromOld, 0);
        Uint32 key = 0;
        ASSERT_TRUE(SDL_GetSurfaceColorKey(images.get(fromOld)->getSurface(), &key));
        EXPECT_EQ(key, Uint32(low));
        images.close(fromOld);
        // The block is deleted so the next depth can add a block named "old" again.
        ASSERT_EQ(archive.blockDelete(block), 0);
    }
}

TEST(ImagePng, ATallMaskLoadsFromAFileABufferAndAnArchive)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::TempDir dir;
    ImageMgr& images = engine.images();
    const Bytes& png = tallMask();
    // The compressed mask stays under 1 MiB, though the pixels take 256 MiB at 4 bytes each.
    ASSERT_LT(png.size(), size_t(1) << 20);
    const std::string file = dir.file("mask.png");
    TvzTest::writeFile(file, std::string(png.begin(), png.end()));

    const int fromFile = images.loadFromFile(file.c_str(), "");
    ASSERT_GT(fromFile, 0) << SDL_GetError();
    expectMask(*images.get(fromFile));
    const int archiveId = engine.main().IArchiveMgr()->create(dir.file("level.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    // Saved into an archive before closing, so the archive load below reads a copy written from
    // the file-loaded image.
    ASSERT_EQ(images.get(fromFile)->save(archiveId, "mask"), 0);
    images.close(fromFile);

    const int fromBuffer = images.loadFromBuffer(png.data(), int(png.size()), "from buffer");
    ASSERT_GT(fromBuffer, 0) << SDL_GetError();
    expectMask(*images.get(fromBuffer));
    images.close(fromBuffer);

    const int fromArchive = images.load(archiveId, "mask");
    ASSERT_GT(fromArchive, 0);
    expectMask(*images.get(fromArchive));
    images.close(fromArchive);
}

namespace {

class TallMaskOnScreen : public TvzTest::RendererTest
{
};

} // namespace

// Runs on every renderer. Where the renderer's textures can hold 32768 pixels, a 64 x 48 part must
// show the mask; elsewhere all three draws fail with the same reason, logged once.
TEST_P(TallMaskOnScreen, DrawsWhereTheRendererHoldsItAndSaysOnceWhereNot)
{
    // A part of the mask drawn on the screen shows its pixels over the background where the
    // renderer's textures are large enough to hold the picture; elsewhere every draw fails, and
    // the log says why once, naming the renderer's limit, however many frames try.
    TvzTest::LogCapture capture(*Main::Instance()->ILogMgr()->get(0));
    const Bytes& png = tallMask();
    const int id = images().loadFromBuffer(png.data(), int(png.size()), "mask");
    ASSERT_GT(id, 0) << SDL_GetError();
    Image& mask = *images().get(id);
    const Sint64 maxSide = SDL_GetNumberProperty(
        SDL_GetRendererProperties(screen->getRenderer()), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
    // A missing or zero limit counts as no limit.
    const bool holds = maxSide == 0 || maxSide >= kMaskHeight;

    const TvzTest::RGB background { 40, 90, 120 };
    // The part spans x 1000..1063 and y 30000..30047, crossing square edges at x 1024 and y 30016.
    // Pixel (1000, 30000) is in square (15, 468), odd and so clear, while (1024, 30016) is opaque.
    const int left = 1000, top = 30000; // a part across clear and opaque squares
    SDL_FRect part { float(left), float(top), 64.0f, 48.0f };
    SDL_FRect at { 0.0f, 0.0f, 64.0f, 48.0f };
    char reason[200];
    // The exact text expected both in SDL's error after each refused draw and in the log line; the
    // limit is shown as a square of maxSide.
    std::snprintf(reason, sizeof(reason), "2048x32768 pixels, beyond the largest texture of the '%s' renderer, %dx%d",
        tested.name, int(maxSide), int(maxSide));
    // Only what the log gains from here on is checked, so earlier output does not count.
    const std::string before = capture.text();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        screen->clear(Uint8(background.r), Uint8(background.g), Uint8(background.b), 255);
        SDL_ClearError();
        EXPECT_EQ(mask.render(0, &part, &at), holds ? 0 : IMG_NO_SURFACE);
        // Each refused draw tells its caller why, not only the log.
        if (!holds)
            EXPECT_STREQ(SDL_GetError(), reason);
    }
    const std::string logged = capture.text().substr(before.size());
    if (!holds) {
        char expected[300];
        std::snprintf(expected, sizeof(expected),
            "\n[ImageMgr] Error: unable to create a texture for image id %#6x 'mask' (%s).\n", unsigned(id), reason);
        EXPECT_EQ(logged, expected);
        return;
    }
    EXPECT_EQ(logged, "");
    SDL_Surface* shown = screen->getSnapshot();
    ASSERT_NE(shown, nullptr);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const RGBA p = maskPixel(left + x, top + y);
            // The mask is only ever fully clear or fully opaque, so the snapshot must match
            // exactly, with no blending tolerance.
            const TvzTest::RGB expected = p[3] ? TvzTest::RGB { p[0], p[1], p[2] } : background;
            ASSERT_EQ(TvzTest::pixelAt(shown, x, y), expected) << "at " << x << "," << y;
        }
    }
    SDL_DestroySurface(shown);
}

TVZ_ON_EVERY_RENDERER(TallMaskOnScreen);

namespace {

class TallPictureOnOpenGL : public TvzTest::GraphicsTest
{
protected:
    // Starts the screen on kEveryRenderer[1]; the skip message and limitText name it opengl.
    TallPictureOnOpenGL()
        : GraphicsTest(TvzTest::kEveryRenderer[1])
    {
    }
};

} // namespace

TEST_F(TallPictureOnOpenGL, ARendererMadeAnewIsToldAnew)
{
    // The refusal is said once for each screen and renderer: when the screen gets another
    // renderer, a draw there says it again, naming that renderer, or draws where it can.
    TvzTest::LogCapture capture(*Main::Instance()->ILogMgr()->get(0));
    auto largestTexture = [&] {
        return int(SDL_GetNumberProperty(
            SDL_GetRendererProperties(screen->getRenderer()), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0));
    };
    // Not every driver reports a limit; without one no picture can be made just past it, so the
    // test is skipped.
    const int limit = largestTexture();
    if (limit <= 0)
        GTEST_SKIP() << "the opengl renderer names no limit to its textures";
    // One pixel taller than the limit: the smallest picture the renderer must refuse.
    Image& tall = *imageFrom(TvzTest::makePlain(1, limit + 1, TvzTest::kRed), "tall");
    // The part of the logged refusal that names the picture's size; it is counted to see how many
    // times the refusal was said.
    const std::string line = "' (1x" + std::to_string(limit + 1) + " pixels, beyond the largest texture of the '";
    auto linesSaying = [&](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    };
    auto limitText = [](const char* renderer, int side) {
        return std::string(renderer) + "' renderer, " + std::to_string(side) + "x" + std::to_string(side) + ")";
    };
    SDL_FRect at { 0.0f, 0.0f, 1.0f, 40.0f };
    EXPECT_EQ(tall.render(0, nullptr, &at), IMG_NO_SURFACE);
    // A second draw on the same renderer must fail too, but must not log again: the count stays 1.
    EXPECT_EQ(tall.render(0, nullptr, &at), IMG_NO_SURFACE);
    EXPECT_EQ(linesSaying(capture.text()), 1u);
    EXPECT_NE(capture.text().find(line + limitText("opengl", limit)), std::string::npos) << capture.text();

    std::string why;
    // showOn switches the same screen to kEveryRenderer[2], named opengles2, and the test is
    // skipped if it cannot start there.
    if (!TvzTest::showOn(*screen, TvzTest::kEveryRenderer[2], why))
        GTEST_SKIP() << why;
    // The picture must be too large there as well, or the new refusal line would not appear.
    if (largestTexture() != limit)
        GTEST_SKIP() << "the opengles2 renderer's textures are not as large as the opengl one's";
    EXPECT_EQ(tall.render(0, nullptr, &at), IMG_NO_SURFACE);
    EXPECT_EQ(tall.render(0, nullptr, &at), IMG_NO_SURFACE);
    // The new renderer logs the refusal again, once: two lines in all, the second naming
    // opengles2.
    EXPECT_EQ(linesSaying(capture.text()), 2u);
    EXPECT_NE(capture.text().find(line + limitText("opengles2", limit)), std::string::npos) << capture.text();

    // On kEveryRenderer[0] the draw succeeds; the bottom pixel of the 40-pixel-high destination is
    // red, and no new refusal is logged.
    ASSERT_TRUE(TvzTest::showOn(*screen, TvzTest::kEveryRenderer[0], why)) << why;
    screen->clear(0, 0, 0, 255);
    EXPECT_EQ(tall.render(0, nullptr, &at), 0);
    EXPECT_EQ(screenPixel(screen, 0, 39), TvzTest::kRed);
    EXPECT_EQ(linesSaying(capture.text()), 2u);
}
