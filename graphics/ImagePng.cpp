// PNG reading and writing over libpng, with every libpng allocation booked to the PNG memory
// module. libpng reports errors by longjmp: no C++ object with a destructor lives across the
// setjmp points below, and every local changed after them is volatile.
#include "ImageFiles.h"
#include "graphics/ImagePrivate.h"

#include "CMemoryManager.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_stdinc.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {

const char kTextNoReadStruct[] = "Couldn't allocate memory for PNG file or incompatible PNG dll";
const char kTextNoInfoStruct[] = "Couldn't create image information for PNG file";
const char kTextReadError[] = "Error reading the PNG file.";
const char kTextOutOfMemory[] = "Out of memory";

// Pictures beyond the image bounds are refused before anything is allocated for them: a hostile
// header cannot ask for gigabytes.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;
// Deflate never packs more than about 1032 bytes into one, so the bytes left in the stream bound
// the rows it can hold; a header declaring more is refused before the picture is allocated.
constexpr uint64_t kDeflateMaxRatio = 1032;
const char kTextTooLittleData[] = "PNG data too short for the picture it declares";

png_voidp pngMalloc(png_structp png, png_alloc_size_t size) { return PNG_malloc(png, size); }

void pngFree(png_structp png, png_voidp p) { PNG_free(png, p); }

