// GUI archive blocks: a panel ("TVZ_GUIPANEL"), each of its widgets ("TVZ_GUIWIDGET") and the
// sprites, images and fonts their skins use, saved into an open archive and loaded back.
#include "gui/GUIMgrPrivate.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"

#include "Archive.h"
#include "Font.h"
#include "Image.h"
#include "Log.h"
#include "Sprite.h"
#include "core/Internal.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"
#include "gui/GUIInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace Tolvanex {

namespace {
// The two tags keep a panel's block apart from its window's widget block, although both carry the
// panel's name.
constexpr char kPanelTag[] = "TVZ_GUIPANEL";
constexpr char kWidgetTag[] = "TVZ_GUIWIDGET";
constexpr int kBlockVersion = 10;
// loadWidget returns this when a child's block is sound but createWidget fails or yields no
// widget.
constexpr int kChildNotCreated = -255;

// The panel block: a 256-byte header, then one 64-byte name per child.
constexpr uint32_t kPanelHeaderBytes = 256;
// These are four 32-bit fields at the front of the header; calloc leaves the rest of the 256 bytes
// zero.
constexpr uint32_t kPanelVersionAt = 0, kPanelTypeAt = 4, kPanelCountAt = 8, kPanelTtlAt = 12;
// Each name field is 64 bytes, and readName takes at most 63 of them.
constexpr uint32_t kNameField = 64;

// The widget block: a 1536-byte header, then L bytes of text box lines or list box items.
constexpr uint32_t kWidgetHeaderBytes = 1536;
// Offsets in the widget header. The geometry is x, y, w, h and the text rectangle is textX, textY,
// textW, textH, four ints each. Margins are four ints, alpha is a single byte, and the text is one
// name field.
constexpr uint32_t kVersionAt = 0, kIdAt = 4, kStatusAt = 8, kTypeAt = 12, kFeaturesAt = 16, kStateAt = 20;
constexpr uint32_t kGeometryAt = 32, kTextRectAt = 48, kMarginsAt = 64, kAlphaAt = 80, kKeyAt = 84;
constexpr uint32_t kValueAt = 88, kRangeAt = 92, kTextAt = 96, kSkinsAt = 160, kSkinBytes = 192;
// The progress bar's segment width at 1120 and the slider thumb's w, h, x, y from 1124 form five
// consecutive floats, checked together. From 1140 the text box keeps shown line, shown column,
// cursor line and cursor column.
constexpr uint32_t kSegmentAt = 1120, kThumbAt = 1124, kTextBoxAt = 1140, kCaretOnAt = 1156;
constexpr uint32_t kTextWidthAt = 1160, kCaretXAt = 1164, kHScrollAt = 1168, kLineHeightAt = 1172;
constexpr uint32_t kVisibleAt = 1176, kFirstVisibleAt = 1180, kTailAt = 1184, kGroupAt = 1188;
// Four pairs, each a float value and a 32-bit helper, placed 8 bytes apart.
constexpr uint32_t kPositionsAt = 1192;

// One skin record.
constexpr uint32_t kSkinBgAt = 0, kSkinBorderAt = 3, kSkinWidthAt = 8, kSkinRadiusAt = 12;
// A skin record holds a 3-byte background colour at 0 and a 4-byte border colour at 3, then ints
// from 8. The resource name at 64 and the font name at 128 are 64-byte name fields, so the record
// ends at 192.
constexpr uint32_t kSkinImageAt = 16, kSkinSpriteAt = 20, kSkinAnimAt = 24, kSkinOwnedAt = 28;
constexpr uint32_t kSkinFontAt = 32, kSkinResourceNameAt = 64, kSkinFontNameAt = 128;

// What a sound block may hold: sizes and coordinates the drawing code can take without overflow.
constexpr int kMaxSide = 1 << 15;
// The limits are 32768 for sizes, margins, border widths and progress ranges, and 16777216 for
// coordinates.
constexpr int kMaxCoordinate = 1 << 24;

constexpr const char* kTextPanelNotLoaded = "\n[GUIMgr] Warning: couldn't load '%s|%s' Panel.\n";
constexpr const char* kTextPanelDamaged = "\n[GUIMgr] Warning: panel block '%s|%s' is damaged (%s).\n";
constexpr const char* kTextWidgetNotLoaded = "\n[Panel] Warning: couldn't load '%s|%s' Widget.\n";
constexpr const char* kTextWidgetDamaged = "\n[Panel] Warning: widget block '%s|%s' is damaged (%s).\n";
constexpr const char* kTextSpriteNotLoaded = "\n[Panel] Warning: couldn't load '%s|%s|%s' Widget sprite.\n";
constexpr const char* kTextImageNotLoaded = "\n[Panel] Warning: couldn't load '%s|%s|%s' Widget image.\n";
constexpr const char* kTextFontNotLoaded = "\n[Panel] Warning: couldn't load '%s|%s|%s' Widget font.\n";
constexpr const char* kTextResourceNotSaved = "\n[Widget] Warning: couldn't save '%s' of widget '%s' (code %d).\n";
constexpr const char* kTextNameCollision
    = "\n[Panel] Warning: couldn't save panel '%s': widget name '%s' is taken by another panel.\n";

// Signed values travel as their 32-bit pattern, so -1 comes back as -1.
void putI32(uint8_t* at, int v) { putU32(at, uint32_t(v)); }
int getI32(const uint8_t* at) { return int(getU32(at)); }

// memcpy moves the float's bits unchanged, so NaN and infinities survive the trip and are left for
// checkWidgetBlock to refuse.
void putF32(uint8_t* at, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    putU32(at, bits);
}

float getF32(const uint8_t* at)
{
    const uint32_t bits = getU32(at);
    float v = 0.0f;
    std::memcpy(&v, &bits, 4);
    return v;
}

// A name field that may lack its terminator, cut like every object name.
string readName(const uint8_t* at)
{
    const char* field = reinterpret_cast<const char*>(at);
    return string(field, strnlen(field, kNameField - 1));
}

// Widget text, widget names and resource names all go through name fields, and readName returns at
// most 63 bytes of each.
void putName(uint8_t* at, const string& name) { copyField(reinterpret_cast<char*>(at), kNameField, name); }

// Archive blocks are told apart by both name and tag.
void setBlockId(Archive::Block& block, const string& name, const char* tag)
{
    copyField(block.name, sizeof(block.name), name);
    copyField(block.tag, sizeof(block.tag), tag);
}

// Returns null when there is no archive manager or no archive with that id.
Archive* openArchive(int archiveId)
{
    ArchiveMgr* archives = Internal::archiveManager();
    return archives ? archives->get(archiveId) : nullptr;
}

bool isStatus(int status)
{
    return status == WST_DISABLED || status == WST_HIDDEN || status == WST_SHOWN || status == WST_HIDING
        || status == WST_SHOWING;
}

// Both ends of the range are included.
bool inRange(int v, int low, int high) { return v >= low && v <= high; }

// Floats the drawing code turns into pixel coordinates: finite and within the coordinate range.
bool coordinates(const uint8_t* at, int count, uint32_t stride = 4)
{
    // Count 5 from kSegmentAt checks the floats at 1120, 1124 and so on up to 1136. Stride 8 from
    // kPositionsAt skips each helper word.
    for (int i = 0; i < count; ++i) {
        const float v = getF32(at + stride * uint32_t(i));
        if (!std::isfinite(v) || std::fabs(v) > float(kMaxCoordinate))
            return false;
    }
    return true;
}

// Null when the widget block is sound; otherwise what is wrong with it. Nothing past `length` is read.
const char* checkWidgetBlock(const uint8_t* data, uint32_t length)
{
    // The 32-bit tail length is read as signed, so values at 2^31 and above are negative and
    // refused, and the sum is taken in 64 bits. A 1600-byte block with a tail of 100 fails, since
    // 1536 + 100 > 1600.
    if (length < kWidgetHeaderBytes)
        return "shorter than its header";
    const int tail = getI32(data + kTailAt);
    if (tail < 0 || uint64_t(kWidgetHeaderBytes) + uint64_t(tail) > length)
        return "text length beyond the block";
    if (!isStatus(getI32(data + kStatusAt)))
        return "unknown status";
    if (!inRange(getI32(data + kStateAt), 0, kWidgetStateCount - 1))
        return "unknown state";
    // i = 0 and i = 1 check x and y (and textX, textY); w and h lie 8 bytes further on.
    for (int i = 0; i < 2; ++i) {
        if (!inRange(getI32(data + kGeometryAt + 4 * i), -kMaxCoordinate, kMaxCoordinate)
            || !inRange(getI32(data + kTextRectAt + 4 * i), -kMaxCoordinate, kMaxCoordinate))
            return "coordinate out of range";
        if (!inRange(getI32(data + kGeometryAt + 8 + 4 * i), 0, kMaxSide)
            || !inRange(getI32(data + kTextRectAt + 8 + 4 * i), 0, kMaxSide))
            return "size out of range";
    }
    for (int i = 0; i < 4; ++i) {
        if (!inRange(getI32(data + kMarginsAt + 4 * i), 0, kMaxSide))
            return "margin out of range";
    }
    // Each widget state has its own skin record.
    for (int s = 0; s < kWidgetStateCount; ++s) {
        const uint8_t* skin = data + kSkinsAt + kSkinBytes * s;
        if (!inRange(getI32(skin + kSkinWidthAt), 0, kMaxSide) || !inRange(getI32(skin + kSkinRadiusAt), 0, kMaxSide))
            return "border out of range";
    }
    if (!coordinates(data + kSegmentAt, 5) || !coordinates(data + kPositionsAt, 4, 8))
        return "number out of range";
    // A progress bar draws one segment per step of its range, every frame.
    if (getI32(data + kTypeAt) == WT_PROGRESSBAR && getI32(data + kRangeAt) > kMaxSide)
        return "range out of range";
    return nullptr;
}

// The lines (or items) after the header: split at "\n", what follows the last one counting too.
vector<string> splitTail(const uint8_t* data, uint32_t length)
{
    // "a\nb\n" and "a\nb" both give {"a", "b"}; "a\n\nb" keeps the empty middle line; an empty
    // tail gives no lines.
    vector<string> lines;
    const char* text = reinterpret_cast<const char*>(data);
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            lines.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    if (start < length)
        lines.emplace_back(text + start, length - start);
    return lines;
}

// Sets of resources by name (byte order), each with the one id it stands for.
using ResourceSet = std::map<string, int, std::less<string>, stl_allocator<std::pair<const string, int>>>;

// Holds the version, type, ttl (never negative) and child names read from a panel block.
struct PanelHeader {
    int version = 0;
    int type = 0;
    int ttl = 0;
    vector<string> children;
};

// Null when the panel block is sound (the version is the caller's to judge), the header filled.
const char* readPanelBlock(const uint8_t* data, uint32_t length, PanelHeader& out)
{
    // For another version only `version` is filled and no damage is reported, leaving the caller
    // to decide.
    if (length < kPanelHeaderBytes)
        return "shorter than its header";
    out.version = getI32(data + kPanelVersionAt);
    if (out.version != kBlockVersion)
        return nullptr;
    out.type = getI32(data + kPanelTypeAt);
    const int count = getI32(data + kPanelCountAt);
    // A negative ttl reads as 0.
    out.ttl = std::max(0, getI32(data + kPanelTtlAt));
    if (!inRange(out.type, PT_MODELESS, PT_EPHEMERAL))
        return "unknown panel type";
    // Counted in 64 bits: a 384-byte block holds two names, so a count of 3 is refused.
    if (count < 0 || uint64_t(kPanelHeaderBytes) + uint64_t(count) * kNameField > length)
        return "child count beyond the block";
    out.children.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        out.children.push_back(readName(data + kPanelHeaderBytes + kNameField * uint32_t(i)));
    return nullptr;
}

// Reads the panel block `name`; its header in `out`. 0, the archive's code, or RC_BAD_VERSION for a
// block that is damaged or of another version (both logged).
int loadPanelBlock(Archive& archive, const string& name, PanelHeader& out)
{
    // The archive's data is released before returning; out keeps copies of what it needs.
    Archive::Block block;
    setBlockId(block, name, kPanelTag);
    const int loaded = archive.blockLoad(block);
    if (loaded < 0) {
        Internal::logMsg(LL_WARNING, kTextPanelNotLoaded, archive.getName().c_str(), name.c_str());
        return loaded;
    }
    const char* damage = readPanelBlock(static_cast<const uint8_t*>(block.data), block.length, out);
    archive.blockLoadReleaseData(block);
    if (damage) {
        Internal::logMsg(LL_WARNING, kTextPanelDamaged, archive.getName().c_str(), name.c_str(), damage);
        return RC_BAD_VERSION;
    }
    // Returns 0 only for a sound block of kBlockVersion.
    return out.version == kBlockVersion ? 0 : RC_BAD_VERSION;
}

} // namespace

