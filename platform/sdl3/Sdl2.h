// SDL2 as the back end sees it: every SDL2 declaration lives in the namespace `sdl2`, so its types
// (sdl2::SDL_Surface, sdl2::SDL_Event, ...) never meet the SDL3 types of the same name, and every
// SDL2 macro is dropped afterwards so the SDL3 headers included next define theirs cleanly.
//
// SDL2's functions keep C linkage and link to libSDL2; the SDL3 functions of this layer have C++
// linkage, so the two sets never clash at link time even where the names are the same.
//
// Include this header before any SDL3 header in a back-end file. The few SDL2 macro values the back
// end needs are captured as constants in `sdl2c` before the macros go.
#pragma once
#include "sdl3/Sdl2System.h"

namespace sdl2 {
#include <SDL.h>
}

namespace sdl2c {
constexpr int kWindowPosUndefined = SDL_WINDOWPOS_UNDEFINED;
constexpr int kWindowPosCentered = SDL_WINDOWPOS_CENTERED;
constexpr unsigned kInitTimer = SDL_INIT_TIMER;
constexpr unsigned kInitAudio = SDL_INIT_AUDIO;
constexpr unsigned kInitVideo = SDL_INIT_VIDEO;
constexpr unsigned kInitEvents = SDL_INIT_EVENTS;
constexpr unsigned kButtonLMask = SDL_BUTTON_LMASK;
constexpr unsigned kButtonMMask = SDL_BUTTON_MMASK;
constexpr unsigned kButtonRMask = SDL_BUTTON_RMASK;
constexpr unsigned kButtonX1Mask = SDL_BUTTON_X1MASK;
constexpr unsigned kButtonX2Mask = SDL_BUTTON_X2MASK;
constexpr int kQuery = SDL_QUERY;
constexpr int kEnable = SDL_ENABLE;
constexpr int kDisable = SDL_DISABLE;
constexpr int kRwSeekSet = RW_SEEK_SET;
constexpr int kRwSeekCur = RW_SEEK_CUR;
constexpr int kRwSeekEnd = RW_SEEK_END;
} // namespace sdl2c

#include "Sdl2Undef.h"