// Warnings stay quiet. An error's own text is kept where the caller asked for it (the error
// pointer), so that a failure can say what the decoder found; SDL's error text stays the generic one.
void pngError(png_structp png, png_const_charp message)
{
    if (auto* why = static_cast<char*>(png_get_error_ptr(png)))
        std::snprintf(why, kPngWhyBytes, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) { }

// Where the decoder's bytes come from: the stream, after whatever was read ahead of the decoder.
struct PngSource {
    SDL_IOStream* stream = nullptr;
    unsigned char* ahead = nullptr; // SDL_malloc'ed
    size_t aheadLength = 0;
    size_t aheadAt = 0;
    uint64_t consumed = 0; // bytes handed to the decoder
};

// Read ahead of the decoder in pieces that grow as bytes arrive, from this many on.
constexpr size_t kReadAheadFirstBytes = 4096;

// Reads from the stream until the decoder's bytes so far and those read ahead reach `needed`, or
// the stream ends. False when they fall short.
bool readAhead(PngSource& source, uint64_t needed)
{
    while (source.consumed + source.aheadLength < needed) {
        const uint64_t missing = needed - source.consumed - source.aheadLength;
        const size_t room = source.aheadLength
            + size_t(std::min<uint64_t>(missing, std::max(kReadAheadFirstBytes, source.aheadLength)));
        auto* larger = static_cast<unsigned char*>(SDL_realloc(source.ahead, room));
        if (!larger)
            return false;
        source.ahead = larger;
        const size_t got = SDL_ReadIO(source.stream, larger + source.aheadLength, room - source.aheadLength);
        if (got == 0)
            return false;
        source.aheadLength += got;
    }
    return true;
}

// Stream callbacks: libpng keeps the source as its I/O pointer on reading, the SDL stream on
// writing. These names shadow nothing of libpng's because they live in this file alone.
void png_read_data(png_structp png, png_bytep data, size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    size_t done = 0;
    if (source->aheadAt < source->aheadLength) {
        done = std::min(length, source->aheadLength - source->aheadAt);
        std::memcpy(data, source->ahead + source->aheadAt, done);
        source->aheadAt += done;
    }
    if (done < length)
        done += SDL_ReadIO(source->stream, data + done, length - done);
    source->consumed += done;
    if (done != length)
        png_error(png, "read past the end of the data");
}

void png_write_data(png_structp png, png_bytep data, size_t length)
{
    auto* stream = static_cast<SDL_IOStream*>(png_get_io_ptr(png));
    if (SDL_WriteIO(stream, data, length) != length)
        png_error(png, "write failed");
}

SDL_PixelFormat surfaceFormatFor(int channels, int bitDepth)
{
    if (channels == 3)
        return SDL_PIXELFORMAT_RGB24;
    if (channels == 4)
        return SDL_PIXELFORMAT_ABGR8888;
    switch (channels * bitDepth) {
    case 1:
        return SDL_PIXELFORMAT_INDEX1MSB;
    case 4:
        return SDL_PIXELFORMAT_INDEX4MSB;
    case 8:
        return SDL_PIXELFORMAT_INDEX8;
    case 12:
        return SDL_PIXELFORMAT_XRGB4444;
    case 15:
        return SDL_PIXELFORMAT_XRGB1555;
    case 16:
        return SDL_PIXELFORMAT_RGB565;
    default:
        return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// A palette whose alpha entries are all opaque except one fully transparent entry decodes with
// that entry as colour key; any other transparency (two transparent entries, a half-transparent
// one) needs a real alpha channel. Returns the key index, -1 for none, -2 for "expand to RGBA".
int paletteKeyFromTrns(png_const_bytep alpha, int count)
{
    int key = -1;
    for (int i = 0; i < count; ++i) {
        if (alpha[i] == 255)
            continue;
        if (alpha[i] == 0 && key < 0) {
            key = i;
            continue;
        }
        return -2;
    }
    return key;
}

// A surface for the decoder to fill. The formats the decoder writes whole rows of get pixels that
// are not cleared first (the decoder writes every pixel, and only the padding after each row's
// pixels is cleared here); SDL3 would clear them all, which for a large picture costs as much as
// a good part of the decoding. Other formats take the ordinary cleared surface.
SDL_Surface* createSurfaceToFill(int width, int height, SDL_PixelFormat format, size_t rowBytes)
{
    const bool wholeRows = format == SDL_PIXELFORMAT_ABGR8888 || format == SDL_PIXELFORMAT_RGB24
        || format == SDL_PIXELFORMAT_INDEX8;
    if (!wholeRows || width <= 0 || height <= 0 || rowBytes != size_t(width) * SDL_BYTESPERPIXEL(format))
        return SDL_CreateSurface(width, height, format);
    const size_t pitch = (rowBytes + 3) & ~size_t(3); // SDL's pitch: rows padded to 4 bytes
    if (pitch > size_t(SDL_MAX_SINT32) || size_t(height) > SIZE_MAX / pitch) {
        SDL_SetError("%s", kTextOutOfMemory);
        return nullptr;
    }
    auto* pixels = static_cast<Uint8*>(SDL_malloc(pitch * size_t(height)));
    if (!pixels) {
        SDL_SetError("%s", kTextOutOfMemory);
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, format, pixels, int(pitch));
    if (!surface) {
        SDL_free(pixels);
        return nullptr;
    }
    surface->flags &= ~SDL_SURFACE_PREALLOCATED; // the pixels are the surface's, freed with it
    if (pitch > rowBytes) {
        for (int y = 0; y < height; ++y)
            std::memset(pixels + size_t(y) * pitch + rowBytes, 0, pitch - rowBytes);
    }
    return surface;
}

bool fillPalette(SDL_Surface* surface, png_structp png, png_infop info, int colorType)
{
    SDL_Palette* palette = SDL_GetSurfacePalette(surface);
    if (!palette)
        palette = SDL_CreateSurfacePalette(surface);
    if (!palette)
        return false;
    SDL_Color colors[256];
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        for (int i = 0; i < 256; ++i)
            colors[i] = SDL_Color { Uint8(i), Uint8(i), Uint8(i), 255 };
        const int count = palette->ncolors < 256 ? palette->ncolors : 256;
        return count <= 0 || SDL_SetPaletteColors(palette, colors, 0, count);
    }
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != PNG_INFO_PLTE || count <= 0)
        return true;
    if (count > 256)
        count = 256;
    if (palette->ncolors >= count)
        palette->ncolors = count;
    else
        count = palette->ncolors;
    for (int i = 0; i < count; ++i)
        colors[i] = SDL_Color { entries[i].red, entries[i].green, entries[i].blue, 255 };
    return count <= 0 || SDL_SetPaletteColors(palette, colors, 0, count);
}

} // namespace

SDL_Surface* LoadPNG_IO(SDL_IOStream* stream) { return loadPngTellingWhy(stream, nullptr); }

