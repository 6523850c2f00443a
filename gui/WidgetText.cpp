// The text box and the list box: lines and items, caret and selection keys, scrolling, clipboard,
// clicks, and clipped drawing.
#include "gui/WidgetPrivate.h"

#include "ConfigMgr.h"
#include "Font.h"
#include "GFX.h"
#include "Image.h"
#include "Log.h"
#include "Screen.h"
#include "gui/GUIInternal.h"

#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {
// Returned when a request is turned down; update also compares the base step's result with it to
// stop early.
constexpr int kRefused = -1;
constexpr int kNoScreen = -1790;
constexpr int kNoSelectedFont = -1789;
constexpr int kTop = 0, kRight = 1, kBottom = 2, kLeft = 3;
constexpr int kBlinkMs = 500;
// Pixels kept free between the caret and the right edge of the inner area when render scrolls the
// text sideways.
constexpr int kScrollLead = 8;
// One background colour per skin state, in the order of the widget's skins, handed to
// setStateColors at construction.
constexpr StateColors kTextBoxColors
    = { { 200, 200, 195 }, { 190, 190, 190 }, { 190, 190, 190 }, { 116, 194, 116 }, { 198, 197, 201 } };
constexpr StateColors kListBoxColors
    = { { 200, 200, 195 }, { 190, 190, 190 }, { 190, 190, 190 }, { 51, 153, 255 }, { 198, 197, 201 } };

// Construction defaults shared by both boxes. Copying the box size into the text area leaves the
// margins as the only thing that shrinks the area where lines are drawn.
void textDefaults(Widget& widget, const StateColors& colors)
{
    setStateColors(widget, colors);
    widget.setBorderColor(
        kKindBorderBlue[0], kKindBorderBlue[1], kKindBorderBlue[2], kKindBorderBlue[3], eWidgetState(-1));
    widget.setBorderCorner(2, eWidgetState(-1));
    Widget::PIMPL& p = widget.impl();
    p.textW = p.w; // the text area is the whole box
    p.textH = p.h;
}

// Checks both the modifiers recorded in the event and the live keyboard state, so either Ctrl key
// counts even when one of them misses it.
bool ctrlHeld(const SDL_Event& event)
{
    return (event.key.mod | SDL_GetModState()) & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL);
}

// The drawing and clipping rectangle inside the margins, from the absolute text origin; for
// example absTextX 10, left and right margins 3 and w 100 give x 13 and width 94.
SDL_Rect innerArea(const Widget::PIMPL& p)
{
    return { p.absTextX + p.margins[kLeft], p.absTextY + p.margins[kTop], p.w - p.margins[kLeft] - p.margins[kRight],
        p.h - p.margins[kTop] - p.margins[kBottom] };
}

// Lines and items are stored one per "\n"-ended line in the archive block: a line break inside one
// would split it on loading, so it becomes a space.
string oneLine(string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Orders by unsigned bytes through memcmp, so the result depends on neither the locale nor the
// sign of char; a prefix comes first, so "ab" sorts before "abc".
bool byteLess(const string& a, const string& b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c < 0 || (c == 0 && a.size() < b.size());
}
} // namespace

// --- Text box ------------------------------------------------------------------------------------

WidgetTextBox::WidgetTextBox(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    impl().type = WT_TEXTBOX;
    textDefaults(*this, kTextBoxColors);
    // The box starts with one line, and the code below keeps at least one, so front() and index 0
    // can be used without a size check.
    m_lines.push_back(kindText("TextBox_0x", id));
}

namespace {
// The height of one line of the box's font and how many whole lines fit inside its margins.
int linesThatFit(const Widget::PIMPL& p, int& lineHeight)
{
    // Without a font the line height is 0 and no line fits. With h 100, margins 3 and 3 and a
    // 16-pixel font, the inner height is 94 and 5 whole lines fit. A negative inner height counts
    // as 0.
    const Font* font = p.skinFont(-1);
    lineHeight = font ? font->getHeight() : 0;
    const int inner = p.h - p.margins[kTop] - p.margins[kBottom];
    return lineHeight > 0 ? std::max(inner, 0) / lineHeight : 0;
}
} // namespace