// Reads and restores what only some kinds of widget keep.
class WidgetBlockAccess
{
public:
    // Fills only the offsets that its widget's type uses, and appends that type's lines or items
    // to tail.
    static void write(const Widget& widget, uint8_t* header, string& tail);
    // Expects a header already checked, and a widget whose features and value are already
    // restored.
    static void read(Widget& widget, const uint8_t* header, vector<string>&& tail);
    // Line heights and visible lines follow the font the widget has once its resources are back.
    static void measure(Widget& widget);

private:
    // Writes the thumb floats in the order w, h, x, y; readThumb reads them back in the same
    // order.
    template <class Slider> static void writeThumb(const Slider& slider, uint8_t* header)
    {
        putF32(header + kThumbAt, slider.m_thumb.w);
        putF32(header + kThumbAt + 4, slider.m_thumb.h);
        putF32(header + kThumbAt + 8, slider.m_thumb.x);
        putF32(header + kThumbAt + 12, slider.m_thumb.y);
    }
    template <class Slider> static void readThumb(Slider& slider, const uint8_t* header)
    {
        slider.m_thumb.w = getF32(header + kThumbAt);
        slider.m_thumb.h = getF32(header + kThumbAt + 4);
        slider.m_thumb.x = getF32(header + kThumbAt + 8);
        slider.m_thumb.y = getF32(header + kThumbAt + 12);
    }
};

