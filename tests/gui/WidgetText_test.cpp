// Text boxes and list boxes: editing keys, the line and item operations, scrolling, sorted
// insertion, selection by key and click, and the clip rectangle they leave behind.
#include "GUIFixture.h"

#include "gui/WidgetPrivate.h"

#include <SDL3/SDL_clipboard.h>

#include <functional>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Each textBox call builds a new panel. m_count gives each one a distinct name, so several boxes
// can exist within one test.
class WidgetTextTest : public GUITest
{
protected:
    // A text box of 120x60 (4 lines of the test font inside margins of 3) at (10, 10), cursor over it.
    WidgetTextBox& textBox(bool multi, bool readOnly = false)
    {
        Panel& panel = makePanel(("p" + std::to_string(m_count++)).c_str(), 0, 0, 300, 200);
        EXPECT_EQ(panel.createWidget("t", WT_TEXTBOX, 1), 0);
        auto& box = static_cast<WidgetTextBox&>(*panel.getWidget(1));
        box.setFeatures(WF_MULTILINE, multi);
        box.setFeatures(WF_READONLY, readOnly);
        box.setFont(testFont(), eWidgetState(-1));
        box.setSize(120, 60);
        box.setPosition({ 10, 0 }, { 10, 0 });
        box.setText("", {}, {});
        // (20, 20) lies inside the box, which spans 10..130 by 10..70. The tick applies the hover,
        // and a hovered box takes the keys sent by key().
        moveMouse(20, 20);
        tick();
        return box;
    }
    // The text event goes straight to gui().update rather than through the SDL queue, so the
    // borrowed string only has to live for the call.
    void typeText(const char* text)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = SDL_GetWindowID(window);
        e.text.text = text;
        gui().update(&e);
    }
    static std::vector<std::string> linesOf(const Widget& box)
    {
        std::vector<std::string> out;
        // Lines are numbered from 1.
        for (int i = 1; i <= box.getLineCount(); ++i)
            out.emplace_back(box.getLine(i).c_str());
        return out;
    }

private:
    int m_count = 0;
};

TEST_F(WidgetTextTest, EditingKeys)
{
    struct Case {
        const char* label;
        bool multi, readOnly;
        std::vector<std::string> start;
        int line, column;
        std::vector<SDL_Keycode> keys; // 0 types "x"
        std::vector<std::string> lines;
        int caretLine, caretColumn;
    };
    const Case cases[] = {
        { "type, left, type", true, false, { "ab" }, 1, 3, { SDLK_LEFT, 0 }, { "axb" }, 1, 3 },
        { "home, delete", true, false, { "axb" }, 1, 3, { SDLK_HOME, SDLK_DELETE }, { "xb" }, 1, 1 },
        { "backspace joins", true, false, { "ab", "cd" }, 2, 1, { SDLK_BACKSPACE }, { "abcd" }, 1, 3 },
        { "delete joins", true, false, { "ab", "cd" }, 1, 3, { SDLK_DELETE }, { "abcd" }, 1, 3 },
        { "return splits", true, false, { "abcd" }, 1, 3, { SDLK_RETURN }, { "ab", "cd" }, 2, 1 },
        { "return in one line", false, false, { "abcd" }, 1, 3, { SDLK_RETURN }, { "abcd" }, 1, 3 },
        { "read-only moves only", true, true, { "ab" }, 1, 1, { SDLK_END, 0, SDLK_BACKSPACE }, { "ab" }, 1, 3 },
        // "\xC3\xA9" is one two-byte character: the caret and the deletes never split it. Columns
        // of the start are reached by Right presses, so they count characters.
        { "backspace a character", true, false,
            { "a\xC3\xA9"
              "b" },
            1, 3, { SDLK_BACKSPACE }, { "ab" }, 1, 2 },
        { "delete a character", true, false,
            { "a\xC3\xA9"
              "b" },
            1, 2, { SDLK_DELETE }, { "ab" }, 1, 2 },
        { "type after a character", true, false,
            { "\xC3\xA9"
              "b" },
            1, 2, { 0 },
            { "\xC3\xA9"
              "xb" },
            1, 4 },
        { "left over a character", true, false, { "a\xC3\xA9" }, 1, 3, { SDLK_LEFT, 0 }, { "ax\xC3\xA9" }, 1, 3 },
        { "down lands before a character", true, false, { "abc", "\xC3\xA9\xC3\xA9" }, 1, 2, { SDLK_DOWN, 0 },
            { "abc", "x\xC3\xA9\xC3\xA9" }, 2, 2 },
    };
    // The caret is placed by pressing Down line - 1 times, then Home, then Right column - 1 times,
    // so column 1 is the start of a line and start columns count characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WidgetTextBox& box = textBox(c.multi, c.readOnly);
        box.setLine(1, c.start[0].c_str());
        for (size_t i = 1; i < c.start.size(); ++i)
            box.appendLine(c.start[i].c_str());
        for (int i = 1; i < c.line; ++i)
            key(SDL_EVENT_KEY_DOWN, SDLK_DOWN);
        key(SDL_EVENT_KEY_DOWN, SDLK_HOME);
        for (int i = 1; i < c.column; ++i)
            key(SDL_EVENT_KEY_DOWN, SDLK_RIGHT);
        for (SDL_Keycode k : c.keys) {
            if (k == 0)
                typeText("x");
            else
                key(SDL_EVENT_KEY_DOWN, k);
        }
        EXPECT_EQ(linesOf(box), c.lines);
        int line = 0, column = 0;
        // Reported columns count bytes. After "\xC3\xA9" and a typed x, the caret sits at byte 4.
        // In the Down case, column 2 of "abc" lands at byte 1 of the next line rather than inside
        // its first two-byte character.
        box.getCaret(&line, &column);
        EXPECT_EQ(line, c.caretLine);
        EXPECT_EQ(column, c.caretColumn);
        // Closing the panel here keeps this box from taking the next case's events.
        gui().close(0);
    }

    WidgetTextBox& box = textBox(true);
    SDL_SetClipboardText("p\nq");
    SDL_Event paste;
    SDL_zero(paste);
    paste.type = SDL_EVENT_KEY_DOWN;
    paste.key.windowID = SDL_GetWindowID(window);
    paste.key.key = SDLK_V;
    paste.key.mod = SDL_KMOD_LCTRL;
    // Ctrl+V goes straight to the GUI and pastes the clipboard's "p\nq".
    gui().update(&paste);
    EXPECT_EQ(box.getLineCount(), 1) << "a pasted line feed stays inside the line";
    typeText("r\ns");
    EXPECT_EQ(box.getLineCount(), 1);
    EXPECT_EQ(std::string(box.getLine(1).c_str()).find('\n'), std::string::npos)
        << "typed text keeps no line feed that a saved block would split on";
    EXPECT_EQ(key(SDL_EVENT_KEY_DOWN, SDLK_LEFT), 1) << "a hovered box consumes keys";
}

