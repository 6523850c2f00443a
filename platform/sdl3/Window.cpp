// SDL3 windows over SDL2 windows: creation from flags or properties, SDL3's flag numbering, desktop
// versus exclusive fullscreen, and the window surface.
#include "sdl3/RenderPrivate.h"
#include "sdl3/SurfacePrivate.h"
#include "sdl3/Video.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_video.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <vector>

// SDL2's window flag values. Its enum members share their names with SDL3's flag macros, so they
// are spelt here by value.
namespace sdl2flag {
constexpr Uint32 kOpengl = 0x2;
constexpr Uint32 kHidden = 0x8;
constexpr Uint32 kBorderless = 0x10;
constexpr Uint32 kResizable = 0x20;
constexpr Uint32 kMinimized = 0x40;
constexpr Uint32 kMaximized = 0x80;
constexpr Uint32 kMouseGrabbed = 0x100;
constexpr Uint32 kInputFocus = 0x200;
constexpr Uint32 kMouseFocus = 0x400;
constexpr Uint32 kForeign = 0x800;
constexpr Uint32 kAllowHighdpi = 0x2000;
constexpr Uint32 kMouseCapture = 0x4000;
constexpr Uint32 kAlwaysOnTop = 0x8000;
constexpr Uint32 kUtility = 0x20000;
constexpr Uint32 kTooltip = 0x40000;
constexpr Uint32 kPopupMenu = 0x80000;
constexpr Uint32 kKeyboardGrabbed = 0x100000;
constexpr Uint32 kVulkan = 0x10000000;
constexpr Uint32 kMetal = 0x20000000;
constexpr Uint32 kFullscreen = 0x1;
// Desktop fullscreen also carries the plain fullscreen bit 0x1, so a test against kFullscreen is
// true for both kinds.
constexpr Uint32 kFullscreenDesktop = 0x1001;
} // namespace sdl2flag

