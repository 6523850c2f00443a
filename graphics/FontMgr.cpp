// Fonts and the font manager: measuring glyph strips, measuring and drawing text, and the
// "TVZ_FONT" block.
#include "graphics/FontPrivate.h"

#include "ConfigMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Screen.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"
#include "graphics/ResourcePattern.h"

#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace Tolvanex {

namespace {
// Prefix of the warning the destructor writes about fonts left open.
constexpr const char* kTag = "[FontMgr]";
constexpr const char* kTextNameInUse
    = "\n[FontMgr] Warning: couldn't create new font '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion = "\n[FontMgr] Warning: requested font version '%d' has not a valid loader.\n";
constexpr const char* kTextRenameInUse
    = "\n[FontMgr] Warning: couldn't modify the font name to '%s' as it is already in use.\n";
constexpr const char* kTextLoadFailed = "\n[FontMgr] Warning: couldn't load '%s|%s' font.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Font allocation.";
constexpr char kBlockTag[] = "TVZ_FONT";
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kBadVersion = -240;
constexpr int kStoreFailed = -254;
constexpr int kRenameInUse = -254;
constexpr int kInfoIndent = 2;
// The smallest scale renderEx accepts; a zero, negative or NaN scale is replaced by it.
constexpr float kMinScale = 0.001f;
// In the copy that is saved when measuring fails, the top pixel of each clear column is painted
// with this colour.
constexpr uint32_t kSentinelRed = 255, kSentinelGreen = 0, kSentinelBlue = 255;
// Alpha is the top byte of an ARGB8888 pixel read as one 32-bit word.
constexpr uint32_t kAlphaShift = 24; // of ARGB8888

// Block layout past the version word.
constexpr uint32_t kBlockKerning = 4;
constexpr uint32_t kBlockCursor = 8;
constexpr uint32_t kBlockWidths = 32;
// Positions follow straight after the width table, four bytes per entry.
constexpr uint32_t kBlockPositions = kBlockWidths + kFontWidthEntries * 4;

constexpr PIMPL_M::VersionedKind kKind { kFontVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory, kBadName,
    kNameInUse, kBadVersion, kStoreFailed };

Font::PIMPL& fontPart(ResourcePIMPL& resource) { return static_cast<Font::PIMPL&>(resource); }

const Font::PIMPL& fontPart(const ResourcePIMPL& resource) { return static_cast<const Font::PIMPL&>(resource); }

ResourcePIMPL* fontOf(ObjectBase* object) { return &static_cast<Font*>(object)->impl(); }

void copyFontData(ResourcePIMPL& to, const ResourcePIMPL& from)
{
    // A child gets the parent's kerning, cursor character, widths, positions and height, so it
    // measures and draws text as the parent does.
    Font::PIMPL& child = fontPart(to);
    const Font::PIMPL& parent = fontPart(from);
    child.kerning = parent.kerning;
    child.cursorChar = parent.cursorChar;
    std::memcpy(child.widths, parent.widths, sizeof child.widths);
    std::memcpy(child.positions, parent.positions, sizeof child.positions);
    child.height = parent.height;
}

int writeFontBlock(const ResourcePIMPL& resource, uint8_t* block)
{
    const Font::PIMPL& font = fontPart(resource);
    putU32(block + kBlockKerning, uint32_t(font.kerning));
    // The cursor character takes one byte; widths and positions are stored as 32-bit words.
    block[kBlockCursor] = font.cursorChar;
    for (int i = 0; i < kFontWidthEntries; ++i)
        putU32(block + kBlockWidths + 4 * i, uint32_t(font.widths[i]));
    for (int i = 0; i < kFontPositionEntries; ++i)
        putU32(block + kBlockPositions + 4 * i, uint32_t(font.positions[i]));
    return 0;
}

int readFontKind(ResourcePIMPL& resource, const uint8_t* block, uint32_t length)
{
    return readFontBlock(fontPart(resource), block, length);
}

// Assigning measures the strip before the font takes it: a malformed one stays the caller's.
int measureBeforeTaking(ResourcePIMPL& resource, Image& image)
{
    Font::PIMPL& font = fontPart(resource);
    // Metrics are cleared first, so a strip that fails measuring leaves the font with zero metrics
    // rather than its old ones.
    font.clearMetrics();
    return measureFontStrip(font, image.getSurface());
}

const ResourceKind kFontKind { kFontClassCode, "#F_", kBlockTag, kTextLoadFailed, "FontForkTmp", "tmp_font_image_%06u",
    kFontBlockBytes, kFontImageNameOffset, -255, -254, fontOf, copyFontData, writeFontBlock, readFontKind,
    measureBeforeTaking };

// Width and height a draw target offers for alignment: an image's surface, or the size a screen's
// drawing coordinates refer to (its logical size while a presentation is on); 0, 0 for nothing.
void targetSize(int target, int& w, int& h)
{
    w = 0;
    h = 0;
    // The class bits of the id decide whether the target is an image or a screen.
    const uint32_t kind = uint32_t(target) & kIdClassMask;
    if (kind == kImageClassCode) {
        ImageMgr* images = Internal::imageManager();
        Image* image = images ? images->get(target) : nullptr;
        if (SDL_Surface* surface = image ? image->getSurface() : nullptr) {
            w = surface->w;
            h = surface->h;
        }
    } else if (target == 0 || kind == kScreenClassCode) {
        if (Screen* screen = Internal::findScreen(target))
            screen->getRenderSize(&w, &h);
    }
}

FontMgr* fontManager() { return Main::isInit() ? Main::Instance()->IFontMgr() : nullptr; }

// The pen as the column the cursor glyph starts at; -1 when it cannot be one.
int cursorColumn(float pen) { return pen > -1.0f && pen < float(INT_MAX) ? int(pen) : -1; }

const char* helperWord(uint32_t helper, bool horizontal)
{
    // Names a position helper for the info line. A helper that does not fit the axis, such as TOP
    // on x, prints as UNKNOWN.
    switch (helper) {
    case PH_CENTER:
        return "CENTER";
    case PH_LEFT:
        return horizontal ? "LEFT" : "UNKNOWN";
    case PH_RIGHT:
        return horizontal ? "RIGHT" : "UNKNOWN";
    case PH_TOP:
        return horizontal ? "UNKNOWN" : "TOP";
    case PH_BOTTOM:
        return horizontal ? "UNKNOWN" : "BOTTOM";
    default:
        return "UNKNOWN";
    }
}

string positionText(const Position& at, bool horizontal)
{
    char text[64];
    // A plain value prints as a number, for example 12. A helper prints with its signed offset,
    // for example CENTER+4 or RIGHT-3.
    if (at.helper == 0)
        std::snprintf(text, sizeof text, "%.0f", double(at.value));
    else
        std::snprintf(text, sizeof text, "%s%+.0f", helperWord(at.helper, horizontal), double(at.value));
    return text;
}

} // namespace

