// The GUI manager: panels, consoles and debug windows drawn over the game, with event routing and
// z-order. Object kinds are told by the top byte of the create argument and of every id.
#pragma once
#include "Base.h"

union SDL_Event;

namespace Tolvanex {

class Panel;
class Console;
class DebugWindow;

// The kinds of GUI objects: the top byte of GUIMgr::create's second argument (its low 24 bits are
// the version, 0 meaning 10).
constexpr uint32_t kGUIKindPanel = kPanelClassCode;
constexpr uint32_t kGUIKindConsole = kConsoleClassCode;
constexpr uint32_t kGUIKindDebugWindow = kDebugWindowClassCode;
constexpr unsigned kGUIVersion = 10;
// The event the GUI hands a window in place of one that an upper window took or that belongs to
// another screen: this type, every other byte zero.
constexpr uint32_t kNullEventType = 0xCFED;

class TVZ_API GUIMgr final : public ManagerBase
{
public:
    class PIMPL;

    GUIMgr();
    ~GUIMgr() override;

    bool info(int mode) override;
    // A new panel, console or debug window (kind | version). Its id or a negative code.
    int create(const string& name, unsigned kind) override;
    // 0 closes every object but the default console.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;

    // The object of that kind and id; null otherwise. The default console is
    // getConsole(kConsoleClassCode). It starts disabled: it takes no text or commands, and the grave
    // key does nothing, until the game enables it with baseWidget()->hide() (enabled, hidden until
    // the key shows it) or baseWidget()->show().
    Panel* getPanel(int id) const;
    Console* getConsole(int id) const;
    DebugWindow* getDebugWindow(int id) const;
    // The topmost shown panel; -1 when none is shown.
    int getPanelFocus() const;
    // Moves a shown panel to the top of the z-order. 0, or -1 for an id that names no shown panel.
    int setPanelFocus(int id);

    // Routes one event through the debug windows, consoles and panels; 1 when the GUI consumed
    // input, else 0.
    int update(SDL_Event* event);
    // Draws every shown window on its screen, the top panel last. 0.
    int render();

    // The built-in fonts, made on first use (and again after the game closed them); -1 when they
    // cannot be made. The white font is every widget's default font.
    int getFontWhiteAA();
    int getFontBlack();
    // The message box's icons (40x40 images), made on first use like the fonts; -1 on failure.
    int getIconInfo();
    int getIconWarning();
    int getIconQuestion();
    int getIconError();

    // A panel and its widgets from their archive blocks (a panel of that name already open is shared
    // instead). The panel's id or a negative code.
    int load(int archiveId, const string& name);
    int load(const string& file, const string& name);
    // Deletes a saved panel's blocks; the resources saved with it stay. 0 or a negative code.
    int remove(int archiveId, const string& name);

    // The console commands "con" and "dw"; every answer is printed to `console`. 0.
    int cmdCon(vector<string>* args, Console* console);
    int cmdDw(vector<string>* args, Console* console);

    PIMPL& impl() const { return *m_priv; }

private:
    int createConsole(const string& clean, unsigned version);
    GUIMgr(const GUIMgr&) = delete;
    GUIMgr& operator=(const GUIMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
