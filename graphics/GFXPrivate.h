// The software side of drawing: raw surface pixels and the surface line, shared by the primitives,
// the image filters and the sprite frame checks.
#pragma once
#include "GFX.h"
#include "TvzSaturate.h"

#include <SDL3/SDL_surface.h>

namespace Tolvanex::Internal {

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
