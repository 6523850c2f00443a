// The basic widget kinds: label, image, button, check box, progress bar and the two sliders.
#include "gui/WidgetPrivate.h"

#include "Font.h"
#include "GFX.h"
#include "Image.h"
#include "Log.h"
#include "Panel.h"
#include "Sprite.h"
#include "TvzSaturate.h"
#include "gui/GUIInternal.h"

#include <algorithm>
#include <cstdio>

namespace Tolvanex {

namespace {
// Returned by the setText overrides of kinds that show no text, and by render when the base render
// fails; update methods also compare the base result against it.
constexpr int kRefused = -1;
// Returned by setThumbSize when the requested size is negative.
constexpr int kBadArgument = -511;
// Indexes into PIMPL::margins, in the same top, right, bottom, left order that setMargin takes its
// arguments.
constexpr int kTop = 0, kRight = 1, kBottom = 2, kLeft = 3;

using Skin = Widget::PIMPL::skinProperties;
// One RGB triple per widget state index, applied in order by setStateColors so that entry s
// becomes the background of eWidgetState(s).
constexpr StateColors kButtonColors
    = { { 200, 200, 195 }, { 254, 223, 156 }, { 248, 180, 52 }, { 116, 194, 116 }, { 198, 197, 201 } };
constexpr StateColors kProgressColors
    = { { 200, 200, 195 }, { 213, 213, 213 }, { 123, 235, 125 }, { 213, 213, 213 }, { 189, 189, 189 } };
constexpr StateColors kSliderColors
    = { { 190, 190, 190 }, { 195, 195, 195 }, { 195, 195, 195 }, { 213, 213, 213 }, { 128, 128, 128 } };

// Used for both the x and the y of default texts, so new labels and buttons centre their caption.
const Position kCentred { 0.0f, PH_CENTER };

// The kind's header, the base lines, then the kind's own lines, all indented.
template <class Extra> bool kindInfo(Widget& widget, const char* header, int mode, Extra extra)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const Widget::PIMPL& p = widget.impl();
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, header, p.id, p.name.c_str());
    log->pushIndent(2);
    // Qualified call so the base lines are printed; a plain virtual call would reach the kind's
    // own info again and recurse.
    widget.Widget::info(mode);
    extra(*log, p);
    log->popIndent();
    return true;
}

// Extra-lines callback for kinds that add nothing beyond the base info.
void noExtra(Log&, const Widget::PIMPL&) { }

// Id 0 or below, or a missing image manager, yields nullptr, so callers can test the result
// instead of checking the id and the manager themselves.
Image* imageOf(int id)
{
    ImageMgr* images = GUIInternal::images();
    return id > 0 && images ? images->get(id) : nullptr;
}

Sprite* spriteOf(int id)
{
    SpriteMgr* sprites = GUIInternal::sprites();
    return id > 0 && sprites ? sprites->get(id) : nullptr;
}

// Draws the caption with the font of the given skin state, doing nothing for empty text or when
// that state has no font. The font's glyph image gets the widget alpha first, so text fades along
// with the widget.
void drawKindText(Widget::PIMPL& p, int skinState, uint8_t alpha, int screenId)
{
    if (p.text.empty())
        return;
    Font* font = p.skinFont(skinState);
    if (!font)
        return;
    if (Image* strip = imageOf(font->getImage()))
        strip->setAlphaMod(alpha);
    font->setPosition(Position { float(p.absTextX), 0 }, Position { float(p.absTextY), 0 });
    font->render(p.text, 0, -1, screenId);
}

// --- Slider geometry, shared by both axes ---