TEST_F(WidgetTextTest, LineOperationsBySingleAndMultiLine)
{
    WidgetTextBox& single = textBox(false);
    EXPECT_EQ(single.appendLine("x"), -1);
    EXPECT_EQ(single.insertLine(1, "x"), -1);
    EXPECT_EQ(single.setLine(9, "one"), 0);
    EXPECT_EQ(single.getLine(5), "one");
    EXPECT_EQ(single.getLineCount(), 1);

    WidgetTextBox& multi = textBox(true);
    multi.setLine(1, "a");
    // appendLine returns the new line count. insertLine puts the text before the given line and
    // appends when the number is past the end, while setLine past the end returns -1.
    EXPECT_EQ(multi.appendLine("c"), 2);
    EXPECT_EQ(multi.insertLine(0, "x"), -1);
    EXPECT_EQ(multi.insertLine(2, "b"), 0);
    EXPECT_EQ(multi.insertLine(99, "d"), 0);
    EXPECT_EQ(linesOf(multi), (std::vector<std::string> { "a", "b", "c", "d" }));
    EXPECT_EQ(multi.setLine(5, "x"), -1);
    string joined;
    multi.getText(joined, 0);
    EXPECT_EQ(joined, "a\nb\nc\nd");
    for (int i = 0; i < 4; ++i)
        multi.removeLine(1);
    EXPECT_EQ(linesOf(multi), (std::vector<std::string> { "" })) << "never without a line";
    EXPECT_EQ(multi.getLine(5), "");
}

