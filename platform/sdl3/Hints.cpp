// Hints pass through to SDL2, under SDL2's name where the two versions name a hint differently.
#include "sdl3/Sdl2.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>

#include <cstring>

namespace {

struct HintName {
    const char* sdl3;
    const char* sdl2;
};

constexpr HintName kRenamedHints[] = {
    {"SDL_AUDIO_DRIVER", "SDL_AUDIODRIVER"},
    {"SDL_VIDEO_DRIVER", "SDL_VIDEODRIVER"},
};

const char* sdl2Name(const char* name)
{
    for (const HintName& hint : kRenamedHints) {
        if (strcmp(hint.sdl3, name) == 0)
            return hint.sdl2;
    }
    return name;
}

} // namespace

bool SDL_SetHintWithPriority(const char* name, const char* value, SDL_HintPriority priority)
{
    if (!name || !*name)
        return SDL_InvalidParamError("name");
    if (priority < SDL_HINT_DEFAULT || priority > SDL_HINT_OVERRIDE)
        return SDL_InvalidParamError("priority");
    // The priorities have the same values in both versions.
    if (!sdl2::SDL_SetHintWithPriority(sdl2Name(name), value, static_cast<sdl2::SDL_HintPriority>(priority)))
        return SDL_SetError("The hint '%s' is set with a higher priority", name);
    return true;
}

bool SDL_SetHint(const char* name, const char* value)
{
    return SDL_SetHintWithPriority(name, value, SDL_HINT_NORMAL);
}

bool SDL_ResetHint(const char* name)
{
    if (!name || !*name)
        return SDL_InvalidParamError("name");
    return sdl2::SDL_ResetHint(sdl2Name(name));
}

const char* SDL_GetHint(const char* name)
{
    if (!name)
        return nullptr;
    return sdl2::SDL_GetHint(sdl2Name(name));
}

bool SDL_GetHintBoolean(const char* name, bool default_value)
{
    if (!name)
        return default_value;
    return sdl2::SDL_GetHintBoolean(sdl2Name(name), default_value ? sdl2::SDL_TRUE : sdl2::SDL_FALSE);
}