void calcSliderPosition(Widget::PIMPL& p, SliderThumb& t, bool vertical)
{
    const int m1 = vertical ? p.margins[kTop] : p.margins[kLeft];
    const int m2 = vertical ? p.margins[kBottom] : p.margins[kRight];
    const float length = float(vertical ? p.h : p.w);
    const float cross = float(vertical ? p.w : p.h);
    const int crossMargins = vertical ? p.margins[kLeft] + p.margins[kRight] : p.margins[kTop] + p.margins[kBottom];
    // The WS_ACTION skin is the thumb's look in every state, both here and in sliderRender.
    const Skin& thumbSkin = p.skins[WS_ACTION];
    float along = 0.0f;
    float across = 0.0f;
    int frameW = 0;
    int frameH = 0;
    // A sprite counts only when getOffset reports a frame size; otherwise the image and then the
    // computed size are tried.
    if (Sprite* sprite = spriteOf(thumbSkin.bgSprite); sprite && sprite->getOffset(&frameW, &frameH)) {
        along = float(vertical ? frameH : frameW);
        across = float(vertical ? frameW : frameH);
    } else if (Image* image = imageOf(thumbSkin.bgImage)) {
        along = float(vertical ? image->getHeight() : image->getWidth());
        across = float(vertical ? image->getWidth() : image->getHeight());
    } else {
        // max(range, 1) avoids a division by zero, and the outer max keeps the thumb at least one
        // pixel long.
        along = std::max(1.0f, (length - float(m1 + m2)) / float(std::max(p.range, 1)));
        // Without a skin the thumb fills the cross size minus the cross-axis margins, but never
        // less than one pixel.
        across = float(std::max(1, pixelCoord(cross) - crossMargins));
    }
    if (t.size > 0.0f)
        along = t.size;
    // Float maths: an integer division would keep the thumb at the start.
    float start = float(m1);
    // With a range of 0 or 1 there is only one position, so the thumb stays at the start margin
    // and range − 1 is never used as a divisor.
    if (p.range > 1)
        start = float(m1) + float(p.value) / float(p.range - 1) * (length - float(m1 + m2) - along);
    // Centres the thumb across the bar; if the thumb is wider than the bar this goes negative and
    // the thumb overhangs both edges equally.
    const float middle = (cross - across) * 0.5f;
    if (vertical) {
        t.w = across;
        t.h = along;
        t.x = middle;
        t.y = start;
    } else {
        t.w = along;
        t.h = across;
        t.x = start;
        t.y = middle;
    }
}

// Reacts only when the widget is in WS_ACTION, and drops it back to WS_HOVERED on that same call,
// so one action is handled once. The value changes only on a mouse button release. The base result
// is always passed through unchanged.
int sliderUpdate(Widget& widget, SliderThumb& t, bool vertical, SDL_Event* event, int result)
{
    Widget::PIMPL& p = widget.impl();
    if (p.state != WS_ACTION)
        return result;
    p.state = WS_HOVERED;
    if (event->type != SDL_EVENT_MOUSE_BUTTON_UP)
        return result;
    const int m1 = vertical ? p.margins[kTop] : p.margins[kLeft];
    const int m2 = vertical ? p.margins[kBottom] : p.margins[kRight];
    const float length = float(vertical ? p.h : p.w);
    const float thumb = vertical ? t.h : t.w;
    // Click position along the axis, relative to the widget's absolute origin.
    const float d = vertical ? event->button.y - float(p.absY) : event->button.x - float(p.absX);
    const int last = std::max(p.range - 1, 0);
    // A release before the start margin steps down one and a release past the end margin steps up
    // one, both clamped to 0..range−1.
    if (d < float(m1)) {
        p.value = std::max(p.value - 1, 0);
    } else if (d > length - float(m2)) {
        p.value = std::min(p.value + 1, last);
    } else {
        // Maps the release point to a value, treating the thumb's centre as the pointer. Example:
        // length 100, no margins, thumb 11.1, range 9, release at 60 gives 8 × (60 − 5.55) / 88.9
        // + 0.5 ≈ 5.4, hence value 5.
        const float track = length - float(m1 + m2) - thumb;
        // A track with no free length, or a range below 2, leaves the value unchanged rather than
        // dividing by zero.
        if (track > 0.0f && p.range >= 2) {
            const int picked = saturateCast<int>(float(p.range - 1) * (d - float(m1) - thumb * 0.5f) / track + 0.5f);
            p.value = std::clamp(picked, 0, last);
        }
    }
    // The thumb rectangle depends on the value, so it is recomputed after every release.
    calcSliderPosition(p, t, vertical);
    return result;
}

