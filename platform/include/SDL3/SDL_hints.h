// Hints: named string settings that steer the library's behaviour.
#pragma once
#include <SDL3/SDL_stdinc.h>

#define SDL_HINT_RENDER_VSYNC "SDL_RENDER_VSYNC"
#define SDL_HINT_RENDER_DRIVER "SDL_RENDER_DRIVER"
#define SDL_HINT_RENDER_LINE_METHOD "SDL_RENDER_LINE_METHOD"  // read when a renderer is made
#define SDL_HINT_AUDIO_DRIVER "SDL_AUDIO_DRIVER"
#define SDL_HINT_AUDIO_DISK_OUTPUT_FILE "SDL_AUDIO_DISK_OUTPUT_FILE"  // the disk driver's file, "sdlaudio.raw" if unset
#define SDL_HINT_VIDEO_DRIVER "SDL_VIDEO_DRIVER"
#define SDL_HINT_APP_NAME "SDL_APP_NAME"
#define SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH "SDL_MOUSE_FOCUS_CLICKTHROUGH"
#define SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS "SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS"

typedef enum SDL_HintPriority {
    SDL_HINT_DEFAULT,
    SDL_HINT_NORMAL,
    SDL_HINT_OVERRIDE
} SDL_HintPriority;

// A hint set with a lower priority than the current one is refused (false); an environment
// variable of the same name acts as an override until SDL_HINT_OVERRIDE replaces it.
extern SDL_DECLSPEC bool SDLCALL SDL_SetHintWithPriority(const char* name, const char* value, SDL_HintPriority priority);
extern SDL_DECLSPEC bool SDLCALL SDL_SetHint(const char* name, const char* value);
extern SDL_DECLSPEC bool SDLCALL SDL_ResetHint(const char* name);
// The current value, or null when unset. Valid until the hint changes.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetHint(const char* name);
extern SDL_DECLSPEC bool SDLCALL SDL_GetHintBoolean(const char* name, bool default_value);
