// SDL3 renderers over SDL2 renderers: drivers, creation, per-target views with the five logical
// presentation modes, vsync, render targets, read-back and presentation.
#include "sdl3/RenderPrivate.h"
#include "sdl3/SurfacePrivate.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_render.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr const char* kSdl2BatchingHint = "SDL_RENDER_BATCHING";
constexpr const char* kSdl2VSyncHint = "SDL_RENDER_VSYNC";

std::vector<SDL_Renderer*>& liveRenderers()
{
    static auto* renderers = new std::vector<SDL_Renderer*>;  // game thread only
    return *renderers;
}

// A renderer whose view was applied at the current count of output size reports skips asking SDL2 for
// its output size at each draw. The watch sees each report as SDL2 sends it (SDL2's own renderers learn
// of a resize the same way), on whichever thread that is.
int SDLCALL watchOutputChanges(void*, sdl2::SDL_Event* event)
{
    const bool resized = event->type == sdl2::SDL_WINDOWEVENT
        && (event->window.event == sdl2::SDL_WINDOWEVENT_SIZE_CHANGED
            || event->window.event == sdl2::SDL_WINDOWEVENT_RESIZED
            || event->window.event == sdl2::SDL_WINDOWEVENT_DISPLAY_CHANGED);
    if (resized || event->type == sdl2::SDL_RENDER_TARGETS_RESET || event->type == sdl2::SDL_RENDER_DEVICE_RESET)
        sdl3::outputChanges.fetch_add(1, std::memory_order_release);
    return 1;
}

int driverIndex(const char* name)
{
    const int count = sdl2::SDL_GetNumRenderDrivers();
    for (int i = 0; i < count; ++i) {
        sdl2::SDL_RendererInfo info;
        if (sdl2::SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && strcasecmp(info.name, name) == 0)
            return i;
    }
    return -1;
}

// Tries each name of a comma-separated list in turn.
sdl2::SDL_Renderer* createNamed(sdl2::SDL_Window* window, const char* names)
{
    if (!names || !*names)
        return sdl2::SDL_CreateRenderer(window, -1, 0);
    std::string list = names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(start, end - start);
        const int index = driverIndex(name.c_str());
        if (index >= 0) {
            if (sdl2::SDL_Renderer* native = sdl2::SDL_CreateRenderer(window, index, 0))
                return native;
        }
        start = end + 1;
    }
    sdl2::SDL_SetError("Couldn't find render driver named %s", names);
    return nullptr;
}

// SDL3 renderers always batch their drawing. SDL2 batches only renderers it picks itself unless its hint
// says otherwise, so the hint is switched on for the layer's own creations and put back after, leaving
// the game's own SDL2 settings (if any) as they were.
sdl2::SDL_Renderer* createNative(sdl2::SDL_Window* window, const char* names)
{
    const char* previous = sdl2::SDL_GetHint(kSdl2BatchingHint);
    const std::string kept = previous ? previous : "";
    const char* environment = getenv(kSdl2BatchingHint);
    const bool wasSet = previous && (!environment || kept != environment);
    sdl2::SDL_SetHintWithPriority(kSdl2BatchingHint, "1", sdl2::SDL_HINT_OVERRIDE);
    sdl2::SDL_Renderer* native = createNamed(window, names);
    sdl2::SDL_ResetHint(kSdl2BatchingHint);
    // Once only, however often SDL2 was started again (its watches end with its event loop).
    sdl2::SDL_DelEventWatch(watchOutputChanges, nullptr);
    sdl2::SDL_AddEventWatch(watchOutputChanges, nullptr);
    if (wasSet)  // above the environment only when it was set so before
        sdl2::SDL_SetHintWithPriority(kSdl2BatchingHint, kept.c_str(),
            environment ? sdl2::SDL_HINT_OVERRIDE : sdl2::SDL_HINT_NORMAL);
    return native;
}

