// Cursors, the cursor manager and the mouse snapshot.
#include "graphics/CursorPrivate.h"

#include "ConfigMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Screen.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"
#include "graphics/ResourcePattern.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <cmath>
#include <cstdint>

namespace Tolvanex {

namespace {
// Prefix of the warning the destructor writes about cursors left open.
constexpr const char* kTag = "[CursorMgr]";
constexpr const char* kTextNameInUse
    = "\n[CursorMgr] Warning: couldn't create new cursor '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion
    = "\n[CursorMgr] Warning: requested cursor version '%d' has not a valid loader.\n";
constexpr const char* kTextRenameInUse
    = "\n[CursorMgr] Warning: couldn't modify the cursor name to '%s' as it is already in use.\n";
constexpr const char* kTextLoadFailed = "\n[CursorMgr] Warning: couldn't load '%s|%s' cursor.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Cursor allocation.";
constexpr char kBlockTag[] = "TVZ_CURSOR";
// A cursor block is 128 bytes: the hot spot as two 32-bit words at offsets 4 and 8, and the image
// name from offset 32. readCursorBlock refuses anything shorter.
constexpr uint32_t kBlockBytes = 128;
constexpr uint32_t kBlockHotSpotX = 4;
constexpr uint32_t kBlockHotSpotY = 8;
constexpr uint32_t kBlockImageName = 32;
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kBadVersion = -240;
constexpr int kStoreFailed = -253;
constexpr int kRenameInUse = -254;
constexpr int kInfoIndent = 2;

// In the order of SDL's system cursors: cursor 0x12000000 + n stands for SDL's system cursor n.
constexpr const char* kSystemCursorNames[kSystemCursorCount]
    = { "System-Arrow", "System-Ibeam", "System-Wait", "System-Crosshair", "System-Smallwait", "System-Arrow-NW-SE",
          "System-Arrow-NE-SW", "System-Arrow-W-E", "System-Arrow-N-S", "System-Arrow-ALL", "System-No", "System-Hand",
          "System-Window-TopLeft", "System-Window-Top", "System-Window-TopRight", "System-Window-Right",
          "System-Window-BottomRight", "System-Window-Bottom", "System-Window-BottomLeft", "System-Window-Left" };

// A hot spot coordinate as held (pixels or a helper) resolved against the image's size.
int resolveHotSpot(int held, int size)
{
    // An empty or invalid size gives 0 whatever value is held. Helpers are tested before the range
    // clamp so a helper code is never read as pixels. For a 32-pixel side, PH_CENTER gives 16,
    // PH_SIZE gives 31, 40 clamps to 31 and -5 clamps to 0.
    if (size <= 0)
        return 0;
    if (uint32_t(held) == PH_CENTER)
        return size / 2;
    if (uint32_t(held) == PH_SIZE)
        return size - 1;
    if (held < 0)
        return 0;
    return held < size - 1 ? held : size - 1;
}

// Both lookups return null before Main is set up, so every caller handles a missing manager.
ConfigMgr* configManager() { return Main::isInit() ? Main::Instance()->IConfigMgr() : nullptr; }

CursorMgr* cursorManager() { return Main::isInit() ? Main::Instance()->ICursorMgr() : nullptr; }

// Settings for CursorMgr::create: the version, the warning texts, and the codes returned for a bad
// name, a name in use, an unknown version and a failed store.
constexpr PIMPL_M::VersionedKind kKind { kCursorVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory, kBadName,
    kNameInUse, kBadVersion, kStoreFailed };

Cursor::PIMPL& cursorPart(ResourcePIMPL& resource) { return static_cast<Cursor::PIMPL&>(resource); }

ResourcePIMPL* cursorOf(ObjectBase* object) { return &static_cast<Cursor*>(object)->impl(); }

void copyHotSpot(ResourcePIMPL& to, const ResourcePIMPL& from)
{
    // A child cursor takes its parent's hot spot as it is held, helpers included.
    const auto& parent = static_cast<const Cursor::PIMPL&>(from);
    cursorPart(to).hotSpotX = parent.hotSpotX;
    cursorPart(to).hotSpotY = parent.hotSpotY;
}

int writeCursorBlock(const ResourcePIMPL& resource, uint8_t* block)
{
    const auto& cursor = static_cast<const Cursor::PIMPL&>(resource);
    // A negative hot spot is stored as its 32-bit pattern and readCursorBlock casts it back to
    // int32_t, so the value survives the round trip.
    putU32(block + kBlockHotSpotX, uint32_t(cursor.hotSpotX));
    putU32(block + kBlockHotSpotY, uint32_t(cursor.hotSpotY));
    return 0;
}

int readCursorKind(ResourcePIMPL& resource, const uint8_t* block, uint32_t length)
{
    return readCursorBlock(cursorPart(resource), block, length);
}

// Describes cursors to the shared resource code: the class code, name prefix, block tag and size,
// where the image name sits, and the helpers above for copying to children and for writing and
// reading blocks.
const ResourceKind kCursorKind { kCursorClassCode, "#C_", kBlockTag, kTextLoadFailed, "CursorForkTmp",
    "tmp_cursor_image_%06u", kBlockBytes, kBlockImageName, -255, -254, cursorOf, copyHotSpot, writeCursorBlock,
    readCursorKind };

// A hot spot coordinate from a Position: its helper code, or its value when that is an int.
bool hotSpotValue(const Position& at, int& out)
{
    // Helpers other than centre and size are refused, as is a value that is not finite or lies
    // outside int. A valid value is truncated toward zero, so 3.7 gives 3.
    if (at.helper == PH_CENTER || at.helper == PH_SIZE) {
        out = int(at.helper);
        return true;
    }
    if (at.helper != 0 || !std::isfinite(at.value) || at.value <= float(INT32_MIN) || at.value >= float(INT32_MAX))
        return false;
    out = int(at.value);
    return true;
}
} // namespace

// --- Cursor -------------------------------------------------------------------------------------

int readCursorBlock(Cursor::PIMPL& cursor, const uint8_t* block, uint32_t length)
{
    // The length check covers the whole block, so shorter data is refused before any offset is
    // read.
    if (length < kBlockBytes)
        return RES_BAD_BLOCK;
    // Any value is taken: building clamps the hot spot to the image.
    cursor.hotSpotX = int32_t(getU32(block + kBlockHotSpotX));
    cursor.hotSpotY = int32_t(getU32(block + kBlockHotSpotY));
    return 0;
}

Cursor::PIMPL::~PIMPL()
{
    if (sdlCursor)
        SDL_DestroyCursor(sdlCursor);
    sdlCursor = nullptr;
}

Cursor::Cursor(uint32_t id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    // Allocation failure is fatal, so a Cursor never exists without its private part.
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Cursor::~Cursor() { delete m_priv; }

// System cursors hold the lowest ids, from the class code up to kLastSystemCursorId.
bool Cursor::isSystem() const { return m_priv->id <= kLastSystemCursorId; }

int Cursor::getImage() const { return m_priv->imageId; }

int Cursor::build()
{
    PIMPL& p = *m_priv;
    // A system cursor is made only once, from SDL's list at the index given by its id less the
    // class code, and gets a share count of 1. A later build returns 0 at once.
    if (isSystem()) {
        if (p.sdlCursor)
            return 0;
        SDL_Cursor* made = SDL_CreateSystemCursor(SDL_SystemCursor(p.id - kCursorClassCode));
        if (!made)
            return CUR_SDL_REFUSED;
        p.sdlCursor = made;
        p.shareCount = 1;
        return 0;
    }
    ImageMgr* images = Internal::imageManager();
    // An image cursor needs its image to exist and to have a surface; each missing piece returns
    // its own code.
    Image* image = images && p.imageId != -1 ? images->get(p.imageId) : nullptr;
    if (!image)
        return CUR_NOT_FOUND;
    SDL_Surface* surface = image->getSurface();
    if (!surface)
        return CUR_NO_SURFACE;
    // Helpers are resolved into pixels and stored back, so after the first build the hot spot
    // holds plain pixels. For example, PH_CENTER on a 32-by-24 image becomes 16, 12.
    p.hotSpotX = resolveHotSpot(p.hotSpotX, surface->w);
    p.hotSpotY = resolveHotSpot(p.hotSpotY, surface->h);
    SDL_Cursor* made = SDL_CreateColorCursor(surface, p.hotSpotX, p.hotSpotY);
    if (!made)
        return CUR_COLOR_REFUSED;
    // The old SDL cursor is destroyed only once the new one exists, so a failed rebuild leaves the
    // previous picture in use.
    if (p.sdlCursor)
        SDL_DestroyCursor(p.sdlCursor);
    p.sdlCursor = made;
    CursorMgr* cursors = cursorManager();
    // When this cursor is the selected one, SDL is switched to the new cursor so the rebuild shows
    // at once.
    if (cursors && uint32_t(cursors->getSelect()) == p.id)
        SDL_SetCursor(made);
    return 0;
}

int Cursor::assignImage(int imageId, int own)
{
    if (isSystem())
        return CUR_SYSTEM;
    PIMPL& p = *m_priv;
    // These are read before the assignment because the assignment changes the image id.
    const bool wasBuilt = p.imageId != -1 && p.sdlCursor;
    const int previous = p.imageId;
    const int result = resourceAssignImage(p, imageId, own, kCursorKind);
    // A built cursor shows its new picture at once; its build result is not the assignment's.
    if (result == 0 && wasBuilt && p.imageId != previous)
        build();
    return result;
}

bool Cursor::setHotSpot(const Position& x, const Position& y)
{
    if (isSystem())
        return false;
    int newX = 0;
    int newY = 0;
    if (!hotSpotValue(x, newX) || !hotSpotValue(y, newY))
        return false;
    PIMPL& p = *m_priv;
    // Unchanged values return true without a rebuild.
    if (newX == p.hotSpotX && newY == p.hotSpotY)
        return true;
    p.hotSpotX = newX;
    p.hotSpotY = newY;
    // An unbuilt cursor only keeps the values for its first build. A built one is rebuilt, and the
    // result reports whether that rebuild succeeded.
    return !p.sdlCursor || build() == 0;
}

bool Cursor::getHotSpot(int* x, int* y) const
{
    if (x)
        *x = m_priv->hotSpotX;
    if (y)
        *y = m_priv->hotSpotY;
    return true;
}

int Cursor::save(int archiveId, const string& name)
{
    if (isSystem())
        return CUR_SYSTEM;
    CursorMgr* cursors = cursorManager();
    // Without a running cursor manager nothing is saved.
    if (!cursors)
        return CUR_NOT_FOUND;
    return resourceSave(cursors->impl(), *m_priv, archiveId, name, kCursorKind);
}

int Cursor::save(const string& archivePath, const string& name)
{
    // An empty path is refused with the bad-name code before any other check.
    if (archivePath.empty())
        return kBadName;
    if (isSystem())
        return CUR_SYSTEM;
    CursorMgr* cursors = cursorManager();
    if (!cursors)
        return CUR_NOT_FOUND;
    return resourceSave(cursors->impl(), *m_priv, archivePath, name, kCursorKind);
}

bool Cursor::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Cursor id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    // The version is held in tenths, so 10 prints as '1.0'.
    log->msg(LL_INFO, "Version '%.1f' - %s\n", p.version / 10.0, resourceSharingText(p).c_str());
    if (!isSystem()) {
        if (p.imageId != -1)
            log->msg(LL_INFO, "HotX %d - HotY %d - Image id  %#6x\n", p.hotSpotX, p.hotSpotY, unsigned(p.imageId));
        else
            log->msg(LL_INFO, "HotX %d - HotY %d - Image not assigned\n", p.hotSpotX, p.hotSpotY);
    }
    log->popIndent();
    return true;
}

const string& Cursor::getName() const { return m_priv->name; }

uint32_t Cursor::getID() const { return m_priv->id; }

// --- CursorMgr ----------------------------------------------------------------------------------

CursorMgr::CursorMgr()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for CursorMgr allocation.");
    // System cursors are created first and in SDL's order. Since ids grow with creation, table
    // entry n receives the class code plus n, which is the id build maps back to SDL's system
    // cursor n.
    for (const char* name : kSystemCursorNames)
        create(name, kCursorVersion);
}

