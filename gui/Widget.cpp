// The widget base: visibility and fades, the interaction state machine, placement, skins and drawing.
#include "gui/WidgetPrivate.h"

#include "Archive.h"
#include "ConfigMgr.h"
#include "Cursor.h"
#include "Font.h"
#include "GFX.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Panel.h"
#include "Screen.h"
#include "Sprite.h"
#include "Timer.h"
#include "TvzSaturate.h"
#include "graphics/ImagePrivate.h"
#include "gui/GUIInternal.h"
#include "gui/GUIMgrPrivate.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>

#include <algorithm>

namespace Tolvanex {

namespace {
// Returned by update, render and the base widget's unsupported calls when a call does nothing.
constexpr int kRefused = -1;
constexpr int kBadArgument = -511;
constexpr int kEmptyBlockName = -510;
constexpr int kAllStatesRefused = -509;
// Sizes below kMinSize become kClampedSize: setSize(3, 20) gives 8x20.
constexpr int kMinSize = 9;
constexpr int kClampedSize = 8;
constexpr int kKeepInside = 4; // pixels of a free widget that stay inside its container
// A fade ends on the first update after kFadeMs has fully passed, so the step at exactly kFadeMs
// still computes the full alpha.
constexpr int kFadeDoneMs = kFadeMs + 1;
constexpr const char* kTextOutOfMemory = "Out of memory for Widget allocation.";

const char* statusWord(int status)
{
    switch (status) {
    case WST_DISABLED:
        return "disabled";
    case WST_HIDDEN:
        return "hidden";
    case WST_SHOWN:
        return "shown";
    case WST_HIDING:
        return "hidding";
    case WST_SHOWING:
        return "showing";
    default:
        return "unknown";
    }
}

// Words indexed by state: normal, hovered, pressed, action, deactivated.
const char* stateWord(int state)
{
    static const char* const words[] = { "normal", "hovered", "pressed", "action", "deactivated" };
    return state >= 0 && state < kWidgetStateCount ? words[state] : "unknown";
}

bool isState(int state) { return state >= 0 && state < kWidgetStateCount; }

// The states a call touches: one, or all five for -1; none for anything else.
template <class Fn> void forStates(int state, Fn fn)
{
    if (state == -1) {
        for (int s = 0; s < kWidgetStateCount; ++s)
            fn(s);
    } else if (isState(state)) {
        fn(state);
    }
}

bool isVerticalHelper(uint32_t helper) { return helper == PH_TOP || helper == PH_BOTTOM; }
bool isHorizontalHelper(uint32_t helper) { return helper == PH_LEFT || helper == PH_RIGHT; }

// The pointer position a mouse event carries; false for other events.
bool eventPosition(const SDL_Event& event, float* x, float* y)
{
    switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION:
        *x = event.motion.x;
        *y = event.motion.y;
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        *x = event.button.x;
        *y = event.button.y;
        return true;
    default:
        return false;
    }
}
} // namespace

// --- Private record ------------------------------------------------------------------------------

Widget::PIMPL::PIMPL(unsigned widgetId, const string& widgetName, Panel* owner)
    : PIMPL_O(widgetId, widgetName)
    , parent(owner)
{
}

// Dropping every state's background closes the images and sprites this widget owns and leaves
// borrowed ones alone.
Widget::PIMPL::~PIMPL()
{
    for (int s = 0; s < kWidgetStateCount; ++s)
        dropBackground(s);
}

// A valid state picks its own skin; -1 or any other value falls back to the widget's current
// state, then to normal: with the state pressed, getSkin(-1) is the pressed skin.
Widget::PIMPL::skinProperties& Widget::PIMPL::getSkin(int skinState)
{
    return skins[isState(skinState) ? skinState : (isState(state) ? state : 0)];
}

const Widget::PIMPL::skinProperties& Widget::PIMPL::getSkin(int skinState) const
{
    return skins[isState(skinState) ? skinState : (isState(state) ? state : 0)];
}

// A successful close retries each background queued earlier; a close that fails while children
// still share the image queues it for a later retry; any other failed close is left as it is.
void Widget::PIMPL::closeBackgroundImage(int id)
{
    ImageMgr* images = GUIInternal::images();
    if (!images)
        return;
    const bool closed = images->close(id);
    GUIMgr* gui = GUIInternal::gui();
    if (!gui)
        return;
    vector<int>& waiting = gui->impl().imagesToClose;
    if (closed) {
        // A child going may let a background left behind by an earlier widget go too.
        std::erase_if(waiting, [&](int other) { return !images->get(other) || images->close(other); });
    } else if (Image* image = images->get(id); image && image->impl().shareCount > kShareAlone) {
        // Its children still show it: closed after them. Ids the game closed meanwhile are dropped,
        // so the list never holds more than the images still open.
        std::erase_if(waiting, [&](int other) { return other == id || !images->get(other); });
        waiting.push_back(id);
    }
}