void updateRendererProperties(SDL_Renderer* renderer)
{
    if (!renderer->props)
        return;
    sdl2::SDL_RendererInfo info;
    int maxTexture = 0;
    if (sdl2::SDL_GetRendererInfo(renderer->native, &info) == 0)
        maxTexture = std::max(info.max_texture_width, info.max_texture_height);
    SDL_SetStringProperty(renderer->props, SDL_PROP_RENDERER_NAME_STRING, renderer->name);
    SDL_SetPointerProperty(renderer->props, SDL_PROP_RENDERER_WINDOW_POINTER, renderer->window);
    SDL_SetNumberProperty(renderer->props, SDL_PROP_RENDERER_VSYNC_NUMBER, renderer->vsync);
    SDL_SetNumberProperty(renderer->props, SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, maxTexture);
}

void freeRenderer(SDL_Renderer* renderer)
{
    // Textures go before the SDL2 renderer, which would otherwise free them under our handles.
    while (!renderer->textures.empty()) {
        sdl3::TextureImpl* texture = renderer->textures.back();
        texture->refcount = 1;
        SDL_DestroyTexture(texture);
    }
    if (renderer->props)
        SDL_DestroyProperties(renderer->props);
    if (renderer->window)
        renderer->window->renderer = nullptr;
    auto& renderers = liveRenderers();
    renderers.erase(std::find(renderers.begin(), renderers.end(), renderer));
    if (sdl3::lastLiveRenderer == renderer)
        sdl3::lastLiveRenderer = nullptr;
    sdl2::SDL_DestroyRenderer(renderer->native);
    delete renderer;
}

