// The checks a BMP's header passes before the reader allocates its picture, and the bounds of
// every picture the layer reads.
#include "sdl3/BmpHeader.h"

#include <PlatformExtras.h>

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cstdio>

namespace {

// Bytes up to the end of the picture size, and up to the end of the usual 40-byte information
// header (depth, compression, palette count).
constexpr size_t kSizeEnd = 26;
constexpr size_t kInfoEnd = 54;
constexpr Uint32 kCoreHeaderBytes = 12; // the old core header: 16-bit sizes, no compression
constexpr Uint32 kInfoHeaderBytes = 40;
// Writers make information headers of 12, 16 to 64 (the OS/2 ones), 40, 52, 56, 108 and 124
// bytes. A larger one is no header of a picture; the bound leaves room past the largest for a
// writer's own extension, and keeps what the reader looks at before the palette to a kilobyte
// (the header is read ahead of the rest where the data's size is unknown).
constexpr Uint32 kInfoHeaderMaxBytes = 1024;

const char kTextTooShort[] = "BMP data too short for the picture it declares";
const char kTextPalette[] = "BMP palette larger than its depth or its data allows";
const char kTextRleShort[] = "BMP RLE data too short for its declared size";
const char kTextRleDepth[] = "BMP RLE%u codes in a picture of %u bits per pixel, where they code %u-bit pictures only";
const char kTextCompression[] = "BMP compression %u%s, which this reader does not decode";
const char kTextInfoHeader[] = "BMP information header of %u bytes, which this reader does not decode";
const char kTextInfoHeaderHuge[] = "BMP information header of %u bytes, larger than any writer makes (%u at most)";
const char kTextInfoHeaderLong[] = "BMP information header of %u bytes, more than its data holds";
const char kTextTooFar[] = "BMP data said to reach %llu bytes in, further than any picture within the bounds needs";

// Run-length coded rows (RLE8, RLE4) set at most 255 pixels with each 2-byte run, and blank the
// rest of a row with a 2-byte end of line; an end of picture or a jump blanks even more for as
// little. Up to this many pixels (any ordinary screen's picture) a few bytes may describe the
// whole; beyond them every row, or every 255 pixels where rows are shorter, must have its 2 bytes,
// so that a few bytes cannot make the reader allocate a picture of hundreds of megabytes.
constexpr Uint64 kRleFreePixels = Uint64(4096) * 4096;
constexpr Uint64 kRleRunPixels = 255;
constexpr Uint64 kRleCodeBytes = 2;
// The most a picture's codes can take without codes that do nothing: a 4-byte jump past each
// pixel at worst (a run or a literal sets one for 2), and a jump or an end of line for each row.
constexpr Uint64 kRleMostPixelBytes = 4;
constexpr Uint64 kRleMostRowBytes = 4;

// The compressions of an information header. The reader decodes plain rows, rows of bit-field
// masks, and run-length codes at the one depth each is made for.
constexpr Uint32 kPlain = 0;
constexpr Uint32 kRle8 = 1;
constexpr Uint32 kRle4 = 2;
constexpr Uint32 kBitFields = 3;
constexpr Uint32 kJpeg = 4;
constexpr Uint32 kPng = 5;
constexpr Uint32 kAlphaBitFields = 6;

const char* compressionName(Uint32 compression)
{
    switch (compression) {
    case kJpeg:
        return " (JPEG)";
    case kPng:
        return " (PNG)";
    default:
        return "";
    }
}

Uint32 readU32(const Uint8* at)
{
    return Uint32(at[0]) | Uint32(at[1]) << 8 | Uint32(at[2]) << 16 | Uint32(at[3]) << 24;
}

Uint32 readU16(const Uint8* at) { return Uint32(at[0]) | Uint32(at[1]) << 8; }

// Where rows or codes start: the file header's offset, or right after the palette where it is 0.
Uint64 rowsStart(const Uint8* head, const sdl3::BmpExtent& extent)
{
    const Uint32 offset = readU32(head + 10);
    return offset ? offset : extent.paletteEnd;
}

// Where the picture's rows or codes must reach, past its palette.
void addRows(const Uint8* head, bool plainRows, Sint64 width, Sint64 height, Uint32 bits, sdl3::BmpExtent& extent)
{
    if (plainRows) {
        // Rows are padded to 4 bytes; the last one needs only its pixels.
        const Uint64 pixelBytes = (Uint64(width) * bits + 7) / 8;
        const Uint64 rowBytes = (Uint64(width) * bits + 31) / 32 * 4;
        extent.dataEnd = std::max(extent.dataEnd, rowsStart(head, extent) + rowBytes * Uint64(height - 1) + pixelBytes);
        return;
    }
    // The codes start where the header says, however few of them there are.
    const Uint64 codesAt = rowsStart(head, extent);
    extent.dataEnd = std::max(extent.dataEnd, codesAt);
    const Uint64 pixels = Uint64(width) * Uint64(height);
    if (pixels > kRleFreePixels) {
        const Uint64 perCode = std::max<Uint64>(kRleRunPixels, Uint64(width));
        const Uint64 codes = (pixels - kRleFreePixels + perCode - 1) / perCode;
        extent.dataEnd = std::max(extent.dataEnd, codesAt + codes * kRleCodeBytes);
        extent.runLength = true;
    }
    // The palette is read where it lies, which may be past where the codes start.
    const Uint64 mostCodes = pixels * kRleMostPixelBytes + Uint64(height) * kRleMostRowBytes + kRleCodeBytes;
    extent.readEnd = std::max(extent.dataEnd, codesAt + mostCodes);
}

} // namespace

