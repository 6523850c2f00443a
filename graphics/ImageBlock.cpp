// The "TVZ_IMAGE" archive block: a 1280-byte little-endian header (size, pixel format, palette,
// colour key, modulation) followed by the surface's pixel rows as they lie in memory.
#include "graphics/ImageBlock.h"

#include "Archive.h"
#include "Log.h"
#include "Tool.h"

#include <cstring>

namespace Tolvanex {

void putU32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

uint32_t getU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void copyField(char* field, size_t size, const string& text)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), n);
}

int withArchiveFile(const string& file, bool create, int noManager, const std::function<int(int archiveId)>& op)
{
    ArchiveMgr* archives = Internal::archiveManager();
    if (!archives)
        return noManager;
    // The archive manager resolves the name (adding ".cdc" where it is missing) before it looks for
    // the file, so a second save to the same name finds what the first one wrote.
    const int archiveId = create ? archives->loadOrCreate(file) : archives->load(file);
    if (archiveId < 0)
        return archiveId;
    const int result = op(archiveId);
    archives->close(archiveId);
    return result;
}

namespace {

const char kTextNotLoaded[] = "\n[ImageMgr] Warning: couldn't load '%s|%s' image.\n";
const char kTextBadBlock[] = "\n[ImageMgr] Warning: image block '%s' is damaged (%s).\n";

// What a resource-owned image stores as its owner: the kind's code when the block is named with
// the kind's prefix, so it loads back owned by that kind, else the image manager's.
uint32_t ownerToStore(uint32_t owner, const string& blockName)
{
    if (const char* prefix = imageOwnerPrefix(owner))
        return blockName.compare(0, 3, prefix) == 0 ? owner : IO_IMAGE_MGR;
    return owner;
}

// The key is stored as a colour, and a reader maps it back to the first palette entry of that
// colour: when another entry shares the key entry's colour, the key entry is given one no other
// entry has, its blue changed as little as it takes. A transparent entry's colour shows nowhere, so
// the picture draws the same, and the block keeps its layout for every reader.
void keepKeyEntry(uint8_t* entries, int count, int keyIndex, uint8_t* keyColour)
{
    uint8_t* keyEntry = entries + 4 * keyIndex;
    auto taken = [&](uint8_t blue) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* entry = entries + 4 * i;
            if (i != keyIndex && entry[0] == keyEntry[0] && entry[1] == keyEntry[1] && entry[2] == blue)
                return true;
        }
        return false;
    };
    if (!taken(keyEntry[2]))
        return;
    // At most 255 other entries, one of them with the key's own colour: one of the 255 other blues
    // is free.
    for (int step = 1; step < 256; ++step) {
        for (const int blue : { keyEntry[2] + step, keyEntry[2] - step }) {
            if (blue < 0 || blue > 255 || taken(uint8_t(blue)))
                continue;
            keyEntry[2] = uint8_t(blue);
            std::memcpy(keyColour, keyEntry, 3);
            return;
        }
    }
}

} // namespace

// --- ImageBlockHeader ---------------------------------------------------------------------------

const char* ImageBlockHeader::parse(const uint8_t* data, uint64_t length)
{
    if (!data || length < kImageBlockHeaderBytes)
        return "shorter than its header";
    version = int32_t(getU32(data + 0));
    owner = getU32(data + 4);
    width = int32_t(getU32(data + 8));
    height = int32_t(getU32(data + 12));
    bitsPerPixel = int32_t(getU32(data + 32));
    pitch = int32_t(getU32(data + 36));
    redMask = getU32(data + 40);
    greenMask = getU32(data + 44);
    blueMask = getU32(data + 48);
    alphaMask = getU32(data + 52);
    paletteCount = int16_t(uint16_t(data[56] | data[57] << 8));
    std::memcpy(palette, data + 58, sizeof(palette));
    hasColorKey = data[1082] == 1;
    keyRed = data[1083];
    keyGreen = data[1084];
    keyBlue = data[1085];
    alphaMod = data[1086];
    blendMode = data[1087];
    modRed = data[1088];
    modGreen = data[1089];
    modBlue = data[1090];

    // A block describing a larger picture is refused before any memory is taken for it.
    if (!TvzPlatform::pictureSizeAcceptable(width, height, "size out of range:", sizeWhy))
        return sizeWhy;
    if (pitch <= 0)
        return "bad pitch";
    if (uint64_t(pitch) * uint64_t(height) > length - kImageBlockHeaderBytes)
        return "shorter than its pixel rows";
    format = SDL_GetPixelFormatForMasks(bitsPerPixel, redMask, greenMask, blueMask, alphaMask);
    if (format == SDL_PIXELFORMAT_UNKNOWN)
        return "unknown pixel format";
    // Every stored row holds a whole row of pixels, so the block's length bounds the picture it
    // can make.
    if (uint64_t(pitch) * 8 < uint64_t(width) * uint64_t(SDL_BITSPERPIXEL(format)))
        return "rows shorter than the width";
    if (paletteCount < 0 || paletteCount > 256)
        return "palette count out of range";
    if (paletteCount > 0) {
        if (!SDL_ISPIXELFORMAT_INDEXED(format) || paletteCount > (1 << SDL_BITSPERPIXEL(format)))
            return "palette larger than the pixel format holds";
    }
    return nullptr;
}

