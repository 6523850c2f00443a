// Raw surface pixels and the software line.
#include "graphics/GFXPrivate.h"

#include <SDL3/SDL_pixels.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Tolvanex::Internal {

namespace {

// A rounded coordinate inside 0..limit-1, or false (non-finite values included).
bool insideIndex(float value, int limit, int& index)
{
    // SDL_roundf rounds halves away from zero, so 2.5 picks index 3 and -0.4 rounds to -0, which
    // passes as index 0. The test is negated so that NaN, for which every comparison is false, is
    // rejected. Infinities fall outside the range too.
    const float rounded = SDL_roundf(value);
    if (!(rounded >= 0.0f && rounded < float(limit)))
        return false;
    index = int(rounded);
    return true;
}

// The byte offsets of a 3-byte pixel's channels follow their shifts in the packed value.
void put3(Uint8* at, Uint32 pixel, const SDL_PixelFormatDetails& details, bool withAlpha)
{
    // A channel's byte is the one its shift points into. With an Rshift of 16, red's low 8 bits go
    // to at[2]. Alpha, the fourth entry, is written only when withAlpha is set.
    const Uint8 bits[4] = { details.Rbits, details.Gbits, details.Bbits, details.Abits };
    const Uint8 shifts[4] = { details.Rshift, details.Gshift, details.Bshift, details.Ashift };
    for (int channel = 0; channel < (withAlpha ? 4 : 3); ++channel) {
        if (bits[channel] == 0)
            continue; // a channel the format lacks has no byte of its own
        at[shifts[channel] / 8] = Uint8(pixel >> shifts[channel]);
    }
}

// Writes one pixel of 1 to 4 bytes at the given address. Any other size writes nothing. A 3-byte
// pixel also writes nothing when the format details are null.
void putPixel(Uint8* at, int bytesPerPixel, Uint32 pixel, const SDL_PixelFormatDetails* details, bool withAlpha)
{
    switch (bytesPerPixel) {
    case 1:
        *at = Uint8(pixel);
        break;
    case 2:
        *reinterpret_cast<Uint16*>(at) = Uint16(pixel);
        break;
    case 3:
        if (details)
            put3(at, pixel, *details, withAlpha);
        break;
    case 4:
        *reinterpret_cast<Uint32*>(at) = pixel;
        break;
    default:
        break;
    }
}

} // namespace

// m_ok starts as whether there is a surface at all, and a surface that needs no lock counts as
// locked. m_unlock is set only when this object took the lock itself, so the destructor releases
// exactly that lock.
SurfaceLock::SurfaceLock(SDL_Surface* surface)
    : m_surface(surface)
    , m_ok(surface != nullptr)
    , m_unlock(false)
{
    if (m_ok && SDL_MUSTLOCK(surface)) {
        m_ok = SDL_LockSurface(surface);
        m_unlock = m_ok;
    }
}

SurfaceLock::~SurfaceLock()
{
    if (m_unlock)
        SDL_UnlockSurface(m_surface);
}

bool setSurfacePixel(float x, float y, Uint32 pixel, SDL_Surface* surface)
{
    int px = 0, py = 0;
    // A missing pixel buffer, or a coordinate outside the surface after rounding, returns false
    // before any address is formed. The offset is worked out in size_t so that row times pitch
    // cannot overflow an int.
    if (!surface || !surface->pixels || !insideIndex(x, surface->w, px) || !insideIndex(y, surface->h, py))
        return false;
    const int bytesPerPixel = SDL_BYTESPERPIXEL(surface->format);
    Uint8* at = static_cast<Uint8*>(surface->pixels) + size_t(py) * size_t(surface->pitch)
        + size_t(px) * size_t(bytesPerPixel);
    // The alpha byte is written here, unlike in lineSW.
    putPixel(at, bytesPerPixel, pixel, SDL_GetPixelFormatDetails(surface->format), true);
    return true;
}

