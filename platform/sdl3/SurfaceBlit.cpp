// Copies between SDL3 surfaces: duplicate, convert, fill, blit (plain and scaled) and single pixels.
#include "sdl3/SurfacePrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_surface.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Keeps a surface's modulation, blend mode and colour key as they were when the guard ends.
class SurfaceStateGuard
{
public:
    explicit SurfaceStateGuard(sdl2::SDL_Surface* surface) : m_surface(surface)
    {
        sdl2::SDL_GetSurfaceColorMod(surface, &m_r, &m_g, &m_b);
        sdl2::SDL_GetSurfaceAlphaMod(surface, &m_a);
        sdl2::SDL_GetSurfaceBlendMode(surface, &m_blend);
    }
    ~SurfaceStateGuard()
    {
        sdl2::SDL_SetSurfaceColorMod(m_surface, m_r, m_g, m_b);
        sdl2::SDL_SetSurfaceAlphaMod(m_surface, m_a);
        sdl2::SDL_SetSurfaceBlendMode(m_surface, m_blend);
    }
    SurfaceStateGuard(const SurfaceStateGuard&) = delete;
    SurfaceStateGuard& operator=(const SurfaceStateGuard&) = delete;

private:
    sdl2::SDL_Surface* m_surface;
    Uint8 m_r = 255, m_g = 255, m_b = 255, m_a = 255;
    sdl2::SDL_BlendMode m_blend = sdl3::kSdl2BlendNone;
};

void copyDrawState(sdl2::SDL_Surface* from, sdl2::SDL_Surface* to)
{
    Uint8 r, g, b, a;
    sdl2::SDL_BlendMode blend;
    sdl2::SDL_GetSurfaceColorMod(from, &r, &g, &b);
    sdl2::SDL_GetSurfaceAlphaMod(from, &a);
    sdl2::SDL_GetSurfaceBlendMode(from, &blend);
    sdl2::SDL_SetSurfaceColorMod(to, r, g, b);
    sdl2::SDL_SetSurfaceAlphaMod(to, a);
    sdl2::SDL_SetSurfaceBlendMode(to, blend);
}

Uint8* pixelAddress(SDL_Surface* surface, int x, int y)
{
    const int bits = SDL_BITSPERPIXEL(surface->format);
    const size_t offset = size_t(y) * size_t(surface->pitch) +
                          (bits < 8 ? size_t(x) * size_t(bits) / 8 : size_t(x) * SDL_BYTESPERPIXEL(surface->format));
    return static_cast<Uint8*>(surface->pixels) + offset;
}

// The bit position of pixel x inside its byte, for formats of fewer than 8 bits per pixel.
int subByteShift(SDL_PixelFormat format, int x)
{
    const int bits = SDL_BITSPERPIXEL(format);
    const int perByte = 8 / bits;
    const int slot = x % perByte;
    return SDL_PIXELORDER(format) == SDL_BITMAPORDER_4321 ? slot * bits : (perByte - 1 - slot) * bits;
}

Uint32 readRawPixel(SDL_Surface* surface, int x, int y)
{
    const Uint8* p = pixelAddress(surface, x, y);
    const int bits = SDL_BITSPERPIXEL(surface->format);
    if (bits < 8)
        return (Uint32(*p) >> subByteShift(surface->format, x)) & ((1u << bits) - 1);
    switch (SDL_BYTESPERPIXEL(surface->format)) {
    case 1:
        return *p;
    case 2:
        return *reinterpret_cast<const Uint16*>(p);
    case 3:
        return Uint32(p[0]) | Uint32(p[1]) << 8 | Uint32(p[2]) << 16;  // little endian
    default:
        return *reinterpret_cast<const Uint32*>(p);
    }
}

void writeRawPixel(SDL_Surface* surface, int x, int y, Uint32 value)
{
    Uint8* p = pixelAddress(surface, x, y);
    const int bits = SDL_BITSPERPIXEL(surface->format);
    if (bits < 8) {
        const int shift = subByteShift(surface->format, x);
        const Uint32 mask = ((1u << bits) - 1) << shift;
        *p = Uint8((*p & ~mask) | ((value << shift) & mask));
        return;
    }
    switch (SDL_BYTESPERPIXEL(surface->format)) {
    case 1:
        *p = Uint8(value);
        break;
    case 2:
        *reinterpret_cast<Uint16*>(p) = Uint16(value);
        break;
    case 3:
        p[0] = Uint8(value);
        p[1] = Uint8(value >> 8);
        p[2] = Uint8(value >> 16);
        break;
    default:
        *reinterpret_cast<Uint32*>(p) = value;
        break;
    }
}