// The geometry setters of the text box and the list box: the base step, then the text area covers
// the whole box again and the lines that fit are counted again.
struct LineBoxGeometry {
    // The base step runs first so that p.w and p.h hold the size it accepted; the text area and
    // the line counts then follow that size, and the base step's code is passed on.
    template <class Box> static int setSize(Box& box, int w, int h)
    {
        const int code = box.Widget::setSize(w, h);
        Widget::PIMPL& p = box.impl();
        p.textW = p.w;
        p.textH = p.h;
        box.calcVars();
        return code;
    }
    template <class Box> static int setMargin(Box& box, int top, int right, int bottom, int left)
    {
        // The base step's result is not looked at: this always reports 0 once the lines are
        // counted again.
        box.Widget::setMargin(top, right, bottom, left);
        box.calcVars();
        return 0;
    }
    template <class Box> static int setFont(Box& box, int fontId, eWidgetState state)
    {
        const int code = box.Widget::setFont(fontId, state);
        box.calcVars();
        return code;
    }
};

WidgetTextBox::~WidgetTextBox() = default;

bool WidgetTextBox::multiline() const { return impl().features & WF_MULTILINE; }

void WidgetTextBox::calcVars() { m_visibleLines = linesThatFit(impl(), m_lineHeight); }

int WidgetTextBox::setSize(int w, int h) { return LineBoxGeometry::setSize(*this, w, h); }

int WidgetTextBox::setMargin(int top, int right, int bottom, int left)
{
    return LineBoxGeometry::setMargin(*this, top, right, bottom, left);
}

int WidgetTextBox::setFont(int fontId, eWidgetState state) { return LineBoxGeometry::setFont(*this, fontId, state); }

// A disabled box ignores this and still reports 0. Otherwise every line is replaced by one, and
// the caret and the view go back to the start; the positions are ignored.
int WidgetTextBox::setText(const string& text, const Position&, const Position&)
{
    if (impl().status == WST_DISABLED)
        return 0;
    m_lines.assign(1, oneLine(text));
    m_cursorLine = m_cursorColumn = 1;
    m_shownLine = m_shownColumn = 1;
    m_firstVisible = 0;
    calcVars();
    return 0;
}

// A single-line box reports only its first line, even when it keeps more; a multi-line box joins
// its lines with "\n" and adds no trailing break.
int WidgetTextBox::getText(string& out, int) const
{
    if (!multiline()) {
        out = m_lines.front();
        return 0;
    }
    out.clear();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += m_lines[i];
    }
    return 0;
}

int WidgetTextBox::appendText(const string& text)
{
    if (impl().status == WST_DISABLED)
        return 0;
    if (!multiline()) {
        m_lines.front() += oneLine(text);
    } else {
        // The caret line is clamped first, so an out-of-range caret still picks a stored line.
        m_cursorLine = std::clamp(m_cursorLine, 1, int(m_lines.size()));
        m_lines[size_t(m_cursorLine - 1)] += oneLine(text);
    }
    calcVars();
    return 0;
}

int WidgetTextBox::getLineCount() const { return multiline() ? int(m_lines.size()) : 1; }

string WidgetTextBox::getLine(int line) const
{
    if (!multiline())
        return m_lines.front();
    return line < 1 || line > int(m_lines.size()) ? string() : m_lines[size_t(line - 1)];
}

// Returns the number of the new last line, or refuses on a single-line box.
int WidgetTextBox::appendLine(const string& text)
{
    if (impl().status == WST_DISABLED)
        return 0;
    if (!multiline())
        return kRefused;
    m_lines.push_back(oneLine(text));
    calcVars();
    return int(m_lines.size());
}

int WidgetTextBox::setLine(int line, const string& text)
{
    if (impl().status == WST_DISABLED)
        return 0;
    if (!multiline()) {
        m_lines.front() = oneLine(text);
    } else {
        if (line < 1 || line > int(m_lines.size()))
            return kRefused;
        m_lines[size_t(line - 1)] = oneLine(text);
    }
    calcVars();
    return 0;
}