Uint32 getSurfacePixel(float x, float y, SDL_Surface* surface)
{
    int px = 0, py = 0;
    if (!surface || !surface->pixels || !insideIndex(x, surface->w, px) || !insideIndex(y, surface->h, py))
        return 0;
    const int bytesPerPixel = SDL_BYTESPERPIXEL(surface->format);
    const Uint8* at = static_cast<const Uint8*>(surface->pixels) + size_t(py) * size_t(surface->pitch)
        + size_t(px) * size_t(bytesPerPixel);
    // The raw packed value comes back unconverted. A 3-byte pixel is rebuilt from the byte at each
    // present channel's shift / 8, mirroring put3, and returns 0 without format details.
    switch (bytesPerPixel) {
    case 1:
        return *at;
    case 2:
        return *reinterpret_cast<const Uint16*>(at);
    case 3: {
        const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(surface->format);
        if (!details)
            return 0;
        const Uint8 bits[4] = { details->Rbits, details->Gbits, details->Bbits, details->Abits };
        const Uint8 shifts[4] = { details->Rshift, details->Gshift, details->Bshift, details->Ashift };
        Uint32 value = 0;
        for (int channel = 0; channel < 4; ++channel) {
            if (bits[channel] != 0)
                value |= Uint32(at[shifts[channel] / 8]) << shifts[channel];
        }
        return value;
    }
    case 4:
        return *reinterpret_cast<const Uint32*>(at);
    default:
        return 0;
    }
}

void lineSW(SDL_Surface* surface, float x1, float y1, float x2, float y2, Uint32 pixel)
{
    if (!surface || !surface->pixels)
        return;
    SDL_Rect clip {};
    SDL_GetSurfaceClipRect(surface, &clip);
    // An empty clip rectangle has no edge to move the ends onto.
    if (clip.w <= 0 || clip.h <= 0)
        return;
    // The bounds are inclusive: a clip at x 10 with width 5 covers columns 10 to 14.
    const int left = clip.x, right = clip.x + clip.w - 1;
    const int top = clip.y, bottom = clip.y + clip.h - 1;
    // Rounded, then moved onto the clip rectangle (NaN counts as 0).
    auto clampTo = [](float v, int lo, int hi) { return clampedInt(SDL_roundf(v), lo, hi); };
    // Each coordinate is clamped on its own. On a clip starting at column 0, an end at (-5, 3)
    // becomes (0, 3).
    int x = clampTo(x1, left, right), y = clampTo(y1, top, bottom);
    const int endX = clampTo(x2, left, right), endY = clampTo(y2, top, bottom);

    // The lock is taken only after the cheap checks, and nothing is drawn if it fails.
    SurfaceLock lock(surface);
    if (!lock.locked())
        return;
    // The walk draws count + 1 pixels, both ends included, stepping the major axis every pixel.
    // The minor axis steps when the error, which starts at count / 2, reaches count. For (0,0) to
    // (4,2) it lights (0,0), (1,1), (2,1), (3,2) and (4,2). A zero-length line lights one pixel.
    const int distanceX = std::abs(endX - x), distanceY = std::abs(endY - y);
    const int stepX = endX >= x ? 1 : -1, stepY = endY >= y ? 1 : -1;
    const bool majorX = distanceX >= distanceY;
    const int count = majorX ? distanceX : distanceY;
    const int minorIncrement = majorX ? distanceY : distanceX;
    int error = count / 2;

    const int bytesPerPixel = SDL_BYTESPERPIXEL(surface->format);
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(surface->format);
    Uint8* pixels = static_cast<Uint8*>(surface->pixels);
    for (int i = 0; i <= count; ++i) {
        putPixel(pixels + size_t(y) * size_t(surface->pitch) + size_t(x) * size_t(bytesPerPixel), bytesPerPixel, pixel,
            details, false);
        if (majorX)
            x += stepX;
        else
            y += stepY;
        error += minorIncrement;
        if (error >= count) {
            if (majorX)
                y += stepY;
            else
                x += stepX;
            error -= count;
        }
    }
}

} // namespace Tolvanex::Internal