namespace {

// Every window created here and not yet destroyed, in creation order. Lookups by id, by SDL2
// window or by pointer scan it linearly. It is allocated on first use and never deleted.
std::vector<SDL_Window*>& liveWindows()
{
    static auto* windows = new std::vector<SDL_Window*>;  // game thread only
    return *windows;
}

// Membership is checked by comparing pointers only, so a destroyed or foreign pointer is refused
// without being dereferenced. Null is refused too.
bool isLive(SDL_Window* window)
{
    const auto& windows = liveWindows();
    return window && std::find(windows.begin(), windows.end(), window) != windows.end();
}

// One flag in SDL3's numbering, paired with the SDL2 bit that means the same.
struct FlagPair {
    SDL_WindowFlags sdl3;
    Uint32 sdl2;
};

// Flags whose meaning both versions share, with their bits in each. SDL2's 0x4 (shown), 0x1000 (part
// of desktop fullscreen) and 0x8000 (always on top) mean other things in SDL3.
const FlagPair kFlagPairs[] = {
    {SDL_WINDOW_OPENGL, sdl2flag::kOpengl},
    {SDL_WINDOW_HIDDEN, sdl2flag::kHidden},
    {SDL_WINDOW_BORDERLESS, sdl2flag::kBorderless},
    {SDL_WINDOW_RESIZABLE, sdl2flag::kResizable},
    {SDL_WINDOW_MINIMIZED, sdl2flag::kMinimized},
    {SDL_WINDOW_MAXIMIZED, sdl2flag::kMaximized},
    {SDL_WINDOW_MOUSE_GRABBED, sdl2flag::kMouseGrabbed},
    {SDL_WINDOW_INPUT_FOCUS, sdl2flag::kInputFocus},
    {SDL_WINDOW_MOUSE_FOCUS, sdl2flag::kMouseFocus},
    {SDL_WINDOW_EXTERNAL, sdl2flag::kForeign},
    {SDL_WINDOW_HIGH_PIXEL_DENSITY, sdl2flag::kAllowHighdpi},
    {SDL_WINDOW_MOUSE_CAPTURE, sdl2flag::kMouseCapture},
    {SDL_WINDOW_ALWAYS_ON_TOP, sdl2flag::kAlwaysOnTop},
    {SDL_WINDOW_UTILITY, sdl2flag::kUtility},
    {SDL_WINDOW_TOOLTIP, sdl2flag::kTooltip},
    {SDL_WINDOW_POPUP_MENU, sdl2flag::kPopupMenu},
    {SDL_WINDOW_KEYBOARD_GRABBED, sdl2flag::kKeyboardGrabbed},
    {SDL_WINDOW_VULKAN, sdl2flag::kVulkan},
    {SDL_WINDOW_METAL, sdl2flag::kMetal},
};

// SDL3's fullscreen flag at creation means fullscreen on the desktop's mode.
Uint32 creationFlagsToSdl2(SDL_WindowFlags flags)
{
    // Each SDL3 flag with a pair in kFlagPairs is passed on; SDL3 flags without one, such as
    // SDL_WINDOW_TRANSPARENT, do not reach SDL2. Example: SDL_WINDOW_FULLSCREEN |
    // SDL_WINDOW_RESIZABLE becomes 0x20 | 0x1001 = 0x1021.
    Uint32 native = 0;
    for (const FlagPair& pair : kFlagPairs) {
        if (flags & pair.sdl3)
            native |= pair.sdl2;
    }
    if (flags & SDL_WINDOW_FULLSCREEN)
        native |= sdl2flag::kFullscreenDesktop;
    // Focus, mouse capture and foreign are cleared whatever the caller passed, so they never reach
    // SDL_CreateWindow.
    return native & ~Uint32(sdl2flag::kInputFocus | sdl2flag::kMouseFocus |
                            sdl2flag::kMouseCapture | sdl2flag::kForeign);
}

// Either fullscreen kind reads back as SDL_WINDOW_FULLSCREEN because both carry bit 0x1, so 0x1001
// and 0x1 look alike here. A minimized window also reports SDL_WINDOW_OCCLUDED.
SDL_WindowFlags flagsFromSdl2(Uint32 native)
{
    SDL_WindowFlags flags = 0;
    for (const FlagPair& pair : kFlagPairs) {
        if (native & pair.sdl2)
            flags |= pair.sdl3;
    }
    if (native & sdl2flag::kFullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    if (native & sdl2flag::kMinimized)
        flags |= SDL_WINDOW_OCCLUDED;
    return flags;
}

// Releases only the SDL3 view; the SDL2 frame buffer it wraps stays with the SDL2 window. Clearing
// surfaceNative makes the next getWindowSurface build a new view, even if SDL2 hands back the same
// address.
void dropWindowSurface(SDL_Window* window)
{
    if (window->surface) {
        sdl3::releaseBorrowedSurface(window->surface);
        window->surface = nullptr;
        window->surfaceNative = nullptr;
    }
}

// Adding 0.5 before the conversion to int rounds the rate to the nearest whole number: 59.94 gives
// 60. Pixel density and display id have no SDL2 field and are dropped.
sdl2::SDL_DisplayMode toSdl2(const SDL_DisplayMode& mode)
{
    sdl2::SDL_DisplayMode native{};
    native.format = mode.format;
    native.w = mode.w;
    native.h = mode.h;
    native.refresh_rate = Tolvanex::saturateCast<int>(mode.refresh_rate + 0.5f);
    return native;
}

} // namespace

namespace sdl3 {

// Returns the first live window with this id. Destroyed windows are no longer in the list, so
// their ids never match.
SDL_Window* windowFromId(SDL_WindowID id)
{
    for (SDL_Window* window : liveWindows()) {
        if (window->id == id)
            return window;
    }
    return nullptr;
}

SDL_Window* windowFromNative(sdl2::SDL_Window* native)
{
    for (SDL_Window* window : liveWindows()) {
        if (window->native == native)
            return window;
    }
    return nullptr;
}

// Most calls below go through this check, so null and destroyed windows are rejected before
// window->native is touched.
sdl2::SDL_Window* nativeWindow(SDL_Window* window)
{
    if (!isLive(window)) {
        SDL_SetError("Invalid window");
        return nullptr;
    }
    return window->native;
}

} // namespace sdl3

// SDL2's video subsystem must already be initialised. The position defaults to undefined and the
// title to empty.
static SDL_Window* createWindowWithProperties(SDL_PropertiesID props)
{
    if (!sdl2::SDL_WasInit(sdl2c::kInitVideo)) {
        SDL_SetError("Video subsystem has not been initialized");
        return nullptr;
    }
    const char* title = SDL_GetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "");
    const int x = int(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_UNDEFINED));
    const int y = int(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_UNDEFINED));
    // Sizes are raised to at least 1, so a missing or zero width or height makes a 1-pixel side.
    const int w = std::max(1, int(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 0)));
    const int h = std::max(1, int(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0)));
    // The flags number is the base; the boolean properties below override single bits of it.
    SDL_WindowFlags flags = SDL_WindowFlags(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, 0));
    struct BooleanFlag {
        const char* name;
        SDL_WindowFlags flag;
    };
    const BooleanFlag booleans[] = {
        {SDL_PROP_WINDOW_CREATE_ALWAYS_ON_TOP_BOOLEAN, SDL_WINDOW_ALWAYS_ON_TOP},
        {SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN, SDL_WINDOW_BORDERLESS},
        {SDL_PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN, SDL_WINDOW_FULLSCREEN},
        {SDL_PROP_WINDOW_CREATE_HIDDEN_BOOLEAN, SDL_WINDOW_HIDDEN},
        {SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN, SDL_WINDOW_HIGH_PIXEL_DENSITY},
        {SDL_PROP_WINDOW_CREATE_MAXIMIZED_BOOLEAN, SDL_WINDOW_MAXIMIZED},
        {SDL_PROP_WINDOW_CREATE_MINIMIZED_BOOLEAN, SDL_WINDOW_MINIMIZED},
        {SDL_PROP_WINDOW_CREATE_MOUSE_GRABBED_BOOLEAN, SDL_WINDOW_MOUSE_GRABBED},
        {SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN, SDL_WINDOW_OPENGL},
        {SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, SDL_WINDOW_RESIZABLE},
        {SDL_PROP_WINDOW_CREATE_TRANSPARENT_BOOLEAN, SDL_WINDOW_TRANSPARENT},
        {SDL_PROP_WINDOW_CREATE_UTILITY_BOOLEAN, SDL_WINDOW_UTILITY},
        {SDL_PROP_WINDOW_CREATE_VULKAN_BOOLEAN, SDL_WINDOW_VULKAN},
    };
    // Only a boolean that is present changes its bit: set when true, cleared when false. Flags
    // holding SDL_WINDOW_HIDDEN, with the hidden boolean present and false, yield a shown window.
    for (const BooleanFlag& entry : booleans) {
        if (SDL_HasProperty(props, entry.name)) {
            if (SDL_GetBooleanProperty(props, entry.name, false))
                flags |= entry.flag;
            else
                flags &= ~entry.flag;
        }
    }
    // Fullscreen asked for here becomes SDL2 desktop fullscreen through creationFlagsToSdl2.
    sdl2::SDL_Window* native = sdl2::SDL_CreateWindow(title, x, y, w, h, creationFlagsToSdl2(flags));
    if (!native) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    auto* window = new SDL_Window;
    window->native = native;
    // Kept so that windowFromId can map SDL2's window ids back to this window.
    window->id = sdl2::SDL_GetWindowID(native);
    window->windowedW = w;  // a window made fullscreen comes back to the size asked for
    window->windowedH = h;
    // The window is registered only after SDL2 has succeeded, so a failed creation leaves nothing
    // in the list.
    liveWindows().push_back(window);
    return window;
}

