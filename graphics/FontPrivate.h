// What fonts and the font manager keep from games.
#pragma once
#include "Font.h"
#include "graphics/ResourcePrivate.h"

#include <cstdint>

struct SDL_Surface;

namespace Tolvanex {

// Entry 0 is the space; entry c - 32 the character of code c.
constexpr int kFontWidthEntries = 129;
// Entry i: where the span of code 33 + i starts in the strip; it ends at entry i + 1.
constexpr int kFontPositionEntries = 128;
constexpr uint32_t kFontBlockBytes = 1536;
constexpr uint32_t kFontImageNameOffset = 1060;
constexpr unsigned char kFontFirstGlyph = 33;
// Codes 33 to 129 are looked up in the tables; 127 to 129 have no glyph in a measured strip.
constexpr unsigned char kFontLastCode = 129;
constexpr unsigned char kFontDefaultCursor = '_';

class Font::PIMPL final : public ResourcePIMPL
{
public:
    PIMPL(uint32_t id, const string& name)
        : ResourcePIMPL(id, name, kFontClassCode)
    {
    }

    int kerning = 0;
    unsigned char cursorChar = kFontDefaultCursor;
    int32_t widths[kFontWidthEntries] = {};
    int32_t positions[kFontPositionEntries] = {};
    int height = 0;
    Position positionX;
    Position positionY;

    void clearMetrics();
};

class FontMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kFontClassCode)
    {
    }
};

// The table index of a byte of text: code - 33 for a glyph character (33 to 129), -1 for the space,
// -2 for a byte that neither draws nor moves the pen.
constexpr int fontGlyphIndex(unsigned char code)
{
    return code == ' ' ? -1 : (uint8_t(code - kFontFirstGlyph) <= kFontLastCode - kFontFirstGlyph ? code - 33 : -2);
}

// Finds the separator runs of a strip (any pixel format) and fills the font's tables and height.
// 0; the run count negated for a malformed strip (the marked copy is written to kFontErrorFile);
// FONT_NOT_CONVERTED when the strip cannot be read.
int measureFontStrip(Font::PIMPL& font, SDL_Surface* strip);

// Reads the kind's fields of a "TVZ_FONT" block whose length and version were checked: 0, or a
// negative code for a damaged block (a cursor or a table entry out of range).
int readFontBlock(Font::PIMPL& font, const uint8_t* block, uint32_t length);

} // namespace Tolvanex
