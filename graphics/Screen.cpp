// Screens: stored settings, the window and renderer made from them, and what is drawn with them.
#include "graphics/ScreenPrivate.h"

#include "ConfigMgr.h"
#include "Image.h"
#include "Log.h"
#include "TvzSaturate.h"
#include "graphics/GraphicsInternal.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_properties.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace Tolvanex {

namespace {

const char kTextNoVideo[] = "\n[Screen] Error: couldn't initialize SDL video subsystem (%s)\n";
const char kTextNoWindow[] = "\n[Screen] Error: couldn't create window (%s)\n";
const char kTextNoRenderer[] = "\n[Screen] Error: couldn't find render driver named '%s' (%s).\n";
const char kTextExclusiveSize[]
    = "\n[Screen] Warning: exclusive fullscreen mode requested a size of %dx%d but we got %dx%d\n";
const char kTextExclusiveFallback[] = "\n[Screen] Warning: exclusive fullscreen mode requested but could not be set, "
                                      "reverting to desktop fullscreen mode.\n";
const char kTextPresentationOff[] = "\n[Screen] Info: size of the window mode set is the same as the logical "
                                    "presentation size, disabling the logical presentation mode.\n";
const char kTextPresentationOn[]
    = "\n[Screen] Info: size of the fullscreen mode set is not the same as the application size.\n"
      "               No logical presentation mode is set so, assigning a default one.\n";

// Names of the temporary images the fades create and close again.
const char kFadeImageName[] = "__fadeToImage_temporal__";
const char kFadeColorName[] = "__fadeToColor_temporal__";
// Every fade lasts between 50 ms and 10 s; durations outside are clamped.
constexpr int kFadeMinMs = 50;
constexpr int kFadeMaxMs = 10000;
// The default console covers the top three quarters of the default screen.
constexpr float kConsoleHeightShare = 0.75f;

// True only when both strings end together and every letter matches ignoring case, e.g. "OpenGL"
// and "opengl", but not "opengl" and "opengles2".
bool sameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// The presentation word of the info report.
const char* presentationName(int mode)
{
    switch (mode) {
    case SDL_LOGICAL_PRESENTATION_DISABLED:
        return "disabled";
    case SDL_LOGICAL_PRESENTATION_STRETCH:
        return "stretch";
    case SDL_LOGICAL_PRESENTATION_LETTERBOX:
        return "letterbox";
    case SDL_LOGICAL_PRESENTATION_OVERSCAN:
        return "overscan";
    case SDL_LOGICAL_PRESENTATION_INTEGER_SCALE:
        return "integer_scale";
    default:
        return "unknown";
    }
}

} // namespace

// Indexed by the renderer driver setting; entry 0 lets SDL choose, the others are handed to
// SDL_CreateRenderer as driver names and matched back to find the driver in use.
const char* const Screen::PIMPL::kDriverNames[kRendererDriverCount] = {
    "default",
    "software",
    "opengl",
    "opengles2",
    "vulkan",
    "direct3d",
    "direct3d11",
    "direct3d12",
    "x11",
    "metal",
    "gpu",
};

// --- Screen::PIMPL ------------------------------------------------------------------------------

Screen::PIMPL::~PIMPL()
{
    SDL_DestroySurface(icon);
    destroyWindow();
}

void Screen::PIMPL::destroyWindow()
{
    // The textures belong to the renderer that is about to go.
    if (ImageMgr* images = Internal::imageManager())
        images->close(int(id));
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    // Cleared so a second call, from the destructor or the next createWindow, destroys nothing
    // twice.
    renderer = nullptr;
    window = nullptr;
}

void Screen::PIMPL::logicalSizeApplied() const
{
    // Only the default screen reports, with the console's share of the logical height, e.g. a
    // logical 800x600 gives 800x450.
    if (isDefault() && Internal::defaultScreenResized)
        Internal::defaultScreenResized(logicalWidth, int(float(logicalHeight) * kConsoleHeightShare));
}

