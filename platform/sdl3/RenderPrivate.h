// What the back end keeps behind SDL3 renderers and textures, shared by the render, texture and
// window files.
#pragma once
#include "sdl3/Video.h"

#include <SDL3/SDL_render.h>

#include "TvzSaturate.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sdl3 {

// The per-target state SDL3 keeps: logical presentation, viewport, clip rectangle and scale. SDL2
// has one of each per target and no stretch or overscan, so the layer computes where the logical area
// lands and hands SDL2 a pixel viewport plus a scale that put it there.
struct RenderView {
    int logicalW = 0;
    int logicalH = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    bool hasViewport = false;
    SDL_Rect viewport{};  // in render coordinates
    bool clipEnabled = false;
    SDL_Rect clip{};  // relative to the viewport
    SDL_FPoint scale{1.0f, 1.0f};
};

// Where the logical area of a view lands on a target of the given pixel size, and the scale from
// logical units to pixels.
struct LogicalPlacement {
    SDL_FRect rect{};
    SDL_FPoint scale{1.0f, 1.0f};
};
LogicalPlacement placeLogical(const RenderView& view, int outputW, int outputH);

// What the render area of the current target shows, worked out whenever the view is applied so that
// ordinary draws only compare against it.
struct DrawArea {
    // A rectangle whose edges lie within these (render coordinates) goes to SDL2 as it is; past them
    // SDL2's int conversions would overflow.
    float nearLeft = 0.0f, nearTop = 0.0f, nearRight = 0.0f, nearBottom = 0.0f;
    // The largest copy SDL2 is given as it is: a larger one reaches far past what the area shows.
    float copyW = 0.0f, copyH = 0.0f;
    // SDL2's scale as it holds it, to scale a fill as SDL2 does (every fill reads it, so it shares
    // the first cache line with the edges).
    float fillScaleX = 1.0f, fillScaleY = 1.0f;
    double w = 0.0, h = 0.0;            // in render coordinates
    double scaleX = 1.0, scaleY = 1.0;  // SDL2's scale, from render coordinates to output pixels

    // False also for a field that is no number, or edges a float sum cannot hold.
    bool near(const SDL_FRect& r) const
    {
        const float right = r.x + r.w, bottom = r.y + r.h;
        return r.x >= nearLeft && r.x <= nearRight && right >= nearLeft && right <= nearRight && r.y >= nearTop &&
               r.y <= nearBottom && bottom >= nearTop && bottom <= nearBottom;
    }
    // A fill at least a pixel wide and tall once scaled, which SDL2's software renderer cuts to
    // whole pixels as SDL3's does; false also for a size that is no number.
    bool wholeFill(const SDL_FRect& r) const { return r.w * fillScaleX >= 1.0f && r.h * fillScaleY >= 1.0f; }
    // A point within these edges; false also for a coordinate that is no number.
    bool near(const SDL_FPoint& p) const
    {
        return p.x >= nearLeft && p.x <= nearRight && p.y >= nearTop && p.y <= nearBottom;
    }
    // A copy of positive size SDL2 draws as it is: near, and not much larger than the area.
    bool ordinaryCopy(const SDL_FRect& dst) const
    {
        return dst.w <= copyW && dst.h <= copyH && dst.x >= nearLeft && dst.x + dst.w <= nearRight &&
               dst.y >= nearTop && dst.y + dst.h <= nearBottom;
    }
};
// The area of a view whose viewport covers `pixels` output pixels at SDL2's scale (scaleX, scaleY).
DrawArea makeDrawArea(int pixelsW, int pixelsH, float scaleX, float scaleY);

// Nearest copies of a texture at other sizes, kept for the software renderer (see Texture.cpp).
struct ScaledCopies;

struct TextureImpl : SDL_Texture {
    sdl2::SDL_Texture* native = nullptr;  // owned
    SDL_Renderer* renderer = nullptr;
    SDL_TextureAccess access = SDL_TEXTUREACCESS_STATIC;
    SDL_ScaleMode scaleMode = SDL_SCALEMODE_LINEAR;
    SDL_PropertiesID props = 0;  // made on first request
    // SDL2's modulation and blend mode as last set, so a draw that sets them unchanged (as images do at
    // every draw) costs no call into SDL2. Read from SDL2 when the texture is wrapped.
    Uint8 modR = 255, modG = 255, modB = 255, modA = 255;
    int nativeBlend = 0;
    RenderView view;             // used while the texture is the render target
    ScaledCopies* scaled = nullptr;  // owned; dropped whenever the texels may change
};