void Widget::PIMPL::dropBackground(int skinState)
{
    // Only an owning state (owned > 0) closes anything; a borrowing state (-1) just forgets its
    // ids.
    skinProperties& skin = skins[skinState];
    if (skin.owned > 0) {
        // Only a positive id of the right class is closed: close(0) would close every image.
        if (skin.bgImage > 0 && (uint32_t(skin.bgImage) & kIdClassMask) == kImageClassCode) {
            closeBackgroundImage(skin.bgImage);
            // States that borrowed the image must not keep its dead id.
            for (skinProperties& other : skins) {
                if (&other != &skin && other.bgImage == skin.bgImage)
                    other.bgImage = -1;
            }
        }
        if (skin.bgSprite > 0 && (uint32_t(skin.bgSprite) & kIdClassMask) == kSpriteClassCode) {
            if (SpriteMgr* sprites = GUIInternal::sprites())
                sprites->close(skin.bgSprite);
            for (skinProperties& other : skins) {
                if (&other != &skin && other.bgSprite == skin.bgSprite)
                    other.bgSprite = -1;
            }
        }
    }
    // Every path leaves the state with no image, no sprite and no ownership.
    skin.bgImage = -1;
    skin.bgSprite = -1;
    skin.owned = -1;
}

// A child attached to its window measures against the window; a window, or a detached child,
// measures against its screen. False when no screen is found, and callers then skip clamping.
bool Widget::PIMPL::containerSize(int* cw, int* ch) const
{
    if (parent && !(features & WF_DETACH)) {
        const Widget* window = parent->baseWidget();
        *cw = window->impl().w;
        *ch = window->impl().h;
        return true;
    }
    int screenId = 0;
    // A child's caller-chosen id may carry the panel class code: only a window widget names a panel.
    if (!parent) {
        if (GUIMgr* gui = GUIInternal::gui()) {
            if (Panel* panel = gui->getPanel(int(id)))
                screenId = panel->getScreen();
        }
    } else {
        screenId = parent->getScreen();
    }
    const Screen* screen = GUIInternal::findScreen(screenId);
    if (!screen)
        return false;
    *cw = screen->getWidth();
    *ch = screen->getHeight();
    return true;
}

void Widget::PIMPL::setPosition(
    const Position& px, const Position& py, int objectW, int objectH, int cw, int ch, int* outX, int* outY) const
{
    // A vertical helper on x, or a horizontal helper on y, is resolved with value 0.
    Position ax = px;
    Position ay = py;
    if (isVerticalHelper(ax.helper))
        ax.value = 0.0f;
    if (isHorizontalHelper(ay.helper))
        ay.value = 0.0f;
    int nx = pixelCoord(Internal::resolvePosition(ax, float(objectW), float(cw)));
    int ny = pixelCoord(Internal::resolvePosition(ay, float(objectH), float(ch)));
    // Enclosed objects are pushed fully inside: x 600 with width 100 in a 640-wide container
    // becomes 540.
    if (features & WF_ENCLOSE) {
        if (nx < 0)
            nx = 0;
        else if (nx + objectW > cw)
            nx = cw - objectW;
        if (ny < 0)
            ny = 0;
        else if (ny + objectH > ch)
            ny = ch - objectH;
    } else {
        // Free objects keep at least kKeepInside pixels inside: with width 100 in 640, x -200
        // becomes -96 and x 700 becomes 636.
        if (nx + objectW <= kKeepInside - 1)
            nx = kKeepInside - objectW;
        else if (nx + kKeepInside > cw)
            nx = cw - kKeepInside;
        if (ny + objectH <= kKeepInside - 1)
            ny = kKeepInside - objectH;
        else if (ny + kKeepInside > ch)
            ny = ch - kKeepInside;
    }
    *outX = nx;
    *outY = ny;
}

// Absolute coordinates are the widget's own offsets plus its window's position; a window's are its
// own. Text coordinates add on top, so this must run after any move of the widget or its window.
void Widget::PIMPL::updateRenderCoords()
{
    absX = x;
    absY = y;
    if (parent) {
        const PIMPL& window = parent->baseWidget()->impl();
        absX += window.x;
        absY += window.y;
    }
    absTextX = absX + textX;
    absTextY = absY + textY;
}

// The action event's data fields point at this widget's id and value, so receivers compare or read
// them through those pointers while the widget lives.
void Widget::PIMPL::pushEvent(int code, const SDL_Event* event)
{
    SDL_Event action;
    SDL_zero(action);
    action.type = kEngineEventType;
    action.user.windowID = 0;
    action.user.code = code;
    action.user.data1 = &id;
    action.user.data2 = &value;
    SDL_PushEvent(&action);
    float mx = 0.0f;
    float my = 0.0f;
    if (!event || !eventPosition(*event, &mx, &my))
        return;
    // A clean motion event at the release point, so the game sees where the pointer is without
    // reading button fields as a held-button mask.
    SDL_Event motion;
    SDL_zero(motion);
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.timestamp = event->common.timestamp;
    motion.motion.windowID = event->button.windowID;
    motion.motion.which = event->button.which;
    motion.motion.state = SDL_GetMouseState(nullptr, nullptr);
    motion.motion.x = mx;
    motion.motion.y = my;
    SDL_PushEvent(&motion);
}

// Finds the screen of the owning panel, or of the panel a window widget stands for, and asks
// whether that screen's window is taking text input.
bool Widget::PIMPL::textInputActive() const
{
    int screenId = 0;
    if (parent) {
        screenId = parent->getScreen();
    } else if (GUIMgr* gui = GUIInternal::gui()) {
        if (Panel* panel = gui->getPanel(int(id)))
            screenId = panel->getScreen();
    }
    const Screen* screen = GUIInternal::findScreen(screenId);
    SDL_Window* window = screen ? screen->getWindow() : nullptr;
    return window && SDL_TextInputActive(window);
}