int Screen::PIMPL::createWindow()
{
    // Every rebuild starts from nothing: the old renderer, its textures and the window go first,
    // so any settings change costs the images their textures on this screen.
    destroyWindow();

    SDL_WindowFlags flags = 0;
    if (mode == CSM_FULLSCREEN_DESKTOP || mode == CSM_FULLSCREEN_EXCLUSIVE)
        flags |= SDL_WINDOW_FULLSCREEN;
    if (!border)
        flags |= SDL_WINDOW_BORDERLESS;
    // A hidden screen's new window stays hidden, so the window agrees with the status.
    if (status == SS_HIDDEN)
        flags |= SDL_WINDOW_HIDDEN;

    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title.c_str());
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, Sint64(flags));
    window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    if (!window) {
        Internal::logMsg(LL_ERROR, kTextNoWindow, SDL_GetError());
        // Failure leaves the status at not created, so later setters only store values; success
        // leaves the status to the caller.
        status = SS_NOT_CREATED;
        return SCR_NO_WINDOW;
    }
    if (icon)
        SDL_SetWindowIcon(window, icon);

    if (mode == CSM_FULLSCREEN_EXCLUSIVE) {
        SDL_DisplayMode closest {};
        // The display's mode closest to the stored size is used, e.g. asking 1000x700 may get
        // 1024x768, which is logged; with no such mode the window goes desktop fullscreen and the
        // stored mode says so.
        if (SDL_GetClosestFullscreenDisplayMode(SDL_GetPrimaryDisplay(), width, height, 0.0f, false, &closest)) {
            SDL_SetWindowFullscreenMode(window, &closest);
            if (closest.w != width || closest.h != height)
                Internal::logMsg(LL_WARNING, kTextExclusiveSize, width, height, closest.w, closest.h);
            SDL_SetWindowFullscreen(window, true);
        } else {
            SDL_SetWindowFullscreen(window, true);
            Internal::logMsg(LL_WARNING, kTextExclusiveFallback);
            mode = CSM_FULLSCREEN_DESKTOP;
        }
    } else {
        SDL_SetWindowFullscreen(window, mode == CSM_FULLSCREEN_DESKTOP);
    }

    // Set before the renderer is made, which reads it at creation.
    SDL_SetHint("SDL_RENDER_VSYNC", vsync ? "1" : "0");
    // Only a value strictly between default and the table's end names a driver; any other value
    // lets SDL choose.
    const bool named = driver > CRD_DEFAULT && driver < kRendererDriverCount;
    const char* lineMethod = SDL_GetHint(SDL_HINT_RENDER_LINE_METHOD);
    const int method = lineMethod ? std::atoi(lineMethod) : 0;
    // A missing hint counts as 0, so point lines are on by default.
    pointLines = method != 2 && method != 3; // 2: the driver's own lines, 3: geometry
    renderer = SDL_CreateRenderer(window, named ? kDriverNames[driver] : nullptr);
    if (!renderer) {
        Internal::logMsg(LL_CRITICAL, kTextNoRenderer, named ? kDriverNames[driver] : kDriverNames[0], SDL_GetError());
        SDL_DestroyWindow(window);
        window = nullptr;
        status = SS_NOT_CREATED;
        return SCR_NO_RENDERER;
    }

    // A named driver is recorded as asked; otherwise SDL's name is looked up from entry 1, and an
    // unmatched name leaves driverInUse as it was.
    if (named) {
        driverInUse = driver;
    } else if (const char* name = SDL_GetRendererName(renderer)) {
        for (int i = 1; i < kRendererDriverCount; ++i) {
            if (sameNameIgnoringCase(name, kDriverNames[i])) {
                driverInUse = i;
                break;
            }
        }
    }

    // The real size is read back: a fullscreen window may not have the asked size.
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    SDL_SetRenderLogicalPresentation(renderer, logicalWidth, logicalHeight, presentation);
    const bool hasAskedSize = windowWidth == width && windowHeight == height;
    // The window has the asked size and it equals the logical size, so scaling would change
    // nothing and the presentation is turned off.
    if (hasAskedSize && width == logicalWidth && height == logicalHeight
        && presentation != SDL_LOGICAL_PRESENTATION_DISABLED) {
        SDL_SetRenderLogicalPresentation(renderer, windowWidth, windowHeight, SDL_LOGICAL_PRESENTATION_DISABLED);
        presentation = SDL_LOGICAL_PRESENTATION_DISABLED;
        Internal::logMsg(LL_ERROR, kTextPresentationOff);
    } else if (!hasAskedSize && presentation == SDL_LOGICAL_PRESENTATION_DISABLED) {
        SDL_SetRenderLogicalPresentation(renderer, width, height, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        logicalWidth = width;
        logicalHeight = height;
        presentation = SDL_LOGICAL_PRESENTATION_LETTERBOX;
        Internal::logMsg(LL_ERROR, kTextPresentationOn);
    }
    logicalSizeApplied();
    return SCR_OK;
}

