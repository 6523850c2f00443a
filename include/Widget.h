// Widgets: the elements of a GUI window. Every panel, console and debug window owns a plain Widget as
// its own window; panels hold child widgets of the kinds below. A widget is not a managed object:
// its id and name are chosen by its owner.
#pragma once
#include "Base.h"

union SDL_Event;

namespace Tolvanex {

class Panel;

// The kinds of widget; 0 is the plain widget that serves as a window.
enum eWidgetType : int {
    WT_LABEL = 1,
    WT_IMAGE = 2,
    WT_BUTTON = 4,
    WT_CHECKBOX = 8,
    WT_PROGRESSBAR = 16,
    WT_HSLIDER = 32,
    WT_VSLIDER = 64,
    WT_TEXTBOX = 128,
    WT_LISTBOX = 256,
};

// Interaction states, also the index of the five skins. -1 in setters means every state, in getters
// the current one.
enum eWidgetState : int {
    WS_NORMAL = 0,
    WS_HOVERED = 1,
    WS_PRESSED = 2,
    WS_ACTION = 3,
    WS_DEACTIVATED = 4,
};

// Feature bits.
enum eWidgetFeature : uint32_t {
    WF_FADING = 0x10000, // show and hide fade over 500 ms
    WF_DRAGDROP = 0x20000, // the left button drags the widget
    WF_ENCLOSE = 0x40000, // kept wholly inside its container, the text wholly inside it
    WF_DETACH = 0x80000, // the container is the screen, not the parent panel
    WF_BGFIT = 0x100000, // a background image or sprite leaves the size alone
    WF_BGDISABLE = 0x200000, // no background is drawn
    WF_EVENTS = 0x400000, // the widget reacts to input
    WF_MOUSEOVER_EVENT = 0x800000, // engine event 8 on every update while hovered or pressed
    WF_LOSTFOCUS_EVENT = 0x1000000, // engine event 16 when hover or press ends
    WF_MULTILINE = 0x2000000, // text box of several lines
    WF_READONLY = 0x4000000, // text box without editing
    WF_AUTOSORT = 0x8000000, // list box kept sorted
};

// Visibility status; status() reports the two fades as shown.
enum eWidgetStatus : int {
    WST_DISABLED = 0,
    WST_HIDDEN = 5,
    WST_SHOWN = 9,
    WST_HIDING = 1024,
    WST_SHOWING = 2048,
};

// Codes of the engine event (kEngineEventType) that widgets push. data1 points at the widget's id,
// data2 at its value, both inside the widget: valid only while the widget exists.
enum eWidgetEventCode : int {
    WEC_ACTION = 4,
    WEC_MOUSEOVER = 8,
    WEC_LOSTFOCUS = 16,
};

// Bits of Widget::update's result; -1 means not shown (it has WUR_NO_EVENTS set as well).
enum eWidgetUpdateResult : int {
    WUR_OVER = 0x01, // the cursor is over the widget
    WUR_NO_EVENTS = 0x10, // WF_EVENTS is clear
    WUR_DRAGGED = 0x20, // the widget was dragged
    WUR_INPUT_USED = 0x40, // the widget's input took the event
    WUR_PRESSED = 0x80, // pressed by this event
    WUR_GROUP_CHECK = 0x100, // a grouped check box asks its panel to check it
};

// A skin callback; its result is not used. It runs on every update while its state lasts.
using WidgetCallback = int (*)(void* user1, void* user2);

class TVZ_API Widget : public CMemAllocator
{
public:
    class PIMPL;

    // A hidden widget; `parent` is null for the window widget of a panel, console or debug window.
    Widget(unsigned id, const string& name, Panel* parent);

