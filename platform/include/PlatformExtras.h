// What the engine needs of the platform beyond the SDL3 API.
#pragma once
#include <SDL3/SDL_stdinc.h>

namespace TvzPlatform {

// The processor's marketing name (for instance "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"), read
// once and kept for the life of the process; "" when the system does not tell it.
SDL_DECLSPEC const char* getCPUName();

// The largest picture the layer's readers make, and the engine makes an image of: 16384 x 16384
// pixels' worth, in any shape, so that tall and wide strips load as well as squares. A side may
// reach far beyond any screen, but not without end: a decoder keeps buffers of a whole row, which
// must stay small beside the pictures the count allows.
constexpr Uint64 kPictureMaxPixels = Uint64(16384) * 16384;
constexpr Sint64 kPictureMaxSide = Sint64(1) << 20;
// Room for the account of a picture size refused.
constexpr size_t kPictureSizeWhyBytes = 160;

// Whether a picture of width x height pixels is within those bounds. When it is not, `why` (of
// kPictureSizeWhyBytes, or null) receives the reason, beginning with `kind` ("PNG", "BMP").
SDL_DECLSPEC bool pictureSizeAcceptable(Sint64 width, Sint64 height, const char* kind, char* why);

} // namespace TvzPlatform