bool currentOutputSize(SDL_Renderer* renderer, int* w, int* h)
{
    if (sdl2::SDL_GetRendererOutputSize(renderer->native, w, h) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

// The size the view presents at a scale of 1: the logical size, or the output without one.
SDL_FPoint presentedSize(const sdl3::RenderView& view, int outputW, int outputH)
{
    if (view.mode != SDL_LOGICAL_PRESENTATION_DISABLED)
        return SDL_FPoint{float(view.logicalW), float(view.logicalH)};
    return SDL_FPoint{float(outputW), float(outputH)};
}

// Without a viewport the view covers all it presents, in render coordinates: under a render scale
// that is the presented size divided by the scale, rounded up so that a last part pixel counts.
SDL_Rect defaultViewport(const sdl3::RenderView& view, int outputW, int outputH)
{
    const SDL_FPoint size = presentedSize(view, outputW, outputH);
    return SDL_Rect{0, 0, Tolvanex::pixelCoord(std::ceil(size.x / view.scale.x)),
        Tolvanex::pixelCoord(std::ceil(size.y / view.scale.y))};
}

// A viewport's pixels as SDL3 takes them: the scaled position down to a whole pixel and the scaled size
// up, each on its own (at 1.5, {1, 0, 2, 10} gives columns 1 to 3: the far edge at 4.5 is not moved out
// to 5). Held at the pixel limit, so that a position plus a size still fits an int.
sdl2::SDL_Rect outwardRect(float x, float y, float w, float h)
{
    return sdl2::SDL_Rect{Tolvanex::pixelCoord(std::floor(x)), Tolvanex::pixelCoord(std::floor(y)),
        Tolvanex::pixelCoord(std::ceil(w)), Tolvanex::pixelCoord(std::ceil(h))};
}

// The view's viewport in target pixels, where the logical presentation puts it. A viewport is given in
// render coordinates, so the render scale applies to it as it does to drawing; no viewport is the
// whole area the presentation shows, whatever the scale.
sdl2::SDL_Rect pixelViewport(const sdl3::RenderView& view, const sdl3::LogicalPlacement& placement)
{
    if (!view.hasViewport) {
        // All the presentation shows: its corner down to a whole pixel (a letterbox, overscan or
        // integer scale may centre it on a half pixel) and its size as placed, whole already.
        const SDL_FRect& shown = placement.rect;
        return sdl2::SDL_Rect{Tolvanex::pixelCoord(std::floor(shown.x)), Tolvanex::pixelCoord(std::floor(shown.y)),
            Tolvanex::pixelCoord(shown.w), Tolvanex::pixelCoord(shown.h)};
    }
    const SDL_Rect& viewport = view.viewport;
    const float sx = placement.scale.x * view.scale.x, sy = placement.scale.y * view.scale.y;
    return outwardRect(placement.rect.x + float(viewport.x) * sx, placement.rect.y + float(viewport.y) * sy,
        float(viewport.w) * sx, float(viewport.h) * sy);
}

} // namespace

namespace sdl3 {

SDL_Renderer* lastLiveRenderer = nullptr;
std::atomic<unsigned> outputChanges { 0 };

SDL_Renderer* findLiveRenderer(SDL_Renderer* renderer)
{
    const auto& renderers = liveRenderers();
    if (!renderer || std::find(renderers.begin(), renderers.end(), renderer) == renderers.end()) {
        SDL_SetError("Invalid renderer");
        return nullptr;
    }
    lastLiveRenderer = renderer;
    return renderer;
}

void destroyWindowRenderer(SDL_Window* window)
{
    if (window && window->renderer)
        freeRenderer(window->renderer);
}

RenderView& currentView(SDL_Renderer* renderer)
{
    return renderer->target ? renderer->target->view : renderer->windowView;
}

LogicalPlacement placeLogical(const RenderView& view, int outputW, int outputH)
{
    LogicalPlacement placement;
    const float outW = float(outputW);
    const float outH = float(outputH);
    placement.rect = SDL_FRect{0.0f, 0.0f, outW, outH};
    if (view.mode == SDL_LOGICAL_PRESENTATION_DISABLED || view.logicalW <= 0 || view.logicalH <= 0 || outputW <= 0 ||
        outputH <= 0)
        return placement;
    const float logicalW = float(view.logicalW);
    const float logicalH = float(view.logicalH);
    const float wantAspect = logicalW / logicalH;
    const float realAspect = outW / outH;
    SDL_FRect& rect = placement.rect;
    if (view.mode == SDL_LOGICAL_PRESENTATION_INTEGER_SCALE) {
        float scale = wantAspect > realAspect ? float(outputW / view.logicalW) : float(outputH / view.logicalH);
        scale = std::max(scale, 1.0f);  // never below one: a too small output shows the middle part
        rect.w = std::floor(logicalW * scale);
        rect.h = std::floor(logicalH * scale);
        rect.x = (outW - rect.w) / 2.0f;
        rect.y = (outH - rect.h) / 2.0f;
    } else if (view.mode == SDL_LOGICAL_PRESENTATION_STRETCH || std::fabs(wantAspect - realAspect) < 0.0001f) {
        // the whole output, already set
    } else if ((wantAspect > realAspect) == (view.mode == SDL_LOGICAL_PRESENTATION_LETTERBOX)) {
        // letterbox a wider picture, or overscan a taller one: the widths match
        const float scale = outW / logicalW;
        rect.w = outW;
        rect.h = std::floor(logicalH * scale);
        rect.x = 0.0f;
        rect.y = (outH - rect.h) / 2.0f;
    } else {
        const float scale = outH / logicalH;
        rect.h = outH;
        rect.w = std::floor(logicalW * scale);
        rect.y = 0.0f;
        rect.x = (outW - rect.w) / 2.0f;
    }
    placement.scale = SDL_FPoint{rect.w / logicalW, rect.h / logicalH};
    return placement;
}

bool applyView(SDL_Renderer* renderer)
{
    const unsigned changes = outputChanges.load(std::memory_order_acquire);
    int outputW = 0, outputH = 0;
    if (!currentOutputSize(renderer, &outputW, &outputH))
        return false;
    // A reported resize makes SDL2 reset the window's viewport, and a texture target's whole view, even
    // when the size ends where it was: the view is then sent again.
    const bool reported = changes != renderer->appliedOutputChanges;
    renderer->appliedOutputChanges = changes;
    if (renderer->viewApplied && !reported && outputW == renderer->appliedOutputW
        && outputH == renderer->appliedOutputH)
        return true;
    const RenderView& view = currentView(renderer);
    const LogicalPlacement placement = placeLogical(view, outputW, outputH);
    // SDL2 keeps the viewport and the clip rectangle in pixels when they are set at scale 1, and
    // applies the scale after them. The clip rectangle's scaled position goes down to a whole pixel and
    // its scaled size up, as the viewport's do (SDL2 would cut its scaled size down).
    const sdl2::SDL_Rect pixels = pixelViewport(view, placement);
    const float scaleX = placement.scale.x * view.scale.x, scaleY = placement.scale.y * view.scale.y;
    const SDL_Rect clip = scaledClip(view, scaleX, scaleY);
    bool ok = sdl2::SDL_RenderSetScale(renderer->native, 1.0f, 1.0f) == 0;
    ok = ok && sdl2::SDL_RenderSetViewport(renderer->native, &pixels) == 0;
    ok = ok && sdl2::SDL_RenderSetClipRect(renderer->native, view.clipEnabled ? toSdl2(&clip) : nullptr) == 0;
    ok = ok && sdl2::SDL_RenderSetScale(renderer->native, scaleX, scaleY) == 0;
    if (!ok)
        return setErrorFromSdl2();
    renderer->area = makeDrawArea(pixels.w, pixels.h, scaleX, scaleY);
    renderer->viewApplied = true;
    renderer->appliedOutputW = outputW;
    renderer->appliedOutputH = outputH;
    return true;
}

SDL_FRect renderArea(SDL_Renderer* renderer)
{
    int outputW = 0, outputH = 0;
    currentOutputSize(renderer, &outputW, &outputH);
    const RenderView& view = currentView(renderer);
    const SDL_Rect viewport = view.hasViewport ? view.viewport : defaultViewport(view, outputW, outputH);
    return SDL_FRect{0.0f, 0.0f, float(viewport.w), float(viewport.h)};
}

void rememberTexture(SDL_Renderer* renderer, TextureImpl* texture)
{
    renderer->textures.push_back(texture);
}

void forgetTexture(SDL_Renderer* renderer, TextureImpl* texture)
{
    if (renderer->target == texture)
        SDL_SetRenderTarget(renderer, nullptr);
    auto& textures = renderer->textures;
    textures.erase(std::remove(textures.begin(), textures.end(), texture), textures.end());
}

} // namespace sdl3

int SDL_GetNumRenderDrivers(void)
{
    return sdl2::SDL_GetNumRenderDrivers();
}

const char* SDL_GetRenderDriver(int index)
{
    sdl2::SDL_RendererInfo info;
    if (index < 0 || index >= sdl2::SDL_GetNumRenderDrivers() || sdl2::SDL_GetRenderDriverInfo(index, &info) != 0) {
        SDL_InvalidParamError("index");
        return nullptr;
    }
    return info.name;  // a static string of SDL2's
}

static SDL_Renderer* createRenderer(SDL_Window* window, const char* name)
{
    sdl2::SDL_Window* nativeWindow = sdl3::nativeWindow(window);
    if (!nativeWindow)
        return nullptr;
    if (window->renderer) {
        SDL_SetError("Renderer already associated with window");
        return nullptr;
    }
    sdl3::preferPlainFramebuffer();
    const bool pointLines = sdl3::walksLinesIntoPoints(sdl2::SDL_GetHint("SDL_RENDER_LINE_METHOD"));
    sdl2::SDL_Renderer* native = createNative(nativeWindow, name);
    if (!native) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    auto* renderer = new SDL_Renderer;
    renderer->native = native;
    renderer->window = window;
    renderer->pointLines = pointLines;
    // A new SDL3 renderer presents without vsync unless the hint asks for it. SDL2's software renderer
    // claims vsync whatever it was asked, so it is told, and what it then reports is what it does.
    sdl2::SDL_RenderSetVSync(native, sdl2::SDL_GetHintBoolean(kSdl2VSyncHint, sdl2::SDL_FALSE) ? 1 : 0);
    sdl2::SDL_RendererInfo info;
    if (sdl2::SDL_GetRendererInfo(native, &info) == 0) {
        SDL_strlcpy(renderer->name, info.name ? info.name : "", sizeof(renderer->name));
        renderer->software = strcmp(renderer->name, "software") == 0;
        renderer->vsync = (info.flags & sdl2::SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
    }
    sdl2::SDL_SetRenderDrawBlendMode(native, sdl3::kSdl2BlendNone);
    window->renderer = renderer;
    liveRenderers().push_back(renderer);
    return renderer;
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, const char* name)
{
    return sdl3::noThrow(nullptr, createRenderer, window, name);
}

SDL_Renderer* SDL_GetRenderer(SDL_Window* window)
{
    return sdl3::nativeWindow(window) ? window->renderer : nullptr;
}

SDL_Window* SDL_GetRenderWindow(SDL_Renderer* renderer)
{
    return sdl3::liveRenderer(renderer) ? renderer->window : nullptr;
}

const char* SDL_GetRendererName(SDL_Renderer* renderer)
{
    return sdl3::liveRenderer(renderer) ? renderer->name : nullptr;
}

SDL_PropertiesID SDL_GetRendererProperties(SDL_Renderer* renderer)
{
    if (!sdl3::liveRenderer(renderer))
        return 0;
    if (!renderer->props)
        renderer->props = SDL_CreateProperties();
    updateRendererProperties(renderer);
    return renderer->props;
}

bool SDL_GetRenderOutputSize(SDL_Renderer* renderer, int* w, int* h)
{
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    if (!sdl3::liveRenderer(renderer))
        return false;
    if (!renderer->target)
        return currentOutputSize(renderer, w, h);
    int width = 0, height = 0;  // SDL2 answers the target's size while one is set
    sdl2::SDL_GetWindowSizeInPixels(renderer->window->native, &width, &height);
    if (w)
        *w = width;
    if (h)
        *h = height;
    return true;
}

bool SDL_GetCurrentRenderOutputSize(SDL_Renderer* renderer, int* w, int* h)
{
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    return sdl3::liveRenderer(renderer) && currentOutputSize(renderer, w, h);
}

void SDL_DestroyRenderer(SDL_Renderer* renderer)
{
    if (sdl3::liveRenderer(renderer))
        freeRenderer(renderer);
}

bool SDL_FlushRenderer(SDL_Renderer* renderer)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    return sdl2::SDL_RenderFlush(renderer->native) == 0 || sdl3::setErrorFromSdl2();
}

bool SDL_SetRenderTarget(SDL_Renderer* renderer, SDL_Texture* texture)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    sdl3::TextureImpl* target = nullptr;
    if (texture) {
        target = sdl3::liveTexture(texture);
        if (!target)
            return false;
        if (target->renderer != renderer)
            return SDL_SetError("Texture was not created with this renderer");
        if (target->access != SDL_TEXTUREACCESS_TARGET)
            return SDL_SetError("Texture not created with SDL_TEXTUREACCESS_TARGET");
    }
    if (sdl2::SDL_SetRenderTarget(renderer->native, target ? target->native : nullptr) != 0)
        return sdl3::setErrorFromSdl2();
    if (target)
        sdl3::dropScaledCopies(target);  // what is drawn into it changes its texels
    renderer->target = target;
    renderer->viewApplied = false;
    return true;
}