int WidgetTextBox::insertLine(int line, const string& text)
{
    if (impl().status == WST_DISABLED)
        return 0;
    if (line < 1 || !multiline())
        return kRefused;
    const size_t at = std::min(size_t(line - 1), m_lines.size());
    m_lines.insert(m_lines.begin() + ptrdiff_t(at), oneLine(text));
    calcVars();
    return 0;
}

// A single-line box clears its text but keeps the line. Removing the only line leaves one empty
// line, and the caret is pulled back inside the shorter list.
int WidgetTextBox::removeLine(int line)
{
    if (impl().status == WST_DISABLED)
        return 0;
    if (!multiline()) {
        m_lines.front().clear();
    } else {
        if (line < 1 || line > int(m_lines.size()))
            return kRefused;
        m_lines.erase(m_lines.begin() + (line - 1));
        if (m_lines.empty())
            m_lines.emplace_back();
        m_cursorLine = std::clamp(m_cursorLine, 1, int(m_lines.size()));
    }
    calcVars();
    return 0;
}

// The value of a text box is the caret line; its range is the number of stored lines.
int WidgetTextBox::getValue() const { return m_cursorLine; }
int WidgetTextBox::getRange() const { return int(m_lines.size()); }

// dy scrolls relative to the first shown line and x is ignored. The clamp keeps the last page
// full: with 10 lines and 4 shown, the first shown line can be 0..6, so 5 + 3 gives 6.
int WidgetTextBox::setScroll(int, int dy)
{
    if (dy == 0)
        return kRefused;
    const int last = std::max(0, int(m_lines.size()) - m_visibleLines);
    m_firstVisible = std::clamp(m_firstVisible + dy, 0, last);
    return 0;
}

int WidgetTextBox::getScroll(int*, int* y) const
{
    if (y)
        *y = m_firstVisible;
    return 0;
}

int WidgetTextBox::getVisibleItems(int*, int* count) const
{
    if (count)
        *count = m_visibleLines;
    return 0;
}

void WidgetTextBox::getCaret(int* line, int* column) const
{
    if (line)
        *line = m_cursorLine;
    if (column)
        *column = m_cursorColumn;
}