// Draws only the thumb, after the base widget has drawn the track, and always returns 0; a
// deactivated slider shows no thumb.
int sliderRender(Widget::PIMPL& p, const SliderThumb& t, bool vertical, int screenId, int alpha)
{
    if (p.state == WS_DEACTIVATED)
        return 0;
    const uint8_t a = p.effectiveAlpha(alpha);
    const Skin& skin = p.skins[WS_ACTION];
    if (skin.bgSprite > 0) {
        Sprite* sprite = spriteOf(skin.bgSprite);
        int frameW = 0;
        int frameH = 0;
        // A sprite id that resolves to nothing or has no frame size draws nothing; it does not
        // fall back to the image or the filled rectangle.
        if (!sprite || !sprite->getOffset(&frameW, &frameH))
            return 0;
        if (Image* sheet = imageOf(sprite->getImage()))
            sheet->setAlphaMod(a);
        sprite->selectAnim(skin.spriteAnim);
        // The sprite frame keeps its own size and is centred along the axis inside the thumb
        // length; on the cross axis it starts at the thumb edge.
        const float x = float(p.absX) + t.x + (vertical ? 0.0f : (t.w - float(frameW)) * 0.5f);
        const float y = float(p.absY) + t.y + (vertical ? (t.h - float(frameH)) * 0.5f : 0.0f);
        sprite->setPosition(x, y, 0);
        sprite->render(screenId);
        return 0;
    }
    if (skin.bgImage > 0) {
        Image* image = imageOf(skin.bgImage);
        if (!image)
            return 0;
        const float iw = float(image->getWidth());
        const float ih = float(image->getHeight());
        // Same centring as the sprite path, using the image's own width and height instead of the
        // computed thumb size.
        const float x = float(p.absX) + t.x + (vertical ? 0.0f : (t.w - iw) * 0.5f);
        const float y = float(p.absY) + t.y + (vertical ? (t.h - ih) * 0.5f : 0.0f);
        image->setAlphaMod(a);
        SDL_FRect dst { x, y, iw, ih };
        image->render(screenId, nullptr, &dst);
        return 0;
    }
    // With neither sprite nor image, the thumb is a filled rectangle of exactly the computed size
    // in the action skin's background colour.
    if (GFX* gfx = GUIInternal::gfx()) {
        const float x = float(p.absX) + t.x;
        const float y = float(p.absY) + t.y;
        gfx->rectFilled(x, y, x + t.w, y + t.h, skin.bgColor[0], skin.bgColor[1], skin.bgColor[2], a, screenId);
    }
    return 0;
}

// Shared slider setup: slider colours, an invisible border, zero margins along the axis (the
// cross-axis margins are kept), and range 9 with value 4, so the thumb starts in the middle of
// positions 0..8.
void sliderDefaults(Widget& widget, bool vertical)
{
    Widget::PIMPL& p = widget.impl();
    setStateColors(widget, kSliderColors);
    widget.setBorderColor(0, 0, 0, 0, eWidgetState(-1));
    if (vertical) {
        p.margins[kTop] = 0;
        p.margins[kBottom] = 0;
    } else {
        p.margins[kLeft] = 0;
        p.margins[kRight] = 0;
    }
    p.range = 9;
    p.value = 4;
}
} // namespace

// Applies one background colour per state by index; the table must hold kWidgetStateCount entries.
void setStateColors(Widget& widget, const StateColors& colors)
{
    for (int s = 0; s < kWidgetStateCount; ++s)
        widget.setBgColor(colors[s][0], colors[s][1], colors[s][2], eWidgetState(s));
}

// Builds a default caption from the prefix and the id in hex, e.g. "Button_0x" with id 26 gives
// "Button_0x1a"; snprintf truncates anything beyond the 32-byte buffer.
string kindText(const char* prefix, unsigned id)
{
    char text[32];
    snprintf(text, sizeof(text), "%s%x", prefix, id);
    return string(text);
}

// --- Label ---------------------------------------------------------------------------------------

WidgetLabel::WidgetLabel(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    PIMPL& p = impl();
    p.type = WT_LABEL;
    // Labels draw no background, only their text.
    p.features |= WF_BGDISABLE;
    setBorderColor(0, 0, 0, 0, eWidgetState(-1));
    // Inside the constructor this call reaches WidgetLabel::setText, so the label is sized to its
    // default caption.
    setText(kindText("Label_0x", id), kCentred, kCentred);
}

