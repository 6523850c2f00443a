// Mouse cursors and the engine's snapshot of the mouse. The twenty system cursors exist from the
// manager's construction (ids 0x12000000 to 0x12000013); later cursors are made from images.
#pragma once
#include "Base.h"

struct SDL_Window;

namespace Tolvanex {

constexpr unsigned kCursorVersion = 10;
constexpr int kSystemCursorCount = 20;
// CursorMgr::status() values.
constexpr int kCursorShown = 9;
constexpr int kCursorHidden = 5;

class TVZ_API Cursor final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the cursor manager.
    Cursor(uint32_t id, const string& name);
    ~Cursor() override;

    // Makes the SDL cursor; 0, or -255 when SDL refuses a system cursor.
    int build();
    bool isSystem() const;
    int getImage() const;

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

    // Shows the cursor (0 to 19 stand for the system cursors). 0, -1791 for no such cursor, or the
    // cursor's build code.
    int select(int id);
    int getSelect() const;
    bool show();
    bool hide();
    // kCursorShown or kCursorHidden.
    int status() const;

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

    PIMPL& impl() const { return *m_priv; }

private:
    CursorMgr(const CursorMgr&) = delete;
    CursorMgr& operator=(const CursorMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
