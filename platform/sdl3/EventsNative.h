// SDL2 input made by hand: events put on SDL2's queue as the system would deliver them, and SDL2's
// key state, so the layer's tests can check how each is translated. Nothing else uses the pushes.
#pragma once
#include <SDL3/SDL_scancode.h>
#include <SDL3/SDL_stdinc.h>

namespace sdl3 {

// Scan codes between SDL2's numbering and SDL3's, through direct tables: SDL_SCANCODE_UNKNOWN (0) for a
// key the other side lacks or a code out of range.
SDL_Scancode scancodeFromSdl2(int native);
int scancodeToSdl2(SDL_Scancode scancode);

} // namespace sdl3

namespace sdl3::native {

// Window event ids as SDL2 numbers them.
enum class WindowEvent : Uint8 {
    Shown = 1,
    Hidden,
    Exposed,
    Moved,
    Resized,
    SizeChanged,
    Minimized,
    Maximized,
    Restored,
    Enter,
    Leave,
    FocusGained,
    FocusLost,
    Close,
    TakeFocus,
};

bool pushKey(Uint32 windowId, int scancode, Sint32 sym, Uint16 mod, bool down, bool repeat);
bool pushText(Uint32 windowId, const char* text);
bool pushMotion(Uint32 windowId, int x, int y, int xrel, int yrel, Uint32 state);
bool pushButton(Uint32 windowId, Uint8 button, bool down, Uint8 clicks, int x, int y);
bool pushWheel(Uint32 windowId, float preciseX, float preciseY, int mouseX, int mouseY);
bool pushWindow(Uint32 windowId, WindowEvent event, Sint32 data1, Sint32 data2);

// Whether SDL2's own text input (one switch for the whole program) is on.
bool textInputOn();

// Fills the SDL3 key state (SDL_SCANCODE_COUNT bools) from SDL2's state of `count` bytes, as each
// pump does: SDL2 numbers its media keys differently, and keys SDL3 lacks are left out.
void keyStateFromNative(const Uint8* native, int count, bool* state);

} // namespace sdl3::native