// Navigation keys run first and still work in a read-only box; editing keys follow. Clearing
// *follow tells update not to pull the view back to the caret. Every path returns 0.
int WidgetTextBox::handleKey(const SDL_Event& event, bool* follow)
{
    const int count = int(m_lines.size());
    // The caret line is clamped to the stored lines before it is used as an index.
    string* line = &m_lines[size_t(std::clamp(m_cursorLine, 1, count) - 1)];
    const int length = int(line->size());
    switch (event.key.key) {
    case SDLK_HOME:
        m_cursorColumn = 1;
        return 0;
    case SDLK_END:
        m_cursorColumn = length + 1;
        return 0;
    // Page keys only move the view and leave the caret alone, so follow is cleared; otherwise
    // update would scroll straight back to the caret.
    case SDLK_PAGEUP:
        m_firstVisible = 0;
        *follow = false;
        return 0;
    case SDLK_PAGEDOWN:
        m_firstVisible = std::max(0, count - m_visibleLines);
        *follow = false;
        return 0;
    // The caret steps over whole UTF-8 characters, so typing never lands inside one.
    case SDLK_RIGHT:
        if (m_cursorColumn <= length)
            m_cursorColumn += int(GUIInternal::nextCharLength(*line, size_t(m_cursorColumn - 1)));
        return 0;
    case SDLK_LEFT:
        if (m_cursorColumn > 1) {
            // The column is first clamped to just past the line's end, in case the caret was left
            // beyond a shorter line.
            const size_t at = size_t(std::min(m_cursorColumn, length + 1) - 1);
            m_cursorColumn = at > 0 ? int(at - GUIInternal::previousCharLength(*line, at)) + 1 : 1;
        }
        return 0;
    case SDLK_DOWN:
        if (m_cursorLine < count)
            ++m_cursorLine;
        return 0;
    case SDLK_UP:
        if (m_cursorLine > 1)
            --m_cursorLine;
        return 0;
    default:
        break;
    }
    // In a read-only box the navigation above is all a key can do.
    if (impl().features & WF_READONLY) {
        *follow = false;
        return 0;
    }
    const size_t col = size_t(std::clamp(m_cursorColumn, 1, length + 1) - 1);
    switch (event.key.key) {
    case SDLK_BACKSPACE:
        // At column 1 the line joins the one above, and the caret goes to the old end of that
        // line: "ab" above "cd" gives "abcd" with the caret at column 3.
        if (col == 0 && m_cursorLine > 1) {
            string& previous = m_lines[size_t(m_cursorLine - 2)];
            m_cursorColumn = int(previous.size()) + 1;
            previous += *line;
            m_lines.erase(m_lines.begin() + (m_cursorLine - 1));
            --m_cursorLine;
        } else if (col > 0) {
            const size_t n = GUIInternal::previousCharLength(*line, col);
            line->erase(col - n, n);
            m_cursorColumn = int(col - n) + 1;
        }
        return 0;
    case SDLK_DELETE:
        // Inside the line one whole character is removed; at the end of the line the next line is
        // pulled up onto this one.
        if (col < line->size())
            line->erase(col, GUIInternal::nextCharLength(*line, col));
        else if (m_cursorLine < count) {
            *line += m_lines[size_t(m_cursorLine)];
            m_lines.erase(m_lines.begin() + m_cursorLine);
        }
        return 0;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // Enter splits the line at the caret and moves the caret to the start of the new line; a
        // single-line box ignores it.
        if (multiline()) {
            string rest = line->substr(col);
            line->erase(col);
            m_lines.insert(m_lines.begin() + m_cursorLine, rest);
            ++m_cursorLine;
            m_cursorColumn = 1;
        }
        return 0;
    case SDLK_V:
        // Pasted text gets its line breaks turned into spaces and is inserted at the caret. SDL
        // allocates the clipboard copy, so it is released with SDL_free. Without Ctrl the key
        // falls through and counts as unhandled.
        if (ctrlHeld(event)) {
            if (char* clip = SDL_GetClipboardText()) {
                const string pasted = oneLine(clip);
                SDL_free(clip);
                line->insert(col, pasted);
                m_cursorColumn += int(pasted.size());
            }
            return 0;
        }
        break;
    case SDLK_C:
        if (ctrlHeld(event)) {
            // Ctrl+C copies the whole caret line; there is no selection to copy.
            SDL_SetClipboardText(line->c_str());
            return 0;
        }
        break;
    default:
        break;
    }
    *follow = false;
    return 0;
}

