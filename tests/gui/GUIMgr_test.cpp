// Panels and the GUI manager: widget creation, dragging, ephemeral panels, routing with modal
// blocking and raise-on-press, foreign windows, closes from callbacks, and the built-in font cache.
#include "GUIFixture.h"

#include "Console.h"
#include "DebugWindow.h"
#include "Image.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <random>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using GUIMgrTest = GUITest;

TEST_F(GUIMgrTest, CreateWidgetRefusesAndStoresNothing)
{
    Panel& panel = makePanel("p", 0, 0, 200, 100);
    const std::string longName(70, 'n');
    // A 70-character name is accepted, and the check on the next line shows it stored cut to its
    // first 63 characters.
    ASSERT_EQ(panel.createWidget(longName.c_str(), WT_BUTTON, 5), 0);
    EXPECT_EQ(panel.getWidget(5)->impl().name.size(), 63u);

    struct Case {
        const char* label;
        std::string name;
        int type;
        int id;
        int code;
    };
    // Every case asks for id 6 except the "id in use" one, which asks for the taken id 5. The
    // 64-character name clashes with widget 5 because only its first 63 characters would be kept.
    // Kind 0 and kind 3 are refused with the raw codes -255 and -254.
    const Case cases[] = {
        { "empty name", "", WT_BUTTON, 6, RC_BAD_NAME },
        { "same first 63 characters", std::string(63, 'n') + "x", WT_LABEL, 6, RC_NAME_IN_USE },
        { "id in use", "other", WT_LABEL, 5, RC_STORE_FAILED },
        { "kind 0", "other", 0, 6, -255 },
        { "unknown kind", "other", 3, 6, -254 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(panel.createWidget(c.name.c_str(), eWidgetType(c.type), c.id), c.code);
        // Checked after each refusal, so a failed create that still stored widget 6 is caught at
        // the case that did it.
        EXPECT_EQ(panel.getWidget(6), nullptr);
    }

    struct Kind {
        eWidgetType type;
        bool events;
    };
    int id = 10;
    // Each of the seven kinds is made shown and enclosed. Only buttons, checkboxes and the two
    // sliders get WF_EVENTS.
    for (const Kind& k : { Kind { WT_LABEL, false }, { WT_IMAGE, false }, { WT_BUTTON, true }, { WT_CHECKBOX, true },
             { WT_PROGRESSBAR, false }, { WT_HSLIDER, true }, { WT_VSLIDER, true } }) {
        SCOPED_TRACE(int(k.type));
        ASSERT_EQ(panel.createWidget(("k" + std::to_string(id)).c_str(), k.type, id), 0);
        Widget& w = *panel.getWidget(id++);
        EXPECT_EQ(w.status(), WST_SHOWN);
        EXPECT_TRUE(w.getFeatures() & WF_ENCLOSE);
        EXPECT_EQ(bool(w.getFeatures() & WF_EVENTS), k.events);
    }
    EXPECT_EQ(panel.closeWidget(999), RC_NO_SUCH_OBJECT);
    // The test expects id 0 to succeed and to take widget 10 with it, as the next check shows.
    EXPECT_EQ(panel.closeWidget(0), 0);
    EXPECT_EQ(panel.getWidget(10), nullptr);
}

TEST_F(GUIMgrTest, DraggingByAFreeAreaMovesThePanelAndItsChildren)
{
    // The panel spans (10..110, 10..70). The child at its origin covers (10..30, 10..30), so the
    // press at (15,15) lands on the child.
    Panel& panel = makePanel("p", 10, 10, 100, 60);
    panel.baseWidget()->setFeatures(WF_DRAGDROP, true);
    ASSERT_EQ(panel.createWidget("b", WT_BUTTON, 1), 0);
    Widget& child = *panel.getWidget(1);
    child.setSize(20, 20);
    child.setPosition({ 0, 0 }, { 0, 0 });

    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 15, 15); // on the child
    mouse(SDL_EVENT_MOUSE_MOTION, 45, 45);
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 45, 45);
    EXPECT_EQ(panel.baseWidget()->impl().x, 10) << "a child under the cursor keeps the window still";

    // (80,50) is inside the panel but off the child. Moving to (100,60) is a shift of (20,10),
    // which takes the panel from (10,10) to (30,20). The child at relative (0,0) follows to
    // absolute (30,20).
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 80, 50); // a free part of the window
    mouse(SDL_EVENT_MOUSE_MOTION, 100, 60);
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 100, 60);
    EXPECT_EQ(panel.baseWidget()->impl().x, 30);
    EXPECT_EQ(panel.baseWidget()->impl().y, 20);
    EXPECT_EQ(child.impl().absX, 30);
    EXPECT_EQ(child.impl().absY, 20);
}