// Each line or item is followed by a line feed: {"ab", "c"} becomes "ab\nc\n", which splitTail
// turns back into two entries.
void WidgetBlockAccess::write(const Widget& widget, uint8_t* header, string& tail)
{
    switch (widget.impl().type) {
    case WT_PROGRESSBAR:
        putF32(header + kSegmentAt, static_cast<const WidgetProgressBar&>(widget).m_segmentWidth);
        break;
    case WT_HSLIDER:
        writeThumb(static_cast<const WidgetHSlider&>(widget), header);
        break;
    case WT_VSLIDER:
        writeThumb(static_cast<const WidgetVSlider&>(widget), header);
        break;
    case WT_CHECKBOX:
        putI32(header + kGroupAt, static_cast<const WidgetCheckBox&>(widget).m_group);
        break;
    case WT_TEXTBOX: {
        const auto& box = static_cast<const WidgetTextBox&>(widget);
        putI32(header + kTextBoxAt, box.m_shownLine);
        putI32(header + kTextBoxAt + 4, box.m_shownColumn);
        putI32(header + kTextBoxAt + 8, box.m_cursorLine);
        putI32(header + kTextBoxAt + 12, box.m_cursorColumn);
        putI32(header + kCaretOnAt, box.m_caretOn);
        putI32(header + kTextWidthAt, box.m_textWidth);
        putI32(header + kCaretXAt, box.m_caretX);
        putI32(header + kHScrollAt, box.m_hScroll);
        putI32(header + kLineHeightAt, box.m_lineHeight);
        putI32(header + kVisibleAt, box.m_visibleLines);
        putI32(header + kFirstVisibleAt, box.m_firstVisible);
        for (const string& line : box.m_lines)
            (tail += line) += '\n';
        break;
    }
    case WT_LISTBOX: {
        const auto& list = static_cast<const WidgetListBox&>(widget);
        putI32(header + kLineHeightAt, list.m_itemHeight);
        putI32(header + kVisibleAt, list.m_visibleItems);
        putI32(header + kFirstVisibleAt, list.m_firstVisible);
        for (const string& item : list.m_items)
            (tail += item) += '\n';
        break;
    }
    default:
        break;
    }
}

