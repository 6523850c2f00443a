// Displays and windows.
#pragma once
#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_surface.h>

typedef Uint32 SDL_DisplayID;
typedef Uint32 SDL_WindowID;
typedef struct SDL_Window SDL_Window;

typedef struct SDL_DisplayModeData SDL_DisplayModeData;

// One video mode of a display. Here w and h are the size in screen coordinates, and pixel_density
// scales them to pixels: a 1920x1080 mode with density 2.0 covers 3840x2160 pixels.
typedef struct SDL_DisplayMode {
    SDL_DisplayID displayID;
    SDL_PixelFormat format;
    int w;
    int h;
    float pixel_density;
    float refresh_rate;  // 0.0f when unknown
    // These two give the exact rate as a fraction, which refresh_rate rounds to a float. For
    // example, 60000/1001 is about 59.94 Hz.
    int refresh_rate_numerator;
    int refresh_rate_denominator;
    // The type is only declared by name, so callers can carry the pointer but never look inside
    // it.
    SDL_DisplayModeData* internal;
} SDL_DisplayMode;

// A 64-bit set of single-bit flags. SDL_CreateWindow takes the ones it should start with, and
// SDL_GetWindowFlags reports the current state, including bits such as focus or occlusion that the
// system sets.
typedef Uint64 SDL_WindowFlags;
#define SDL_WINDOW_FULLSCREEN 0x0000000000000001ull
#define SDL_WINDOW_OPENGL 0x0000000000000002ull
#define SDL_WINDOW_OCCLUDED 0x0000000000000004ull
#define SDL_WINDOW_HIDDEN 0x0000000000000008ull
#define SDL_WINDOW_BORDERLESS 0x0000000000000010ull
#define SDL_WINDOW_RESIZABLE 0x0000000000000020ull
#define SDL_WINDOW_MINIMIZED 0x0000000000000040ull
#define SDL_WINDOW_MAXIMIZED 0x0000000000000080ull
#define SDL_WINDOW_MOUSE_GRABBED 0x0000000000000100ull
#define SDL_WINDOW_INPUT_FOCUS 0x0000000000000200ull
#define SDL_WINDOW_MOUSE_FOCUS 0x0000000000000400ull
#define SDL_WINDOW_EXTERNAL 0x0000000000000800ull
#define SDL_WINDOW_MODAL 0x0000000000001000ull
#define SDL_WINDOW_HIGH_PIXEL_DENSITY 0x0000000000002000ull
#define SDL_WINDOW_MOUSE_CAPTURE 0x0000000000004000ull
#define SDL_WINDOW_MOUSE_RELATIVE_MODE 0x0000000000008000ull
#define SDL_WINDOW_ALWAYS_ON_TOP 0x0000000000010000ull
#define SDL_WINDOW_UTILITY 0x0000000000020000ull
#define SDL_WINDOW_TOOLTIP 0x0000000000040000ull
#define SDL_WINDOW_POPUP_MENU 0x0000000000080000ull
#define SDL_WINDOW_KEYBOARD_GRABBED 0x0000000000100000ull
#define SDL_WINDOW_VULKAN 0x0000000010000000ull
#define SDL_WINDOW_METAL 0x0000000020000000ull
#define SDL_WINDOW_TRANSPARENT 0x0000000040000000ull
#define SDL_WINDOW_NOT_FOCUSABLE 0x0000000080000000ull

// A position can be a special value instead of a coordinate. The top 16 bits hold the mask and the
// low 16 bits hold the display index. For example, SDL_WINDOWPOS_UNDEFINED_DISPLAY(2) is
// 0x1FFF0002, and masking with 0xFFFF0000 gives back 0x1FFF0000. An ordinary coordinate such as
// 100, or -1 (0xFFFF0000), matches neither mask. Only the low 16 bits can carry a display index,
// because higher bits are swallowed by the mask.
#define SDL_WINDOWPOS_UNDEFINED_MASK 0x1FFF0000u
#define SDL_WINDOWPOS_UNDEFINED_DISPLAY(X) (SDL_WINDOWPOS_UNDEFINED_MASK | (X))
#define SDL_WINDOWPOS_UNDEFINED SDL_WINDOWPOS_UNDEFINED_DISPLAY(0)
#define SDL_WINDOWPOS_ISUNDEFINED(X) (((X) & 0xFFFF0000) == SDL_WINDOWPOS_UNDEFINED_MASK)
#define SDL_WINDOWPOS_CENTERED_MASK 0x2FFF0000u
#define SDL_WINDOWPOS_CENTERED_DISPLAY(X) (SDL_WINDOWPOS_CENTERED_MASK | (X))
#define SDL_WINDOWPOS_CENTERED SDL_WINDOWPOS_CENTERED_DISPLAY(0)
#define SDL_WINDOWPOS_ISCENTERED(X) (((X) & 0xFFFF0000) == SDL_WINDOWPOS_CENTERED_MASK)

