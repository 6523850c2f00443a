// The message box: its layout, answers by shortcut key and by quit, notifications that close
// themselves, a game's own panel, and the guards that keep it from waiting forever.
#include "GUIFixture.h"

#include "Image.h"
#include "Tool.h"
#include "gui/WidgetPrivate.h"

using namespace Tolvanex;
using namespace TvzTest;

namespace {

class MessageBoxTest : public GUITest
{
protected:
    void SetUp() override
    {
        GUITest::SetUp();
        screen->setSize(640, 480); // room for the widest box
    }
    Tool& tool() { return *Main::Instance()->ITool(); }
    // The key event is addressed to the test window, and its down flag is set only for a key-down,
    // so the matching release carries false. SDL_zero clears every other field, such as the
    // modifiers.
    void pushKey(Uint32 type, SDL_Keycode code)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.key = code;
        e.key.down = type == SDL_EVENT_KEY_DOWN;
        SDL_PushEvent(&e);
    }
    // The press and release are queued in that order, ahead of the messageBox call, so a box that
    // waits for an answer finds them already in the queue.
    void pushPress(SDL_Keycode code)
    {
        pushKey(SDL_EVENT_KEY_DOWN, code);
        pushKey(SDL_EVENT_KEY_UP, code);
    }
};

// The expected sizes show a floor of 330x160. Four 13-pixel lines grow the height only to 168, and
// a text at least 300 pixels wide sets the width to its own width plus 85.
TEST_F(MessageBoxTest, LayoutFollowsTheTextAndButtonsLineUpFromTheRight)
{
    Font& black = *fonts().get(gui().getFontBlack());
    // Every expected height depends on this font height, so the test stops here if the height
    // differs.
    ASSERT_EQ(black.getHeight(), 13);
    struct Case {
        const char* label;
        std::string text;
        int width, height;
    };
    // W is added until the text is at least 300 pixels wide, wide enough for the text, not the
    // floor, to set the box's width.
    std::string wide = "W";
    while (black.getWidth(wide.c_str(), -1) < 300)
        wide += "W";
    const Case cases[] = {
        { "one short line", "Hello", 330, 160 },
        { "four lines", "a\nb\nc\nd", 330, 168 },
        { "a wide line", wide, black.getWidth(wide.c_str(), -1) + 85, 160 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // With a non-zero time to live the call returns 0 at once and leaves the box open as the
        // focused panel, which is what lets its layout be measured here.
        EXPECT_EQ(
            tool().messageBox("Title", c.text.c_str(), eMsgBoxButton(MBB_OK | MBB_CANCEL), TMBT_QUESTION, 5000, -1, -1),
            0);
        Panel& box = *gui().getPanel(gui().getPanelFocus());
        EXPECT_EQ(box.baseWidget()->getWidth(), c.width);
        EXPECT_EQ(box.baseWidget()->getHeight(), c.height);
        Widget& ok = *box.getWidget(MBB_OK);
        Widget& cancel = *box.getWidget(MBB_CANCEL);
        // OK is 60x21 and sits 15 pixels in from the right and bottom edges. For the short text,
        // that puts its x at 330 - 15 - 60 = 255.
        EXPECT_EQ(ok.impl().x + 60, c.width - 15);
        EXPECT_EQ(ok.impl().y + 21, c.height - 15);
        EXPECT_EQ(cancel.impl().x + 60 + 20, ok.impl().x) << "Cancel stands left of OK, 20 pixels apart";
        EXPECT_EQ(box.getWidget(11)->getWidth(), 40) << "the icon";
        // Each box is closed so that the next case's box is the one that takes the focus.
        gui().close(int(box.getID()));
    }
}

// A time to live of 0 makes the box wait. The queued O or C press answers it through the button's
// shortcut.
TEST_F(MessageBoxTest, ModalBoxAnswersByShortcutAndQuit)
{
    const int before = gui().getCount();
    struct Case {
        const char* label;
        SDL_Keycode key;
        int answer;
    };
    for (const Case& c : { Case { "o", SDLK_O, MBB_OK }, { "c", SDLK_C, MBB_CANCEL } }) {
        SCOPED_TRACE(c.label);
        pushPress(c.key);
        EXPECT_EQ(tool().messageBox("T", "Sure?", eMsgBoxButton(MBB_OK | MBB_CANCEL), TMBT_INFO, 0, -1, -1), c.answer);
        EXPECT_EQ(gui().getCount(), before) << "the box's panel is gone";
    }

    // A quit answers with 2 even though only YES is offered, and the loop below checks that a quit
    // event is still in the queue afterwards.
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(tool().messageBox("T", "Sure?", MBB_YES, TMBT_ERROR, 0, -1, -1), 2);
    SDL_Event next;
    bool sawQuit = false;
    // This drains the whole queue and records whether any quit event was in it.
    while (SDL_PollEvent(&next))
        sawQuit = sawQuit || next.type == SDL_EVENT_QUIT;
    EXPECT_TRUE(sawQuit) << "the game's loop still gets its quit";
}

TEST_F(MessageBoxTest, OnlyItsOwnButtonsAnswer)
{
    // A stale action of a foreign widget whose id is 1 must not answer for OK.
    static uint32_t foreignId = MBB_OK;
    // Static storage keeps the pointed-to id and value alive even if the event is still queued
    // when the test returns.
    static int foreignValue = 0;
    SDL_Event stale;
    SDL_zero(stale);
    stale.type = kEngineEventType;
    stale.user.code = WEC_ACTION;
    stale.user.data1 = &foreignId;
    stale.user.data2 = &foreignValue;
    SDL_PushEvent(&stale);
    pushPress(SDLK_N);
    // The N press answers NO, so the stale action carrying id 1, which is OK's value, was passed
    // over.
    EXPECT_EQ(tool().messageBox("T", "Sure?", eMsgBoxButton(MBB_OK | MBB_NO), TMBT_WARNING, 0, -1, -1), MBB_NO);
}

// Without a button to press, or with the screen hidden, the call returns 0 at once and leaves the
// panel count as it was.
TEST_F(MessageBoxTest, NeverWaitsWhereNoAnswerCanCome)
{
    const int before = gui().getCount();
    EXPECT_EQ(tool().messageBox("T", "no buttons", eMsgBoxButton(0), TMBT_INFO, 0, -1, -1), 0);
    EXPECT_EQ(gui().getCount(), before);
    screen->hide();
    EXPECT_EQ(tool().messageBox("T", "hidden screen", MBB_OK, TMBT_INFO, 0, -1, -1), 0);
    EXPECT_EQ(gui().getCount(), before);
}

TEST_F(MessageBoxTest, NotificationsCloseThemselvesAndGamePanelsStay)
{
    const int before = gui().getCount();
    const int icon = gui().getIconInfo();
    ASSERT_GT(icon, 0);
    EXPECT_EQ(tool().messageBox("Note", "Saved", MBB_OK, TMBT_INFO, 3000, -1, -1), 0);
    const int note = gui().getPanelFocus();
    ASSERT_GT(note, 0);
    // 2999 ms after the first update the box is still open. The loop below then steps 50 ms at a
    // time and caps the wait at 2000 ms, so the test cannot spin forever if the box never closes.
    tick();
    advanceMs(2999);
    tick();
    EXPECT_NE(gui().getPanel(note), nullptr);
    int waitedMs = 0;
    while (gui().getPanel(note) && waitedMs < 2000) {
        advanceMs(50);
        waitedMs += 50;
        tick();
    }
    EXPECT_EQ(gui().getPanel(note), nullptr);
    // 650 ms bounds the fade-out that follows the 3000 ms time to live.
    EXPECT_LE(waitedMs, 650) << "closed once its fade-out after the time to live is over";
    EXPECT_EQ(gui().getCount(), before);
    EXPECT_NE(images().get(icon), nullptr) << "the shared icon survives the box that borrowed it";
    EXPECT_EQ(gui().getIconInfo(), icon);

    // The game's panel id goes in as the sixth argument. The box builds inside that panel, leaves
    // its 250 width alone and leaves it hidden with the OK widget still in place after the answer.
    Panel& mine = makePanel("mine", 20, 20, 250, 150);
    pushPress(SDLK_O);
    EXPECT_EQ(tool().messageBox("T", "Here", MBB_OK, TMBT_INFO, 0, int(mine.getID()), -1), MBB_OK);
    EXPECT_EQ(gui().getPanel(int(mine.getID())), &mine) << "a game's panel is not closed";
    EXPECT_EQ(mine.baseWidget()->getWidth(), 250);
    EXPECT_EQ(mine.baseWidget()->status(), WST_HIDDEN);
    EXPECT_NE(mine.getWidget(MBB_OK), nullptr);
}

} // namespace
