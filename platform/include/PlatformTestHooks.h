// Test hooks of the platform layer: a settable clock and simulated mouse input, so that frame
// pacing, fades, animations and widgets can be tested exactly. They are not part of the SDL3 API.
#pragma once
#include <SDL3/SDL_stdinc.h>

struct SDL_Window;

namespace TvzPlatform {

// Switches SDL_GetTicks, SDL_GetTicksNS and the performance counter to a manual clock that only
// moves through advanceClockNs and SDL_Delay (which then returns at once). Switching on starts the
// manual clock at the real clock's current time; switching off returns to the real clock.
SDL_DECLSPEC void setManualClock(bool manual);
SDL_DECLSPEC bool isManualClock();
SDL_DECLSPEC void advanceClockNs(Uint64 ns);
SDL_DECLSPEC void setClockNs(Uint64 ns);

// Simulated mouse: while set, SDL_GetMouseState, SDL_GetMouseFocus and the mouse events the layer
// reports come from here. `buttons` is an SDL_MouseButtonFlags mask.
SDL_DECLSPEC void setMouseOverride(bool on);
SDL_DECLSPEC void setMouseState(SDL_Window* focus, float x, float y, Uint32 buttons);

// Simulated keys: a scancode held down here is reported down by SDL_GetKeyboardState (from its
// next call on) whatever the real keyboard says, until it is released here.
SDL_DECLSPEC void setKeyHeld(int scancode, bool held);

// While set (non-null), getCPUName (PlatformExtras.h) answers this name instead of the system's,
// so that what the engine reports of it can be checked on any machine; null returns to the system.
SDL_DECLSPEC void setCPUNameOverride(const char* name);

// A lower ceiling on the samples one predecode may hold (MIX_LoadAudio with predecode), in bytes;
// 0 returns to the mixer's own limit (an hour, or 512 MiB of samples), which it never raises. Lets a
// fuzzer keep every unit short and tests reach the limit with small data.
SDL_DECLSPEC void setPredecodeCeilingBytes(size_t bytes);

// While set, the module loader's umask guard behaves as on a system whose thread status does not
// tell the umask, and reads it from the mode of a file it makes instead.
SDL_DECLSPEC void setUmaskStatusHidden(bool hidden);
SDL_DECLSPEC bool isUmaskStatusHidden();
// Called (when non-null) after each module load, just before the guard looks at the umask again, so
// that a test can change it there as another thread would.
SDL_DECLSPEC void setBeforeUmaskCheck(void (*hook)());

// Called (when non-null) on a thread that needs a filter table of the audio resampler: with false as
// it starts building one, with true as it starts waiting for another thread building the same one.
// Whatever the thread holds then it holds through the build, so a test can see what stays free.
SDL_DECLSPEC void setFilterTableHook(void (*hook)(bool waiting));

} // namespace TvzPlatform
