// Tile-map scenes and the scene manager.
#pragma once
#include "Base.h"

namespace Tolvanex {

// The format version of scenes made in code (printed as 3.0).
constexpr int kSceneFormatVersion = 30;

class TVZ_API Scene final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the scene manager.
    Scene(uint32_t id, const string& name);
    ~Scene() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

class TVZ_API SceneMgr final : public ManagerBase
{
public:
    class PIMPL;

    // Empty: no scene exists at start.
    SceneMgr();
    // Warns about scenes left open, then deletes them.
    ~SceneMgr() override;

    bool info(int mode) override;
    // A new scene with `layerSlots` empty layer slots. Its id; -511 bad name, -255 name in use, -254
    // not stored.
    int create(const string& name, unsigned layerSlots) override;
    // 0 closes every scene.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    // 0 stands for the first scene ever created. Null when unknown.
    Scene* get(int id) const;

    PIMPL& impl() const { return *m_priv; }

private:
    SceneMgr(const SceneMgr&) = delete;
    SceneMgr& operator=(const SceneMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