// --- Measuring ----------------------------------------------------------------------------------

void Font::PIMPL::clearMetrics()
{
    // Only the measured tables and the height are reset; kerning and the cursor character are
    // kept.
    std::memset(widths, 0, sizeof widths);
    std::memset(positions, 0, sizeof positions);
    height = 0;
}

int measureFontStrip(Font::PIMPL& font, SDL_Surface* strip)
{
    // The strip is converted to ARGB8888 so each pixel can be read as one 32-bit word with alpha
    // in the top byte; the caller's surface is never written.
    SDL_Surface* copy = strip ? SDL_ConvertSurface(strip, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    if (!copy)
        return FONT_NOT_CONVERTED;
    const Uint32 sentinel = SDL_MapSurfaceRGB(copy, kSentinelRed, kSentinelGreen, kSentinelBlue);
    const int w = copy->w;
    const int h = copy->h;
    SDL_LockSurface(copy);
    auto* pixels = static_cast<uint8_t*>(copy->pixels);

    // First pass: which columns are separators (alpha 0 all the way down), and how often the state
    // changes, counted as if an opaque column stood left of the strip.
    vector<uint8_t> separator(size_t(w > 0 ? w : 0), 0);
    // runs counts changes between clear and opaque columns. A strip made of clear columns, then
    // glyph columns, then clear columns gives 3.
    int runs = 0;
    bool previousSeparator = false;
    for (int x = 0; x < w; ++x) {
        bool clear = true;
        // A column stops being clear at its first pixel with any alpha.
        for (int y = 0; y < h && clear; ++y) {
            const Uint32 pixel = reinterpret_cast<const Uint32*>(pixels + size_t(y) * size_t(copy->pitch))[x];
            clear = (pixel >> kAlphaShift) == 0;
        }
        if (clear && h > 0)
            reinterpret_cast<Uint32*>(pixels)[x] = sentinel; // marks the diagnostic copy only
        separator[size_t(x)] = clear ? 1 : 0;
        if (clear != previousSeparator)
            ++runs;
        previousSeparator = clear;
    }
    SDL_UnlockSurface(copy);
    // An empty or fully opaque strip returns FONT_NO_RUNS. Any other count that does not match
    // kFontStripRuns is returned negated, so 3 changes give -3, after the marked copy is written
    // to kFontErrorFile for inspection.
    if (w == 0 || runs == 0)
        runs = -FONT_NO_RUNS;
    if (runs != kFontStripRuns) {
        SDL_SaveBMP(copy, kFontErrorFile);
        SDL_DestroySurface(copy);
        return -runs;
    }

    // Second pass over the separator columns found above. Exactly 95 separator runs exist, so the
    // run index stays inside both tables whatever colours the glyphs have.
    int run = 0;
    int glyphStart = 0;
    int lastRunStart = 0;
    // Each separator run ends one glyph cell and opens the next. widths[run] is the distance from
    // the previous glyph's first column to this run's first column, plus one. positions[run] is
    // the midpoint between the run's start and the next glyph's first column. Example: clear
    // columns 0-1, glyph 2-4, clear 5-6, next glyph at 7 give positions[0] 1, widths[1] 4 and
    // positions[1] 6.
    for (int x = 0; x < w;) {
        if (!separator[size_t(x)]) {
            ++x;
            continue;
        }
        const int runStart = x;
        if (run > 0)
            font.widths[run] = runStart - glyphStart + 1;
        // When no opaque column follows before the strip's last column, the next glyph is taken to
        // start at the last column.
        glyphStart = w - 1;
        for (int g = runStart; g <= w - 2; ++g) {
            if (!separator[size_t(g)]) {
                glyphStart = g;
                break;
            }
        }
        font.positions[run] = (glyphStart + runStart) / 2;
        lastRunStart = runStart;
        ++run;
        // Scanning resumes past the glyph's first column, and the glyph's remaining opaque columns
        // are stepped over one by one.
        x = glyphStart + 1;
    }
    // The entry after the last run gets the width from that run's start to the strip's right edge.
    font.widths[run + 1] = w - lastRunStart;
    // Entry 0, used for characters that fontGlyphIndex maps to -1, copies the width entry at 'R' -
    // ' '.
    font.widths[0] = font.widths['R' - ' '];
    // The glyph height is the height of the whole strip.
    font.height = h;
    SDL_DestroySurface(copy);
    return 0;
}

int readFontBlock(Font::PIMPL& font, const uint8_t* block, uint32_t length)
{
    // Every field is checked into locals first, so a rejected block leaves the font unchanged.
    if (length < kFontBlockBytes)
        return RES_BAD_BLOCK;
    const unsigned char cursor = block[kBlockCursor];
    // The cursor character must lie within the font's codes, and each width and position must lie
    // between 0 and kImageMaxSide.
    if (cursor < kFontFirstGlyph || cursor > kFontLastCode)
        return RES_BAD_BLOCK;
    int32_t widths[kFontWidthEntries];
    int32_t positions[kFontPositionEntries];
    for (int i = 0; i < kFontWidthEntries; ++i) {
        widths[i] = int32_t(getU32(block + kBlockWidths + 4 * i));
        if (widths[i] < 0 || widths[i] > kImageMaxSide)
            return RES_BAD_BLOCK;
    }
    for (int i = 0; i < kFontPositionEntries; ++i) {
        positions[i] = int32_t(getU32(block + kBlockPositions + 4 * i));
        if (positions[i] < 0 || positions[i] > kImageMaxSide)
            return RES_BAD_BLOCK;
    }
    font.kerning = int32_t(getU32(block + kBlockKerning));
    font.cursorChar = cursor;
    std::memcpy(font.widths, widths, sizeof widths);
    std::memcpy(font.positions, positions, sizeof positions);
    return 0;
}

// --- Font ---------------------------------------------------------------------------------------

Font::Font(uint32_t id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Font::~Font() { delete m_priv; }

int Font::assignImage(int imageId, int own) { return resourceAssignImage(*m_priv, imageId, own, kFontKind); }

int Font::getImage() const { return m_priv->imageId; }

bool Font::setCursor(unsigned char c)
{
    // Characters outside the font's range are refused and the old cursor character is kept.
    if (c < kFontFirstGlyph || c > kFontLastCode)
        return false;
    m_priv->cursorChar = c;
    return true;
}

unsigned char Font::getCursor() const { return m_priv->cursorChar; }

bool Font::setKerning(int kerning)
{
    m_priv->kerning = kerning;
    return true;
}

int Font::getKerning() const { return m_priv->kerning; }

int Font::getWidth(const string& text, int count) const
{
    const PIMPL& p = *m_priv;
    if (p.imageId == -1)
        return FONT_NO_IMAGE;
    const int length = int(text.size());
    // A negative or too large count measures the whole text.
    if (count < 0 || count > length)
        count = length;
    // Summed wide: any kerning is taken, and a large one must not wrap the sum round.
    long long width = 0;
    for (int idx = 0; idx < count; ++idx) {
        // Glyph g's width is widths[g + 1]. A -1 from fontGlyphIndex takes widths[0], and values
        // below -1 add nothing.
        const int glyph = fontGlyphIndex(static_cast<unsigned char>(text[size_t(idx)]));
        if (glyph == -1)
            width += p.widths[0];
        else if (glyph >= 0)
            width += p.widths[glyph + 1] + (idx + 1 < count ? (long long)p.kerning : 0);
    }
    // The sum is clamped into int, so a huge kerning saturates instead of wrapping.
    return int(std::clamp<long long>(width, INT_MIN, INT_MAX));
}

int Font::getHeight() const { return m_priv->height; }

int Font::getCursorPositionByPixel(const string& text, int x) const
{
    const PIMPL& p = *m_priv;
    if (p.imageId == -1)
        return FONT_NO_IMAGE;
    if (x < 0)
        return FONT_BAD_OFFSET;
    const int length = int(text.size());
    long long sum = 0;
    for (int idx = 0; idx < length; ++idx) {
        const int glyph = fontGlyphIndex(static_cast<unsigned char>(text[size_t(idx)]));
        if (glyph == -1)
            sum += p.widths[0];
        else if (glyph >= 0)
            sum += p.widths[glyph + 1] + (idx + 1 < length ? (long long)p.kerning : 0);
        // Returns the index of the first character whose running width passes x. With widths 8 and
        // 9 and kerning 1, x of 8 gives 0 (sum 9) and x of 9 gives 1 (sum 18). The result is -1
        // when x lies at or past the end of the text.
        if (sum > x)
            return idx;
    }
    return -1;
}

bool Font::setPosition(const Position& x, const Position& y)
{
    PIMPL& p = *m_priv;
    p.positionX = x;
    // A vertical helper on x, or a horizontal one on y, is dropped to a plain value: an x given as
    // PH_TOP with value 5 is kept as plain 5.
    if (x.helper == PH_TOP || x.helper == PH_BOTTOM)
        p.positionX.helper = 0;
    p.positionY = y;
    if (y.helper == PH_LEFT || y.helper == PH_RIGHT)
        p.positionY.helper = 0;
    return true;
}

const Position& Font::getPositionX() const { return m_priv->positionX; }

const Position& Font::getPositionY() const { return m_priv->positionY; }

int Font::render(const string& text, int showCursor, int cursorIndex, int target)
{
    // render is renderEx with no scale, rotation or flip, which takes the plain drawing path.
    return renderEx(text, showCursor, cursorIndex, 1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, target);
}

int Font::renderEx(const string& text, int showCursor, int cursorIndex, float scaleX, float scaleY, double angle,
    const SDL_FPoint* center, SDL_FlipMode flip, int target)
{
    const PIMPL& p = *m_priv;
    ImageMgr* images = Internal::imageManager();
    Image* strip = images && p.imageId != -1 ? images->get(p.imageId) : nullptr;
    if (!strip)
        return FONT_NOT_FOUND;
    // A scale that is not positive, NaN included, falls back to kMinScale.
    if (!(scaleX > 0.0f))
        scaleX = kMinScale;
    if (!(scaleY > 0.0f))
        scaleY = kMinScale;
    const bool plain = scaleX == 1.0f && scaleY == 1.0f && angle == 0.0 && !center && flip == SDL_FLIP_NONE;
    const int length = int(text.size());
    // The cursor index is clamped into 0..length: with 5 characters, an index of 9 puts the cursor
    // after the last one.
    const int cursorAt = cursorIndex < 0 ? 0 : (cursorIndex > length ? length : cursorIndex);

    int availableW = 0;
    int availableH = 0;
    // The target's size is looked up only when a helper needs it.
    if (p.positionX.helper != 0 || p.positionY.helper != 0)
        targetSize(target, availableW, availableH);
    float pen = p.positionX.value;
    if (p.positionX.helper != 0) {
        // The drawn width counts the kerning after the last glyph too.
        float drawn = 0.0f;
        for (int idx = 0; idx < length; ++idx) {
            const int glyph = fontGlyphIndex(static_cast<unsigned char>(text[size_t(idx)]));
            if (glyph == -1)
                drawn += float(p.widths[0]) * scaleX;
            else if (glyph >= 0)
                drawn += (float(p.kerning) + float(p.widths[glyph + 1])) * scaleX;
        }
        // With a helper on x, the pen start comes from the drawn width and the target's width. The
        // top below is found the same way from the scaled height and the target's height.
        pen = Internal::resolvePosition(p.positionX, drawn, float(availableW));
    }
    const float top = p.positionY.helper == 0
        ? p.positionY.value
        : Internal::resolvePosition(p.positionY, float(p.height) * scaleY, float(availableH));

    // A glyph's source spans from its position to the next one. The destination is shifted left by
    // half of what the span exceeds the glyph width: a span of 12 for a glyph of width 8 starts 2
    // scaled pixels left of the pen. Empty or inverted spans draw nothing.
    auto drawGlyph = [&](int glyph, float x) {
        const int span = p.positions[glyph + 1] - p.positions[glyph];
        if (span <= 0)
            return;
        SDL_FRect source { float(p.positions[glyph]), 0.0f, float(span), float(p.height) };
        SDL_FRect destination { x - float((span - p.widths[glyph + 1]) / 2) * scaleX, top, float(span) * scaleX,
            float(p.height) * scaleY };
        if (plain)
            strip->render(target, &source, &destination);
        else
            strip->renderEx(angle, center, flip, target, &source, &destination);
    };

    int cursorX = -1;
    for (int idx = 0; idx < length; ++idx) {
        // The cursor column is taken before the character at cursorAt is drawn, so the cursor sits
        // at that character's left edge.
        if (showCursor > 0 && idx == cursorAt)
            cursorX = cursorColumn(pen);
        const int glyph = fontGlyphIndex(static_cast<unsigned char>(text[size_t(idx)]));
        if (glyph == -1) {
            pen += float(p.widths[0]) * scaleX;
        } else if (glyph >= 0) {
            drawGlyph(glyph, pen);
            pen += (float(p.kerning) + float(p.widths[glyph + 1])) * scaleX;
        }
    }
    // A cursor past the last character sits where the pen ends.
    if (showCursor > 0 && cursorAt == length)
        cursorX = cursorColumn(pen);
    // The cursor glyph is drawn last, over the text, and only at a column that cursorColumn
    // accepts.
    if (cursorX >= 0)
        drawGlyph(fontGlyphIndex(p.cursorChar), float(cursorX));
    return FONT_OK;
}

int Font::save(int archiveId, const string& name)
{
    FontMgr* fonts = fontManager();
    if (!fonts)
        return FONT_NOT_FOUND;
    return resourceSave(fonts->impl(), *m_priv, archiveId, name, kFontKind);
}

int Font::save(const string& archivePath, const string& name)
{
    FontMgr* fonts = fontManager();
    if (!fonts)
        return FONT_NOT_FOUND;
    return resourceSave(fonts->impl(), *m_priv, archivePath, name, kFontKind);
}

bool Font::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Font id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "Version '%.1f' - %s\n", p.version / 10.0, resourceSharingText(p).c_str());
    char image[48];
    if (p.imageId != -1)
        std::snprintf(image, sizeof image, "Image id  %#6x", unsigned(p.imageId));
    else
        std::snprintf(image, sizeof image, "Image not assigned");
    // The x position prints with horizontal helper names, the y position with vertical ones.
    log->msg(LL_INFO, "Cursor '%c' - Kerning %d - Position (%s, %s) - %s\n", p.cursorChar, p.kerning,
        positionText(p.positionX, true).c_str(), positionText(p.positionY, false).c_str(), image);
    log->popIndent();
    return true;
}

