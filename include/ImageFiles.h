// PNG encoding and decoding on SDL surfaces and I/O streams, for games that want PNG files
// without going through an image (snapshots, tools, generated textures).
#pragma once
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#if defined(TVZ_BUILDING_LIBRARY)
#define TVZ_IMAGE_FILES_API __attribute__((visibility("default")))
#else
#define TVZ_IMAGE_FILES_API
#endif

namespace Tolvanex {

// Results of SavePNG and SavePNG_RW.
enum ePngSaveResult : int {
    PNG_SAVE_OK = 0,
    PNG_SAVE_OPEN_FAILED = -1, // SavePNG: the file could not be opened for writing
    PNG_SAVE_NO_WRITE_STRUCT = -2, // libpng could not make its write state
    PNG_SAVE_NO_INFO_STRUCT = -3, // libpng could not make its info state
    PNG_SAVE_WRITE_ERROR = -4, // libpng failed while writing (the stream may hold part of a file)
    PNG_SAVE_BAD_SURFACE = -5, // no surface, an empty one, or one that could not be converted
};

// Decodes a PNG from the stream's current position into a new surface that the caller destroys.
// Palettes stay palettes (INDEX8); a palette with a single fully transparent entry, and a colour
// given by an RGB tRNS chunk, become the surface's colour key; other transparency becomes an
// alpha channel (ABGR8888). Samples are 8 bits. Null on failure, with SDL's error text set and the
// stream back where it started.
TVZ_IMAGE_FILES_API SDL_Surface* LoadPNG_IO(SDL_IOStream* stream);

// Encodes a surface as an 8-bit PNG into the stream: indexed when the surface has a palette,
// RGBA otherwise, after six tEXt chunks ("Title" is "Tolvanex DAD"). The colour key is not
// written. Returns an ePngSaveResult.
TVZ_IMAGE_FILES_API int SavePNG_RW(SDL_Surface* surface, SDL_IOStream* stream);

// SavePNG_RW into a file, created or truncated. Returns an ePngSaveResult.
TVZ_IMAGE_FILES_API int SavePNG(SDL_Surface* surface, const char* path);

} // namespace Tolvanex
