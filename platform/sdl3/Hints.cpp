// Hints pass through to SDL2, under SDL2's name where the two versions name a hint differently. A renamed
// hint follows SDL3's rules under its SDL3 name: the environment variable of that name overrides any
// value set below SDL_HINT_OVERRIDE. The layer keeps such a hint itself and hands its value to SDL2 when
// the subsystem that reads it starts (SDL2's own environment variable is the last fallback).
#include "sdl3/Sdl2.h"
#include "sdl3/Hints.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace {

struct HintName {
    const char* sdl3;
    const char* sdl2;
};

constexpr HintName kRenamedHints[] = {
    {"SDL_AUDIO_DRIVER", "SDL_AUDIODRIVER"},
    {"SDL_VIDEO_DRIVER", "SDL_VIDEODRIVER"},
};

// What was set through the layer for each renamed hint. SDL2's copy is written only when the subsystem
// that reads it starts, from what SDL3 would see then, so it never goes stale.
struct RenamedState {
    bool isSet = false;
    SDL_HintPriority priority = SDL_HINT_DEFAULT;
    bool hasValue = false;  // false: set to null
    std::string value;
};

std::mutex g_renamedLock;
RenamedState g_renamed[std::size(kRenamedHints)];

int renamedIndex(const char* name)
{
    for (size_t i = 0; i < std::size(kRenamedHints); ++i) {
        if (strcmp(kRenamedHints[i].sdl3, name) == 0)
            return int(i);
    }
    return -1;
}

bool setRenamed(int index, const char* value, SDL_HintPriority priority)
{
    const HintName& hint = kRenamedHints[index];
    std::lock_guard<std::mutex> hold(g_renamedLock);
    RenamedState& state = g_renamed[index];
    if ((getenv(hint.sdl3) && priority < SDL_HINT_OVERRIDE) || (state.isSet && priority < state.priority))
        return SDL_SetError("The hint '%s' is set with a higher priority", hint.sdl3);
    state = { true, priority, value != nullptr, value ? value : "" };
    return true;
}

// The value under SDL3's rules; SDL2's own environment variable is the last resort. Caller holds the lock.
const char* resolveRenamed(int index)
{
    const HintName& hint = kRenamedHints[index];
    const RenamedState& state = g_renamed[index];
    const char* environment = getenv(hint.sdl3);
    if (state.isSet && (state.priority == SDL_HINT_OVERRIDE || !environment))
        return state.hasValue ? state.value.c_str() : nullptr;
    return environment ? environment : getenv(hint.sdl2);
}

const char* getRenamed(int index)
{
    std::lock_guard<std::mutex> hold(g_renamedLock);
    return resolveRenamed(index);
}

} // namespace

void sdl3PushHintToBackEnd(const char* name)
{
    const int index = renamedIndex(name);
    if (index < 0)
        return;
    std::lock_guard<std::mutex> hold(g_renamedLock);
    if (const char* value = resolveRenamed(index))
        sdl2::SDL_SetHintWithPriority(kRenamedHints[index].sdl2, value, sdl2::SDL_HINT_OVERRIDE);
    else
        sdl2::SDL_ResetHint(kRenamedHints[index].sdl2);
}

static bool setHintWithPriority(const char* name, const char* value, SDL_HintPriority priority)
{
    if (!name || !*name)
        return SDL_InvalidParamError("name");
    if (priority < SDL_HINT_DEFAULT || priority > SDL_HINT_OVERRIDE)
        return SDL_InvalidParamError("priority");
    const int renamed = renamedIndex(name);
    if (renamed >= 0)
        return setRenamed(renamed, value, priority);
    // The priorities have the same values in both versions.
    if (!sdl2::SDL_SetHintWithPriority(name, value, static_cast<sdl2::SDL_HintPriority>(priority)))
        return SDL_SetError("The hint '%s' is set with a higher priority", name);
    return true;
}

bool SDL_SetHintWithPriority(const char* name, const char* value, SDL_HintPriority priority)
{
    return sdl3::noThrow(false, setHintWithPriority, name, value, priority);
}

bool SDL_SetHint(const char* name, const char* value)
{
    return SDL_SetHintWithPriority(name, value, SDL_HINT_NORMAL);
}

bool SDL_ResetHint(const char* name)
{
    if (!name || !*name)
        return SDL_InvalidParamError("name");
    if (const int renamed = renamedIndex(name); renamed >= 0) {
        std::lock_guard<std::mutex> hold(g_renamedLock);
        g_renamed[renamed] = {};
        return true;
    }
    return sdl2::SDL_ResetHint(name);
}

const char* SDL_GetHint(const char* name)
{
    if (!name)
        return nullptr;
    if (const int renamed = renamedIndex(name); renamed >= 0)
        return getRenamed(renamed);
    return sdl2::SDL_GetHint(name);
}

bool SDL_GetHintBoolean(const char* name, bool default_value)
{
    if (!name)
        return default_value;
    if (const int renamed = renamedIndex(name); renamed >= 0) {
        const char* value = getRenamed(renamed);
        if (!value || !*value)
            return default_value;
        return strcmp(value, "0") != 0 && strcasecmp(value, "false") != 0;
    }
    return sdl2::SDL_GetHintBoolean(name, default_value ? sdl2::SDL_TRUE : sdl2::SDL_FALSE);
}