    // Virtual operations; a kind replaces those it supports, the others refuse (-1).
    virtual bool info(int mode);
    virtual int setSize(int w, int h);
    virtual int setMargin(int top, int right, int bottom, int left);
    virtual int setThumbSize(int size);
    virtual int setText(const string& text, const Position& x, const Position& y);
    virtual int getText(string& out, int unused) const;
    virtual int appendText(const string& text);
    virtual int getLineCount() const;
    virtual string getLine(int line) const;
    virtual int appendLine(const string& text);
    virtual int setLine(int line, const string& text);
    virtual int insertLine(int line, const string& text);
    virtual int removeLine(int line);
    virtual int addItem(const string& text);
    virtual int insertItem(int item, const string& text);
    virtual int removeItem(int item);
    virtual int clearItems();
    virtual int selectItem(int item);
    virtual int getSelectedItem(string* out) const;
    virtual int setKey(unsigned key);
    virtual int setValue(int value);
    virtual int getValue() const;
    virtual int getValueGroup(int group);
    virtual int setRange(int range);
    virtual int getRange() const;
    virtual int setScroll(int x, int dy);
    virtual int getScroll(int* x, int* y) const;
    virtual int getVisibleItems(int* first, int* count) const;
    virtual int setFont(int fontId, eWidgetState state);
    virtual int setGroup(int group);
    virtual int getGroup() const;
    virtual ~Widget();
    // One routed event; `avail` is 0 once a window or widget above took the cursor. Result bits
    // (eWidgetUpdateResult) or -1 when not shown.
    virtual int update(SDL_Event* event, int avail);
    // Draws the current skin and the text; `alpha` -1 or a limit. 0, or -1 when nothing was drawn.
    virtual int render(int screenId, int alpha);

    // Visibility.
    int status() const;
    int disable();
    int show();
    int hide();
    bool setFeatures(unsigned bits, bool on);
    unsigned getFeatures() const;

    // Geometry: placement inside the parent panel, or the screen for a window widget or WF_DETACH.
    int getWidth() const;
    int getHeight() const;
    int setPosition(const Position& x, const Position& y);
    const Position& getPositionX() const;
    const Position& getPositionY() const;
    // Margins clockwise from the top; null pointers are skipped.
    int getMargin(int* top, int* right, int* bottom, int* left) const;

    unsigned getKey() const;
    // Sets both the alpha and the alpha drawn now.
    int setAlphaMod(unsigned char alpha);
    unsigned char getAlphaMod() const;
    // The only way into state 4 and out of it.
    int setState(eWidgetState state);
    eWidgetState getState() const;

    // Skins: one state (0..4) or all (-1).
    int getFont(eWidgetState state) const;
    int setBorderWidth(int width, eWidgetState state);
    int getBorderWidth(eWidgetState state) const;
    int setBorderCorner(int radius, eWidgetState state);
    int getBorderCorner(eWidgetState state) const;
    int setBorderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a, eWidgetState state);
    int getBorderColor(
        unsigned char* r, unsigned char* g, unsigned char* b, unsigned char* a, eWidgetState state) const;
    // Also removes that state's background image or sprite (closing it when owned).
    int setBgColor(unsigned char r, unsigned char g, unsigned char b, eWidgetState state);
    int getBgColor(unsigned char* r, unsigned char* g, unsigned char* b, eWidgetState state) const;
    // The image becomes the state's background and is closed with it; states 1 and 4 borrow state
    // 0's image, state 3 borrows state 2's.
    int setBgImage(int imageId, eWidgetState state);
    // Loads the "TVZ_IMAGE" block `name` from an open archive, or from an archive file.
    int setBgImage(int archiveId, const string& name, eWidgetState state);
    int setBgImage(const string& file, const string& name, eWidgetState state);
    int getBgImage(eWidgetState state) const;
    // The sprite becomes the background: for state -1, states 0 to 4 take animations anim, anim + 1
    // and so on while the sprite has them, and only state 0 owns it.
    int setBgSprite(int spriteId, eWidgetState state, int anim);
    int setBgSprite(int archiveId, const string& name, eWidgetState state, int anim);
    int setBgSprite(const string& file, const string& name, eWidgetState state, int anim);
    // The state's sprite (-1 none), and its animation through `anim` when not null.
    int getBgSprite(eWidgetState state, int* anim) const;
    // The callback of one state (not 4); null removes it.
    int setFunction(WidgetCallback fn, void* user1, void* user2, eWidgetState state);