// The base step handles hover, press and the shortcut key state first; if it refuses or reports no
// events, nothing here runs. Keys, text and the wheel are taken only while the box is hovered or
// pressed; a finished click (WS_ACTION) places the caret.
int WidgetTextBox::update(SDL_Event* event, int avail)
{
    int result = Widget::update(event, avail);
    if (result == kRefused || (result & WUR_NO_EVENTS))
        return result;
    runShortcutAndCallback(event);
    PIMPL& p = impl();
    const Font* font = p.skinFont(-1);
    bool follow = true;
    if (p.state == WS_HOVERED || p.state == WS_PRESSED) {
        result |= WUR_INPUT_USED;
        switch (event->type) {
        case SDL_EVENT_KEY_DOWN:
            handleKey(*event, &follow);
            break;
        case SDL_EVENT_TEXT_INPUT:
            // Typed text goes in at the clamped caret column, line breaks become spaces, and the
            // caret moves to just after it.
            if (!(p.features & WF_READONLY) && event->text.text) {
                string& line = m_lines[size_t(std::clamp(m_cursorLine, 1, int(m_lines.size())) - 1)];
                const size_t col = size_t(std::clamp(m_cursorColumn, 1, int(line.size()) + 1) - 1);
                const string inserted = oneLine(event->text.text);
                line.insert(col, inserted);
                m_cursorColumn = int(col + inserted.size()) + 1;
            } else {
                follow = false;
            }
            break;
        case SDL_EVENT_MOUSE_WHEEL:
            // One wheel notch scrolls one line; the view is not pulled back to the caret.
            if (event->wheel.y > 0)
                setScroll(0, -1);
            else if (event->wheel.y < 0)
                setScroll(0, 1);
            follow = false;
            break;
        default:
            follow = false;
            break;
        }
    } else if (p.state == WS_ACTION) {
        // The click is consumed here: going back to hovered keeps the next update from handling
        // the same action again.
        p.state = WS_HOVERED;
        follow = false;
        // Click offsets from the top-left corner inside the margins.
        const float dx = event->button.x - float(p.absX) - float(p.margins[kLeft]);
        const float dy = event->button.y - float(p.absY) - float(p.margins[kTop]);
        const bool mouseUp = event->type == SDL_EVENT_MOUSE_BUTTON_UP;
        if (mouseUp && dx >= 0 && dy >= 0 && dx <= float(p.w - p.margins[kLeft] - p.margins[kRight])
            && dy <= float(p.h - p.margins[kTop] - p.margins[kBottom]) && m_lineHeight > 0) {
            follow = true;
            m_cursorLine = std::clamp(m_firstVisible + int(dy) / m_lineHeight + 1, 1, getLineCount());
            const string& line = m_lines[size_t(m_cursorLine - 1)];
            // The pixel is shifted by the horizontal scroll because lines are drawn that far to
            // the left; when the font finds no character, the caret goes to the end of the line.
            const int at = font ? font->getCursorPositionByPixel(line, int(dx) + m_hScroll) : -1;
            m_cursorColumn = at >= 0 ? at + 1 : int(line.size()) + 1;
        }
    } else {
        follow = false;
    }

    // A box of one line edits its first line only, whatever other lines it keeps for when it is
    // made multi-line again: keys and clicks leave the caret there.
    m_cursorLine = std::clamp(m_cursorLine, 1, getLineCount());
    const string& line = m_lines[size_t(m_cursorLine - 1)];
    m_cursorColumn = std::clamp(m_cursorColumn, 1, int(line.size()) + 1);
    // A caret taken to another line, or placed by a click, sits before a whole character.
    while (m_cursorColumn > 1 && m_cursorColumn <= int(line.size())
        && (static_cast<unsigned char>(line[size_t(m_cursorColumn - 1)]) & 0xC0) == 0x80)
        --m_cursorColumn;
    // Render draws the caret from these copies.
    m_shownLine = m_cursorLine;
    m_shownColumn = m_cursorColumn;
    // The pixel width of the text before the caret; render uses it to work out the horizontal
    // scroll.
    m_caretX = font ? std::max(0, font->getWidth(line, m_cursorColumn - 1)) : 0;
    m_textWidth = p.w - p.margins[kLeft] - p.margins[kRight];
    if (follow && m_visibleLines > 0) {
        if (m_cursorLine > m_firstVisible + m_visibleLines)
            m_firstVisible = m_cursorLine - m_visibleLines;
        else if (m_cursorLine <= m_firstVisible)
            m_firstVisible = m_cursorLine - 1;
    }
    // The caret is on for the first 500 ms of each second of the clock.
    m_caretOn = GUIInternal::ticksMs() % 1000 < uint64_t(kBlinkMs) ? 1 : 0;
    return result;
}