// --- Image::save --------------------------------------------------------------------------------

int Image::save(int archiveId, const string& name)
{
    PIMPL& image = *m_priv;
    if (!image.surface)
        return IMG_NO_SURFACE;
    ImageMgr* manager = Internal::imageManager();
    if (image.shareCount == kShareChild) {
        Image* parent = manager ? manager->get(int(image.parentId)) : nullptr;
        if (!parent)
            return IMG_BLOCK_NO_PARENT;
        return parent->save(archiveId, name);
    }
    ArchiveMgr* archives = Internal::archiveManager();
    Archive* archive = archives ? archives->get(archiveId) : nullptr;
    if (!archive)
        return IMG_NOT_FOUND;
    const string blockName = name.empty() ? image.name : name;
    if (image.version != int(kImageVersion))
        return IMG_BAD_VERSION;

    SDL_Surface* surface = image.surface;
    const uint64_t pixelBytes = uint64_t(surface->pitch) * uint64_t(surface->h);
    const uint64_t total = kImageBlockHeaderBytes + pixelBytes;
    if (total > UINT32_MAX)
        return IMG_OUT_OF_MEMORY;
    auto* buffer = static_cast<uint8_t*>(CMem::calloc(1, size_t(total), MM_TVZ));
    if (!buffer)
        return IMG_OUT_OF_MEMORY;

    int bpp = 0;
    Uint32 masks[4] = {};
    SDL_GetMasksForPixelFormat(surface->format, &bpp, &masks[0], &masks[1], &masks[2], &masks[3]);
    putU32(buffer + 0, kImageVersion);
    putU32(buffer + 4, ownerToStore(image.owner, blockName));
    putU32(buffer + 8, uint32_t(surface->w));
    putU32(buffer + 12, uint32_t(surface->h));
    putU32(buffer + 32, uint32_t(bpp));
    putU32(buffer + 36, uint32_t(surface->pitch));
    for (int i = 0; i < 4; ++i)
        putU32(buffer + 40 + 4 * i, masks[i]);
    std::memset(buffer + 58, 0xFF, 1024);
    if (const SDL_Palette* palette = SDL_GetSurfacePalette(surface)) {
        const int count = palette->ncolors < 256 ? palette->ncolors : 256;
        buffer[56] = uint8_t(count);
        buffer[57] = uint8_t(count >> 8);
        for (int i = 0; i < count; ++i) {
            uint8_t* entry = buffer + 58 + 4 * i;
            entry[0] = palette->colors[i].r;
            entry[1] = palette->colors[i].g;
            entry[2] = palette->colors[i].b;
            entry[3] = palette->colors[i].a;
        }
    }
    Uint32 key = 0;
    if (SDL_SurfaceHasColorKey(surface) && SDL_GetSurfaceColorKey(surface, &key)) {
        buffer[1082] = 1;
        SDL_GetRGB(key, SDL_GetPixelFormatDetails(surface->format), SDL_GetSurfacePalette(surface), &buffer[1083],
            &buffer[1084], &buffer[1085]);
        const int count = int(buffer[56]) | int(buffer[57]) << 8;
        if (key < Uint32(count))
            keepKeyEntry(buffer + 58, count, int(key), buffer + 1083);
    }
    buffer[1086] = image.features.alphaMod;
    buffer[1087] = image.features.blendMode;
    buffer[1088] = image.features.red;
    buffer[1089] = image.features.green;
    buffer[1090] = image.features.blue;
    std::memcpy(buffer + kImageBlockHeaderBytes, surface->pixels, size_t(pixelBytes));

    Archive::Block block;
    block.data = buffer;
    block.length = uint32_t(total);
    copyField(block.name, sizeof(block.name), blockName);
    copyField(block.tag, sizeof(block.tag), kImageBlockTag);
    const int result = archive->blockAdd(block);
    CMem::free(buffer);
    return result;
}

int Image::save(const string& file, const string& name)
{
    if (file.empty())
        return IMG_BAD_ARGUMENT;
    return withArchiveFile(file, true, IMG_NOT_FOUND, [&](int archiveId) { return save(archiveId, name); });
}

// --- ImageMgr block operations ------------------------------------------------------------------

