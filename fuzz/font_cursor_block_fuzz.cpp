// Fuzzes the readers of the font and cursor archive blocks: whatever a "TVZ_FONT" block holds, an
// accepted one leaves a cursor glyph and tables that text measuring and drawing can index safely.
#include "graphics/CursorPrivate.h"
#include "graphics/FontPrivate.h"

#include <cstddef>
#include <cstdint>

using namespace Tolvanex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Font::PIMPL font(kFontClassCode, "fuzz");
    if (readFontBlock(font, data, uint32_t(size)) == 0) {
        if (size < kFontBlockBytes || font.cursorChar < 33 || font.cursorChar > 129)
            __builtin_trap();
        // Every byte of text and the cursor glyph look up entries inside both tables.
        long long sum = 0;
        for (int code = 0; code < 256; ++code) {
            const int glyph = fontGlyphIndex(static_cast<unsigned char>(code));
            if (glyph >= 0)
                sum += font.widths[glyph + 1] + font.positions[glyph + 1] - font.positions[glyph];
        }
        const int cursor = fontGlyphIndex(font.cursorChar);
        sum += font.positions[cursor + 1];
        for (int32_t entry : font.widths)
            if (entry < 0)
                __builtin_trap();
        volatile long long sink = sum; // keeps the lookups
        (void)sink;
    }
    Cursor::PIMPL cursor(kCursorClassCode | 20, "fuzz");
    if (readCursorBlock(cursor, data, uint32_t(size)) == 0 && size < 128)
        __builtin_trap();
    return 0;
}