CursorMgr::~CursorMgr()
{
    int imageCursors = 0;
    // Only image cursors count as left open; the system cursors the constructor made are not
    // reported.
    for (const auto& entry : m_priv->objects) {
        if (entry.first > kLastSystemCursorId)
            ++imageCursors;
    }
    m_priv->warnLeftOpen(kTag, imageCursors, *this);
    delete m_priv;
}

int CursorMgr::create(const string& name, unsigned version)
{
    // createVersioned uses kKind for the version check, the warnings and the error codes.
    return m_priv->createVersioned<Cursor>(name, version, kKind);
}

bool CursorMgr::close(int id) { return resourceClose(*m_priv, id, kCursorKind); }

int CursorMgr::getCount() const { return int(m_priv->objects.size()); }

int CursorMgr::setName(int id, const string& name)
{
    Cursor* cursor = get(id);
    return renameResource(*m_priv, cursor ? &cursor->impl() : nullptr, name, kTextRenameInUse, kRenameInUse);
}

Cursor* CursorMgr::get(int id) const { return static_cast<Cursor*>(m_priv->find(uint32_t(id))); }

int CursorMgr::child(int id) { return resourceChild(*this, *m_priv, id, kCursorKind); }

int CursorMgr::load(int archiveId, const string& name)
{
    const int id = resourceLoad(*this, *m_priv, archiveId, name, kCursorKind);
    // A cursor read from its block is built at once (a child of an open one waits for selection).
    Cursor* cursor = id > 0 ? get(id) : nullptr;
    if (cursor && cursor->impl().shareCount == 1)
        cursor->build();
    return id;
}

