// Tile sets: an image cut into tiles of one size, drawn by index.
#pragma once
#include "Base.h"

namespace Tolvanex {

constexpr unsigned kTileVersion = 10;

class TVZ_API Tile final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the tile manager.
    Tile(uint32_t id, const string& name);
    ~Tile() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

class TVZ_API TileMgr final : public ManagerBase
{
public:
    class PIMPL;

    TileMgr();
    ~TileMgr() override;

    bool info(int mode) override;
    // A new empty tile; only version 10 is known. Its id or a negative code.
    int create(const string& name, unsigned version) override;
    // 0 closes every tile.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    // Null when unknown.
    Tile* get(int id) const;

    PIMPL& impl() const { return *m_priv; }

private:
    TileMgr(const TileMgr&) = delete;
    TileMgr& operator=(const TileMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
