// What tiles and the tile manager keep from games.
#pragma once
#include "Tile.h"
#include "graphics/ResourcePrivate.h"

namespace Tolvanex {

class Tile::PIMPL final : public ResourcePIMPL
{
public:
    PIMPL(uint32_t id, const string& name) : ResourcePIMPL(id, name, kTileClassCode) {}

    bool tilesetMode = false; // the image is cut into tiles
    int tileWidth = 0;
    int tileHeight = 0;
    int tilesX = 0; // tiles per row and column
    int tilesY = 0;
};

class TileMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL() : PIMPL_M(kTileClassCode) {}
};

} // namespace Tolvanex
