// Mouse state over SDL2, and the simulated mouse of the test hooks: while it is on, the state, the
// focus and the mouse events come from it, and SDL2's mouse events are dropped.
#include "sdl3/Input.h"
#include "sdl3/Video.h"
#include "sdl3/NoThrow.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include "TvzSaturate.h"

#include <atomic>

namespace {

constexpr int kButtonCount = 5;

struct SimulatedMouse {
    SDL_Window* focus = nullptr;
    float x = 0;
    float y = 0;
    SDL_MouseButtonFlags buttons = 0;
    float relX = 0; // motion since the last SDL_GetRelativeMouseState
    float relY = 0;
};

std::atomic<bool> g_overridden { false };
SimulatedMouse g_simulated; // game thread only
// The window a warp put the pointer in while SDL2 knew of no mouse focus: drivers that cannot move
// the pointer (offscreen, dummy) then report the move without a window. Until SDL2 reports the
// pointer entering or leaving a window, this window has the focus.
std::atomic<SDL_WindowID> g_warpFocus { 0 };

SDL_WindowID idOf(SDL_Window* window) { return window && sdl3::nativeWindow(window) ? window->id : 0; }

SDL_Event header(Uint32 type)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.common.timestamp = SDL_GetTicksNS();
    return event;
}

void queueWindowEvent(Uint32 type, SDL_WindowID windowId)
{
    SDL_Event event = header(type);
    event.window.windowID = windowId;
    sdl3::queueEvent(event);
}

// Reports a move of the simulated mouse to (x, y) in `focus`, with enter and leave events when the
// focus changes, then the button changes at the new place.
void simulate(SDL_Window* focus, float x, float y, SDL_MouseButtonFlags buttons)
{
    SimulatedMouse& mouse = g_simulated;
    const SDL_WindowID oldId = idOf(mouse.focus);
    const SDL_WindowID newId = idOf(focus);
    if (oldId != newId) {
        if (oldId)
            queueWindowEvent(SDL_EVENT_WINDOW_MOUSE_LEAVE, oldId);
        if (newId)
            queueWindowEvent(SDL_EVENT_WINDOW_MOUSE_ENTER, newId);
    }
    if (x != mouse.x || y != mouse.y || oldId != newId) {
        SDL_Event motion = header(SDL_EVENT_MOUSE_MOTION);
        motion.motion.windowID = newId;
        motion.motion.state = mouse.buttons;
        motion.motion.x = x;
        motion.motion.y = y;
        motion.motion.xrel = x - mouse.x;
        motion.motion.yrel = y - mouse.y;
        sdl3::queueEvent(motion);
        mouse.relX += x - mouse.x;
        mouse.relY += y - mouse.y;
    }
    mouse.focus = focus;
    mouse.x = x;
    mouse.y = y;
    for (int button = SDL_BUTTON_LEFT; button <= kButtonCount; ++button) {
        const SDL_MouseButtonFlags mask = SDL_BUTTON_MASK(button);
        if ((mouse.buttons & mask) == (buttons & mask))
            continue;
        const bool down = (buttons & mask) != 0;
        SDL_Event press = header(down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP);
        press.button.windowID = newId;
        press.button.button = Uint8(button);
        press.button.down = down;
        press.button.clicks = 1;
        press.button.x = x;
        press.button.y = y;
        sdl3::queueEvent(press);
        mouse.buttons ^= mask;
    }
}

} // namespace

namespace sdl3 {

bool mouseOverridden() { return g_overridden.load(std::memory_order_relaxed); }

SDL_WindowID takeWarpedMouseWindow() { return g_warpFocus.exchange(0); }

SDL_WindowID warpedMouseWindow()
{
    const SDL_WindowID warped = g_warpFocus.load();
    return warped && !sdl2::SDL_GetMouseFocus() && windowFromId(warped) ? warped : 0;
}

void forgetWarpedMouseWindow() { g_warpFocus.store(0); }

} // namespace sdl3

namespace TvzPlatform {

void setMouseOverride(bool on)
{
    if (on && !g_overridden.load())
        g_simulated = SimulatedMouse {};
    g_overridden.store(on);
}

void setMouseState(SDL_Window* focus, float x, float y, Uint32 buttons)
{
    if (!g_overridden.load())
        return;
    simulate(focus, x, y,
        buttons & (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK | SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK));
}

} // namespace TvzPlatform

SDL_Window* SDL_GetMouseFocus(void)
{
    if (sdl3::mouseOverridden())
        return g_simulated.focus && sdl3::nativeWindow(g_simulated.focus) ? g_simulated.focus : nullptr;
    if (sdl2::SDL_Window* native = sdl2::SDL_GetMouseFocus())
        return sdl3::windowFromNative(native);
    return sdl3::windowFromId(sdl3::warpedMouseWindow());
}

