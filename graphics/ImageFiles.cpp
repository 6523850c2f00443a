// Images from and to BMP and PNG files and buffers. The kind of a file is told by its first bytes,
// never by its name.
#include "graphics/ImagePrivate.h"

#include "Log.h"
#include "Tool.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Tolvanex {

namespace {

const char kTextNotLoaded[] = "\n[ImageMgr] Warning: '%s' image could not be loaded.\n";
const char kTextBufferFormat[] = "\n[ImageMgr] Error: image buffer format is not supported.\n";

// Below this size a buffer cannot hold a useful picture of either kind.
constexpr int kMinImageBufferBytes = 33;

const unsigned char kBmpMagic[] = {'B', 'M'};
const unsigned char kPngMagic[] = {0x89, 'P', 'N', 'G'};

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

} // namespace

bool ImageMgr::isBMP(const string& path) const
{
    return fileStartsWith(path, kBmpMagic, sizeof(kBmpMagic));
}

bool ImageMgr::isPNG(const string& path) const
{
    return fileStartsWith(path, kPngMagic, sizeof(kPngMagic));
}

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
        surface = SDL_LoadBMP(clean.c_str());
        if (!surface)
            return IMG_BMP_NOT_DECODED;
    } else if (isPNG(clean)) {
        SDL_IOStream* stream = SDL_IOFromFile(clean.c_str(), "rb");
        if (!stream)
            return IMG_PNG_NOT_OPENED;
        surface = LoadPNG_IO(stream);
        SDL_CloseIO(stream);
        if (!surface)
            return IMG_PNG_NOT_DECODED;
    } else {
        Internal::logMsg(LL_WARNING, kTextNotLoaded, clean.c_str());
        return IMG_NO_SURFACE;
    }
    const int result = m_priv->finalizeLoading(this, surface, imageName);
    SDL_DestroySurface(surface);
    return result;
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
        surface = SDL_LoadBMP_IO(stream, false);
    else if (std::memcmp(data, kPngMagic, sizeof(kPngMagic)) == 0)
        surface = LoadPNG_IO(stream);
    SDL_CloseIO(stream);
    if (!surface) {
        Internal::logMsg(LL_ERROR, kTextBufferFormat);
        return IMG_REFUSED;
    }
    const int result = m_priv->finalizeLoading(this, surface, imageName);
    SDL_DestroySurface(surface);
    return result;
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