WidgetLabel::~WidgetLabel() = default;

// On a disabled label the text is left unchanged. A new text resizes the widget to the font's
// width and height for that text before the base setter runs; without a font the size is kept.
int WidgetLabel::setText(const string& text, const Position& x, const Position& y)
{
    PIMPL& p = impl();
    if (p.status == WST_DISABLED)
        return 0;
    if (text != p.text) {
        if (const Font* font = p.skinFont(-1)) {
            p.w = std::max(0, font->getWidth(text, -1));
            p.h = font->getHeight();
        }
    }
    return Widget::setText(text, x, y);
}

bool WidgetLabel::info(int mode) { return kindInfo(*this, "- Label id %#4x '%s':\n", mode, noExtra); }

// --- Image ---------------------------------------------------------------------------------------

WidgetImage::WidgetImage(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    impl().type = WT_IMAGE;
    setBorderColor(0, 0, 0, 0, eWidgetState(-1));
}

WidgetImage::~WidgetImage() = default;
// Images carry no text, so any caption is refused.
int WidgetImage::setText(const string&, const Position&, const Position&) { return kRefused; }
bool WidgetImage::info(int mode) { return kindInfo(*this, "- Image id %#4x '%s':\n", mode, noExtra); }

// --- Button --------------------------------------------------------------------------------------

WidgetButton::WidgetButton(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    // Sizes the button to its default caption plus all four margins before the text is set.
    // Without a font the base size is kept.
    PIMPL& p = impl();
    p.type = WT_BUTTON;
    setStateColors(*this, kButtonColors);
    setBorderColor(kKindBorderBlue[0], kKindBorderBlue[1], kKindBorderBlue[2], kKindBorderBlue[3], eWidgetState(-1));
    // Rounded corners of radius 2 for every state given by eWidgetState(-1).
    setBorderCorner(2, eWidgetState(-1));
    const string text = kindText("Button_0x", id);
    if (const Font* font = p.skinFont(-1)) {
        p.w = std::max(0, font->getWidth(text, -1)) + p.margins[kLeft] + p.margins[kRight];
        p.h = font->getHeight() + p.margins[kTop] + p.margins[kBottom];
    }
    setText(text, kCentred, kCentred);
}

WidgetButton::~WidgetButton() = default;

int WidgetButton::setKey(unsigned key)
{
    impl().key = key;
    return 0;
}

// Shortcut and callback run only when the base update did not report WUR_NO_EVENTS.
int WidgetButton::update(SDL_Event* event, int avail)
{
    const int result = Widget::update(event, avail);
    if (result & WUR_NO_EVENTS)
        return result;
    runShortcutAndCallback(event);
    return result;
}

bool WidgetButton::info(int mode) { return kindInfo(*this, "- Button id %#4x '%s':\n", mode, noExtra); }

// --- Check box -----------------------------------------------------------------------------------

WidgetCheckBox::WidgetCheckBox(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    PIMPL& p = impl();
    p.type = WT_CHECKBOX;
    // A check box holds only 0 or 1.
    p.range = 1;
    setStateColors(*this, kButtonColors);
    setBorderColor(kKindBorderBlue[0], kKindBorderBlue[1], kKindBorderBlue[2], kKindBorderBlue[3], eWidgetState(-1));
    setBorderWidth(2, eWidgetState(-1));
}

WidgetCheckBox::~WidgetCheckBox() = default;

int WidgetCheckBox::setKey(unsigned key)
{
    impl().key = key;
    return 0;
}

// Any positive value means checked. A repeated value, or a disabled box, changes nothing. An
// ungrouped box stores the value directly. A grouped box passes only a check to the parent's group
// handler with its own id, and an uncheck of a grouped box is ignored.
int WidgetCheckBox::setValue(int value)
{
    PIMPL& p = impl();
    if (p.status == WST_DISABLED)
        return 0;
    const int checked = value > 0 ? 1 : 0;
    if (checked == p.value)
        return 0;
    if (m_group == 0)
        p.value = checked;
    else if (checked == 1 && p.parent)
        p.parent->wgCBGroup(m_group, int(p.id));
    return 0;
}

