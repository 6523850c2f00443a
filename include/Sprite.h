// Sprites: animated frames cut from one sheet image, stepped once per logic tick.
#pragma once
#include "Base.h"

namespace Tolvanex {

constexpr unsigned kSpriteVersion = 10;

// How an animation plays its frames.
enum eSpriteType : int {
    ST_LOOP = 1,
    ST_PINGPONG = 2,
    ST_ONESHOT = 4,
    ST_ONESHOTREVERSE = 8,
    ST_RANDOM = 16,
};

class TVZ_API Sprite final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the sprite manager.
    Sprite(uint32_t id, const string& name);
    ~Sprite() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

class TVZ_API SpriteMgr final : public ManagerBase
{
public:
    class PIMPL;

    SpriteMgr();
    ~SpriteMgr() override;

    bool info(int mode) override;
    // A new empty sprite; only version 10 is known. Its id or a negative code.
    int create(const string& name, unsigned version) override;
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    // Null when unknown.
    Sprite* get(int id) const;
    // Once per logic tick: steps the animation of every sprite that plays one.
    int update();

    PIMPL& impl() const { return *m_priv; }

private:
    SpriteMgr(const SpriteMgr&) = delete;
    SpriteMgr& operator=(const SpriteMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
