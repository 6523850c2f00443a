// SDL3 surfaces over SDL2 surfaces: creation, palettes, colour keys, modulation and locking.
#include "sdl3/SurfacePrivate.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>

#include <sys/mman.h>

namespace {

// checkSize accepts sides from 0 up to and including this; a zero side is allowed.
constexpr int kMaxSurfaceSide = 1 << 24;
constexpr Uint32 kSdl2Prealloc = 0x00000001;  // SDL2's SDL_PREALLOC: the pixels are not the surface's

// A fresh default palette for an indexed surface whose SDL3 side has none, one entry per value its
// pixels can hold: white, except that two-colour palettes are white and black.
bool giveDefaultPalette(SDL_Surface* surface, sdl2::SDL_Surface* native)
{
    // A non-indexed SDL2 surface has no palette, so there is nothing to replace and that counts as
    // success.
    if (!native->format->palette)
        return true;
    // One entry per value the SDL3 side's pixels can hold: 1 bit per pixel gives 2 entries, 8 bits
    // give 256.
    const int ncolors = 1 << SDL_BITSPERPIXEL(surface->format);
    sdl2::SDL_Palette* palette = sdl2::SDL_AllocPalette(ncolors);
    if (!palette)
        return sdl3::setErrorFromSdl2();
    // SDL2 fills a new palette with white, so only the second entry of a two-colour palette is
    // made black.
    if (ncolors == 2) {
        palette->colors[1].r = palette->colors[1].g = palette->colors[1].b = 0;
    }
    const bool ok = sdl2::SDL_SetSurfacePalette(native, palette) == 0;
    sdl2::SDL_FreePalette(palette);  // the surface holds the only reference now
    return ok || sdl3::setErrorFromSdl2();
}

bool checkSize(int width, int height)
{
    if (width < 0 || width > kMaxSurfaceSide)
        return SDL_InvalidParamError("width");
    if (height < 0 || height > kMaxSurfaceSide)
        return SDL_InvalidParamError("height");
    return true;
}

// format and width are the SDL3 side's, which differ from SDL2's for a 2-bit surface.
SDL_Surface* wrap(sdl2::SDL_Surface* native, bool exposePalette, SDL_SurfaceFlags flags, SDL_PixelFormat format,
    int width)
{
    // The SurfaceData kept in reserved links the SDL3 handle to its SDL2 surface; allocated
    // records the pixels SDL2 made, so SDL_DestroySurface can tell them apart from pixels put
    // there later.
    auto* data = new sdl3::SurfaceData;
    data->native = native;
    data->allocated = native->pixels;
    // Without exposePalette the SDL3 side reports no palette even when SDL2 has one, until
    // SDL_CreateSurfacePalette or SDL_SetSurfacePalette.
    if (exposePalette && native->format->palette)
        data->palette = sdl3::fromSdl2(native->format->palette);
    auto* surface = new SDL_Surface{};
    surface->flags = flags;
    surface->format = format;
    surface->w = width;
    surface->h = native->h;
    surface->pitch = native->pitch;
    surface->pixels = native->pixels;
    // SDL_DestroySurface frees the surface when this count falls to zero.
    surface->refcount = 1;
    surface->reserved = data;
    // Packed formats keep their own clip in SDL3 pixels; it starts as the whole surface.
    data->packedClip = SDL_Rect{0, 0, width, native->h};
    return surface;
}

// For SDL2 surfaces whose format and width already match the SDL3 side's.
SDL_Surface* wrap(sdl2::SDL_Surface* native, bool exposePalette, SDL_SurfaceFlags flags)
{
    return wrap(native, exposePalette, flags, static_cast<SDL_PixelFormat>(native->format->format), native->w);
}

} // namespace

