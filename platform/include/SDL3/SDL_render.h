// 2D rendering: renderers, textures, render targets, logical presentation and drawing.
#pragma once
#include <SDL3/SDL_blendmode.h>
#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

#define SDL_SOFTWARE_RENDERER "software"

typedef struct SDL_Vertex {
    SDL_FPoint position;
    SDL_FColor color;
    SDL_FPoint tex_coord;  // normalised texture coordinates
} SDL_Vertex;

typedef enum SDL_TextureAccess {
    SDL_TEXTUREACCESS_STATIC,
    SDL_TEXTUREACCESS_STREAMING,
    SDL_TEXTUREACCESS_TARGET
} SDL_TextureAccess;

// How a logical size is fitted to the output.
typedef enum SDL_RendererLogicalPresentation {
    SDL_LOGICAL_PRESENTATION_DISABLED,       // no logical size
    SDL_LOGICAL_PRESENTATION_STRETCH,        // fills the output, aspect ratio ignored
    SDL_LOGICAL_PRESENTATION_LETTERBOX,      // largest fit inside, bars on two sides
    SDL_LOGICAL_PRESENTATION_OVERSCAN,       // fills the output, the overhang cut off
    SDL_LOGICAL_PRESENTATION_INTEGER_SCALE   // largest whole multiple that fits, centred
} SDL_RendererLogicalPresentation;

typedef struct SDL_Renderer SDL_Renderer;

// The public part of a texture; read only.
struct SDL_Texture {
    SDL_PixelFormat format;
    int w;
    int h;
    int refcount;
};
typedef struct SDL_Texture SDL_Texture;

#define SDL_RENDERER_VSYNC_DISABLED 0
#define SDL_RENDERER_VSYNC_ADAPTIVE (-1)

#define SDL_PROP_RENDERER_NAME_STRING "SDL.renderer.name"
#define SDL_PROP_RENDERER_WINDOW_POINTER "SDL.renderer.window"
#define SDL_PROP_RENDERER_VSYNC_NUMBER "SDL.renderer.vsync"
#define SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER "SDL.renderer.max_texture_size"
#define SDL_PROP_TEXTURE_FORMAT_NUMBER "SDL.texture.format"
#define SDL_PROP_TEXTURE_ACCESS_NUMBER "SDL.texture.access"
#define SDL_PROP_TEXTURE_WIDTH_NUMBER "SDL.texture.width"
#define SDL_PROP_TEXTURE_HEIGHT_NUMBER "SDL.texture.height"

extern SDL_DECLSPEC int SDLCALL SDL_GetNumRenderDrivers(void);
extern SDL_DECLSPEC const char* SDLCALL SDL_GetRenderDriver(int index);
// name: a driver name (SDL_GetRenderDriver), a comma-separated list tried in order, or null for the
// first driver that works. The SDL_HINT_RENDER_VSYNC hint sets the initial vsync.
extern SDL_DECLSPEC SDL_Renderer* SDLCALL SDL_CreateRenderer(SDL_Window* window, const char* name);
extern SDL_DECLSPEC SDL_Renderer* SDLCALL SDL_GetRenderer(SDL_Window* window);
extern SDL_DECLSPEC SDL_Window* SDLCALL SDL_GetRenderWindow(SDL_Renderer* renderer);
extern SDL_DECLSPEC const char* SDLCALL SDL_GetRendererName(SDL_Renderer* renderer);
extern SDL_DECLSPEC SDL_PropertiesID SDLCALL SDL_GetRendererProperties(SDL_Renderer* renderer);
// The size of the window's output in pixels, whatever the render target.
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderOutputSize(SDL_Renderer* renderer, int* w, int* h);
// The size of the current render target in pixels (the window's output when there is none).
extern SDL_DECLSPEC bool SDLCALL SDL_GetCurrentRenderOutputSize(SDL_Renderer* renderer, int* w, int* h);
// Destroys the renderer's textures too.
extern SDL_DECLSPEC void SDLCALL SDL_DestroyRenderer(SDL_Renderer* renderer);
extern SDL_DECLSPEC bool SDLCALL SDL_FlushRenderer(SDL_Renderer* renderer);

// New textures scale linearly, as in SDL3.
extern SDL_DECLSPEC SDL_Texture* SDLCALL SDL_CreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format,
    SDL_TextureAccess access, int w, int h);
// Takes the surface's pixels, colour key (as transparency), modulation and blend mode.
extern SDL_DECLSPEC SDL_Texture* SDLCALL SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface);
extern SDL_DECLSPEC SDL_PropertiesID SDLCALL SDL_GetTextureProperties(SDL_Texture* texture);
extern SDL_DECLSPEC SDL_Renderer* SDLCALL SDL_GetRendererFromTexture(SDL_Texture* texture);
extern SDL_DECLSPEC bool SDLCALL SDL_GetTextureSize(SDL_Texture* texture, float* w, float* h);
extern SDL_DECLSPEC bool SDLCALL SDL_SetTextureColorMod(SDL_Texture* texture, Uint8 r, Uint8 g, Uint8 b);
extern SDL_DECLSPEC bool SDLCALL SDL_GetTextureColorMod(SDL_Texture* texture, Uint8* r, Uint8* g, Uint8* b);
extern SDL_DECLSPEC bool SDLCALL SDL_SetTextureAlphaMod(SDL_Texture* texture, Uint8 alpha);
extern SDL_DECLSPEC bool SDLCALL SDL_GetTextureAlphaMod(SDL_Texture* texture, Uint8* alpha);
extern SDL_DECLSPEC bool SDLCALL SDL_SetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode blendMode);
extern SDL_DECLSPEC bool SDLCALL SDL_GetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode* blendMode);
extern SDL_DECLSPEC bool SDLCALL SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode scaleMode);
extern SDL_DECLSPEC bool SDLCALL SDL_GetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode* scaleMode);
// rect: null for the whole texture; pixels in the texture's format.
extern SDL_DECLSPEC bool SDLCALL SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
    int pitch);