void WidgetBlockAccess::read(Widget& widget, const uint8_t* header, vector<string>&& tail)
{
    Widget::PIMPL& p = widget.impl();
    switch (p.type) {
    case WT_PROGRESSBAR:
        static_cast<WidgetProgressBar&>(widget).m_segmentWidth = getF32(header + kSegmentAt);
        break;
    case WT_HSLIDER:
        readThumb(static_cast<WidgetHSlider&>(widget), header);
        break;
    case WT_VSLIDER:
        readThumb(static_cast<WidgetVSlider&>(widget), header);
        break;
    case WT_CHECKBOX:
        // A negative group reads as 0.
        static_cast<WidgetCheckBox&>(widget).m_group = std::max(0, getI32(header + kGroupAt));
        break;
    case WT_TEXTBOX: {
        auto& box = static_cast<WidgetTextBox&>(widget);
        box.m_lines = std::move(tail);
        // A box always keeps at least one line, an empty one when the tail was empty.
        if (box.m_lines.empty())
            box.m_lines.emplace_back();
        // Caret and scroll positions index the lines: kept inside what the block brought. Every
        // line is kept, but a box of one line shows, edits and returns its first line only, so its
        // caret stays there; the others come back when the box is made multi-line again.
        const int count = int(box.m_lines.size());
        const int caretLines = (p.features & WF_MULTILINE) ? count : 1;
        box.m_cursorLine = std::clamp(getI32(header + kTextBoxAt + 8), 1, caretLines);
        const int length = int(box.m_lines[size_t(box.m_cursorLine - 1)].size());
        box.m_cursorColumn = std::clamp(getI32(header + kTextBoxAt + 12), 1, length + 1);
        box.m_shownLine = std::clamp(getI32(header + kTextBoxAt), 1, caretLines);
        const int shownLength = int(box.m_lines[size_t(box.m_shownLine - 1)].size());
        box.m_shownColumn = std::clamp(getI32(header + kTextBoxAt + 4), 1, shownLength + 1);
        box.m_caretOn = getI32(header + kCaretOnAt) != 0 ? 1 : 0;
        box.m_textWidth = std::clamp(getI32(header + kTextWidthAt), 0, kMaxSide);
        box.m_caretX = std::clamp(getI32(header + kCaretXAt), 0, kMaxCoordinate);
        box.m_hScroll = std::clamp(getI32(header + kHScrollAt), 0, kMaxCoordinate);
        box.m_firstVisible = std::clamp(getI32(header + kFirstVisibleAt), 0, caretLines - 1);
        break;
    }
    case WT_LISTBOX: {
        auto& list = static_cast<WidgetListBox&>(widget);
        list.m_items = std::move(tail);
        const int count = int(list.m_items.size());
        // The selected value lies between 0 and the item count, and firstVisible is 0 for an empty
        // list.
        p.value = std::clamp(p.value, 0, count);
        list.m_firstVisible = std::clamp(getI32(header + kFirstVisibleAt), 0, std::max(0, count - 1));
        break;
    }
    default:
        break;
    }
}

// Runs last in loadWidget, after the skins' fonts have their new ids.
void WidgetBlockAccess::measure(Widget& widget)
{
    if (widget.impl().type == WT_TEXTBOX)
        static_cast<WidgetTextBox&>(widget).calcVars();
    else if (widget.impl().type == WT_LISTBOX)
        static_cast<WidgetListBox&>(widget).calcVars();
}

