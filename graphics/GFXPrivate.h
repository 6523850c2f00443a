// The software side of drawing: raw surface pixels and the surface line, shared by the primitives,
// the image filters and the sprite frame checks.
#pragma once
#include "GFX.h"

#include <SDL3/SDL_surface.h>

#include <climits>

namespace Tolvanex::Internal {

// The value truncated toward zero, saturated at the int range; NaN gives 0. For coordinates, radii
// and sizes a caller may set to anything.
inline int saturatingInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// The surface must be locked where it needs it. Outside the surface: false / 0.
bool setSurfacePixel(float x, float y, Uint32 pixel, SDL_Surface* surface);
Uint32 getSurfacePixel(float x, float y, SDL_Surface* surface);

// A line of raw pixels from one rounded end to the other (Bresenham). Ends outside the surface's
// clip rectangle are moved onto it; nothing is drawn when the clip rectangle is empty.
void lineSW(SDL_Surface* surface, float x1, float y1, float x2, float y2, Uint32 pixel);

// Locks a surface that needs it for the scope; locked() is false when the lock failed.
class SurfaceLock
{
public:
    explicit SurfaceLock(SDL_Surface* surface);
    ~SurfaceLock();
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    bool locked() const { return m_ok; }

private:
    SDL_Surface* m_surface;
    bool m_ok;
    bool m_unlock;
};

} // namespace Tolvanex::Internal
