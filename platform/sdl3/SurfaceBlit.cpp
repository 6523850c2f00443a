// Copies between SDL3 surfaces: duplicate, convert, fill, blit (plain and scaled) and single pixels.
#include "sdl3/SurfacePrivate.h"
#include "sdl3/MapCopy.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_surface.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// A destination rectangle kept in double, for targets whose ints a float cannot hold.
struct DoubleRect {
    double x, y, w, h;
};

// Clips srcrect to the source and moves and shrinks dstrect in proportion, as a scaled blit does (in
// the precision of dstRect's fields). The caller's ints may lie anywhere: edges are summed in 64 bits.
template <typename Rect> bool clipScaledSource(const SDL_Surface* src, SDL_Rect& srcRect, Rect& dstRect)
{
    using Real = decltype(dstRect.w);
    const Real scaleX = Real(dstRect.w) / Real(srcRect.w);
    const Real scaleY = Real(dstRect.h) / Real(srcRect.h);
    if (int64_t(srcRect.x) + srcRect.w <= 0 || int64_t(srcRect.y) + srcRect.h <= 0 || srcRect.x >= src->w ||
        srcRect.y >= src->h)
        return false;
    if (srcRect.x < 0) {
        dstRect.x -= Real(srcRect.x) * scaleX;
        dstRect.w += Real(srcRect.x) * scaleX;
        srcRect.w += srcRect.x;
        srcRect.x = 0;
    }
    if (srcRect.y < 0) {
        dstRect.y -= Real(srcRect.y) * scaleY;
        dstRect.h += Real(srcRect.y) * scaleY;
        srcRect.h += srcRect.y;
        srcRect.y = 0;
    }
    if (int64_t(srcRect.x) + srcRect.w > src->w) {
        dstRect.w -= Real(int64_t(srcRect.x) + srcRect.w - src->w) * scaleX;
        srcRect.w = src->w - srcRect.x;
    }
    if (int64_t(srcRect.y) + srcRect.h > src->h) {
        dstRect.h -= Real(int64_t(srcRect.y) + srcRect.h - src->h) * scaleY;
        srcRect.h = src->h - srcRect.y;
    }
    return srcRect.w > 0 && srcRect.h > 0 && dstRect.w >= Real(0.5) && dstRect.h >= Real(0.5);
}

// A target more than this many pixels larger than the destination's clip on a side is drawn pixel by
// pixel over what the clip shows (blitScaledMapped); smaller ones are stretched whole and then
// clipped, as SDL3 does: a picture partly outside the clip shows the very pixels it shows when wholly
// inside. A larger target's intermediate surface would cost more than any screen holds.
constexpr double kShownSpare = 2048.0;

bool farTarget(SDL_Surface* dst, const SDL_Rect& target)
{
    SDL_Rect clip{0, 0, 0, 0};
    SDL_GetSurfaceClipRect(dst, &clip);
    return double(target.w) > double(clip.w) + kShownSpare || double(target.h) > double(clip.h) + kShownSpare;
}

// Copies the source's region onto an ARGB8888 surface of its size, unblended and unmodulated (a colour
// key becomes transparency). Null, with the error set, on failure.
sdl2::SDL_Surface* regionArgb(SDL_Surface* src, const SDL_Rect& srcRect)
{
    sdl2::SDL_Surface* source = sdl3::surfaceData(src)->native;
    sdl2::SDL_Surface* region =
        sdl2::SDL_CreateRGBSurfaceWithFormat(0, srcRect.w, srcRect.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!region)
        return sdl3::setErrorFromSdl2(), nullptr;
    SurfaceStateGuard keep(source);
    sdl2::SDL_SetSurfaceColorMod(source, 255, 255, 255);
    sdl2::SDL_SetSurfaceAlphaMod(source, 255);
    sdl2::SDL_SetSurfaceBlendMode(source, sdl3::kSdl2BlendNone);
    sdl2::SDL_Rect from = *sdl3::toSdl2(&srcRect);
    if (sdl2::SDL_UpperBlit(source, &from, region, nullptr) != 0) {
        sdl3::setErrorFromSdl2();
        sdl2::SDL_FreeSurface(region);
        return nullptr;
    }
    return region;
}