namespace {

// Fills the block of one widget and notes the resources its skins use.
void fillWidgetHeader(
    const Widget& widget, uint8_t* header, ResourceSet& sprites, ResourceSet& images, ResourceSet& fonts)
{
    // The caller passes a zeroed header, so offsets that no field writes, including those of other
    // widget types, stay 0.
    const Widget::PIMPL& p = widget.impl();
    putI32(header + kVersionAt, p.version);
    putU32(header + kIdAt, p.id);
    putI32(header + kStatusAt, p.status);
    putI32(header + kTypeAt, p.type);
    putU32(header + kFeaturesAt, p.features);
    putI32(header + kStateAt, p.state);
    const int geometry[] = { p.x, p.y, p.w, p.h, p.textX, p.textY, p.textW, p.textH };
    for (int i = 0; i < 8; ++i)
        putI32(header + kGeometryAt + 4 * uint32_t(i), geometry[i]);
    for (int i = 0; i < 4; ++i)
        putI32(header + kMarginsAt + 4 * uint32_t(i), p.margins[i]);
    header[kAlphaAt] = p.alpha;
    putU32(header + kKeyAt, p.key);
    putI32(header + kValueAt, p.value);
    putI32(header + kRangeAt, p.range);
    putName(header + kTextAt, p.text);
    const Position* positions[] = { &p.posX, &p.posY, &p.textPosX, &p.textPosY };
    for (uint32_t i = 0; i < 4; ++i) {
        putF32(header + kPositionsAt + 8 * i, positions[i]->value);
        putU32(header + kPositionsAt + 8 * i + 4, positions[i]->helper);
    }

    SpriteMgr* spriteMgr = GUIInternal::sprites();
    ImageMgr* imageMgr = GUIInternal::images();
    FontMgr* fontMgr = GUIInternal::fonts();
    for (int s = 0; s < kWidgetStateCount; ++s) {
        const Widget::PIMPL::skinProperties& skin = p.skins[s];
        uint8_t* record = header + kSkinsAt + kSkinBytes * uint32_t(s);
        std::memcpy(record + kSkinBgAt, skin.bgColor, 3);
        std::memcpy(record + kSkinBorderAt, skin.borderColor, 4);
        putI32(record + kSkinWidthAt, skin.borderWidth);
        putI32(record + kSkinRadiusAt, skin.borderRadius);
        putI32(record + kSkinAnimAt, skin.spriteAnim);
        // An id that names nothing any more is stored as none: a record without the name could
        // never be matched again.
        const Sprite* sprite = skin.bgSprite > 0 && spriteMgr ? spriteMgr->get(skin.bgSprite) : nullptr;
        const Image* image = skin.bgImage > 0 && imageMgr ? imageMgr->get(skin.bgImage) : nullptr;
        const Font* font = skin.font > 0 && fontMgr ? fontMgr->get(skin.font) : nullptr;
        putI32(record + kSkinSpriteAt, sprite ? skin.bgSprite : -1);
        putI32(record + kSkinImageAt, image ? skin.bgImage : -1);
        // Ownership is stored as -1 when neither background resolves.
        putI32(record + kSkinOwnedAt, sprite || image ? skin.owned : -1);
        putI32(record + kSkinFontAt, font ? skin.font : -1);
        // One name field serves both backgrounds. A skin with a sprite records the sprite's name,
        // so on loading its image id matches no name and is cleared.
        if (sprite) {
            putName(record + kSkinResourceNameAt, sprite->getName());
            sprites.emplace(sprite->getName(), skin.bgSprite);
        } else if (image) {
            putName(record + kSkinResourceNameAt, image->getName());
            images.emplace(image->getName(), skin.bgImage);
        }
        if (font) {
            putName(record + kSkinFontNameAt, font->getName());
            fonts.emplace(font->getName(), skin.font);
        }
    }
}

// Writes one widget's block under `blockName` and then its resources. 0 or the first failure.
int saveWidgetBlock(const Widget& widget, Archive& archive, int archiveId, const string& blockName)
{
    // Each set is keyed by name, so a resource used by several skins is saved once; emplace keeps
    // the first id seen for a name.
    ResourceSet sprites, images, fonts;
    string tail;
    uint8_t header[kWidgetHeaderBytes] = {};
    fillWidgetHeader(widget, header, sprites, images, fonts);
    WidgetBlockAccess::write(widget, header, tail);
    // The tail length is stored in a signed 32-bit field that checkWidgetBlock refuses when
    // negative, so header plus tail must stay within INT32_MAX.
    if (tail.size() > uint64_t(INT32_MAX) - kWidgetHeaderBytes)
        return RC_OUT_OF_MEMORY;
    putI32(header + kTailAt, int(tail.size()));

    const size_t length = kWidgetHeaderBytes + tail.size();
    // Every byte is then written: the header copy first, then the tail.
    auto* data = static_cast<uint8_t*>(CMem::alloc(length, MM_TVZ));
    if (!data)
        return RC_OUT_OF_MEMORY;
    std::memcpy(data, header, kWidgetHeaderBytes);
    if (!tail.empty())
        std::memcpy(data + kWidgetHeaderBytes, tail.data(), tail.size());
    Archive::Block block;
    block.mode = ABS_ZLIB;
    block.data = data;
    block.length = uint32_t(length);
    setBlockId(block, blockName, kWidgetTag);
    // The widget block is written before any resource, so a resource failing afterwards leaves the
    // block in the archive.
    const int added = archive.blockAdd(block);
    CMem::free(data);
    if (added < 0)
        return added;

    // A resource that did not save would be missing at loading time: reported, and the others are
    // still saved.
    int result = 0;
    auto note = [&](const string& name, int code) {
        if (code < 0) {
            Internal::logMsg(LL_WARNING, kTextResourceNotSaved, name.c_str(), blockName.c_str(), code);
            if (result == 0)
                result = code;
        }
    };
    SpriteMgr* spriteMgr = GUIInternal::sprites();
    ImageMgr* imageMgr = GUIInternal::images();
    FontMgr* fontMgr = GUIInternal::fonts();
    // Each id here was found by get in fillWidgetHeader just before.
    for (const auto& [name, id] : sprites)
        note(name, spriteMgr->get(id)->save(archiveId, string()));
    for (const auto& [name, id] : images)
        note(name, imageMgr->get(id)->save(archiveId, string()));
    for (const auto& [name, id] : fonts)
        note(name, fontMgr->get(id)->save(archiveId, string()));
    return result;
}

// After loading: every skin id of a resource is either one loaded now or none. An id read from the
// block could name an unrelated object of this run, which the skin would later close.
struct SkinRemap {
    bool image[kWidgetStateCount] = {};
    bool sprite[kWidgetStateCount] = {};
    bool font[kWidgetStateCount] = {};
};

} // namespace

// Saves under the widget's own name, and is refused unless the widget's version is kBlockVersion.
int Widget::save(int archiveId)
{
    Archive* archive = openArchive(archiveId);
    if (!archive)
        return RC_NO_SUCH_OBJECT;
    if (m_priv->version != kBlockVersion)
        return RC_BAD_VERSION;
    return saveWidgetBlock(*this, *archive, archiveId, m_priv->name);
}

