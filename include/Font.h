// Bitmap fonts: the 94 printable ASCII glyphs in one image, the glyph strip, measured once when the
// strip is assigned. Text is drawn glyph by glyph from the strip with Image::render.
#pragma once
#include "Base.h"

#include <SDL3/SDL_render.h>

namespace Tolvanex {

constexpr unsigned kFontVersion = 10;
// A well-formed strip: 95 separator runs around 94 glyphs.
constexpr int kFontStripRuns = 189;
// The file a malformed strip is written to, in the working directory, with the separator columns
// found marked in its top row.
constexpr char kFontErrorFile[] = "FontWithErrors.bmp";

// Results of fonts and the font manager beyond the resource pattern's.
enum eFontResult : int {
    FONT_OK = 0,
    FONT_NO_IMAGE = -255, // measuring or saving a font without a strip; a parent asked to re-measure
    FONT_NOT_CONVERTED = -249, // the strip could not be converted for measuring
    FONT_BAD_OFFSET = -511, // getCursorPositionByPixel with x below 0
    FONT_NOT_FOUND = -1791, // render without a strip; no such font or archive
    // A strip that does not show 189 runs gives the count seen, negated (-999 for none at all).
    FONT_NO_RUNS = -999,
};

class TVZ_API Font final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the font manager.
    Font(uint32_t id, const string& name);
    ~Font() override;

    // Measures the strip and takes the image over (own != 0; it must be the image manager's) or a
    // copy of it. A malformed strip leaves the font without an image and writes kFontErrorFile.
    int assignImage(int imageId, int own);
    // -1 without strip.
    int getImage() const;

    // The glyph drawn as text cursor: 33 to 129, else false and nothing changes.
    bool setCursor(unsigned char c);
    unsigned char getCursor() const;
    // Pixels added after every glyph (never after a space); any value.
    bool setKerning(int kerning);
    int getKerning() const;

    // Width in pixels of the first `count` characters (all of them for a negative count or one past
    // the text); 0 for a count below 1; -255 without strip. No kerning after the last glyph.
    int getWidth(const string& text, int count) const;
    // The line height: the strip's height, 0 without strip.
    int getHeight() const;
    // Index of the character under the pixel offset x; -1 past the end or for an empty text; -511
    // for x below 0; -255 without strip.
    int getCursorPositionByPixel(const string& text, int x) const;

    // Where text starts. x takes no vertical helper and y no horizontal one (they become plain).
    bool setPosition(const Position& x, const Position& y);
    const Position& getPositionX() const;
    const Position& getPositionY() const;

    // Draws the text at the font's position on a screen (0: the default screen) or into an image.
    // showCursor > 0 draws the cursor glyph over the character at cursorIndex (clamped to the text).
    // 0, or -1791 without strip. Bytes other than the space and codes 33 to 129 are skipped.
    int render(const string& text, int showCursor, int cursorIndex, int target);
    // As render, scaled (a scale of 0 or below is 0.001) and each glyph rotated about its own
    // rectangle.
    int renderEx(const string& text, int showCursor, int cursorIndex, float scaleX, float scaleY, double angle,
        const SDL_FPoint* center, SDL_FlipMode flip, int target);

    // Writes a "TVZ_FONT" block and the strip's "TVZ_IMAGE" block ("#F_" + name, or the image's
    // name for an empty name); a child writes its parent's.
    int save(int archiveId, const string& name);
    // The same into an archive file, created when missing.
    int save(const string& archivePath, const string& name);

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

class TVZ_API FontMgr final : public ManagerBase
{
public:
    class PIMPL;

    FontMgr();
    ~FontMgr() override;

    bool info(int mode) override;
    // A new font without strip; only version 10 is known. Its id or a negative code.
    int create(const string& name, unsigned version) override;
    // One font (false for an unknown id or a parent with children), or with 0 every font.
    bool close(int id) override;
    int getCount() const override;
    // Renames the font and its strip image.
    int setName(int id, const string& name) override;
    // Null when unknown.
    Font* get(int id) const;

    // A new font sharing the strip and metrics of id's root parent; its id or a negative code.
    int child(int id);
    // A font from the "TVZ_FONT" block `name` and the image block it names; a font of that name
    // already open gives a child of it.
    int load(int archiveId, const string& name);
    int load(const string& archivePath, const string& name);
    // A font whose strip is the PNG or BMP in memory.
    int loadFromBuffer(const void* data, int size, const string& name);
    // Deletes the font's block and its strip's block.
    int remove(int archiveId, const string& name);
    bool exist(int archiveId, const string& name);
    bool exist(const string& archivePath, const string& name);

    PIMPL& impl() const { return *m_priv; }

private:
    FontMgr(const FontMgr&) = delete;
    FontMgr& operator=(const FontMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