int CursorMgr::load(const string& archivePath, const string& name)
{
    if (archivePath.empty())
        return kBadName;
    // withArchiveFile runs the id-based load on the archive at the path, with CUR_NOT_FOUND as its
    // failure code.
    return withArchiveFile(archivePath, false, CUR_NOT_FOUND, [&](int archiveId) { return load(archiveId, name); });
}

int CursorMgr::loadFromBuffer(const void* data, int size, const string& name)
{
    return resourceLoadFromBuffer(*this, *m_priv, data, size, name, kCursorKind);
}

int CursorMgr::remove(int archiveId, const string& name)
{
    return resourceRemove(*m_priv, archiveId, name, kCursorKind);
}

bool CursorMgr::exist(int archiveId, const string& name) { return PIMPL_M::exist(archiveId, name, kBlockTag); }

bool CursorMgr::exist(const string& archivePath, const string& name)
{
    return PIMPL_M::exist(archivePath, name, kBlockTag);
}

int CursorMgr::select(int id)
{
    uint32_t cursorId = uint32_t(id);
    // Indexes from 0 up to the system cursor count are taken as SDL system cursors, so select(0)
    // picks System-Arrow. Any other value must be a full id.
    if (id >= 0 && id < kSystemCursorCount)
        cursorId |= kCursorClassCode;
    Cursor* cursor = get(int(cursorId));
    if (!cursor)
        return RC_NO_SUCH_OBJECT;
    // A cursor is built on its first selection. If that build fails, its code is returned and the
    // selection stays as it was.
    if (!cursor->impl().sdlCursor) {
        if (const int code = cursor->build())
            return code;
    }
    SDL_SetCursor(cursor->impl().sdlCursor);
    // selected changes only after SDL has taken the cursor.
    m_priv->selected = cursorId;
    return 0;
}