int Panel::save(int archiveId)
{
    PIMPL& p = *m_priv;
    Archive* archive = openArchive(archiveId);
    if (!archive)
        return RC_NO_SUCH_OBJECT;
    if (p.version != kBlockVersion)
        return RC_BAD_VERSION;

    // Widget blocks are found by name alone, so a name another panel's widget already uses in this
    // archive would be overwritten (and later removed with this panel): refused before writing.
    // The blocks of this panel's earlier save are its own to replace.
    vector<string> own { p.name };
    PanelHeader earlier;
    Archive::Block probe;
    setBlockId(probe, p.name, kPanelTag);
    // If the earlier block is damaged or of another version, only the panel's name counts as its
    // own.
    if (archive->blockSearch(probe) >= 0 && loadPanelBlock(*archive, p.name, earlier) == 0)
        own.insert(own.end(), earlier.children.begin(), earlier.children.end());
    vector<string> names { p.name };
    for (const auto& [childId, child] : p.children)
        names.push_back(child->impl().name);
    // names[0] is the panel's own window block. Suppose "Opts" was saved earlier with a child
    // "back". Saving "Menu" with children {"ok", "back"} then finds a "back" widget block that is
    // not among Menu's own names, and refuses before writing anything. A child named like the
    // panel is refused too, since its block would be the window's.
    for (size_t i = 0; i < names.size(); ++i) {
        const string& name = names[i];
        Archive::Block block;
        setBlockId(block, name, kWidgetTag);
        const bool taken = (i > 0 && name == p.name)
            || (archive->blockSearch(block) >= 0 && std::find(own.begin(), own.end(), name) == own.end());
        if (taken) {
            Internal::logMsg(LL_WARNING, kTextNameCollision, p.name.c_str(), name.c_str());
            return RC_NAME_IN_USE;
        }
    }

    // Each child takes 64 bytes after the header, and calloc zeroes the padding of every name
    // field.
    const uint64_t length = kPanelHeaderBytes + uint64_t(kNameField) * p.children.size();
    auto* data = static_cast<uint8_t*>(CMem::calloc(1, length, MM_TVZ));
    if (!data)
        return RC_OUT_OF_MEMORY;
    putI32(data + kPanelVersionAt, p.version);
    putI32(data + kPanelTypeAt, p.type);
    putI32(data + kPanelCountAt, int(p.children.size()));
    // Written as 32 bits; on loading, a value that reads as negative becomes 0.
    putU32(data + kPanelTtlAt, uint32_t(p.ttlMs));
    uint32_t at = kPanelHeaderBytes;
    for (const auto& [childId, child] : p.children) {
        putName(data + at, child->impl().name);
        at += kNameField;
    }
    Archive::Block block;
    block.mode = ABS_ZLIB;
    block.data = data;
    block.length = uint32_t(length);
    setBlockId(block, p.name, kPanelTag);
    // Writing goes panel block, then window block, then each child. The first failure is returned,
    // and whatever was already written stays.
    const int added = archive->blockAdd(block);
    CMem::free(data);
    if (added < 0)
        return added;

    // The window's block bears the panel's current name, whatever the window was first called.
    if (const int code = saveWidgetBlock(*p.base, *archive, archiveId, p.name))
        return code;
    for (const auto& [childId, child] : p.children) {
        if (const int code = child->save(archiveId))
            return code;
    }
    return 0;
}

int Panel::save(const string& file)
{
    if (file.empty())
        return RC_BAD_NAME;
    // An empty file name is refused before any archive is opened.
    return withArchiveFile(file, true, RC_NO_SUCH_OBJECT, [&](int archiveId) { return save(archiveId); });
}

