// Tile layers: the grid, the visible range and the TMX <data> codec.
#include "Scene.h"
#include "Tool.h"
#include "XML.h"
#include "scene/ScenePrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <string>
#include <vector>

using namespace Tolvanex;
using TvzTest::HeadlessEngine;
using TvzTest::LogCapture;

namespace {

// Reads the grid row by row into one flat vector, so a 2-row, 3-column layer gives six values with
// row 0 first; tests compare whole grids through it.
std::vector<unsigned> cells(const SceneLayerTile& layer)
{
    std::vector<unsigned> out;
    for (int r = 0; r < layer.getHeight(); ++r)
        for (int c = 0; c < layer.getWidth(); ++c)
            out.push_back(layer.getCellValue(r, c));
    return out;
}

TEST(SceneLayerTile, GridOperations)
{
    HeadlessEngine engine;
    // A layer made with zero rows has no grid, so it is invalid, refuses writes, reports -254 from
    // info, returns -1 from render, and fails to free.
    SceneLayerTile none("none", 0, 3);
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.setCellValue(0, 0, 1));
    EXPECT_EQ(none.info(-1, LL_INFO), -254);
    SceneLayerContext ctx {};
    EXPECT_EQ(none.render(nullptr, ctx), -1) << "drawing without a grid";
    EXPECT_FALSE(none.freeCells());
    // allocateCells(2, 3, 9) builds 2 rows of 3 columns with every cell set to 9; a second call
    // fails while that grid exists.
    ASSERT_TRUE(none.allocateCells(2, 3, 9));
    EXPECT_FALSE(none.allocateCells(2, 3, 9)); // one grid at a time
    EXPECT_EQ(cells(none), (std::vector<unsigned> { 9, 9, 9, 9, 9, 9 }));
    // A grid alone does not make the layer valid: both cell sizes must be set, and a cell width of
    // 0 is refused.
    EXPECT_FALSE(none.isValid()); // no cell size yet
    EXPECT_FALSE(none.setCellWidth(0));
    EXPECT_TRUE(none.setCellWidth(16));
    EXPECT_TRUE(none.setCellHeight(8));
    EXPECT_TRUE(none.isValid());
    // Total size is cell count times cell size: 3 columns of 16 give 48, and 2 rows of 8 give 16.
    EXPECT_EQ(none.getTotalWidth(), 48.0f);
    EXPECT_EQ(none.getTotalHeight(), 16.0f);

    SceneLayerTile grid("g", 3, 4);
    struct Case {
        int row, col;
        bool ok;
    };
    // An index of -1 means a whole row or column: (1,-1) fills row 1 with 1, (-1,2) fills column 2
    // with 2, and (0,0) gets 3. Row 3 and column 4 lie past the 3 by 4 grid, and -2 is refused;
    // failed cases still use up a value.
    const Case cases[] = { { 1, -1, true }, { -1, 2, true }, { 0, 0, true }, { 3, 0, false }, { 0, 4, false },
        { -2, 0, false }, { 0, -2, false } };
    unsigned value = 1;
    for (const Case& c : cases)
        EXPECT_EQ(grid.setCellValue(c.row, c.col, value++), c.ok) << c.row << "," << c.col;
    EXPECT_EQ(cells(grid), (std::vector<unsigned> { 3, 0, 2, 0, 1, 1, 2, 1, 0, 0, 2, 0 }));
    // With -1 for both row and column, every cell is written.
    EXPECT_TRUE(grid.setCellValue(-1, -1, 5));
    EXPECT_EQ(cells(grid), std::vector<unsigned>(12, 5));
    EXPECT_TRUE(grid.freeCells());
    EXPECT_EQ(grid.getWidth(), 0);
    EXPECT_FALSE(grid.allocateCells(1 << 14, 1 << 14, 0)) << "past the cell cap";

