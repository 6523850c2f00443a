// Collision tests of sprites: their current frames against each other, against rectangles and
// against points, by frame rectangle or by solid pixels.
#include "Physics.h"

#include "graphics/SpritePrivate.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tolvanex {

namespace {
constexpr int kSolidAlpha = 129; // pixels at least this opaque collide

// A sprite's current frame: where it lies in the sheet, and the sheet.
struct Frame {
    SDL_Rect rect {};
    SDL_Surface* sheet = nullptr;
};

bool currentFrame(Sprite* sprite, Frame& frame)
{
    return sprite && sprite->impl().getCurrentFrameImage(&frame.rect, &frame.sheet) && frame.sheet;
}

// Locks a sheet for reading when it needs it; locks nest, so two sprites may share one sheet.
class SheetLock
{
public:
    explicit SheetLock(SDL_Surface* sheet)
        : m_sheet(sheet && SDL_MUSTLOCK(sheet) && SDL_LockSurface(sheet) ? sheet : nullptr)
    {
    }
    ~SheetLock()
    {
        if (m_sheet)
            SDL_UnlockSurface(m_sheet);
    }
    SheetLock(const SheetLock&) = delete;
    SheetLock& operator=(const SheetLock&) = delete;

private:
    SDL_Surface* m_sheet;
};

// Whether a sheet pixel (inside the sheet) is solid. 32-bit pixels are read directly: solid without
// an alpha mask, else by their alpha byte; other formats through the surface's own reader, which
// gives formats without alpha an opaque one.
bool solidPixel(SDL_Surface* sheet, const SDL_PixelFormatDetails* details, int x, int y)
{
    if (details->bytes_per_pixel == 4) {
        Uint32 pixel;
        std::memcpy(&pixel, static_cast<const Uint8*>(sheet->pixels) + size_t(y) * size_t(sheet->pitch) + size_t(x) * 4,
            sizeof pixel);
        if (details->Amask == 0)
            return true;
        return Uint8((pixel & details->Amask) >> details->Ashift) >= kSolidAlpha;
    }
    Uint8 r = 0, g = 0, b = 0, a = 0;
    return SDL_ReadSurfacePixel(sheet, x, y, &r, &g, &b, &a) && a >= kSolidAlpha;
}

const SDL_PixelFormatDetails* detailsOf(const SDL_Surface* sheet)
{
    if (!sheet || sheet->format == SDL_PIXELFORMAT_UNKNOWN || !sheet->pixels)
        return nullptr;
    return SDL_GetPixelFormatDetails(sheet->format);
}

// One sheet taking part in a pixel test: its frame drawn at a position rounded to whole pixels.
struct Layer {
    const Frame* frame;
    double x, y; // rounded position
    const SDL_PixelFormatDetails* details;
};

// The pixels of the rounded area where every sheet has a pixel; an area that reaches past a sheet
// reads nothing there, so only this part of it is walked, however large the caller made it.
bool solidOverlap(const SDL_FRect& area, const Layer* layers, int count)
{
    double x0 = SDL_roundf(area.x), y0 = SDL_roundf(area.y);
    const double w = SDL_roundf(area.w), h = SDL_roundf(area.h);
    if (!(w > 0) || !(h > 0) || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    double x1 = x0 + w, y1 = y0 + h; // exclusive
    for (int i = 0; i < count; ++i) {
        const Layer& l = layers[i];
        // A sprite at no finite place has no pixel anywhere; the bounds below would not hold it.
        if (!std::isfinite(l.x) || !std::isfinite(l.y))
            return false;
        // Sheet pixel (fx + x - px, fy + y - py) lies in 0 .. sheet size - 1.
        x0 = std::max(x0, l.x - l.frame->rect.x);
        y0 = std::max(y0, l.y - l.frame->rect.y);
        x1 = std::min(x1, l.x - l.frame->rect.x + l.frame->sheet->w);
        y1 = std::min(y1, l.y - l.frame->rect.y + l.frame->sheet->h);
    }
    for (double y = y0; y < y1; ++y) {
        for (double x = x0; x < x1; ++x) {
            bool solid = true;
            for (int i = 0; i < count && solid; ++i) {
                const Layer& l = layers[i];
                const int sx = int(l.frame->rect.x + (x - l.x)), sy = int(l.frame->rect.y + (y - l.y));
                solid = l.details && sx >= 0 && sy >= 0 && sx < l.frame->sheet->w && sy < l.frame->sheet->h
                    && solidPixel(l.frame->sheet, l.details, sx, sy);
            }
            if (solid)
                return true;
        }
    }
    return false;
}

SDL_FRect frameAt(const Frame& f, float x, float y) { return { x, y, float(f.rect.w), float(f.rect.h) }; }
} // namespace

bool Physics::overlapsSprite(
    Sprite* a, float ax, float ay, Sprite* b, float bx, float by, const SDL_FRect* area, ePhysicsCollisionMode mode)
{
    Frame fa, fb;
    if (!currentFrame(a, fa) || !currentFrame(b, fb))
        return false;
    SDL_FRect test;
    if (area) {
        test = *area;
    } else {
        const SDL_FRect ra = frameAt(fa, ax, ay), rb = frameAt(fb, bx, by);
        if (!SDL_GetRectIntersectionFloat(&ra, &rb, &test))
            return false;
    }
    if (mode == PCM_AABB)
        return true;
    if (mode == PCM_SHAPE)
        return false;
    const SheetLock lockA(fa.sheet), lockB(fb.sheet);
    const SDL_PixelFormatDetails* first = detailsOf(fa.sheet);
    if (!first)
        return false;
    const Layer layers[2] = { { &fa, SDL_roundf(ax), SDL_roundf(ay), first },
        { &fb, SDL_roundf(bx), SDL_roundf(by), detailsOf(fb.sheet) } };
    return solidOverlap(test, layers, 2);
}

bool Physics::overlapsSprite(
    Sprite* s, float sx, float sy, const SDL_FRect& rect, const SDL_FRect* area, ePhysicsCollisionMode mode)
{
    Frame f;
    if (!currentFrame(s, f))
        return false;
    SDL_FRect test;
    if (area) {
        test = *area;
    } else {
        const SDL_FRect r = frameAt(f, sx, sy);
        if (!SDL_GetRectIntersectionFloat(&r, &rect, &test))
            return false;
    }
    if (mode == PCM_AABB)
        return true;
    if (mode == PCM_SHAPE)
        return false;
    const SheetLock lock(f.sheet);
    const SDL_PixelFormatDetails* details = detailsOf(f.sheet);
    if (!details)
        return false;
    const Layer layer { &f, SDL_roundf(sx), SDL_roundf(sy), details };
    return solidOverlap(test, &layer, 1);
}

bool Physics::overlapsSprite(Sprite* s, float sx, float sy, float px, float py, ePhysicsCollisionMode mode)
{
    Frame f;
    if (mode == PCM_SHAPE || !currentFrame(s, f))
        return false;
    const float lx = SDL_roundf(px - sx), ly = SDL_roundf(py - sy);
    // Compared as floats first, so that far-away or non-numeric points never reach an int.
    if (!(lx >= 0 && lx < float(f.rect.w) && ly >= 0 && ly < float(f.rect.h)))
        return false;
    if (mode == PCM_AABB)
        return true;
    const int x = f.rect.x + int(lx), y = f.rect.y + int(ly);
    if (x < 0 || y < 0 || x >= f.sheet->w || y >= f.sheet->h)
        return false;
    const SheetLock lock(f.sheet);
    const SDL_PixelFormatDetails* details = detailsOf(f.sheet);
    return details && solidPixel(f.sheet, details, x, y);
}

} // namespace Tolvanex
