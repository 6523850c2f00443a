// What an SDL3 surface keeps beside its public fields, and the pixel-format helpers the surface,
// BMP, render and cursor files share.
#pragma once
#include "sdl3/Video.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cstddef>
#include <memory>

// SDL3's palette has SDL2's layout field for field, so one object serves both: the SDL2 surface holds
// the very palette the SDL3 side sees, and colour changes reach SDL2's blit maps through its version.
static_assert(sizeof(SDL_Palette) == sizeof(sdl2::SDL_Palette));
static_assert(offsetof(SDL_Palette, ncolors) == offsetof(sdl2::SDL_Palette, ncolors));
static_assert(offsetof(SDL_Palette, colors) == offsetof(sdl2::SDL_Palette, colors));
static_assert(offsetof(SDL_Palette, version) == offsetof(sdl2::SDL_Palette, version));
static_assert(offsetof(SDL_Palette, refcount) == offsetof(sdl2::SDL_Palette, refcount));
static_assert(sizeof(SDL_Color) == sizeof(sdl2::SDL_Color));
// Rectangles and points too, so they pass to SDL2 as they are.
static_assert(sizeof(SDL_Rect) == sizeof(sdl2::SDL_Rect) && offsetof(SDL_Rect, w) == offsetof(sdl2::SDL_Rect, w));
static_assert(sizeof(SDL_FRect) == sizeof(sdl2::SDL_FRect) && offsetof(SDL_FRect, w) == offsetof(sdl2::SDL_FRect, w));
static_assert(sizeof(SDL_Point) == sizeof(sdl2::SDL_Point) && sizeof(SDL_FPoint) == sizeof(sdl2::SDL_FPoint));

