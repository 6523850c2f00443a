// Fuzzes the layer's own BMP reader as a game reaches it: SDL_LoadBMP_IO over memory, whose size
// the reader knows, and over a stream that does not tell its size and hands out a few bytes a
// read, as a pipe does. Whatever a header declares, nothing near its size is made for data that
// cannot fill it, and both streams give the same answer, pixel for pixel.
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A stream over the input without a size, handing out at most 7 bytes a read.
struct Trickle {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

SDL_IOStream* trickleStream(Trickle& source)
{
    SDL_IOStreamInterface calls {};
    calls.version = sizeof(calls);
    calls.read = [](void* user, void* to, size_t length, SDL_IOStatus* status) {
        auto* from = static_cast<Trickle*>(user);
        const size_t count = std::min({ length, from->size - from->at, size_t(7) });
        if (count > 0)
            std::memcpy(to, from->data + from->at, count);
        from->at += count;
        if (count == 0)
            *status = SDL_IO_STATUS_EOF;
        return count;
    };
    return SDL_OpenIO(&calls, &source);
}

// A picture made from `size` bytes holds no more than those bytes can describe: run-length codes
// blank at most 4096 x 4096 pixels for nothing, and every further row costs its 2 bytes.
void checkPicture(const SDL_Surface* surface, size_t size)
{
    if (!surface)
        return;
    if (surface->w <= 0 || surface->h <= 0)
        __builtin_trap();
    const uint64_t pixels = uint64_t(surface->w) * uint64_t(surface->h);
    constexpr uint64_t kFreePixels = uint64_t(4096) * 4096;
    const uint64_t perCode = std::max<uint64_t>(255, uint64_t(surface->w));
    if (pixels > kFreePixels && (pixels - kFreePixels) / perCode * 2 > size)
        __builtin_trap();
}

// Whether two pictures read from the same bytes are the same: size, format and every row's pixels.
bool samePicture(SDL_Surface* a, SDL_Surface* b)
{
    if (a->w != b->w || a->h != b->h || a->format != b->format)
        return false;
    const size_t rowBytes = size_t(a->w) * SDL_BYTESPERPIXEL(a->format);
    for (int y = 0; y < a->h; ++y) {
        if (std::memcmp(static_cast<const uint8_t*>(a->pixels) + size_t(y) * size_t(a->pitch),
                static_cast<const uint8_t*>(b->pixels) + size_t(y) * size_t(b->pitch), rowBytes)
            != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    SDL_Surface* fromMemory = SDL_LoadBMP_IO(SDL_IOFromConstMem(data, size), true);
    checkPicture(fromMemory, size);
    Trickle trickle { data, size };
    SDL_Surface* fromPipe = SDL_LoadBMP_IO(trickleStream(trickle), true);
    checkPicture(fromPipe, size);
    if ((fromMemory == nullptr) != (fromPipe == nullptr))
        __builtin_trap();
    if (fromMemory && fromPipe && !samePicture(fromMemory, fromPipe))
        __builtin_trap();
    SDL_DestroySurface(fromMemory);
    SDL_DestroySurface(fromPipe);
    return 0;
}