SDL_Window* SDL_CreateWindowWithProperties(SDL_PropertiesID props)
{
    return sdl3::noThrow(nullptr, createWindowWithProperties, props);
}

// Builds a temporary property set from the arguments and goes through the properties path, so both
// creation calls share one set of rules. The set is destroyed whether creation succeeded or not. A
// null title leaves the property unset, and so the title empty.
SDL_Window* SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags)
{
    const SDL_PropertiesID props = SDL_CreateProperties();
    if (!props)
        return nullptr;
    if (title)
        SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, w);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, h);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, Sint64(flags));
    SDL_Window* window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    return window;
}

// A null or already destroyed window is ignored. The renderer and the surface view go first, while
// window->native is still valid. The window then leaves the list before its SDL2 window and the
// struct are freed.
void SDL_DestroyWindow(SDL_Window* window)
{
    if (!isLive(window))
        return;
    sdl3::destroyWindowRenderer(window);  // SDL3 takes the window's renderer down with it
    dropWindowSurface(window);
    auto& windows = liveWindows();
    // isLive above proved the window is in the list, so find cannot return end here.
    windows.erase(std::find(windows.begin(), windows.end(), window));
    sdl2::SDL_DestroyWindow(window->native);
    delete window;
}

SDL_WindowID SDL_GetWindowID(SDL_Window* window)
{
    // A dead window gives 0, with the error from nativeWindow.
    return sdl3::nativeWindow(window) ? window->id : 0;
}