TEST_F(WidgetTextTest, ScrollingFollowsTheCaret)
{
    WidgetTextBox& box = textBox(true);
    int visible = 0;
    box.getVisibleItems(nullptr, &visible);
    // 60 pixels less the two margins of 3 leave room for four 12-pixel lines.
    EXPECT_EQ(visible, 4);
    for (int i = 2; i <= 10; ++i)
        box.appendLine(std::to_string(i).c_str());
    for (int i = 1; i < 7; ++i)
        key(SDL_EVENT_KEY_DOWN, SDLK_DOWN);
    int first = -1, x = 1234;
    box.getScroll(&x, &first);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(x, 1234) << "x is left alone";
    key(SDL_EVENT_KEY_DOWN, SDLK_PAGEDOWN);
    box.getScroll(nullptr, &first);
    // With 10 lines and 4 visible, 6 is the last first index, so Page Down stops there and
    // setScroll(0, 100) is held to it as well.
    EXPECT_EQ(first, 6);
    key(SDL_EVENT_KEY_DOWN, SDLK_PAGEUP);
    box.getScroll(nullptr, &first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(box.setScroll(0, 0), -1);
    box.setScroll(0, 100);
    box.getScroll(nullptr, &first);
    EXPECT_EQ(first, 6);

    // A click on the second shown line puts the caret there, past its end.
    click(20, 10 + 3 + 12 + 5);
    int line = 0, column = 0;
    box.getCaret(&line, &column);
    EXPECT_EQ(line, 8);
    EXPECT_EQ(column, 2);
}

TEST_F(WidgetTextTest, ABoxMadeSingleLineKeepsItsCaretOnTheLineItEdits)
{
    struct Case {
        const char* label;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "down twice",
            [&] {
                key(SDL_EVENT_KEY_DOWN, SDLK_DOWN);
                key(SDL_EVENT_KEY_DOWN, SDLK_DOWN);
            } },
        { "a click on the third row", [&] { click(20, 10 + 3 + 2 * 12 + 5); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WidgetTextBox& box = textBox(true);
        box.setLine(1, "one");
        box.appendLine("two");
        box.appendLine("three");
        box.setFeatures(WF_MULTILINE, false);
        c.act();
        int line = 0, column = 0;
        box.getCaret(&line, &column);
        EXPECT_EQ(line, 1);
        EXPECT_LE(column, 4);
        key(SDL_EVENT_KEY_DOWN, SDLK_END);
        typeText("!");
        box.setFeatures(WF_MULTILINE, true);
        EXPECT_EQ(linesOf(box), (std::vector<std::string> { "one!", "two", "three" }));
        gui().close(0); // the next box takes the events
    }
}

TEST_F(WidgetTextTest, ListBoxSortsSelectsAndAnnounces)
{
    Panel& panel = makePanel("p", 0, 0, 300, 200);
    ASSERT_EQ(panel.createWidget("l", WT_LISTBOX, 1), 0);
    Widget& list = *panel.getWidget(1);
    list.setFont(testFont(), eWidgetState(-1));
    list.setSize(100, 60);
    list.setPosition({ 0, 0 }, { 0, 0 });
    // A new list holds one item and has it selected.
    EXPECT_EQ(list.getSelectedItem(nullptr), 1) << "a new list selects its one item";
    list.setFeatures(WF_AUTOSORT, true);
    list.clearItems();
    EXPECT_EQ(list.getSelectedItem(nullptr), -1);

    // Hovering the list lets the keys reach it.
    moveMouse(10, 10);
    tick();
    key(SDL_EVENT_KEY_DOWN, SDLK_HOME);
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 0u) << "an empty list announces nothing";

    struct Add {
        const char* text;
        int position;
    };
    // Insertion keeps byte order, so "B" goes before "a". An equal text goes after its match: the
    // second "a" lands at 3, which gives B, a, a, b.
    for (const Add& a : { Add { "b", 1 }, { "a", 1 }, { "B", 1 }, { "a", 3 } })
        EXPECT_EQ(list.addItem(a.text), a.position) << a.text;
    EXPECT_EQ(list.getRange(), 4);

    EXPECT_EQ(list.selectItem(3), 0);
    // Removing "B" shifts the selected second "a" from 3 to 2. Removing item 2 then takes the
    // selected item itself, which leaves a and b and no selection.
    list.removeItem(1);
    string item;
    EXPECT_EQ(list.getSelectedItem(&item), 2) << "the selection moves down with the items above";
    EXPECT_EQ(item, "a");
    list.removeItem(2);
    EXPECT_EQ(list.getSelectedItem(nullptr), -1) << "removing the selected item clears it";
    EXPECT_EQ(list.selectItem(9), -1);

    // A click below the last of the two items picks the last item.
    click(10, 50); // below the last of the two items left
    EXPECT_EQ(list.getValue(), 2);
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 2u) << "the click and the selection";
    key(SDL_EVENT_KEY_DOWN, SDLK_UP);
    EXPECT_EQ(list.getValue(), 1);
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 1u);
}

TEST_F(WidgetTextTest, DrawingLeavesTheClipAsItWas)
{
    WidgetTextBox& box = textBox(true);
    box.setLine(1, "ab");
    SDL_Rect clip { 1, 2, 30, 40 };
    screen->setClipRect(&clip);
    // Rendering restores the caller's clip rectangle when it is done.
    EXPECT_EQ(box.render(0, -1), 0);
    SDL_Rect after {};
    ASSERT_TRUE(screen->getClipRect(&after));
    EXPECT_EQ(after.x, 1);
    EXPECT_EQ(after.w, 30);
    screen->setClipRect(nullptr);
    drawFrame();
    EXPECT_FALSE(screen->getClipRect(&after));
    // The box is at 10 with a margin of 3, and each glyph cell starts with one clear column, so
    // the first ink is 2 pixels further in.
    EXPECT_EQ(renderedPixel(10 + 3 + 2, 10 + 3 + 5), (Pixel { 255, 255, 255 })) << "the first glyph's ink";
}

} // namespace