// Gives an ARGB8888 surface made from src the source's blend mode and modulation, for its final blit.
void takeDrawState(SDL_Surface* src, sdl2::SDL_Surface* made)
{
    sdl2::SDL_Surface* source = sdl3::surfaceData(src)->native;
    copyDrawState(source, made);
    sdl2::SDL_BlendMode blend = sdl3::kSdl2BlendNone;
    sdl2::SDL_GetSurfaceBlendMode(source, &blend);
    if (blend == sdl3::kSdl2BlendNone && sdl2::SDL_HasColorKey(source))
        sdl2::SDL_SetSurfaceBlendMode(made, sdl3::kSdl2BlendBlend);  // keyed pixels stay out
}

// A scaled blit to a far larger target, drawn pixel by pixel over what the destination's clip shows
// (see MapCopy.h): its cost follows the pixels shown, however large the target.
bool blitScaledMapped(SDL_Surface* src, const SDL_Rect& srcRect, SDL_Surface* dst, const DoubleRect& target,
    bool linear)
{
    const sdl3::CopyMapping map{.srcX = double(srcRect.x), .srcY = double(srcRect.y), .srcW = double(srcRect.w),
        .srcH = double(srcRect.h), .pictureW = src->w, .pictureH = src->h, .dstX = target.x, .dstY = target.y,
        .dstW = target.w, .dstH = target.h, .centerX = target.w / 2.0, .centerY = target.h / 2.0, .linear = linear};
    SDL_Rect clip{0, 0, 0, 0}, bounds{}, texels{};
    SDL_GetSurfaceClipRect(dst, &clip);
    if (!sdl3::mappedBounds(map, clip, bounds) || !sdl3::mappedTexels(map, bounds, texels))
        return true;  // nothing of it shows
    sdl2::SDL_Surface* region = regionArgb(src, texels);
    if (!region)
        return false;
    sdl2::SDL_Surface* mapped = sdl2::SDL_CreateRGBSurfaceWithFormat(0, bounds.w, bounds.h, 32, SDL_PIXELFORMAT_ARGB8888);
    bool ok = mapped != nullptr;
    if (ok) {
        std::vector<sdl3::CoveredRow> rows;
        sdl3::mapCopy(map, static_cast<const Uint32*>(region->pixels), region->pitch / 4, texels, bounds,
            static_cast<Uint32*>(mapped->pixels), mapped->pitch / 4, rows);
        takeDrawState(src, mapped);
        ok = sdl3::forEachRun(rows, [&](int first, int end, int row, int count) {
            sdl2::SDL_Rect from{first - bounds.x, row, end - first, count};
            sdl2::SDL_Rect to{first, bounds.y + row, end - first, count};
            return sdl2::SDL_UpperBlit(mapped, &from, sdl3::surfaceData(dst)->native, &to) == 0;
        });
    }
    if (!ok)
        sdl3::setErrorFromSdl2();
    sdl2::SDL_FreeSurface(region);
    sdl2::SDL_FreeSurface(mapped);
    return ok;
}

// Linear scaling as SDL3 does it: the source region goes to ARGB8888 (a colour key becomes
// transparency), is stretched with bilinear filtering, then blitted with the source's blend mode and
// modulation.
bool blitScaledLinear(SDL_Surface* src, const SDL_Rect& srcRect, SDL_Surface* dst, const SDL_Rect& dstRect)
{
    sdl2::SDL_Surface* region = regionArgb(src, srcRect);
    if (!region)
        return false;
    sdl2::SDL_Surface* stretched =
        sdl2::SDL_CreateRGBSurfaceWithFormat(0, dstRect.w, dstRect.h, 32, SDL_PIXELFORMAT_ARGB8888);
    bool ok = stretched && sdl2::SDL_SoftStretchLinear(region, nullptr, stretched, nullptr) == 0;
    if (ok) {
        takeDrawState(src, stretched);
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
    if (farTarget(dst, target)) {
        DoubleRect shown{double(target.x), double(target.y), double(target.w), double(target.h)};
        return !clipScaledSource(src, source, shown) ||
               blitScaledMapped(src, source, dst, shown, scaleMode == SDL_SCALEMODE_LINEAR);
    }
    if (scaleMode == SDL_SCALEMODE_NEAREST) {
        sdl2::SDL_Rect s = *sdl3::toSdl2(&source);
        sdl2::SDL_Rect d = *sdl3::toSdl2(&target);
        if (sdl2::SDL_UpperBlitScaled(from->native, &s, to->native, &d) != 0)
            return sdl3::setErrorFromSdl2();
        return true;
    }
    SDL_FRect clippedTarget{float(target.x), float(target.y), float(target.w), float(target.h)};
    if (!clipScaledSource(src, source, clippedTarget))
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