namespace sdl3 {

sdl2::SDL_Surface* nativeSurface(SDL_Surface* surface)
{
    SurfaceData* data = surfaceData(surface);
    if (!data) {
        SDL_InvalidParamError("surface");
        return nullptr;
    }
    // A packed surface's SDL2 side is an 8-bit surface of packed bytes, so it is never handed to
    // SDL2 calls.
    if (isPackedFormat(surface->format)) {
        SDL_SetError("Unsupported pixel format");  // SDL2 would read its bytes as 8-bit pixels
        return nullptr;
    }
    return data->native;
}

SDL_Surface* adoptNativeSurface(sdl2::SDL_Surface* native)
{
    // A null surface means the SDL2 call that made it failed, so its error is passed on.
    if (!native) {
        setErrorFromSdl2();
        return nullptr;
    }
    return wrap(native, true, 0);
}

SDL_Surface* adoptPixels(int width, int height, SDL_PixelFormat format, void* pixels, int pitch,
    size_t mappedBytes)
{
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, format, pixels, pitch);
    if (!surface)
        return nullptr;
    // Handed over: SDL_DestroySurface frees them, or unmaps them.
    surface->flags &= ~SDL_SURFACE_PREALLOCATED;
    // A nonzero mappedBytes records the pixels as a mapping; SDL_DestroySurface tells them apart
    // by comparing the current pixels with this pointer.
    if (mappedBytes) {
        SurfaceData* data = surfaceData(surface);
        data->mapped = pixels;
        data->mappedBytes = mappedBytes;
    }
    return surface;
}

SDL_Surface* borrowNativeSurface(sdl2::SDL_Surface* native)
{
    if (!native) {
        setErrorFromSdl2();
        return nullptr;
    }
    // Preallocated and borrowed: SDL_DestroySurface then returns at once, and only
    // releaseBorrowedSurface drops the wrapper.
    SDL_Surface* surface = wrap(native, true, SDL_SURFACE_PREALLOCATED);
    surfaceData(surface)->borrowed = true;
    return surface;
}

void releaseBorrowedSurface(SDL_Surface* surface)
{
    // Deletes only the wrapper and its data; the SDL2 surface stays with whoever owns it.
    if (SurfaceData* data = surfaceData(surface)) {
        delete data;
        delete surface;
    }
}

} // namespace sdl3

static SDL_Surface* createSurface(int width, int height, SDL_PixelFormat format)
{
    if (!checkSize(width, height))
        return nullptr;
    if (!sdl3::isSurfaceFormat(format)) {
        SDL_SetError("Unsupported pixel format");
        return nullptr;
    }
    // A packed format is stored in SDL2 as an 8-bit indexed surface packedWidth(width) bytes wide,
    // while the SDL3 side keeps the format and width asked for.
    sdl2::SDL_Surface* native = sdl3::isPackedFormat(format)
        ? sdl2::SDL_CreateRGBSurfaceWithFormat(0, sdl3::packedWidth(width), height, 0, SDL_PIXELFORMAT_INDEX8)
        : sdl2::SDL_CreateRGBSurfaceWithFormat(0, width, height, 0, format);
    if (!native) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    // No palette is exposed, so SDL_GetSurfacePalette returns null until one is created or set.
    return wrap(native, false, 0, format, width);
}

SDL_Surface* SDL_CreateSurface(int width, int height, SDL_PixelFormat format)
{
    return sdl3::noThrow(nullptr, createSurface, width, height, format);
}

