// BMP files through SDL3 I/O streams: SDL2's BMP reader and writer run over an SDL2 stream whose
// callbacks forward to the SDL3 one. Every header is checked first (BmpHeader.h), whatever the
// stream and its length: SDL2's reader allocates what a header declares before it finds the data
// missing. Pictures of bit-field masks at 16 and 32 bits are read here: SDL2 knows fewer mask
// layouts than SDL3 and ignores the masks of compression 6. From a stream without a size, plain
// rows are read here too, each into the picture as it comes, so that a pipe costs no more memory
// than a file.
#include "sdl3/SurfacePrivate.h"

#include "sdl3/BmpHeader.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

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
// The file header with the information header's size, and with the fields up to the picture's size.
constexpr size_t kInfoSizeEnd = sdl3::kBmpFileHeaderBytes + 4;
constexpr size_t kSizeFieldsEnd = 26;
// The colour count of an information header of 40 bytes or more.
constexpr size_t kColorCountAt = 46;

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
    // SDL2 gives a picture of 1 or 4 bits, or one without a count, a palette of every entry a byte
    // can name: it keeps the entries its depth and count give, as the checks took them.
    SDL_Palette* palette = surface ? SDL_GetSurfacePalette(surface) : nullptr;
    if (palette && extent.paletteEnd > extent.headerEnd) {
        const Uint64 entries = (extent.paletteEnd - extent.headerEnd) / (readLE32(head + 14) == 12 ? 3 : 4);
        palette->ncolors = int(SDL_min(Uint64(palette->ncolors), entries));
    }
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

// A stream of unknown size (a pipe, a socket) from the picture's start: its first bytes (the
// headers, masks and palette, or what the checks need of the data) are held. Rows read into the
// picture come from the source past them without being held; the stream for SDL2's reader holds
// what that reader reads. Neither reads ahead of what is asked, so that the source is left at the
// picture's end. Nothing is held for a picture before its data has come.
class ReadAhead
{
public:
    explicit ReadAhead(SDL_IOStream* src)
        : m_src(src)
    {
    }
    ~ReadAhead() { SDL_free(m_bytes); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Holds bytes until `length` are held, the source ends, the limit is reached or memory runs
    // out: the bytes held. Only before anything past them has been read.
    Uint64 take(Uint64 length)
    {
        length = SDL_min(length, m_limit);
        while (m_held < length && !m_ended && !m_noMemory) {
            const size_t want = size_t(SDL_min(length - m_held, Uint64(kReadAheadChunk)));
            if (m_held + want > m_capacity) {
                const size_t capacity = size_t(SDL_min(SDL_max(Uint64(m_capacity) * 2, Uint64(m_held + want)), length));
                auto* grown = static_cast<Uint8*>(SDL_realloc(m_bytes, capacity));
                if (!grown) {
                    m_noMemory = true;
                    break;
                }
                m_bytes = grown;
                m_capacity = capacity;
            }
            const size_t got = readFully(m_src, m_bytes + m_held, want);
            m_held += got;
            m_ended = got < want;
        }
        m_sourceAt = m_held;
        return m_held;
    }

    // No byte past `limit` is held, whatever is asked for: the data is found ending there.
    void limit(Uint64 limit) { m_limit = limit; }
    const Uint8* bytes() const { return m_bytes; }
    bool noMemory() const { return m_noMemory; }
    // Sets a 32-bit field of the held bytes, where they hold it.
    void setField32(size_t at, Uint32 value)
    {
        for (size_t i = 0; i < 4 && at + i < m_held; ++i)
            m_bytes[at + i] = Uint8(value >> (8 * i));
    }

    // Reads `length` bytes `at` bytes from the picture's start: the held ones, then the source's,
    // skipping what lies between. The bytes read: fewer where the data ends (or lies behind what
    // was read past the held bytes).
    size_t readAt(Uint64 at, Uint8* to, size_t length)
    {
        size_t done = 0;
        if (at < m_held) {
            done = size_t(SDL_min(Uint64(length), m_held - at));
            SDL_memcpy(to, m_bytes + at, done);
            at += done;
        }
        if (done == length || at < m_sourceAt || at > sdl3::kBmpFurthestExtent)
            return done;
        Uint8 skipped[256];
        while (m_sourceAt < at) {
            const size_t skip = size_t(SDL_min(at - m_sourceAt, Uint64(sizeof(skipped))));
            const size_t got = SDL_ReadIO(m_src, skipped, skip);
            m_sourceAt += got;
            if (got == 0)
                return done;
        }
        const size_t got = readFully(m_src, to + done, length - done);
        m_sourceAt += got;
        return done + got;
    }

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
        // What the reader reads is held, so that it can seek back over it: it reads a palette of
        // every entry a byte can name, past the rows or codes it then seeks back to.
        auto* ahead = static_cast<ReadAhead*>(userdata);
        const Uint64 held = ahead->take(ahead->m_position + size);
        const size_t count = ahead->m_position < held ? size_t(SDL_min(held - ahead->m_position, Uint64(size))) : 0;
        if (count > 0)
            SDL_memcpy(ptr, ahead->m_bytes + ahead->m_position, count);
        ahead->m_position += count;
        if (count < size)
            *status = SDL_GetIOStatus(ahead->m_src) == SDL_IO_STATUS_ERROR ? SDL_IO_STATUS_ERROR : SDL_IO_STATUS_EOF;
        return count;
    }

