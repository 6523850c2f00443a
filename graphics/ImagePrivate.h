// What Image and ImageMgr keep from games: the surface, the per-screen textures, the sharing state
// and the modulation state of every image.
#pragma once
#include "Image.h"
#include "core/ManagerPrivate.h"
#include "graphics/GraphicsInternal.h"

#include <PlatformExtras.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <unordered_map>

namespace Tolvanex {

// Why blending is on: it goes on with the first reason and off with the last.
enum eImageBlendReason : uint8_t {
    IBR_EXPLICIT = 1, // setBlendMode with a non-zero mode
    IBR_ALPHA_MOD = 2, // alpha modulation below 255
    IBR_COLOR_KEY = 4, // a colour key is set
};

// The modulation state applied at every draw.
struct IMG_Features {
    uint8_t alphaMod = 255;
    uint8_t blendMode = 0; // SDL blend mode: 0 none, 1 blend, 2 add, 4 modulate
    uint8_t red = 255;
    uint8_t green = 255;
    uint8_t blue = 255;
    uint8_t flags = 0; // eImageBlendReason bits

    // Reads the state a surface carries (its modulation, blend mode and colour key).
    void fetch(SDL_Surface* surface);
    // Writes the state into a surface taking part in a software draw.
    void applyTo(SDL_Surface* surface) const;
};

// The longest side of a picture the kit makes an image of: the bounds of the platform's readers
// (TvzPlatform::pictureSizeAcceptable), which the engine's own decoders keep as well.
constexpr int64_t kImageMaxSide = TvzPlatform::kPictureMaxSide;
// Room for the account of a picture size refused.
constexpr size_t kImageSizeWhyBytes = TvzPlatform::kPictureSizeWhyBytes;

// Room for the decoder's account of a failed PNG decode.
constexpr size_t kPngWhyBytes = 200;
// LoadPNG_IO that also says why it failed: `why` (kPngWhyBytes, or null) receives the decoder's
// own message, or the failure's text when the decoder raised none; it is left empty on success.
SDL_Surface* loadPngTellingWhy(SDL_IOStream* stream, char* why);

// The name prefix of images a resource kind owns; null for any other owner.
inline const char* imageOwnerPrefix(uint32_t owner)
{
    switch (owner) {
    case IO_CURSOR_MGR:
        return "#C_";
    case IO_TILE_MGR:
        return "#T_";
    case IO_SPRITE_MGR:
        return "#S_";
    case IO_FONT_MGR:
        return "#F_";
    default:
        return nullptr;
    }
}

// Share counts of an image.
constexpr int kShareNoSurface = -1;
constexpr int kShareChild = 0;
constexpr int kShareAlone = 1;

class Image::PIMPL final : public PIMPL_O
{
public:
    static constexpr uint64_t kNoModulation = ~uint64_t(0);
    // One texture of one screen. The counts feed the info report only.
    struct PixelData : public CMemAllocator {
        SDL_Texture* texture = nullptr; // owned
        int online = 0; // made at draw time or remade by rebuild
        int offline = 0; // made by a direct optimize
        // The modulation and blend mode last set on the texture, packed; kNoModulation
        // when unknown. Children draw from the same texture with their own settings, so the
        // texture remembers them, not the image.
        uint64_t modulation = kNoModulation;
        ~PixelData();
    };
    using TextureTable = std::unordered_map<uint32_t, PixelData*, std::hash<uint32_t>, std::equal_to<uint32_t>,
        stl_allocator<std::pair<const uint32_t, PixelData*>>>;

    PIMPL(uint32_t id, const string& name)
        : PIMPL_O(id, name)
    {
    }
    ~PIMPL() override;

    // The draw behind render and renderEx.
    int renderInternal(Image* image, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target,
        SDL_FRect* src, SDL_FRect* dst);
    // The texture of a screen, made now unless it exists: 0 or an eImageResult.
    int makeTexture(Screen* screen);
    // One texture from the surface, converted to format, with target access; null on failure.
    SDL_Texture* createTex(SDL_PixelFormat format, SDL_Renderer* renderer);
    // Frees the textures of one screen (0: all). Only a pixel owner or stand-alone image holds any.
    void freeScreens(uint32_t screenId);
    void dropScreenCache()
    {
        lastTarget = -1;
        lastTexture = nullptr;
        lastRecord = nullptr;
        lastRenderer = nullptr;
    }
    static void flipHorizontal(SDL_Surface* surface);
    static void flipVertical(SDL_Surface* surface);

    int version = 0;
    uint32_t owner = 0;
    int shareCount = kShareNoSurface; // -1 no surface, 1 alone, n > 1 owner of n - 1 children, 0 child
    uint32_t parentId = 0;
    SDL_Surface* surface = nullptr; // owned unless this is a child
    int width = 0;
    int height = 0;
    int colorKey = -1; // -1 or 0x00RRGGBB
    int lastTarget = -1; // the screen cache: spares the table lookup for runs of draws on one screen
    SDL_Texture* lastTexture = nullptr;
    PixelData* lastRecord = nullptr; // the record of lastTexture
    IMG_Features features;
    SDL_Renderer* lastRenderer = nullptr;
    TextureTable ownTextures;
    TextureTable* textures = &ownTextures; // a child uses its pixel owner's table
    // Screens told that this picture is larger than their renderer's textures.
    vector<uint32_t> tooLargeFor;

private:
    int renderToScreen(
        double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target, SDL_FRect* src, SDL_FRect* dst);
    int renderToImage(SDL_FlipMode flip, int target, SDL_FRect* src, SDL_FRect* dst);
};

class ImageMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kImageClassCode)
    {
    }

    Image* find(int id) const;
    // The last step of every loader that starts from a surface: a new image with a copy of it, or,
    // with `adopt`, with the surface itself (a decoder's own, which holds the picture in the format
    // the image keeps: no second picture-sized copy is made). An adopted surface is the image's on
    // success and destroyed on failure.
    int finalizeLoading(ImageMgr* manager, SDL_Surface* surface, const string& name, bool adopt = false);
    // Deletes one image, giving a child's share back to its pixel owner.
    void closeOne(uint32_t id);
    // Drops the screen cache of every image drawing from this texture table.
    void dropCachesSharing(const Image::PIMPL::TextureTable* table);
};

} // namespace Tolvanex