const string& Font::getName() const { return m_priv->name; }

uint32_t Font::getID() const { return m_priv->id; }

// --- FontMgr ------------------------------------------------------------------------------------

FontMgr::FontMgr()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for FontMgr allocation.");
}

FontMgr::~FontMgr()
{
    // Every font still open counts as left open.
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int FontMgr::create(const string& name, unsigned version)
{
    return m_priv->createVersioned<Font>(name, version, kKind);
}

bool FontMgr::close(int id) { return resourceClose(*m_priv, id, kFontKind); }

int FontMgr::getCount() const { return int(m_priv->objects.size()); }

int FontMgr::setName(int id, const string& name)
{
    Font* font = get(id);
    if (font && font->impl().imageId == -1) {
        // A font without strip has no image to rename with it.
        string clean = name;
        // checkRename takes the name by reference, and the name it leaves is the one stored. A bad
        // or taken name returns its code before anything changes.
        if (const int code = m_priv->checkRename(clean, uint32_t(id), kTextRenameInUse, kBadName, kRenameInUse))
            return code;
        m_priv->renameObject(font->impl(), clean);
        return 0;
    }
    return renameResource(*m_priv, font ? &font->impl() : nullptr, name, kTextRenameInUse, kRenameInUse);
}

Font* FontMgr::get(int id) const { return static_cast<Font*>(m_priv->find(uint32_t(id))); }

int FontMgr::child(int id) { return resourceChild(*this, *m_priv, id, kFontKind); }

int FontMgr::load(int archiveId, const string& name)
{
    const int id = resourceLoad(*this, *m_priv, archiveId, name, kFontKind);
    // Failures from the shared loader are returned as they are.
    if (id <= 0)
        return id;
    // The height is the strip's; tables that reach past the strip are refused.
    Font::PIMPL& font = get(id)->impl();
    ImageMgr* images = Internal::imageManager();
    Image* strip = images ? images->get(font.imageId) : nullptr;
    const int stripWidth = strip ? strip->getWidth() : 0;
    // A missing strip counts as not fitting.
    bool fits = strip != nullptr;
    for (int i = 0; i < kFontWidthEntries && fits; ++i)
        fits = font.widths[i] <= stripWidth;
    for (int i = 0; i < kFontPositionEntries && fits; ++i)
        fits = font.positions[i] <= stripWidth;
    if (!fits) {
        // A font whose tables reach past the strip is closed again, so the caller gets
        // RES_BAD_BLOCK and no font.
        close(id);
        return RES_BAD_BLOCK;
    }
    font.height = strip->getHeight();
    return id;
}

int FontMgr::load(const string& archivePath, const string& name)
{
    if (archivePath.empty())
        return kBadName;
    // withArchiveFile runs the id-based load on the archive at the path, with FONT_NOT_FOUND as
    // its failure code.
    return withArchiveFile(archivePath, false, FONT_NOT_FOUND, [&](int archiveId) { return load(archiveId, name); });
}

int FontMgr::loadFromBuffer(const void* data, int size, const string& name)
{
    return resourceLoadFromBuffer(*this, *m_priv, data, size, name, kFontKind);
}

int FontMgr::remove(int archiveId, const string& name) { return resourceRemove(*m_priv, archiveId, name, kFontKind); }

bool FontMgr::exist(int archiveId, const string& name) { return PIMPL_M::exist(archiveId, name, kBlockTag); }

bool FontMgr::exist(const string& archivePath, const string& name)
{
    return PIMPL_M::exist(archivePath, name, kBlockTag);
}

bool FontMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Font Manager] Info:\n", "- There is not any font opened.\n", false, true };
    // Fonts add no lines of their own to the shared manager report.
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