SDL_Texture* SDL_GetRenderTarget(SDL_Renderer* renderer)
{
    return sdl3::liveRenderer(renderer) ? renderer->target : nullptr;
}

bool SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h, SDL_RendererLogicalPresentation mode)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    if (mode < SDL_LOGICAL_PRESENTATION_DISABLED || mode > SDL_LOGICAL_PRESENTATION_INTEGER_SCALE)
        return SDL_InvalidParamError("mode");
    sdl3::RenderView& view = sdl3::currentView(renderer);
    if (mode == SDL_LOGICAL_PRESENTATION_DISABLED) {
        view.logicalW = view.logicalH = 0;
    } else {
        if (w <= 0)
            return SDL_InvalidParamError("w");
        if (h <= 0)
            return SDL_InvalidParamError("h");
        view.logicalW = w;
        view.logicalH = h;
    }
    view.mode = mode;
    renderer->viewApplied = false;
    return true;
}

bool SDL_GetRenderLogicalPresentation(SDL_Renderer* renderer, int* w, int* h, SDL_RendererLogicalPresentation* mode)
{
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    if (mode)
        *mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    if (!sdl3::liveRenderer(renderer))
        return false;
    const sdl3::RenderView& view = sdl3::currentView(renderer);
    if (w)
        *w = view.logicalW;
    if (h)
        *h = view.logicalH;
    if (mode)
        *mode = view.mode;
    return true;
}