// Queries the parent's group handler with −1 instead of an id; returns 0 for a non-positive group
// or a box without a parent.
int WidgetCheckBox::getValueGroup(int group)
{
    if (group <= 0 || !impl().parent)
        return 0;
    return impl().parent->wgCBGroup(group, -1);
}

int WidgetCheckBox::setGroup(int group)
{
    // Negative groups become 0, which setValue and update treat as ungrouped.
    m_group = std::max(group, 0);
    return 0;
}

int WidgetCheckBox::getGroup() const { return m_group; }

// On an action, an ungrouped box toggles. An unchecked grouped box sets WUR_GROUP_CHECK in the
// result for the caller to resolve, and a checked grouped box stays checked. The state is then
// moved out of WS_ACTION so the next update does not toggle again.
int WidgetCheckBox::update(SDL_Event* event, int avail)
{
    int result = Widget::update(event, avail);
    if (result == kRefused || (result & WUR_NO_EVENTS))
        return result;
    runShortcutAndCallback(event);
    PIMPL& p = impl();
    if (p.state != WS_ACTION)
        return result;
    if (p.value < 1) {
        if (m_group == 0)
            p.value = 1;
        else
            result |= WUR_GROUP_CHECK;
    } else if (m_group == 0) {
        p.value = 0;
    }
    // Back to hovered while the key is not released, otherwise to normal.
    p.state = p.keyState != WKS_RELEASED ? WS_HOVERED : WS_NORMAL;
    return result;
}

// Draws the tick over the normal widget only when checked and not deactivated, using the WS_ACTION
// skin. A skin image or sprite covers the whole widget; otherwise a square is inset by the tick
// border width plus 2 on each side, so a 20×20 box with border 2 gets a 12×12 tick.
int WidgetCheckBox::render(int screenId, int alpha)
{
    if (Widget::render(screenId, alpha) != 0)
        return kRefused;
    PIMPL& p = impl();
    if (p.value == 0 || p.state == WS_DEACTIVATED)
        return 0;
    const uint8_t a = p.effectiveAlpha(alpha);
    const Skin& tick = p.skins[WS_ACTION];
    if (tick.bgImage > 0 || tick.bgSprite > 0) {
        drawSkinBackground(tick, float(p.absX), float(p.absY), float(p.w), float(p.h), a, screenId, false);
    } else if (GFX* gfx = GUIInternal::gfx()) {
        const int b = tick.borderWidth + 2;
        gfx->rectFilled(float(p.absX + b), float(p.absY + b), float(p.absX + p.w - b), float(p.absY + p.h - b),
            tick.bgColor[0], tick.bgColor[1], tick.bgColor[2], a, screenId);
    }
    // The caption is drawn again after the tick with the action skin's font, so the tick does not
    // cover it.
    drawKindText(p, WS_ACTION, a, screenId);
    return 0;
}

bool WidgetCheckBox::info(int mode)
{
    // The lambda captures this because the group lives in the check box itself, not in the PIMPL.
    return kindInfo(*this, "- CheckBox id %#4x '%s':\n", mode,
        [this](Log& log, const PIMPL& p) { log.msg(LL_INFO, "Value %d - Group %d\n", p.value, m_group); });
}

// --- Progress bar --------------------------------------------------------------------------------

WidgetProgressBar::WidgetProgressBar(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    PIMPL& p = impl();
    p.type = WT_PROGRESSBAR;
    // Nine segments by default.
    p.range = 9;
    setStateColors(*this, kProgressColors);
    setBorderColor(0, 0, 0, 0, eWidgetState(-1));
}

WidgetProgressBar::~WidgetProgressBar() = default;
int WidgetProgressBar::setText(const string&, const Position&, const Position&) { return kRefused; }

// After the base setter, resizes the bar to fit range copies of the filled skin's sprite frame or
// image, plus margins. Example: a 10-pixel frame, range 9 and side margins of 2 give a width of
// 94. With neither sprite nor image the size is left alone.
int WidgetProgressBar::setRange(int range)
{
    Widget::setRange(range);
    PIMPL& p = impl();
    int frameW = 0;
    int frameH = 0;
    if (Sprite* sprite = spriteOf(p.skins[WS_PRESSED].bgSprite); sprite && sprite->getOffset(&frameW, &frameH))
        setSize(p.range * frameW + p.margins[kLeft] + p.margins[kRight], p.margins[kTop] + frameH + p.margins[kBottom]);
    else if (Image* image = imageOf(p.skins[WS_PRESSED].bgImage))
        setSize(image->getWidth() * p.range + p.margins[kLeft] + p.margins[kRight],
            image->getHeight() + p.margins[kTop] + p.margins[kBottom]);
    return 0;
}