namespace sdl3 {

bool bmpHeaderAcceptable(const Uint8* head, size_t headLength, BmpExtent& extent)
{
    extent = BmpExtent {};
    if (headLength < kSizeEnd)
        return SDL_SetError("%s", kTextTooShort);
    // The size is read unsigned: every size from 40 bytes up holds the usual fields.
    const Uint32 infoBytes = readU32(head + 14);
    const bool core = infoBytes == kCoreHeaderBytes;
    if (!core && infoBytes < kInfoHeaderBytes) {
        // Neither the core header nor one holding the usual fields: no size is read from it, and
        // the fields this check reads would lie past its end.
        return SDL_SetError(kTextInfoHeader, unsigned(infoBytes));
    }
    if (infoBytes > kInfoHeaderMaxBytes)
        return SDL_SetError(kTextInfoHeaderHuge, unsigned(infoBytes), unsigned(kBmpLargestInfoHeaderBytes));
    // Whatever else it says, the data must hold the information header.
    extent.headerEnd = kBmpFileHeaderBytes + Uint64(infoBytes);
    extent.paletteEnd = extent.dataEnd = extent.headerEnd;
    const Sint64 width = core ? Sint64(readU16(head + 18)) : Sint64(Sint32(readU32(head + 18)));
    Sint64 height = core ? Sint64(readU16(head + 20)) : Sint64(Sint32(readU32(head + 22)));
    if (height < 0)
        height = -height; // top-down rows
    char why[TvzPlatform::kPictureSizeWhyBytes];
    if (!TvzPlatform::pictureSizeAcceptable(width, height, "BMP", why))
        return SDL_SetError("%s", why);
    if (headLength < (core ? kSizeEnd : kInfoEnd)) {
        // Fields past the end would read as zeros, and the picture be allocated before its rows are
        // found missing: a header that says it holds all those fields but ends first is refused.
        return SDL_SetError("%s", kTextTooShort);
    }
    const Uint32 bits = readU16(head + (core ? 24 : 28));
    const Uint32 compression = core ? kPlain : readU32(head + 30);
    const Uint64 colors = core ? 0 : readU32(head + 46);
    const bool plainRows = compression == kPlain || compression == kBitFields || compression == kAlphaBitFields;
    const bool runLength = compression == kRle8 || compression == kRle4;
    if (!plainRows && !runLength)
        return SDL_SetError(kTextCompression, unsigned(compression), compressionName(compression));
    const unsigned codedBits = compression == kRle8 ? 8u : 4u;
    if (runLength && bits != codedBits)
        return SDL_SetError(kTextRleDepth, codedBits, unsigned(bits), codedBits);
    if (bits == 0 || bits > 32)
        return true; // not a depth the reader decodes; it says so itself
    // Above 8 bits the pixels name no palette entries: a colour count there is skipped with its
    // table. At 8 bits and below a count past what the pixels can name is cut to that, and none
    // means all of them.
    const Uint64 nameable = bits <= 8 ? Uint64(1) << bits : 0;
    const Uint64 entries = colors && colors < nameable ? colors : nameable;
    extent.paletteEnd = extent.headerEnd + entries * (core ? 3 : 4);
    extent.dataEnd = extent.paletteEnd;
    addRows(head, plainRows, width, height, bits, extent);
    return true;
}

bool bmpExtentWithin(const BmpExtent& extent, Uint64 totalLength)
{
    if (extent.headerEnd > totalLength)
        return SDL_SetError(kTextInfoHeaderLong, unsigned(extent.headerEnd - kBmpFileHeaderBytes));
    if (extent.paletteEnd > totalLength)
        return SDL_SetError("%s", kTextPalette);
    if (extent.dataEnd > totalLength)
        return SDL_SetError("%s", extent.runLength ? kTextRleShort : kTextTooShort);
    return true;
}

bool bmpExtentBounded(const BmpExtent& extent)
{
    if (extent.dataEnd > kBmpFurthestExtent)
        return SDL_SetError(kTextTooFar, static_cast<unsigned long long>(extent.dataEnd));
    return true;
}

} // namespace sdl3

namespace TvzPlatform {

bool pictureSizeAcceptable(Sint64 width, Sint64 height, const char* kind, char* why)
{
    const long long w = width, h = height;
    if (width <= 0 || height <= 0) {
        if (why)
            std::snprintf(why, kPictureSizeWhyBytes, "%s picture with an empty side", kind);
        return false;
    }
    if (width > kPictureMaxSide || height > kPictureMaxSide) {
        if (why)
            std::snprintf(why, kPictureSizeWhyBytes, "%s picture of %lld x %lld pixels, a side longer than %lld pixels",
                kind, w, h, static_cast<long long>(kPictureMaxSide));
        return false;
    }
    if (Uint64(width) * Uint64(height) > kPictureMaxPixels) {
        if (why)
            std::snprintf(why, kPictureSizeWhyBytes,
                "%s picture of %lld x %lld pixels, more than the %llu (16384 x 16384) a picture may hold", kind, w, h,
                static_cast<unsigned long long>(kPictureMaxPixels));
        return false;
    }
    return true;
}

} // namespace TvzPlatform