// These are keys read by SDL_CreateWindowWithProperties. The suffix names the property type to
// set: boolean, number or string. The boolean keys act alongside any bits given through the flags
// number.
#define SDL_PROP_WINDOW_CREATE_ALWAYS_ON_TOP_BOOLEAN "SDL.window.create.always_on_top"
#define SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN "SDL.window.create.borderless"
#define SDL_PROP_WINDOW_CREATE_FOCUSABLE_BOOLEAN "SDL.window.create.focusable"
#define SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER "SDL.window.create.flags"
#define SDL_PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN "SDL.window.create.fullscreen"
#define SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER "SDL.window.create.height"
#define SDL_PROP_WINDOW_CREATE_HIDDEN_BOOLEAN "SDL.window.create.hidden"
#define SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN "SDL.window.create.high_pixel_density"
#define SDL_PROP_WINDOW_CREATE_MAXIMIZED_BOOLEAN "SDL.window.create.maximized"
#define SDL_PROP_WINDOW_CREATE_MINIMIZED_BOOLEAN "SDL.window.create.minimized"
#define SDL_PROP_WINDOW_CREATE_MOUSE_GRABBED_BOOLEAN "SDL.window.create.mouse_grabbed"
#define SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN "SDL.window.create.opengl"
#define SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN "SDL.window.create.resizable"
#define SDL_PROP_WINDOW_CREATE_TITLE_STRING "SDL.window.create.title"
#define SDL_PROP_WINDOW_CREATE_TRANSPARENT_BOOLEAN "SDL.window.create.transparent"
#define SDL_PROP_WINDOW_CREATE_UTILITY_BOOLEAN "SDL.window.create.utility"
#define SDL_PROP_WINDOW_CREATE_VULKAN_BOOLEAN "SDL.window.create.vulkan"
#define SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER "SDL.window.create.width"
// Either of these may take the SDL_WINDOWPOS special values as well as plain coordinates.
#define SDL_PROP_WINDOW_CREATE_X_NUMBER "SDL.window.create.x"
#define SDL_PROP_WINDOW_CREATE_Y_NUMBER "SDL.window.create.y"

extern SDL_DECLSPEC int SDLCALL SDL_GetNumVideoDrivers(void);
// Valid for an index from 0 to SDL_GetNumVideoDrivers() - 1.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetVideoDriver(int index);
extern SDL_DECLSPEC const char* SDLCALL SDL_GetCurrentVideoDriver(void);

// The connected displays, 0-terminated, from SDL_malloc (free with SDL_free); count may be null.
extern SDL_DECLSPEC SDL_DisplayID* SDLCALL SDL_GetDisplays(int* count);
// 0 (with the error set) when there is none.
extern SDL_DECLSPEC SDL_DisplayID SDLCALL SDL_GetPrimaryDisplay(void);
extern SDL_DECLSPEC const char* SDLCALL SDL_GetDisplayName(SDL_DisplayID displayID);
// The display's whole area in the global desktop coordinate space. The usable bounds below leave
// out areas the system reserves.
extern SDL_DECLSPEC bool SDLCALL SDL_GetDisplayBounds(SDL_DisplayID displayID, SDL_Rect* rect);
extern SDL_DECLSPEC bool SDLCALL SDL_GetDisplayUsableBounds(SDL_DisplayID displayID, SDL_Rect* rect);
// The display's modes, null-terminated, in one SDL_malloc block (free with SDL_free).
extern SDL_DECLSPEC SDL_DisplayMode** SDLCALL SDL_GetFullscreenDisplayModes(SDL_DisplayID displayID, int* count);
// The mode nearest to the size asked (refresh_rate 0: the highest), written to closest.
extern SDL_DECLSPEC bool SDLCALL SDL_GetClosestFullscreenDisplayMode(SDL_DisplayID displayID, int w, int h,
    float refresh_rate, bool include_high_density_modes, SDL_DisplayMode* closest);
