// Mouse cursors and the engine's snapshot of the mouse. The twenty system cursors exist from the
// manager's construction (ids 0x12000000 to 0x12000013); later cursors are made from images.
#pragma once
#include "Base.h"

struct SDL_Window;

namespace Tolvanex {

class Console;

constexpr unsigned kCursorVersion = 10;
constexpr int kSystemCursorCount = 20;
// CursorMgr::status() values.
constexpr int kCursorShown = 9;
constexpr int kCursorHidden = 5;

// Results of cursors beyond the resource pattern's.
enum eCursorResult : int {
    CUR_OK = 0,
    CUR_SYSTEM = -247, // a system cursor has no image to assign or save
    CUR_SDL_REFUSED = -255, // SDL made no system cursor
    CUR_NO_SURFACE = -254, // the cursor's image has no surface
    CUR_COLOR_REFUSED = -253, // SDL made no cursor from the image
    CUR_NOT_FOUND = -1791, // no such cursor, image or archive
    CUR_NO_FOCUS = -1, // update: no window has the mouse focus
    CUR_FOREIGN_WINDOW = -2, // update: the focused window is no screen
};

class TVZ_API Cursor final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the cursor manager.
    Cursor(uint32_t id, const string& name);
    ~Cursor() override;

    // Makes the SDL cursor, resolving the hot spot against the image; shown at once when this is
    // the selected cursor. 0 or an eCursorResult; a failure keeps the previous SDL cursor.
    int build();
    bool isSystem() const;
    // Takes the image over (own != 0) or a copy; a cursor already built shows the new image at once.
    // CUR_SYSTEM for a system cursor.
    int assignImage(int imageId, int own);
    int getImage() const;
    // Pixels, or PH_CENTER / PH_SIZE (resolved when the cursor is built). False for a system cursor,
    // another helper or a value that is no int; true when set (and, for a built cursor, rebuilt).
    bool setHotSpot(const Position& x, const Position& y);
    // The hot spot as held; null pointers are skipped. Always true.
    bool getHotSpot(int* x, int* y) const;
    // Writes a "TVZ_CURSOR" block and the image's "TVZ_IMAGE" block; CUR_SYSTEM for a system cursor.
    int save(int archiveId, const string& name);
    int save(const string& archivePath, const string& name);

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

class TVZ_API CursorMgr final : public ManagerBase
{
public:
    class PIMPL;

    // Creates the twenty system cursors and selects the first; SDL is not called yet, so the
    // system's own cursor shows until the game selects one.
    CursorMgr();
    ~CursorMgr() override;

    bool info(int mode) override;
    // A new empty image cursor; only version 10 is known. Its id or a negative code.
    int create(const string& name, unsigned version) override;
    // 0 closes every cursor, the system cursors included.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    Cursor* get(int id) const;

    // A new cursor sharing the image and hot spot of id's root parent (not built until selected).
    int child(int id);
    // A cursor from the "TVZ_CURSOR" block `name` and its image block, built at once; a cursor of
    // that name already open gives a child of it.
    int load(int archiveId, const string& name);
    int load(const string& archivePath, const string& name);
    // A cursor whose image is the PNG or BMP in memory; built when first selected.
    int loadFromBuffer(const void* data, int size, const string& name);
    // Deletes the cursor's block and its image's block.
    int remove(int archiveId, const string& name);
    bool exist(int archiveId, const string& name);
    bool exist(const string& archivePath, const string& name);

    // Shows the cursor (0 to 19 stand for the system cursors). 0, -1791 for no such cursor, or the
    // cursor's build code.
    int select(int id);
    int getSelect() const;
    bool show();
    bool hide();
    // kCursorShown or kCursorHidden.
    int status() const;
    // Moves the mouse pointer inside a screen's window (0: the window with the mouse focus). The
    // stored position follows at the next update. Always true.
    bool setPosition(float x, float y, int screenId);

    // The mouse as of the last update, in the logical coordinates of the screen under it; -1, -1
    // without focus.
    float getX() const;
    float getY() const;
    unsigned getButtons() const;
    unsigned getButtonsPrev() const;
    // The screen with the mouse focus; -1 without one, -1791 for a window that is no screen.
    int getFocus() const;
    // Once per logic tick: the mouse snapshot. 0; -1 without mouse focus; -2 when the focused window
    // is no screen.
    int update();

    // The console command "cur": words[0] is "cur", the rest its sub-command and numbers. Its text
    // goes to the default log at level 4. 0, or -1 for an unknown sub-command or cursor.
    int cmdCur(vector<string>* words, Console* console);

    PIMPL& impl() const { return *m_priv; }

private:
    CursorMgr(const CursorMgr&) = delete;
    CursorMgr& operator=(const CursorMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