SDL_MouseButtonFlags SDL_GetMouseState(float* x, float* y)
{
    if (sdl3::mouseOverridden()) {
        if (x)
            *x = g_simulated.x;
        if (y)
            *y = g_simulated.y;
        return g_simulated.buttons;
    }
    int nativeX = 0;
    int nativeY = 0;
    const Uint32 buttons = sdl2::SDL_GetMouseState(&nativeX, &nativeY); // the same button bits
    if (x)
        *x = float(nativeX);
    if (y)
        *y = float(nativeY);
    return buttons;
}

SDL_MouseButtonFlags SDL_GetGlobalMouseState(float* x, float* y)
{
    if (sdl3::mouseOverridden()) {
        int left = 0;
        int top = 0;
        if (sdl2::SDL_Window* native = g_simulated.focus ? sdl3::nativeWindow(g_simulated.focus) : nullptr)
            sdl2::SDL_GetWindowPosition(native, &left, &top);
        if (x)
            *x = float(left) + g_simulated.x;
        if (y)
            *y = float(top) + g_simulated.y;
        return g_simulated.buttons;
    }
    int nativeX = 0;
    int nativeY = 0;
    const Uint32 buttons = sdl2::SDL_GetGlobalMouseState(&nativeX, &nativeY);
    if (x)
        *x = float(nativeX);
    if (y)
        *y = float(nativeY);
    return buttons;
}

SDL_MouseButtonFlags SDL_GetRelativeMouseState(float* x, float* y)
{
    if (sdl3::mouseOverridden()) {
        if (x)
            *x = g_simulated.relX;
        if (y)
            *y = g_simulated.relY;
        g_simulated.relX = g_simulated.relY = 0;
        return g_simulated.buttons;
    }
    int nativeX = 0;
    int nativeY = 0;
    const Uint32 buttons = sdl2::SDL_GetRelativeMouseState(&nativeX, &nativeY);
    if (x)
        *x = float(nativeX);
    if (y)
        *y = float(nativeY);
    return buttons;
}

static void warpMouseInWindow(SDL_Window* window, float x, float y)
{
    if (!window)
        window = SDL_GetMouseFocus();
    if (sdl3::mouseOverridden()) {
        if (window && sdl3::nativeWindow(window))
            simulate(window, x, y, g_simulated.buttons);
        return;
    }
    sdl2::SDL_Window* native = window ? sdl3::nativeWindow(window) : nullptr;
    if (!native || (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED))
        return;
    // The pointer enters the window with the warp, as SDL3 makes it; the enter event goes before the
    // motion SDL2 reports.
    if (!sdl2::SDL_GetMouseFocus() && g_warpFocus.load() != window->id) {
        if (const SDL_WindowID old = sdl3::warpedMouseWindow())
            queueWindowEvent(SDL_EVENT_WINDOW_MOUSE_LEAVE, old);
        queueWindowEvent(SDL_EVENT_WINDOW_MOUSE_ENTER, window->id);
        g_warpFocus.store(window->id);
    }
    sdl2::SDL_WarpMouseInWindow(native, Tolvanex::pixelRound(x), Tolvanex::pixelRound(y));
}

void SDL_WarpMouseInWindow(SDL_Window* window, float x, float y)
{
    sdl3::noThrowVoid(warpMouseInWindow, window, x, y);
}

bool SDL_WarpMouseGlobal(float x, float y)
{
    if (sdl2::SDL_WarpMouseGlobal(Tolvanex::pixelRound(x), Tolvanex::pixelRound(y)) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_SetWindowRelativeMouseMode(SDL_Window* window, bool enabled)
{
    if (!window)
        return SDL_InvalidParamError("window");
    if (!sdl3::nativeWindow(window))
        return false;
    // SDL2's relative mode belongs to the focus window, which is where SDL3 applies it too.
    if (sdl2::SDL_SetRelativeMouseMode(enabled ? sdl2::SDL_TRUE : sdl2::SDL_FALSE) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_GetWindowRelativeMouseMode(SDL_Window* window)
{
    if (!window || !sdl3::nativeWindow(window))
        return false;
    return sdl2::SDL_GetRelativeMouseMode() == sdl2::SDL_TRUE;
}

bool SDL_CaptureMouse(bool enabled)
{
    if (sdl2::SDL_CaptureMouse(enabled ? sdl2::SDL_TRUE : sdl2::SDL_FALSE) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}