// On the software renderer SDL2 samples a scaled nearest copy elsewhere than at the pixels' centres:
// this gives an SDL2 texture of `src` (whole texels) scaled to w x h pixels, each pixel holding the
// texel under its centre, flipped as asked and with the texture's blend mode and modulation, to be
// copied whole onto w x h pixels (one to one, or halved across for an unmodulated blended copy unless
// `forTurning`: a copy to be turned by SDL2 is always w x h, as its turn ends in a one-to-one copy
// whatever the copy's size). Kept until its texels change or a budget shared by all textures runs out;
// null on failure, error set.
sdl2::SDL_Texture* scaledNearestCopy(SDL_Renderer* renderer, TextureImpl* texture, const SDL_Rect& src, int w, int h,
    SDL_FlipMode flip, bool forTurning = false);
// Forgets the texture's scaled copies (its texels are about to change, or it goes).
void dropScaledCopies(TextureImpl* texture);

// Checked handles: null (with the error set) for null or destroyed objects. Every draw checks its
// renderer, so the renderer last found live is remembered (and forgotten when freed) and answers inline.
SDL_Renderer* findLiveRenderer(SDL_Renderer* renderer);
extern SDL_Renderer* lastLiveRenderer;  // game thread only
TextureImpl* liveTexture(SDL_Texture* texture);

// Frees the window's renderer and every texture of it; nothing when the window has none.
void destroyWindowRenderer(SDL_Window* window);
// Counts SDL2's reports that a window's pixels may have changed size (any thread may count).
extern std::atomic<unsigned> outputChanges;
// Makes SDL2's viewport, scale and clip match the current target's view (prepareToDraw's slow part).
bool applyView(SDL_Renderer* renderer);
// The current target's view.
RenderView& currentView(SDL_Renderer* renderer);
// The render area of the current target in render coordinates (the viewport, or the logical size).
SDL_FRect renderArea(SDL_Renderer* renderer);
// Forgets a texture being destroyed (and leaves it as render target first).
void forgetTexture(SDL_Renderer* renderer, TextureImpl* texture);
void rememberTexture(SDL_Renderer* renderer, TextureImpl* texture);

} // namespace sdl3

// What every draw reads comes first, within one cache line: the software renderer's pixel writes
// between draws evict lines, and each further line a draw touches is another wait.
struct alignas(64) SDL_Renderer {
    sdl2::SDL_Renderer* native = nullptr;  // owned
    // What SDL2 was last given, so unchanged views are not sent again every draw.
    bool viewApplied = false;
    bool software = false;  // SDL2's software renderer, whose nearest scaling SDL3 does not share
    // SDL's line method was the default (lines walked into points) when the renderer was made; SDL
    // reads it then, and the renderer's line calls keep it for their whole life.
    bool pointLines = true;
    unsigned appliedOutputChanges = 0;  // the count of output size reports the view was applied at
    sdl3::DrawArea area;                // of the view last applied
    int appliedOutputW = 0;
    int appliedOutputH = 0;
    SDL_Window* window = nullptr;
    char name[32] = {};
    int vsync = 0;
    SDL_PropertiesID props = 0;
    sdl3::RenderView windowView;
    sdl3::TextureImpl* target = nullptr;
    std::vector<sdl3::TextureImpl*> textures;
};

namespace sdl3 {

// Whether SDL's line method hint, as SDL reads it when it makes a renderer, has that renderer walk
// its lines into points: 2 (the driver's own lines) and 3 (geometry) do not, any other value does.
inline bool walksLinesIntoPoints(const char* method)
{
    const int value = method ? std::atoi(method) : 0;
    return value != 2 && value != 3;
}

// The view's clip rectangle in target pixels under a scale, as SDL3 takes it: the floor of its scaled
// position and the ceiling of its scaled size, each on its own. The far edge is not the scaled far
// edge taken outward: at 1.5, {1, 0, 2, 10} gives columns [1, 4) although its scaled edge lies at 4.5.
inline SDL_Rect scaledClip(const RenderView& view, float scaleX, float scaleY)
{
    return SDL_Rect{Tolvanex::pixelCoord(std::floor(float(view.clip.x) * scaleX)),
        Tolvanex::pixelCoord(std::floor(float(view.clip.y) * scaleY)),
        Tolvanex::pixelCoord(std::ceil(float(view.clip.w) * scaleX)),
        Tolvanex::pixelCoord(std::ceil(float(view.clip.h) * scaleY))};
}

inline SDL_Renderer* liveRenderer(SDL_Renderer* renderer)
{
    return renderer && renderer == lastLiveRenderer ? renderer : findLiveRenderer(renderer);
}

// Brings SDL2's view up to date before a draw: nothing to do unless the view or the output size
// changed since it was last applied.
inline bool prepareToDraw(SDL_Renderer* renderer)
{
    return (renderer->viewApplied && renderer->appliedOutputChanges == outputChanges.load(std::memory_order_acquire))
        || applyView(renderer);
}

} // namespace sdl3