int ImageMgr::load(int archiveId, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
        return IMG_BAD_ARGUMENT;
    if (const uint32_t open = mgr.checkName(clean))
        return child(int(open));
    ArchiveMgr* archives = Internal::archiveManager();
    Archive* archive = archives ? archives->get(archiveId) : nullptr;
    if (!archive)
        return IMG_NOT_FOUND;

    Archive::Block block;
    copyField(block.name, sizeof(block.name), clean);
    copyField(block.tag, sizeof(block.tag), kImageBlockTag);
    const int loaded = archive->blockLoad(block);
    if (loaded < 0) {
        Internal::logMsg(LL_WARNING, kTextNotLoaded, archive->getName().c_str(), clean.c_str());
        return loaded;
    }
    const auto* data = static_cast<const uint8_t*>(block.data);
    ImageBlockHeader header;
    if (const char* damage = header.parse(data, block.length)) {
        Internal::logMsg(LL_WARNING, kTextBadBlock, clean.c_str(), damage);
        archive->blockLoadReleaseData(block);
        return IMG_BAD_BLOCK;
    }

    const char reserved = PIMPL_M::cleanReservedPrefix(clean);
    const int id = create(clean, uint32_t(header.version));
    if (id < 1) {
        archive->blockLoadReleaseData(block);
        return id;
    }
    Image::PIMPL& image = mgr.find(id)->impl();
    image.version = header.version;
    image.owner = header.owner;
    mgr.restoreObjectPrefix(image, reserved);

    // Give up on the new image: its block is released and it is closed whoever it claims to be for.
    auto fail = [&](int code, SDL_Surface* surface) {
        archive->blockLoadReleaseData(block);
        SDL_DestroySurface(surface);
        mgr.closeOne(uint32_t(id));
        return code;
    };
    SDL_Surface* surface = SDL_CreateSurface(header.width, header.height, header.format);
    if (!surface)
        return fail(IMG_NO_SURFACE, nullptr);
    if (!surface->pixels)
        return fail(IMG_OUT_OF_MEMORY, surface);
    const uint8_t* rows = data + kImageBlockHeaderBytes;
    if (surface->pitch == header.pitch) {
        std::memcpy(surface->pixels, rows, size_t(header.pitch) * size_t(header.height));
    } else {
        const size_t rowBytes = size_t(surface->pitch < header.pitch ? surface->pitch : header.pitch);
        for (int y = 0; y < header.height; ++y)
            std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                rows + size_t(y) * size_t(header.pitch), rowBytes);
    }
    SDL_SetSurfaceClipRect(surface, nullptr);
    if (header.paletteCount > 0) {
        SDL_Palette* palette = SDL_GetSurfacePalette(surface);
        if (!palette)
            palette = SDL_CreateSurfacePalette(surface);
        if (!palette || palette->ncolors < header.paletteCount)
            return fail(IMG_NO_PALETTE, surface);
        SDL_Color colors[256];
        for (int i = 0; i < header.paletteCount; ++i)
            colors[i] = SDL_Color { header.palette[4 * i], header.palette[4 * i + 1], header.palette[4 * i + 2],
                header.palette[4 * i + 3] };
        SDL_SetPaletteColors(palette, colors, 0, header.paletteCount);
        palette->ncolors = header.paletteCount; // the count is part of what was saved
    }
    if (header.hasColorKey) {
        const Uint32 key = SDL_MapRGB(SDL_GetPixelFormatDetails(surface->format), SDL_GetSurfacePalette(surface),
            header.keyRed, header.keyGreen, header.keyBlue);
        SDL_SetSurfaceColorKey(surface, true, key);
    }
    SDL_SetSurfaceAlphaMod(surface, header.alphaMod);
    SDL_SetSurfaceColorMod(surface, header.modRed, header.modGreen, header.modBlue);
    SDL_SetSurfaceBlendMode(surface, SDL_BlendMode(header.blendMode));
    archive->blockLoadReleaseData(block);

    if (!mgr.find(id)->assignSurface(surface, 1)) {
        SDL_DestroySurface(surface);
        mgr.closeOne(uint32_t(id));
        return IMG_SURFACE_REFUSED;
    }
    // A colour key turns blending on when an image takes a surface, but the stored byte is the
    // blend mode the image had: a keyed image the game set to no blending stays opaque.
    image.features.blendMode = header.blendMode;
    return id;
}

int ImageMgr::load(const string& file, const string& name)
{
    if (file.empty())
        return IMG_BAD_ARGUMENT;
    return withArchiveFile(file, false, IMG_NOT_FOUND, [&](int archiveId) { return load(archiveId, name); });
}

int ImageMgr::remove(int archiveId, const string& name)
{
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return IMG_BAD_ARGUMENT;
    if (m_priv->checkName(clean) != 0)
        return IMG_NO_SURFACE;
    ArchiveMgr* archives = Internal::archiveManager();
    Archive* archive = archives ? archives->get(archiveId) : nullptr;
    if (!archive)
        return IMG_NOT_FOUND;
    Archive::Block block;
    copyField(block.name, sizeof(block.name), clean);
    copyField(block.tag, sizeof(block.tag), kImageBlockTag);
    return archive->blockDelete(block);
}

bool ImageMgr::exist(int archiveId, const string& name) { return PIMPL_M::exist(archiveId, name, kImageBlockTag); }

bool ImageMgr::exist(const string& file, const string& name) { return PIMPL_M::exist(file, name, kImageBlockTag); }

} // namespace Tolvanex