// --- Screen -------------------------------------------------------------------------------------

Screen::Screen(unsigned int id, const string& name)
{
    // Allocation failure ends the program through fatalError.
    m_priv = new (std::nothrow) PIMPL(id, name);
    if (!m_priv)
        Internal::fatalError("Out of memory for Screen allocation.");
}

Screen::~Screen() { delete m_priv; }

const string& Screen::getName() const { return m_priv->name; }

uint32_t Screen::getID() const { return m_priv->id; }

int Screen::status() const { return m_priv->status; }

int Screen::getX() const
{
    // The live window position when a window exists, the stored one otherwise; the size getters
    // below work the same way.
    int x = m_priv->x;
    if (m_priv->window)
        SDL_GetWindowPosition(m_priv->window, &x, nullptr);
    return x;
}

int Screen::getY() const
{
    int y = m_priv->y;
    if (m_priv->window)
        SDL_GetWindowPosition(m_priv->window, nullptr, &y);
    return y;
}

int Screen::getWidth() const
{
    int w = m_priv->width;
    if (m_priv->window)
        SDL_GetWindowSize(m_priv->window, &w, nullptr);
    return w;
}

int Screen::getHeight() const
{
    int h = m_priv->height;
    if (m_priv->window)
        SDL_GetWindowSize(m_priv->window, nullptr, &h);
    return h;
}

void Screen::getRenderSize(int* w, int* h) const
{
    const PIMPL& s = *m_priv;
    // Drawing coordinates: the logical size while a presentation is on, the window's size
    // otherwise.
    const bool logical = s.presentation != SDL_LOGICAL_PRESENTATION_DISABLED;
    if (w)
        *w = logical ? s.logicalWidth : getWidth();
    if (h)
        *h = logical ? s.logicalHeight : getHeight();
}

int Screen::getDriver() const { return m_priv->driver; }

int Screen::getDriverInUse() const { return m_priv->driverInUse; }

bool Screen::getVSync() const { return m_priv->vsync; }

int Screen::getMode() const { return m_priv->mode; }

bool Screen::getBorder() const { return m_priv->border; }

const string& Screen::getTitle() const { return m_priv->title; }

SDL_Window* Screen::getWindow() const { return m_priv->window; }

SDL_Renderer* Screen::getRenderer() const { return m_priv->renderer; }

bool Screen::getLogicalPresentation(int* w, int* h, SDL_RendererLogicalPresentation* mode) const
{
    if (w)
        *w = m_priv->logicalWidth;
    if (h)
        *h = m_priv->logicalHeight;
    if (mode)
        *mode = m_priv->presentation;
    // Always true; each pointer may be null.
    return true;
}

uint32_t Screen::getRenderedFrames() const { return m_priv->renderedFrames; }

bool Screen::show()
{
    PIMPL& s = *m_priv;
    // Shown does nothing, hidden shows the existing window, and only a screen not yet created
    // makes one.
    if (s.status == SS_SHOWN)
        return true;
    if (s.status == SS_HIDDEN) {
        SDL_ShowWindow(s.window);
        s.status = SS_SHOWN;
        return true;
    }
    // The video subsystem is started by the first screen shown, when it is not running yet.
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0 && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        Internal::logMsg(LL_ERROR, kTextNoVideo, SDL_GetError());
        return false;
    }
    if (s.createWindow() != SCR_OK)
        return false;
    s.status = SS_SHOWN;
    // Text input starts stopped on a new window.
    SDL_StopTextInput(s.window);
    return true;
}