    // Clone: a target without a grid gets one; sizes must agree
    SceneLayerTile source("s", 2, 2);
    source.setCellValue(1, 0, 42);
    source.setCellWidth(4);
    source.setCellHeight(5);
    SceneLayerTile empty("e", 0, 0);
    // The copy takes the cell sizes as well as the values, as the cell height of 5 shows; a 3 by 2
    // target or a null target fails.
    ASSERT_TRUE(source.clone(&empty));
    EXPECT_EQ(cells(empty), cells(source));
    EXPECT_EQ(empty.getCellHeight(), 5);
    SceneLayerTile other("o", 3, 2);
    EXPECT_FALSE(source.clone(&other));
    EXPECT_FALSE(source.clone(nullptr));
}

TEST(SceneLayerTile, VisibleRange)
{
    HeadlessEngine engine;
    SceneLayerTile layer("v", 10, 10);
    layer.setCellWidth(32);
    layer.setCellHeight(32);
    const SDL_Rect view { 0, 0, 320, 200 };
    struct Case {
        const char* label;
        float x, y;
        int overhangX, overhangY;
        int firstCol, endCol, firstRow, endRow;
    };
    // Ranges are half-open and not clipped to the 10-column grid. At x 40.5, firstCol is
    // floor(40.5/32)=1 and endCol is ceil(360.5/32)=12. At x -40, firstCol is floor(-1.25)=-2. A
    // 200-pixel view of 32-pixel rows ends at row 7 because the partial row counts. An X overhang
    // of 40 reaches back ceil(40/32)=2 columns, and a Y overhang adds rows at the end.
    const Case cases[] = {
        { "origin", 0, 0, 0, 0, 0, 10, 0, 7 },
        { "fractional", 40.5f, 10, 0, 0, 1, 12, 0, 7 },
        { "negative", -40, -1, 0, 0, -2, 9, -1, 7 },
        { "overhang 40 wide: two more columns left", 64, 0, 40, 0, 0, 12, 0, 7 },
        { "overhang 1 tall: one more row down", 0, 0, 0, 1, 0, 10, 0, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Overhangs are set straight on the implementation, so each case sets both of them, and
        // they are cleared before the far cases.
        layer.impl().tileOverhangX = c.overhangX;
        layer.impl().tileOverhangY = c.overhangY;
        const auto range = layer.calculateVisibleRange(view, c.x, c.y);
        EXPECT_EQ(range.firstCol, c.firstCol);
        EXPECT_EQ(range.endCol, c.endCol);
        EXPECT_EQ(range.firstRow, c.firstRow);
        EXPECT_EQ(range.endRow, c.endRow);
    }
    // Camera places past the int range, as a game can set them: the range stays a viewport's worth
    // of cells and holds none of the grid (under UBSan, an out-of-range conversion stops the suite),
    // and the layer draws without reaching a cell, looping or not.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* label;
        float x, y;
    } far[] = { { "far right", 1e30f, 0 }, { "2^31 down", 0, 2147483648.0f }, { "far up-left", -1e30f, -1e30f },
        { "infinitely far", kInf, -kInf }, { "no number", std::numeric_limits<float>::quiet_NaN(), 0 } };
    layer.impl().tileOverhangX = layer.impl().tileOverhangY = 0;
    layer.setCellValue(-1, -1, 1);
    for (const auto& c : far) {
        SCOPED_TRACE(c.label);
        const auto range = layer.calculateVisibleRange(view, c.x, c.y);
        // 320/32 is 10 columns, plus one more for a partial cell. 200/32 is 6.25, so at most 8
        // rows can be touched.
        EXPECT_LE(range.endCol - range.firstCol, 11);
        EXPECT_LE(range.endRow - range.firstRow, 8);
        // The range must lie wholly to one side of the 10 by 10 grid, so no cell index is reached.
        EXPECT_TRUE(range.endCol <= 0 || range.firstCol >= 10 || range.endRow <= 0 || range.firstRow >= 10);
        // Each far position is drawn once plain and once looping on both axes; render fills
        // ctx.tile, which is checked after each draw.
        for (const int loop : { 0, int(SLF_LOOPX | SLF_LOOPY) }) {
            layer.impl().features = loop;
            SceneLayerContext ctx {};
            ctx.viewport = view;
            ctx.x = c.x;
            ctx.y = c.y;
            layer.render(nullptr, ctx);
            EXPECT_LE(ctx.tile.visibleCols, 11);
        }
        layer.impl().features = 0;
    }

    // A layer with no cell sizes gives an empty range and reports a cell width of 0.
    SceneLayerTile sizeless("z", 2, 2);
    const auto range = sizeless.calculateVisibleRange(view, 5, 5);
    EXPECT_EQ(range.endCol, 0);
    EXPECT_EQ(range.cellWidth, 0);
}