void Widget::PIMPL::checkKey(const SDL_Event* event)
{
    // Without a key or an event nothing changes.
    if (key == 0 || !event)
        return;
    if (event->type == SDL_EVENT_KEY_DOWN && event->key.key == key) {
        // Keys typed into a text field are text, not shortcuts.
        keyState = textInputActive() ? WKS_BLOCKED : WKS_HELD;
        state = keyState;
    } else if (event->type == SDL_EVENT_KEY_UP && event->key.key == key && keyState == WKS_HELD) {
        // update pushes the action for this release and puts the key back to idle.
        keyState = WKS_RELEASED;
        state = WS_ACTION;
    }
}

// A skin font of -1 means the manager's default font.
int Widget::PIMPL::fontOf(int skinState) const
{
    const int font = getSkin(skinState).font;
    return font == -1 ? GUIInternal::defaultFont() : font;
}

Font* Widget::PIMPL::skinFont(int skinState) const
{
    FontMgr* fonts = GUIInternal::fonts();
    return fonts ? fonts->get(fontOf(skinState)) : nullptr;
}

// The result is the lower of the current alpha and the low byte of the limit: current 200 with
// limit 120 gives 120, limit -1 gives 200.
uint8_t Widget::PIMPL::effectiveAlpha(int alphaLimit) const
{
    uint8_t a = currentAlpha;
    if (alphaLimit != -1 && uint8_t(alphaLimit & 0xFF) < a)
        a = uint8_t(alphaLimit & 0xFF);
    return a;
}

// Draws one skin's background: a sprite wins over an image, which wins over a plain colour.
// Sprites draw at their own frame size at x, y; images stretch over the rectangle.
void drawSkinBackground(const Widget::PIMPL::skinProperties& skin, float x, float y, float w, float h, uint8_t alpha,
    int screenId, bool rounded)
{
    if (skin.bgSprite > 0) {
        SpriteMgr* sprites = GUIInternal::sprites();
        Sprite* sprite = sprites ? sprites->get(skin.bgSprite) : nullptr;
        ImageMgr* images = GUIInternal::images();
        Image* sheet = sprite && images ? images->get(sprite->getImage()) : nullptr;
        if (!sheet)
            return;
        // The sheet may be shared, so its alpha mod is set only for this draw and restored after;
        // the image below does the same.
        const unsigned char previous = sheet->getAlphaMod();
        sheet->setAlphaMod(alpha);
        sprite->selectAnim(skin.spriteAnim);
        sprite->setPosition(x, y, 0);
        sprite->render(screenId);
        sheet->setAlphaMod(previous);
        return;
    }
    if (skin.bgImage > 0) {
        ImageMgr* images = GUIInternal::images();
        Image* image = images ? images->get(skin.bgImage) : nullptr;
        if (!image)
            return;
        const unsigned char previous = image->getAlphaMod();
        image->setAlphaMod(alpha);
        SDL_FRect dst { x, y, w, h };
        image->render(screenId, nullptr, &dst);
        image->setAlphaMod(previous);
        return;
    }
    GFX* gfx = GUIInternal::gfx();
    if (!gfx)
        return;
    if (rounded)
        gfx->rectFilledRound(x, y, x + w, y + h, float(skin.borderRadius), skin.bgColor[0], skin.bgColor[1],
            skin.bgColor[2], alpha, screenId);
    else
        gfx->rectFilled(x, y, x + w, y + h, skin.bgColor[0], skin.bgColor[1], skin.bgColor[2], alpha, screenId);
}

// --- Construction and visibility -----------------------------------------------------------------

Widget::Widget(unsigned id, const string& name, Panel* parent)
    : m_priv(new (std::nothrow) PIMPL(id, name, parent))
{
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
    // Coordinates start consistent with the initial position and parent.
    m_priv->updateRenderCoords();
}

Widget::~Widget() { delete m_priv; }

// Fades report as shown, so callers see only disabled, hidden or shown.
int Widget::status() const
{
    const int s = m_priv->status;
    return s == WST_HIDING || s == WST_SHOWING ? int(WST_SHOWN) : s;
}

// Disabling skips any fade; a later hide goes straight to hidden and a later show starts as usual.
int Widget::disable()
{
    m_priv->status = WST_DISABLED;
    return 0;
}

int Widget::show()
{
    PIMPL& w = *m_priv;
    // Showing a visible or fading widget changes nothing.
    if (w.status == WST_SHOWN || w.status == WST_HIDING || w.status == WST_SHOWING)
        return 0;
    // A fading show starts at alpha 0; fadeStart 0 lets the next update stamp the start time.
    if (w.features & WF_FADING) {
        w.status = WST_SHOWING;
        w.currentAlpha = 0;
        w.fadeStart = 0;
    } else {
        w.status = WST_SHOWN;
    }
    // Only a panel's own window widget, recognised by class code and by the panel's base pointer,
    // gives focus to a modal or ephemeral panel as it appears.
    if (!w.parent && (w.id & kIdClassMask) == kPanelClassCode) {
        GUIMgr* gui = GUIInternal::gui();
        Panel* panel = gui ? gui->getPanel(int(w.id)) : nullptr;
        if (panel && panel->baseWidget() == this) {
            const int kind = panel->type(ePanelType(-1), 0);
            if (kind == PT_MODAL || kind == PT_EPHEMERAL)
                gui->setPanelFocus(int(w.id));
        }
    }
    return 0;
}

