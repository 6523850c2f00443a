// What the engine needs of the platform beyond the SDL3 API.
#pragma once
#include <SDL3/SDL_stdinc.h>

namespace TvzPlatform {

// The processor's marketing name (for instance "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"), read
// once and kept for the life of the process; "" when the system does not tell it.
SDL_DECLSPEC const char* getCPUName();

} // namespace TvzPlatform
