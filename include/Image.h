// Images: one surface in system memory that holds the pixels, and one texture per screen the image
// has been drawn on, made at the first draw there. Images draw on screens and into other images,
// load from PNG, BMP, memory and archives, and can share their pixels with child images.
#pragma once
#include "Base.h"
#include "ImageFiles.h"

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

namespace Tolvanex {

constexpr unsigned kImageVersion = 10;

// Who an image lives for; only that owner closes it. Images a resource owns carry its name prefix.
enum eImageOwner : uint32_t {
    IO_IMAGE_MGR = 0x10000000u,
    IO_CURSOR_MGR = 0x12000000u, // "#C_"
    IO_TILE_MGR = 0x13000000u, // "#T_"
    IO_SPRITE_MGR = 0x14000000u, // "#S_"
    IO_FONT_MGR = 0x18000000u, // "#F_"
};

// Result codes of images and the image manager.
enum eImageResult : int {
    IMG_OK = 0,
    IMG_SURFACE_REFUSED = -5, // a loader's image refused the decoded surface
    IMG_BAD_VERSION = -96,
    IMG_NOT_STORED = -216, // a texture record could not be stored
    IMG_NO_TEXTURE = -226, // texture not made; table insert failed; surface copy failed
    IMG_REFUSED = -236, // bad target; image shared or a child; buffer not an image; name in use
    IMG_NO_SURFACE = -246, // no surface; name in use at creation; image not obtainable
    IMG_BAD_NAME = -492,
    IMG_BAD_ARGUMENT = -502, // component above 255; bad prefixed name; null surface; empty path
    IMG_BAD_NEW_NAME = -511,
    IMG_NOT_OWNED = -1000, // setOwner: the image manager does not own the image
    IMG_OWNER_RENAME = -2000, // setOwner: the prefixed name could not be given
    IMG_PNG_NOT_DECODED = -1250,
    IMG_PNG_NOT_OPENED = -1260,
    IMG_BMP_NOT_DECODED = -1270,
    IMG_NO_PALETTE = -1525,
    IMG_OUT_OF_MEMORY = -1526,
    IMG_BAD_BLOCK = -1279, // an image block that is shorter than it says or inconsistent
    IMG_TARGET_NO_SURFACE = -1771,
    IMG_TARGET_NOT_FOUND = -1772, // also: a screen without a window
    IMG_NOT_FOUND = -1782,
};

// The effects of Image::applyFilter.
enum eImageFilter : int {
    IF_NOISE = 1, // random brightness on mid-range channels; amount: the spread (1..100)
    IF_BLUR = 2, // 3x3; amount 0..100: the neighbours' share of the weight
    IF_NEGATIVE = 3,
    IF_GREYSCALE = 4,
    IF_BLACKWHITE = 5, // black below a channel sum of 384, else white
    IF_WAVE = 6, // rows shifted sideways along a cosine; amount: the phase in 4-row steps
    IF_PIXELATE = 7, // amount: the block size
};

class TVZ_API Image final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the image manager.
    Image(unsigned int id, const string& name);
    ~Image() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // Draws the image, or its src part, at dst (null dst: at src, or the whole image at 0, 0) on a
    // target: 0 the default screen, a screen id or an image id. 0 or an eImageResult.
    int render(int target, SDL_FRect* src, SDL_FRect* dst);
    // As render, rotated clockwise by angle degrees about center (null: the middle of dst) and
    // flipped. Into an image only the flip and the scaling apply.
    int renderEx(double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target, SDL_FRect* src, SDL_FRect* dst);
    // Makes the texture for a screen now rather than at the first draw there.
    int optimize(int screenId);
    // Makes every texture again from the surface.
    bool rebuild();
    // Changes the pixels in place, then remakes the textures (a pixel owner's children show it
    // too). 0, also for an unknown filter, which changes nothing; IMG_NO_SURFACE; IMG_REFUSED for
    // a child, whose pixels belong to its owner. Fully transparent pixels keep their colour under
    // noise, negative, greyscale and black and white.
    int applyFilter(eImageFilter filter, int amount);

