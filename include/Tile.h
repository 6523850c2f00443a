// Tile sets: an image cut into tiles of one size, drawn by their number.
#pragma once
#include "Base.h"

#include <SDL3/SDL_render.h>

namespace Tolvanex {

constexpr unsigned kTileVersion = 10;

// Tiles are numbered from 1, row by row from the top left.
class TVZ_API Tile final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the tile manager.
    Tile(uint32_t id, const string& name);
    ~Tile() override;

    // Takes the image over (own != 0, it must be the image manager's) or a copy of it; a tile size
    // in use is kept for the new image. 0, -1 when it cannot be cut, or a resource code.
    int assignImage(int imageId, int own);
    // enable: tiles of that size (below 2 counts as 1); otherwise, or for a tile larger than the
    // image, the whole image is the one tile. False without an image.
    bool setOffset(int enable, int tileWidth, int tileHeight);
    // Whether the image is cut into tiles.
    bool getOffset(int* tileWidth, int* tileHeight) const;
    int getTileCount(int* across, int* down) const;
    int getImage() const;
    bool setPosition(float x, float y);
    float getX() const;
    float getY() const;

    // Draws tile index (any index when not cut) at the position on a screen (0 the default one) or
    // into an image. 0, -254 no image, -1791 image gone, -253 image without pixels, -511 no such tile.
    int render(int index, int target);
    // As render, scaled (0 or below becomes 0.001), rotated and flipped.
    int renderEx(
        int index, float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target);

    // The "TVZ_TILE" block named name (empty: the tile set's name) and its image's block.
    int save(int archiveId, const string& name);
    int save(const string& archivePath, const string& name);

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    Tile(const Tile&) = delete;
    Tile& operator=(const Tile&) = delete;

    PIMPL* m_priv;
};

class TVZ_API TileMgr final : public ManagerBase
{
public:
    class PIMPL;

    TileMgr();
    ~TileMgr() override;

    bool info(int mode) override;
    // A new empty tile set; only version 10 is known. Its id or a negative code.
    int create(const string& name, unsigned version) override;
    // One tile set (false for an unknown id and for a parent with children), or with 0 every one.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    // Null when unknown.
    Tile* get(int id) const;

    // A new tile set sharing the pixels of id's root and a copy of its tiling and position.
    int child(int id);
    // From the "TVZ_TILE" block name and the image block it names; a name already open gives a child.
    int load(int archiveId, const string& name);
    int load(const string& archivePath, const string& name);
    // From a PNG or BMP in memory cut into tiles of the given size (0: the image's width/height).
    int loadFromBuffer(const void* data, int size, const string& name, unsigned tileWidth, unsigned tileHeight);
    // Deletes the tile set's block and its image's block.
    int remove(int archiveId, const string& name);
    bool exist(int archiveId, const string& name);
    bool exist(const string& archivePath, const string& name);

    PIMPL& impl() const { return *m_priv; }

private:
    TileMgr(const TileMgr&) = delete;
    TileMgr& operator=(const TileMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
