// Surfaces: pixel buffers in memory, with the blits, fills and conversions between them.
#pragma once
#include <SDL3/SDL_blendmode.h>
#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_stdinc.h>

typedef struct SDL_IOStream SDL_IOStream;

typedef Uint32 SDL_SurfaceFlags;
#define SDL_SURFACE_PREALLOCATED 0x00000001u  // the pixels belong to the caller
#define SDL_SURFACE_LOCK_NEEDED 0x00000002u
#define SDL_SURFACE_LOCKED 0x00000004u
#define SDL_SURFACE_SIMD_ALIGNED 0x00000008u

#define SDL_MUSTLOCK(S) (((S)->flags & SDL_SURFACE_LOCK_NEEDED) == SDL_SURFACE_LOCK_NEEDED)

typedef enum SDL_ScaleMode {
    SDL_SCALEMODE_INVALID = -1,
    SDL_SCALEMODE_NEAREST,
    SDL_SCALEMODE_LINEAR
} SDL_ScaleMode;

// Flips combine: horizontal and vertical together turn the picture half around.
typedef enum SDL_FlipMode {
    SDL_FLIP_NONE,
    SDL_FLIP_HORIZONTAL,
    SDL_FLIP_VERTICAL,
    SDL_FLIP_HORIZONTAL_AND_VERTICAL = SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL
} SDL_FlipMode;

typedef struct SDL_Surface {
    SDL_SurfaceFlags flags;
    SDL_PixelFormat format;
    int w;
    int h;
    int pitch;
    void* pixels;
    int refcount;  // SDL_DestroySurface frees the surface when it falls to 0
    void* reserved;
} SDL_Surface;

// A new surface with zeroed pixels. Indexed surfaces get no palette until SDL_CreateSurfacePalette.
extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_CreateSurface(int width, int height, SDL_PixelFormat format);
// A surface over the caller's pixels, which must outlive it. Null pixels with pitch 0 make a surface
// whose pixels and pitch the caller sets later; until then it is neither drawn nor copied.
extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_CreateSurfaceFrom(int width, int height, SDL_PixelFormat format,
    void* pixels, int pitch);
// Frees the pixels the surface was made with, if it made them. Pixels a caller has put in the
// surface's pixels field stay the caller's to free (and the surface's own are freed even then).
extern SDL_DECLSPEC void SDLCALL SDL_DestroySurface(SDL_Surface* surface);

// A palette for an indexed surface, replacing any it has; owned by the surface. Null for other formats.
extern SDL_DECLSPEC SDL_Palette* SDLCALL SDL_CreateSurfacePalette(SDL_Surface* surface);
// The surface shares the palette (its reference count goes up); null removes the surface's palette.
extern SDL_DECLSPEC bool SDLCALL SDL_SetSurfacePalette(SDL_Surface* surface, SDL_Palette* palette);
extern SDL_DECLSPEC SDL_Palette* SDLCALL SDL_GetSurfacePalette(SDL_Surface* surface);

extern SDL_DECLSPEC bool SDLCALL SDL_LockSurface(SDL_Surface* surface);
extern SDL_DECLSPEC void SDLCALL SDL_UnlockSurface(SDL_Surface* surface);

extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_LoadBMP_IO(SDL_IOStream* src, bool closeio);
extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_LoadBMP(const char* file);
extern SDL_DECLSPEC bool SDLCALL SDL_SaveBMP_IO(SDL_Surface* surface, SDL_IOStream* dst, bool closeio);
extern SDL_DECLSPEC bool SDLCALL SDL_SaveBMP(SDL_Surface* surface, const char* file);

extern SDL_DECLSPEC bool SDLCALL SDL_SetSurfaceColorKey(SDL_Surface* surface, bool enabled, Uint32 key);
extern SDL_DECLSPEC bool SDLCALL SDL_SurfaceHasColorKey(SDL_Surface* surface);
// False (key left alone) when the surface has no colour key.
extern SDL_DECLSPEC bool SDLCALL SDL_GetSurfaceColorKey(SDL_Surface* surface, Uint32* key);
extern SDL_DECLSPEC bool SDLCALL SDL_SetSurfaceColorMod(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b);
extern SDL_DECLSPEC bool SDLCALL SDL_GetSurfaceColorMod(SDL_Surface* surface, Uint8* r, Uint8* g, Uint8* b);
extern SDL_DECLSPEC bool SDLCALL SDL_SetSurfaceAlphaMod(SDL_Surface* surface, Uint8 alpha);
extern SDL_DECLSPEC bool SDLCALL SDL_GetSurfaceAlphaMod(SDL_Surface* surface, Uint8* alpha);
extern SDL_DECLSPEC bool SDLCALL SDL_SetSurfaceBlendMode(SDL_Surface* surface, SDL_BlendMode blendMode);
extern SDL_DECLSPEC bool SDLCALL SDL_GetSurfaceBlendMode(SDL_Surface* surface, SDL_BlendMode* blendMode);
// Blits into the surface are clipped to this rectangle; null sets it to the whole surface. False when
// the rectangle misses the surface (the clip rectangle is then empty).
extern SDL_DECLSPEC bool SDLCALL SDL_SetSurfaceClipRect(SDL_Surface* surface, const SDL_Rect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_GetSurfaceClipRect(SDL_Surface* surface, SDL_Rect* rect);

extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_DuplicateSurface(SDL_Surface* surface);
extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format);

// Fills with a pixel value of the surface's format; null rect fills the clip rectangle.
extern SDL_DECLSPEC bool SDLCALL SDL_FillSurfaceRect(SDL_Surface* dst, const SDL_Rect* rect, Uint32 color);
extern SDL_DECLSPEC bool SDLCALL SDL_FillSurfaceRects(SDL_Surface* dst, const SDL_Rect* rects, int count,
    Uint32 color);
// Copies srcrect (null: all) to dstrect's position (null: 0, 0), clipped; the size of dstrect is ignored.
extern SDL_DECLSPEC bool SDLCALL SDL_BlitSurface(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst,
    const SDL_Rect* dstrect);
// Copies srcrect (null: all) stretched to dstrect (null: the whole destination).
extern SDL_DECLSPEC bool SDLCALL SDL_BlitSurfaceScaled(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst,
    const SDL_Rect* dstrect, SDL_ScaleMode scaleMode);

extern SDL_DECLSPEC bool SDLCALL SDL_ReadSurfacePixel(SDL_Surface* surface, int x, int y, Uint8* r, Uint8* g,
    Uint8* b, Uint8* a);
extern SDL_DECLSPEC bool SDLCALL SDL_WriteSurfacePixel(SDL_Surface* surface, int x, int y, Uint8 r, Uint8 g,
    Uint8 b, Uint8 a);
extern SDL_DECLSPEC Uint32 SDLCALL SDL_MapSurfaceRGB(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b);
extern SDL_DECLSPEC Uint32 SDLCALL SDL_MapSurfaceRGBA(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