int Widget::hide()
{
    PIMPL& w = *m_priv;
    if (w.status == WST_HIDDEN)
        return 0;
    // A disabled widget, or one without fading, hides at once.
    if (!(w.features & WF_FADING) || w.status == WST_DISABLED) {
        w.status = WST_HIDDEN;
        return 0;
    }
    // A fade in progress refuses the hide; the panel repeats the request until it takes.
    if (w.status == WST_HIDING || w.status == WST_SHOWING)
        return kRefused;
    w.status = WST_HIDING;
    // A hide fade runs from the full alpha down.
    w.currentAlpha = w.alpha;
    w.fadeStart = 0;
    return 0;
}

// Always succeeds; the bits are set or cleared together.
bool Widget::setFeatures(unsigned bits, bool on)
{
    if (on)
        m_priv->features |= bits;
    else
        m_priv->features &= ~bits;
    return true;
}

unsigned Widget::getFeatures() const { return m_priv->features; }

// --- Geometry ------------------------------------------------------------------------------------

int Widget::setSize(int w, int h)
{
    PIMPL& p = *m_priv;
    if (w < kMinSize)
        w = kClampedSize;
    if (h < kMinSize)
        h = kClampedSize;
    // Windows and detached widgets can't resize while fading. Both sizes are then capped by the
    // container, so a width of 800 on a 640-wide screen becomes 640.
    const bool onScreen = !p.parent || (p.features & WF_DETACH);
    if (onScreen && (p.status == WST_HIDING || p.status == WST_SHOWING))
        return kRefused;
    int cw = 0;
    int ch = 0;
    if (p.containerSize(&cw, &ch)) {
        w = std::min(w, cw);
        h = std::min(h, ch);
    }
    p.w = w;
    p.h = h;
    return 0;
}

int Widget::getWidth() const { return m_priv->w; }
int Widget::getHeight() const { return m_priv->h; }

// The requested positions are kept; pixel coordinates are resolved only when a container is known,
// otherwise the previous x and y stay.
int Widget::setPosition(const Position& px, const Position& py)
{
    PIMPL& p = *m_priv;
    p.posX = px;
    p.posY = py;
    int cw = 0;
    int ch = 0;
    if (p.containerSize(&cw, &ch))
        p.setPosition(px, py, p.w, p.h, cw, ch, &p.x, &p.y);
    p.updateRenderCoords();
    return 0;
}

const Position& Widget::getPositionX() const { return m_priv->posX; }
const Position& Widget::getPositionY() const { return m_priv->posY; }

int Widget::setMargin(int top, int right, int bottom, int left)
{
    int* m = m_priv->margins;
    m[0] = top;
    m[1] = right;
    m[2] = bottom;
    m[3] = left;
    return 0;
}

// A null pointer skips that side.
int Widget::getMargin(int* top, int* right, int* bottom, int* left) const
{
    const int* m = m_priv->margins;
    if (top)
        *top = m[0];
    if (right)
        *right = m[1];
    if (bottom)
        *bottom = m[2];
    if (left)
        *left = m[3];
    return 0;
}

// --- Text, value and key -------------------------------------------------------------------------

int Widget::setText(const string& text, const Position& x, const Position& y)
{
    PIMPL& p = *m_priv;
    // A disabled widget ignores the call and still reports 0.
    if (p.status == WST_DISABLED)
        return 0;
    p.textPosX = x;
    p.textPosY = y;
    // Text is measured only when it changes, with the current state's font; without a font the old
    // size is kept.
    if (text != p.text) {
        if (const Font* font = p.skinFont(-1)) {
            p.textW = std::max(0, font->getWidth(text, -1));
            p.textH = font->getHeight();
        }
        p.text = text;
    }
    // The text is placed inside the widget with the same clamping rules as the widget itself,
    // driven by its features.
    p.setPosition(x, y, p.textW, p.textH, p.w, p.h, &p.textX, &p.textY);
    p.updateRenderCoords();
    return 0;
}

// The base widget ignores the second argument.
int Widget::getText(string& out, int) const
{
    out = m_priv->text;
    return 0;
}

// The base widget has no lines, items, key, thumb, scroll or group: each such call reports
// kRefused, or an empty line.
int Widget::appendText(const string&) { return kRefused; }
int Widget::getLineCount() const { return kRefused; }
string Widget::getLine(int) const { return string(); }
int Widget::appendLine(const string&) { return kRefused; }
int Widget::setLine(int, const string&) { return kRefused; }
int Widget::insertLine(int, const string&) { return kRefused; }
int Widget::removeLine(int) { return kRefused; }
int Widget::addItem(const string&) { return kRefused; }
int Widget::insertItem(int, const string&) { return kRefused; }
int Widget::removeItem(int) { return kRefused; }
int Widget::clearItems() { return kRefused; }
int Widget::selectItem(int) { return kRefused; }
int Widget::getSelectedItem(string*) const { return kRefused; }
int Widget::setKey(unsigned) { return kRefused; }
int Widget::setThumbSize(int) { return kRefused; }
int Widget::getValueGroup(int) { return kRefused; }
int Widget::setScroll(int, int) { return kRefused; }
int Widget::getScroll(int*, int*) const { return kRefused; }
int Widget::getVisibleItems(int*, int*) const { return kRefused; }
int Widget::setGroup(int) { return kRefused; }
int Widget::getGroup() const { return kRefused; }