bool Screen::hide()
{
    PIMPL& s = *m_priv;
    // Hiding a hidden screen succeeds; a screen never created has nothing to hide.
    if (s.status == SS_NOT_CREATED)
        return false;
    if (s.status == SS_SHOWN) {
        SDL_HideWindow(s.window);
        s.status = SS_HIDDEN;
    }
    return true;
}

bool Screen::setDriver(eConfigRendererDriver driver)
{
    PIMPL& s = *m_priv;
    // CRD_KEEP changes nothing. A new driver on an existing window rebuilds window and renderer;
    // before that it is only stored.
    if (driver == CRD_KEEP)
        return true;
    if (s.status != SS_NOT_CREATED && driver != s.driver) {
        s.driver = driver;
        return s.createWindow() == SCR_OK;
    }
    s.driver = driver;
    return true;
}

bool Screen::setMode(eConfigScreenMode mode)
{
    PIMPL& s = *m_priv;
    // A new mode on an existing window rebuilds it; the result is whether the rebuild worked.
    if (s.status != SS_NOT_CREATED && mode != s.mode) {
        s.mode = mode;
        return s.createWindow() == SCR_OK;
    }
    s.mode = mode;
    return true;
}

bool Screen::setVSync(bool on)
{
    PIMPL& s = *m_priv;
    bool result = true;
    // The stored flag takes the request even when the renderer refuses it; only the result tells.
    if (s.status != SS_NOT_CREATED && on != s.vsync)
        result = SDL_SetRenderVSync(s.renderer, on ? 1 : 0);
    s.vsync = on;
    return result;
}

bool Screen::setSize(int w, int h)
{
    PIMPL& s = *m_priv;
    if (w <= 0 || h <= 0)
        return false;
    // A fullscreen window keeps the display's size; before the window exists the size is what
    // exclusive fullscreen will ask for.
    if (s.mode != CSM_WINDOW && s.status != SS_NOT_CREATED)
        return true;
    if (s.status != SS_NOT_CREATED) {
        if (w != s.width || h != s.height)
            SDL_SetWindowSize(s.window, w, h);
        // Stored and real logical presentation change together, even when the size stays.
        if (w != s.logicalWidth || h != s.logicalHeight || s.presentation != SDL_LOGICAL_PRESENTATION_DISABLED) {
            SDL_SetRenderLogicalPresentation(s.renderer, w, h, SDL_LOGICAL_PRESENTATION_DISABLED);
            s.presentation = SDL_LOGICAL_PRESENTATION_DISABLED;
        }
    }
    // Window, stored and logical sizes are set equal, whether or not the window exists yet.
    s.width = s.windowWidth = s.logicalWidth = w;
    s.height = s.windowHeight = s.logicalHeight = h;
    if (s.status != SS_NOT_CREATED)
        s.logicalSizeApplied();
    return true;
}

bool Screen::setLogicalPresentation(int w, int h, SDL_RendererLogicalPresentation mode)
{
    PIMPL& s = *m_priv;
    // A size below 1 keeps the current logical one, e.g. (0, 480) changes only the height.
    if (w < 1)
        w = s.logicalWidth;
    if (h < 1)
        h = s.logicalHeight;
    if (s.status != SS_NOT_CREATED && (w != s.logicalWidth || h != s.logicalHeight || mode != s.presentation)) {
        // What the renderer refused is not stored: the stored state is always the real one.
        if (!SDL_SetRenderLogicalPresentation(s.renderer, w, h, mode))
            return false;
        s.logicalWidth = w;
        s.logicalHeight = h;
        s.presentation = mode;
        s.logicalSizeApplied();
        return true;
    }
    // Before a window exists, or with nothing changed, the values are only stored, for
    // createWindow to apply.
    s.logicalWidth = w;
    s.logicalHeight = h;
    s.presentation = mode;
    return true;
}

bool Screen::setPosition(int x, int y)
{
    PIMPL& s = *m_priv;
    // Only a windowed screen is moved; the stored position always changes, for the next window.
    if (s.status != SS_NOT_CREATED && s.mode == CSM_WINDOW)
        SDL_SetWindowPosition(s.window, x, y);
    s.x = x;
    s.y = y;
    return true;
}

