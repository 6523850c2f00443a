// Bitmap fonts: measuring glyph strips (good and malformed), text width and caret lookup, drawn glyph
// pixels and alignment, the "TVZ_FONT" block, and the built-in strips.
#include "graphics/FontPrivate.h"
#include "graphics/GraphicsFixture.h"
#include "graphics/ResourcePattern.h"
#include "resources/BuiltinResources.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "Font.h"

#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// A strip made column by column, with the layout it was made with.
struct StripLayout {
    // 94 glyphs cover '!' to '~'; a strip holds one separator run more than glyphs, before each
    // glyph and after the last.
    int glyphs = 94;
    int height = 6;
    bool leadingGlyph = false; // opaque columns before the first separator
    bool magentaTops = false; // glyph columns whose top pixel is opaque magenta
    bool splitGlyph = false; // a transparent column inside glyph 12
    bool uniform = false; // every glyph 3 columns, every separator 2
    int glyphColumns = 0; // every glyph this many columns wide (0: as above)
};

// runStart and runWidth hold each separator run (glyphs + 1 entries); glyphWidth holds each
// glyph's columns (glyphs entries).
struct Strip {
    SDL_Surface* surface = nullptr;
    std::vector<int> runStart, runWidth, glyphWidth;
};

// Without uniform or glyphColumns the widths cycle 1 to 5: glyph 0 has 1 column, glyph 4 has 5,
// glyph 5 has 1 again.
int glyphWidthOf(const StripLayout& layout, int k)
{
    if (layout.glyphColumns > 0)
        return layout.glyphColumns;
    return layout.uniform ? 3 : 1 + k % 5;
}

// Separators cycle 1, 2, 3 columns by run; the last run is always 2 columns, as is every run of a
// uniform strip.
int separatorWidthOf(const StripLayout& layout, int r) { return layout.uniform || r == layout.glyphs ? 2 : 1 + r % 3; }