bool SDL_GetRenderLogicalPresentationRect(SDL_Renderer* renderer, SDL_FRect* rect)
{
    if (rect)
        *rect = SDL_FRect{};
    if (!sdl3::liveRenderer(renderer))
        return false;
    int outputW = 0, outputH = 0;
    if (!currentOutputSize(renderer, &outputW, &outputH))
        return false;
    if (rect)
        *rect = sdl3::placeLogical(sdl3::currentView(renderer), outputW, outputH).rect;
    return true;
}

bool SDL_RenderCoordinatesFromWindow(SDL_Renderer* renderer, float window_x, float window_y, float* x, float* y)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    int windowW = 0, windowH = 0, outputW = 0, outputH = 0;
    sdl2::SDL_GetWindowSize(renderer->window->native, &windowW, &windowH);
    sdl2::SDL_GetWindowSizeInPixels(renderer->window->native, &outputW, &outputH);
    const float pixelX = windowW > 0 ? window_x * float(outputW) / float(windowW) : window_x;
    const float pixelY = windowH > 0 ? window_y * float(outputH) / float(windowH) : window_y;
    const sdl3::RenderView& view = renderer->windowView;
    const sdl3::LogicalPlacement placement = sdl3::placeLogical(view, outputW, outputH);
    const SDL_Rect viewport = view.hasViewport ? view.viewport : defaultViewport(view, outputW, outputH);
    if (x)
        *x = (pixelX - placement.rect.x) / placement.scale.x / view.scale.x - float(viewport.x);
    if (y)
        *y = (pixelY - placement.rect.y) / placement.scale.y / view.scale.y - float(viewport.y);
    return true;
}

