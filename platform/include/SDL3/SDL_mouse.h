// Mouse state, cursors and the mouse button masks.
#pragma once
#include <SDL3/SDL_stdinc.h>

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Surface SDL_Surface;

typedef Uint32 SDL_MouseID;
#define SDL_TOUCH_MOUSEID ((SDL_MouseID)-1)
#define SDL_PEN_MOUSEID ((SDL_MouseID)-2)

// An opaque cursor made by SDL_CreateSystemCursor, SDL_CreateColorCursor or SDL_CreateCursor.
typedef struct SDL_Cursor SDL_Cursor;

typedef enum SDL_SystemCursor {
    SDL_SYSTEM_CURSOR_DEFAULT,
    SDL_SYSTEM_CURSOR_TEXT,
    SDL_SYSTEM_CURSOR_WAIT,
    SDL_SYSTEM_CURSOR_CROSSHAIR,
    SDL_SYSTEM_CURSOR_PROGRESS,
    SDL_SYSTEM_CURSOR_NWSE_RESIZE,
    SDL_SYSTEM_CURSOR_NESW_RESIZE,
    SDL_SYSTEM_CURSOR_EW_RESIZE,
    SDL_SYSTEM_CURSOR_NS_RESIZE,
    SDL_SYSTEM_CURSOR_MOVE,
    SDL_SYSTEM_CURSOR_NOT_ALLOWED,
    SDL_SYSTEM_CURSOR_POINTER,
    SDL_SYSTEM_CURSOR_NW_RESIZE,
    SDL_SYSTEM_CURSOR_N_RESIZE,
    SDL_SYSTEM_CURSOR_NE_RESIZE,
    SDL_SYSTEM_CURSOR_E_RESIZE,
    SDL_SYSTEM_CURSOR_SE_RESIZE,
    SDL_SYSTEM_CURSOR_S_RESIZE,
    SDL_SYSTEM_CURSOR_SW_RESIZE,
    SDL_SYSTEM_CURSOR_W_RESIZE,
    SDL_SYSTEM_CURSOR_COUNT
} SDL_SystemCursor;

typedef enum SDL_MouseWheelDirection { SDL_MOUSEWHEEL_NORMAL, SDL_MOUSEWHEEL_FLIPPED } SDL_MouseWheelDirection;

typedef Uint32 SDL_MouseButtonFlags;

#define SDL_BUTTON_LEFT 1
#define SDL_BUTTON_MIDDLE 2
#define SDL_BUTTON_RIGHT 3
#define SDL_BUTTON_X1 4
#define SDL_BUTTON_X2 5

#define SDL_BUTTON_MASK(X) (1u << ((X)-1))
#define SDL_BUTTON_LMASK SDL_BUTTON_MASK(SDL_BUTTON_LEFT)
#define SDL_BUTTON_MMASK SDL_BUTTON_MASK(SDL_BUTTON_MIDDLE)
#define SDL_BUTTON_RMASK SDL_BUTTON_MASK(SDL_BUTTON_RIGHT)
#define SDL_BUTTON_X1MASK SDL_BUTTON_MASK(SDL_BUTTON_X1)
#define SDL_BUTTON_X2MASK SDL_BUTTON_MASK(SDL_BUTTON_X2)

// Mouse state (the layer's simulated mouse stands in for the real one while the test hooks set it).

// The window with mouse focus, or NULL.
extern SDL_DECLSPEC SDL_Window* SDLCALL SDL_GetMouseFocus(void);
// Button state and the position relative to the focus window; x and y may be NULL.
extern SDL_DECLSPEC SDL_MouseButtonFlags SDLCALL SDL_GetMouseState(float* x, float* y);
// Button state and the position on the desktop; x and y may be NULL.
extern SDL_DECLSPEC SDL_MouseButtonFlags SDLCALL SDL_GetGlobalMouseState(float* x, float* y);
// Button state and the motion since the last call; x and y may be NULL.
extern SDL_DECLSPEC SDL_MouseButtonFlags SDLCALL SDL_GetRelativeMouseState(float* x, float* y);
// Moves the pointer to (x, y) in window (the mouse focus window when NULL) and reports the motion.
extern SDL_DECLSPEC void SDLCALL SDL_WarpMouseInWindow(SDL_Window* window, float x, float y);
extern SDL_DECLSPEC bool SDLCALL SDL_WarpMouseGlobal(float x, float y);
extern SDL_DECLSPEC bool SDLCALL SDL_SetWindowRelativeMouseMode(SDL_Window* window, bool enabled);
extern SDL_DECLSPEC bool SDLCALL SDL_GetWindowRelativeMouseMode(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_CaptureMouse(bool enabled);

// Cursors.

// A monochrome cursor: data and mask are 1 bit per pixel, w a multiple of 8.
extern SDL_DECLSPEC SDL_Cursor* SDLCALL SDL_CreateCursor(
    const Uint8* data, const Uint8* mask, int w, int h, int hot_x, int hot_y);
extern SDL_DECLSPEC SDL_Cursor* SDLCALL SDL_CreateColorCursor(SDL_Surface* surface, int hot_x, int hot_y);
extern SDL_DECLSPEC SDL_Cursor* SDLCALL SDL_CreateSystemCursor(SDL_SystemCursor id);
// Makes cursor the active one; NULL redraws the active cursor.
extern SDL_DECLSPEC bool SDLCALL SDL_SetCursor(SDL_Cursor* cursor);
extern SDL_DECLSPEC SDL_Cursor* SDLCALL SDL_GetCursor(void);
extern SDL_DECLSPEC SDL_Cursor* SDLCALL SDL_GetDefaultCursor(void);
extern SDL_DECLSPEC void SDLCALL SDL_DestroyCursor(SDL_Cursor* cursor);
extern SDL_DECLSPEC bool SDLCALL SDL_ShowCursor(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HideCursor(void);
extern SDL_DECLSPEC bool SDLCALL SDL_CursorVisible(void);
