// The system cursors of SDL3 and how this layer maps them onto SDL2's smaller set. Kept free of SDL2
// headers so tests can check the table.
#pragma once
#include <SDL3/SDL_surface.h>

namespace sdl3 {

constexpr int kSystemCursorCount = 20;  // SDL3's SDL_SYSTEM_CURSOR_COUNT
constexpr int kSdl2SystemCursorCount = 12;

// SDL2's system cursor nearest to SDL3's cursor `id` (0..19); -1 for an id out of range.
int sdl2SystemCursorFor(int id);

// The layer's own drawing of SDL2 system cursor `sdl2Cursor` (0..11), for drivers without system
// cursors: white on a black border over transparency, ARGB8888. The caller destroys the surface.
SDL_Surface* drawSystemCursor(int sdl2Cursor, int* hotX, int* hotY);

} // namespace sdl3