// Clips srcrect to the source and moves and shrinks dstrect in proportion, as a scaled blit does.
// The caller's ints may lie anywhere: edges are summed in 64 bits.
bool clipScaledSource(const SDL_Surface* src, SDL_Rect& srcRect, SDL_FRect& dstRect)
{
    const float scaleX = float(dstRect.w) / float(srcRect.w);
    const float scaleY = float(dstRect.h) / float(srcRect.h);
    if (int64_t(srcRect.x) + srcRect.w <= 0 || int64_t(srcRect.y) + srcRect.h <= 0 || srcRect.x >= src->w ||
        srcRect.y >= src->h)
        return false;
    if (srcRect.x < 0) {
        dstRect.x -= float(srcRect.x) * scaleX;
        dstRect.w += float(srcRect.x) * scaleX;
        srcRect.w += srcRect.x;
        srcRect.x = 0;
    }
    if (srcRect.y < 0) {
        dstRect.y -= float(srcRect.y) * scaleY;
        dstRect.h += float(srcRect.y) * scaleY;
        srcRect.h += srcRect.y;
        srcRect.y = 0;
    }
    if (int64_t(srcRect.x) + srcRect.w > src->w) {
        dstRect.w -= float(int64_t(srcRect.x) + srcRect.w - src->w) * scaleX;
        srcRect.w = src->w - srcRect.x;
    }
    if (int64_t(srcRect.y) + srcRect.h > src->h) {
        dstRect.h -= float(int64_t(srcRect.y) + srcRect.h - src->h) * scaleY;
        srcRect.h = src->h - srcRect.y;
    }
    return srcRect.w > 0 && srcRect.h > 0 && dstRect.w >= 0.5f && dstRect.h >= 0.5f;
}

// One axis of clipScaledTarget: the shown part [shownFirst, shownEnd) of a target starting at `at`
// with `perSource` target pixels per source pixel, and the source pixels it samples.
void narrowAxis(double at, double perSource, double shownFirst, double shownEnd, int& srcFirst, int& srcSize)
{
    const int srcEnd = srcFirst + srcSize;
    const double from = double(srcFirst) + (shownFirst - at) / perSource;
    const double to = double(srcFirst) + (shownEnd - at) / perSource;
    const int first = Tolvanex::clampedInt(std::floor(from), srcFirst, srcEnd - 1);
    const int end = Tolvanex::clampedInt(std::ceil(to), first + 1, srcEnd);
    srcFirst = first;
    srcSize = end - first;
}

// A target up to this size is stretched whole and then clipped, as SDL3 does: a picture partly
// outside the clip shows the very pixels it shows when wholly inside. Past it, the intermediate
// surface would cost more than any screen holds (and SDL's stretch refuses sides over 65535).
constexpr double kWholeStretchSide = 65535.0;
constexpr double kWholeStretchPixels = double(1 << 24);

// Narrows a linear scaled blit whose target is too large to stretch whole to the part of the target
// that the destination's clip shows, and the source to the whole pixels that part samples, stretched
// over the shown part. The stretch then costs what is shown, not the size asked for (a target
// millions of pixels wide would not even get its intermediate surface). A target inside the clip,
// or small enough to stretch whole, is left exactly as it is.
bool clipScaledTarget(SDL_Surface* dst, SDL_Rect& srcRect, SDL_FRect& dstRect)
{
    if (dstRect.w <= kWholeStretchSide && dstRect.h <= kWholeStretchSide &&
        double(dstRect.w) * double(dstRect.h) <= kWholeStretchPixels)
        return true;
    SDL_Rect clip{0, 0, 0, 0};
    SDL_GetSurfaceClipRect(dst, &clip);
    const double left = dstRect.x, top = dstRect.y;
    const double right = left + double(dstRect.w), bottom = top + double(dstRect.h);
    const double clipRight = double(clip.x) + clip.w, clipBottom = double(clip.y) + clip.h;
    if (left >= clip.x && top >= clip.y && right <= clipRight && bottom <= clipBottom)
        return true;
    const double shownLeft = std::max(left, double(clip.x)), shownRight = std::min(right, clipRight);
    const double shownTop = std::max(top, double(clip.y)), shownBottom = std::min(bottom, clipBottom);
    if (!(shownRight - shownLeft >= 0.5) || !(shownBottom - shownTop >= 0.5))
        return false;
    narrowAxis(left, double(dstRect.w) / srcRect.w, shownLeft, shownRight, srcRect.x, srcRect.w);
    narrowAxis(top, double(dstRect.h) / srcRect.h, shownTop, shownBottom, srcRect.y, srcRect.h);
    dstRect = SDL_FRect{float(shownLeft), float(shownTop), float(shownRight - shownLeft), float(shownBottom - shownTop)};
    return true;
}

