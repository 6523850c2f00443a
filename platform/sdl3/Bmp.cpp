// BMP files through SDL3 I/O streams: SDL2's BMP reader and writer run over an SDL2 stream whose
// callbacks forward to the SDL3 one.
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

} // namespace

SDL_Surface* SDL_LoadBMP_IO(SDL_IOStream* src, bool closeio)
{
    if (!src) {
        SDL_InvalidParamError("src");
        return nullptr;
    }
    SDL_Surface* surface = nullptr;
    if (sdl2::SDL_RWops* rw = forwardingStream(src)) {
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