    bool setBlendMode(unsigned mode);
    unsigned char getBlendMode() const;
    // Clamped to 0..255; below 255 blending is switched on.
    bool setAlphaMod(int alpha);
    unsigned char getAlphaMod() const;
    bool setColorMod(unsigned char r, unsigned char g, unsigned char b);
    bool getColorMod(unsigned char& r, unsigned char& g, unsigned char& b) const;
    // Components 0..255 set the key; any negative one removes it. Refused for shared images.
    int setColorKey(short r, short g, short b);
    // -1 each without a key.
    int getColorKey(short& r, short& g, short& b) const;

    int getWidth() const;
    int getHeight() const;
    // The pixels with the modulation state written into them; null without a surface.
    SDL_Surface* getSurface() const;
    // Walks the textures: start with iter 0; each call gives the next texture and its screen id
    // and returns 0, then -1 (texture null, screen id -1) at the end. The textures' modulation
    // and blend mode are the image's to set: draws set them only when the image's own change.
    int findTex(int& iter, SDL_Texture*& texture, int& screenId);
    // Gives an image without pixels its surface: taken over when adopt is non-zero, else copied.
    bool assignSurface(SDL_Surface* surface, int adopt);
    // Passes an image of the image manager to a resource kind (an eImageOwner), which renames it
    // with the kind's prefix.
    int setOwner(int owner);
    int getOwner() const;

    // Writes a "TVZ_IMAGE" block named name (or after the image) into an open archive.
    int save(int archiveId, const string& name);
    // The same into an archive file, created when missing.
    int save(const string& file, const string& name);
    // ".bmp" / ".png" is added unless the path has that exact extension. The modulation state is
    // not applied to what is written.
    bool saveToBMP(const string& path);
    bool saveToPNG(const string& path);

    PIMPL& impl() const { return *m_priv; }

private:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    PIMPL* m_priv = nullptr;
};

class TVZ_API ImageMgr final : public ManagerBase
{
public:
    class PIMPL;

    ImageMgr();
    ~ImageMgr() override;

    bool info(int mode) override;
    // A new image without pixels, owned by the image manager. Its id or an eImageResult.
    int create(const string& name, unsigned version) override;
    // A screen id frees that screen's textures in every image; any other id closes an image the
    // image manager owns (0: all of them, children first).
    bool close(int id) override;
    // Closes the image (0: every image) that owner owns and that has no children.
    bool closeEx(int id, unsigned owner);
    int getCount() const override;
    // Renames an image; images a resource owns keep the resource's prefix.
    int setName(int id, const string& name) override;
    // Null for 0 and for unknown ids.
    Image* get(int id) const;

    // A stand-alone copy of the pixels, modulation state and colour key.
    int duplicate(int id, const string& name);
    // A new image sharing the pixels and textures of id's pixel owner.
    int child(int id);
    // A new image from a copy of a surface that the caller keeps.
    int loadFromSurface(SDL_Surface* surface, const string& name);

    // From a BMP or PNG file, told by its first bytes; an empty name takes the file's name.
    int loadFromFile(const string& path, const string& name);
    // From a BMP or PNG held in memory (at least 33 bytes).
    int loadFromBuffer(const void* data, int size, const string& name);
    bool isBMP(const string& path) const;
    bool isPNG(const string& path) const;

    // From the "TVZ_IMAGE" block name of an open archive; a name already open gives a child.
    int load(int archiveId, const string& name);
    // The same from an archive file opened for the call.
    int load(const string& file, const string& name);
    int remove(int archiveId, const string& name);
    bool exist(int archiveId, const string& name);
    bool exist(const string& file, const string& name);

    PIMPL& impl() const { return *m_priv; }

private:
    ImageMgr(const ImageMgr&) = delete;
    ImageMgr& operator=(const ImageMgr&) = delete;

    PIMPL* m_priv = nullptr;
};

} // namespace Tolvanex