// Forces every non-deactivated state back to normal, so the bar never shows hover or press looks.
// It then recomputes the segment width that render uses, e.g. (94 − 2 − 2) / 9 = 10; max(range, 1)
// guards a zero range.
int WidgetProgressBar::update(SDL_Event* event, int avail)
{
    const int result = Widget::update(event, avail);
    if (result == kRefused)
        return result;
    PIMPL& p = impl();
    if (p.state != WS_DEACTIVATED)
        p.state = WS_NORMAL;
    m_segmentWidth = float(p.w - p.margins[kLeft] - p.margins[kRight]) / float(std::max(p.range, 1));
    return result;
}

// Draws range segments side by side; those with an index below value use the filled skin and the
// rest the empty one. A value of 3 fills the first three.
int WidgetProgressBar::render(int screenId, int alpha)
{
    if (Widget::render(screenId, alpha) != 0)
        return kRefused;
    // A non-positive segment width means there is no room to draw any segment.
    if (m_segmentWidth <= 0.0f)
        return 0;
    PIMPL& p = impl();
    const bool off = p.state == WS_DEACTIVATED;
    // Filled and empty looks come from the WS_PRESSED and WS_HOVERED skins, or from WS_DEACTIVATED
    // and WS_ACTION when the bar is deactivated.
    const Skin& filled = p.skins[off ? WS_DEACTIVATED : WS_PRESSED];
    const Skin& empty = p.skins[off ? WS_ACTION : WS_HOVERED];
    const uint8_t a = p.effectiveAlpha(alpha);
    const float height = float(p.h - p.margins[kTop] - p.margins[kBottom]);
    for (int i = 0; i < p.range; ++i) {
        const float x = float(p.absX + p.margins[kLeft]) + float(i) * m_segmentWidth;
        const float y = float(p.absY + p.margins[kTop]);
        drawSkinBackground(i < p.value ? filled : empty, x, y, m_segmentWidth, height, a, screenId, false);
    }
    return 0;
}

bool WidgetProgressBar::info(int mode)
{
    return kindInfo(*this, "- ProgressBar id %#4x '%s':\n", mode, [](Log& log, const PIMPL& p) {
        log.msg(LL_INFO, "Margins (top %d - left %d - bottom %d - right %d)\n", p.margins[kTop], p.margins[kLeft],
            p.margins[kBottom], p.margins[kRight]);
        log.msg(LL_INFO, "Range %d - Value %d\n", p.range, p.value);
    });
}

// --- Sliders -------------------------------------------------------------------------------------

