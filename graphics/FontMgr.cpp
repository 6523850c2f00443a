// Fonts and the font manager.
#include "graphics/FontPrivate.h"

#include "Log.h"

namespace Tolvanex {

namespace {
constexpr const char* kTag = "[FontMgr]";
constexpr const char* kTextNameInUse = "\n[FontMgr] Warning: couldn't create new font '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion = "\n[FontMgr] Warning: requested font version '%d' has not a valid loader.\n";
constexpr const char* kTextRenameInUse = "\n[FontMgr] Warning: couldn't modify the font name to '%s' as it is already in use.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Font allocation.";
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kBadVersion = -240;
constexpr int kStoreFailed = -254;
constexpr int kRenameInUse = -254;
constexpr int kInfoIndent = 2;
constexpr PIMPL_M::VersionedKind kKind { kFontVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory,
    kBadName, kNameInUse, kBadVersion, kStoreFailed };
} // namespace

// --- Font ---------------------------------------------------------------------------------------

Font::Font(uint32_t id, const string& name) : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Font::~Font()
{
    delete m_priv;
}

bool Font::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Font id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "Version '%.1f' - %s\n", p.version / 10.0, resourceSharingText(p).c_str());
    log->popIndent();
    return true;
}

const string& Font::getName() const
{
    return m_priv->name;
}

uint32_t Font::getID() const
{
    return m_priv->id;
}

// --- FontMgr ------------------------------------------------------------------------------------

FontMgr::FontMgr() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for FontMgr allocation.");
}

FontMgr::~FontMgr()
{
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int FontMgr::create(const string& name, unsigned version)
{
    return m_priv->createVersioned<Font>(name, version, kKind);
}

bool FontMgr::close(int id)
{
    return closeResources(*m_priv, id, kFontClassCode);
}

int FontMgr::getCount() const
{
    return int(m_priv->objects.size());
}

int FontMgr::setName(int id, const string& name)
{
    Font* object = get(id);
    return renameResource(*m_priv, object ? &object->impl() : nullptr, name, kTextRenameInUse, kRenameInUse);
}

Font* FontMgr::get(int id) const
{
    return static_cast<Font*>(m_priv->find(uint32_t(id)));
}

bool FontMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Font Manager] Info:\n", "- There is not any font opened.\n", false, true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
