// The "TVZ_IMAGE" archive block as the image manager reads it, and what the image-owning resource
// kinds (cursors, fonts, sprites, tile sets) share to keep their one image each.
#pragma once
#include "graphics/ImagePrivate.h"

#include <functional>

namespace Tolvanex {

constexpr char kImageBlockTag[] = "TVZ_IMAGE";
constexpr uint32_t kImageBlockHeaderBytes = 1280;
// Image::save of a child whose pixel owner is gone.
constexpr int IMG_BLOCK_NO_PARENT = -254;

// The header of a "TVZ_IMAGE" block, read and checked against the block's length.
struct ImageBlockHeader {
    int32_t version = 0;
    uint32_t owner = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t pitch = 0; // bytes per stored row
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    int16_t paletteCount = 0;
    uint8_t palette[1024] = {}; // 256 entries of red, green, blue, alpha
    bool hasColorKey = false;
    uint8_t keyRed = 0, keyGreen = 0, keyBlue = 0;
    uint8_t alphaMod = 255, blendMode = 0, modRed = 255, modGreen = 255, modBlue = 255;
    SDL_PixelFormat format = SDL_PIXELFORMAT_UNKNOWN; // from the bits and masks
    char sizeWhy[kImageSizeWhyBytes] = {}; // what parse says of a size out of the image bounds

    // Null when the block is sound; otherwise what is wrong with it. Nothing past `length` is read.
    const char* parse(const uint8_t* data, uint64_t length);
};

// Little-endian fields and zero-padded name fields, as every block of the image-owning kinds has them.
void putU32(uint8_t* at, uint32_t v);
uint32_t getU32(const uint8_t* at);
// Copies `text` into a field of `size` bytes, cut to leave room for the closing zero.
void copyField(char* field, size_t size, const string& text);

// Runs `op` on the archive file `file`, opened for the call and closed again; with `create` a file
// that does not exist yet is made. The archive's refusal, `noManager` when there is no archive
// manager, or what `op` returns.
int withArchiveFile(const string& file, bool create, int noManager, const std::function<int(int archiveId)>& op);

} // namespace Tolvanex