    // Writes the widget's "TVZ_GUIWIDGET" block into an open archive, then the sprites, images and
    // fonts its skins use, each under its own name. 0, or the first failure (the widget's block
    // stays written when only a resource failed).
    int save(int archiveId);

    PIMPL& impl() const { return *m_priv; }

protected:
    // The shortcut step and the current state's callback, run by the interactive kinds after the
    // base update when its result has no WUR_NO_EVENTS.
    void runShortcutAndCallback(SDL_Event* event);

private:
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    PIMPL* m_priv;
};

class TVZ_API WidgetLabel final : public Widget
{
public:
    WidgetLabel(unsigned id, const string& name, Panel* parent);
    ~WidgetLabel() override;
    bool info(int mode) override;
    // The label takes the text's width and the font's height.
    int setText(const string& text, const Position& x, const Position& y) override;
};

class TVZ_API WidgetImage final : public Widget
{
public:
    WidgetImage(unsigned id, const string& name, Panel* parent);
    ~WidgetImage() override;
    bool info(int mode) override;
    int setText(const string& text, const Position& x, const Position& y) override; // refused
};

class TVZ_API WidgetButton final : public Widget
{
public:
    WidgetButton(unsigned id, const string& name, Panel* parent);
    ~WidgetButton() override;
    bool info(int mode) override;
    int setKey(unsigned key) override;
    int update(SDL_Event* event, int avail) override;
};

// A check box; in a group (above 0) it is a radio button of its panel.
class TVZ_API WidgetCheckBox final : public Widget
{
public:
    WidgetCheckBox(unsigned id, const string& name, Panel* parent);
    ~WidgetCheckBox() override;
    bool info(int mode) override;
    int setKey(unsigned key) override;
    int setValue(int value) override;
    int getValueGroup(int group) override;
    int setGroup(int group) override;
    int getGroup() const override;
    int update(SDL_Event* event, int avail) override;
    int render(int screenId, int alpha) override;

private:
    friend class WidgetBlockAccess; // the archive block reads and restores the kind's state
    int m_group = 0;
};

// A row of `range` segments, `value` of them filled.
class TVZ_API WidgetProgressBar final : public Widget
{
public:
    WidgetProgressBar(unsigned id, const string& name, Panel* parent);
    ~WidgetProgressBar() override;
    bool info(int mode) override;
    int setText(const string& text, const Position& x, const Position& y) override; // refused
    int setRange(int range) override;
    int update(SDL_Event* event, int avail) override;
    int render(int screenId, int alpha) override;
    float getSegmentWidth() const { return m_segmentWidth; }

private:
    friend class WidgetBlockAccess; // the archive block reads and restores the kind's state
    float m_segmentWidth = 0.0f;
};

// The thumb of a slider, relative to the widget.
struct SliderThumb {
    float w = 0.0f;
    float h = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f; // fixed length along the axis; 0 automatic
};

// Sliders: values 0 to range - 1; a click moves the thumb once (no thumb dragging).
class TVZ_API WidgetHSlider final : public Widget
{
public:
    WidgetHSlider(unsigned id, const string& name, Panel* parent);
    ~WidgetHSlider() override;
    bool info(int mode) override;
    int setSize(int w, int h) override;
    int setMargin(int top, int right, int bottom, int left) override;
    int setThumbSize(int size) override;
    int setText(const string& text, const Position& x, const Position& y) override; // refused
    int setValue(int value) override;
    int setRange(int range) override;
    int update(SDL_Event* event, int avail) override;
    int render(int screenId, int alpha) override;
    const SliderThumb& getThumb() const { return m_thumb; }

private:
    friend class WidgetBlockAccess; // the archive block reads and restores the kind's state
    SliderThumb m_thumb;
};