#define TVZ_SLIDER_COMMON(Kind, vertical)                                                                              \
    Kind::~Kind() = default;                                                                                           \
    int Kind::setSize(int w, int h)                                                                                    \
    {                                                                                                                  \
        const int code = Widget::setSize(w, h);                                                                        \
        if (code == 0)                                                                                                 \
            calcSliderPosition(impl(), m_thumb, vertical);                                                             \
        return code;                                                                                                   \
    }                                                                                                                  \
    int Kind::setMargin(int top, int right, int bottom, int left)                                                      \
    {                                                                                                                  \
        PIMPL& p = impl();                                                                                             \
        if (vertical) {                                                                                                \
            p.margins[kTop] = top;                                                                                     \
            p.margins[kBottom] = bottom;                                                                               \
        } else {                                                                                                       \
            p.margins[kLeft] = left;                                                                                   \
            p.margins[kRight] = right;                                                                                 \
        }                                                                                                              \
        calcSliderPosition(p, m_thumb, vertical);                                                                      \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int Kind::setThumbSize(int size)                                                                                   \
    {                                                                                                                  \
        if (size < 0)                                                                                                  \
            return kBadArgument;                                                                                       \
        m_thumb.size = float(size);                                                                                    \
        calcSliderPosition(impl(), m_thumb, vertical);                                                                 \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int Kind::setText(const string&, const Position&, const Position&) { return kRefused; }                            \
    int Kind::setValue(int value)                                                                                      \
    {                                                                                                                  \
        PIMPL& p = impl();                                                                                             \
        if (p.status == WST_DISABLED)                                                                                  \
            return 0;                                                                                                  \
        p.value = std::clamp(value, 0, std::max(p.range - 1, 0));                                                      \
        calcSliderPosition(p, m_thumb, vertical);                                                                      \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int Kind::setRange(int range)                                                                                      \
    {                                                                                                                  \
        Widget::setRange(range);                                                                                       \
        PIMPL& p = impl();                                                                                             \
        p.value = std::clamp(p.value, 0, std::max(p.range - 1, 0));                                                    \
        calcSliderPosition(p, m_thumb, vertical);                                                                      \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int Kind::update(SDL_Event* event, int avail)                                                                      \
    {                                                                                                                  \
        const int result = Widget::update(event, avail);                                                               \
        if (result & WUR_NO_EVENTS)                                                                                    \
            return result;                                                                                             \
        const Skin& skin = impl().getSkin(-1);                                                                         \
        if (skin.callback)                                                                                             \
            skin.callback(skin.user1, skin.user2);                                                                     \
        return sliderUpdate(*this, m_thumb, vertical, event, result);                                                  \
    }                                                                                                                  \
    int Kind::render(int screenId, int alpha)                                                                          \
    {                                                                                                                  \
        if (Widget::render(screenId, alpha) != 0)                                                                      \
            return kRefused;                                                                                           \
        return sliderRender(impl(), m_thumb, vertical, screenId, alpha);                                               \
    }

// Expands the shared slider methods for both axes. setSize recomputes the thumb only when the base
// resize succeeds. setMargin stores just the two along-axis margins and ignores the others.
// setThumbSize 0 returns to automatic thumb length. setValue and setRange clamp the value to
// 0..range−1. Update calls the skin callback on every update not flagged WUR_NO_EVENTS, before the
// value is handled.
TVZ_SLIDER_COMMON(WidgetHSlider, false)
TVZ_SLIDER_COMMON(WidgetVSlider, true)
#undef TVZ_SLIDER_COMMON

WidgetHSlider::WidgetHSlider(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    impl().type = WT_HSLIDER;
    // The defaults must come first, because setSize computes the thumb from the range, value and
    // margins that they set.
    sliderDefaults(*this, false);
    setSize(100, 15);
    // Recomputed explicitly, because the setSize expansion skips it when the base resize returns
    // non-zero.
    calcSliderPosition(impl(), m_thumb, false);
}

WidgetVSlider::WidgetVSlider(unsigned id, const string& name, Panel* parent)
    : Widget(id, name, parent)
{
    impl().type = WT_VSLIDER;
    sliderDefaults(*this, true);
    // A tall 15×100 default, the mirror of the horizontal slider.
    setSize(15, 100);
    calcSliderPosition(impl(), m_thumb, true);
}

bool WidgetHSlider::info(int mode)
{
    return kindInfo(*this, "- HSlider id %#4x '%s':\n", mode, [this](Log& log, const PIMPL& p) {
        log.msg(LL_INFO, "Margins (left %d - right %d)\n", p.margins[kLeft], p.margins[kRight]);
        // Thumb width and height are rounded to whole pixels in the log.
        log.msg(LL_INFO, "Slider thumb size %.0fx%.0f - Range %d - Value %d\n", double(m_thumb.w), double(m_thumb.h),
            p.range, p.value);
    });
}

bool WidgetVSlider::info(int mode)
{
    return kindInfo(*this, "- VSlider id %#4x '%s':\n", mode, [this](Log& log, const PIMPL& p) {
        // Only the vertical margins are shown, since setMargin changes only these for a vertical
        // slider.
        log.msg(LL_INFO, "Margins (top %d - down %d)\n", p.margins[kTop], p.margins[kBottom]);
        log.msg(LL_INFO, "Slider thumb size %.0fx%.0f - Range %d - Value %d\n", double(m_thumb.w), double(m_thumb.h),
            p.range, p.value);
    });
}

} // namespace Tolvanex