bool SDL_SetRenderViewport(SDL_Renderer* renderer, const SDL_Rect* rect)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    sdl3::RenderView& view = sdl3::currentView(renderer);
    if (rect && (rect->w < 0 || rect->h < 0))
        return SDL_InvalidParamError("rect");
    view.hasViewport = rect != nullptr;
    view.viewport = rect ? *rect : SDL_Rect{};
    renderer->viewApplied = false;
    return true;
}

bool SDL_GetRenderViewport(SDL_Renderer* renderer, SDL_Rect* rect)
{
    if (rect)
        *rect = SDL_Rect{};
    if (!sdl3::liveRenderer(renderer))
        return false;
    int outputW = 0, outputH = 0;
    if (!currentOutputSize(renderer, &outputW, &outputH))
        return false;
    const sdl3::RenderView& view = sdl3::currentView(renderer);
    if (rect)
        *rect = view.hasViewport ? view.viewport : defaultViewport(view, outputW, outputH);
    return true;
}

bool SDL_RenderViewportSet(SDL_Renderer* renderer)
{
    return sdl3::liveRenderer(renderer) && sdl3::currentView(renderer).hasViewport;
}

bool SDL_SetRenderClipRect(SDL_Renderer* renderer, const SDL_Rect* rect)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    sdl3::RenderView& view = sdl3::currentView(renderer);
    // A rectangle of negative size turns clipping off, as none does.
    view.clipEnabled = rect && rect->w >= 0 && rect->h >= 0;
    view.clip = view.clipEnabled ? *rect : SDL_Rect{};
    renderer->viewApplied = false;
    return true;
}

bool SDL_GetRenderClipRect(SDL_Renderer* renderer, SDL_Rect* rect)
{
    if (rect)
        *rect = SDL_Rect{};
    if (!sdl3::liveRenderer(renderer))
        return false;
    if (rect)
        *rect = sdl3::currentView(renderer).clip;
    return true;
}

bool SDL_RenderClipEnabled(SDL_Renderer* renderer)
{
    return sdl3::liveRenderer(renderer) && sdl3::currentView(renderer).clipEnabled;
}

