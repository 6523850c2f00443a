// The scene manager.
#include "scene/ScenePrivate.h"

#include "Log.h"

namespace Tolvanex {

namespace {
constexpr const char* kTextLeftOpen = "[SceneMgr] Warning: your application has left %d elements opened.\n";
constexpr const char* kTextNameInUse
    = "[SceneMgr] Warning: couldn't create new Scene '%s' as its name is already in use.\n";
constexpr const char* kTextRenameInUse
    = "[SceneMgr] Warning: couldn't modify the Scene name to '%s' as it is already in use.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Scene allocation.";
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kStoreFailed = -254;
constexpr int kRenameBadName = -502;
constexpr int kRenameInUse = -246;
constexpr int kRenameNoScene = -1782;
} // namespace

SceneMgr::SceneMgr()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for SceneMgr allocation.");
}

SceneMgr::~SceneMgr()
{
    // The warning reports stat.current, the number of scenes still open, before the private state
    // is freed.
    m_priv->warnLeftOpenText(kTextLeftOpen, int(m_priv->stat.current), *this);
    delete m_priv;
}

int SceneMgr::create(const string& name, unsigned layerSlots)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    // The name is checked and stored as clean, not as given. A nonzero code from the check is
    // returned as it is, so create yields either that code or the result of storeNew.
    if (const int code = mgr.checkNewName(clean, kTextNameInUse, kBadName, kNameInUse))
        return code;
    const int id = mgr.storeNew<Scene>(clean, kStoreFailed, kTextOutOfMemory);
    // Only a positive id means the scene was stored. Its layer list then gets layerSlots null
    // entries, none when layerSlots is 0.
    if (id > 0) {
        Scene::PIMPL& scene = get(id)->impl();
        scene.formatVersion = kSceneFormatVersion;
        scene.layers.assign(layerSlots, nullptr);
    }
    return id;
}

bool SceneMgr::close(int id)
{
    PIMPL& mgr = *m_priv;
    // A scene inside its own update or render is closed when that pass ends.
    auto closeOne = [&](uint32_t each) {
        auto* scene = static_cast<Scene*>(mgr.find(each));
        if (!scene)
            return false;
        if (scene->impl().inPass()) {
            scene->impl().closePending = true;
            return true;
        }
        return mgr.erase(each);
    };
    if (id != 0)
        return closeOne(uint32_t(id));
    bool closed = false;
    // The id list is taken once, before any scene is closed.
    for (uint32_t each : mgr.snapshotIds())
        closed = closeOne(each) || closed;
    return closed;
}

int SceneMgr::getCount() const { return int(m_priv->objects.size()); }

int SceneMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return kRenameBadName;
    Scene* scene = get(id);
    if (!scene)
        return kRenameNoScene;
    // holder is the id of the scene already using the name, or 0 if none. Renaming a scene to its
    // own current name passes.
    const uint32_t holder = mgr.checkName(clean);
    if (holder != 0 && holder != scene->getID()) {
        Internal::logMsg(LL_WARNING, kTextRenameInUse, clean.c_str());
        return kRenameInUse;
    }
    mgr.renameObject(scene->impl(), clean);
    return 0;
}

Scene* SceneMgr::get(int id) const
{
    // An id of 0 is looked up as kSceneClassCode instead.
    return static_cast<Scene*>(m_priv->find(id == 0 ? kSceneClassCode : uint32_t(id)));
}

bool SceneMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Scene Manager] Info:\n", "- There is not any Scene opened.\n", true, false,
        true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