int CursorMgr::getSelect() const { return int(m_priv->selected); }

bool CursorMgr::show() { return SDL_ShowCursor(); }

bool CursorMgr::hide() { return SDL_HideCursor(); }

int CursorMgr::status() const { return SDL_CursorVisible() ? kCursorShown : kCursorHidden; }

bool CursorMgr::setPosition(float x, float y, int screenId)
{
    SDL_Window* window = nullptr;
    // Screen 0, or an id with no screen, leaves the window null, which SDL takes as the window
    // with mouse focus. The call always returns true.
    if (screenId != 0) {
        const Screen* screen = Internal::findScreen(screenId);
        window = screen ? screen->getWindow() : nullptr;
    }
    SDL_WarpMouseInWindow(window, x, y);
    return true;
}

float CursorMgr::getX() const { return m_priv->mouseX; }

float CursorMgr::getY() const { return m_priv->mouseY; }

unsigned CursorMgr::getButtons() const { return m_priv->buttons; }

unsigned CursorMgr::getButtonsPrev() const { return m_priv->previousButtons; }

int CursorMgr::getFocus() const
{
    SDL_Window* window = SDL_GetMouseFocus();
    // Returns -1 when no window has mouse focus, and RC_NO_SUCH_OBJECT when the focused window
    // belongs to none of the configuration manager's screens.
    if (!window)
        return -1;
    ConfigMgr* config = configManager();
    const Screen* screen = config ? config->get(window) : nullptr;
    return screen ? int(screen->getID()) : RC_NO_SUCH_OBJECT;
}