bool SDL_SetRenderScale(SDL_Renderer* renderer, float scaleX, float scaleY)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    if (!(scaleX > 0.0f) || !(scaleY > 0.0f) || !std::isfinite(scaleX) || !std::isfinite(scaleY))
        return SDL_InvalidParamError("scale");
    sdl3::currentView(renderer).scale = SDL_FPoint{scaleX, scaleY};
    renderer->viewApplied = false;
    return true;
}

bool SDL_GetRenderScale(SDL_Renderer* renderer, float* scaleX, float* scaleY)
{
    if (scaleX)
        *scaleX = 1.0f;
    if (scaleY)
        *scaleY = 1.0f;
    if (!sdl3::liveRenderer(renderer))
        return false;
    const SDL_FPoint scale = sdl3::currentView(renderer).scale;
    if (scaleX)
        *scaleX = scale.x;
    if (scaleY)
        *scaleY = scale.y;
    return true;
}

static SDL_Surface* renderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect)
{
    if (!sdl3::liveRenderer(renderer))
        return nullptr;
    int outputW = 0, outputH = 0;
    if (!currentOutputSize(renderer, &outputW, &outputH))
        return nullptr;
    // The whole target (bars of a logical presentation included), or the viewport when one is set.
    SDL_Rect area{0, 0, outputW, outputH};
    const sdl3::RenderView& view = sdl3::currentView(renderer);
    if (view.hasViewport) {
        const sdl2::SDL_Rect pixels = pixelViewport(view, sdl3::placeLogical(view, outputW, outputH));
        const SDL_Rect viewport{pixels.x, pixels.y, pixels.w, pixels.h};
        if (!SDL_GetRectIntersection(&viewport, &area, &area)) {
            SDL_SetError("The viewport lies outside the render target");
            return nullptr;
        }
    }
    if (rect && !SDL_GetRectIntersection(rect, &area, &area)) {
        SDL_SetError("The rectangle lies outside the render target");
        return nullptr;
    }
    const SDL_PixelFormat format = renderer->target
                                       ? renderer->target->format
                                       : static_cast<SDL_PixelFormat>(sdl2::SDL_GetWindowPixelFormat(renderer->window->native));
    SDL_Surface* surface = SDL_CreateSurface(area.w, area.h, sdl3::isKnownFormat(format) ? format : SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return nullptr;
    // Read in target pixels: SDL2 clips the read to its viewport, so open it to the whole target.
    renderer->viewApplied = false;
    bool ok = sdl2::SDL_RenderSetScale(renderer->native, 1.0f, 1.0f) == 0 &&
              sdl2::SDL_RenderSetViewport(renderer->native, nullptr) == 0;
    ok = ok && sdl2::SDL_RenderReadPixels(renderer->native, sdl3::toSdl2(&area), surface->format, surface->pixels,
                   surface->pitch) == 0;
    if (!ok) {
        sdl3::setErrorFromSdl2();
        SDL_DestroySurface(surface);
        return nullptr;
    }
    return surface;
}

SDL_Surface* SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect)
{
    return sdl3::noThrow(nullptr, renderReadPixels, renderer, rect);
}

bool SDL_RenderPresent(SDL_Renderer* renderer)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    if (renderer->target)
        return SDL_SetError("You can't present on a render target");
    sdl2::SDL_RenderPresent(renderer->native);
    renderer->viewApplied = false;  // SDL2 resets the viewport itself when the window is resized
    return true;
}

bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    if (vsync != 0 && vsync != 1)
        return SDL_Unsupported();
    if (sdl2::SDL_RenderSetVSync(renderer->native, vsync) != 0)
        return sdl3::setErrorFromSdl2();
    renderer->vsync = vsync;
    updateRendererProperties(renderer);
    return true;
}

bool SDL_GetRenderVSync(SDL_Renderer* renderer, int* vsync)
{
    if (vsync)
        *vsync = 0;
    if (!sdl3::liveRenderer(renderer))
        return false;
    if (vsync)
        *vsync = renderer->vsync;
    return true;
}