    SDL_IOStream* m_src;
    Uint8* m_bytes = nullptr;
    size_t m_held = 0;
    size_t m_capacity = 0;
    Uint64 m_sourceAt = 0; // the source's bytes read so far, held or not
    Uint64 m_limit = sdl3::kBmpFurthestExtent;
    bool m_ended = false;
    bool m_noMemory = false;
    Uint64 m_position = 0;
};

// A picture's pixels, grown as its rows come, so that a picture read from a stream of unknown size
// takes no more memory than the rows that have come, and never a copy of them: a mapping that
// doubles up to the picture's size and moves without a copy. A small picture (a mapping of its own
// would cost it more than its load) is on the heap, whole from its first row.
class GrowingPixels
{
public:
    explicit GrowingPixels(size_t size)
        : m_size(size)
    {
    }
    ~GrowingPixels()
    {
        if (m_mapped)
            munmap(m_base, m_capacity);
        else
            SDL_free(m_base);
    }
    GrowingPixels(const GrowingPixels&) = delete;
    GrowingPixels& operator=(const GrowingPixels&) = delete;

    // Whether a small picture's pixels are all there from the first: rows can go where they belong.
    bool allAtOnce() const { return m_size <= kHeapMostBytes; }

    // The pixels with at least their first `bytes` there, or null when memory ran out.
    Uint8* reach(size_t bytes)
    {
        if (bytes <= m_capacity)
            return m_base;
        if (allAtOnce()) {
            m_base = static_cast<Uint8*>(SDL_malloc(m_size));
            m_capacity = m_base ? m_size : 0;
            return m_base;
        }
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t want = SDL_min(SDL_max(m_capacity * 2, kFirstBytes), m_size);
        want = (SDL_max(want, bytes) + page - 1) / page * page;
        void* at = m_base ? mremap(m_base, m_capacity, want, MREMAP_MAYMOVE)
                          : mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            return nullptr;
        m_base = static_cast<Uint8*>(at);
        m_capacity = want;
        m_mapped = true;
        return m_base;
    }