int Widget::setValue(int value)
{
    PIMPL& p = *m_priv;
    // The value is kept between 0 and the range: with range 10, 15 gives 10 and -3 gives 0.
    // Disabled widgets keep their value.
    if (p.status != WST_DISABLED)
        p.value = std::clamp(value, 0, std::max(p.range, 0));
    return 0;
}

int Widget::getValue() const { return m_priv->value; }

int Widget::setRange(int range)
{
    PIMPL& p = *m_priv;
    // The range is at least 1, and a value above a new range is lowered to it.
    p.range = std::max(range, 1);
    if (p.value > p.range)
        p.value = p.range;
    return 0;
}

int Widget::getRange() const { return m_priv->range; }
unsigned Widget::getKey() const { return m_priv->key; }

int Widget::setAlphaMod(unsigned char alpha)
{
    // The current alpha jumps to the new value, replacing any partial fade level.
    m_priv->alpha = alpha;
    m_priv->currentAlpha = alpha;
    return 0;
}

unsigned char Widget::getAlphaMod() const { return m_priv->alpha; }

int Widget::setState(eWidgetState state)
{
    m_priv->state = state;
    return 0;
}

eWidgetState Widget::getState() const { return eWidgetState(m_priv->state); }

// --- Skins ---------------------------------------------------------------------------------------

int Widget::setFont(int fontId, eWidgetState state)
{
    FontMgr* fonts = GUIInternal::fonts();
    // An unknown font is refused for every state; -1 sets it on all five.
    if (!fonts || !fonts->get(fontId))
        return RC_NO_SUCH_OBJECT;
    forStates(state, [&](int s) { m_priv->skins[s].font = fontId; });
    return 0;
}

int Widget::getFont(eWidgetState state) const { return m_priv->getSkin(state).font; }

int Widget::setBorderWidth(int width, eWidgetState state)
{
    if (width < 0)
        return kBadArgument;
    PIMPL& p = *m_priv;
    // The width is capped at half the smaller side at the time of the call: 8 on a 30x10 widget
    // becomes 5.
    width = std::min({ width, p.w / 2, p.h / 2 });
    forStates(state, [&](int s) { p.skins[s].borderWidth = width; });
    return 0;
}

int Widget::getBorderWidth(eWidgetState state) const { return m_priv->getSkin(state).borderWidth; }

int Widget::setBorderCorner(int radius, eWidgetState state)
{
    if (radius < 0)
        return kBadArgument;
    forStates(state, [&](int s) { m_priv->skins[s].borderRadius = radius; });
    return 0;
}

int Widget::getBorderCorner(eWidgetState state) const { return m_priv->getSkin(state).borderRadius; }

int Widget::setBorderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a, eWidgetState state)
{
    forStates(state, [&](int s) {
        unsigned char* c = m_priv->skins[s].borderColor;
        c[0] = r;
        c[1] = g;
        c[2] = b;
        c[3] = a;
    });
    return 0;
}

int Widget::getBorderColor(
    unsigned char* r, unsigned char* g, unsigned char* b, unsigned char* a, eWidgetState state) const
{
    const unsigned char* c = m_priv->getSkin(state).borderColor;
    if (r)
        *r = c[0];
    if (g)
        *g = c[1];
    if (b)
        *b = c[2];
    if (a)
        *a = c[3];
    return 0;
}

int Widget::setBgColor(unsigned char r, unsigned char g, unsigned char b, eWidgetState state)
{
    forStates(state, [&](int s) {
        unsigned char* c = m_priv->skins[s].bgColor;
        c[0] = r;
        c[1] = g;
        c[2] = b;
        // A colour replaces any background in that state, closing it if the state owned it.
        m_priv->dropBackground(s);
    });
    return 0;
}

int Widget::getBgColor(unsigned char* r, unsigned char* g, unsigned char* b, eWidgetState state) const
{
    const unsigned char* c = m_priv->getSkin(state).bgColor;
    if (r)
        *r = c[0];
    if (g)
        *g = c[1];
    if (b)
        *b = c[2];
    return 0;
}