SDL_Window* SDL_GetWindowFromID(SDL_WindowID id)
{
    SDL_Window* window = sdl3::windowFromId(id);
    if (!window)
        SDL_SetError("Invalid window ID");
    return window;
}

// An invalid window reports no flags.
SDL_WindowFlags SDL_GetWindowFlags(SDL_Window* window)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    return native ? flagsFromSdl2(sdl2::SDL_GetWindowFlags(native)) : 0;
}

bool SDL_SetWindowTitle(SDL_Window* window, const char* title)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_SetWindowTitle(native, title ? title : "");
    return true;
}

const char* SDL_GetWindowTitle(SDL_Window* window)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    // An invalid window gives an empty title rather than null.
    return native ? sdl2::SDL_GetWindowTitle(native) : "";
}

bool SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    // The icon must be an SDL3 surface. nativeSurface gives null for a null one, and that is
    // reported as a bad icon.
    sdl2::SDL_Surface* image = sdl3::nativeSurface(icon);
    if (!image)
        return SDL_InvalidParamError("icon");
    sdl2::SDL_SetWindowIcon(native, image);  // SDL2 keeps its own converted copy
    return true;
}

bool SDL_SetWindowPosition(SDL_Window* window, int x, int y)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_SetWindowPosition(native, x, y);
    return true;
}

bool SDL_GetWindowPosition(SDL_Window* window, int* x, int* y)
{
    // The outputs are zeroed before the window check so that a failing call leaves 0 in them; the
    // size getters below do the same.
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_GetWindowPosition(native, x, y);
    return true;
}

bool SDL_SetWindowSize(SDL_Window* window, int w, int h)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    // Sizes of 0 or less are refused before anything changes.
    if (w <= 0)
        return SDL_InvalidParamError("w");
    if (h <= 0)
        return SDL_InvalidParamError("h");
    if (sdl2::SDL_GetWindowFlags(native) & sdl2flag::kFullscreen) {
        window->windowedW = w;  // SDL3 applies it when the window leaves fullscreen
        window->windowedH = h;
    }
    sdl2::SDL_SetWindowSize(native, w, h);
    return true;
}

bool SDL_GetWindowSize(SDL_Window* window, int* w, int* h)
{
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_GetWindowSize(native, w, h);
    return true;
}

bool SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h)
{
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_GetWindowSizeInPixels(native, w, h);
    return true;
}

bool SDL_SetWindowBordered(SDL_Window* window, bool bordered)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_SetWindowBordered(native, bordered ? sdl2::SDL_TRUE : sdl2::SDL_FALSE);
    return true;
}

bool SDL_SetWindowResizable(SDL_Window* window, bool resizable)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_SetWindowResizable(native, resizable ? sdl2::SDL_TRUE : sdl2::SDL_FALSE);
    return true;
}

bool SDL_ShowWindow(SDL_Window* window)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_ShowWindow(native);
    return true;
}

bool SDL_HideWindow(SDL_Window* window)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_HideWindow(native);
    return true;
}

bool SDL_RaiseWindow(SDL_Window* window)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    sdl2::SDL_RaiseWindow(native);
    return true;
}

