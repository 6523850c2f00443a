// Makes the kit's built-in pictures at build time: the glyph strips of the built-in fonts,
// rasterised with FreeType from a freely licensed typeface, and the arrow of the setup cursor.
//
//   tvz_resource_gen strip <font.ttf> <width> <height> <white|black> <out.png>
//   tvz_resource_gen cursor <out.png>
//
// A glyph strip holds the glyphs "!" to "~" in one row, each set off by columns that are fully
// transparent: 95 separator runs around 94 glyphs, and every column inside a glyph has some alpha
// (a faint bridging pixel closes the gaps of glyphs such as '"' or '%'). The strip's height is the
// line height, its width is filled by spreading what the glyphs leave over the separators.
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

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    Picture(int width, int height)
        : w(width)
        , h(height)
        , rgba(size_t(width) * size_t(height) * 4, 0)
    {
    }
    unsigned char* at(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "strip") == 0)
        return makeStrip(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::strcmp(argv[5], "white") == 0, argv[6]);
    if (argc == 3 && std::strcmp(argv[1], "cursor") == 0)
        return makeCursor(argv[2]);
    std::fprintf(stderr,
        "usage: %s strip <font.ttf> <width> <height> <white|black> <out.png>\n"
        "       %s cursor <out.png>\n",
        argv[0], argv[0]);
    return 2;
}