int Widget::setBgImage(int imageId, eWidgetState state)
{
    // An image is set on one state at a time; -1 is refused here.
    if (!isState(state))
        return kBadArgument;
    ImageMgr* images = GUIInternal::images();
    Image* image = images ? images->get(imageId) : nullptr;
    if (!image)
        return RC_NO_SUCH_OBJECT;
    PIMPL& p = *m_priv;
    const int imageW = image->getWidth();
    const int imageH = image->getHeight();
    // Taking a background hides the border (alpha 0) and, unless WF_BGFIT, resizes the widget and
    // its text box to the image.
    auto take = [&](int s, int owned) {
        PIMPL::skinProperties& skin = p.skins[s];
        skin.bgImage = imageId;
        skin.owned = owned;
        skin.borderColor[3] = 0;
        if (!(p.features & WF_BGFIT)) {
            if (p.w != imageW)
                p.w = p.textW = imageW;
            if (p.h != imageH)
                p.h = p.textH = imageH;
        }
    };
    // The state's previous background is dropped first, closing it if owned.
    p.dropBackground(state);
    take(state, 1);
    // A background an earlier widget left to close once its children go is this widget's now.
    if (GUIMgr* gui = GUIInternal::gui())
        std::erase(gui->impl().imagesToClose, imageId);
    // The widget's alpha follows the image's alpha mod.
    p.alpha = p.currentAlpha = image->getAlphaMod();
    // Empty related states borrow the image without owning it: normal lends to hovered and
    // deactivated, pressed to action. A borrower loses the id when the owner drops it.
    auto lend = [&](int s) {
        if (p.skins[s].bgImage <= 0 && p.skins[s].bgSprite <= 0)
            take(s, -1);
    };
    if (state == WS_NORMAL) {
        lend(WS_HOVERED);
        lend(WS_DEACTIVATED);
    } else if (state == WS_PRESSED) {
        lend(WS_ACTION);
    }
    return 0;
}

int Widget::setBgImage(int archiveId, const string& name, eWidgetState state)
{
    if (name.empty())
        return kBadArgument;
    ImageMgr* images = GUIInternal::images();
    if (!images)
        return RC_NO_SUCH_OBJECT;
    // An image loaded here is closed again if it can't be set, so a failure leaves it closed.
    const int id = images->load(archiveId, name);
    if (id < 0)
        return id;
    const int code = setBgImage(id, state);
    if (code != 0)
        images->close(id);
    return code;
}

int Widget::setBgImage(const string& file, const string& name, eWidgetState state)
{
    if (file.empty())
        return kBadArgument;
    if (name.empty())
        return kEmptyBlockName;
    // -1 is refused before anything is loaded.
    if (state == -1)
        return kAllStatesRefused;
    ArchiveMgr* archives = Main::isInit() ? Main::Instance()->IArchiveMgr() : nullptr;
    if (!archives)
        return RC_NO_SUCH_OBJECT;
    const int archiveId = archives->load(file);
    if (archiveId < 0)
        return archiveId;
    const int code = setBgImage(archiveId, name, state);
    // The archive is closed whether or not the image was set.
    archives->close(archiveId);
    return code;
}

int Widget::getBgImage(eWidgetState state) const { return m_priv->getSkin(state).bgImage; }

int Widget::setBgSprite(int spriteId, eWidgetState state, int anim)
{
    SpriteMgr* sprites = GUIInternal::sprites();
    Sprite* sprite = sprites ? sprites->get(spriteId) : nullptr;
    if (!sprite)
        return RC_NAME_IN_USE; // -255: no such sprite
    const int animCount = sprite->getAnimCount();
    if (anim < 0 || anim >= animCount)
        return RC_STORE_FAILED; // -254: no such animation
    PIMPL& p = *m_priv;
    ImageMgr* images = GUIInternal::images();
    // The widget's alpha follows the sheet's alpha mod, and its size the sprite's frame size from
    // getOffset.
    if (const Image* sheet = images ? images->get(sprite->getImage()) : nullptr)
        p.alpha = p.currentAlpha = sheet->getAlphaMod();
    int frameW = 0;
    int frameH = 0;
    sprite->getOffset(&frameW, &frameH);
    // Each taken state drops its old background and gets the next animation: with anim 2 of 5
    // animations and state -1, normal gets 2, hovered 3, pressed 4, and action and deactivated are
    // left as they were.
    auto take = [&](int s, int owned) {
        p.dropBackground(s);
        PIMPL::skinProperties& skin = p.skins[s];
        skin.bgSprite = spriteId;
        skin.spriteAnim = anim++;
        skin.owned = owned;
        skin.borderColor[3] = 0;
        if (!(p.features & WF_BGFIT)) {
            if (p.w != frameW)
                p.w = p.textW = frameW;
            if (p.h != frameH)
                p.h = p.textH = frameH;
        }
    };
    // With -1 only normal owns the sprite; the other states take it as borrowers.
    if (state == WS_NORMAL || state == -1)
        take(WS_NORMAL, 1);
    for (int s = WS_HOVERED; s <= WS_DEACTIVATED; ++s) {
        if ((state == -1 || state == s) && anim < animCount)
            take(s, state == -1 ? -1 : 1);
    }
    return 0;
}

int Widget::setBgSprite(int archiveId, const string& name, eWidgetState state, int anim)
{
    if (name.empty())
        return kBadArgument;
    SpriteMgr* sprites = GUIInternal::sprites();
    if (!sprites)
        return RC_NO_SUCH_OBJECT;
    const int id = sprites->load(archiveId, name);
    if (id < 0)
        return id;
    const int code = setBgSprite(id, state, anim);
    // A sprite loaded here is closed again if it can't be set.
    if (code != 0)
        sprites->close(id);
    return code;
}

int Widget::setBgSprite(const string& file, const string& name, eWidgetState state, int anim)
{
    if (file.empty())
        return kBadArgument;
    if (name.empty())
        return kEmptyBlockName;
    ArchiveMgr* archives = Main::isInit() ? Main::Instance()->IArchiveMgr() : nullptr;
    if (!archives)
        return RC_NO_SUCH_OBJECT;
    const int archiveId = archives->load(file);
    if (archiveId < 0)
        return archiveId;
    const int code = setBgSprite(archiveId, name, state, anim);
    archives->close(archiveId);
    return code;
}