static SDL_Surface* createSurfaceFrom(int width, int height, SDL_PixelFormat format, void* pixels, int pitch)
{
    if (!checkSize(width, height))
        return nullptr;
    if (!sdl3::isSurfaceFormat(format)) {
        SDL_SetError("Unsupported pixel format");
        return nullptr;
    }
    // No pixels and no pitch make a surface whose pixels the caller supplies later; it can't be drawn
    // from or to until then.
    const bool pixelsLater = !pixels && pitch == 0;
    // A negative pitch is always refused, and null pixels with a nonzero pitch are refused unless
    // the surface is empty.
    if (pitch < 0 || (!pixels && !pixelsLater && width > 0 && height > 0)) {
        SDL_InvalidParamError(pitch < 0 ? "pitch" : "pixels");
        return nullptr;
    }
    // Bytes a row needs, rounded up and computed in 64 bits so a large width cannot overflow:
    // width 10 at 4 bits per pixel gives (40 + 7) / 8 = 5.
    const Sint64 minimumPitch = (Sint64(width) * SDL_BITSPERPIXEL(format) + 7) / 8;
    // Zero-width and pixels-later surfaces skip the pitch check.
    if (width > 0 && !pixelsLater && pitch < minimumPitch) {
        SDL_InvalidParamError("pitch");
        return nullptr;
    }
    sdl2::SDL_Surface* native = sdl3::isPackedFormat(format)
        ? sdl2::SDL_CreateRGBSurfaceWithFormatFrom(pixels, sdl3::packedWidth(width), height, 0, pitch,
              SDL_PIXELFORMAT_INDEX8)
        : sdl2::SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 0, pitch, format);
    if (!native) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    // Preallocated: the caller's pixels are not freed by SDL_DestroySurface unless the flag is
    // cleared first.
    return wrap(native, false, SDL_SURFACE_PREALLOCATED, format, width);
}

SDL_Surface* SDL_CreateSurfaceFrom(int width, int height, SDL_PixelFormat format, void* pixels, int pitch)
{
    return sdl3::noThrow(nullptr, createSurfaceFrom, width, height, format, pixels, pitch);
}

void SDL_DestroySurface(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return;
    // Borrowed surfaces are never destroyed here; any other goes only when its last reference
    // drops.
    if (data->borrowed || --surface->refcount > 0)
        return;
    // As in SDL3, a surface without SDL_SURFACE_PREALLOCATED owns the pixels it holds now, whoever
    // put them there (a caller that fills in a surface made without pixels, or a decoder handing its
    // SDL_malloc'd ones over). The pixels SDL2 made for the surface go with the SDL2 side; any others
    // are freed here, once, and pixels the layer mapped for the surface are unmapped.
    void* const current = surface->pixels;
    // SDL2 gets back the pointer it made, so SDL_FreeSurface frees its own allocation and not
    // whatever the caller put there.
    data->native->pixels = data->allocated;
    // SDL2 frees its allocation itself unless its surface was made over supplied pixels.
    const bool sdl2Frees = !(data->native->flags & kSdl2Prealloc);
    // For example, a surface made without pixels and then given SDL_malloc'd ones with the flag
    // cleared has current differ from allocated (null), so they are freed here; a surface from
    // SDL_CreateSurface still on its own pixels gives null, so nothing is freed twice.
    void* const handedOver = !(surface->flags & SDL_SURFACE_PREALLOCATED) && current != data->mapped &&
            !(sdl2Frees && current == data->allocated)
        ? current
        : nullptr;
    sdl2::SDL_FreeSurface(data->native);  // drops the palette reference too
    SDL_free(handedOver);
    if (data->mapped)
        munmap(data->mapped, data->mappedBytes);
    delete data;
    delete surface;
}

SDL_Palette* SDL_CreateSurfacePalette(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data) {
        SDL_InvalidParamError("surface");
        return nullptr;
    }
    if (!SDL_ISPIXELFORMAT_INDEXED(surface->format)) {
        SDL_SetError("The surface is not indexed");
        return nullptr;
    }
    // Replaces any existing SDL2 palette with a fresh default before exposing it; paletteTable is
    // reset whenever the palette changes.
    if (!giveDefaultPalette(surface, data->native))
        return nullptr;
    data->palette = sdl3::fromSdl2(data->native->format->palette);
    data->paletteTable.reset();
    return data->palette;
}

