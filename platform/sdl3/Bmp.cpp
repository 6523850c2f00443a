// BMP files through SDL3 I/O streams: SDL2's BMP reader and writer run over an SDL2 stream whose
// callbacks forward to the SDL3 one. Every header is checked first (BmpHeader.h), whatever the
// stream and its length: SDL2's reader allocates what a header declares before it finds the data
// missing. Pictures of bit-field masks at 16 and 32 bits are read here: SDL2 knows fewer mask
// layouts than SDL3 and ignores the masks of compression 6.
#include "sdl3/SurfacePrivate.h"

#include "sdl3/BmpHeader.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <vector>

namespace {

SDL_IOStream* streamOf(sdl2::SDL_RWops* rw)
{
    return static_cast<SDL_IOStream*>(rw->hidden.unknown.data1);
}

Sint64 forwardSize(sdl2::SDL_RWops* rw)
{
    return SDL_GetIOSize(streamOf(rw));
}

// How far the reader may read in a stream, as the stream's offset where it must stop; `reached`
// tells whether it asked for more. The stream's offset is followed through the reader's seeks and
// reads: asking the stream for it on every read of a byte of run-length codes would cost a sixth
// of the load.
struct ReadLimit {
    Sint64 end = 0;
    Sint64 at = 0;
    bool reached = false;
};

ReadLimit* limitOf(sdl2::SDL_RWops* rw) { return static_cast<ReadLimit*>(rw->hidden.unknown.data2); }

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

// The same over a stream with a ReadLimit, whose reads stop at the limit.
Sint64 forwardLimitedSeek(sdl2::SDL_RWops* rw, Sint64 offset, int whence)
{
    const Sint64 at = forwardSeek(rw, offset, whence);
    if (at >= 0)
        limitOf(rw)->at = at;
    return at;
}

size_t forwardLimitedRead(sdl2::SDL_RWops* rw, void* ptr, size_t size, size_t maxnum)
{
    if (size == 0 || maxnum == 0)
        return 0;
    ReadLimit* limit = limitOf(rw);
    const Uint64 left = limit->at < limit->end ? Uint64(limit->end - limit->at) : 0;
    if (maxnum > left / size) {
        limit->reached = true;
        maxnum = size_t(left / size);
        if (maxnum == 0)
            return 0;
    }
    const size_t got = SDL_ReadIO(streamOf(rw), ptr, size * maxnum);
    limit->at += Sint64(got);
    return got / size;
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

sdl2::SDL_RWops* forwardingStream(SDL_IOStream* stream, ReadLimit* limit = nullptr)
{
    sdl2::SDL_RWops* rw = sdl2::SDL_AllocRW();
    if (!rw)
        return nullptr;
    rw->size = forwardSize;
    rw->seek = limit ? forwardLimitedSeek : forwardSeek;
    rw->read = limit ? forwardLimitedRead : forwardRead;
    rw->write = forwardWrite;
    rw->close = forwardClose;
    rw->type = 0;
    rw->hidden.unknown.data1 = stream;
    rw->hidden.unknown.data2 = limit;
    return rw;
}

// Compressions of a BMP's information header whose pixels are described by masks: three colour
// masks (3), or three colour masks and an alpha mask (6).
constexpr Uint32 kBitFields = 3;
constexpr Uint32 kAlphaBitFields = 6;
// The fields every information header of 40 bytes or more holds end here; the masks follow them,
// inside a larger header or after a 40-byte one.
constexpr size_t kMasksAt = sdl3::kBmpFileHeaderBytes + 40;
// OS/2's 64-byte header, whose fields after the first 40 are no masks.
constexpr Uint32 kOs2HeaderBytes = 64;
// What a stream of unknown size is read ahead by at a time: the bytes held grow only as they come.
constexpr size_t kReadAheadChunk = 64 * 1024;

Uint32 readLE32(const Uint8* at)
{
    return Uint32(at[0]) | Uint32(at[1]) << 8 | Uint32(at[2]) << 16 | Uint32(at[3]) << 24;
}

// Reads until `length` bytes came or the stream ends or fails (a stream may hand out fewer bytes
// than asked before its end): the bytes read.
size_t readFully(SDL_IOStream* src, Uint8* to, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const size_t got = SDL_ReadIO(src, to + done, length - done);
        if (got == 0)
            break;
        done += got;
    }
    return done;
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

// Whether the header (the data's first `length` bytes, which passed the header checks) is of a
// picture whose pixels are bit fields at 16 or 32 bits, which this file reads. Every other
// picture is SDL2's reader's, compression 6 at other depths included: its masks code 16- and
// 32-bit pixels only, and palette and 24-bit rows are read as if it were not there.
bool bitFieldHeaderOf(const Uint8* bytes, size_t length, Sint64 start, BitFieldHeader& head)
{
    const Uint32 infoBytes = readLE32(bytes + 14);
    if (infoBytes < 40 || infoBytes == kOs2HeaderBytes)
        return false;
    head.start = start;
    head.compression = readLE32(bytes + 30);
    head.bits = Uint32(bytes[28]) | Uint32(bytes[29]) << 8;
    if ((head.compression != kBitFields && head.compression != kAlphaBitFields) || (head.bits != 16 && head.bits != 32))
        return false;
    head.rowsAt = readLE32(bytes + 10);
    head.width = Sint32(readLE32(bytes + 18));
    head.height = Sint32(readLE32(bytes + 22));
    // Three colour masks, then an alpha mask where compression 6 gives one, or a header of 56 bytes
    // or more holds one (as SDL3 reads compression 3).
    const bool withAlpha = head.compression == kAlphaBitFields || infoBytes >= 56;
    const size_t masksEnd = kMasksAt + (withAlpha ? 16 : 12);
    head.masksCut = length < masksEnd;
    Uint8 masks[16] = {};
    SDL_memcpy(masks, bytes + kMasksAt, SDL_min(length, masksEnd) - kMasksAt);
    head.red = readLE32(masks);
    head.green = readLE32(masks + 4);
    head.blue = readLE32(masks + 8);
    head.alpha = withAlpha ? readLE32(masks + 12) : 0;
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
// alpha is what the pixels hold, as SDL3 keeps it for bit fields. The header checks have bounded
// its size and found its rows within the data.
SDL_Surface* loadBitFields(SDL_IOStream* src, const BitFieldHeader& head)
{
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
    const size_t stride = (size_t(head.width) * (head.bits / 8) + 3) & ~size_t(3);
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
        whole = readFully(src, pixels, stride * size_t(height)) == stride * size_t(height);
    } else {
        for (int row = 0; row < height && whole; ++row) {
            const size_t to = size_t(topDown ? row : height - 1 - row) * pitch;
            whole = readFully(src, pixels + to, stride) == stride;
        }
    }
    if (!whole) {
        SDL_SetError("Error reading from datastream");
        return failBitFields(src, head, surface);
    }
    return surface;
}

// The picture of a stream at the start of a BMP whose header passed the checks: `head` holds the
// data's first `headLength` bytes. Run-length codes are read no further than the picture's size
// lets them need, from any stream, so that a file and a pipe of the same bytes load alike.
// `length` is the data's from the picture's start, or -1 when unknown; data that ends before the
// codes' limit needs no watching.
SDL_Surface* decode(
    SDL_IOStream* src, Sint64 start, Sint64 length, const Uint8* head, size_t headLength, const sdl3::BmpExtent& extent)
{
    BitFieldHeader bitFields;
    if (bitFieldHeaderOf(head, headLength, start, bitFields))
        return loadBitFields(src, bitFields);
    const bool limited = extent.readEnd != sdl3::kBmpNoReadEnd && (length < 0 || Uint64(length) > extent.readEnd);
    ReadLimit limit { start + Sint64(SDL_min(extent.readEnd, sdl3::kBmpFurthestExtent)), start };
    sdl2::SDL_RWops* rw = forwardingStream(src, limited ? &limit : nullptr);
    if (!rw) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    SDL_Surface* surface = sdl3::adoptNativeSurface(sdl2::SDL_LoadBMP_RW(rw, 1));
    if (!surface && limit.reached)
        SDL_SetError("BMP run-length codes running on past the most a picture of its size needs");
    return surface;
}

bool isBmp(const Uint8* head, size_t headLength)
{
    if (headLength >= 2 && head[0] == 'B' && head[1] == 'M')
        return true;
    return SDL_SetError("File is not a Windows BMP file");
}

// A stream whose size is known: the header is checked against it, then the reader reads the
// stream itself from the picture's start.
SDL_Surface* loadSized(SDL_IOStream* src, Sint64 start, Sint64 size)
{
    Uint8 head[sdl3::kBmpHeadBytes];
    const size_t headLength = readFully(src, head, sizeof(head));
    if (SDL_SeekIO(src, start, SDL_IO_SEEK_SET) != start) {
        SDL_SetError("Error seeking in datastream");
        return nullptr;
    }
    sdl3::BmpExtent extent;
    if (!isBmp(head, headLength) || !sdl3::bmpHeaderAcceptable(head, headLength, extent)
        || !sdl3::bmpExtentWithin(extent, Uint64(size - start)) || !sdl3::bmpExtentBounded(extent))
        return nullptr;
    return decode(src, start, size - start, head, headLength, extent);
}

// A stream of unknown size (a pipe, a socket) read ahead: the bytes taken from it so far, from the
// picture's start, grown only as they come, and a stream over them that takes more as the reader
// asks. Nothing is held for a picture before its data has come.
class ReadAhead
{
public:
    explicit ReadAhead(SDL_IOStream* src)
        : m_src(src)
    {
    }

    // Takes bytes until `length` are held, the source ends or the limit is reached: the bytes held.
    Uint64 take(Uint64 length)
    {
        length = SDL_min(length, m_limit);
        while (m_bytes.size() < length && !m_ended) {
            const size_t held = m_bytes.size();
            const size_t want = size_t(SDL_min(length - held, Uint64(kReadAheadChunk)));
            m_bytes.resize(held + want);
            const size_t got = readFully(m_src, m_bytes.data() + held, want);
            m_bytes.resize(held + got);
            m_ended = got < want;
        }
        return m_bytes.size();
    }

    // No byte past `limit` is taken, whatever the reader asks for: it finds the data ending there.
    void limit(Uint64 limit) { m_limit = limit; }
    const Uint8* bytes() const { return m_bytes.data(); }

    // A read-only stream from the picture's start, for the caller to close before this object goes.
    SDL_IOStream* stream()
    {
        m_position = 0;
        SDL_IOStreamInterface calls {};
        calls.version = sizeof(calls);
        calls.seek = seek;
        calls.read = read;
        return SDL_OpenIO(&calls, this);
    }

private:
    static Sint64 SDLCALL seek(void* userdata, Sint64 offset, SDL_IOWhence whence)
    {
        auto* ahead = static_cast<ReadAhead*>(userdata);
        if (whence == SDL_IO_SEEK_END)
            return SDL_Unsupported(), -1;
        const Sint64 origin = whence == SDL_IO_SEEK_CUR ? Sint64(ahead->m_position) : 0;
        Sint64 target = 0;
        if (__builtin_add_overflow(origin, offset, &target) || target < 0)
            return SDL_SetError("Error seeking in datastream"), -1;
        ahead->m_position = Uint64(target); // reads take the bytes up to there
        return target;
    }

    static size_t SDLCALL read(void* userdata, void* ptr, size_t size, SDL_IOStatus* status)
    {
        auto* ahead = static_cast<ReadAhead*>(userdata);
        const Uint64 held = ahead->take(ahead->m_position + size);
        const size_t count = ahead->m_position < held ? size_t(SDL_min(held - ahead->m_position, Uint64(size))) : 0;
        if (count > 0)
            SDL_memcpy(ptr, ahead->m_bytes.data() + ahead->m_position, count);
        ahead->m_position += count;
        if (count < size)
            *status = SDL_GetIOStatus(ahead->m_src) == SDL_IO_STATUS_ERROR ? SDL_IO_STATUS_ERROR : SDL_IO_STATUS_EOF;
        return count;
    }

    SDL_IOStream* m_src;
    std::vector<Uint8> m_bytes;
    Uint64 m_limit = sdl3::kBmpFurthestExtent;
    bool m_ended = false;
    Uint64 m_position = 0;
};

// A stream whose size is unknown: its data is read ahead as far as the header says the picture
// needs, but never further than a picture within the bounds can need, and checked against what
// came; the reader then reads on from those bytes, and the source beyond them.
SDL_Surface* loadReadAhead(SDL_IOStream* src)
{
    ReadAhead ahead(src);
    const size_t headLength = size_t(ahead.take(sdl3::kBmpHeadBytes));
    sdl3::BmpExtent extent;
    if (!isBmp(ahead.bytes(), headLength) || !sdl3::bmpHeaderAcceptable(ahead.bytes(), headLength, extent)
        || !sdl3::bmpExtentBounded(extent))
        return nullptr;
    ahead.limit(SDL_min(extent.readEnd, sdl3::kBmpFurthestExtent));
    // Where the source ended first, the data is what came, as a file of those bytes would be.
    if (!sdl3::bmpExtentWithin(extent, ahead.take(extent.dataEnd)))
        return nullptr;
    // The header's bytes again: taking more may have moved them.
    Uint8 head[sdl3::kBmpHeadBytes];
    SDL_memcpy(head, ahead.bytes(), headLength);
    SDL_IOStream* stream = ahead.stream();
    if (!stream)
        return nullptr;
    SDL_Surface* surface = decode(stream, 0, -1, head, headLength, extent);
    SDL_CloseIO(stream);
    return surface;
}

} // namespace

SDL_Surface* SDL_LoadBMP_IO(SDL_IOStream* src, bool closeio)
{
    if (!src) {
        SDL_InvalidParamError("src");
        return nullptr;
    }
    // Every picture's header is checked before anything is made for it, against the stream's size
    // where the stream tells it. (A size of 0 may be unknown, as some system files report theirs.)
    const Sint64 start = SDL_TellIO(src);
    const Sint64 size = start >= 0 ? SDL_GetIOSize(src) : -1;
    SDL_Surface* surface = size > 0 && size >= start ? loadSized(src, start, size) : loadReadAhead(src);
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

namespace {

// What SDL3's writer refuses, told before anything is opened or written: indexed pictures of fewer
// than 8 bits (a 2-bit one is refused on the way to its SDL2 side). Sets the error.
bool savableAsBmp(SDL_Surface* surface)
{
    if (!sdl3::nativeSurface(surface))
        return false;
    if (SDL_ISPIXELFORMAT_INDEXED(surface->format) && SDL_BITSPERPIXEL(surface->format) != 8) {
        SDL_SetError("%u bpp BMP files not supported", unsigned(SDL_BITSPERPIXEL(surface->format)));
        return false;
    }
    return true;
}

// SDL2's writer converts 10-bit channels rightly only in ARGB2101010, the one such format it knows
// by name: pictures of both 10-bit formats are handed to it already converted by the layer, as the
// writer would convert them (32 bits where there is alpha or a colour key, else 24). Null for every
// other picture, which goes as it is.
SDL_Surface* convertedForBmp(SDL_Surface* surface)
{
    if (!SDL_ISPIXELFORMAT_10BIT(surface->format))
        return nullptr;
    const bool alpha = SDL_ISPIXELFORMAT_ALPHA(surface->format) || SDL_SurfaceHasColorKey(surface);
    return SDL_ConvertSurface(surface, alpha ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_BGR24);
}

} // namespace

bool SDL_SaveBMP_IO(SDL_Surface* surface, SDL_IOStream* dst, bool closeio)
{
    bool ok = false;
    if (!dst) {
        SDL_InvalidParamError("dst");
    } else if (savableAsBmp(surface)) {
        SDL_Surface* converted = convertedForBmp(surface);
        sdl2::SDL_Surface* native = converted ? sdl3::nativeSurface(converted) : sdl3::nativeSurface(surface);
        if (!native) {
            // the conversion's error stands
        } else if (sdl2::SDL_RWops* rw = forwardingStream(dst)) {
            ok = sdl2::SDL_SaveBMP_RW(native, rw, 1) == 0 || sdl3::setErrorFromSdl2();
        } else {
            sdl3::setErrorFromSdl2();
        }
        SDL_DestroySurface(converted);
    }
    if (dst && closeio && !SDL_CloseIO(dst))
        ok = false;  // the last bytes may not have reached the file
    return ok;
}

bool SDL_SaveBMP(SDL_Surface* surface, const char* file)
{
    // A picture the writer refuses leaves a file already at that path as it was.
    if (!savableAsBmp(surface))
        return false;
    if (!file)
        return SDL_InvalidParamError("file");
    SDL_IOStream* stream = SDL_IOFromFile(file, "wb");
    return stream && SDL_SaveBMP_IO(surface, stream, true);
}
