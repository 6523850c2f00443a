// The message box: a panel with a title, an icon, text lines and buttons, waited on by running the
// frame loop, or shown as a notification that closes itself.
#include "ConfigMgr.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Log.h"
#include "Main.h"
#include "Panel.h"
#include "Screen.h"
#include "Tool.h"
#include "gui/GUIInternal.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

#include <algorithm>
#include <cstdio>

namespace Tolvanex {

namespace {
constexpr const char* kTextNoPanel = "\n[Tool Interface] Warning: messageBox failed to get/create panel.\n";
// Width is the widest text line plus kWidthPadding, never below kMinWidth: a widest line of 200
// pixels gives 330, one of 300 gives 385.
constexpr int kMinWidth = 330;
constexpr int kWidthPadding = 85;
constexpr int kMinHeight = 160;
constexpr int kHeightPadding = 100;
constexpr int kLineGap = 4;
// Child ids of the box: title and icon take fixed ids, text lines count up from kFirstLineId, and
// buttons use their MBB_ bit as id, so the answer read back from a button's id is that bit.
constexpr int kTitleId = 10;
constexpr int kIconId = 11;
constexpr int kFirstLineId = 12;
// Returned in place of a button bit when the application is asked to quit while the box waits.
constexpr int kQuitAnswer = 2;

struct ButtonSpec {
    int bit;
    const char* name;
    const char* text;
    unsigned key;
};
// Buttons are laid out in this order from the right edge, 80 pixels apart, each with its own
// shortcut key.
constexpr ButtonSpec kButtons[] = {
    { MBB_OK, "Ok", "OK", 'o' },
    { MBB_CANCEL, "Cancel", "Cancel", 'c' },
    { MBB_YES, "Yes", "Yes", 'y' },
    { MBB_NO, "No", "No", 'n' },
};

const Position kCentred { 0.0f, PH_CENTER };

// Splits on '\n' only; a trailing newline adds no empty line and empty text gives no lines:
// "a\n\nb\n" gives "a", "" and "b".
vector<string> splitLines(const string& text)
{
    vector<string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == string::npos ? string::npos : end - start));
        if (end == string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Maps the icon kind to the manager's built-in icon image, or -1 for any other kind, which the
// caller skips since it only uses ids above 0.
int iconImage(GUIMgr& gui, int icon)
{
    switch (icon) {
    case TMBT_ERROR:
        return gui.getIconError();
    case TMBT_WARNING:
        return gui.getIconWarning();
    case TMBT_INFO:
        return gui.getIconInfo();
    case TMBT_QUESTION:
        return gui.getIconQuestion();
    default:
        return -1;
    }
}

// A box counts as visible only while its screen exists and is shown; the wait loop stops as soon
// as either fails.
bool screenShown(const Panel& panel)
{
    const Screen* screen = GUIInternal::findScreen(panel.getScreen());
    return screen && screen->status() == SS_SHOWN;
}
} // namespace

int Tool::messageBox(
    const string& title, const string& text, eMsgBoxButton buttons, eToolMBT icon, int ttl, int panel, int screen)
{
    GUIMgr* gui = GUIInternal::gui();
    if (!gui)
        return 0;
    // A panel below 1 means a new panel named from a counter that never goes back, so names never
    // repeat. Only -1 also makes the box temporary: styled, centred, typed and closed after the
    // answer. A box made for 0 gets a new panel that stays open.
    int panelId = panel;
    if (panel < 1) {
        char name[32];
        snprintf(name, sizeof(name), "messageBox%d", gui->impl().messageBoxCount++);
        panelId = gui->create(name, kGUIKindPanel);
    }
    Panel* box = gui->getPanel(panelId);
    if (!box) {
        Internal::logMsg(LL_WARNING, "%s", kTextNoPanel);
        return 0;
    }
    if (screen != -1)
        box->attachTo(screen);
    const bool temporary = panel == -1;

    const vector<string> lines = splitLines(text);
    const int fontId = gui->getFontBlack();
    FontMgr* fonts = GUIInternal::fonts();
    const Font* font = fonts ? fonts->get(fontId) : nullptr;
    // Without a font every line measures 0, so the box falls back to its minimum size.
    const int lineH = (font ? font->getHeight() : 0) + kLineGap;
    int widest = 0;
    for (const string& line : lines)
        widest = std::max(widest, font ? font->getWidth(line, -1) : 0);
    const int width = std::max(kMinWidth, widest + kWidthPadding);
    const int textH = lineH * int(lines.size());
    // Up to 60 pixels of text keep the 160-pixel minimum; above that, 100 pixels of frame are
    // added: 3 lines of 20 pixels give 160, 4 lines give 180.
    const int height = textH < kMinHeight - kHeightPadding + 1 ? kMinHeight : textH + kHeightPadding;

    Widget& window = *box->baseWidget();
    // A caller's own panel keeps its size; the title bar spans whatever width the window ends
    // with.
    int boxWidth = window.getWidth();
    if (temporary) {
        window.setSize(width, height);
        window.setBgColor(240, 240, 240, eWidgetState(-1));
        window.setBorderColor(116, 129, 147, 255, eWidgetState(-1));
        window.setPosition(kCentred, kCentred);
        // Without a time to live the box is modal and draggable; with one it is an ephemeral
        // fading notification that its panel hides when the time runs out.
        if (ttl <= 0) {
            window.setFeatures(WF_DRAGDROP, true);
            box->type(PT_MODAL, 0);
        } else {
            window.setFeatures(WF_FADING, true);
            box->type(PT_EPHEMERAL, ttl);
        }
        boxWidth = window.getWidth();
    }

    if (!title.empty() && box->createWidget("Title", WT_LABEL, kTitleId) == 0) {
        Widget& label = *box->getWidget(kTitleId);
        label.setFeatures(WF_BGDISABLE, false);
        label.setText(title, kCentred, kCentred);
        label.setBgColor(104, 118, 138, eWidgetState(-1));
        label.setSize(boxWidth, 25);
        label.setText(title, kCentred, kCentred);
        label.setPosition({ 0, 0 }, { 0, 0 });
    }
    if (icon != 0 && box->createWidget("Icon", WT_IMAGE, kIconId) == 0) {
        Widget& image = *box->getWidget(kIconId);
        const int iconId = iconImage(*gui, icon);
        if (iconId > 0 && image.setBgImage(iconId, WS_NORMAL) == 0) {
            // The built-in icon is shared by every box: this one only borrows it.
            for (Widget::PIMPL::skinProperties& skin : image.impl().skins)
                skin.owned = -1;
        }
        image.setAlphaMod(255);
        image.setPosition({ 15, PH_LEFT }, kCentred);
    }
    int nextLabel = kFirstLineId;
    for (size_t i = 0; i < lines.size(); ++i) {
        char name[16];
        snprintf(name, sizeof(name), "Msg%d", int(i));
        // A line whose label can't be made is skipped without using an id, so line ids stay
        // contiguous, while its vertical slot stays empty.
        if (box->createWidget(name, WT_LABEL, nextLabel) != 0)
            continue;
        Widget& label = *box->getWidget(nextLabel++);
        label.setBgColor(240, 240, 240, eWidgetState(-1));
        if (fontId > 0)
            label.setFont(fontId, eWidgetState(-1));
        label.setText(lines[i], kCentred, kCentred);
        label.setPosition({ 70, PH_LEFT }, { float(55 + int(i) * lineH), PH_TOP });
    }
    vector<const uint32_t*> answers; // the id fields of this box's own buttons
    float fromRight = 15;
    for (const ButtonSpec& spec : kButtons) {
        if (!(buttons & spec.bit) || box->createWidget(spec.name, WT_BUTTON, spec.bit) != 0)
            continue;
        Widget& button = *box->getWidget(spec.bit);
        button.setSize(60, 21);
        button.setText(spec.text, kCentred, kCentred);
        button.setKey(spec.key);
        button.setPosition({ -fromRight, PH_RIGHT }, { -15, PH_BOTTOM });
        fromRight += 80;
        // Action events carry a pointer to the widget's id field, so keeping that address lets the
        // loop recognise clicks on this box's buttons only and read the pressed bit through it.
        answers.push_back(&button.impl().id);
    }
    window.show();
    // Notifications don't wait: they return 0 at once.
    if (ttl > 0)
        return 0;

    int answer = 0;
    bool quit = false;
    SDL_Event quitEvent {};
    // A box nobody can answer, or one on a screen that isn't shown, must not hold the game forever.
    if (!answers.empty() && screenShown(*box)) {
        bool answered = false;
        for (;;) {
            SDL_Event event;
            // Each pass runs one frame and may hand back one pending event; the panel is looked up
            // again afterwards since a callback may have closed it.
            const bool gotEvent = Main::Instance()->update(&event);
            box = gui->getPanel(panelId);
            if (!box || !screenShown(*box))
                break;
            // Once answered, the loop keeps running frames until no event is left, so the rest of
            // the queue is drained before returning.
            if (!gotEvent) {
                if (answered)
                    break;
                continue;
            }
            // Only an action from one of this box's own buttons answers; a later answer replaces
            // an earlier one, and a button after a quit cancels the quit.
            if (event.type == kEngineEventType && event.user.code == WEC_ACTION
                && std::find(answers.begin(), answers.end(), event.user.data1) != answers.end()) {
                answer = int(*static_cast<const uint32_t*>(event.user.data1));
                answered = true;
                quit = false;
            } else if (event.type == SDL_EVENT_QUIT) {
                answer = kQuitAnswer;
                quitEvent = event;
                answered = true;
                quit = true;
            }
        }
    }
    if (Panel* still = gui->getPanel(panelId)) {
        still->baseWidget()->hide();
        if (temporary)
            gui->close(panelId);
    }
    // The swallowed quit request is pushed back only after the box is hidden or closed, so the
    // game's own loop still sees it.
    if (quit)
        SDL_PushEvent(&quitEvent);
    return answer;
}

} // namespace Tolvanex
