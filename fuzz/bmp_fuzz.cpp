// Fuzzes the layer's own BMP reader as a game reaches it: SDL_LoadBMP_IO over memory, whose size
// the reader knows, and over a stream that does not tell its size and hands out a few bytes a
// read, as a pipe does. Whatever a header declares, nothing near its size is made for data that
// cannot fill it, and both streams give the same answer, palette and pixels.
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// Whether `size` bytes can describe a picture of w x h pixels: run-length codes blank at most
// 4096 x 4096 pixels for nothing, and every further row, or 255 pixels of a shorter one, costs 2 bytes.
bool describable(uint64_t w, uint64_t h, size_t size)
{
    constexpr uint64_t kFreePixels = uint64_t(4096) * 4096;
    const uint64_t pixels = w * h;
    return pixels <= kFreePixels || (pixels - kFreePixels) / std::max<uint64_t>(255, w) * 2 <= size;
}

// A picture made from `size` bytes holds no more than those bytes can describe.
void checkPicture(const SDL_Surface* surface, size_t size)
{
    if (!surface)
        return;
    if (surface->w <= 0 || surface->h <= 0 || !describable(uint64_t(surface->w), uint64_t(surface->h), size))
        __builtin_trap();
}

// Whether the input declares a run-length picture beyond the free pixels that its bytes may well
// describe: the reader then rightly makes a picture of up to a gigabyte, which takes a good part
// of a second to clear twice and would leave the fuzzer little time for anything else. Such
// pictures are left out; the smaller inputs that declare them are still read, and must be refused.
bool largeRunLengthPicture(const uint8_t* data, size_t size)
{
    constexpr size_t kFieldsEnd = 34;
    constexpr uint32_t kRle8 = 1, kRle4 = 2;
    if (size < kFieldsEnd)
        return false;
    const auto read32 = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16
            | uint32_t(data[at + 3]) << 24;
    };
    const uint32_t compression = read32(30);
    if (read32(14) == 12 || (compression != kRle8 && compression != kRle4))
        return false;
    const int64_t w = int32_t(read32(18));
    const int64_t h = std::abs(int64_t(int32_t(read32(22))));
    constexpr int64_t kFreePixels = int64_t(4096) * 4096;
    return w > 0 && w * h > kFreePixels && describable(uint64_t(w), uint64_t(h), size);
}

// Whether two pictures read from the same bytes are the same: size, format, palette and every
// row's pixels.
bool samePicture(SDL_Surface* a, SDL_Surface* b)
{
    if (a->w != b->w || a->h != b->h || a->format != b->format)
        return false;
    const SDL_Palette* paletteA = SDL_GetSurfacePalette(a);
    const SDL_Palette* paletteB = SDL_GetSurfacePalette(b);
    if ((paletteA == nullptr) != (paletteB == nullptr))
        return false;
    if (paletteA
        && (paletteA->ncolors != paletteB->ncolors
            || std::memcmp(paletteA->colors, paletteB->colors, sizeof(SDL_Color) * size_t(paletteA->ncolors)) != 0))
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
    if (size > (1u << 20) || largeRunLengthPicture(data, size))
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