namespace sdl3 {

// SDL2's blend enum members share their names with SDL3's blend macros, so they are spelt by value.
constexpr sdl2::SDL_BlendMode kSdl2BlendNone = static_cast<sdl2::SDL_BlendMode>(0);
constexpr sdl2::SDL_BlendMode kSdl2BlendBlend = static_cast<sdl2::SDL_BlendMode>(1);

// A byte as a channel of `bits` bits, unshifted: a channel longer than a byte (10-bit formats) takes
// the nearest level, value * levels / 255 rounded, as SDL3 maps it; a shorter one keeps the top bits.
inline Uint32 narrowChannel(Uint32 value, Uint8 bits)
{
    if (bits == 0)
        return 0;
    return bits > 8 ? (value * ((1u << bits) - 1) + 127) / 255 : value >> (8 - bits);
}

// A source surface's palette as pixels of the last target format it was blitted onto (SurfaceBlit.cpp).
struct PaletteBlitTable;
struct PaletteBlitTableFree {
    void operator()(PaletteBlitTable* table) const;
};

// Lives in SDL_Surface::reserved.
struct SurfaceData {
    sdl2::SDL_Surface* native = nullptr;  // owned; shares or owns the pixels
    // The palette SDL3 code sees; null until created or set, as SDL3 makes indexed surfaces without
    // one. The SDL2 surface always holds a palette of its own meanwhile, so SDL2 never meets an
    // indexed surface without one.
    SDL_Palette* palette = nullptr;
    int lockCount = 0;
    // A premultiplied blend mode, which SDL2's surfaces lack: the native surface then holds NONE and
    // every blit of the surface takes the layer's own blitter. NONE otherwise.
    SDL_BlendMode premultiplied = SDL_BLENDMODE_NONE;
    bool borrowed = false;  // the SDL2 surface belongs to someone else (a window's frame buffer)
    void* allocated = nullptr;  // the pixels SDL2 made for the surface, which SDL2 frees with it
    // Pixels mapped for the surface by the layer itself (a reader whose picture grew with its data),
    // unmapped with the surface: null otherwise.
    void* mapped = nullptr;
    size_t mappedBytes = 0;
    SDL_Rect packedClip{};  // the clip rectangle of a 2-bit surface, whose SDL2 side is in bytes
    // Made at the first blit of an indexed surface, remade when the palette's version, the target
    // format or the modulation differ; dropped whenever the surface is given another palette, since
    // a later palette may be made at a freed one's address.
    std::unique_ptr<PaletteBlitTable, PaletteBlitTableFree> paletteTable;
};

// SDL2 has no 2-bit formats. A 2-bit surface's SDL2 side is an INDEX8 surface one byte per four
// pixels wide over the same bytes: it holds the palette, colour key and modulation, and only the
// layer's own code reads or writes its pixels.
inline bool isPackedFormat(SDL_PixelFormat format)
{
    return format == SDL_PIXELFORMAT_INDEX2LSB || format == SDL_PIXELFORMAT_INDEX2MSB;
}

inline int packedWidth(int width)
{
    return int((Sint64(width) * 2 + 7) / 8);
}

// Every use of a surface reaches its SDL2 side through here, so the SDL2 side takes the pixels and
// pitch that the public fields hold now: the caller may set them at any time (a surface made without
// pixels gets them later). A borrowed surface is kept in step by its owner.
inline SurfaceData* surfaceData(SDL_Surface* surface)
{
    auto* data = surface ? static_cast<SurfaceData*>(surface->reserved) : nullptr;
    if (data && !data->borrowed &&
        (data->native->pixels != surface->pixels || data->native->pitch != surface->pitch)) {
        data->native->pixels = surface->pixels;
        data->native->pitch = surface->pitch;
    }
    return data;
}

inline const sdl2::SDL_Rect* toSdl2(const SDL_Rect* rect)
{
    return reinterpret_cast<const sdl2::SDL_Rect*>(rect);
}

inline sdl2::SDL_Rect* toSdl2(SDL_Rect* rect)
{
    return reinterpret_cast<sdl2::SDL_Rect*>(rect);
}

inline const sdl2::SDL_FRect* toSdl2(const SDL_FRect* rect)
{
    return reinterpret_cast<const sdl2::SDL_FRect*>(rect);
}

inline sdl2::SDL_Palette* toSdl2(SDL_Palette* palette)
{
    return reinterpret_cast<sdl2::SDL_Palette*>(palette);
}

inline SDL_Palette* fromSdl2(sdl2::SDL_Palette* palette)
{
    return reinterpret_cast<SDL_Palette*>(palette);
}

// SDL2's format object for a pixel format, cached for the life of the program; null for an unknown one.
sdl2::SDL_PixelFormat* sdl2Format(SDL_PixelFormat format);
// A new SDL3 surface over an SDL2 surface that stays with its owner; destroying the SDL3 surface
// leaves the SDL2 one alone.
// SDL_DestroySurface leaves such a surface alone, as SDL3 does with a window's surface; its owner
// ends it with releaseBorrowedSurface.
SDL_Surface* borrowNativeSurface(sdl2::SDL_Surface* native);
void releaseBorrowedSurface(SDL_Surface* surface);
// A new surface owning `pixels`, which go with it: SDL_malloc'd ones where `mappedBytes` is 0, else
// that many bytes mapped with mmap. Null, the pixels still the caller's, when it cannot be made.
SDL_Surface* adoptPixels(int width, int height, SDL_PixelFormat format, void* pixels, int pitch,
    size_t mappedBytes);
// True for the formats this layer knows (the SDL_PixelFormat enum apart from UNKNOWN).
bool isKnownFormat(SDL_PixelFormat format);
// True for the formats a surface may have.
inline bool isSurfaceFormat(SDL_PixelFormat format)
{
    return isPackedFormat(format) || sdl2Format(format);
}
// SDL2's blend mode for an SDL3 one; false for an unknown mode.
bool blendModeToSdl2(SDL_BlendMode mode, sdl2::SDL_BlendMode* native);
SDL_BlendMode blendModeFromSdl2(sdl2::SDL_BlendMode native);
// The palette that maps an indexed surface's pixels: the SDL3 one, else the SDL2 surface's own.
SDL_Palette* effectivePalette(SDL_Surface* surface);

} // namespace sdl3