// Loads one widget block into this panel. Type 0 restores the panel's window; any other type
// creates a child with the stored id. The skins' resources are then loaded by name from the same
// archive, and the skins take the new ids.
int Panel::loadWidget(Archive* archive, const string& name)
{
    PIMPL& p = *m_priv;
    if (!archive)
        return RC_NO_SUCH_OBJECT;
    string clean = name;
    // checkString may change clean, and the cleaned name is the one looked up.
    if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
        return RC_BAD_NAME;
    Archive::Block block;
    setBlockId(block, clean, kWidgetTag);
    const int loaded = archive->blockLoad(block);
    if (loaded < 0) {
        Internal::logMsg(LL_WARNING, kTextWidgetNotLoaded, archive->getName().c_str(), clean.c_str());
        return loaded;
    }
    const auto* data = static_cast<const uint8_t*>(block.data);
    // After this check, every later read stays inside the header and tail.
    if (const char* damage = checkWidgetBlock(data, block.length)) {
        archive->blockLoadReleaseData(block);
        Internal::logMsg(LL_WARNING, kTextWidgetDamaged, archive->getName().c_str(), clean.c_str(), damage);
        return RC_BAD_VERSION;
    }
    const int type = getI32(data + kTypeAt);
    // For a block of another version only the window takes anything: its version, status, features
    // and state. A child of another version is not created.
    if (getI32(data + kVersionAt) != kBlockVersion) {
        if (type == 0) {
            Widget::PIMPL& window = p.base->impl();
            window.version = getI32(data + kVersionAt);
            window.status = getI32(data + kStatusAt);
            window.features = getU32(data + kFeaturesAt);
            window.state = getI32(data + kStateAt);
        }
        archive->blockLoadReleaseData(block);
        return RC_BAD_VERSION;
    }
    Widget* target = p.base;
    if (type != 0) {
        const int id = int(getU32(data + kIdAt));
        if (createWidget(clean, eWidgetType(type), id) != 0 || !(target = getWidget(id))) {
            archive->blockLoadReleaseData(block);
            return kChildNotCreated;
        }
    }

    Widget::PIMPL& w = target->impl();
    // Status, features and state are set before read runs, because read checks WF_MULTILINE among
    // the features.
    w.version = kBlockVersion;
    w.status = getI32(data + kStatusAt);
    w.features = getU32(data + kFeaturesAt);
    w.state = getI32(data + kStateAt);
    int* geometry[] = { &w.x, &w.y, &w.w, &w.h, &w.textX, &w.textY, &w.textW, &w.textH };
    for (uint32_t i = 0; i < 8; ++i)
        *geometry[i] = getI32(data + kGeometryAt + 4 * i);
    for (uint32_t i = 0; i < 4; ++i)
        w.margins[i] = getI32(data + kMarginsAt + 4 * i);
    // The alpha drawn now too: a panel saved translucent comes back translucent.
    w.alpha = w.currentAlpha = data[kAlphaAt];
    w.key = getU32(data + kKeyAt);
    w.value = getI32(data + kValueAt);
    w.range = getI32(data + kRangeAt);
    w.text = readName(data + kTextAt);
    Position* positions[] = { &w.posX, &w.posY, &w.textPosX, &w.textPosY };
    for (uint32_t i = 0; i < 4; ++i) {
        positions[i]->value = getF32(data + kPositionsAt + 8 * i);
        positions[i]->helper = getU32(data + kPositionsAt + 8 * i + 4);
    }
    // Called only once geometry and positions are all in place.
    w.updateRenderCoords();

    // Skins already pointing at resources (a window loaded again) let them all go first: dropping one
    // clears every skin holding the same id, which must not touch ids already read from the block.
    for (int s = 0; s < kWidgetStateCount; ++s)
        w.dropBackground(s);
    ResourceSet sprites, images, fonts;
    for (int s = 0; s < kWidgetStateCount; ++s) {
        Widget::PIMPL::skinProperties& skin = w.skins[s];
        const uint8_t* record = data + kSkinsAt + kSkinBytes * uint32_t(s);
        std::memcpy(skin.bgColor, record + kSkinBgAt, 3);
        std::memcpy(skin.borderColor, record + kSkinBorderAt, 4);
        skin.borderWidth = getI32(record + kSkinWidthAt);
        skin.borderRadius = getI32(record + kSkinRadiusAt);
        skin.bgImage = getI32(record + kSkinImageAt);
        skin.bgSprite = getI32(record + kSkinSpriteAt);
        skin.spriteAnim = getI32(record + kSkinAnimAt);
        // Any value other than 1 reads as not owned.
        skin.owned = getI32(record + kSkinOwnedAt) == 1 ? 1 : -1;
        skin.font = getI32(record + kSkinFontAt);
        const string resource = readName(record + kSkinResourceNameAt);
        // A skin showing both a sprite and an image keeps only the sprite's name, so its image id
        // is cleared below.
        if (!resource.empty() && skin.bgSprite > 0)
            sprites.emplace(resource, skin.bgSprite);
        else if (!resource.empty() && skin.bgImage > 0)
            images.emplace(resource, skin.bgImage);
        const string fontName = readName(record + kSkinFontNameAt);
        if (!fontName.empty() && skin.font > 0)
            fonts.emplace(fontName, skin.font);
    }
    // This length lies within the block, since checkWidgetBlock compared it with the block's
    // length.
    const uint32_t tailLength = getU32(data + kTailAt);
    vector<string> tail;
    if (type == WT_TEXTBOX || type == WT_LISTBOX)
        tail = splitTail(data + kWidgetHeaderBytes, tailLength);
    // Called before the block's data is released, because it reads the header.
    WidgetBlockAccess::read(*target, data, std::move(tail));
    archive->blockLoadReleaseData(block);

    // Resources by name from the same archive; skins follow the new ids.
    SkinRemap remapped;
    // Each skin takes at most one new id per resource kind. If loading "a" (old id 3) returns 7,
    // the skin now holding 7 is flagged, and a resource "b" whose old id was 7 does not take it
    // again.
    const int archiveId = int(archive->getID());
    const string& archiveName = archive->getName();
    for (const auto& [resource, oldId] : sprites) {
        SpriteMgr* spriteMgr = GUIInternal::sprites();
        const int newId = spriteMgr ? spriteMgr->load(archiveId, resource) : RC_NO_SUCH_OBJECT;
        if (newId < 0) {
            Internal::logMsg(LL_WARNING, kTextSpriteNotLoaded, archiveName.c_str(), clean.c_str(), resource.c_str());
            continue;
        }
        const int animCount = spriteMgr->get(newId)->getAnimCount();
        bool used = false;
        for (int s = 0; s < kWidgetStateCount; ++s) {
            Widget::PIMPL::skinProperties& skin = w.skins[s];
            // The skin's animation index must exist in the loaded sprite; otherwise the skin is
            // left to be cleared.
            if (remapped.sprite[s] || skin.bgSprite != oldId || skin.spriteAnim < 0 || skin.spriteAnim >= animCount)
                continue;
            skin.bgSprite = newId;
            remapped.sprite[s] = used = true;
        }
        // A loaded sprite that no skin took is closed again; images are treated the same way,
        // while fonts stay loaded.
        if (!used)
            spriteMgr->close(newId);
    }
    for (const auto& [resource, oldId] : images) {
        ImageMgr* imageMgr = GUIInternal::images();
        const int newId = imageMgr ? imageMgr->load(archiveId, resource) : RC_NO_SUCH_OBJECT;
        if (newId < 0) {
            Internal::logMsg(LL_WARNING, kTextImageNotLoaded, archiveName.c_str(), clean.c_str(), resource.c_str());
            continue;
        }
        bool used = false;
        for (int s = 0; s < kWidgetStateCount; ++s) {
            if (!remapped.image[s] && w.skins[s].bgImage == oldId) {
                w.skins[s].bgImage = newId;
                remapped.image[s] = used = true;
            }
        }
        if (!used)
            imageMgr->close(newId);
    }
    for (const auto& [resource, oldId] : fonts) {
        FontMgr* fontMgr = GUIInternal::fonts();
        const int newId = fontMgr ? fontMgr->load(archiveId, resource) : RC_NO_SUCH_OBJECT;
        if (newId < 0) {
            Internal::logMsg(LL_WARNING, kTextFontNotLoaded, archiveName.c_str(), clean.c_str(), resource.c_str());
            continue;
        }
        for (int s = 0; s < kWidgetStateCount; ++s) {
            if (!remapped.font[s] && w.skins[s].font == oldId) {
                w.skins[s].font = newId;
                remapped.font[s] = true;
            }
        }
    }
    // Ids that matched nothing loaded are forgotten; a loaded background nobody owns is given to
    // the first skin that shows it, so that it is closed with the widget.
    for (int s = 0; s < kWidgetStateCount; ++s) {
        Widget::PIMPL::skinProperties& skin = w.skins[s];
        if (!remapped.sprite[s])
            skin.bgSprite = -1;
        if (!remapped.image[s])
            skin.bgImage = -1;
        if (!remapped.font[s])
            skin.font = -1;
        // A skin left with no background owns nothing.
        if (skin.bgImage < 0 && skin.bgSprite < 0)
            skin.owned = -1;
    }
    // States 0 and 1 both show image 12 and neither owns it. State 0 finds no owner and takes it;
    // state 1 then finds state 0 and stays at -1.
    for (int s = 0; s < kWidgetStateCount; ++s) {
        Widget::PIMPL::skinProperties& skin = w.skins[s];
        const int resource = skin.bgSprite > 0 ? skin.bgSprite : skin.bgImage;
        if (resource <= 0)
            continue;
        bool owned = false;
        for (const Widget::PIMPL::skinProperties& other : w.skins)
            owned = owned || (other.owned == 1 && (other.bgSprite == resource || other.bgImage == resource));
        if (!owned)
            skin.owned = 1;
    }
    WidgetBlockAccess::measure(*target);
    return 0;
}