// The horizontal scroll is worked out here from the caret pixel left by the last update, before
// any line is drawn.
int WidgetTextBox::render(int screenId, int alpha)
{
    if (Widget::render(screenId, alpha) != 0)
        return kRefused;
    PIMPL& p = impl();
    Screen* screen = GUIInternal::findScreen(screenId);
    if (!screen)
        return kNoScreen;
    Font* font = p.skinFont(-1);
    if (!font)
        return RC_NO_SUCH_OBJECT;
    // The alpha is set on the font's glyph image, so the text fades with the widget.
    if (ImageMgr* images = GUIInternal::images()) {
        if (Image* strip = images->get(font->getImage()))
            strip->setAlphaMod(p.effectiveAlpha(alpha));
    }
    // With a 100-pixel text width, scroll 0 and the caret at 95, 95 >= 92, so the scroll becomes
    // 95 - 100 + 8 = 3. A caret left of the scroll brings the scroll back to it.
    if (m_textWidth > 0 && m_caretX >= m_textWidth + m_hScroll - kScrollLead)
        m_hScroll = m_caretX - m_textWidth + kScrollLead;
    else if (m_caretX < m_hScroll)
        m_hScroll = m_caretX;
    const SDL_Rect area = innerArea(p);
    // The clip object lives until render returns, so every line below is cut at the inner area.
    GUIInternal::ClipScope clip(*screen, area);
    // Relies on the numeric order of the states: the caret shows only from hovered through action,
    // and only while the blink is on.
    const bool caretShown = m_caretOn == 1 && p.state >= WS_HOVERED && p.state <= WS_ACTION;
    for (int i = 0; i < m_visibleLines && m_firstVisible + i < int(m_lines.size()); ++i) {
        const int index = m_firstVisible + i;
        // Each line sits one line height below the previous one and is shifted left by the
        // horizontal scroll.
        font->setPosition(Position { float(area.x - m_hScroll), 0 }, Position { float(area.y + i * m_lineHeight), 0 });
        const bool here = index + 1 == m_shownLine;
        // Only the caret's line gets the caret flag and its 0-based column; other lines get -1.
        font->render(m_lines[size_t(index)], here && caretShown ? 1 : 0, here ? m_shownColumn - 1 : -1, screenId);
    }
    return 0;
}

// Logs the box and each of its lines; it reports true even when there is no log.
bool WidgetTextBox::info(int mode)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = impl();
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- TextBox id %#4x '%s':\n", p.id, p.name.c_str());
    log->pushIndent(2);
    Widget::info(mode);
    log->msg(LL_INFO, "Margins (top %d - left %d - bottom %d - right %d)\n", p.margins[kTop], p.margins[kLeft],
        p.margins[kBottom], p.margins[kRight]);
    log->msg(LL_INFO, "Text lines %d - Cursor (%d,%d) - Multiline %s - ReadOnly %s\n", int(m_lines.size()),
        m_cursorLine, m_cursorColumn, multiline() ? "Yes" : "No", (p.features & WF_READONLY) ? "Yes" : "No");
    for (const string& line : m_lines)
        log->msg(LL_INFO, "'%s'\n", line.c_str());
    log->popIndent();
    return true;
}

// --- List box ------------------------------------------------------------------------------------

WidgetListBox::WidgetListBox(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    // The value is the selected item, numbered from 1, with 0 for none; a new list selects its one
    // default item.
    impl().type = WT_LISTBOX;
    textDefaults(*this, kListBoxColors);
    m_items.push_back(kindText("ListBox_0x", id));
    impl().value = 1;
}

WidgetListBox::~WidgetListBox() = default;

void WidgetListBox::calcVars() { m_visibleItems = linesThatFit(impl(), m_itemHeight); }

int WidgetListBox::setSize(int w, int h) { return LineBoxGeometry::setSize(*this, w, h); }

int WidgetListBox::setMargin(int top, int right, int bottom, int left)
{
    return LineBoxGeometry::setMargin(*this, top, right, bottom, left);
}

int WidgetListBox::setFont(int fontId, eWidgetState state) { return LineBoxGeometry::setFont(*this, fontId, state); }

// A list box has no text of its own: its content is its items.
int WidgetListBox::setText(const string&, const Position&, const Position&) { return kRefused; }
int WidgetListBox::getText(string&, int) const { return kRefused; }

// Returns the 1-based position of the new item. Without autosort the item is appended.
int WidgetListBox::addItem(const string& text)
{
    if (impl().status == WST_DISABLED)
        return 0;
    calcVars();
    if (!(impl().features & WF_AUTOSORT)) {
        m_items.push_back(oneLine(text));
        return int(m_items.size());
    }
    // After every item that is not greater: equal items keep their order of arrival.
    const string item = oneLine(text);
    // upper_bound assumes the items are already in byteLess order. With "a", "b", "b", "c", adding
    // "b" lands at index 3, after both "b"s, and 4 is returned.
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), item, byteLess);
    const auto placed = m_items.insert(at, item);
    return int(placed - m_items.begin()) + 1;
}