// Linear scaling as SDL3 does it: the source region goes to ARGB8888 (a colour key becomes
// transparency), is stretched with bilinear filtering, then blitted with the source's blend mode and
// modulation.
bool blitScaledLinear(SDL_Surface* src, const SDL_Rect& srcRect, SDL_Surface* dst, const SDL_Rect& dstRect)
{
    sdl2::SDL_Surface* source = sdl3::surfaceData(src)->native;
    sdl2::SDL_Surface* region =
        sdl2::SDL_CreateRGBSurfaceWithFormat(0, srcRect.w, srcRect.h, 32, SDL_PIXELFORMAT_ARGB8888);
    sdl2::SDL_Surface* stretched =
        sdl2::SDL_CreateRGBSurfaceWithFormat(0, dstRect.w, dstRect.h, 32, SDL_PIXELFORMAT_ARGB8888);
    bool ok = region && stretched;
    if (ok) {
        SurfaceStateGuard keep(source);
        sdl2::SDL_SetSurfaceColorMod(source, 255, 255, 255);
        sdl2::SDL_SetSurfaceAlphaMod(source, 255);
        sdl2::SDL_SetSurfaceBlendMode(source, sdl3::kSdl2BlendNone);
        sdl2::SDL_Rect from = *sdl3::toSdl2(&srcRect);
        ok = sdl2::SDL_UpperBlit(source, &from, region, nullptr) == 0;
    }
    ok = ok && sdl2::SDL_SoftStretchLinear(region, nullptr, stretched, nullptr) == 0;
    if (ok) {
        copyDrawState(source, stretched);
        sdl2::SDL_BlendMode blend = sdl3::kSdl2BlendNone;
        sdl2::SDL_GetSurfaceBlendMode(source, &blend);
        if (blend == sdl3::kSdl2BlendNone && sdl2::SDL_HasColorKey(source))
            sdl2::SDL_SetSurfaceBlendMode(stretched, sdl3::kSdl2BlendBlend);  // keyed pixels stay out
        sdl2::SDL_Rect to = *sdl3::toSdl2(&dstRect);
        ok = sdl2::SDL_UpperBlit(stretched, nullptr, sdl3::surfaceData(dst)->native, &to) == 0;
    }
    if (!ok)
        sdl3::setErrorFromSdl2();
    sdl2::SDL_FreeSurface(region);
    sdl2::SDL_FreeSurface(stretched);
    return ok;
}

} // namespace

namespace sdl3 {

SDL_Palette* effectivePalette(SDL_Surface* surface)
{
    SurfaceData* data = surfaceData(surface);
    if (!data)
        return nullptr;
    return data->palette ? data->palette : fromSdl2(data->native->format->palette);
}

} // namespace sdl3

SDL_Surface* SDL_DuplicateSurface(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data) {
        SDL_InvalidParamError("surface");
        return nullptr;
    }
    sdl2::SDL_Surface* copy = sdl2::SDL_DuplicateSurface(data->native);
    if (!copy) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    copyDrawState(data->native, copy);
    SDL_Surface* result = sdl3::adoptNativeSurface(copy);
    if (!data->palette)
        sdl3::surfaceData(result)->palette = nullptr;
    return result;
}

SDL_Surface* SDL_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data) {
        SDL_InvalidParamError("surface");
        return nullptr;
    }
    if (!sdl3::isKnownFormat(format) || !sdl3::sdl2Format(format)) {
        SDL_SetError("Unsupported pixel format");
        return nullptr;
    }
    if (format == surface->format && SDL_ISPIXELFORMAT_INDEXED(format))
        return SDL_DuplicateSurface(surface);  // same indices, same palette
    // SDL2 turns a colour key into transparency when the new format has alpha, as SDL3 does.
    sdl2::SDL_Surface* converted = sdl2::SDL_ConvertSurfaceFormat(data->native, format, 0);
    if (!converted) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    return sdl3::adoptNativeSurface(converted);
}