SDL_Surface* loadPngTellingWhy(SDL_IOStream* stream, char* why)
{
    if (why)
        why[0] = 0;
    if (!stream) {
        SDL_SetError("%s", kTextReadError);
        return nullptr;
    }
    const Sint64 start = SDL_TellIO(stream);

    png_structp png
        = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, why, pngError, pngWarning, nullptr, pngMalloc, pngFree);
    if (!png) {
        SDL_SetError("%s", kTextNoReadStruct);
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        SDL_SetError("%s", kTextNoInfoStruct);
        return nullptr;
    }

    SDL_Surface* volatile surface = nullptr;
    png_bytep* volatile rows = nullptr;
    const char* volatile failure = kTextReadError; // null: SDL's own error text stands
    char sizeWhy[kImageSizeWhyBytes] = {};
    PngSource source;
    source.stream = stream;
    unsigned char* volatile ahead = nullptr; // source.ahead, for the error path to free

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        SDL_free(rows);
        SDL_free(ahead);
        SDL_DestroySurface(surface);
        if (start >= 0)
            SDL_SeekIO(stream, start, SDL_IO_SEEK_SET);
        // The decoder's own message when it raised the error, else the failure's text.
        if (why && why[0] == 0)
            std::snprintf(why, kPngWhyBytes, "%s", failure ? failure : SDL_GetError());
        if (failure)
            SDL_SetError("%s", failure);
        return nullptr;
    }

    // libpng's own bound on a side (a million pixels) gives way to the kit's bounds, held as soon
    // as the header is read: a refusal then says which bound the picture passed.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // Some encoders declare a smaller deflate window in the data's header than their data reaches
    // back; other decoders read such files, so the whole 32 KiB window is taken whatever is declared.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    png_set_read_fn(png, &source, png_read_data);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (!TvzPlatform::pictureSizeAcceptable(width, height, "PNG", sizeWhy)) {
        failure = sizeWhy;
        png_longjmp(png, 1);
    }
    {
        // Each row is stored with one filter byte in front; interlacing only adds to that.
        const uint64_t rawBytes = uint64_t(height) * (uint64_t(png_get_rowbytes(png, info)) + 1);
        const uint64_t needed = (rawBytes + kDeflateMaxRatio - 1) / kDeflateMaxRatio;
        const Sint64 total = SDL_GetIOSize(stream);
        // A stream of unknown size (a pipe) is read ahead until it has held that many bytes: the
        // picture is allocated only once its data could fill it.
        const bool enough
            = start >= 0 && total >= start ? needed <= uint64_t(total - start) : readAhead(source, needed);
        ahead = source.ahead;
        if (!enough) {
            failure = kTextTooLittleData;
            png_longjmp(png, 1);
        }
    }

    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY)
        png_set_expand(png);

    int keyIndex = -1; // palette colour key
    bool keyRgb = false; // colour key from an RGB tRNS colour
    Uint8 keyRed = 0, keyGreen = 0, keyBlue = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p color = nullptr;
        png_get_tRNS(png, info, &alpha, &count, &color);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            keyIndex = alpha ? paletteKeyFromTrns(alpha, count) : -1;
            if (keyIndex == -2) {
                png_set_expand(png);
                keyIndex = -1;
            }
        } else if (colorType == PNG_COLOR_TYPE_RGB && color && bitDepth == 16) {
            // A 16-bit key names one exact colour; a key of the stripped 8-bit samples would also
            // clear the colours that differ from it in their low bytes only. Expanding makes the
            // key an alpha channel while the samples are still whole.
            png_set_expand(png);
        } else if (colorType == PNG_COLOR_TYPE_RGB && color) {
            keyRgb = true;
            keyRed = Uint8(color->red);
            keyGreen = Uint8(color->green);
            keyBlue = Uint8(color->blue);
        } else if (colorType == PNG_COLOR_TYPE_GRAY) {
            // Expanding grey with tRNS yields grey plus alpha; that becomes RGBA.
            png_set_gray_to_rgb(png);
        }
    }
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int fileColorType = colorType;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const int channels = png_get_channels(png, info);

    const SDL_PixelFormat format = surfaceFormatFor(channels, bitDepth);
    surface = createSurfaceToFill(int(width), int(height), format, png_get_rowbytes(png, info));
    if (!surface) {
        failure = nullptr;
        png_longjmp(png, 1);
    }
    if (keyIndex >= 0) {
        SDL_SetSurfaceColorKey(surface, true, Uint32(keyIndex));
    } else if (keyRgb) {
        const Uint32 key = SDL_MapRGB(
            SDL_GetPixelFormatDetails(surface->format), SDL_GetSurfacePalette(surface), keyRed, keyGreen, keyBlue);
        SDL_SetSurfaceColorKey(surface, true, key);
    }

    rows = static_cast<png_bytep*>(SDL_malloc(sizeof(png_bytep) * height));
    if (!rows) {
        failure = kTextOutOfMemory;
        png_longjmp(png, 1);
    }
    for (png_uint_32 row = 0; row < height; ++row)
        rows[row] = static_cast<png_bytep>(surface->pixels) + size_t(row) * size_t(surface->pitch);
    png_read_image(png, rows);

    if (SDL_ISPIXELFORMAT_INDEXED(surface->format) && !fillPalette(surface, png, info, fileColorType)) {
        failure = nullptr;
        png_longjmp(png, 1);
    }

    png_destroy_read_struct(&png, &info, nullptr);
    SDL_free(rows);
    SDL_free(ahead);
    return surface;
}