// Items are numbered from 1; a number past the end appends, and a number below 1 is refused.
int WidgetListBox::insertItem(int item, const string& text)
{
    if (impl().status == WST_DISABLED)
        return 0;
    if (item < 1)
        return kRefused;
    const size_t at = std::min(size_t(item - 1), m_items.size());
    m_items.insert(m_items.begin() + ptrdiff_t(at), oneLine(text));
    calcVars();
    return 0;
}

// The selection follows the removal: removing the selected item clears it, and with item 5
// selected, removing item 2 selects the same text, now item 4.
int WidgetListBox::removeItem(int item)
{
    PIMPL& p = impl();
    if (p.status == WST_DISABLED)
        return 0;
    if (item < 1 || item > int(m_items.size()))
        return kRefused;
    m_items.erase(m_items.begin() + (item - 1));
    if (p.value == item)
        p.value = 0;
    else if (p.value > item)
        --p.value;
    calcVars();
    return 0;
}

int WidgetListBox::clearItems()
{
    if (impl().status == WST_DISABLED)
        return 0;
    m_items.clear();
    impl().value = 0;
    calcVars();
    return 0;
}

// A number of 0 or less clears the selection; a number past the last item is refused.
int WidgetListBox::selectItem(int item)
{
    PIMPL& p = impl();
    if (p.status == WST_DISABLED)
        return 0;
    if (item > int(m_items.size()))
        return kRefused;
    p.value = std::max(item, 0);
    return 0;
}

// Unlike selectItem, a value past the last item is ignored without refusing, and 0 is still
// returned.
int WidgetListBox::setValue(int value)
{
    PIMPL& p = impl();
    if (p.status == WST_DISABLED)
        return 0;
    if (value < 1)
        p.value = 0;
    else if (value <= int(m_items.size()))
        p.value = value;
    return 0;
}

// Returns the selected number and, when out is given, its text; with nothing selected it refuses.
int WidgetListBox::getSelectedItem(string* out) const
{
    const int selected = impl().value;
    if (selected < 1 || selected > int(m_items.size()))
        return kRefused;
    if (out)
        *out = m_items[size_t(selected - 1)];
    return selected;
}

int WidgetListBox::getRange() const { return int(m_items.size()); }

// Scrolls like the text box: relative, clamped so the last page stays full, and x is ignored.
int WidgetListBox::setScroll(int, int dy)
{
    if (dy == 0)
        return kRefused;
    const int last = std::max(0, int(m_items.size()) - m_visibleItems);
    m_firstVisible = std::clamp(m_firstVisible + dy, 0, last);
    return 0;
}

int WidgetListBox::getScroll(int*, int* y) const
{
    if (y)
        *y = m_firstVisible;
    return 0;
}

int WidgetListBox::getVisibleItems(int*, int* count) const
{
    if (count)
        *count = m_visibleItems;
    return 0;
}

// Keys and clicks change the selection only while hovered or pressed, or after a finished click;
// the page keys and the wheel only scroll and announce nothing.
int WidgetListBox::update(SDL_Event* event, int avail)
{
    int result = Widget::update(event, avail);
    if (result == kRefused || (result & WUR_NO_EVENTS))
        return result;
    runShortcutAndCallback(event);
    PIMPL& p = impl();
    const int count = int(m_items.size());
    bool selected = false;
    if (p.state == WS_HOVERED || p.state == WS_PRESSED) {
        result |= WUR_INPUT_USED;
        if (event->type == SDL_EVENT_MOUSE_WHEEL) {
            if (event->wheel.y > 0)
                setScroll(0, -1);
            else if (event->wheel.y < 0)
                setScroll(0, 1);
        } else if (event->type == SDL_EVENT_KEY_DOWN && count > 0) {
            // An empty list has nothing to select: no key may announce an item that isn't there.
            switch (event->key.key) {
            // Home and End select the first and last item; Up and Down move the selection by one
            // and stop at the ends.
            case SDLK_HOME:
                p.value = 1;
                selected = true;
                break;
            case SDLK_END:
                p.value = count;
                selected = true;
                break;
            case SDLK_DOWN:
                if (p.value < count) {
                    ++p.value;
                    selected = true;
                }
                break;
            case SDLK_UP:
                if (p.value > 1) {
                    --p.value;
                    selected = true;
                }
                break;
            case SDLK_PAGEUP:
                m_firstVisible = 0;
                break;
            case SDLK_PAGEDOWN:
                m_firstVisible = std::max(0, count - m_visibleItems);
                break;
            default:
                break;
            }
        }
    } else if (p.state == WS_ACTION) {
        p.state = WS_HOVERED;
        // A click picks an item by its height alone: with 20-pixel items, first shown 3 and dy 45,
        // item 3 + 2 + 1 = 6 is selected, capped to the count.
        if (event->type == SDL_EVENT_MOUSE_BUTTON_UP && count > 0 && m_itemHeight > 0) {
            const float dy = event->button.y - float(p.absY) - float(p.margins[kTop]);
            if (dy >= 0 && dy <= float(p.h - p.margins[kTop] - p.margins[kBottom])) {
                p.value = std::min(std::max(0, m_firstVisible + int(dy) / m_itemHeight) + 1, count);
                selected = true;
            }
        }
    }
    // After any new selection the view scrolls just far enough to show it, then an action event is
    // pushed with no SDL event, so no motion event goes with it.
    if (selected && m_visibleItems > 0 && p.value > 0) {
        if (p.value > m_firstVisible + m_visibleItems)
            m_firstVisible = p.value - m_visibleItems;
        else if (p.value <= m_firstVisible)
            m_firstVisible = p.value - 1;
        p.pushEvent(WEC_ACTION, nullptr);
    }
    return result;
}