class TVZ_API WidgetVSlider final : public Widget
{
public:
    WidgetVSlider(unsigned id, const string& name, Panel* parent);
    ~WidgetVSlider() override;
    bool info(int mode) override;
    int setSize(int w, int h) override;
    int setMargin(int top, int right, int bottom, int left) override;
    int setThumbSize(int size) override;
    int setText(const string& text, const Position& x, const Position& y) override; // refused
    int setValue(int value) override;
    int setRange(int range) override;
    int update(SDL_Event* event, int avail) override;
    int render(int screenId, int alpha) override;
    const SliderThumb& getThumb() const { return m_thumb; }

private:
    friend class WidgetBlockAccess; // the archive block reads and restores the kind's state
    SliderThumb m_thumb;
};

// An editable text field of one line, or of several with WF_MULTILINE; WF_READONLY forbids edits.
// It takes keys while the cursor is over it. Lines and columns count from 1.
class TVZ_API WidgetTextBox final : public Widget
{
public:
    WidgetTextBox(unsigned id, const string& name, Panel* parent);
    ~WidgetTextBox() override;
    bool info(int mode) override;
    int setSize(int w, int h) override;
    int setMargin(int top, int right, int bottom, int left) override;
    int setText(const string& text, const Position& x, const Position& y) override;
    int getText(string& out, int unused) const override;
    int appendText(const string& text) override;
    int getLineCount() const override;
    string getLine(int line) const override;
    int appendLine(const string& text) override;
    int setLine(int line, const string& text) override;
    int insertLine(int line, const string& text) override;
    int removeLine(int line) override;
    int getValue() const override; // the caret's line
    int getRange() const override; // the line count
    int setScroll(int x, int dy) override;
    int getScroll(int* x, int* y) const override;
    int getVisibleItems(int* first, int* count) const override;
    int setFont(int fontId, eWidgetState state) override;
    int update(SDL_Event* event, int avail) override;
    int render(int screenId, int alpha) override;
    // The caret (line, column), 1-based.
    void getCaret(int* line, int* column) const;

private:
    friend struct LineBoxGeometry;
    friend class WidgetBlockAccess; // the archive block reads and restores the kind's state
    bool multiline() const;
    void calcVars();
    int handleKey(const SDL_Event& event, bool* follow);

    int m_shownLine = 1;
    int m_shownColumn = 1;
    int m_cursorLine = 1;
    int m_cursorColumn = 1;
    int m_caretOn = 0;
    int m_lineHeight = 0;
    int m_visibleLines = 0;
    int m_firstVisible = 0;
    int m_textWidth = 0;
    int m_caretX = 0;
    int m_hScroll = 0;
    vector<string> m_lines;
};

// A scrolling list of items with one selected item (the value, 1-based; 0 none); WF_AUTOSORT keeps
// the items in byte order.
class TVZ_API WidgetListBox final : public Widget
{
public:
    WidgetListBox(unsigned id, const string& name, Panel* parent);
    ~WidgetListBox() override;
    bool info(int mode) override;
    int setSize(int w, int h) override;
    int setMargin(int top, int right, int bottom, int left) override;
    int setText(const string& text, const Position& x, const Position& y) override; // refused
    int getText(string& out, int unused) const override; // refused
    int addItem(const string& text) override;
    int insertItem(int item, const string& text) override;
    int removeItem(int item) override;
    int clearItems() override;
    int selectItem(int item) override;
    int getSelectedItem(string* out) const override;
    int setValue(int value) override;
    int getRange() const override; // the item count
    int setScroll(int x, int dy) override;
    int getScroll(int* x, int* y) const override;
    int getVisibleItems(int* first, int* count) const override;
    int setFont(int fontId, eWidgetState state) override;
    int update(SDL_Event* event, int avail) override;
    int render(int screenId, int alpha) override;

private:
    friend struct LineBoxGeometry;
    friend class WidgetBlockAccess; // the archive block reads and restores the kind's state
    void calcVars();

    int m_itemHeight = 0;
    int m_visibleItems = 0;
    int m_firstVisible = 0;
    vector<string> m_items;
};

} // namespace Tolvanex