// Streaming textures only; the pixels are write-only until SDL_UnlockTexture uploads them.
extern SDL_DECLSPEC bool SDLCALL SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels,
    int* pitch);
extern SDL_DECLSPEC void SDLCALL SDL_UnlockTexture(SDL_Texture* texture);
extern SDL_DECLSPEC void SDLCALL SDL_DestroyTexture(SDL_Texture* texture);

// Each render target (the window included) keeps its own logical presentation, viewport, clip
// rectangle and scale; they apply to the target current when they are set.
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderTarget(SDL_Renderer* renderer, SDL_Texture* texture);
extern SDL_DECLSPEC SDL_Texture* SDLCALL SDL_GetRenderTarget(SDL_Renderer* renderer);
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h,
    SDL_RendererLogicalPresentation mode);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderLogicalPresentation(SDL_Renderer* renderer, int* w, int* h,
    SDL_RendererLogicalPresentation* mode);
// Where the logical area lands on the target, in pixels.
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderLogicalPresentationRect(SDL_Renderer* renderer, SDL_FRect* rect);
// Converts a point in window coordinates to render coordinates (logical presentation, viewport and scale).
extern SDL_DECLSPEC bool SDLCALL SDL_RenderCoordinatesFromWindow(SDL_Renderer* renderer, float window_x,
    float window_y, float* x, float* y);
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderViewport(SDL_Renderer* renderer, const SDL_Rect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderViewport(SDL_Renderer* renderer, SDL_Rect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderViewportSet(SDL_Renderer* renderer);
// Relative to the viewport; null turns clipping off.
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderClipRect(SDL_Renderer* renderer, const SDL_Rect* rect);
// An empty rectangle when clipping is off.
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderClipRect(SDL_Renderer* renderer, SDL_Rect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderClipEnabled(SDL_Renderer* renderer);
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderScale(SDL_Renderer* renderer, float scaleX, float scaleY);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderScale(SDL_Renderer* renderer, float* scaleX, float* scaleY);

extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderDrawColorFloat(SDL_Renderer* renderer, float r, float g, float b,
    float a);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderDrawColor(SDL_Renderer* renderer, Uint8* r, Uint8* g, Uint8* b,
    Uint8* a);
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode blendMode);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode* blendMode);

// Clears the whole target with the draw colour, ignoring the viewport and the clip rectangle.
extern SDL_DECLSPEC bool SDLCALL SDL_RenderClear(SDL_Renderer* renderer);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderPoint(SDL_Renderer* renderer, float x, float y);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderPoints(SDL_Renderer* renderer, const SDL_FPoint* points, int count);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderLines(SDL_Renderer* renderer, const SDL_FPoint* points, int count);
// rect: null for the whole render area.
extern SDL_DECLSPEC bool SDLCALL SDL_RenderRect(SDL_Renderer* renderer, const SDL_FRect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderFillRect(SDL_Renderer* renderer, const SDL_FRect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderFillRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count);
// srcrect: null for the whole texture, fractional values allowed; dstrect: null for the whole render area.
extern SDL_DECLSPEC bool SDLCALL SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture,
    const SDL_FRect* srcrect, const SDL_FRect* dstrect);
// angle in degrees, clockwise, around center (relative to dstrect; null: its centre).
extern SDL_DECLSPEC bool SDLCALL SDL_RenderTextureRotated(SDL_Renderer* renderer, SDL_Texture* texture,
    const SDL_FRect* srcrect, const SDL_FRect* dstrect, double angle, const SDL_FPoint* center, SDL_FlipMode flip);
// Texture colour and alpha modulation do not apply here: the vertex colours do.
extern SDL_DECLSPEC bool SDLCALL SDL_RenderGeometry(SDL_Renderer* renderer, SDL_Texture* texture,
    const SDL_Vertex* vertices, int num_vertices, const int* indices, int num_indices);
// The same from separate arrays, each stepped by its stride in bytes (a colour stride of 0 gives every
// vertex one colour); indices of size_indices bytes (1, 2 or 4), or null to take the vertices in order.
extern SDL_DECLSPEC bool SDLCALL SDL_RenderGeometryRaw(SDL_Renderer* renderer, SDL_Texture* texture,
    const float* xy, int xy_stride, const SDL_FColor* color, int color_stride, const float* uv, int uv_stride,
    int num_vertices, const void* indices, int num_indices, int size_indices);
// The pixels of the current target as a new surface in the target's format, which the caller destroys.
// rect is in the target's pixels, null for all of it; either is clipped to the viewport when one is
// set. With a logical presentation these are the output's pixels, bars included.
extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_RenderPresent(SDL_Renderer* renderer);
extern SDL_DECLSPEC bool SDLCALL SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRenderVSync(SDL_Renderer* renderer, int* vsync);
