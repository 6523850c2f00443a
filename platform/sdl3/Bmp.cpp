// BMP files through SDL3 I/O streams: SDL2's BMP reader and writer run over an SDL2 stream whose
// callbacks forward to the SDL3 one. Pictures of bit-field masks at 16 and 32 bits are read here:
// SDL2 knows fewer mask layouts than SDL3 and ignores the masks of compression 6.
#include "sdl3/SurfacePrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

namespace {

SDL_IOStream* streamOf(sdl2::SDL_RWops* rw)
{
    return static_cast<SDL_IOStream*>(rw->hidden.unknown.data1);
}

Sint64 forwardSize(sdl2::SDL_RWops* rw)
{
    return SDL_GetIOSize(streamOf(rw));
}

Sint64 forwardSeek(sdl2::SDL_RWops* rw, Sint64 offset, int whence)
{
    SDL_IOWhence from = SDL_IO_SEEK_SET;
    if (whence == sdl2c::kRwSeekCur)
        from = SDL_IO_SEEK_CUR;
    else if (whence == sdl2c::kRwSeekEnd)
        from = SDL_IO_SEEK_END;
    else if (whence != sdl2c::kRwSeekSet)
        return -1;
    return SDL_SeekIO(streamOf(rw), offset, from);
}

size_t forwardRead(sdl2::SDL_RWops* rw, void* ptr, size_t size, size_t maxnum)
{
    if (size == 0 || maxnum == 0)
        return 0;
    if (maxnum > SIZE_MAX / size)
        return 0;
    return SDL_ReadIO(streamOf(rw), ptr, size * maxnum) / size;  // whole objects, as SDL2 counts
}

size_t forwardWrite(sdl2::SDL_RWops* rw, const void* ptr, size_t size, size_t num)
{
    if (size == 0 || num == 0)
        return 0;
    if (num > SIZE_MAX / size)
        return 0;
    return SDL_WriteIO(streamOf(rw), ptr, size * num) / size;
}

int forwardClose(sdl2::SDL_RWops* rw)
{
    sdl2::SDL_FreeRW(rw);  // the SDL3 stream stays open: its owner decides
    return 0;
}

sdl2::SDL_RWops* forwardingStream(SDL_IOStream* stream)
{
    sdl2::SDL_RWops* rw = sdl2::SDL_AllocRW();
    if (!rw)
        return nullptr;
    rw->size = forwardSize;
    rw->seek = forwardSeek;
    rw->read = forwardRead;
    rw->write = forwardWrite;
    rw->close = forwardClose;
    rw->type = 0;
    rw->hidden.unknown.data1 = stream;
    return rw;
}

// Compressions of a BMP's information header whose pixels are described by masks: three colour
// masks (3), or three colour masks and an alpha mask (6).
constexpr Uint32 kBitFields = 3;
constexpr Uint32 kAlphaBitFields = 6;
// The file header and the fields every information header of 40 bytes or more holds; the masks
// follow these fields, inside a larger header or after a 40-byte one.
constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kMasksAt = kFileHeaderBytes + 40;
// OS/2's 64-byte header, whose fields after the first 40 are no masks.
constexpr Uint32 kOs2HeaderBytes = 64;

Uint32 readLE32(const Uint8* at)
{
    return Uint32(at[0]) | Uint32(at[1]) << 8 | Uint32(at[2]) << 16 | Uint32(at[3]) << 24;
}

// What a bit-field picture's header says: where it starts in the stream, where its rows start,
// its size, depth and masks.
struct BitFieldHeader {
    Sint64 start = 0;
    Uint32 rowsAt = 0;
    Sint32 width = 0;
    Sint32 height = 0;
    Uint32 bits = 0;
    Uint32 compression = 0;
    Uint32 red = 0, green = 0, blue = 0, alpha = 0;
    bool masksCut = false;  // the data ends before the masks it declares
};

// Reads the headers at the stream's position and puts the stream back there. True for a picture
// whose pixels are bit fields at 16 or 32 bits, or of compression 6 at any depth, which this file
// reads; false for every other picture, which SDL2's reader takes, and for a stream that does not
// go back.
bool readBitFieldHeader(SDL_IOStream* src, BitFieldHeader& head)
{
    head.start = SDL_TellIO(src);
    if (head.start < 0)
        return false;
    Uint8 bytes[kMasksAt + 16] = {};
    const size_t got = SDL_ReadIO(src, bytes, sizeof(bytes));
    if (SDL_SeekIO(src, head.start, SDL_IO_SEEK_SET) != head.start || got < kMasksAt)
        return false;
    const Uint32 infoBytes = readLE32(bytes + 14);
    head.compression = readLE32(bytes + 30);
    head.bits = Uint32(bytes[28]) | Uint32(bytes[29]) << 8;
    if (bytes[0] != 'B' || bytes[1] != 'M' || infoBytes < 40 || infoBytes == kOs2HeaderBytes)
        return false;
    if (head.compression != kAlphaBitFields &&
        !(head.compression == kBitFields && (head.bits == 16 || head.bits == 32)))
        return false;
    head.rowsAt = readLE32(bytes + 10);
    head.width = Sint32(readLE32(bytes + 18));
    head.height = Sint32(readLE32(bytes + 22));
    // Three colour masks, then an alpha mask where compression 6 gives one, or a header of 56 bytes
    // or more holds one (as SDL3 reads compression 3).
    const bool withAlpha = head.compression == kAlphaBitFields || infoBytes >= 56;
    head.masksCut = got < kMasksAt + (withAlpha ? 16 : 12);
    head.red = readLE32(bytes + kMasksAt);
    head.green = readLE32(bytes + kMasksAt + 4);
    head.blue = readLE32(bytes + kMasksAt + 8);
    head.alpha = withAlpha ? readLE32(bytes + kMasksAt + 12) : 0;
    return true;
}

// The pixel formats whose layout bit-field masks can name: every packed format of 16 and 32 bits.
constexpr SDL_PixelFormat kMaskFormats[] = {
    SDL_PIXELFORMAT_XRGB4444, SDL_PIXELFORMAT_XBGR4444, SDL_PIXELFORMAT_XRGB1555, SDL_PIXELFORMAT_XBGR1555,
    SDL_PIXELFORMAT_ARGB4444, SDL_PIXELFORMAT_RGBA4444, SDL_PIXELFORMAT_ABGR4444, SDL_PIXELFORMAT_BGRA4444,
    SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_RGBA5551, SDL_PIXELFORMAT_ABGR1555, SDL_PIXELFORMAT_BGRA5551,
    SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_BGR565, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGBX8888,
    SDL_PIXELFORMAT_XBGR8888, SDL_PIXELFORMAT_BGRX8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888,
    SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_XRGB2101010, SDL_PIXELFORMAT_ARGB2101010,
};

// The format whose channels lie exactly where the masks say, or UNKNOWN. Two readings of SDL3's
// (and SDL2's) are kept, as files that load there rely on them: no red mask means the depth's usual
// layout, whatever the other masks say, and masks red 0x003F, green 0x07C0, blue 0xF800 without
// alpha, which some writers give R5G6B5 pictures, mean R5G6B5.
SDL_PixelFormat formatOfMasks(const BitFieldHeader& head)
{
    if (head.red == 0)
        return head.bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_XRGB8888;
    if (head.bits == 16 && head.red == 0x003F && head.green == 0x07C0 && head.blue == 0xF800 && head.alpha == 0)
        return SDL_PIXELFORMAT_RGB565;
    for (SDL_PixelFormat format : kMaskFormats) {
        if (SDL_BYTESPERPIXEL(format) * 8 != head.bits)
            continue;
        const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(format);
        if (details && details->Rmask == head.red && details->Gmask == head.green && details->Bmask == head.blue &&
            details->Amask == head.alpha)
            return format;
    }
    return SDL_PIXELFORMAT_UNKNOWN;
}

SDL_Surface* failBitFields(SDL_IOStream* src, const BitFieldHeader& head, SDL_Surface* surface)
{
    SDL_DestroySurface(surface);
    SDL_SeekIO(src, head.start, SDL_IO_SEEK_SET);
    return nullptr;
}

// The picture of a bit-field header: rows of 16- or 32-bit pixels, bottom row first unless the
// height is negative, each padded to 4 bytes, copied as they are into a surface of the masks'
// format (the layer targets little-endian machines, whose words lie in memory as in the file). Its
// alpha is what the pixels hold, as SDL3 keeps it for bit fields.
SDL_Surface* loadBitFields(SDL_IOStream* src, const BitFieldHeader& head)
{
    if (head.bits != 16 && head.bits != 32) {
        SDL_SetError("BMP bit fields in a picture of %u bits per pixel, where they code 16- and 32-bit pictures only",
            unsigned(head.bits));
        return failBitFields(src, head, nullptr);
    }
    if (head.width <= 0 || head.height == 0 || head.height == SDL_MIN_SINT32) {
        SDL_SetError("BMP file with bad dimensions (%dx%d)", int(head.width), int(head.height));
        return failBitFields(src, head, nullptr);
    }
    if (head.masksCut) {
        SDL_SetError("BMP bit-field masks cut short by the end of the data");
        return failBitFields(src, head, nullptr);
    }
    const SDL_PixelFormat format = formatOfMasks(head);
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        const int digits = int(head.bits / 4);
        SDL_SetError("BMP bit-field masks red 0x%0*X, green 0x%0*X, blue 0x%0*X, alpha 0x%0*X at %u bits per pixel, "
                     "a layout of no pixel format",
            digits, unsigned(head.red), digits, unsigned(head.green), digits, unsigned(head.blue), digits,
            unsigned(head.alpha), unsigned(head.bits));
        return failBitFields(src, head, nullptr);
    }
    const bool topDown = head.height < 0;
    const int height = topDown ? -head.height : head.height;
    // Rows padded to 4 bytes, the last one too (at most 2^33 bytes a row and 2^31 rows: no overflow).
    const Uint64 stride = (Uint64(head.width) * (head.bits / 8) + 3) & ~Uint64(3);
    // A stream that knows its size must hold every row before the picture is made: a few bytes that
    // declare a huge picture make no huge allocation. (A size of 0 may be unknown, as some system
    // files report theirs.)
    const Sint64 size = SDL_GetIOSize(src);
    if (size > 0 && Uint64(head.start) + head.rowsAt + stride * Uint64(height) > Uint64(size)) {
        SDL_SetError("Error reading from datastream");
        return failBitFields(src, head, nullptr);
    }
    SDL_Surface* surface = SDL_CreateSurface(head.width, height, format);
    if (!surface)
        return failBitFields(src, head, nullptr);
    // Surfaces of 16 and 32 bits pad their rows to 4 bytes as well: a row of the file fits a row
    // of the surface.
    const size_t pitch = size_t(surface->pitch);
    if (pitch < stride || SDL_SeekIO(src, head.start + Sint64(head.rowsAt), SDL_IO_SEEK_SET) < 0) {
        SDL_SetError("Error seeking in datastream");
        return failBitFields(src, head, surface);
    }
    // The surface's rows are padded to 4 bytes as the file's are: each row is read with its padding,
    // and top-down rows of that pitch in one call.
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    bool whole = true;
    if (topDown && pitch == stride) {
        whole = SDL_ReadIO(src, pixels, size_t(stride) * size_t(height)) == size_t(stride) * size_t(height);
    } else {
        for (int row = 0; row < height && whole; ++row) {
            const size_t to = size_t(topDown ? row : height - 1 - row) * pitch;
            whole = SDL_ReadIO(src, pixels + to, size_t(stride)) == size_t(stride);
        }
    }
    if (!whole) {
        SDL_SetError("Error reading from datastream");
        return failBitFields(src, head, surface);
    }
    return surface;
}

} // namespace