bool Screen::setTitle(const string& title)
{
    PIMPL& s = *m_priv;
    if (title.empty())
        return false;
    // Stored first, so a title the window refuses is still used by the next window.
    s.title = title;
    if (s.status != SS_NOT_CREATED)
        return SDL_SetWindowTitle(s.window, s.title.c_str());
    return true;
}

bool Screen::setBorder(bool on)
{
    PIMPL& s = *m_priv;
    // Stored first as well, so the next window gets it even if this one refuses.
    s.border = on;
    if (s.status != SS_NOT_CREATED)
        return SDL_SetWindowBordered(s.window, on);
    return true;
}

bool Screen::setIcon(SDL_Surface* icon)
{
    PIMPL& s = *m_priv;
    if (!icon)
        return false;
    // A copy: every window made later needs the pixels, and the caller may free its own.
    SDL_Surface* copy = SDL_DuplicateSurface(icon);
    if (!copy)
        return false;
    SDL_DestroySurface(s.icon);
    s.icon = copy;
    if (s.status != SS_NOT_CREATED)
        SDL_SetWindowIcon(s.window, s.icon);
    return true;
}

bool Screen::clear(Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    SDL_Renderer* renderer = m_priv->renderer;
    if (!renderer)
        return false;
    // The draw colour stays set after the clear.
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    return SDL_RenderClear(renderer);
}

// False without a renderer; a null rect turns clipping off.
bool Screen::setClipRect(SDL_Rect* rect) { return m_priv->renderer && SDL_SetRenderClipRect(m_priv->renderer, rect); }

bool Screen::getClipRect(SDL_Rect* rect)
{
    // False both without a renderer and while clipping is off; rect may be null.
    if (!m_priv->renderer || !SDL_RenderClipEnabled(m_priv->renderer))
        return false;
    if (rect)
        SDL_GetRenderClipRect(m_priv->renderer, rect);
    return true;
}

bool Screen::isClipRectEnabled() const { return m_priv->renderer && SDL_RenderClipEnabled(m_priv->renderer); }

bool Screen::setRenderCallback(ScreenRenderCallback callback, void* user)
{
    // Only stored here; nothing is called.
    m_priv->renderCallback = callback;
    m_priv->user = user;
    return true;
}

SDL_Surface* Screen::getSnapshot()
{
    // The whole current render target as a new surface the caller frees; null unless shown.
    if (m_priv->status != SS_SHOWN)
        return nullptr;
    return SDL_RenderReadPixels(m_priv->renderer, nullptr);
}

bool Screen::getSnapshot(const string& file)
{
    if (file.empty() || m_priv->status != SS_SHOWN)
        return false;
    SDL_Surface* frame = SDL_RenderReadPixels(m_priv->renderer, nullptr);
    if (!frame)
        return false;
    // The frame is freed whatever the save gives; true only for PNG_SAVE_OK.
    const int result = SavePNG(frame, file.c_str());
    SDL_DestroySurface(frame);
    return result == PNG_SAVE_OK;
}