bool SDL_FillSurfaceRect(SDL_Surface* dst, const SDL_Rect* rect, Uint32 color)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(dst);
    if (!data)
        return SDL_InvalidParamError("dst");
    if (sdl2::SDL_FillRect(data->native, sdl3::toSdl2(rect), color) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_FillSurfaceRects(SDL_Surface* dst, const SDL_Rect* rects, int count, Uint32 color)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(dst);
    if (!data)
        return SDL_InvalidParamError("dst");
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    if (count > 0 && sdl2::SDL_FillRects(data->native, sdl3::toSdl2(rects), count, color) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_BlitSurface(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, const SDL_Rect* dstrect)
{
    sdl3::SurfaceData* from = sdl3::surfaceData(src);
    sdl3::SurfaceData* to = sdl3::surfaceData(dst);
    if (!from)
        return SDL_InvalidParamError("src");
    if (!to)
        return SDL_InvalidParamError("dst");
    // SDL2 writes the clipped rectangle back; SDL3 leaves the caller's alone.
    sdl2::SDL_Rect target{0, 0, 0, 0};
    if (dstrect)
        target = *sdl3::toSdl2(dstrect);
    sdl2::SDL_Rect source;
    if (srcrect)
        source = *sdl3::toSdl2(srcrect);
    if (sdl2::SDL_UpperBlit(from->native, srcrect ? &source : nullptr, to->native, &target) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_BlitSurfaceScaled(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, const SDL_Rect* dstrect,
    SDL_ScaleMode scaleMode)
{
    sdl3::SurfaceData* from = sdl3::surfaceData(src);
    sdl3::SurfaceData* to = sdl3::surfaceData(dst);
    if (!from)
        return SDL_InvalidParamError("src");
    if (!to)
        return SDL_InvalidParamError("dst");
    if (scaleMode != SDL_SCALEMODE_NEAREST && scaleMode != SDL_SCALEMODE_LINEAR)
        return SDL_InvalidParamError("scaleMode");
    if (from->lockCount > 0 || to->lockCount > 0)
        return SDL_SetError("Surfaces must not be locked during blit");
    SDL_Rect source = srcrect ? *srcrect : SDL_Rect{0, 0, src->w, src->h};
    const SDL_Rect target = dstrect ? *dstrect : SDL_Rect{0, 0, dst->w, dst->h};
    if (source.w <= 0 || source.h <= 0 || target.w <= 0 || target.h <= 0)
        return true;  // nothing to draw
    if (scaleMode == SDL_SCALEMODE_NEAREST) {
        sdl2::SDL_Rect s = *sdl3::toSdl2(&source);
        sdl2::SDL_Rect d = *sdl3::toSdl2(&target);
        if (sdl2::SDL_UpperBlitScaled(from->native, &s, to->native, &d) != 0)
            return sdl3::setErrorFromSdl2();
        return true;
    }
    SDL_FRect clippedTarget{float(target.x), float(target.y), float(target.w), float(target.h)};
    if (!clipScaledSource(src, source, clippedTarget) || !clipScaledTarget(dst, source, clippedTarget))
        return true;
    const SDL_Rect finalTarget{Tolvanex::pixelRound(clippedTarget.x), Tolvanex::pixelRound(clippedTarget.y),
        Tolvanex::pixelRound(clippedTarget.w), Tolvanex::pixelRound(clippedTarget.h)};
    if (source.w == finalTarget.w && source.h == finalTarget.h)
        return SDL_BlitSurface(src, &source, dst, &finalTarget);
    return blitScaledLinear(src, source, dst, finalTarget);
}

namespace {

// The format of a surface whose pixel (x, y) may be read or written; null, with the error set, when
// there is no such pixel.
const SDL_PixelFormatDetails* pixelDetails(SDL_Surface* surface, int x, int y)
{
    if (!sdl3::surfaceData(surface))
        return SDL_InvalidParamError("surface"), nullptr;
    if (x < 0 || x >= surface->w)
        return SDL_InvalidParamError("x"), nullptr;
    if (y < 0 || y >= surface->h)
        return SDL_InvalidParamError("y"), nullptr;
    if (!surface->pixels)
        return SDL_SetError("The surface has no pixels"), nullptr;
    return SDL_GetPixelFormatDetails(surface->format);
}

} // namespace

bool SDL_ReadSurfacePixel(SDL_Surface* surface, int x, int y, Uint8* r, Uint8* g, Uint8* b, Uint8* a)
{
    Uint8 dummy;
    r = r ? r : &dummy;
    g = g ? g : &dummy;
    b = b ? b : &dummy;
    a = a ? a : &dummy;
    *r = *g = *b = *a = 0;
    const SDL_PixelFormatDetails* details = pixelDetails(surface, x, y);
    if (!details)
        return false;
    SDL_GetRGBA(readRawPixel(surface, x, y), details, sdl3::effectivePalette(surface), r, g, b, a);
    return true;
}

bool SDL_WriteSurfacePixel(SDL_Surface* surface, int x, int y, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    const SDL_PixelFormatDetails* details = pixelDetails(surface, x, y);
    if (!details)
        return false;
    writeRawPixel(surface, x, y, SDL_MapRGBA(details, sdl3::effectivePalette(surface), r, g, b, a));
    return true;
}

Uint32 SDL_MapSurfaceRGBA(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (!sdl3::surfaceData(surface)) {
        SDL_InvalidParamError("surface");
        return 0;
    }
    return SDL_MapRGBA(SDL_GetPixelFormatDetails(surface->format), sdl3::effectivePalette(surface), r, g, b, a);
}

Uint32 SDL_MapSurfaceRGB(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b)
{
    return SDL_MapSurfaceRGBA(surface, r, g, b, SDL_ALPHA_OPAQUE);
}