bool SDL_SetSurfacePalette(SDL_Surface* surface, SDL_Palette* palette)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return SDL_InvalidParamError("surface");
    if (palette && !SDL_ISPIXELFORMAT_INDEXED(surface->format))
        return SDL_SetError("The surface is not indexed");
    // A palette may be smaller than the pixels' range but not larger: a 4-bit surface takes at
    // most 16 colours.
    if (palette && palette->ncolors > (1 << SDL_BITSPERPIXEL(surface->format)))
        return SDL_SetError("The palette has more colours than the surface's pixels can index");
    // Null gives the SDL2 side a fresh default palette while the SDL3 side again reports none.
    if (!palette) {
        if (!giveDefaultPalette(surface, data->native))
            return false;
        data->palette = nullptr;
        data->paletteTable.reset();
        return true;
    }
    if (sdl2::SDL_SetSurfacePalette(data->native, sdl3::toSdl2(palette)) != 0)
        return sdl3::setErrorFromSdl2();
    data->palette = palette;
    data->paletteTable.reset();
    return true;
}

SDL_Palette* SDL_GetSurfacePalette(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    return data ? data->palette : nullptr;
}

bool SDL_LockSurface(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return SDL_InvalidParamError("surface");
    if (sdl2::SDL_LockSurface(data->native) != 0)  // blits refuse locked surfaces, as in SDL3
        return sdl3::setErrorFromSdl2();
    // Locks nest: each one is counted, and only the last unlock clears SDL_SURFACE_LOCKED.
    ++data->lockCount;
    surface->flags |= SDL_SURFACE_LOCKED;
    // The SDL3 pointer is refreshed from SDL2's once the lock succeeds.
    surface->pixels = data->native->pixels;
    return true;
}

void SDL_UnlockSurface(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    // An unlock with no matching lock does nothing and makes no SDL2 call.
    if (!data || data->lockCount == 0)
        return;
    sdl2::SDL_UnlockSurface(data->native);
    if (--data->lockCount == 0)
        surface->flags &= ~SDL_SURFACE_LOCKED;
}

bool SDL_SetSurfaceColorKey(SDL_Surface* surface, bool enabled, Uint32 key)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return SDL_InvalidParamError("surface");
    if (sdl2::SDL_SetColorKey(data->native, enabled ? 1 : 0, key) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_SurfaceHasColorKey(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    return data && sdl2::SDL_HasColorKey(data->native);
}

bool SDL_GetSurfaceColorKey(SDL_Surface* surface, Uint32* key)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return SDL_InvalidParamError("surface");
    Uint32 value = 0;
    // SDL2 fails when no key is set, which is reported as such; key is written only on success.
    if (sdl2::SDL_GetColorKey(data->native, &value) != 0)
        return SDL_SetError("The surface has no colour key");
    if (key)
        *key = value;
    return true;
}

bool SDL_SetSurfaceColorMod(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return SDL_InvalidParamError("surface");
    return sdl2::SDL_SetSurfaceColorMod(data->native, r, g, b) == 0 || sdl3::setErrorFromSdl2();
}

bool SDL_GetSurfaceColorMod(SDL_Surface* surface, Uint8* r, Uint8* g, Uint8* b)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    // On a bad surface the outputs read as no modulation (255 each), while the call still fails.
    if (!data) {
        if (r)
            *r = 255;
        if (g)
            *g = 255;
        if (b)
            *b = 255;
        return SDL_InvalidParamError("surface");
    }
    Uint8 red, green, blue;
    sdl2::SDL_GetSurfaceColorMod(data->native, &red, &green, &blue);
    if (r)
        *r = red;
    if (g)
        *g = green;
    if (b)
        *b = blue;
    return true;
}

bool SDL_SetSurfaceAlphaMod(SDL_Surface* surface, Uint8 alpha)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return SDL_InvalidParamError("surface");
    return sdl2::SDL_SetSurfaceAlphaMod(data->native, alpha) == 0 || sdl3::setErrorFromSdl2();
}