    // A surface of the pixels, which go with it; null, the pixels staying here, when none is made.
    SDL_Surface* surface(int width, int height, SDL_PixelFormat format, size_t pitch)
    {
        SDL_Surface* made
            = sdl3::adoptPixels(width, height, format, m_base, int(pitch), m_mapped ? m_capacity : 0);
        if (made) {
            m_base = nullptr;
            m_mapped = false;
        }
        return made;
    }

private:
    static constexpr size_t kHeapMostBytes = 1024 * 1024;
    static constexpr size_t kFirstBytes = 2 * kHeapMostBytes; // the first mapping
    size_t m_size;
    Uint8* m_base = nullptr;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

const char kTextOutOfPalette[] = "A BMP image contains a pixel with a color out of the palette";

// A picture of plain rows that this file reads itself from a stream of unknown size, each row into
// the picture as it comes: palette pictures (1, 4 and 8 bits, expanded to one byte a pixel), 16-bit
// X1R5G5B5, 24-bit and 32-bit rows without masks, and bit-field rows at 16 and 32 bits. They load as
// the reader of streams with a size loads them.
struct RowPicture {
    int width = 0;
    int height = 0;
    bool topDown = false;
    Uint32 bits = 0; // in the file
    SDL_PixelFormat format = SDL_PIXELFORMAT_UNKNOWN;
    Uint64 rowsAt = 0;
    size_t stride = 0; // a row of the file, padded to 4 bytes
    size_t pitch = 0; // a row of the picture
    Uint64 paletteAt = 0;
    Uint32 colors = 0; // palette entries, at 8 bits and below
    Uint32 entryBytes = 4;
    bool opaqueWhenAlphaZero = false; // 32-bit rows without masks
};

// Whether the header (which passed the checks) is of a picture this file reads as RowPicture.
bool rowPictureOf(const Uint8* head, size_t headLength, const sdl3::BmpExtent& extent, RowPicture& picture)
{
    const Uint32 infoBytes = readLE32(head + 14);
    const bool core = infoBytes == 12;
    const Uint32 compression = core ? 0 : readLE32(head + 30);
    picture.bits = core ? Uint32(head[24]) | Uint32(head[25]) << 8 : Uint32(head[28]) | Uint32(head[29]) << 8;
    const Sint64 height = core ? Sint64(Uint32(head[20]) | Uint32(head[21]) << 8) : Sint64(Sint32(readLE32(head + 22)));
    picture.width = core ? int(Uint32(head[18]) | Uint32(head[19]) << 8) : int(Sint32(readLE32(head + 18)));
    picture.topDown = height < 0;
    picture.height = int(height < 0 ? -height : height);
    BitFieldHeader bitFields;
    if (bitFieldHeaderOf(head, headLength, 0, bitFields)) {
        if (bitFields.masksCut)
            return false;
        picture.format = formatOfMasks(bitFields);
    } else if (compression == 0 && picture.bits == 16) {
        picture.format = SDL_PIXELFORMAT_XRGB1555;
    } else if (compression == 0 && picture.bits == 32) {
        picture.format = SDL_PIXELFORMAT_ARGB8888;
        picture.opaqueWhenAlphaZero = true;
    } else if ((compression == 0 || compression == kAlphaBitFields) && picture.bits == 24) {
        picture.format = SDL_PIXELFORMAT_BGR24;
    } else if ((compression == 0 || compression == kAlphaBitFields)
        && (picture.bits == 1 || picture.bits == 4 || picture.bits == 8)) {
        picture.format = SDL_PIXELFORMAT_INDEX8;
        picture.paletteAt = extent.headerEnd;
        picture.entryBytes = core ? 3 : 4;
        picture.colors = Uint32((extent.paletteEnd - extent.headerEnd) / picture.entryBytes);
    } else {
        return false;
    }
    if (picture.format == SDL_PIXELFORMAT_UNKNOWN)
        return false;
    // Rows at offset 0 are read from the picture's start, where the checks take them to follow the
    // palette: such a picture is left to the reader whose checks those are.
    picture.rowsAt = readLE32(head + 10);
    if (picture.rowsAt == 0)
        return false;
    picture.stride = (size_t(picture.width) * picture.bits + 31) / 32 * 4;
    picture.pitch = (size_t(picture.width) * SDL_BYTESPERPIXEL(picture.format) + 3) & ~size_t(3);
    return true;
}

// A row of the file as the picture's pixels, at `to`: palette indices of 1 and 4 bits (from `from`)
// widened to a byte each; other rows were read there as they are. False when an index names no
// entry of the palette.
bool widenRow(const RowPicture& picture, const Uint8* from, Uint8* to)
{
    const Uint32 bits = picture.bits;
    if (bits > 8)
        return true;
    if (bits < 8) {
        const Uint32 perByte = 8 / bits;
        const Uint32 mask = (1u << bits) - 1;
        for (int x = 0; x < picture.width; ++x) {
            const Uint32 shift = 8 - bits * (Uint32(x) % perByte + 1);
            to[x] = Uint8(from[Uint32(x) / perByte] >> shift & mask);
        }
        SDL_memset(to + picture.width, 0, picture.pitch - size_t(picture.width));
    }
    if (picture.colors < 256) {
        for (int x = 0; x < picture.width; ++x) {
            if (to[x] >= picture.colors)
                return false;
        }
    }
    return true;
}

// The picture of a RowPicture header, its rows read as they come from the held bytes and the
// source past them: the picture's memory grows with its rows, and the source is read up to the
// end of the last row.
SDL_Surface* readRows(ReadAhead& ahead, const sdl3::BmpExtent& extent, const RowPicture& picture)
{
    GrowingPixels pixels(picture.pitch * size_t(picture.height));
    Uint8* row = nullptr; // a file row, where the picture's row is wider
    const bool widened = picture.bits < 8;
    if (widened && !(row = static_cast<Uint8*>(SDL_malloc(SDL_max(picture.stride, picture.pitch))))) {
        SDL_OutOfMemory();
        return nullptr;
    }
    // A small picture's rows go where they belong at once; a large one's, whose memory grows with
    // them, in the file's order, turned over at the end where the file's first row is the last.
    const bool inPlace = pixels.allAtOnce();
    const char* why = nullptr;
    // A pixel out of the palette is told once the rows are found all there: the checks of a stream
    // with a size find the data short before the reader finds any pixel.
    bool outOfPalette = false;
    for (int y = 0; y < picture.height && !why; ++y) {
        Uint8* base = pixels.reach(picture.pitch * size_t(y + 1));
        if (!base) {
            why = "Out of memory";
            break;
        }
        const int into = inPlace && !picture.topDown ? picture.height - 1 - y : y;
        Uint8* to = base + picture.pitch * size_t(into);
        const Uint64 at = picture.rowsAt + Uint64(picture.stride) * Uint64(y);
        const size_t got = ahead.readAt(at, widened ? row : to, picture.stride);
        if (got < picture.stride) {
            // The rows end short: the checks of a stream with a size say so of the same data, where
            // its pixels are cut; where only the last row's padding is, widened rows load.
            const bool pixelsThere = sdl3::bmpExtentWithin(extent, at + got);
            if (!pixelsThere || !widened || y != picture.height - 1) {
                why = !pixelsThere ? "" : outOfPalette ? kTextOutOfPalette : "Error reading from datastream";
                break;
            }
            SDL_memset(row + got, 0, picture.stride - got);
        }
        outOfPalette = outOfPalette || !widenRow(picture, widened ? row : to, to);
    }
    if (!why && outOfPalette)
        why = kTextOutOfPalette;
    Uint8* base = pixels.reach(0);
    if (!why && !inPlace && !picture.topDown) {
        if (!row && !(row = static_cast<Uint8*>(SDL_malloc(picture.pitch))))
            why = "Out of memory";
        for (int y = 0; row && y < picture.height / 2; ++y) {
            Uint8* top = base + picture.pitch * size_t(y);
            Uint8* bottom = base + picture.pitch * size_t(picture.height - 1 - y);
            SDL_memcpy(row, top, picture.pitch);
            SDL_memcpy(top, bottom, picture.pitch);
            SDL_memcpy(bottom, row, picture.pitch);
        }
    }
    SDL_free(row);
    if (why) {
        if (*why)
            SDL_SetError("%s", why);
        return nullptr;
    }
    if (picture.opaqueWhenAlphaZero) {
        // 32-bit rows without masks whose alpha is 0 throughout are opaque.
        bool anyAlpha = false;
        for (int y = 0; y < picture.height && !anyAlpha; ++y) {
            const Uint8* line = base + picture.pitch * size_t(y);
            for (int x = 0; x < picture.width && !anyAlpha; ++x)
                anyAlpha = line[x * 4 + 3] != 0;
        }
        for (int y = 0; y < picture.height && !anyAlpha; ++y) {
            Uint8* line = base + picture.pitch * size_t(y);
            for (int x = 0; x < picture.width; ++x)
                line[x * 4 + 3] = 0xFF;
        }
    }
    SDL_Surface* surface = pixels.surface(picture.width, picture.height, picture.format, picture.pitch);
    if (!surface)
        return nullptr;
    if (picture.format == SDL_PIXELFORMAT_INDEX8) {
        SDL_Palette* palette = SDL_CreateSurfacePalette(surface);
        SDL_Color colors[256];
        const Uint32 count = SDL_min(picture.colors, 256u);
        for (Uint32 i = 0; palette && i < count; ++i) {
            const Uint8* entry = ahead.bytes() + picture.paletteAt + Uint64(i) * picture.entryBytes;
            colors[i] = SDL_Color { entry[2], entry[1], entry[0], SDL_ALPHA_OPAQUE };
        }
        if (!palette || !SDL_SetPaletteColors(palette, colors, 0, int(count))) {
            SDL_DestroySurface(surface);
            return nullptr;
        }
        palette->ncolors = int(count);
    }
    return surface;
}

// Where the bytes held ahead of a picture from a stream of unknown size end: past the information
// header, the masks a reader looks for right after a 40-byte one, and the palette.
Uint64 heldEnd(const Uint8* head, const sdl3::BmpExtent& extent)
{
    const Uint32 infoBytes = readLE32(head + 14);
    Uint64 end = extent.paletteEnd;
    if (infoBytes >= 40 && infoBytes != kOs2HeaderBytes) {
        // SDL2's reader looks for the masks of compression 3 at any depth; this file's for those of
        // compression 6 at 16 and 32 bits.
        const Uint32 compression = readLE32(head + 30);
        const Uint32 bits = Uint32(head[28]) | Uint32(head[29]) << 8;
        if (compression == kBitFields || (compression == kAlphaBitFields && (bits == 16 || bits == 32)))
            end = SDL_max(end, Uint64(kMasksAt + (compression == kAlphaBitFields || infoBytes >= 56 ? 16 : 12)));
    }
    return end;
}

// A stream whose size is unknown: its headers and palette are held and checked against what came
// (never read further than a picture within the bounds can need). Plain rows then come into the
// picture as they are read; other pictures have what their checks need held too, and the reader
// reads on from those bytes, and the source beyond them.
SDL_Surface* loadReadAhead(SDL_IOStream* src)
{
    ReadAhead ahead(src);
    // The file header and the information header's size, then the header as far as the checks
    // look, not past its end where it ends sooner.
    Uint64 headWant = kSizeFieldsEnd;
    const Uint64 first = ahead.take(kInfoSizeEnd);
    if (!isBmp(ahead.bytes(), size_t(first)))
        return nullptr;
    if (first >= kInfoSizeEnd)
        headWant = SDL_clamp(sdl3::kBmpFileHeaderBytes + Uint64(readLE32(ahead.bytes() + 14)), Uint64(kSizeFieldsEnd),
            Uint64(sdl3::kBmpHeadBytes));
    const size_t headLength = size_t(ahead.take(headWant));
    sdl3::BmpExtent extent;
    if (ahead.noMemory())
        return SDL_OutOfMemory(), nullptr;
    if (!isBmp(ahead.bytes(), headLength) || !sdl3::bmpHeaderAcceptable(ahead.bytes(), headLength, extent)
        || !sdl3::bmpExtentBounded(extent))
        return nullptr;
    ahead.limit(SDL_min(extent.readEnd, sdl3::kBmpFurthestExtent));
    const Uint64 headerHeld = ahead.take(heldEnd(ahead.bytes(), extent));
    if (ahead.noMemory())
        return SDL_OutOfMemory(), nullptr;
    const size_t headHeld = size_t(SDL_min(headerHeld, Uint64(sdl3::kBmpHeadBytes)));
    RowPicture rows;
    const bool ownRows = rowPictureOf(ahead.bytes(), headHeld, extent, rows);
    // Where the source ended first, the data is what came, as a file of those bytes would be. Rows
    // read into the picture are checked as they come.
    sdl3::BmpExtent before = extent;
    if (ownRows)
        before.dataEnd = SDL_min(before.dataEnd, before.paletteEnd);
    const Uint64 held = ahead.take(SDL_max(headerHeld, before.dataEnd));
    if (ahead.noMemory())
        return SDL_OutOfMemory(), nullptr;
    if (!sdl3::bmpExtentWithin(before, held))
        return nullptr;
    if (ownRows)
        return readRows(ahead, extent, rows);
    // SDL2's reader reads a palette of every entry a byte can name where the count is 0 or more
    // than the depth names (as at 2 bits, or run-length codes at 4), past the rows and codes it then
    // seeks back to: a pipe would lose the bytes after the picture. It is given the count the
    // checks took, which its palette is cut to anyway (unless its rows start before the count,
    // which it then reads as pixels).
    if (readLE32(ahead.bytes() + 14) >= 40 && extent.paletteEnd > extent.headerEnd
        && readLE32(ahead.bytes() + 10) >= kColorCountAt + 4)
        ahead.setField32(kColorCountAt, Uint32((extent.paletteEnd - extent.headerEnd) / 4));
    // The header's bytes again: taking more may have moved them.
    Uint8 head[sdl3::kBmpHeadBytes];
    SDL_memcpy(head, ahead.bytes(), headHeld);
    SDL_IOStream* stream = ahead.stream();
    if (!stream)
        return nullptr;
    SDL_Surface* surface = decode(stream, 0, -1, head, headHeld, extent);
    SDL_CloseIO(stream);
    if (!surface && ahead.noMemory())
        SDL_OutOfMemory();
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
    SDL_Surface* surface = nullptr;
    try {
        const Sint64 size = start >= 0 ? SDL_GetIOSize(src) : -1;
        surface = size > 0 && size >= start ? loadSized(src, start, size) : loadReadAhead(src);
    } catch (const std::bad_alloc&) {
        SDL_OutOfMemory(); // a C caller cannot take an exception
    }
    if (!surface && start >= 0) {
        // A refused picture leaves a stream that can seek where the reader found it, and the
        // error saying why.
        char why[512];
        SDL_strlcpy(why, SDL_GetError(), sizeof(why));
        if (SDL_TellIO(src) != start)
            SDL_SeekIO(src, start, SDL_IO_SEEK_SET);
        SDL_SetError("%s", why);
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
