// Makes the kit's built-in pictures at build time: the glyph strips of the built-in fonts,
// rasterised with FreeType from a freely licensed typeface, and the arrow of the setup cursor.
//
//   tvz_resource_gen strip <font.ttf> <width> <height> <white|black> <out.png>
//   tvz_resource_gen cursor <out.png>
//   tvz_resource_gen icon <info|warning|question|error> <out.png>
//   tvz_resource_gen setup <icon|logo|main|panel|tab|button|checkbox|radio|hslider> <font.ttf> <out.png>
//
// A glyph strip holds the glyphs "!" to "~" in one row, each set off by columns that are fully
// transparent: 95 separator runs around 94 glyphs, and every column inside a glyph has some alpha
// (a faint bridging pixel closes the gaps of glyphs such as '"' or '%'). The strip's height is the
// line height, its width is filled by spreading what the glyphs leave over the separators.
#include "ResourceGen.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFirstGlyph = 33;
constexpr int kLastGlyph = 126;
constexpr int kGlyphCount = kLastGlyph - kFirstGlyph + 1;
constexpr int kSeparatorRuns = kGlyphCount + 1;
constexpr unsigned char kBridgeAlpha = 1; // counts as ink for measuring, invisible when drawn

} // namespace

bool writePng(const Picture& picture, const char* path)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.w), png_uint_32(picture.h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < picture.h; ++y)
        png_write_row(png, &picture.rgba[size_t(y) * size_t(picture.w) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

namespace {

// One glyph as coverage in a cell as wide as its advance less the pixel the measuring adds back.
struct Cell {
    int width = 0;
    std::vector<unsigned char> coverage; // width x height
};

bool renderCells(FT_Face face, int pixelSize, int height, std::vector<Cell>& cells)
{
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)))
        return false;
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int descender = int(-(face->size->metrics.descender >> 6));
    // The baseline sits so that ascender and descender share what the line height leaves.
    const int baseline = std::min(height - 1, ascender + std::max(0, (height - ascender - descender) / 2));
    cells.assign(kGlyphCount, Cell {});
    for (int code = kFirstGlyph; code <= kLastGlyph; ++code) {
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
            return false;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int advance = int((slot->advance.x + 32) >> 6);
        const int left = std::max(0, slot->bitmap_left);
        const int width = std::max({ 1, advance - 1, left + int(bitmap.width) });
        Cell& cell = cells[size_t(code - kFirstGlyph)];
        cell.width = width;
        cell.coverage.assign(size_t(width) * size_t(height), 0);
        for (int row = 0; row < int(bitmap.rows); ++row) {
            const int y = baseline - slot->bitmap_top + row;
            if (y < 0 || y >= height)
                continue;
            for (int col = 0; col < int(bitmap.width); ++col) {
                const int x = left + col;
                if (x < width)
                    cell.coverage[size_t(y) * size_t(width) + size_t(x)] = bitmap.buffer[row * bitmap.pitch + col];
            }
        }
        // Columns without ink get the faint bridging pixel on the baseline.
        for (int x = 0; x < width; ++x) {
            bool ink = false;
            for (int y = 0; y < height && !ink; ++y)
                ink = cell.coverage[size_t(y) * size_t(width) + size_t(x)] != 0;
            if (!ink)
                cell.coverage[size_t(baseline) * size_t(width) + size_t(x)] = kBridgeAlpha;
        }
    }
    return true;
}

int makeStrip(const char* fontPath, int width, int height, bool white, const char* out)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, fontPath, 0, &face)) {
        std::fprintf(stderr, "cannot open the typeface %s\n", fontPath);
        return 1;
    }
    // The largest size whose glyphs fit the strip with at least one separator column each.
    std::vector<Cell> cells;
    int glyphColumns = 0;
    int pixelSize = height;
    for (; pixelSize > 4; --pixelSize) {
        if (!renderCells(face, pixelSize, height, cells))
            continue;
        glyphColumns = 0;
        for (const Cell& cell : cells)
            glyphColumns += cell.width;
        if (glyphColumns + kSeparatorRuns <= width && face->size->metrics.height >> 6 <= height + 1)
            break;
    }
    if (pixelSize <= 4) {
        std::fprintf(stderr, "the glyphs do not fit %dx%d\n", width, height);
        return 1;
    }
    Picture strip(width, height);
    const int spare = width - glyphColumns;
    int x = 0;
    const unsigned char shade = white ? 255 : 0;
    for (int run = 0; run < kSeparatorRuns; ++run) {
        // Spread the spare columns evenly; the first runs take the remainder.
        x += spare / kSeparatorRuns + (run < spare % kSeparatorRuns ? 1 : 0);
        if (run == kGlyphCount)
            break;
        const Cell& cell = cells[size_t(run)];
        for (int cx = 0; cx < cell.width; ++cx, ++x) {
            for (int y = 0; y < height; ++y) {
                unsigned char* pixel = strip.at(x, y);
                pixel[0] = pixel[1] = pixel[2] = shade;
                pixel[3] = cell.coverage[size_t(y) * size_t(cell.width) + size_t(cx)];
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!writePng(strip, out)) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// A 12x19 arrow pointing up-left: black outline, white inside, tip at (0, 0).
int makeCursor(const char* out)
{
    static const char* const kArrow[19] = {
        "X...........",
        "XX..........",
        "XOX.........",
        "XOOX........",
        "XOOOX.......",
        "XOOOOX......",
        "XOOOOOX.....",
        "XOOOOOOX....",
        "XOOOOOOOX...",
        "XOOOOOOOOX..",
        "XOOOOOOOOOX.",
        "XOOOOOOXXXXX",
        "XOOOXOOX....",
        "XOOXXOOX....",
        "XOX..XOOX...",
        "XX...XOOX...",
        "X.....XOOX..",
        "......XOOX..",
        ".......XX...",
    };
    Picture arrow(12, 19);
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 12; ++x) {
            unsigned char* pixel = arrow.at(x, y);
            const char c = kArrow[y][x];
            pixel[0] = pixel[1] = pixel[2] = c == 'O' ? 255 : 0;
            pixel[3] = c == '.' ? 0 : 255;
        }
    }
    return writePng(arrow, out) ? 0 : 1;
}