namespace {

// The text chunks every PNG the kit writes starts with.
const char* const kTextKeys[] = { "Title", "Author", "Description", "Copyright", "E-mail", "URL" };
const char* const kTextValues[] = {
    "Tolvanex DAD",
    "Tolvanex game development kit",
    "Image written by the Tolvanex game development kit",
    "The author of the picture",
    "-",
    "-",
};

// The pixel rows as PNG wants them: indexed formats of fewer than 8 bits are unpacked to one
// index per byte, everything else is passed through.
void unpackIndexedRow(const Uint8* src, Uint8* dst, int width, SDL_PixelFormat format)
{
    const int bits = SDL_BITSPERPIXEL(format);
    const int perByte = 8 / bits;
    const Uint8 mask = Uint8((1u << bits) - 1);
    const bool lsbFirst = SDL_PIXELORDER(format) == SDL_BITMAPORDER_4321;
    for (int x = 0; x < width; ++x) {
        const Uint8 byte = src[x / perByte];
        const int slot = x % perByte;
        const int shift = lsbFirst ? slot * bits : 8 - bits * (slot + 1);
        dst[x] = Uint8((byte >> shift) & mask);
    }
}

} // namespace

int SavePNG_RW(SDL_Surface* surface, SDL_IOStream* stream)
{
    if (!surface || !stream || surface->w <= 0 || surface->h <= 0 || !surface->pixels)
        return PNG_SAVE_BAD_SURFACE;

    // Every surface that is not indexed is written as RGBA from a 32-bit ARGB copy.
    const bool indexed = SDL_ISPIXELFORMAT_INDEXED(surface->format);
    SDL_Surface* const work = indexed ? surface : SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888);
    if (!work)
        return PNG_SAVE_BAD_SURFACE;
    const bool unpack = indexed && SDL_BITSPERPIXEL(work->format) < 8;
    Uint8* const unpacked = unpack ? static_cast<Uint8*>(SDL_malloc(size_t(work->w))) : nullptr;
    if (unpack && !unpacked)
        return PNG_SAVE_BAD_SURFACE;

    png_structp png
        = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, nullptr, pngMalloc, pngFree);
    if (!png) {
        if (work != surface)
            SDL_DestroySurface(work);
        SDL_free(unpacked);
        return PNG_SAVE_NO_WRITE_STRUCT;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        if (work != surface)
            SDL_DestroySurface(work);
        SDL_free(unpacked);
        return PNG_SAVE_NO_INFO_STRUCT;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (work != surface)
            SDL_DestroySurface(work);
        SDL_free(unpacked);
        return PNG_SAVE_WRITE_ERROR;
    }

    png_text texts[6];
    std::memset(texts, 0, sizeof(texts));
    for (int i = 0; i < 6; ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(kTextKeys[i]);
        texts[i].text = const_cast<char*>(kTextValues[i]);
        texts[i].text_length = std::strlen(kTextValues[i]);
    }
    png_set_text(png, info, texts, 6);
    png_set_write_fn(png, stream, png_write_data, nullptr);

    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    if (indexed) {
        const SDL_Palette* palette = SDL_GetSurfacePalette(work);
        if (palette && palette->ncolors > 0) {
            png_color entries[256];
            const int count = palette->ncolors < 256 ? palette->ncolors : 256;
            for (int i = 0; i < count; ++i)
                entries[i] = png_color { palette->colors[i].r, palette->colors[i].g, palette->colors[i].b };
            png_set_PLTE(png, info, entries, count);
            colorType = PNG_COLOR_TYPE_PALETTE;
        } else {
            colorType = PNG_COLOR_TYPE_GRAY; // indexes without colours: written as their values
        }
    }
    png_set_IHDR(png, info, png_uint_32(work->w), png_uint_32(work->h), 8, colorType, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_bgr(png); // ARGB8888 words lie in memory as blue, green, red, alpha
    png_write_info(png, info);
    const Uint8* row = static_cast<const Uint8*>(work->pixels);
    for (int y = 0; y < work->h; ++y, row += work->pitch) {
        if (unpack) {
            unpackIndexedRow(row, unpacked, work->w, work->format);
            png_write_row(png, unpacked);
        } else {
            png_write_row(png, row);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (work != surface)
        SDL_DestroySurface(work);
    SDL_free(unpacked);
    return PNG_SAVE_OK;
}

int SavePNG(SDL_Surface* surface, const char* path)
{
    if (!path)
        return PNG_SAVE_OPEN_FAILED;
    SDL_IOStream* stream = SDL_IOFromFile(path, "wb");
    if (!stream)
        return PNG_SAVE_OPEN_FAILED;
    const int result = SavePNG_RW(surface, stream);
    SDL_CloseIO(stream);
    return result;
}

} // namespace Tolvanex
