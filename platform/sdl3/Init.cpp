// Subsystem start and stop. SDL3's flags have the same bits as SDL2's for the subsystems used here.
#include "sdl3/Sdl2.h"
#include "sdl3/AudioPrivate.h"
#include "sdl3/Hints.h"
#include "sdl3/Input.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>

#include <string>

namespace {

constexpr SDL_InitFlags kSupported = SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_EVENTS;

// The subsystems in starting order, each with what SDL2 starts for it. Video and audio each hold one
// reference to the event subsystem while they run; SDL2 takes one such reference per call however
// many subsystems the call names, so the layer asks SDL2 for one subsystem at a time.
struct Subsystem {
    SDL_InitFlags flag;
    Uint32 native;
};
constexpr Subsystem kSubsystems[] = {
    { SDL_INIT_EVENTS, sdl2c::kInitEvents },
    { SDL_INIT_VIDEO, sdl2c::kInitVideo | sdl2c::kInitEvents },
    { SDL_INIT_AUDIO, sdl2c::kInitAudio | sdl2c::kInitEvents },
};

SDL_InitFlags fromSdl2(Uint32 native)
{
    SDL_InitFlags flags = 0;
    if (native & sdl2c::kInitAudio)
        flags |= SDL_INIT_AUDIO;
    if (native & sdl2c::kInitVideo)
        flags |= SDL_INIT_VIDEO;
    if (native & sdl2c::kInitEvents)
        flags |= SDL_INIT_EVENTS;
    return flags;
}

} // namespace

static bool initSubSystem(SDL_InitFlags flags)
{
    if (flags & ~kSupported)
        return SDL_SetError("Subsystem not available in this build (flags %#x)", flags & ~kSupported);
    // The driver hints are read under their SDL3 names; SDL2 reads its own copy when a subsystem starts.
    const Uint32 running = sdl2::SDL_WasInit(0);
    if ((flags & SDL_INIT_AUDIO) && !(running & sdl2c::kInitAudio))
        sdl3PushHintToBackEnd(SDL_HINT_AUDIO_DRIVER);
    if ((flags & SDL_INIT_VIDEO) && !(running & sdl2c::kInitVideo))
        sdl3PushHintToBackEnd(SDL_HINT_VIDEO_DRIVER);
    SDL_InitFlags started = 0;
    for (const Subsystem& subsystem : kSubsystems) {
        if (!(flags & subsystem.flag))
            continue;
        if (sdl2::SDL_InitSubSystem(subsystem.native) != 0) {
            const std::string error = sdl2::SDL_GetError();
            SDL_QuitSubSystem(started);  // a failed call leaves nothing started
            return SDL_SetError("%s", error.c_str());
        }
        started |= subsystem.flag;
    }
    // SDL2 switches text input on as its video starts; SDL3 leaves it off until a window asks for it.
    if ((flags & SDL_INIT_VIDEO) && !(running & sdl2c::kInitVideo))
        sdl3::syncTextInput();
    return true;
}

bool SDL_InitSubSystem(SDL_InitFlags flags)
{
    return sdl3::noThrow(false, initSubSystem, flags);
}

bool SDL_Init(SDL_InitFlags flags)
{
    return SDL_InitSubSystem(flags);
}

void SDL_QuitSubSystem(SDL_InitFlags flags)
{
    for (const Subsystem& subsystem : kSubsystems) {
        if (flags & subsystem.flag)
            sdl2::SDL_QuitSubSystem(subsystem.native);
    }
    if ((flags & SDL_INIT_AUDIO) && !sdl2::SDL_WasInit(sdl2c::kInitAudio))
        sdl3audio::audioSubsystemEnded();  // SDL2 has closed its devices by now
    if ((flags & SDL_INIT_VIDEO) && !sdl2::SDL_WasInit(sdl2c::kInitVideo)) {
        sdl3::forgetWarpedMouseWindow();
        sdl3::forgetCurrentCursor();
    }
    if (!sdl2::SDL_WasInit(sdl2c::kInitEvents))
        sdl3::clearKeyboardState();
}

// Only the asked-for subset: asking for video must not answer with the event bit SDL2 starts alongside.
SDL_InitFlags SDL_WasInit(SDL_InitFlags flags)
{
    const SDL_InitFlags running = fromSdl2(sdl2::SDL_WasInit(0));
    return flags == 0 ? running : running & flags;
}

void SDL_Quit(void)
{
    sdl2::SDL_Quit();
    sdl3audio::audioSubsystemEnded();
    sdl3::forgetWarpedMouseWindow();
    sdl3::forgetCurrentCursor();
    sdl3::clearKeyboardState();
}