class TileDataTest : public ::testing::Test
{
protected:
    // The log capture wraps the engine's default log. It is made after the engine and released
    // before it in TearDown. Each test starts from a document named "map" whose cursor is on a new
    // "layer" node.
    void SetUp() override
    {
        m_engine = std::make_unique<HeadlessEngine>();
        m_log = std::make_unique<LogCapture>(m_engine->defaultLog());
        docs = m_engine->main().IXMLMgr();
        xmlId = docs->create("map");
        ASSERT_GT(xmlId, 0);
        doc = docs->get(xmlId);
        ASSERT_TRUE(doc->nodeCreate("layer"));
    }
    void TearDown() override
    {
        m_log.reset();
        m_engine.reset();
    }
    // Replaces the <data> element under the layer element and leaves the cursor on it.
    void setData(const char* encoding, const char* compression, const std::string& text)
    {
        // The first nodeFirst puts the cursor on layer, and nodeChild steps onto any old data
        // child so it can be removed. The cursor then goes back to layer before the new child is
        // made. A null encoding or compression, or empty text, leaves that piece out, so tests can
        // cover data with fields missing.
        doc->nodeFirst();
        if (doc->nodeChild())
            doc->nodeRemove();
        doc->nodeFirst();
        ASSERT_TRUE(doc->nodeCreate("data"));
        if (encoding)
            doc->setAttributeString("encoding", encoding);
        if (compression)
            doc->setAttributeString("compression", compression);
        if (!text.empty())
            doc->setText(string(text.c_str()));
    }
    // Encodes three bytes into four characters. A short last group is zero-filled and gives n+1
    // real characters followed by '=', so 2 leftover bytes give 3 characters and one '='.
    static std::string base64(const std::string& bytes)
    {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            const size_t n = std::min<size_t>(3, bytes.size() - i);
            unsigned v = 0;
            for (size_t k = 0; k < 3; ++k)
                v = v << 8 | (k < n ? unsigned(static_cast<unsigned char>(bytes[i + k])) : 0u);
            for (size_t k = 0; k < 4; ++k)
                out.push_back(k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=');
        }
        return out;
    }
    // Writes each value as four bytes, low byte first, so 0x80000002 becomes the bytes 02 00 00
    // 80.
    static std::string littleEndian(const std::vector<unsigned>& values)
    {
        std::string bytes;
        for (unsigned v : values)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(char((v >> (8 * i)) & 0xFF));
        return bytes;
    }
    static std::string zlibbed(const std::string& bytes)
    {
        // The output buffer is sized by compressBound, compressed at level 2, then trimmed to the
        // length compress2 writes back into size.
        uLongf size = compressBound(uLong(bytes.size()));
        std::string out(size, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            uLong(bytes.size()), 2);
        out.resize(size);
        return out;
    }
    std::string logText() const { return m_log->text(); }