// Only a specific state can be read; -1 is refused.
int Widget::getBgSprite(eWidgetState state, int* anim) const
{
    if (!isState(state))
        return kBadArgument;
    const PIMPL::skinProperties& skin = m_priv->skins[state];
    if (anim)
        *anim = skin.spriteAnim;
    return skin.bgSprite;
}

int Widget::setFunction(WidgetCallback fn, void* user1, void* user2, eWidgetState state)
{
    // A callback can't be set for the deactivated state or for -1.
    if (!isState(state) || state == WS_DEACTIVATED)
        return kBadArgument;
    PIMPL::skinProperties& skin = m_priv->skins[state];
    skin.callback = fn;
    skin.user1 = user1;
    skin.user2 = user2;
    return 0;
}

// --- Update and render ---------------------------------------------------------------------------

int Widget::update(SDL_Event* event, int avail)
{
    PIMPL& p = *m_priv;
    // Fades advance from the time stamped at the first fading update: halfway through kFadeMs,
    // showing gives half the alpha and hiding the rest of it.
    if (p.status == WST_HIDING || p.status == WST_SHOWING) {
        const uint64_t now = GUIInternal::ticksMs();
        if (p.fadeStart == 0)
            p.fadeStart = now;
        p.fadeNow = now;
        const uint64_t elapsed = now - p.fadeStart;
        if (elapsed < uint64_t(kFadeDoneMs)) {
            const uint64_t part = elapsed * p.alpha / kFadeMs;
            p.currentAlpha = uint8_t(p.status == WST_SHOWING ? part : p.alpha - part);
        } else {
            p.status = p.status == WST_SHOWING ? int(WST_SHOWN) : int(WST_HIDDEN);
            p.currentAlpha = p.alpha;
            p.fadeStart = 0;
        }
    } else if (p.status != WST_SHOWN) {
        return kRefused;
    }
    p.updateRenderCoords();

    CursorMgr* cursors = GUIInternal::cursors();
    const float cx = cursors ? cursors->getX() : -1.0f;
    const float cy = cursors ? cursors->getY() : -1.0f;
    // The pointer is inside on the left and top edges but not on the right and bottom ones; with
    // no cursor manager both coordinates are -1 and it is never inside.
    const bool inside = cx >= 0.0f && cy >= 0.0f && float(p.absX) <= cx && cx < float(p.absX + p.w)
        && float(p.absY) <= cy && cy < float(p.absY + p.h);

    int result = 0;
    // Deactivated widgets keep their state. The null event resets to normal; leaving the widget
    // loses hover and press unless the shortcut key is held.
    if (p.state != WS_DEACTIVATED) {
        if (event->type == kNullEventType) {
            p.state = WS_NORMAL;
        } else if (inside) {
            result = WUR_OVER;
            if (p.state != WS_PRESSED)
                p.state = WS_HOVERED;
        } else if (p.keyState != WKS_HELD) {
            p.state = WS_NORMAL;
        }
    }

    switch (event->type) {
    case SDL_EVENT_MOUSE_BUTTON_UP:
        // A release becomes an action only if the press started here and the pointer stayed
        // inside, since leaving would have reset the state.
        if (p.state == WS_PRESSED && p.keyState != WKS_HELD)
            p.state = WS_ACTION;
        p.dragging = 0;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        // Only the left button presses or drags.
        if (event->button.button != SDL_BUTTON_LEFT)
            break;
        if (p.state == WS_HOVERED) {
            p.state = WS_PRESSED;
            result |= WUR_PRESSED;
        }
        // A drag starts only inside, while the panel still leaves the pointer available, on a
        // drag-enabled widget not already dragging.
        if (inside && avail && (p.features & WF_DRAGDROP) && !p.dragging) {
            p.dragX = event->button.x;
            p.dragY = event->button.y;
            p.dragging = 1;
            result |= WUR_DRAGGED;
        }
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (p.dragging && (p.features & WF_DRAGDROP)) {
            // The widget moves by the mouse's motion since the last anchor, and setPosition clamps
            // it to its container.
            const float nx = event->motion.x - p.dragX + float(p.x);
            const float ny = event->motion.y - p.dragY + float(p.y);
            setPosition(Position { nx, 0 }, Position { ny, 0 });
            // The anchor follows the mouse even where the container stopped the widget.
            p.dragX = event->motion.x;
            p.dragY = event->motion.y;
            result |= WUR_DRAGGED;
        }
        break;
    default:
        break;
    }

    bool actionPushed = false;
    // A widget without events always returns to normal and reports WUR_NO_EVENTS, which lets the
    // panel treat its drags as taking the pointer.
    if (!(p.features & WF_EVENTS)) {
        p.state = WS_NORMAL;
        result |= WUR_NO_EVENTS;
    } else if (p.state == WS_ACTION) {
        p.pushEvent(WEC_ACTION, event);
        actionPushed = true;
    }
    // A released shortcut pushes its action and returns the key to idle, unless a mouse action was
    // already pushed this update; the key then stays released and fires on the next update.
    if (!actionPushed && p.keyState == WKS_RELEASED) {
        p.keyState = WKS_IDLE;
        p.pushEvent(WEC_ACTION, nullptr);
    }
    // Mouse-over events repeat on every update while the widget is hovered, pressed or in action.
    const bool engaged = p.state >= WS_HOVERED && p.state <= WS_ACTION;
    if ((p.features & WF_MOUSEOVER_EVENT) && engaged)
        p.pushEvent(WEC_MOUSEOVER, nullptr);
    if (p.features & WF_LOSTFOCUS_EVENT) {
        // Focus is lost when an engaged state drops to normal; previousState is tracked only while
        // this feature is on.
        if (p.previousState >= WS_HOVERED && p.previousState <= WS_ACTION && p.state == WS_NORMAL)
            p.pushEvent(WEC_LOSTFOCUS, nullptr);
        p.previousState = p.state;
    }
    return result;
}