bool Screen::fadeToImage(int imageId, int ms, SDL_FRect* dst, SDL_FRect* src)
{
    PIMPL& s = *m_priv;
    // Clamped first, e.g. 20 becomes 50 and 60000 becomes 10000; a screen not shown then returns
    // true without drawing.
    ms = std::clamp(ms, kFadeMinMs, kFadeMaxMs);
    if (s.status != SS_SHOWN)
        return true;
    ImageMgr* images = Internal::imageManager();
    Image* image = images ? images->get(imageId) : nullptr;
    if (!image || !image->getSurface())
        return false;

    // Coordinates are the render area's: the logical size while a presentation is on.
    int renderW = 0, renderH = 0;
    getRenderSize(&renderW, &renderH);
    SDL_FRect area { 0.0f, 0.0f, float(renderW), float(renderH) };
    SDL_FRect whole { 0.0f, 0.0f, float(image->getWidth()), float(image->getHeight()) };
    SDL_FRect* to = dst ? dst : &area;
    SDL_FRect* from = src ? src : &whole;

    // The current frame becomes a temporary image drawn under the fading one.
    SDL_Surface* frame = SDL_RenderReadPixels(s.renderer, nullptr);
    if (!frame)
        return false;
    const int frameId = images->create(kFadeImageName, kImageVersion);
    Image* frameImage = frameId > 0 ? images->get(frameId) : nullptr;
    // Once assignSurface accepts the frame it is not destroyed here; only a refusal frees it.
    if (!frameImage || !frameImage->assignSurface(frame, 1)) {
        SDL_DestroySurface(frame);
        if (frameId > 0)
            images->close(frameId);
        return false;
    }

    const int target = int(s.id);
    auto drawBoth = [&] {
        frameImage->render(target, nullptr, &area);
        image->render(target, from, to);
    };
    auto clearBlack = [&] {
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
        SDL_RenderClear(s.renderer);
    };
    clearBlack();
    // The fading image is blended and starts fully transparent; it keeps this blend mode
    // afterwards.
    image->setBlendMode(SDL_BLENDMODE_BLEND);
    image->setAlphaMod(0);
    int step = 1;
    // Each step holds one alpha for at least ms / (255 / step) milliseconds, redrawing both images
    // over black and pumping events meanwhile, e.g. 1000 ms at step 1 holds each alpha 3 ms
    // (integer division).
    for (int alpha = 0; alpha < 255; alpha += step) {
        const uint64_t start = Internal::graphicsTicksMs();
        image->setAlphaMod(alpha);
        const uint64_t stepMs = uint64_t(ms / (255 / step));
        uint64_t elapsed = 0;
        do {
            SDL_PumpEvents();
            drawBoth();
            SDL_RenderPresent(s.renderer);
            clearBlack();
            elapsed = Internal::graphicsTicksMs() - start;
        } while (elapsed < stepMs);
        // When this step's time times the steps left would overrun the duration, the step grows by
        // 2, e.g. 10 ms at alpha 100 gives 10 × 155 = 1550 > 1000, so step becomes 3 and alpha
        // rises faster.
        if (elapsed * uint64_t((255 - alpha) / step) > uint64_t(ms))
            step += 2;
    }
    // Ends at full opacity with the image presented and then drawn once more.
    image->setAlphaMod(255);
    image->render(target, from, to);
    SDL_RenderPresent(s.renderer);
    image->render(target, from, to);
    // The temporary frame image is closed only after the last draw.
    images->close(frameId);
    return true;
}

bool Screen::fadeToColor(Uint8 r, Uint8 g, Uint8 b, int ms, SDL_FRect* dst)
{
    PIMPL& s = *m_priv;
    ms = std::clamp(ms, kFadeMinMs, kFadeMaxMs);
    if (s.status != SS_SHOWN)
        return true;
    int renderW = 0, renderH = 0;
    getRenderSize(&renderW, &renderH);
    SDL_FRect area { 0.0f, 0.0f, float(renderW), float(renderH) };
    SDL_FRect* to = dst ? dst : &area;
    ImageMgr* images = Internal::imageManager();
    if (!images)
        return false;
    // One colour looks the same stretched: the surface need not be larger than the screen, whatever
    // size the caller asked to cover.
    const int plainW = std::min(pixelCoord(to->w), std::max(renderW, 1));
    const int plainH = std::min(pixelCoord(to->h), std::max(renderH, 1));
    SDL_Surface* plain = SDL_CreateSurface(plainW, plainH, SDL_PIXELFORMAT_ARGB8888);
    if (!plain)
        return false;
    // The colour is mapped for ARGB8888 without a palette, fully opaque.
    SDL_FillSurfaceRect(plain, nullptr, SDL_MapRGB(SDL_GetPixelFormatDetails(plain->format), nullptr, r, g, b));
    const int colorId = images->create(kFadeColorName, kImageVersion);
    Image* colorImage = colorId > 0 ? images->get(colorId) : nullptr;
    if (!colorImage || !colorImage->assignSurface(plain, 1)) {
        SDL_DestroySurface(plain);
        if (colorId > 0)
            images->close(colorId);
        return false;
    }
    // The fade clamps ms again and stretches the plain surface over the whole of `to`.
    const bool faded = fadeToImage(colorId, ms, to, nullptr);
    images->close(colorId);
    return faded;
}

