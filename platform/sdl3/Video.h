// What the back end keeps behind the SDL3 window and surface handles, shared by the video, render,
// event, keyboard and mouse files. Include after "sdl3/Sdl2.h".
#pragma once
#include "sdl3/Sdl2.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

struct SDL_Renderer;

// An SDL3 window: one SDL2 window and the state SDL3 keeps per window that SDL2 does not.
struct SDL_Window {
    sdl2::SDL_Window* native = nullptr;  // owned
    SDL_WindowID id = 0;                 // SDL2's window id; events carry it
    bool textInputActive = false;        // SDL3 turns text input on and off per window
    SDL_Renderer* renderer = nullptr;    // the renderer made for this window, if any
    SDL_Surface* surface = nullptr;      // SDL3 view of the window's frame buffer, made on request
    sdl2::SDL_Surface* surfaceNative = nullptr;  // the SDL2 surface the view was made over
    bool hasFullscreenMode = false;      // false: fullscreen means the desktop's mode
    SDL_DisplayMode fullscreenMode{};
    int windowedW = 0;                   // the size to come back to from fullscreen
    int windowedH = 0;
};

namespace sdl3 {

// The live window with this id (SDL2's window id), or null.
SDL_Window* windowFromId(SDL_WindowID id);
// The live window over this SDL2 window, or null.
SDL_Window* windowFromNative(sdl2::SDL_Window* native);
// The SDL2 window of a live window; null (with the error set) for a null or destroyed window.
sdl2::SDL_Window* nativeWindow(SDL_Window* window);

// The SDL2 surface behind an SDL3 surface: it shares the pixels, palette, colour key, modulation,
// blend mode and clip rectangle, and lives exactly as long as the SDL3 surface. Borrowed: never free
// it. Null (with the error set) for a null surface.
sdl2::SDL_Surface* nativeSurface(SDL_Surface* surface);
// Wraps an SDL2 surface in a new SDL3 surface that takes it over (and frees it with itself); the
// SDL2 palette of an indexed surface becomes the SDL3 surface's palette. Null on failure (the SDL2
// surface is then freed).
SDL_Surface* adoptNativeSurface(sdl2::SDL_Surface* native);

// Before SDL2 makes a window frame buffer (window surface, software renderer): on drivers without a
// screen (offscreen, dummy) SDL2 would back it with a GL texture through EGL, which buys nothing there
// and leaves the GL library's allocations behind when it is unloaded. A hint set by the game wins.
void preferPlainFramebuffer();

// Records SDL2's error text as the SDL3 error; returns false so a failing call can end in it.
bool setErrorFromSdl2();

} // namespace sdl3
