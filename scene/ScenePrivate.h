// What scenes and the scene manager keep from games.
#pragma once
#include "Scene.h"
#include "core/ManagerPrivate.h"

namespace Tolvanex {

class SceneLayer;

class Scene::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t id, const string& name) : PIMPL_O(id, name) {}

    int formatVersion = 0;
    vector<SceneLayer*> layers; // slot i holds layer id i + 1; empty slots are null
};

class SceneMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL() : PIMPL_M(kSceneClassCode) {}
};

} // namespace Tolvanex