bool Screen::info(int)
{
    const PIMPL& s = *m_priv;
    Log* log = Internal::defaultLog();
    // Without a log there is nothing to report; still true.
    if (!log)
        return true;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Screen id %#6x '%s': \n", s.id, s.name.c_str());
    log->pushIndent(2);
    log->msg(LL_INFO, "Window title '%s' - Position (%d,%d) - Rendered frames %d\n", s.title.c_str(), getX(), getY(),
        int(s.renderedFrames));
    // The window surface is asked for only where the renderer itself draws into it.
    string format;
    if (s.window && s.driverInUse == CRD_SOFTWARE) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(s.window)) {
            format = " - '";
            format += SDL_GetPixelFormatName(surface->format);
            format += "'";
        }
    }
    log->msg(LL_INFO, "Size %dx%d - Logical size %dx%d (%s)%s%s\n", getWidth(), getHeight(), s.logicalWidth,
        s.logicalHeight, presentationName(s.presentation), format.c_str(),
        s.renderCallback ? " - Render callback set" : "");
    if (!s.renderer) {
        log->msg(LL_INFO, "Driver not initialized\n");
    } else if (const SDL_PropertiesID props = SDL_GetRendererProperties(s.renderer)) {
        string line = "Driver '";
        const char* name = SDL_GetRendererName(s.renderer);
        line += name ? name : "";
        line += "': ";
        // A vsync property of 1 is reported as vsync; a max texture size of 0 is left out.
        if (SDL_GetNumberProperty(props, "SDL.renderer.vsync", 0) == 1)
            line += "vsync ";
        line += "target_texture ";
        const Sint64 maxTexture = SDL_GetNumberProperty(props, "SDL.renderer.max_texture_size", 0);
        if (maxTexture != 0) {
            char size[64];
            std::snprintf(size, sizeof(size), "- Max texture %dx%d ", int(maxTexture), int(maxTexture));
            line += size;
        }
        line += "- Render batching: enabled";
        log->msg(LL_INFO, "%s\n", line.c_str());
    }
    if (!s.window) {
        log->msg(LL_INFO, "Features: screen is disabled\n");
    } else {
        static const struct {
            SDL_WindowFlags flag;
            const char* word;
        } kFlagWords[] = {
            { 0x2, "opengl " },
            { 0x4, "occluded " },
            { 0x8, "hidden " },
            { 0x10, "borderless " },
            { 0x20, "resizable " },
            { 0x40, "minimized " },
            { 0x80, "maximized " },
            { 0x100, "input_grabbed_focus " },
            { 0x200, "input_focus " },
            { 0x400, "mouse_focus " },
            { 0x800, "not_owned_by_TVZ " },
            { 0x2000, "high_dpi " },
            { 0x10000, "always_on_top " },
            { 0x20000, "utility " },
            { 0x40000, "tooltip " },
            { 0x80000, "popup_menu " },
            { 0x100000, "keyboard_focus " },
            { 0x10000000, "vulkan " },
            { 0x20000000, "metal " },
            { 0x40000000, "transparent " },
            { 0x80000000, "not_focusable " },
        };
        const SDL_WindowFlags flags = SDL_GetWindowFlags(s.window);
        string line = "Features: ";
        // Shown or hidden comes from the stored status; fullscreen is read from the live flags and
        // named after the stored mode.
        line += s.status == SS_HIDDEN ? "hidden " : "shown ";
        if (flags & SDL_WINDOW_FULLSCREEN)
            line += s.mode == CSM_FULLSCREEN_DESKTOP ? "fullscreen " : "exclusive-fullscreen ";
        else
            line += "window ";
        for (const auto& entry : kFlagWords) {
            if (flags & entry.flag)
                line += entry.word;
        }
        if (s.vsync)
            line += "vsync ";
        log->msg(LL_INFO, "%s\n", line.c_str());
    }
    log->popIndent();
    return true;
}

} // namespace Tolvanex