TEST_F(GUIMgrTest, EphemeralPanelsAreClosedOnceHidden)
{
    for (bool fading : { false, true }) {
        SCOPED_TRACE(fading ? "fading" : "plain");
        const int id = gui().create("note", kGUIKindPanel);
        Panel& panel = *gui().getPanel(id);
        // Asking for 200 ms still leaves ttlMs at 1000, which is what the 999 ms and 1 ms steps
        // below are timed against.
        EXPECT_EQ(panel.type(PT_EPHEMERAL, 200), 0);
        EXPECT_EQ(panel.impl().ttlMs, 1000u);
        panel.baseWidget()->setFeatures(WF_FADING, fading);
        panel.baseWidget()->show();
        // The countdown starts at this tick, not at show(), so the clock advanced in set-up is not
        // counted against it.
        tick(); // the countdown starts
        advanceMs(999);
        tick();
        EXPECT_NE(gui().getPanel(id), nullptr);
        advanceMs(1);
        tick(); // expired: hidden, or fading out
        if (fading) {
            EXPECT_NE(gui().getPanel(id), nullptr);
            // The fade-out takes more than 500 ms, so 501 ms is enough for the panel to end
            // hidden.
            advanceMs(501);
            tick(); // the fade-out ends
        }
        EXPECT_NE(gui().getPanel(id), nullptr) << "closed at the update after it became hidden";
        // A hidden panel is closed only at the next update, so one more tick is needed before
        // getPanel returns null.
        tick();
        EXPECT_EQ(gui().getPanel(id), nullptr);
    }
}

TEST_F(GUIMgrTest, PressRaisesAndModalPanelsBlockThoseBelow)
{
    Panel& lower = makePanel("lower", 0, 0, 100, 100);
    // The upper panel covers (50..150, 50..150). The lower panel's button at (55..95) lies wholly
    // under it.
    Panel& upper = makePanel("upper", 50, 50, 100, 100);
    gui().setPanelFocus(int(upper.getID()));
    ASSERT_EQ(lower.createWidget("b", WT_BUTTON, 1), 0);
    lower.getWidget(1)->setSize(40, 40);
    lower.getWidget(1)->setPosition({ 55, 0 }, { 55, 0 }); // under the upper panel at (55..95)
    EXPECT_EQ(gui().getPanelFocus(), int(upper.getID()));

    // The press at (70,70) hits both panels, but only the upper one gets it. The covered button
    // stays WS_NORMAL and sends no WEC_ACTION.
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 70, 70);
    EXPECT_EQ(lower.getWidget(1)->getState(), WS_NORMAL) << "covered by the upper window";
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 70, 70);
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 0u);

    // (20,20) is inside the lower panel only, so the press raises it.
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 20, 20);
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 20, 20);
    EXPECT_EQ(gui().getPanelFocus(), int(lower.getID())) << "the pressed panel comes to the top";

    Panel& modal = makePanel("modal", 200, 150, 100, 80);
    modal.type(PT_MODAL, 0);
    // The panel was shown before it became modal. It is hidden and shown again so the show puts it
    // on top.
    modal.baseWidget()->hide();
    modal.baseWidget()->show(); // a modal panel shown comes to the top
    EXPECT_EQ(gui().getPanelFocus(), int(modal.getID()));
    click(60, 60);
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 0u) << "panels under a modal one get only the null event";
    // (120,120) is in the upper panel only, and that panel lies below the modal one. The press
    // reaches it as the null event and does not raise it.
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 120, 120);
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 120, 120);
    EXPECT_EQ(gui().getPanelFocus(), int(modal.getID())) << "nothing below is raised";
}

