// Images from and to BMP and PNG files and buffers. The kind of a file is told by its first bytes,
// never by its name.
#include "graphics/ImagePrivate.h"

#include "CMemoryManager.h"
#include "Log.h"
#include "Tool.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolvanex {

namespace {

// A failed load says why after the warning's own sentence, on the same line.
const char kTextNotLoaded[] = "\n[ImageMgr] Warning: '%s' image could not be loaded. %s.\n";
const char kTextNotDecoded[] = "\n[ImageMgr] Warning: '%s' image could not be loaded. Damaged or truncated %s (%s).\n";
const char kTextNotOpened[] = "\n[ImageMgr] Warning: '%s' image could not be loaded. The file did not open (%s).\n";
const char kWhyNoFile[] = "No such file";
const char kWhyEmpty[] = "The file is empty";
const char kWhyNotImage[] = "Not a PNG or BMP file";
const char kWhyUnknown[] = "no reason given";
const char kTextBufferFormat[] = "\n[ImageMgr] Error: image buffer format is not supported.\n";

// Below this size a buffer cannot hold a useful picture of either kind.
constexpr int kMinImageBufferBytes = 33;

const unsigned char kBmpMagic[] = { 'B', 'M' };
const unsigned char kPngMagic[] = { 0x89, 'P', 'N', 'G' };

// Bytes of a BMP file up to the end of its picture size, and up to the end of the usual
// 40-byte information header (depth, compression, palette count).
constexpr size_t kBmpHeadBytes = 26;
constexpr size_t kBmpInfoHeadBytes = 54;
const char kTextBmpTooShort[] = "BMP data too short for the picture it declares";
const char kTextBmpPalette[] = "BMP palette larger than its depth or its data allows";
const char kTextBmpRleShort[] = "BMP RLE data too short for its declared size";
const char kTextBmpRleDepth[]
    = "BMP RLE%u codes in a picture of %u bits per pixel, where they code %u-bit pictures only";
const char kTextBmpCompression[] = "BMP compression %u%s, which this reader does not decode";
const char kTextBmpInfoHeader[] = "BMP information header of %u bytes, which this reader does not decode";
const char kTextBmpInfoHeaderLong[] = "BMP information header of %u bytes, more than its data holds";

// Run-length coded rows (RLE8, RLE4) set at most 255 pixels with each 2-byte run, and blank the rest
// of a row with a 2-byte end of line; an end of picture or a jump blanks even more for as little.
// Up to this many pixels (any ordinary screen's picture) a few bytes may describe the whole; beyond
// them every row, or every 255 pixels where rows are shorter, must have its 2 bytes, so that a few
// bytes cannot make the decoder allocate a picture of hundreds of megabytes.
constexpr uint64_t kRleFreePixels = uint64_t(4096) * 4096;
constexpr uint64_t kRleRunPixels = 255;
constexpr uint64_t kRleCodeBytes = 2;

// The compressions of a BMP's information header. The decoder reads plain rows, rows of bit-field
// masks, and run-length codes at the one depth each is made for. It reads any other compression as
// if it were plain rows, after allocating the picture: those are refused from the header.
constexpr uint32_t kBmpPlain = 0;
constexpr uint32_t kBmpRle8 = 1;
constexpr uint32_t kBmpRle4 = 2;
constexpr uint32_t kBmpBitFields = 3;
constexpr uint32_t kBmpJpeg = 4;
constexpr uint32_t kBmpPng = 5;
constexpr uint32_t kBmpAlphaBitFields = 6;

const char* bmpCompressionName(uint32_t compression)
{
    switch (compression) {
    case kBmpJpeg:
        return " (JPEG)";
    case kBmpPng:
        return " (PNG)";
    default:
        return "";
    }
}

int32_t readI32(const unsigned char* at)
{
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

uint32_t readU16(const unsigned char* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }

// How far into its data a BMP's header says the decoder will read before it allocates the
// picture: to the end of its palette, and for uncompressed rows (plain or with bit-field masks,
// the only ones whose size is known in advance) to the end of its last row. Run-length rows of a
// large picture must reach at least as far as its size needs (see kRleFreePixels).
struct BmpExtent {
    uint64_t headerEnd = 0;
    uint64_t paletteEnd = 0;
    uint64_t dataEnd = 0;
    bool runLength = false; // dataEnd is the least run-length data the picture's size needs
};

// Whether a BMP's header describes a picture worth decoding: a size within the image bounds, a
// compression the decoder reads at the depth it is made for, and a palette its pixels can index.
// The decoder would otherwise allocate whatever a damaged or hostile header announces before it
// finds the data missing or undecodable. `head` holds the header's first `headLength` bytes;
// `extent` says where the data must reach (nothing when the header does not tell).
bool bmpHeaderAcceptable(const unsigned char* head, size_t headLength, BmpExtent& extent)
{
    extent = BmpExtent {};
    if (headLength < kBmpHeadBytes) {
        SDL_SetError("%s", kTextBmpTooShort);
        return false;
    }
    // The decoder reads the header's size unsigned: every size from 40 bytes up holds the usual fields.
    const uint32_t infoBytes = uint32_t(readI32(head + 14));
    const bool core = infoBytes == 12; // the old core header: 16-bit sizes, no compression
    if (!core && infoBytes < kBmpInfoHeadBytes - 14) {
        // Neither the core header nor one holding the usual fields: the decoder reads no size from
        // it, and the fields this check reads would lie past its end.
        SDL_SetError(kTextBmpInfoHeader, unsigned(infoBytes));
        return false;
    }
    // Whatever else it says, the data must hold the information header.
    extent.headerEnd = 14 + uint64_t(infoBytes);
    extent.paletteEnd = extent.dataEnd = extent.headerEnd;
    int64_t width = 0, height = 0;
    if (core) {
        width = readU16(head + 18);
        height = readU16(head + 20);
    } else {
        width = readI32(head + 18);
        height = readI32(head + 22);
    }
    if (height < 0)
        height = -height; // top-down rows
    char why[kImageSizeWhyBytes];
    if (!imageSizeAcceptable(width, height, "BMP", why)) {
        SDL_SetError("%s", why);
        return false;
    }
    if (headLength < (core ? 26u : kBmpInfoHeadBytes)) {
        // The decoder reads the fields past the end as zeros and allocates the picture before it
        // finds no rows: a header that says it holds all those fields but ends first is refused.
        if (!core && infoBytes >= kBmpInfoHeadBytes - 14) {
            SDL_SetError("%s", kTextBmpTooShort);
            return false;
        }
        return true; // a smaller header the decoder judges on its own
    }
    const uint32_t bits = readU16(head + (core ? 24 : 28));
    const uint32_t compression = core ? kBmpPlain : uint32_t(readI32(head + 30));
    const uint64_t colors = core ? 0 : uint32_t(readI32(head + 46));
    const bool plainRows
        = compression == kBmpPlain || compression == kBmpBitFields || compression == kBmpAlphaBitFields;
    const bool runLength = compression == kBmpRle8 || compression == kBmpRle4;
    if (!plainRows && !runLength) {
        SDL_SetError(kTextBmpCompression, compression, bmpCompressionName(compression));
        return false;
    }
    if (runLength && bits != (compression == kBmpRle8 ? 8u : 4u)) {
        const unsigned codedBits = compression == kBmpRle8 ? 8u : 4u;
        SDL_SetError(kTextBmpRleDepth, codedBits, bits, codedBits);
        return false;
    }
    if (bits == 0 || bits > 32)
        return true; // not a depth the decoder reads; it says so itself
    if (bits <= 8 && colors > (uint64_t(1) << bits)) {
        SDL_SetError("%s", kTextBmpPalette);
        return false;
    }
    const uint64_t entries = colors ? colors : bits <= 8 ? uint64_t(1) << bits : 0;
    extent.paletteEnd = extent.headerEnd + entries * (core ? 3 : 4);
    extent.dataEnd = extent.paletteEnd;
    if (plainRows) {
        // Rows are padded to 4 bytes; the last one needs only its pixels.
        const uint64_t pixelBytes = (uint64_t(width) * bits + 7) / 8;
        const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
        const uint32_t offset = uint32_t(readI32(head + 10));
        const uint64_t rowsAt = offset ? offset : extent.paletteEnd;
        extent.dataEnd = std::max(extent.dataEnd, rowsAt + rowBytes * uint64_t(height - 1) + pixelBytes);
    } else {
        const uint64_t pixels = uint64_t(width) * uint64_t(height);
        if (pixels > kRleFreePixels) {
            const uint64_t perCode = std::max<uint64_t>(kRleRunPixels, uint64_t(width));
            const uint64_t codes = (pixels - kRleFreePixels + perCode - 1) / perCode;
            const uint32_t offset = uint32_t(readI32(head + 10));
            const uint64_t rowsAt = offset ? offset : extent.paletteEnd;
            extent.dataEnd = std::max(extent.dataEnd, rowsAt + codes * kRleCodeBytes);
            extent.runLength = true;
        }
    }
    return true;
}

// Whether data of `totalLength` bytes reaches as far as the header says it must.
bool bmpExtentWithin(const BmpExtent& extent, uint64_t totalLength)
{
    if (extent.headerEnd > totalLength) {
        SDL_SetError(kTextBmpInfoHeaderLong, unsigned(extent.headerEnd - 14));
        return false;
    }
    if (extent.paletteEnd > totalLength) {
        SDL_SetError("%s", kTextBmpPalette);
        return false;
    }
    if (extent.dataEnd > totalLength) {
        SDL_SetError("%s", extent.runLength ? kTextBmpRleShort : kTextBmpTooShort);
        return false;
    }
    return true;
}

// A picture file opened once. Its first bytes tell the kind, and the decoder reads on through a
// stream over the same descriptor, served from one buffer: a file that fits the buffer is read
// whole with one call, a larger one in buffer-sized pieces.
class PictureFile
{
public:
    PictureFile() = default;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    ~PictureFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        CMem::free(m_buffer);
    }

    // Opens the file and reads its first bytes. Null on success, else why the file holds no
    // picture: missing, unreadable, a folder or empty.
    const char* open(const char* path)
    {
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return errno == ENOENT ? kWhyNoFile : std::strerror(errno);
        struct stat info {
        };
        if (::fstat(m_fd, &info) != 0)
            return std::strerror(errno);
        if (S_ISDIR(info.st_mode))
            return std::strerror(EISDIR);
        m_regular = S_ISREG(info.st_mode);
        m_size = m_regular && info.st_size > 0 ? uint64_t(info.st_size) : 0;
        // A file's status may understate what it holds (some system files say 0): the buffer
        // then just takes more reads.
        m_capacity
            = m_regular ? size_t(std::clamp<uint64_t>(m_size, kMinReadBytes, kReadBufferBytes)) : kReadBufferBytes;
        m_buffer = static_cast<unsigned char*>(CMem::alloc(m_capacity, MM_TVZ));
        if (!m_buffer)
            return std::strerror(ENOMEM);
        if (fill(0) < 0)
            return std::strerror(errno);
        return m_filled == 0 ? kWhyEmpty : nullptr;
    }

    const unsigned char* head() const { return m_buffer; }
    size_t headLength() const { return m_filled; }
    // The size from the file's status: 0 when unknown.
    uint64_t size() const { return m_size; }

    // Reads on from the file's start until the buffer holds `length` bytes or the file ends, for
    // a file whose size is unknown (a pipe, a FIFO): the buffer grows only as bytes arrive, so a
    // header announcing more than comes costs no more than what came. The bytes held, from which
    // the stream then reads first; what the file's end or an error left short of `length` is for
    // the caller to judge.
    uint64_t readAhead(uint64_t length)
    {
        if (m_bufferAt != 0)
            return m_filled;
        while (m_filled < length && m_filled == m_capacity) {
            const uint64_t grown = std::min<uint64_t>(length, uint64_t(m_capacity) * 2);
            if (grown > std::numeric_limits<size_t>::max())
                break;
            auto* larger = static_cast<unsigned char*>(CMem::realloc(m_buffer, size_t(grown), MM_TVZ));
            if (!larger)
                break;
            m_buffer = larger;
            m_capacity = size_t(grown);
            while (m_filled < m_capacity) {
                const ssize_t got = readAt(m_filled, m_buffer + m_filled, m_capacity - m_filled);
                if (got <= 0)
                    break;
                m_filled += size_t(got);
            }
        }
        return m_filled;
    }

    // A read-only stream at the file's start, for the caller to close before this object goes.
    SDL_IOStream* stream()
    {
        m_position = 0;
        SDL_IOStreamInterface calls {};
        calls.version = sizeof(calls);
        calls.size = streamSize;
        calls.seek = streamSeek;
        calls.read = streamRead;
        return SDL_OpenIO(&calls, this);
    }

private:
    static constexpr size_t kReadBufferBytes = 64 * 1024;
    static constexpr size_t kMinReadBytes = 256;

    // Reads at `offset`, moving the descriptor only when it is elsewhere: the bytes read, 0 at the
    // end, -1 on error (errno tells).
    ssize_t readAt(uint64_t offset, unsigned char* to, size_t length)
    {
        if (offset != m_descriptorAt) {
            if (offset > uint64_t(std::numeric_limits<off_t>::max()) || ::lseek(m_fd, off_t(offset), SEEK_SET) < 0)
                return -1;
            m_descriptorAt = offset;
        }
        ssize_t got = 0;
        do {
            got = ::read(m_fd, to, length);
        } while (got < 0 && errno == EINTR);
        if (got > 0)
            m_descriptorAt += uint64_t(got);
        return got;
    }

    // Fills the buffer with the bytes from `offset` on, up to its capacity or the end of the file.
    // The bytes held, or -1 when the first read failed.
    ssize_t fill(uint64_t offset)
    {
        m_bufferAt = offset;
        m_filled = 0;
        while (m_filled < m_capacity) {
            const ssize_t got = readAt(offset + m_filled, m_buffer + m_filled, m_capacity - m_filled);
            if (got < 0 && m_filled == 0)
                return -1;
            if (got <= 0)
                break;
            m_filled += size_t(got);
        }
        return ssize_t(m_filled);
    }

    size_t read(unsigned char* to, size_t length, SDL_IOStatus* status)
    {
        size_t done = 0;
        while (done < length) {
            if (m_position >= m_bufferAt && m_position - m_bufferAt < m_filled) {
                const size_t at = size_t(m_position - m_bufferAt);
                const size_t count = std::min(length - done, m_filled - at);
                std::memcpy(to + done, m_buffer + at, count);
                done += count;
                m_position += count;
                continue;
            }
            const ssize_t got = fill(m_position);
            if (got > 0)
                continue;
            if (got < 0) {
                *status = SDL_IO_STATUS_ERROR;
                SDL_SetError("Error reading from file: %s", std::strerror(errno));
            } else {
                *status = SDL_IO_STATUS_EOF;
            }
            break;
        }
        return done;
    }

    static Sint64 SDLCALL streamSize(void* userdata)
    {
        const auto* file = static_cast<const PictureFile*>(userdata);
        if (!file->m_regular)
            return SDL_Unsupported(), -1;
        return Sint64(file->m_size);
    }

    static Sint64 SDLCALL streamSeek(void* userdata, Sint64 offset, SDL_IOWhence whence)
    {
        auto* file = static_cast<PictureFile*>(userdata);
        Sint64 origin = 0;
        if (whence == SDL_IO_SEEK_CUR) {
            origin = Sint64(file->m_position);
        } else if (whence == SDL_IO_SEEK_END) {
            if (!file->m_regular)
                return SDL_Unsupported(), -1;
            origin = Sint64(file->m_size);
        }
        Sint64 target = 0;
        if (__builtin_add_overflow(origin, offset, &target) || target < 0)
            return SDL_SetError("Could not seek in file: %s", std::strerror(EINVAL)), -1;
        file->m_position = uint64_t(target); // reads find the bytes there, from the buffer or the file
        return target;
    }

    static size_t SDLCALL streamRead(void* userdata, void* ptr, size_t size, SDL_IOStatus* status)
    {
        return static_cast<PictureFile*>(userdata)->read(static_cast<unsigned char*>(ptr), size, status);
    }

    int m_fd = -1;
    bool m_regular = false;
    uint64_t m_size = 0;
    unsigned char* m_buffer = nullptr; // booked to the engine
    size_t m_capacity = 0;
    uint64_t m_bufferAt = 0; // file offset of the buffer's first byte
    size_t m_filled = 0; // bytes of the file the buffer holds
    uint64_t m_position = 0; // the stream's position
    uint64_t m_descriptorAt = 0; // where the descriptor's own offset stands
};

string withSlashes(const string& path)
{
    string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool fileStartsWith(const string& path, const unsigned char* magic, size_t length)
{
    const string clean = withSlashes(path);
    const int fd = ::open(clean.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[4] = {};
    const ssize_t got = ::read(fd, head, length);
    ::close(fd);
    return got == ssize_t(length) && std::memcmp(head, magic, length) == 0;
}

// The path with ".ext" appended unless the text after its last "." is exactly ext.
string withExtension(const string& path, const char* ext)
{
    string out = withSlashes(path);
    bool has = false;
    if (Tool* tool = Internal::toolBox()) {
        has = tool->fileCheckExtension(out, ext);
    } else {
        const size_t dot = out.rfind('.');
        has = dot != string::npos && out.compare(dot + 1, string::npos, ext) == 0;
    }
    if (!has) {
        out += '.';
        out += ext;
    }
    return out;
}

// SDL's error text, or a stand-in when a decoder left none.
const char* sdlWhy()
{
    const char* why = SDL_GetError();
    return why && why[0] ? why : kWhyUnknown;
}

} // namespace

bool imageSizeAcceptable(int64_t width, int64_t height, const char* kind, char* why)
{
    const long long w = width, h = height;
    if (width <= 0 || height <= 0) {
        if (why)
            std::snprintf(why, kImageSizeWhyBytes, "%s picture with an empty side", kind);
        return false;
    }
    if (width > kImageMaxSide || height > kImageMaxSide) {
        if (why)
            std::snprintf(why, kImageSizeWhyBytes, "%s picture of %lld x %lld pixels, a side longer than %lld pixels",
                kind, w, h, static_cast<long long>(kImageMaxSide));
        return false;
    }
    if (uint64_t(width) * uint64_t(height) > kImageMaxPixels) {
        if (why)
            std::snprintf(why, kImageSizeWhyBytes,
                "%s picture of %lld x %lld pixels, more than the %llu (16384 x 16384) a picture may hold", kind, w, h,
                static_cast<unsigned long long>(kImageMaxPixels));
        return false;
    }
    return true;
}

bool ImageMgr::isBMP(const string& path) const { return fileStartsWith(path, kBmpMagic, sizeof(kBmpMagic)); }

bool ImageMgr::isPNG(const string& path) const { return fileStartsWith(path, kPngMagic, sizeof(kPngMagic)); }

int ImageMgr::loadFromFile(const string& path, const string& name)
{
    if (path.empty())
        return IMG_BAD_ARGUMENT;
    const bool backslashed = path.find('\\') != string::npos;
    const string slashed = backslashed ? withSlashes(path) : string();
    const string& clean = backslashed ? slashed : path;
    string imageName = name;
    if (imageName.empty()) {
        if (Tool* tool = Internal::toolBox())
            tool->fileGetName(clean, imageName);
    }
    if (PIMPL_M::checkString(imageName, kNameMaxLen, false) < 0)
        return IMG_BAD_NAME;

    SDL_Surface* surface = nullptr;
    {
        PictureFile file;
        if (const char* why = file.open(clean.c_str())) {
            Internal::logMsg(LL_WARNING, kTextNotLoaded, clean.c_str(), why);
            return IMG_NO_SURFACE;
        }
        const unsigned char* head = file.head();
        const size_t headLength = file.headLength();
        if (headLength >= sizeof(kBmpMagic) && std::memcmp(head, kBmpMagic, sizeof(kBmpMagic)) == 0) {
            SDL_ClearError();
            BmpExtent extent;
            // Without a size to hold the header against, the data it needs is read first.
            if (bmpHeaderAcceptable(head, headLength, extent)
                && bmpExtentWithin(extent, file.size() ? file.size() : file.readAhead(extent.dataEnd))) {
                if (SDL_IOStream* stream = file.stream()) {
                    surface = SDL_LoadBMP_IO(stream, false);
                    SDL_CloseIO(stream);
                }
            }
            if (!surface) {
                Internal::logMsg(LL_WARNING, kTextNotDecoded, clean.c_str(), "BMP", sdlWhy());
                return IMG_BMP_NOT_DECODED;
            }
        } else if (headLength >= sizeof(kPngMagic) && std::memcmp(head, kPngMagic, sizeof(kPngMagic)) == 0) {
            SDL_IOStream* stream = file.stream();
            if (!stream) {
                Internal::logMsg(LL_WARNING, kTextNotOpened, clean.c_str(), sdlWhy());
                return IMG_PNG_NOT_OPENED;
            }
            char why[kPngWhyBytes];
            surface = loadPngTellingWhy(stream, why);
            SDL_CloseIO(stream);
            if (!surface) {
                Internal::logMsg(LL_WARNING, kTextNotDecoded, clean.c_str(), "PNG", why[0] ? why : kWhyUnknown);
                return IMG_PNG_NOT_DECODED;
            }
        } else {
            Internal::logMsg(LL_WARNING, kTextNotLoaded, clean.c_str(), kWhyNotImage);
            return IMG_NO_SURFACE;
        }
    }
    // The decoded surface becomes the image's own: a picture near the size limit is held once.
    return m_priv->finalizeLoading(this, surface, imageName, true);
}

int ImageMgr::loadFromBuffer(const void* data, int size, const string& name)
{
    string imageName = name;
    if (PIMPL_M::checkString(imageName, kNameMaxLen, true) < 0)
        return IMG_BAD_ARGUMENT;
    if (!data || size < kMinImageBufferBytes)
        return IMG_BAD_NAME;
    SDL_IOStream* stream = SDL_IOFromConstMem(data, size_t(size));
    if (!stream)
        return IMG_NO_SURFACE;
    SDL_Surface* surface = nullptr;
    if (std::memcmp(data, kBmpMagic, sizeof(kBmpMagic)) == 0) {
        BmpExtent extent;
        if (bmpHeaderAcceptable(static_cast<const unsigned char*>(data), size_t(size), extent)
            && bmpExtentWithin(extent, uint64_t(size)))
            surface = SDL_LoadBMP_IO(stream, false);
    } else if (std::memcmp(data, kPngMagic, sizeof(kPngMagic)) == 0)
        surface = LoadPNG_IO(stream);
    SDL_CloseIO(stream);
    if (!surface) {
        Internal::logMsg(LL_ERROR, kTextBufferFormat);
        return IMG_REFUSED;
    }
    // The decoded surface becomes the image's own: a picture near the size limit is held once.
    return m_priv->finalizeLoading(this, surface, imageName, true);
}

bool Image::saveToBMP(const string& path)
{
    if (!m_priv->surface || path.empty())
        return false;
    const string file = withExtension(path, "bmp");
    return SDL_SaveBMP(m_priv->surface, file.c_str());
}

bool Image::saveToPNG(const string& path)
{
    if (!m_priv->surface || path.empty())
        return false;
    const string file = withExtension(path, "png");
    SDL_IOStream* stream = SDL_IOFromFile(file.c_str(), "wb");
    if (!stream)
        return false;
    const int result = SavePNG_RW(m_priv->surface, stream);
    SDL_CloseIO(stream);
    return result == PNG_SAVE_OK;
}

} // namespace Tolvanex