bool SDL_GetSurfaceAlphaMod(SDL_Surface* surface, Uint8* alpha)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data) {
        // As with colour modulation, a bad surface reads as full alpha and fails.
        if (alpha)
            *alpha = 255;
        return SDL_InvalidParamError("surface");
    }
    Uint8 value = 255;
    sdl2::SDL_GetSurfaceAlphaMod(data->native, &value);
    if (alpha)
        *alpha = value;
    return true;
}

bool SDL_SetSurfaceBlendMode(SDL_Surface* surface, SDL_BlendMode blendMode)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data)
        return SDL_InvalidParamError("surface");
    sdl2::SDL_BlendMode native;
    // A mode SDL2 cannot express is refused before anything changes.
    if (!sdl3::blendModeToSdl2(blendMode, &native))
        return SDL_InvalidParamError("blendMode");
    // SDL2 has no premultiplied modes, so for those SDL2 is set to no blending and the SDL3 mode
    // is remembered; SDL_GetSurfaceBlendMode returns it in place of SDL2's.
    const bool premultiplied =
        blendMode == SDL_BLENDMODE_BLEND_PREMULTIPLIED || blendMode == SDL_BLENDMODE_ADD_PREMULTIPLIED;
    if (sdl2::SDL_SetSurfaceBlendMode(data->native, premultiplied ? sdl3::kSdl2BlendNone : native) != 0)
        return sdl3::setErrorFromSdl2();
    // Any other mode clears the remembered one, so getting returns SDL2's mode again.
    data->premultiplied = premultiplied ? blendMode : SDL_BLENDMODE_NONE;
    return true;
}

bool SDL_GetSurfaceBlendMode(SDL_Surface* surface, SDL_BlendMode* blendMode)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data) {
        if (blendMode)
            *blendMode = SDL_BLENDMODE_INVALID;
        return SDL_InvalidParamError("surface");
    }
    sdl2::SDL_BlendMode native = sdl3::kSdl2BlendNone;
    sdl2::SDL_GetSurfaceBlendMode(data->native, &native);
    if (blendMode)
        *blendMode = data->premultiplied != SDL_BLENDMODE_NONE ? data->premultiplied : sdl3::blendModeFromSdl2(native);
    return true;
}

bool SDL_SetSurfaceClipRect(SDL_Surface* surface, const SDL_Rect* rect)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    // A bad surface fails without setting an error.
    if (!data)
        return false;
    // SDL2's clip on a packed surface would be in packed bytes, so the clip is kept here in SDL3
    // pixels; null means the whole surface.
    if (sdl3::isPackedFormat(surface->format)) {
        const SDL_Rect whole{0, 0, surface->w, surface->h};
        if (!rect) {
            data->packedClip = whole;
            return true;
        }
        // A rect outside the surface leaves an empty clip and returns false: {-5, 0, 4, 4} on an
        // 8x8 surface spans columns -5 to -2 and misses it.
        if (!SDL_GetRectIntersection(rect, &whole, &data->packedClip)) {
            data->packedClip = SDL_Rect{};
            return false;
        }
        return true;
    }
    // SDL_Rect is four ints in both versions, so the pointer is reinterpreted; SDL2 clips to the
    // surface and reports whether anything is left.
    return sdl2::SDL_SetClipRect(data->native, reinterpret_cast<const sdl2::SDL_Rect*>(rect));
}

bool SDL_GetSurfaceClipRect(SDL_Surface* surface, SDL_Rect* rect)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    // A missing rect or surface zeroes whatever output exists and names the surface if that is
    // missing, else the rect.
    if (!data || !rect) {
        if (rect)
            *rect = SDL_Rect{};
        return SDL_InvalidParamError(data ? "rect" : "surface");
    }
    if (sdl3::isPackedFormat(surface->format))
        *rect = data->packedClip;
    else
        sdl2::SDL_GetClipRect(data->native, reinterpret_cast<sdl2::SDL_Rect*>(rect));
    return true;
}