TEST_F(GUIMgrTest, ZOrderKeepsItsOrderThroughManyCloses)
{
    // Panels closed from the top, from the bottom (the newest) and from the middle, between raises
    // and creates, often enough that the ids of closed panels are dropped from the z-order several
    // times over: the open panels keep their order throughout.
    std::vector<int> expected; // the top first
    // `expected` is the test's model of the z-order, top first. New panels are pushed at the back,
    // since a newly made panel is expected at the bottom.
    int made = 0;
    auto add = [&] {
        const std::string name = "p" + std::to_string(made++);
        expected.push_back(int(makePanel(name.c_str(), made % 200, made % 150, 20, 20).getID()));
    };
    for (int i = 0; i < 300; ++i)
        add();
    // A fixed seed keeps the sequence of victims and raises the same on every run.
    std::mt19937 random(26);
    // Steps 0, 1 and 2 of every five close the top, the bottom and a random panel. Step 3 raises
    // one, and step 4 adds two. Each group of five loses one panel net, so 300 - 120 leaves 180,
    // and `expected` never empties.
    for (int step = 0; step < 600; ++step) {
        const size_t at = random() % expected.size();
        switch (step % 5) {
        case 0:
        case 1:
        case 2: {
            // Victims 0 and size()-1 are the top and bottom of the model. `at` picks one in
            // between.
            const size_t victim = step % 5 == 0 ? 0 : step % 5 == 1 ? expected.size() - 1 : at;
            ASSERT_TRUE(gui().close(expected[victim]));
            expected.erase(expected.begin() + long(victim));
            break;
        }
        case 3:
            ASSERT_EQ(gui().setPanelFocus(expected[at]), 0);
            // The rotation moves the raised id to the front and shifts the ids above it down by
            // one, just as a raise does.
            std::rotate(expected.begin(), expected.begin() + long(at), expected.begin() + long(at) + 1);
            break;
        default:
            add();
            add();
            break;
        }
        ASSERT_EQ(gui().getPanelFocus(), expected.front()) << "step " << step;
    }
    ASSERT_EQ(expected.size(), 180u);
    // The whole order, read from the top by hiding the top panel in turn.
    std::vector<int> seen;
    // Hiding the top panel drops it from focus, so the next panel becomes the top. The loop ends
    // when getPanelFocus returns no positive id, as with -1 when no panel is shown.
    for (int top = gui().getPanelFocus(); top > 0; top = gui().getPanelFocus()) {
        seen.push_back(top);
        gui().getPanel(top)->baseWidget()->hide();
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(GUIMgrTest, ExpiryAndRaiseInOneUpdate)
{
    Panel& clicked = makePanel("clicked", 0, 0, 50, 50);
    const int noteId = gui().create("note", kGUIKindPanel);
    Panel& note = *gui().getPanel(noteId);
    note.type(PT_EPHEMERAL, 1000);
    note.baseWidget()->setSize(40, 40);
    // The note sits at x=200, away from the press at (10,10), so the press raises `clicked` rather
    // than the note.
    note.baseWidget()->setPosition({ 200, 0 }, { 0, 0 });
    note.baseWidget()->show();
    tick();
    advanceMs(1000);
    // The note is hidden after this tick but not yet closed.
    tick(); // hidden now
    // This single update must both close the hidden note and raise the pressed panel.
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 10, 10);
    EXPECT_EQ(gui().getPanel(noteId), nullptr);
    EXPECT_EQ(gui().getPanelFocus(), int(clicked.getID()));
}

TEST_F(GUIMgrTest, EventsOfAnotherWindowReachWidgetsAsTheNullEvent)
{
    Panel& panel = makePanel("p", 0, 0, 100, 100);
    ASSERT_EQ(panel.createWidget("b", WT_BUTTON, 1), 0);
    Widget& b = *panel.getWidget(1);
    b.setPosition({ 0, 0 }, { 0, 0 });
    mouse(SDL_EVENT_MOUSE_MOTION, 5, 5);
    EXPECT_EQ(b.getState(), WS_HOVERED);
    SDL_Event foreign = mouseEvent(SDL_EVENT_MOUSE_BUTTON_DOWN, 5, 5);
    // Any window id other than the test window's makes the event foreign. The hovered button then
    // drops back to WS_NORMAL, as it would for the null event.
    foreign.button.windowID = SDL_GetWindowID(window) + 100;
    gui().update(&foreign);
    EXPECT_EQ(b.getState(), WS_NORMAL);
}

int closeOwnPanel(void* gui, void* id)
{
    // `gui` is the manager and `id` points at the panel id. The callback closes the panel that
    // holds the widget whose state fired it.
    static_cast<GUIMgr*>(gui)->close(*static_cast<int*>(id));
    return 0;
}

int closeOwnWidget(void* panel, void*)
{
    // Closes widget 1, which is the widget this callback is attached to in the test below.
    static_cast<Panel*>(panel)->closeWidget(1);
    return 0;
}

TEST_F(GUIMgrTest, CallbacksMayCloseTheirOwnWidgetOrPanel)
{
    Panel& first = makePanel("first", 0, 0, 100, 100);
    ASSERT_EQ(first.createWidget("b", WT_BUTTON, 1), 0);
    first.getWidget(1)->setPosition({ 0, 0 }, { 0, 0 });
    first.getWidget(1)->setFunction(closeOwnWidget, &first, nullptr, WS_HOVERED);
    ASSERT_EQ(first.createWidget("after", WT_BUTTON, 2), 0);
    // Hovering fires the WS_HOVERED callback. Widget 2, made after widget 1, must still exist once
    // widget 1 has closed itself.
    mouse(SDL_EVENT_MOUSE_MOTION, 5, 5);
    EXPECT_EQ(first.getWidget(1), nullptr);
    EXPECT_NE(first.getWidget(2), nullptr);

    Panel& second = makePanel("second", 150, 0, 100, 100);
    int secondId = int(second.getID());
    ASSERT_EQ(second.createWidget("b", WT_BUTTON, 1), 0);
    second.getWidget(1)->setPosition({ 0, 0 }, { 0, 0 });
    second.getWidget(1)->setFunction(closeOwnPanel, &gui(), &secondId, WS_HOVERED);
    const int before = gui().getCount();
    mouse(SDL_EVENT_MOUSE_MOTION, 155, 5);
    EXPECT_EQ(gui().getPanel(secondId), nullptr);
    EXPECT_EQ(gui().getCount(), before - 1);
    // A frame is drawn after both closes, so the render must run with the closed panel gone.
    drawFrame();
}

TEST_F(GUIMgrTest, CreateAndCloseRules)
{
    LogCapture log(*Main::Instance()->ILogMgr()->get(0));
    struct Case {
        const char* label;
        const char* name;
        unsigned kind;
        int code;
    };
    // Names starting with '@' or '#' are refused as bad names. Panel version 5 and the unknown
    // kind are refused with the raw codes -254 and -248.
    const Case cases[] = {
        { "empty", "", kGUIKindPanel, RC_BAD_NAME },
        { "reserved @", "@x", kGUIKindPanel, RC_BAD_NAME },
        { "reserved #", "#x", kGUIKindPanel, RC_BAD_NAME },
        { "panel version 5", "v5", kGUIKindPanel | 5, -254 },
        { "unknown kind", "img", 0x10000000u, -248 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(gui().create(c.name, c.kind), c.code);
    }
    // 0x10000000 in decimal is 268435456, the number the log shows for the unknown kind.
    EXPECT_NE(log.text().find("requested object type '268435456' has not a valid loader"), std::string::npos);
    const int a = gui().create("a", kGUIKindPanel);
    // The kind sets the high byte and one counter runs across kinds. After the default console's 0
    // come panel 1, console 2 and panel 3.
    EXPECT_EQ(a, 0x42000001) << "the default console is object number 0";
    EXPECT_EQ(gui().create("c", kGUIKindConsole), 0x44000002);
    const int b = gui().create("b", kGUIKindPanel | 10);
    EXPECT_EQ(b, 0x42000003);
    // A console of version 5 is refused with -252, while a panel of version 10 was accepted above.
    EXPECT_EQ(gui().create("c5", kGUIKindConsole | 5), -252);
    EXPECT_EQ(gui().create("a", kGUIKindPanel), RC_NAME_IN_USE);
    EXPECT_EQ(gui().setName(b, "a"), RC_NAME_IN_USE);
    EXPECT_EQ(gui().setName(b, "renamed"), 0);
    EXPECT_EQ(gui().getPanel(b)->getName(), "renamed");
    EXPECT_EQ(gui().getPanel(b)->baseWidget()->impl().name, "renamed") << "the window is renamed with its panel";
    // Consoles and debug windows are renamed like panels, and their old names are free again.
    const int dw = gui().create("dw", kGUIKindDebugWindow);
    EXPECT_EQ(gui().setName(0x44000002, "console two"), 0);
    EXPECT_EQ(gui().getConsole(0x44000002)->getName(), "console two");
    EXPECT_EQ(gui().setName(dw, "watches"), 0);
    EXPECT_EQ(gui().getDebugWindow(dw)->getName(), "watches");
    // The name "c" was freed when the console was renamed, so a panel can take it now.
    EXPECT_GT(gui().create("c", kGUIKindPanel), 0);
    EXPECT_EQ(gui().setName(0x7FFFFFF0, "nobody"), -3);
    EXPECT_EQ(gui().getPanel(int(kConsoleClassCode | 1)), nullptr) << "only panel ids name panels";
    EXPECT_FALSE(gui().close(int(kConsoleClassCode)));
    // close(0) returns true and leaves only the default console. That one cannot be closed by its
    // own id, and with no panel left the focus reads -1.
    EXPECT_TRUE(gui().close(0));
    EXPECT_EQ(gui().getCount(), 1) << "only the default console stays";
    EXPECT_NE(gui().getConsole(int(kConsoleClassCode)), nullptr);
    EXPECT_EQ(gui().getPanelFocus(), -1);
    EXPECT_FALSE(gui().close(a));
}

TEST_F(GUIMgrTest, InfoCountsAndReportsEveryWindow)
{
    makePanel("p", 0, 0, 50, 50);
    ASSERT_GT(gui().create("w", kGUIKindDebugWindow), 0);
    LogCapture log(*Main::Instance()->ILogMgr()->get(0), LL_INFO);
    // The three elements counted are the panel, the default console and the debug window.
    EXPECT_TRUE(gui().info(0));
    const std::string report = log.text();
    for (const char* line : { "[GUI Manager] Info:\n", "Total elements opened: 3\n", "Maximum elements opened: 3\n",
             "Current elements opened :  3\n", "- Panel id 0x42000001 'p': \n",
             "- Console id 0x44000000 'Tolvanex DAD Console': \n", "Commands: 'con' 'cur' 'dw' 'help'\n",
             "- DebugWindow id 0x48000002 'w': \n", "Number of watches: 0 - Refresh interval: 500ms\n" }) {
        EXPECT_NE(report.find(line), std::string::npos) << line;
    }
}

TEST_F(GUIMgrTest, BuiltinFontIsCachedAndMadeAgainAfterAClose)
{
    // The first call makes the font, and later calls return the same id.
    const int first = gui().getFontWhiteAA();
    ASSERT_GT(first, 0);
    EXPECT_EQ(gui().getFontWhiteAA(), first);
    EXPECT_EQ(fonts().get(first)->getCursor(), 95);
    // Once the cached font is closed, the next call makes a new one under a new id with the
    // built-in name.
    fonts().close(first);
    const int again = gui().getFontWhiteAA();
    ASSERT_GT(again, 0);
    EXPECT_NE(again, first);
    EXPECT_EQ(fonts().get(again)->getName(), "@tvz/font/CourierNew10WhiteAA");
    EXPECT_GT(gui().getFontBlack(), 0);
}

} // namespace

namespace {

TEST_F(GUIMgrTest, BuiltinIconsAreFortyPixelsAndCached)
{
    struct Icon {
        const char* name;
        int (GUIMgr::*get)();
    };
    // Each getter is a member pointer, so one loop body checks all four icons.
    for (const Icon& icon :
        { Icon { "@tvz/image/IconInfo", &GUIMgr::getIconInfo }, { "@tvz/image/IconWarning", &GUIMgr::getIconWarning },
            { "@tvz/image/IconQuestion", &GUIMgr::getIconQuestion },
            { "@tvz/image/IconError", &GUIMgr::getIconError } }) {
        SCOPED_TRACE(icon.name);
        const int id = (gui().*icon.get)();
        ASSERT_GT(id, 0);
        // A second call must return the cached id.
        EXPECT_EQ((gui().*icon.get)(), id);
        Image& image = *images().get(id);
        EXPECT_EQ(image.getName(), icon.name);
        EXPECT_EQ(image.getWidth(), 40);
        EXPECT_EQ(image.getHeight(), 40);
        // `a` starts at 255, so a read that fails to set it makes the transparent-corner check
        // fail.
        Uint8 r, g, b, a = 255;
        SDL_ReadSurfacePixel(image.getSurface(), 0, 0, &r, &g, &b, &a);
        EXPECT_EQ(a, 0) << "the corner lies outside the shape";
        SDL_ReadSurfacePixel(image.getSurface(), 20, 30, &r, &g, &b, &a);
        EXPECT_EQ(a, 255) << "the middle is opaque";
    }
}

} // namespace
