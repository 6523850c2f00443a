// The layer's side of hints that SDL2 knows under another name.
#pragma once

// Hands the current value of a renamed hint (by its SDL3 name) to SDL2 before the subsystem that reads it
// starts; does nothing for other hints.
void sdl3PushHintToBackEnd(const char* name);
