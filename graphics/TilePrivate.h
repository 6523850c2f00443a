// What tile sets and the tile manager keep from games.
#pragma once
#include "Tile.h"
#include "graphics/ResourcePrivate.h"

namespace Tolvanex {

class Tile::PIMPL final : public ResourcePIMPL
{
public:
    PIMPL(uint32_t id, const string& name)
        : ResourcePIMPL(id, name, kTileClassCode)
    {
    }

    // Cuts the image into tiles (enable) or makes the whole image the one tile; false without image.
    bool setOffset(int enable, int width, int height);
    int draw(int index, float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip,
        int target, bool extended) const;

    bool tilesetMode = false; // the image is cut into tiles
    int tileWidth = 0; // the image's size when not cut
    int tileHeight = 0;
    int tileCount = 0; // tilesX * tilesY
    int tilesX = 0; // tiles per row and per column
    int tilesY = 0;
    float x = 0, y = 0; // where tiles are drawn
};

class TileMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kTileClassCode)
    {
    }
};

} // namespace Tolvanex