// Kept by the layer until the displays change; null on failure.
extern SDL_DECLSPEC const SDL_DisplayMode* SDLCALL SDL_GetDesktopDisplayMode(SDL_DisplayID displayID);
// Differs from the desktop mode while a window holds the display in an exclusive fullscreen mode.
extern SDL_DECLSPEC const SDL_DisplayMode* SDLCALL SDL_GetCurrentDisplayMode(SDL_DisplayID displayID);
// Gives 0 when no display can be found for the window.
extern SDL_DECLSPEC SDL_DisplayID SDLCALL SDL_GetDisplayForWindow(SDL_Window* window);

// The width and height are in screen coordinates. With SDL_WINDOW_HIGH_PIXEL_DENSITY the drawable
// pixel size can be larger, and SDL_GetWindowSizeInPixels reports it.
extern SDL_DECLSPEC SDL_Window* SDLCALL SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags);
// Builds the window from the SDL_PROP_WINDOW_CREATE_ keys above, so a caller can set options that
// the plain call has no argument for.
extern SDL_DECLSPEC SDL_Window* SDLCALL SDL_CreateWindowWithProperties(SDL_PropertiesID props);
extern SDL_DECLSPEC void SDLCALL SDL_DestroyWindow(SDL_Window* window);
extern SDL_DECLSPEC SDL_WindowID SDLCALL SDL_GetWindowID(SDL_Window* window);
// Null when no live window carries the id, for example after it has been destroyed.
extern SDL_DECLSPEC SDL_Window* SDLCALL SDL_GetWindowFromID(SDL_WindowID id);
extern SDL_DECLSPEC SDL_WindowFlags SDLCALL SDL_GetWindowFlags(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowTitle(SDL_Window* window, const char* title);
extern SDL_DECLSPEC const char* SDLCALL SDL_GetWindowTitle(SDL_Window* window);
// The window takes its own copy of the icon's pixels.
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon);
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowPosition(SDL_Window* window, int x, int y);
// Pointers given for results may be null when that value is not wanted.
extern SDL_DECLSPEC bool SDLCALL SDL_GetWindowPosition(SDL_Window* window, int* x, int* y);
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowSize(SDL_Window* window, int w, int h);
extern SDL_DECLSPEC bool SDLCALL SDL_GetWindowSize(SDL_Window* window, int* w, int* h);
extern SDL_DECLSPEC bool SDLCALL SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h);
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowBordered(SDL_Window* window, bool bordered);
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowResizable(SDL_Window* window, bool resizable);
extern SDL_DECLSPEC bool SDLCALL SDL_ShowWindow(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_HideWindow(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_RaiseWindow(SDL_Window* window);
// The mode used when the window goes exclusive fullscreen; null: borderless fullscreen desktop.
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowFullscreenMode(SDL_Window* window, const SDL_DisplayMode* mode);
extern SDL_DECLSPEC const SDL_DisplayMode* SDLCALL SDL_GetWindowFullscreenMode(SDL_Window* window);
// Switching to fullscreen uses the mode set by SDL_SetWindowFullscreenMode. The change may be
// applied later, and SDL_SyncWindow waits for it.
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen);
// Waits until the window's pending size, position and fullscreen changes are applied.
extern SDL_DECLSPEC bool SDLCALL SDL_SyncWindow(SDL_Window* window);
// A surface over the window's frame buffer, owned by the window; it is replaced when the window's
// size changes. Cannot be used together with a renderer on the same window.
extern SDL_DECLSPEC SDL_Surface* SDLCALL SDL_GetWindowSurface(SDL_Window* window);
// Copies what was drawn into the window surface onto the screen. Without this call, changes to the
// surface stay invisible.
extern SDL_DECLSPEC bool SDLCALL SDL_UpdateWindowSurface(SDL_Window* window);