bool SDL_SetWindowFullscreenMode(SDL_Window* window, const SDL_DisplayMode* mode)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    // A null mode means fullscreen on the desktop's mode. A mode without area is refused before
    // the window's state changes.
    if (mode && (mode->w <= 0 || mode->h <= 0))
        return SDL_InvalidParamError("mode");
    // A copy is kept, so the caller's struct need not outlive the call.
    window->hasFullscreenMode = mode != nullptr;
    window->fullscreenMode = mode ? *mode : SDL_DisplayMode{};
    if (mode) {
        const sdl2::SDL_DisplayMode nativeMode = toSdl2(*mode);
        // SDL2 is given the mode for its exclusive fullscreen; a nonzero return is SDL2's failure.
        if (sdl2::SDL_SetWindowDisplayMode(native, &nativeMode) != 0)
            return sdl3::setErrorFromSdl2();
    }
    // A window already fullscreen moves to the new mode at once, as in SDL3.
    if (sdl2::SDL_GetWindowFlags(native) & sdl2flag::kFullscreen)
        return SDL_SetWindowFullscreen(window, true);
    return true;
}

const SDL_DisplayMode* SDL_GetWindowFullscreenMode(SDL_Window* window)
{
    if (!sdl3::nativeWindow(window))
        return nullptr;
    // Points into the window itself, so it stays valid until the window is destroyed. It is null
    // when desktop fullscreen is in use.
    return window->hasFullscreenMode ? &window->fullscreenMode : nullptr;
}

bool SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    // Read before the change. The windowed size is saved only on entering fullscreen, so a second
    // call while already fullscreen, as SDL_SetWindowFullscreenMode makes, keeps the size from
    // before.
    const bool wasFullscreen = (sdl2::SDL_GetWindowFlags(native) & sdl2flag::kFullscreen) != 0;
    if (fullscreen && !wasFullscreen)
        sdl2::SDL_GetWindowSize(native, &window->windowedW, &window->windowedH);
    Uint32 mode = 0;
    // 0 asks SDL2 for a plain window. Exclusive fullscreen is used only when a mode was set, and
    // desktop fullscreen otherwise.
    if (fullscreen)
        mode = window->hasFullscreenMode ? Uint32(sdl2flag::kFullscreen) : Uint32(sdl2flag::kFullscreenDesktop);
    if (sdl2::SDL_SetWindowFullscreen(native, mode) != 0)
        return sdl3::setErrorFromSdl2();
    // Drivers that do not manage fullscreen themselves (offscreen, dummy) leave the window at the
    // display's size; SDL3 gives it back its windowed size.
    if (!fullscreen && wasFullscreen && window->windowedW > 0) {
        int w = 0, h = 0;
        sdl2::SDL_GetWindowSize(native, &w, &h);
        // The size is set only if it differs. For example, a window left at 1920x1080 on leaving
        // fullscreen goes back to a recorded 800x600, while windowedW of 0 skips the restore
        // altogether.
        if (w != window->windowedW || h != window->windowedH)
            sdl2::SDL_SetWindowSize(native, window->windowedW, window->windowedH);
    }
    return true;
}

static SDL_Surface* getWindowSurface(SDL_Window* window)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return nullptr;
    // Must come before SDL2 builds the frame buffer, because the hint only matters when the frame
    // buffer is made.
    sdl3::preferPlainFramebuffer();
    sdl2::SDL_Surface* frame = sdl2::SDL_GetWindowSurface(native);
    if (!frame) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    if (frame != window->surfaceNative) {  // made anew after a resize
        dropWindowSurface(window);
        // If borrowNativeSurface gives null, this call returns null, and surfaceNative still
        // records the frame.
        window->surface = sdl3::borrowNativeSurface(frame);
        window->surfaceNative = frame;
    }
    if (window->surface) {  // SDL2 may remake the frame buffer at the same address
        window->surface->w = frame->w;
        window->surface->h = frame->h;
        window->surface->pitch = frame->pitch;
        window->surface->pixels = frame->pixels;
        window->surface->format = static_cast<SDL_PixelFormat>(frame->format->format);
    }
    return window->surface;
}

SDL_Surface* SDL_GetWindowSurface(SDL_Window* window)
{
    return sdl3::noThrow(nullptr, getWindowSurface, window);
}

bool SDL_UpdateWindowSurface(SDL_Window* window)
{
    // Copies the window surface to the screen through SDL2; a nonzero return becomes the SDL3
    // error.
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return false;
    if (sdl2::SDL_UpdateWindowSurface(native) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}