// The message-box icons, 40x40: a disc (a triangle for the warning) with a symbol drawn from a 5x7
// pattern at three times its size. Edges are smoothed by sampling every pixel 4x4 times.
int makeIcon(const char* kind, const char* out)
{
    static const char* const kInfo[7] = { "..X..", ".....", ".XX..", "..X..", "..X..", "..X..", ".XXX." };
    static const char* const kBang[7] = { "..X..", "..X..", "..X..", "..X..", "..X..", ".....", "..X.." };
    static const char* const kQuestion[7] = { ".XXX.", "X...X", "....X", "...X.", "..X..", ".....", "..X.." };
    static const char* const kCross[7] = { ".....", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "....." };
    struct Style {
        const char* name;
        const char* const* symbol;
        unsigned char shape[3];
        unsigned char ink[3];
        bool triangle;
    };
    static const Style kStyles[] = {
        { "info", kInfo, { 40, 110, 200 }, { 255, 255, 255 }, false },
        { "warning", kBang, { 240, 190, 30 }, { 0, 0, 0 }, true },
        { "question", kQuestion, { 40, 110, 200 }, { 255, 255, 255 }, false },
        { "error", kCross, { 200, 40, 40 }, { 255, 255, 255 }, false },
    };
    const Style* style = nullptr;
    for (const Style& each : kStyles) {
        if (std::strcmp(each.name, kind) == 0)
            style = &each;
    }
    if (!style)
        return 2;
    constexpr int kSize = 40;
    constexpr int kSamples = 4;
    constexpr int kScale = 3;
    auto inShape = [&](float x, float y) {
        if (!style->triangle) {
            const float dx = x - 20.0f;
            const float dy = y - 20.0f;
            return dx * dx + dy * dy <= 19.0f * 19.0f;
        }
        // Apex at the top middle, base along the bottom.
        const float half = (y - 2.0f) * 19.0f / 36.0f;
        return y >= 2.0f && y <= 38.0f && x >= 20.0f - half && x <= 20.0f + half;
    };
    const int symbolX = (kSize - 5 * kScale) / 2;
    const int symbolY = (kSize - 7 * kScale) / 2 + (style->triangle ? 4 : 0);
    Picture icon(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    covered
                        += inShape(float(x) + (float(sx) + 0.5f) / kSamples, float(y) + (float(sy) + 0.5f) / kSamples);
            const int gx = (x - symbolX) / kScale;
            const int gy = (y - symbolY) / kScale;
            const bool ink = x >= symbolX && y >= symbolY && gx < 5 && gy < 7 && style->symbol[gy][gx] == 'X';
            unsigned char* pixel = icon.at(x, y);
            const unsigned char* colour = ink ? style->ink : style->shape;
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = static_cast<unsigned char>(covered * 255 / (kSamples * kSamples));
        }
    }
    return writePng(icon, out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "strip") == 0)
        return makeStrip(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::strcmp(argv[5], "white") == 0, argv[6]);
    if (argc == 3 && std::strcmp(argv[1], "cursor") == 0)
        return makeCursor(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "icon") == 0)
        return makeIcon(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "setup") == 0)
        return makeSetupPicture(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
        "usage: %s strip <font.ttf> <width> <height> <white|black> <out.png>\n"
        "       %s cursor <out.png>\n"
        "       %s icon <info|warning|question|error> <out.png>\n"
        "       %s setup <icon|logo|main|panel|tab|button|checkbox|radio|hslider> <font.ttf> <out.png>\n",
        argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