SDL_Surface* SDL_LoadBMP_IO(SDL_IOStream* src, bool closeio)
{
    if (!src) {
        SDL_InvalidParamError("src");
        return nullptr;
    }
    SDL_Surface* surface = nullptr;
    BitFieldHeader head;
    if (readBitFieldHeader(src, head)) {
        surface = loadBitFields(src, head);
    } else if (sdl2::SDL_RWops* rw = forwardingStream(src)) {
        surface = sdl3::adoptNativeSurface(sdl2::SDL_LoadBMP_RW(rw, 1));
    } else {
        sdl3::setErrorFromSdl2();
    }
    if (closeio)
        SDL_CloseIO(src);
    return surface;
}

SDL_Surface* SDL_LoadBMP(const char* file)
{
    if (!file) {
        SDL_InvalidParamError("file");
        return nullptr;
    }
    SDL_IOStream* stream = SDL_IOFromFile(file, "rb");
    return stream ? SDL_LoadBMP_IO(stream, true) : nullptr;
}

bool SDL_SaveBMP_IO(SDL_Surface* surface, SDL_IOStream* dst, bool closeio)
{
    bool ok = false;
    sdl2::SDL_Surface* native = sdl3::nativeSurface(surface);
    if (!dst) {
        SDL_InvalidParamError("dst");
    } else if (native) {
        if (sdl2::SDL_RWops* rw = forwardingStream(dst))
            ok = sdl2::SDL_SaveBMP_RW(native, rw, 1) == 0 || sdl3::setErrorFromSdl2();
        else
            sdl3::setErrorFromSdl2();
    }
    if (dst && closeio && !SDL_CloseIO(dst))
        ok = false;  // the last bytes may not have reached the file
    return ok;
}

bool SDL_SaveBMP(SDL_Surface* surface, const char* file)
{
    if (!sdl3::nativeSurface(surface))
        return false;
    if (!file)
        return SDL_InvalidParamError("file");
    SDL_IOStream* stream = SDL_IOFromFile(file, "wb");
    return stream && SDL_SaveBMP_IO(surface, stream, true);
}