// Checks the shortcut key against the event, then runs the current state's skin callback, if any;
// it runs again on every call made while the widget stays in that state.
void Widget::runShortcutAndCallback(SDL_Event* event)
{
    PIMPL& p = *m_priv;
    p.checkKey(event);
    const PIMPL::skinProperties& skin = p.getSkin(-1);
    if (skin.callback)
        skin.callback(skin.user1, skin.user2);
}

int Widget::render(int screenId, int alpha)
{
    PIMPL& p = *m_priv;
    // Only visible or fading widgets draw; an alpha of 0 draws nothing and returns kRefused, which
    // makes a panel skip its children.
    if (p.status != WST_SHOWN && p.status != WST_HIDING && p.status != WST_SHOWING)
        return kRefused;
    const uint8_t a = p.effectiveAlpha(alpha);
    if (a == 0)
        return kRefused;
    const PIMPL::skinProperties& skin = p.getSkin(-1);
    if (!(p.features & WF_BGDISABLE))
        drawSkinBackground(skin, float(p.absX), float(p.absY), float(p.w), float(p.h), a, screenId, true);
    if (!p.text.empty()) {
        if (Font* font = p.skinFont(-1)) {
            ImageMgr* images = GUIInternal::images();
            Image* strip = images ? images->get(font->getImage()) : nullptr;
            // The font's strip takes this widget's alpha for the text and is put back to 255
            // after.
            if (strip)
                strip->setAlphaMod(a);
            font->setPosition(Position { float(p.absTextX), 0 }, Position { float(p.absTextY), 0 });
            font->render(p.text, 0, -1, screenId);
            if (strip)
                strip->setAlphaMod(255);
        }
    }
    if (skin.borderColor[3] != 0 && skin.borderWidth > 0) {
        if (GFX* gfx = GUIInternal::gfx()) {
            // A border stops at half the widget, where its square passes have filled it. Further passes
            // turn inside out and grow past the widget (up to the border's width around it), blend
            // again over what is drawn, and with round corners may fill a few pixels the inner rings
            // left open: a border that wide is taken as a border of half the widget.
            // A widget without width or height still has the first pass: a line along its edge.
            const int passes = std::min(skin.borderWidth, std::max(1, (std::min(p.w, p.h) + 1) / 2));
            // Border width 10 on a 30x12 widget draws 6 passes; on a 0-wide widget, 1 pass.
            for (int i = 0; i < passes; ++i)
                gfx->rectRound(float(p.absX + i), float(p.absY + i), float(p.absX + p.w - i), float(p.absY + p.h - i),
                    float(skin.borderRadius), skin.borderColor[0], skin.borderColor[1], skin.borderColor[2], a,
                    screenId);
        }
    }
    return 0;
}

bool Widget::info(int mode)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    // Mode 0 writes its own header and indent; other modes write only the body, nested under a
    // caller such as the panel's info.
    if (mode == 0) {
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, "- Widget id %#6x '%s':\n", p.id, p.name.c_str());
        log->pushIndent(2);
    }
    static const struct {
        uint32_t bit;
        const char* word;
    } kWords[] = { { WF_FADING, "fading " }, { WF_DRAGDROP, "drag&drop " }, { WF_ENCLOSE, "enclose " },
        { WF_DETACH, "detach " }, { WF_BGFIT, "bgfit " }, { WF_BGDISABLE, "bgdisable " }, { WF_EVENTS, "events " },
        { WF_MOUSEOVER_EVENT, "mouseover_event " }, { WF_LOSTFOCUS_EVENT, "lostfocus_event " } };
    string features;
    for (const auto& each : kWords) {
        if (p.features & each.bit)
            features += each.word;
    }
    if (features.empty())
        features = "none";
    log->msg(
        LL_INFO, "Status: %s - State: %s - Features: %s\n", statusWord(p.status), stateWord(p.state), features.c_str());
    if (p.text.empty())
        log->msg(LL_INFO, "Located at (%d,%d) with %dx%d\n", p.x, p.y, p.w, p.h);
    else
        log->msg(LL_INFO, "Located at (%d,%d) with %dx%d - Text '%s' at (%d,%d) with %dx%d\n", p.x, p.y, p.w, p.h,
            p.text.c_str(), p.textX, p.textY, p.textW, p.textH);
    if (mode == 0)
        log->popIndent();
    return true;
}

} // namespace Tolvanex
