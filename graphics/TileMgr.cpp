// Tiles and the tile manager.
#include "graphics/TilePrivate.h"

#include "Log.h"

namespace Tolvanex {

namespace {
constexpr const char* kTag = "[TileMgr]";
constexpr const char* kTextNameInUse = "\n[TileMgr] Warning: couldn't create new tile '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion = "\n[TileMgr] Warning: requested tile version '%d' has not a valid loader.\n";
constexpr const char* kTextRenameInUse = "\n[TileMgr] Warning: couldn't modify the tile name to '%s' as it is already in use.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Tile allocation.";
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kBadVersion = -240;
constexpr int kStoreFailed = -254;
constexpr int kRenameInUse = -254;
constexpr int kInfoIndent = 2;
constexpr PIMPL_M::VersionedKind kKind { kTileVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory,
    kBadName, kNameInUse, kBadVersion, kStoreFailed };
} // namespace

// --- Tile ---------------------------------------------------------------------------------------

Tile::Tile(uint32_t id, const string& name) : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Tile::~Tile()
{
    delete m_priv;
}

bool Tile::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Tile id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "Version '%.1f' - %s\n", p.version / 10.0, resourceSharingText(p).c_str());
    log->popIndent();
    return true;
}

const string& Tile::getName() const
{
    return m_priv->name;
}

uint32_t Tile::getID() const
{
    return m_priv->id;
}

// --- TileMgr ------------------------------------------------------------------------------------

TileMgr::TileMgr() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for TileMgr allocation.");
}

TileMgr::~TileMgr()
{
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int TileMgr::create(const string& name, unsigned version)
{
    return m_priv->createVersioned<Tile>(name, version, kKind);
}

bool TileMgr::close(int id)
{
    return closeResources(*m_priv, id, kTileClassCode);
}

int TileMgr::getCount() const
{
    return int(m_priv->objects.size());
}

int TileMgr::setName(int id, const string& name)
{
    Tile* object = get(id);
    return renameResource(*m_priv, object ? &object->impl() : nullptr, name, kTextRenameInUse, kRenameInUse);
}

Tile* TileMgr::get(int id) const
{
    return static_cast<Tile*>(m_priv->find(uint32_t(id)));
}

bool TileMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Tile Manager] Info:\n", "- There is not any tile opened.\n", true, true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
