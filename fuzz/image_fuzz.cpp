// Fuzzes the readers of outside pictures: PNG and BMP data through the image manager's buffer
// loader (which picks the decoder by the first bytes) and, from a file, its file loader, which
// must take the same inputs; the PNG decoder on its own followed by the encoder on whatever it
// made; and the checks of an image archive block's header.
#include "FuzzTempDir.h"
#include "Image.h"
#include "ImageFiles.h"
#include "graphics/ImageBlock.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace Tolvanex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ImageMgr* images = new ImageMgr();
    if (size > (1u << 20))
        return 0;

    const int id = images->loadFromBuffer(data, int(size), "fuzz");
    if (id > 0) {
        SDL_Surface* surface = images->get(id)->getSurface();
        if (!surface || surface->w <= 0 || surface->h <= 0)
            __builtin_trap();
        images->close(id);
    }

    // The same bytes from a file load exactly when they load from memory (where fewer than 33
    // bytes are refused before they are looked at).
    static const std::string path = TvzFuzz::tempFile("picture");
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, file) == size;
        if (std::fclose(file) == 0 && written) {
            const int fromFile = images->loadFromFile(path.c_str(), "fuzz file");
            if (fromFile > 0)
                images->close(fromFile);
            if (size >= 33 && (fromFile > 0) != (id > 0))
                __builtin_trap();
        }
    }

    if (SDL_IOStream* in = SDL_IOFromConstMem(data, size)) {
        if (SDL_Surface* surface = LoadPNG_IO(in)) {
            if (SDL_IOStream* out = SDL_IOFromDynamicMem()) {
                SavePNG_RW(surface, out);
                SDL_CloseIO(out);
            }
            SDL_DestroySurface(surface);
        } else if (SDL_TellIO(in) != 0) {
            __builtin_trap(); // a refused PNG leaves the stream where it was
        }
        SDL_CloseIO(in);
    }

    ImageBlockHeader header;
    if (!header.parse(data, size)) {
        // A block that passes holds every row it announces.
        if (uint64_t(header.pitch) * uint64_t(header.height) > size - kImageBlockHeaderBytes)
            __builtin_trap();
    }
    return 0;
}
