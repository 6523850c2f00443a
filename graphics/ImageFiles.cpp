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
            // The reader checks the header against the file's size, or reads a pipe's data ahead
            // as far as the picture needs, before it makes the picture.
            if (SDL_IOStream* stream = file.stream()) {
                surface = SDL_LoadBMP_IO(stream, false);
                SDL_CloseIO(stream);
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
    if (std::memcmp(data, kBmpMagic, sizeof(kBmpMagic)) == 0)
        surface = SDL_LoadBMP_IO(stream, false); // which checks the header before it makes the picture
    else if (std::memcmp(data, kPngMagic, sizeof(kPngMagic)) == 0)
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