int CursorMgr::update()
{
    PIMPL& mgr = *m_priv;
    // The old mask is kept before reading, so getButtonsPrev and getButtons together show which
    // buttons changed in this update.
    mgr.previousButtons = mgr.buttons;
    mgr.buttons = SDL_GetMouseState(&mgr.mouseX, &mgr.mouseY);
    SDL_Window* window = SDL_GetMouseFocus();
    // With no focused window the position reads -1, -1 and CUR_NO_FOCUS is returned; the buttons
    // are still updated.
    if (!window) {
        mgr.mouseX = -1.0f;
        mgr.mouseY = -1.0f;
        return CUR_NO_FOCUS;
    }
    ConfigMgr* config = configManager();
    const Screen* screen = config ? config->get(window) : nullptr;
    // A window that is not one of the screens keeps the raw window coordinates.
    if (!screen)
        return CUR_FOREIGN_WINDOW;
    // For one of the screens, the coordinates are converted from window pixels into that screen's
    // logical space.
    Internal::windowToLogical(*screen, &mgr.mouseX, &mgr.mouseY);
    return 0;
}

bool CursorMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Cursor Manager] Info:\n", "- There is not any cursor opened.\n", false,
        true };
    // Adds mouse lines to the info report; writeInfo hands this manager back through the void
    // pointer.
    const auto mouseLines = [](Log& log, const void* manager) {
        const CursorMgr& cursors = *static_cast<const CursorMgr*>(manager);
        const PIMPL& mgr = cursors.impl();
        log.msg(LL_INFO, "Mouse cursor position (%.1f,%.1f) at Screen id %#6x.\n", double(mgr.mouseX),
            double(mgr.mouseY), unsigned(cursors.getFocus()));
        log.msg(LL_INFO, "%s - Selected Cursor id %#6x - Buttons bitmask 0x%x\n",
            cursors.status() == kCursorShown ? "Shown" : "Hidden", unsigned(mgr.selected), unsigned(mgr.buttons));
    };
    return m_priv->writeInfo(mode, text, mouseLines, this);
}

} // namespace Tolvanex