// The width is summed first from the same layout functions the drawing loop uses, so the surface
// fits exactly; the surface is filled with 0, fully clear in ARGB8888, and the caller owns it.
Strip makeStrip(const StripLayout& layout)
{
    int width = layout.leadingGlyph ? 2 : 0;
    for (int r = 0; r <= layout.glyphs; ++r)
        width += separatorWidthOf(layout, r) + (r < layout.glyphs ? glyphWidthOf(layout, r) : 0);
    Strip strip;
    strip.surface = SDL_CreateSurface(width, layout.height, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillSurfaceRect(strip.surface, nullptr, 0);
    const int h = layout.height;
    // Paints one opaque white column for glyph k, and overwrites its top pixel with opaque magenta
    // when magentaTops is set.
    auto opaqueColumn = [&](int x, int k) {
        // Odd glyphs have ink only in their bottom row: a column needs one opaque pixel, not all.
        for (int y = (k % 2 && !layout.uniform) ? h - 1 : 0; y < h; ++y)
            SDL_WriteSurfacePixel(strip.surface, x, y, 255, 255, 255, 255);
        if (layout.magentaTops)
            SDL_WriteSurfacePixel(strip.surface, x, 0, 255, 0, 255, 255);
    };
    int x = 0;
    // Two opaque columns before the first separator, drawn as glyph 0 with all rows inked.
    if (layout.leadingGlyph) {
        opaqueColumn(x++, 0);
        opaqueColumn(x++, 0);
    }
    // Each run's start is recorded before its columns are skipped; the loop stops after the last
    // run, which has no glyph after it.
    for (int r = 0; r <= layout.glyphs; ++r) {
        strip.runStart.push_back(x);
        strip.runWidth.push_back(separatorWidthOf(layout, r));
        x += separatorWidthOf(layout, r);
        if (r == layout.glyphs)
            break;
        strip.glyphWidth.push_back(glyphWidthOf(layout, r));
        for (int c = 0; c < glyphWidthOf(layout, r); ++c, ++x) {
            // Glyph 12 is 3 columns wide (1 + 12 % 5), so leaving column 1 clear splits it into
            // two opaque pieces.
            if (!(layout.splitGlyph && r == 12 && c == 1))
                opaqueColumn(x, r);
        }
    }
    return strip;
}

// Fixture for the font tests, built on GraphicsTest.
class FontTest : public GraphicsTest
{
protected:
    FontMgr& fonts() { return *Main::Instance()->IFontMgr(); }

    // A font named `name` measuring the strip, which the font takes over.
    Font& fontWith(const StripLayout& layout, const char* name = "font")
    {
        // A new strip is made from the layout on each call; the font is checked to take it with 0.
        Image* image = imageFrom(makeStrip(layout).surface, "strip");
        const int id = fonts().create(name, kFontVersion);
        EXPECT_GT(id, 0);
        EXPECT_EQ(fonts().get(id)->assignImage(int(image->getID()), 1), 0);
        return *fonts().get(id);
    }

    // A black opaque image to draw into.
    Image& canvas(int w, int h, const char* name = "canvas") { return *imageFrom(makePlain(w, h, kBlack), name); }

    // Whether the pixel is white (ink) or black.
    static bool ink(Image& on, int x, int y) { return pixelAt(on.getSurface(), x, y) == kWhite; }
};

// For every mix of leading glyph and magenta tops, width entry k + 1 is glyph k's columns plus 1
// and position k the middle of separator run k; for the default strip glyph 0 ('!') gives 1 + 1 =
// 2 and run 0, columns 0 to 0, gives position 0.
TEST_F(FontTest, MeasuringFillsWidthsPositionsAndHeight)
{
    for (const bool leading : { false, true }) {
        for (const bool magenta : { false, true }) {
            SCOPED_TRACE(
                std::string(leading ? "leading glyph" : "separator first") + (magenta ? ", magenta tops" : ""));
            StripLayout layout;
            layout.leadingGlyph = leading;
            layout.magentaTops = magenta;
            // The strip is made only for its numbers and freed at once; fontWith makes its own
            // from the same layout.
            const Strip expected = makeStrip(layout);
            const int w = expected.surface->w;
            SDL_DestroySurface(expected.surface);
            Font& font = fontWith(layout);
            const Font::PIMPL& p = font.impl();
            for (int k = 0; k < 94; ++k) {
                ASSERT_EQ(p.widths[k + 1], expected.glyphWidth[size_t(k)] + 1) << "glyph " << k;
                const int glyphStart = expected.runStart[size_t(k)] + expected.runWidth[size_t(k)];
                ASSERT_EQ(p.positions[k], (expected.runStart[size_t(k)] + glyphStart) / 2) << "run " << k;
            }
            // The last run reaches the strip's last column, so its middle is taken up to w - 1,
            // and entry 96, for code 128, is that run's width.
            EXPECT_EQ(p.positions[94], (expected.runStart[94] + w - 1) / 2);
            EXPECT_EQ(p.widths[96], w - expected.runStart[94]);
            EXPECT_EQ(p.widths[95], 0);
            // Entry 95, code 127, stays 0; entry 0, the space, takes the width of 'R'.
            EXPECT_EQ(p.widths[0], p.widths['R' - 32]);
            EXPECT_EQ(font.getHeight(), layout.height);
            // The strip image is renamed "#F_" followed by the font's name.
            EXPECT_EQ(images().get(font.getImage())->getName(), "#F_font");
            // Closing with 0 closes every font, so each pass starts with none.
            fonts().close(0);
        }
    }
}

TEST_F(FontTest, MalformedStripsAreRefusedWithTheRunCount)
{
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    // The refusals write the diagnostic bitmap kFontErrorFile, read back here from the current
    // folder, so the test works in a temporary one and moves back before the good strip.
    std::filesystem::current_path(dir.path());
    StripLayout fewer;
    fewer.glyphs = 93;
    StripLayout split;
    split.splitGlyph = true;
    struct Case {
        const char* label;
        SDL_Surface* surface;
        int code;
    };
    // A solid white strip has no clear column at all, so it has no runs.
    SDL_Surface* solid = makePlain(40, 5, kWhite);
    const Case cases[] = {
        { "93 glyphs", makeStrip(fewer).surface, -187 },
        { "a glyph split by a clear column", makeStrip(split).surface, -191 },
        { "no clear column", solid, FONT_NO_RUNS },
    };
    const int fontId = fonts().create("font", kFontVersion);
    Font& font = *fonts().get(fontId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removed before each case, so loading it proves this case wrote it.
        std::filesystem::remove(kFontErrorFile);
        Image* image = imageFrom(c.surface, "strip");
        EXPECT_EQ(font.assignImage(int(image->getID()), 1), c.code);
        // The font has no strip; the image stays the caller's under its own name.
        EXPECT_EQ(font.getImage(), -1);
        EXPECT_EQ(font.getHeight(), 0);
        EXPECT_EQ(image->getName(), "strip");
        EXPECT_EQ(uint32_t(image->getOwner()), uint32_t(IO_IMAGE_MGR));
        SDL_Surface* marked = SDL_LoadBMP(kFontErrorFile);
        ASSERT_NE(marked, nullptr) << "the diagnostic file is written";
        EXPECT_EQ(marked->w, image->getWidth());
        // The refused image is still the image manager's, so the test closes it itself.
        images().close(int(image->getID()));
        SDL_DestroySurface(marked);
    }
    // The diagnostic marks separator columns in the top row with magenta.
    SDL_Surface* marked = SDL_LoadBMP(kFontErrorFile);
    // After the loop the file is the solid strip's, which has no separator to mark.
    EXPECT_EQ(pixelAt(marked, 0, 0), kWhite);
    SDL_DestroySurface(marked);
    // The 93-glyph strip begins with a 1-column separator at x 0 followed by glyph 0, so only
    // column 0 carries magenta.
    Image* bad = imageFrom(makeStrip(fewer).surface, "again");
    font.assignImage(int(bad->getID()), 1);
    marked = SDL_LoadBMP(kFontErrorFile);
    EXPECT_EQ(pixelAt(marked, 0, 0), (RGB { 255, 0, 255 }));
    EXPECT_EQ(pixelAt(marked, 1, 0), kWhite) << "the first glyph column is not marked";
    SDL_DestroySurface(marked);
    std::filesystem::current_path(previous);

    // After a refusal a good strip is taken.
    Image* good = imageFrom(makeStrip(StripLayout {}).surface, "good");
    EXPECT_EQ(font.assignImage(int(good->getID()), 0), 0);
    EXPECT_EQ(font.getHeight(), 6);
}

TEST_F(FontTest, TextWidthAndCaretLookup)
{
    // With kerning 1, "!!" is 2 + 1 + 2 = 5 and the first two glyphs 2 + 1 + 3 = 6; a count past
    // the end takes the whole text, 2 + 1 + 3 + 1 + 4 = 11.
    Font& font = fontWith(StripLayout {});
    // Width entries: '!' 2, '"' 3, '#' 4, 'R' and the space 6.
    font.setKerning(1);
    struct Case {
        const char* label;
        Tolvanex::string text;
        int count;
        int width;
    };
    const Case cases[] = {
        { "two glyphs", "!!", -1, 5 },
        { "count of two", "!\"#", 2, 6 },
        { "count past the end", "!\"#", 10, 11 },
        { "count of zero", "!\"#", 0, 0 },
        { "empty text", "", -1, 0 },
        { "space between", "! !", -1, 11 },
        { "control and high bytes skipped", "\n\xC3!", -1, 2 },
        { "code 128 moves by the last run's width", "\x80", -1, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(font.getWidth(c.text, c.count), c.width);
    }
    font.setKerning(-1);
    EXPECT_EQ(font.getWidth("!!", -1), 3);
    // Any kerning is taken; the sums saturate instead of wrapping round.
    font.setKerning(INT_MAX);
    // INT_MAX kerning between three glyphs would overflow an int; the width is held at INT_MAX.
    EXPECT_EQ(font.getWidth("!!!", -1), INT_MAX);
    EXPECT_EQ(font.getCursorPositionByPixel("!!!", INT_MAX), 0); // 2 + INT_MAX is past it
    font.setKerning(INT_MIN);
    EXPECT_EQ(font.getWidth("!!!", -1), INT_MIN);
    // INT_MIN kerning is still drawn to the screen, target 0, without an error.
    EXPECT_EQ(font.render("!!!", 1, 3, 0), 0);

    font.setKerning(0);
    // At kerning 0 '!' covers x 0 and 1, '"' x 2 to 4 and '#' x 5 to 8: x 2 is the first pixel of
    // '"', x 8 the last of '#', and 9 on is past the text.
    const Tolvanex::string text = "!\"#"; // ends at 2, 5, 9
    const int caret[][2] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 8, 2 }, { 9, -1 }, { 100, -1 }, { -1, FONT_BAD_OFFSET } };
    for (const auto& [x, index] : caret)
        EXPECT_EQ(font.getCursorPositionByPixel(text, x), index) << "x = " << x;
    // Empty text has no glyph under any pixel.
    EXPECT_EQ(font.getCursorPositionByPixel("", 0), -1);

    // A font without a strip answers FONT_NO_IMAGE when measuring and FONT_NOT_FOUND when drawing.
    const int bare = fonts().create("bare", kFontVersion);
    Font& empty = *fonts().get(bare);
    EXPECT_EQ(empty.getWidth("!", -1), FONT_NO_IMAGE);
    EXPECT_EQ(empty.getCursorPositionByPixel("!", 0), FONT_NO_IMAGE);
    EXPECT_EQ(empty.render("!", 0, 0, 0), FONT_NOT_FOUND);
}

