// Panels: GUI windows holding child widgets, made and routed by the GUI manager.
#pragma once
#include "Base.h"
#include "Widget.h"

namespace Tolvanex {

class Archive;

enum ePanelType : int {
    PT_MODELESS = 0,
    PT_MODAL = 1, // while it is the topmost active panel, the panels below get the null event
    PT_EPHEMERAL = 2, // hides itself once its time to live has run out, and is then closed
};

// Ephemeral panels live at least this long.
constexpr int kPanelMinTtlMs = 1000;

// Panel::update's value for an expired ephemeral panel, now hidden: the manager closes it.
constexpr int kPanelExpired = 2;

class TVZ_API Panel final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the GUI manager.
    Panel(unsigned id, const string& name);
    ~Panel() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // The window itself: position, size, skins, features, show, hide and disable.
    Widget* baseWidget() const;
    // A shown child of that kind under the caller's id. 0 or a negative code.
    int createWidget(const string& name, eWidgetType type, int id);
    Widget* getWidget(int id) const;
    // 0 closes every child. A child closed while the panel routes an event is destroyed once the
    // routing is over.
    int closeWidget(int id);
    // One routed event (the GUI manager's only); bits of eWidgetUpdateResult, -1 inactive, 0 on a
    // screen that is missing or hidden, kPanelExpired for an expired ephemeral panel.
    int update(SDL_Event* event, int avail);
    int render();
    // Radio groups of check boxes: id -1 asks for the checked box of the group (0 none); another id
    // checks that box and clears the rest of the group.
    int wgCBGroup(int group, int id);
    // 0 (the default screen) or a screen id; -1 for anything else.
    int attachTo(int screen);
    int getScreen() const;
    // -1 returns the type; otherwise sets it (and, for ephemeral, the time to live, at least
    // kPanelMinTtlMs) and returns 0.
    int type(ePanelType type, int ttl);

    // Writes the "TVZ_GUIPANEL" block, the window's and every child's "TVZ_GUIWIDGET" block (with
    // their resources) into an open archive. Refused with -255, before anything is written, when a
    // widget block name is taken in the archive by another panel's widget. 0 or the first failure.
    int save(int archiveId);
    // The same into an archive file, opened for the call or created when missing.
    int save(const string& file);
    // Loads one "TVZ_GUIWIDGET" block: the window's (kind 0) or a new child's. 0 or a negative code.
    int loadWidget(Archive* archive, const string& name);

    PIMPL& impl() const { return *m_priv; }

private:
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
