// What the event, keyboard and mouse files share: scan code and key code translation from SDL2,
// per-window text input, the simulated mouse and the layer's own event queue.
// Include after "sdl3/Sdl2.h".
#pragma once
#include "sdl3/Sdl2.h"

#include "sdl3/EventsNative.h"

#include <SDL3/SDL_events.h>

namespace sdl3 {

// SDL3's key for an SDL2 key symbol: Shift and Caps Lock applied as SDL3 applies them.
SDL_Keycode keyFromSdl2(Sint32 sym, Uint16 mod);
// A key event from SDL2 as it is drained: the SDL3 state of its key follows it.
void keyChanged(int native, bool down);
// Copies SDL2's whole key state into the SDL3 state array.
void refreshKeyboardState();
// Lets go of every key, as quitting the event subsystem does.
void clearKeyboardState();
// Whether text events of this window reach the program.
bool textInputWanted(SDL_WindowID windowId);
// SDL2's text input (one switch for all windows) follows the keyboard focus window's wish.
void syncTextInput();

// Whether the simulated mouse stands in for the real one (real mouse events are then dropped).
bool mouseOverridden();
// SDL2 reported the pointer entering or leaving a window: its own mouse focus holds from now on.
// Gives the window a warp had given the focus to, or 0.
SDL_WindowID takeWarpedMouseWindow();
// The window a warp gave the mouse focus to while SDL2 knows of none, or 0. SDL2's motion events
// without a window belong to it.
SDL_WindowID warpedMouseWindow();
// The video subsystem ended: its window ids come back with the next one, so a warp's focus ends.
void forgetWarpedMouseWindow();
// The video subsystem ended, and SDL2 freed every cursor with it: the next one starts on the default.
void forgetCurrentCursor();

// Appends an event the layer makes itself, after everything SDL2 has queued so far.
void queueEvent(const SDL_Event& event);

} // namespace sdl3