// A panel already open under this name is shared: its reference count grows, and its id is
// returned without reading the archive.
int GUIMgr::load(int archiveId, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
        return RC_BAD_NAME;
    if (Panel* open = getPanel(int(mgr.checkName(clean)))) {
        ++open->impl().refCount;
        return int(open->getID());
    }
    Archive* archive = openArchive(archiveId);
    if (!archive)
        return RC_NO_SUCH_OBJECT;
    PanelHeader header;
    // Nothing is created unless the panel block is sound and of kBlockVersion.
    if (const int code = loadPanelBlock(*archive, clean, header))
        return code;

    string created = clean;
    // Any reserved prefix is taken off for create, then put back on both the panel's name and its
    // window's name.
    const char prefix = PIMPL_M::cleanReservedPrefix(created);
    const int id = create(created, kGUIKindPanel | uint32_t(header.version));
    if (id < 1)
        return id;
    Panel& panel = *getPanel(id);
    Panel::PIMPL& p = panel.impl();
    mgr.restoreObjectPrefix(p, prefix);
    PIMPL_M::restoreReservedPrefix(p.base->impl().name, prefix);
    p.version = header.version;
    p.type = header.type;
    p.ttlMs = uint64_t(header.ttl);
    // The window is loaded first, under the panel's name, then the children in their stored order.
    // Their results are not checked: a widget that fails is skipped, and the panel's id is still
    // returned.
    panel.loadWidget(archive, p.name);
    for (const string& child : header.children)
        panel.loadWidget(archive, child);
    return id;
}

int GUIMgr::load(const string& file, const string& name)
{
    if (file.empty())
        return RC_BAD_NAME;
    return withArchiveFile(file, false, RC_NO_SUCH_OBJECT, [&](int archiveId) { return load(archiveId, name); });
}

// The panel block supplies the children's names. A damaged block, or one of another version,
// returns its code and deletes nothing.
int GUIMgr::remove(int archiveId, const string& name)
{
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return RC_BAD_NAME;
    Archive* archive = openArchive(archiveId);
    if (!archive)
        return RC_NO_SUCH_OBJECT;
    PanelHeader header;
    if (const int code = loadPanelBlock(*archive, clean, header))
        return code;
    auto drop = [&](const string& blockName, const char* tag) {
        Archive::Block block;
        setBlockId(block, blockName, tag);
        return archive->blockDelete(block);
    };
    // Children are deleted first, then the window, then the panel block; only the last deletion's
    // result is returned.
    for (const string& child : header.children)
        drop(child, kWidgetTag);
    drop(clean, kWidgetTag);
    return drop(clean, kPanelTag);
}

} // namespace Tolvanex
