// Images from and to BMP and PNG files and buffers. The kind of a file is told by its first bytes,
// never by its name.
#include "graphics/ImagePrivate.h"

#include "Log.h"
#include "Tool.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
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

// Pictures larger than this on a side are refused before a decoder allocates for them.
constexpr int32_t kMaxBmpSide = 16384;
// Bytes of a BMP file up to the end of its picture size, and up to the end of the usual
// 40-byte information header (depth, compression, palette count).
constexpr size_t kBmpHeadBytes = 26;
constexpr size_t kBmpInfoHeadBytes = 54;
const char kTextBmpTooShort[] = "BMP data too short for the picture it declares";
const char kTextBmpPalette[] = "BMP palette larger than its depth or its data allows";
const char kTextBmpSide[] = "BMP picture with an empty side or one beyond 16384 pixels";

int32_t readI32(const unsigned char* at)
{
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

uint32_t readU16(const unsigned char* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }

// Whether a BMP's header describes a picture worth decoding: a size within the limit, a palette
// its pixels can index, and, for uncompressed rows, a palette and rows that lie within the data.
// The decoder would otherwise allocate whatever a damaged or hostile header announces before it
// finds the data missing. `head` holds the first `headLength` bytes of `totalLength`.
bool bmpSizeAcceptable(const unsigned char* head, size_t headLength, uint64_t totalLength)
{
    if (headLength < kBmpHeadBytes) {
        SDL_SetError("%s", kTextBmpTooShort);
        return false;
    }
    const int32_t infoBytes = readI32(head + 14);
    const bool core = infoBytes == 12; // the old core header: 16-bit sizes, no compression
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
    if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) {
        SDL_SetError("%s", kTextBmpSide);
        return false;
    }
    if (headLength < (core ? 26u : kBmpInfoHeadBytes))
        return true; // the decoder refuses a header cut short on its own
    const uint32_t bits = readU16(head + (core ? 24 : 28));
    const uint32_t compression = core ? 0 : uint32_t(readI32(head + 30));
    const uint64_t colors = core ? 0 : uint32_t(readI32(head + 46));
    if (bits == 0 || bits > 32)
        return true; // not a depth the decoder reads; it says so itself
    if (bits <= 8 && colors > (uint64_t(1) << bits)) {
        SDL_SetError("%s", kTextBmpPalette);
        return false;
    }
    const uint64_t entries = colors ? colors : bits <= 8 ? uint64_t(1) << bits : 0;
    const uint64_t paletteEnd = 14 + uint64_t(uint32_t(infoBytes)) + entries * (core ? 3 : 4);
    if (paletteEnd > totalLength) {
        SDL_SetError("%s", kTextBmpPalette);
        return false;
    }
    // Rows are padded to 4 bytes; the last one needs only its pixels. Only uncompressed rows
    // (plain or with bit-field masks) have a size known in advance.
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (uncompressed) {
        const uint64_t pixelBytes = (uint64_t(width) * bits + 7) / 8;
        const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
        const uint32_t offset = uint32_t(readI32(head + 10));
        const uint64_t rowsAt = offset ? offset : paletteEnd;
        if (rowsAt + rowBytes * uint64_t(height - 1) + pixelBytes > totalLength) {
            SDL_SetError("%s", kTextBmpTooShort);
            return false;
        }
    }
    return true;
}

bool bmpFileSizeAcceptable(const string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SDL_SetError("%s", std::strerror(errno));
        return false;
    }
    unsigned char head[kBmpInfoHeadBytes] = {};
    const ssize_t got = ::read(fd, head, sizeof(head));
    struct stat info {
    };
    const bool sized = ::fstat(fd, &info) == 0;
    ::close(fd);
    return got > 0 && sized && bmpSizeAcceptable(head, size_t(got), uint64_t(info.st_size));
}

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

// Why a file that starts as neither kind holds no picture: missing, unreadable, empty, or some
// other kind of file.
const char* whyNoImage(const string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? kWhyNoFile : std::strerror(errno);
    struct stat info {
    };
    const int statResult = ::fstat(fd, &info);
    const int statError = errno;
    ::close(fd);
    if (statResult != 0)
        return std::strerror(statError);
    if (S_ISDIR(info.st_mode))
        return std::strerror(EISDIR);
    return info.st_size == 0 ? kWhyEmpty : kWhyNotImage;
}

// SDL's error text, or a stand-in when a decoder left none.
const char* sdlWhy()
{
    const char* why = SDL_GetError();
    return why && why[0] ? why : kWhyUnknown;
}

} // namespace

bool ImageMgr::isBMP(const string& path) const { return fileStartsWith(path, kBmpMagic, sizeof(kBmpMagic)); }

bool ImageMgr::isPNG(const string& path) const { return fileStartsWith(path, kPngMagic, sizeof(kPngMagic)); }

int ImageMgr::loadFromFile(const string& path, const string& name)
{
    if (path.empty())
        return IMG_BAD_ARGUMENT;
    const string clean = withSlashes(path);
    string imageName = name;
    if (imageName.empty()) {
        if (Tool* tool = Internal::toolBox())
            tool->fileGetName(clean, imageName);
    }
    if (PIMPL_M::checkString(imageName, kNameMaxLen, false) < 0)
        return IMG_BAD_NAME;

    SDL_Surface* surface = nullptr;
    if (isBMP(clean)) {
        SDL_ClearError();
        if (bmpFileSizeAcceptable(clean))
            surface = SDL_LoadBMP(clean.c_str());
        if (!surface) {
            Internal::logMsg(LL_WARNING, kTextNotDecoded, clean.c_str(), "BMP", sdlWhy());
            return IMG_BMP_NOT_DECODED;
        }
    } else if (isPNG(clean)) {
        SDL_IOStream* stream = SDL_IOFromFile(clean.c_str(), "rb");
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
        Internal::logMsg(LL_WARNING, kTextNotLoaded, clean.c_str(), whyNoImage(clean));
        return IMG_NO_SURFACE;
    }
    // The decoded surface becomes the image's own: a picture near the side limit is held once.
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
        if (bmpSizeAcceptable(static_cast<const unsigned char*>(data), size_t(size), uint64_t(size)))
            surface = SDL_LoadBMP_IO(stream, false);
    } else if (std::memcmp(data, kPngMagic, sizeof(kPngMagic)) == 0)
        surface = LoadPNG_IO(stream);
    SDL_CloseIO(stream);
    if (!surface) {
        Internal::logMsg(LL_ERROR, kTextBufferFormat);
        return IMG_REFUSED;
    }
    // The decoded surface becomes the image's own: a picture near the side limit is held once.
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