    XMLMgr* docs = nullptr;
    XML* doc = nullptr;
    int xmlId = 0;

private:
    std::unique_ptr<HeadlessEngine> m_engine;
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(TileDataTest, CsvIsWrittenRowByRow)
{
    SceneLayerTile layer("l", 2, 3);
    unsigned v = 1;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            layer.setCellValue(r, c, v++);
    // The last cell holds the largest unsigned value, so the text must carry all of 4294967295.
    layer.setCellValue(1, 2, 0xFFFFFFFFu);
    ASSERT_EQ(SceneLayerTile::PIMPL_Tile::saveToXMLNode(&layer, xmlId), 0);
    string name;
    doc->nodeGetName(name);
    EXPECT_EQ(name, "layer"); // the cursor is back on the parent
    ASSERT_TRUE(doc->nodeChild());
    EXPECT_EQ(doc->getAttributeString("encoding", ""), "csv");
    string text;
    ASSERT_TRUE(doc->getText(text));
    // Each row ends with ",\n" except the last, which has no trailing comma.
    EXPECT_EQ(text, "1,2,3,\n4,5,4294967295");

    // And it reads back
    SceneLayerTile back("b", 2, 3);
    EXPECT_EQ(SceneLayerTile::PIMPL_Tile::loadFromXMLNode(&back, xmlId), 0);
    EXPECT_EQ(cells(back), cells(layer));

    SceneLayerTile one("one", 1, 1);
    one.setCellValue(0, 0, 7);
    string csv;
    // A one-cell grid gives just the value, with no separator.
    ASSERT_TRUE(SceneLayerTile::PIMPL_Tile::gridToCsv(one, csv));
    EXPECT_EQ(csv, "7");
    SceneLayerTile none("none", 0, 0);
    doc->nodeFirst();
    // A layer with no grid and an unknown document id give the codes -255 and -1791.
    EXPECT_EQ(SceneLayerTile::PIMPL_Tile::saveToXMLNode(&none, xmlId), -255);
    EXPECT_EQ(SceneLayerTile::PIMPL_Tile::saveToXMLNode(&one, 0x08000099), -1791);
}

TEST_F(TileDataTest, DataIsReadInEveryEncoding)
{
    // Four cells make 16 bytes, and 0x80000002 checks that the high bit survives decoding.
    const std::string twoByTwo = littleEndian({ 1, 0x80000002u, 3, 4 });
    struct Case {
        const char* label;
        const char* encoding;
        const char* compression;
        std::string text;
        int result;
        std::vector<unsigned> cells;
    };
    // CSV values may be split by commas or whitespace. Empty fields are skipped, while "junk"
    // reads as 0. The 0x and leading-0 prefixes choose hex and octal, -1 wraps to 0xFFFFFFFF, and
    // letters after the digits are dropped. Values past the grid are ignored, but too few give
    // -253. Base64 and zlib input must inflate to exactly 16 bytes, yet bytes after the zlib
    // stream are ignored. Gzip and xml give -249.
    const Case cases[] = {
        { "csv with line feeds", "csv", nullptr, "1,2,\n3,4", 0, { 1, 2, 3, 4 } },
        { "csv with spaces only", "csv", nullptr, "  5 6\t7 8 ", 0, { 5, 6, 7, 8 } },
        { "csv in other bases", "csv", nullptr, "0x10,010,junk,,,9", 0, { 16, 8, 0, 9 } },
        { "csv of long and signed numbers", "csv", nullptr, "999999999,4294967295,+5,-1", 0,
            { 999999999u, 4294967295u, 5, 0xFFFFFFFFu } },
        { "csv of zeros and suffixes", "csv", nullptr, "0,00,7x,12 ", 0, { 0, 0, 7, 12 } },
        { "csv with a fifth value", "csv", nullptr, "1,2,3,4,5", 0, { 1, 2, 3, 4 } },
        { "csv too short", "csv", nullptr, "1,2,3", -253, { 1, 2, 3, 0 } },
        { "base64", "base64", nullptr, base64(twoByTwo), 0, { 1, 0x80000002u, 3, 4 } },
        { "base64 with line breaks", "base64", nullptr, "\n   " + base64(twoByTwo) + "\n", 0,
            { 1, 0x80000002u, 3, 4 } },
        { "base64 with more than the grid", "base64", nullptr, base64(twoByTwo + littleEndian({ 9 })), 0,
            { 1, 0x80000002u, 3, 4 } },
        // Data is decoded straight into the grid: on a failed read the cells decoded so far stay.
        { "base64 too short", "base64", nullptr, base64(twoByTwo.substr(0, 12)), -251, { 1, 0x80000002u, 3, 0 } },
        { "zlib", "base64", "zlib", base64(zlibbed(twoByTwo)), 0, { 1, 0x80000002u, 3, 4 } },
        { "zlib with bytes after its stream", "base64", "zlib", base64(zlibbed(twoByTwo) + "junk"), 0,
            { 1, 0x80000002u, 3, 4 } },
        { "zlib ending short", "base64", "zlib", base64(zlibbed(twoByTwo.substr(0, 12))), -5,
            { 1, 0x80000002u, 3, 0 } },
        { "zlib running long", "base64", "zlib", base64(zlibbed(twoByTwo + littleEndian({ 9 }))), -5,
            { 1, 0x80000002u, 3, 4 } },
        { "zlib cut after its header", "base64", "zlib", base64(zlibbed(twoByTwo).substr(0, 2)), -5, { 0, 0, 0, 0 } },
        { "zlib damaged", "base64", "zlib", base64("not a zlib stream"), -5, { 0, 0, 0, 0 } },
        { "gzip", "base64", "gzip", base64(twoByTwo), -249, { 0, 0, 0, 0 } },
        { "xml encoding", "xml", nullptr, "x", -249, { 0, 0, 0, 0 } },
        { "no encoding", nullptr, nullptr, "1,2,3,4", -255, { 0, 0, 0, 0 } },
        { "no text", "csv", nullptr, "", -254, { 0, 0, 0, 0 } },
    };
    // Each case gets a fresh 2 by 2 layer, and setData replaces the old data node, so no case sees
    // another's cells.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setData(c.encoding, c.compression, c.text);
        SceneLayerTile layer("l", 2, 2);
        EXPECT_EQ(SceneLayerTile::PIMPL_Tile::loadFromXMLNode(&layer, xmlId), c.result);
        EXPECT_EQ(cells(layer), c.cells);
    }
    // Expected 16 is four cells of four bytes; 12 bytes came from the short case.
    EXPECT_NE(
        logText().find("[Scene TileLayer] Error: base64 data size mismatch (expected 16, got 12)."), std::string::npos);
    EXPECT_NE(logText().find("[Scene TileLayer] Error: zlib decompression failed."), std::string::npos);
    SceneLayerTile layer("l", 2, 2);
    EXPECT_EQ(SceneLayerTile::PIMPL_Tile::loadFromXMLNode(&layer, 0x08000099), -1791);
}