// Drawing needs both the box's font and the action skin's font, for the selected row; either one
// missing, or the screen missing, stops the drawing with its own code.
int WidgetListBox::render(int screenId, int alpha)
{
    if (Widget::render(screenId, alpha) != 0)
        return kRefused;
    PIMPL& p = impl();
    Font* font = p.skinFont(-1);
    if (!font)
        return RC_NO_SUCH_OBJECT;
    Screen* screen = GUIInternal::findScreen(screenId);
    if (!screen)
        return kNoScreen;
    Font* selectedFont = p.skinFont(WS_ACTION);
    if (!selectedFont)
        return kNoSelectedFont;
    const uint8_t a = p.effectiveAlpha(alpha);
    if (ImageMgr* images = GUIInternal::images()) {
        for (const Font* f : { font, selectedFont }) {
            if (Image* strip = images->get(f->getImage()))
                strip->setAlphaMod(a);
        }
    }
    const SDL_Rect area = innerArea(p);
    GUIInternal::ClipScope clip(*screen, area);
    // The selected row is filled with the action skin's background colour across the whole inner
    // width, and its text uses that skin's font.
    const PIMPL::skinProperties& highlight = p.skins[WS_ACTION];
    GFX* gfx = GUIInternal::gfx();
    for (int i = 0; i < m_visibleItems && m_firstVisible + i < int(m_items.size()); ++i) {
        const int index = m_firstVisible + i;
        const float y = float(area.y + i * m_itemHeight);
        Font* f = font;
        if (index + 1 == p.value) {
            if (gfx)
                gfx->rectFilled(float(area.x), y, float(area.x + area.w), y + float(m_itemHeight), highlight.bgColor[0],
                    highlight.bgColor[1], highlight.bgColor[2], a, screenId);
            f = selectedFont;
        }
        f->setPosition(Position { float(area.x), 0 }, Position { y, 0 });
        f->render(m_items[size_t(index)], 0, -1, screenId);
    }
    return 0;
}

// Logs the list box with its item count, selection and autosort flag, but not the items; it
// reports true even without a log.
bool WidgetListBox::info(int mode)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = impl();
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- ListBox id %#4x '%s':\n", p.id, p.name.c_str());
    log->pushIndent(2);
    Widget::info(mode);
    log->msg(LL_INFO, "Margins (top %d - left %d - bottom %d - right %d)\n", p.margins[kTop], p.margins[kLeft],
        p.margins[kBottom], p.margins[kRight]);
    log->msg(LL_INFO, "Items %d - Selected item %d - Autosort %s\n", int(m_items.size()), p.value,
        (p.features & WF_AUTOSORT) ? "Yes" : "No");
    log->popIndent();
    return true;
}

} // namespace Tolvanex