TEST_F(FontTest, SettersKeepTheirRanges)
{
    const int id = fonts().create("font", kFontVersion);
    Font& font = *fonts().get(id);
    // 32 and 130 are refused and the cursor stays '_'; 129 is taken.
    EXPECT_FALSE(font.setCursor(32));
    EXPECT_FALSE(font.setCursor(130));
    EXPECT_EQ(font.getCursor(), '_');
    EXPECT_TRUE(font.setCursor(129));
    EXPECT_EQ(font.getCursor(), 129);

    // A helper of the other axis, PH_BOTTOM on x or PH_RIGHT on y, is dropped to 0 while the value
    // is kept.
    font.setPosition({ 3.0f, PH_BOTTOM }, { 4.0f, PH_RIGHT });
    EXPECT_EQ(font.getPositionX().helper, 0u);
    EXPECT_EQ(font.getPositionX().value, 3.0f);
    EXPECT_EQ(font.getPositionY().helper, 0u);
    font.setPosition({ 0.0f, PH_CENTER }, { 0.0f, PH_BOTTOM });
    EXPECT_EQ(font.getPositionX().helper, uint32_t(PH_CENTER));
    EXPECT_EQ(font.getPositionY().helper, uint32_t(PH_BOTTOM));
}

TEST_F(FontTest, InfoDescribesTheFont)
{
    LogCapture capture(*Main::Instance()->ILogMgr()->get(0), LL_INFO);
    Font& font = fontWith(StripLayout {});
    font.setKerning(-2);
    font.setPosition({ 3.0f, PH_CENTER }, { 7.0f, 0 });
    font.info(0);
    char image[32];
    // The image id is printed in the same "%#6x" form the info line uses.
    std::snprintf(image, sizeof image, "Image id  %#6x", unsigned(font.getImage()));
    const std::string text = capture.text();
    // The first font takes id 0x18000000; kFontVersion prints as '1.0' and a font without parent
    // as Stand-alone.
    EXPECT_NE(text.find("- Font id 0x18000000 'font':\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Version '1.0' - Stand-alone\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("  Cursor '_' - Kerning -2 - Position (CENTER+3, 7) - ") + image + "\n"),
        std::string::npos)
        << text;
}

TEST_F(FontTest, GlyphsAndCursorAreDrawnAtThePen)
{
    StripLayout layout;
    // Each uniform glyph advances the pen by its width entry of 4, ink in the three columns after
    // the pen.
    layout.uniform = true; // glyph ink 3 columns, spans of 5 with one clear column on each side
    Font& font = fontWith(layout);
    Image& target = canvas(40, 10);
    const int to = int(target.getID());
    font.setPosition({ 5.0f, 0 }, { 2.0f, 0 });

    // The newline and 0xC3 are skipped, so '!' inks x 6 to 8 from pen 5 and '#' x 10 to 12 from
    // pen 9; the glyph's 6 rows run from y 2 to 7.
    ASSERT_EQ(font.render("\n\xC3!#", 0, 0, to), 0);
    const std::vector<bool> row { false, true, true, true, false, true, true, true, false };
    for (int i = 0; i < int(row.size()); ++i)
        EXPECT_EQ(ink(target, 5 + i, 3), row[size_t(i)]) << "x = " << 5 + i;
    EXPECT_FALSE(ink(target, 6, 1)) << "above the start y";
    EXPECT_TRUE(ink(target, 6, 7));
    EXPECT_FALSE(ink(target, 6, 8)) << "below the glyph height";

    struct Case {
        const char* label;
        int show, index;
        bool cursorDrawn;
    };
    // The cursor is drawn at pen 10, after '!', both at index 1 and at an index past the text's
    // end.
    const Case cases[] = {
        { "no cursor asked", 0, 1, false },
        { "cursor after the text", 1, 1, true },
        { "index past the text", 1, 7, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Image& fresh = canvas(40, 10, c.label);
        font.render("!", c.show, c.index, int(fresh.getID()));
        EXPECT_TRUE(ink(fresh, 7, 3));
        EXPECT_EQ(ink(fresh, 10, 3), c.cursorDrawn);
    }
}

TEST_F(FontTest, ScaledTextMovesThePenByScaledWidths)
{
    StripLayout layout;
    layout.uniform = true;
    Font& font = fontWith(layout);
    font.setPosition({ 5.0f, 0 }, { 2.0f, 0 });
    Image& doubled = canvas(40, 16, "doubled");
    // renderEx takes the text, cursor flag, cursor index, x and y scale, angle, centre, flip and
    // target.
    ASSERT_EQ(font.renderEx("!!", 0, 0, 2.0f, 2.0f, 0.0, nullptr, SDL_FLIP_NONE, int(doubled.getID())), 0);
    // Glyph ink 6 columns wide from pen + 2; the second pen is 5 + 2 x 4.
    EXPECT_TRUE(ink(doubled, 9, 12));
    // At scale 2 the second pen is 13 and its ink runs x 15 to 20, rows 2 to 13.
    EXPECT_TRUE(ink(doubled, 17, 12));
    EXPECT_FALSE(ink(doubled, 17, 1));
    EXPECT_FALSE(ink(doubled, 17, 15));

    // A scale of 0 draws at 0.001: nothing shows.
    Image& flat = canvas(40, 16, "flat");
    ASSERT_EQ(font.renderEx("!!", 0, 0, 0.0f, 0.0f, 0.0, nullptr, SDL_FLIP_NONE, int(flat.getID())), 0);
    for (int x = 0; x < 40; ++x)
        ASSERT_FALSE(ink(flat, x, 2)) << "x = " << x;
}

// Pens and scales past the int range, as a game can set them: the text, and the cursor after it,
// leave the canvas as it was (under UBSan, an out-of-range conversion stops the suite).
TEST_F(FontTest, TextPastTheIntRangeLeavesTheCanvasAlone)
{
    // Every case draws "!#!" with the cursor at index 4, after the text, so the cursor's clamping
    // is exercised too.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    StripLayout layout;
    layout.uniform = true;
    Font& font = fontWith(layout);
    struct Case {
        const char* label;
        Position x, y;
        float scale;
    };
    const Case cases[] = {
        { "far right", { 1e30f, 0 }, { 2, 0 }, 1 },
        { "2^31 down", { 5, 0 }, { 2147483648.0f, 0 }, 1 },
        { "far left", { -1e30f, 0 }, { 2, 0 }, 1 },
        { "no number", { kNaN, 0 }, { kNaN, 0 }, 1 },
        { "infinitely far", { kInf, 0 }, { -kInf, 0 }, 1 },
        // The first glyph's clear leading column, stretched over the whole canvas.
        { "scaled 1e30", { 0, 0 }, { 0, 0 }, 1e30f },
        { "scaled infinitely", { 0, 0 }, { 0, 0 }, kInf },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Image& fresh = canvas(40, 16, c.label);
        font.setPosition(c.x, c.y);
        ASSERT_EQ(font.renderEx("!#!", 1, 4, c.scale, c.scale, 0.0, nullptr, SDL_FLIP_NONE, int(fresh.getID())), 0);
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 40; ++x)
                inked += ink(fresh, x, y) ? 1 : 0;
        // Not one white pixel may reach the 40 x 16 canvas.
        EXPECT_EQ(inked, 0);
    }
}

TEST_F(FontTest, AlignmentUsesTheTargetsDrawingSize)
{
    StripLayout layout;
    layout.uniform = true;
    Font& font = fontWith(layout);
    Image& target = canvas(40, 10);
    // PH_CENTER and PH_BOTTOM are taken against the target image's 40 x 10 size.
    font.setPosition({ 0.0f, PH_CENTER }, { 0.0f, PH_BOTTOM });
    font.render("!", 0, 0, int(target.getID())); // drawn width 4: pen at 18, ink 19..21, rows 4..9
    EXPECT_FALSE(ink(target, 18, 7));
    EXPECT_TRUE(ink(target, 19, 7));
    EXPECT_TRUE(ink(target, 21, 9));
    EXPECT_FALSE(ink(target, 22, 7));
    EXPECT_FALSE(ink(target, 19, 3));

    // A 64x48 window showing 32x24 logical pixels: right-aligned text ends at the logical edge.
    ASSERT_TRUE(screen->setLogicalPresentation(32, 24, SDL_LOGICAL_PRESENTATION_STRETCH));
    // Cleared to black so only the text is white in the snapshot.
    screen->clear(0, 0, 0, 255);
    // Right-aligned on the 32 x 24 logical screen the pen is 32 - 4 = 28, ink x 29 to 31 and rows
    // 18 to 23; x 28 and y 17 stay black.
    font.setPosition({ 0.0f, PH_RIGHT }, { 0.0f, PH_BOTTOM });
    ASSERT_EQ(font.render("!", 0, 0, 0), 0);
    SDL_Surface* frame = screen->getSnapshot();
    ASSERT_NE(frame, nullptr);
    const int scale = frame->w / 32; // the snapshot is in window or logical pixels
    ASSERT_GE(scale, 1);
    EXPECT_EQ(pixelAt(frame, 30 * scale, 22 * scale), kWhite);
    EXPECT_EQ(pixelAt(frame, 31 * scale, 23 * scale), kWhite);
    EXPECT_EQ(pixelAt(frame, 28 * scale, 22 * scale), kBlack);
    EXPECT_EQ(pixelAt(frame, 30 * scale, 17 * scale), kBlack);
    SDL_DestroySurface(frame);
}

// A child copies name, kerning, cursor, height and widths, but starts with its own position at 0.
TEST_F(FontTest, ChildrenShareMetricsAndPinTheirParent)
{
    Font& parent = fontWith(StripLayout {});
    parent.setKerning(2);
    parent.setCursor('|');
    parent.setPosition({ 7.0f, 0 }, { 1.0f, 0 });
    const int childId = fonts().child(int(parent.getID()));
    ASSERT_GT(childId, 0);
    Font& child = *fonts().get(childId);
    EXPECT_EQ(child.getName(), "font");
    EXPECT_EQ(child.getKerning(), 2);
    EXPECT_EQ(child.getCursor(), '|');
    EXPECT_EQ(child.getHeight(), 6);
    EXPECT_EQ(child.getWidth("!\"", -1), parent.getWidth("!\"", -1));
    EXPECT_EQ(child.getPositionX().value, 0.0f) << "the position is the child's own";

    Image* other = imageFrom(makeStrip(StripLayout {}).surface, "other");
    // While the child lives, the parent refuses a new strip, closing and renaming.
    EXPECT_EQ(parent.assignImage(int(other->getID()), 1), RES_SHARED);
    EXPECT_FALSE(fonts().close(int(parent.getID())));
    EXPECT_EQ(fonts().setName(int(parent.getID()), "ui"), RES_SHARED);
    EXPECT_TRUE(fonts().close(childId));
    ASSERT_EQ(fonts().setName(int(parent.getID()), "ui"), 0);
    EXPECT_EQ(images().get(parent.getImage())->getName(), "#F_ui") << "the strip is renamed with its font";
    EXPECT_TRUE(fonts().close(int(parent.getID())));

    const int bare = fonts().create("bare", kFontVersion);
    // A font without a strip cannot have a child.
    EXPECT_EQ(fonts().child(bare), -255);
    EXPECT_EQ(fonts().setName(bare, "renamed"), 0) << "a font without strip is renamed alone";
    EXPECT_EQ(fonts().get(bare)->getName(), "renamed");
}

TEST_F(FontTest, BlocksRoundTripAndDamagedOnesAreRefused)
{
    TempDir dir;
    ArchiveMgr& archives = *Main::Instance()->IArchiveMgr();
    const int archiveId = archives.create(dir.file("fonts.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    Font& font = fontWith(StripLayout {});
    font.setKerning(-3);
    font.setCursor('|');
    // The tables are copied before the font is closed, to compare with the loaded one.
    std::vector<int32_t> widths(font.impl().widths, font.impl().widths + kFontWidthEntries);
    std::vector<int32_t> positions(font.impl().positions, font.impl().positions + kFontPositionEntries);
    ASSERT_EQ(font.save(archiveId, "ui"), 0);
    EXPECT_TRUE(fonts().exist(archiveId, "ui"));
    fonts().close(0);

    const int back = fonts().load(archiveId, "ui");
    ASSERT_GT(back, 0);
    const Font::PIMPL& p = fonts().get(back)->impl();
    EXPECT_EQ(p.kerning, -3);
    EXPECT_EQ(p.cursorChar, '|');
    EXPECT_EQ(std::vector<int32_t>(p.widths, p.widths + kFontWidthEntries), widths);
    EXPECT_EQ(std::vector<int32_t>(p.positions, p.positions + kFontPositionEntries), positions);
    EXPECT_EQ(p.height, 6);
    EXPECT_EQ(images().get(p.imageId)->getName(), "#F_ui");
    // A second load makes a font of its own, not a sharer of the first.
    const int again = fonts().load(archiveId, "ui");
    EXPECT_EQ(fonts().get(again)->impl().shareCount, 0);

    Archive& archive = *archives.get(archiveId);
    Archive::Block block;
    std::strncpy(block.name, "ui", sizeof block.name - 1);
    std::strncpy(block.tag, "TVZ_FONT", sizeof block.tag - 1);
    ASSERT_EQ(archive.blockLoad(block), 0);
    const std::string good(static_cast<const char*>(block.data), block.length);
    // The bytes were copied into good first, so the loaded data can be released.
    archive.blockLoadReleaseData(block);
    ASSERT_EQ(good.size(), size_t(kFontBlockBytes));

    // A copy of the good block with bytes overwritten from offset at on.
    auto with = [&](size_t at, std::initializer_list<unsigned char> bytes) {
        std::string changed = good;
        for (unsigned char b : bytes)
            changed[at++] = char(b);
        return changed;
    };
    struct Case {
        const char* label;
        std::string bytes;
        int code;
    };
    // Each case damages one field named by its label; none may leave a font or an image behind.
    const Case cases[] = {
        { "shorter than a font block", good.substr(0, 1535), RES_BAD_BLOCK },
        { "cursor below the glyphs", with(8, { 20 }), RES_BAD_BLOCK },
        { "cursor past the tables", with(8, { 200 }), RES_BAD_BLOCK },
        { "negative width", with(32 + 4 * 5, { 0xFF, 0xFF, 0xFF, 0xFF }), RES_BAD_BLOCK },
        { "position past the strip", with(548 + 4 * 3, { 0x00, 0x10, 0x00, 0x00 }), RES_BAD_BLOCK },
        { "another version", with(0, { 11 }), RES_BAD_VERSION },
        { "strip block missing", with(1060, { 'x', 0 }), RES_NO_IMAGE },
    };
    // All fonts closed and the image count taken, so any font or image a refused load made would
    // show.
    fonts().close(0);
    const int imagesBefore = images().getCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Archive::Block bad;
        std::strncpy(bad.name, "bad", sizeof bad.name - 1);
        std::strncpy(bad.tag, "TVZ_FONT", sizeof bad.tag - 1);
        std::string bytes = c.bytes;
        bad.data = bytes.data();
        bad.length = uint32_t(bytes.size());
        // Every case adds its bytes under the same name, "bad", before loading it.
        ASSERT_EQ(archive.blockAdd(bad), 0);
        EXPECT_EQ(fonts().load(archiveId, "bad"), c.code);
        EXPECT_EQ(fonts().getCount(), 0);
        EXPECT_EQ(images().getCount(), imagesBefore);
    }

    ASSERT_EQ(fonts().remove(archiveId, "ui"), 0);
    EXPECT_FALSE(fonts().exist(archiveId, "ui"));
    // Removing the font also removes its strip block "#F_ui".
    EXPECT_FALSE(images().exist(archiveId, "#F_ui"));
}

TEST_F(FontTest, AStripWiderThan16384PixelsRoundTripsThroughItsBlocks)
{
    // Large glyphs make a strip wider than 16384 pixels, which a picture may be: its glyph
    // positions past that come back from the font's block with the strip.
    TempDir dir;
    const int archiveId = Main::Instance()->IArchiveMgr()->create(dir.file("fonts.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    StripLayout wide;
    // 94 glyphs of 180 columns alone come to 16920 pixels, past 16384.
    wide.glyphColumns = 180;
    Font& font = fontWith(wide);
    const std::vector<int32_t> positions(font.impl().positions, font.impl().positions + kFontPositionEntries);
    ASSERT_GT(*std::max_element(positions.begin(), positions.end()), 16384);
    ASSERT_EQ(font.save(archiveId, "wide"), 0);
    fonts().close(0);

    const int back = fonts().load(archiveId, "wide");
    ASSERT_GT(back, 0);
    const Font::PIMPL& p = fonts().get(back)->impl();
    EXPECT_EQ(std::vector<int32_t>(p.positions, p.positions + kFontPositionEntries), positions);
    EXPECT_GT(images().get(p.imageId)->getWidth(), 16384);
}

// Each built-in buffer loads under its buffer name, and its strip's width and line height are
// checked.
TEST_F(FontTest, BuiltInStripsMeasureAndDrawText)
{
    struct Case {
        const char* name;
        const unsigned char* data;
        size_t size;
        int width, height;
    };
    const Case cases[] = {
        { "@tvz/font/CourierNew10WhiteAA", font_couriernew_10_white_AA, font_couriernew_10_white_AA_size, 1317, 15 },
        { "@tvz/font/Arial12Black", font_arial_12_black, font_arial_12_black_size, 876, 13 },
        { "@tvz/font/SetupFont", tvz_setup_default_font, tvz_setup_default_font_size, 820, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = fonts().loadFromBuffer(c.data, int(c.size), c.name);
        ASSERT_GT(id, 0);
        Font& font = *fonts().get(id);
        EXPECT_EQ(font.getName(), c.name);
        EXPECT_EQ(images().get(font.getImage())->getWidth(), c.width);
        EXPECT_EQ(font.getHeight(), c.height);
        const Font::PIMPL& p = font.impl();
        for (int code = '!'; code <= '~'; ++code)
            ASSERT_GE(p.widths[code - 32], 2) << "glyph " << char(code);
        // Every pixel of a text maps back to its character.
        const Tolvanex::string text = "Tolvanex 0.16";
        const int width = font.getWidth(text, -1);
        EXPECT_GT(width, int(text.size()) * 3);
        EXPECT_EQ(font.getCursorPositionByPixel(text, 0), 0);
        EXPECT_EQ(font.getCursorPositionByPixel(text, width - 1), int(text.size()) - 1);
        EXPECT_EQ(font.getCursorPositionByPixel(text, width), -1);

        // Drawn on the opposite shade, the text leaves ink only inside its width and line height.
        const bool white = c.width == 1317;
        // name + 10 skips the "@tvz/font/" prefix for the canvas's name.
        Image& target = *imageFrom(makePlain(width + 10, c.height + 4, white ? kBlack : kWhite), c.name + 10);
        font.setPosition({ 2.0f, 0 }, { 2.0f, 0 });
        ASSERT_EQ(font.render(text, 0, 0, int(target.getID())), 0);
        int inked = 0, outside = 0;
        for (int y = 0; y < c.height + 4; ++y) {
            for (int x = 0; x < width + 10; ++x) {
                const RGB at = pixelAt(target.getSurface(), x, y);
                // Antialiased pixels are split at 128 in the red channel: bright for the white
                // font, dark for the black ones.
                const bool marked = white ? at.r > 128 : at.r < 128;
                inked += marked;
                // Ink outside the box from the pen at (2, 2), width wide and height high, counts
                // as outside.
                outside += marked && (x < 2 || x >= width + 2 || y < 2 || y >= c.height + 2);
            }
        }
        EXPECT_GT(inked, int(text.size()) * 4);
        EXPECT_EQ(outside, 0);
    }
}

} // namespace

TEST(FontAndResourceCodes, KeepTheirDocumentedNumbers)
{
    // Games compare results with these numbers; a renumbered name must not go unnoticed.
    struct Code {
        int value;
        int number;
    };
    // Several names share a number, FONT_NO_IMAGE, RES_SHARED and RES_NO_IMAGE all -255, and each
    // is checked on its own line.
    const Code codes[] = {
        { FONT_OK, 0 },
        { FONT_NO_IMAGE, -255 },
        { FONT_NOT_CONVERTED, -249 },
        { FONT_BAD_OFFSET, -511 },
        { FONT_NOT_FOUND, -1791 },
        { FONT_NO_RUNS, -999 },
        { RES_SHARED, -255 },
        { RES_PARENT_MISSING, -254 },
        { RES_NO_IMAGE, -255 },
        { RES_BAD_VERSION, -240 },
        { RES_BAD_NAME, -511 },
        { RES_BAD_BUFFER_NAME, -502 },
        { RES_OUT_OF_MEMORY, -1535 },
        { RES_BAD_BLOCK, -1279 },
        { RES_NOT_FOUND, -1791 },
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.number) << "renumbered: " << c.value;
}