TEST_F(TileDataTest, LargeGridsRoundTrip)
{
    // A grid whose CSV text needs all eleven characters a cell may take
    SceneLayerTile layer("big", 64, 80);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 80; ++c)
            layer.setCellValue(r, c, 0xF0000000u | unsigned(r * 80 + c) | 0x0ABC0000u);
    ASSERT_EQ(SceneLayerTile::PIMPL_Tile::saveToXMLNode(&layer, xmlId), 0);
    ASSERT_TRUE(doc->nodeChild());
    SceneLayerTile back("back", 64, 80);
    EXPECT_EQ(SceneLayerTile::PIMPL_Tile::loadFromXMLNode(&back, xmlId), 0);
    EXPECT_EQ(cells(back), cells(layer));

    // Base64 and zlib data many times the pieces they are decoded and inflated in: scattered values
    // keep the zlib stream long, and line breaks and padding fall anywhere in the text.
    SceneLayerTile wide("wide", 300, 200);
    unsigned seed = 12345;
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 200; ++c) {
            // A fixed seed gives the same pseudo-random grid on every run; the shift drops the
            // step's low bits.
            seed = seed * 1103515245u + 12345u;
            wide.setCellValue(r, c, seed >> 7);
        }
    const std::string bytes = littleEndian(cells(wide));
    const std::string packed = zlibbed(bytes);
    // The raw grid is 300*200*4 = 240000 bytes, and the compressed stream must still pass 100000
    // bytes.
    ASSERT_GT(packed.size(), 100000u);
    // Breaks the text every 77 characters with a newline and three spaces. Since 77 is one more
    // than a multiple of 4, the breaks fall inside base64 groups.
    auto wrapped = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); i += 77)
            out += "\n   " + text.substr(i, 77);
        return out;
    };
    // The same grid is read once as plain base64 and once as base64 of its zlib stream.
    for (const char* compression : { static_cast<const char*>(nullptr), "zlib" }) {
        SCOPED_TRACE(compression ? compression : "none");
        setData("base64", compression, wrapped(base64(compression ? packed : bytes)));
        SceneLayerTile read("read", 300, 200);
        EXPECT_EQ(SceneLayerTile::PIMPL_Tile::loadFromXMLNode(&read, xmlId), 0);
        EXPECT_EQ(cells(read), cells(wide));
    }
}

} // namespace
