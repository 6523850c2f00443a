// The tile layer: its cell grid, the visible range, drawing, and the TMX <data> codec.
#include "scene/ScenePrivate.h"

#include "GFX.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Tile.h"
#include "Tool.h"
#include "XML.h"
#include "TvzSaturate.h"
#include "core/ToolPrivate.h"
#include "storage/XMLPrivate.h"

#include <zlib.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tolvanex {

namespace {
constexpr const char* kTextTileLayerNoMemory = "Out of memory for SceneLayerTile allocation.";
constexpr const char* kTextBase64Mismatch
    = "[Scene TileLayer] Error: base64 data size mismatch (expected %d, got %d).\n";
constexpr const char* kTextInflateFailed = "[Scene TileLayer] Error: zlib decompression failed.\n";
constexpr int kNoGrid = -1;
constexpr int kInfoNoGrid = -254;
constexpr size_t kCsvCharsPerCell = 11; // "4294967295,"
constexpr size_t kInflatePiece = 16384; // decoded Base64 handed to the inflater at a time

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int ceilDiv(int a, int b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The non-negative remainder: where a wrapped row or column lands in the grid.
int wrapIndex(int value, int size)
{
    const int r = value % size;
    return r < 0 ? r + size : r;
}

// Decodes what is left of the text only to count it: the length a refusal reports.
size_t skipRest(Base64Reader& reader)
{
    unsigned char scratch[4096];
    size_t total = 0;
    for (size_t got = 0; (got = reader.read(scratch, sizeof scratch)) > 0;)
        total += got;
    return total;
}

// Inflates the zlib stream the reader decodes into exactly `size` bytes at `out`, fed in pieces. True
// when the stream ends having filled them all; longer, shorter or damaged streams are false. Bytes
// after the end of the stream are not read.
bool inflateInto(Base64Reader& reader, unsigned char* out, size_t size)
{
    z_stream stream {};
    stream.zalloc = zng_alloc; // zlib's own memory is booked to its module
    stream.zfree = zng_free;
    stream.next_out = out;
    stream.avail_out = uInt(size);
    if (inflateInit(&stream) != Z_OK)
        return false;
    unsigned char piece[kInflatePiece];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.avail_in = uInt(reader.read(piece, sizeof piece));
        stream.next_in = piece;
        if (stream.avail_in == 0)
            break; // the text ended before the stream did
        // A stream that would write past `size` stops making progress: Z_BUF_ERROR ends the loop.
        do
            result = inflate(&stream, Z_NO_FLUSH);
        while (result == Z_OK && stream.avail_in > 0);
    }
    const bool whole = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole;
}

XML* findXML(int id)
{
    Main* main = Main::Instance();
    XMLMgr* docs = main ? main->IXMLMgr() : nullptr;
    return docs ? docs->get(id) : nullptr;
}
} // namespace

SceneLayerTile::SceneLayerTile(const string& name, int rows, int cols)
    : SceneLayer(name)
    , m_tile(new (std::nothrow) PIMPL_Tile)
{
    if (!m_tile)
        Internal::fatalError(kTextTileLayerNoMemory);
    if (rows >= 1 && cols >= 1)
        allocateCells(rows, cols, 0);
}

SceneLayerTile::~SceneLayerTile()
{
    freeCells();
    delete m_tile;
}

int SceneLayerTile::update(Scene*, SceneLayerContext& ctx)
{
    if (m_onUpdate)
        m_onUpdate(ctx);
    return 0;
}

float SceneLayerTile::getTotalWidth() const { return float(int64_t(m_tile->width) * m_tile->cellWidth); }

float SceneLayerTile::getTotalHeight() const { return float(int64_t(m_tile->height) * m_tile->cellHeight); }

int SceneLayerTile::getCellWidth() const { return m_tile->cellWidth; }

int SceneLayerTile::getCellHeight() const { return m_tile->cellHeight; }

bool SceneLayerTile::setCellWidth(int w)
{
    if (w < 1)
        return false;
    m_tile->cellWidth = w;
    return true;
}

bool SceneLayerTile::setCellHeight(int h)
{
    if (h < 1)
        return false;
    m_tile->cellHeight = h;
    return true;
}

int SceneLayerTile::getWidth() const { return m_tile->width; }

int SceneLayerTile::getHeight() const { return m_tile->height; }

bool SceneLayerTile::allocateCells(int rows, int cols, unsigned value)
{
    if (m_cells || rows < 1 || cols < 1)
        return false;
    const uint64_t count = uint64_t(rows) * uint64_t(cols);
    if (count > kMaxTileCells)
        return false;
    m_cells = static_cast<unsigned*>(CMem::alloc(size_t(count) * sizeof(unsigned), MM_TVZ));
    m_rows = static_cast<unsigned**>(CMem::alloc(size_t(rows) * sizeof(unsigned*), MM_TVZ));
    if (!m_cells || !m_rows) {
        CMem::free(m_cells);
        CMem::free(m_rows);
        m_cells = nullptr;
        m_rows = nullptr;
        return false;
    }
    value = emptyCell(value);
    for (uint64_t i = 0; i < count; ++i)
        m_cells[i] = value;
    for (int r = 0; r < rows; ++r)
        m_rows[r] = m_cells + size_t(r) * size_t(cols);
    m_tile->width = cols;
    m_tile->height = rows;
    return true;
}

bool SceneLayerTile::freeCells()
{
    if (!m_cells)
        return false;
    CMem::free(m_cells);
    CMem::free(m_rows);
    m_cells = nullptr;
    m_rows = nullptr;
    m_tile->width = 0;
    m_tile->height = 0;
    return true;
}

bool SceneLayerTile::setCellValue(int row, int col, unsigned value)
{
    const int width = m_tile->width;
    const int height = m_tile->height;
    if (!m_cells || width == 0 || height == 0 || row < -1 || col < -1 || row >= height || col >= width)
        return false;
    const int r0 = row == -1 ? 0 : row;
    const int r1 = row == -1 ? height : row + 1;
    const int c0 = col == -1 ? 0 : col;
    const int c1 = col == -1 ? width : col + 1;
    value = emptyCell(value);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            m_rows[r][c] = value;
    return true;
}

unsigned SceneLayerTile::getCellValue(int row, int col) const
{
    if (!m_cells || row < 0 || col < 0 || row >= m_tile->height || col >= m_tile->width)
        return 0;
    return m_rows[row][col];
}

bool SceneLayerTile::clone(SceneLayerTile* target)
{
    if (!m_cells || !target)
        return false;
    if (!target->m_cells && !target->allocateCells(m_tile->height, m_tile->width, 0))
        return false;
    if (target->m_tile->width != m_tile->width || target->m_tile->height != m_tile->height)
        return false;
    std::memcpy(target->m_cells, m_cells, size_t(m_tile->width) * size_t(m_tile->height) * sizeof(unsigned));
    target->m_tile->cellWidth = m_tile->cellWidth;
    target->m_tile->cellHeight = m_tile->cellHeight;
    return true;
}

bool SceneLayerTile::isValid() const
{
    return m_cells && m_tile->width != 0 && m_tile->height != 0 && m_tile->cellWidth > 0 && m_tile->cellHeight > 0;
}

int SceneLayerTile::info(signed char ready, int level)
{
    if (!m_cells)
        return kInfoNoGrid;
    const char* readyText = ready < 0 ? "" : ready == 0 ? " - TileSet ready: no" : " - TileSet ready: yes";
    Internal::logMsg(level, "Map size %dx%d - Cell size %dx%d%s\n", m_tile->width, m_tile->height, m_tile->cellWidth,
        m_tile->cellHeight, readyText);
    return 0;
}

SceneLayerTile::VisibleRange SceneLayerTile::calculateVisibleRange(const SDL_Rect& viewport, float x, float y) const
{
    VisibleRange range {};
    const int cw = m_tile->cellWidth;
    const int ch = m_tile->cellHeight;
    range.cellWidth = cw;
    range.cellHeight = ch;
    if (cw < 1 || ch < 1)
        return range;
    const SceneLayer::PIMPL& base = impl();
    // A position beyond half the int range is held there, so that the sums and divisions below stay
    // in range whatever the camera was given.
    constexpr int kFar = std::numeric_limits<int>::max() / 2;
    range.startX = floorDiv(clampedInt(std::floor(x), -kFar, kFar), cw) * cw;
    range.startY = floorDiv(clampedInt(std::floor(y), -kFar, kFar), ch) * ch;
    range.endX = clampedInt(std::ceil(x + float(viewport.w)), -kFar, kFar);
    range.endY = clampedInt(std::ceil(y + float(viewport.h)), -kFar, kFar);
    // Tiles are bottom-left aligned in their cells: a wide tile reaches into the columns to its right
    // and a tall one into the rows above, so the overhang widens the range left and down.
    range.firstCol = range.startX / cw - (cw + base.tileOverhangX - 1) / cw;
    range.endCol = ceilDiv(range.endX, cw);
    range.firstRow = range.startY / ch;
    range.endRow = ceilDiv(range.endY, ch) + (ch + base.tileOverhangY - 1) / ch;
    return range;
}

int SceneLayerTile::render(Scene* scene, SceneLayerContext& ctx)
{
    const int width = m_tile->width;
    const int height = m_tile->height;
    // Without a cell size there is nothing to place (and the grid overlay could not advance).
    if (!m_cells || width == 0 || height == 0 || m_tile->cellWidth < 1 || m_tile->cellHeight < 1)
        return kNoGrid;
    const VisibleRange range = calculateVisibleRange(ctx.viewport, ctx.x, ctx.y);
    ctx.tile.firstCol = range.firstCol;
    ctx.tile.firstRow = range.firstRow;
    ctx.tile.cellWidth = range.cellWidth;
    ctx.tile.cellHeight = range.cellHeight;
    ctx.tile.visibleCols = range.endCol - range.firstCol;
    ctx.tile.visibleRows = range.endRow - range.firstRow;

    const int features = impl().features;
    const bool loopX = (features & SLF_LOOPX) != 0;
    const bool loopY = (features & SLF_LOOPY) != 0;
    int firstRow = range.firstRow, endRow = range.endRow, firstCol = range.firstCol, endCol = range.endCol;
    if (!loopY) {
        firstRow = std::max(firstRow, 0);
        endRow = std::min(endRow, height);
    }
    if (!loopX) {
        firstCol = std::max(firstCol, 0);
        endCol = std::min(endCol, width);
    }

    const Scene::PIMPL* sceneState = scene ? &scene->impl() : nullptr;
    const int cw = range.cellWidth;
    const int ch = range.cellHeight;
    // A run of one cell value reuses its lookup; an unresolved value is never cached.
    unsigned cachedCell = 0;
    bool cacheValid = false;
    int tileObjectId = 0;
    unsigned tileIndex = 0;
    for (int r = firstRow; r < endRow; ++r) {
        const unsigned* row = m_rows[loopY ? wrapIndex(r, height) : r];
        for (int c = firstCol; c < endCol; ++c) {
            const unsigned cell = row[loopX ? wrapIndex(c, width) : c];
            if (cell == 0)
                continue;
            if (!cacheValid || cell != cachedCell) {
                cacheValid = sceneState && sceneState->getTileResource(cell, tileObjectId, tileIndex) == 0;
                cachedCell = cell;
                if (!cacheValid)
                    continue;
            }
            float sx = float(ctx.viewport.x) + float(c) * float(cw) - ctx.originX;
            float sy = float(ctx.viewport.y) + float(r) * float(ch) - ctx.originY;
            if (ctx.pixelSnap == 1) {
                sx = std::floor(sx);
                sy = std::floor(sy);
            }
            cellRender(r, c, sx, sy, ctx.alpha, tileObjectId, tileIndex, ctx.screenId);
        }
    }

    if (scene && scene->isDebugOverlayEnabled(SDO_CELLGRID)) {
        GFX* gfx = Main::Instance()->IGFX();
        const unsigned color = scene->getDebugOverlayColor(SDO_CELLGRID);
        const SDL_Rect& v = ctx.viewport;
        float my = std::fmod(ctx.y, float(ch));
        if (my < 0)
            my += float(ch);
        for (float y = float(v.y) - my; y < float(v.y + v.h); y += float(ch))
            gfx->lineH(float(v.x), float(v.x + v.w), y, color, ctx.screenId);
        float mx = std::fmod(ctx.x, float(cw));
        if (mx < 0)
            mx += float(cw);
        for (float x = float(v.x) - mx; x < float(v.x + v.w); x += float(cw))
            gfx->lineV(x, float(v.y), float(v.y + v.h), color, ctx.screenId);
    }
    if (m_onRender)
        m_onRender(ctx);
    return 0;
}

int SceneLayerTile::cellRender(int, int, float x, float y, int alpha, int tileObjectId, unsigned tileIndex, int target)
{
    Main* main = Main::Instance();
    Tile* tile = main->ITileMgr()->get(tileObjectId);
    if (!tile)
        return RC_NO_SUCH_OBJECT;
    int tileWidth = 0, tileHeight = 0;
    tile->getOffset(&tileWidth, &tileHeight);
    const float offsetY = float(m_tile->cellHeight - tileHeight); // bottom-aligned in the cell

    Image* image = main->IImageMgr()->get(tile->getImage());
    int savedAlpha = -1;
    if (alpha != 255 && image) {
        savedAlpha = image->getAlphaMod();
        image->setAlphaMod(alpha);
    }
    tile->setPosition(x, y + offsetY);
    const unsigned number = tileIndex + 1; // tile numbers count from 1; the flip bits stay on top
    if (number & kCellFlagMask) {
        int flip = 0;
        if (number & kCellFlipDiagonal)
            flip = SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL; // a 180-degree turn
        else
            flip = ((number & kCellFlipHorizontal) ? SDL_FLIP_HORIZONTAL : 0)
                | ((number & kCellFlipVertical) ? SDL_FLIP_VERTICAL : 0);
        tile->renderEx(int(number & kCellGidMask), 1.0f, 1.0f, 0.0, nullptr, SDL_FlipMode(flip), target);
    } else {
        tile->render(int(number), target);
    }
    if (savedAlpha >= 0)
        image->setAlphaMod(savedAlpha);
    return 0;
}

bool SceneLayerTile::PIMPL_Tile::gridToCsv(const SceneLayerTile& layer, string& out)
{
    const int width = layer.m_tile->width;
    const int height = layer.m_tile->height;
    if (!layer.m_cells || width == 0 || height == 0)
        return false;
    out.clear();
    out.reserve(size_t(width) * size_t(height) * kCsvCharsPerCell + 1);
    char number[16];
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const int n = std::snprintf(number, sizeof number, "%u", layer.m_rows[r][c]);
            out.append(number, size_t(n));
            if (c + 1 < width)
                out.push_back(',');
        }
        if (r + 1 < height)
            out.append(",\n");
    }
    return true;
}

int SceneLayerTile::PIMPL_Tile::csvToGrid(SceneLayerTile& layer, const char* text)
{
    const int width = layer.m_tile->width;
    const int height = layer.m_tile->height;
    if (!layer.m_cells || width == 0)
        return 0;
    int row = 0, col = 0;
    const char* p = text;
    auto isSeparator = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == ',' || c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x80 && std::isspace(c));
    };
    char token[32];
    while (*p && row < height) {
        const char* start = p;
        unsigned decimal = 0;
        while (*p >= '0' && *p <= '9')
            decimal = decimal * 10 + unsigned(*p++ - '0');
        const char* digitsEnd = p;
        while (*p && !isSeparator(*p))
            ++p;
        const size_t length = size_t(p - start);
        if (length > 0) {
            unsigned value = decimal;
            // Plain decimal tokens (up to nine digits, no leading zero that would make them octal) are
            // read on the way; the rest read as strtoul reads them in any base. Longer tokens cannot be
            // a 32-bit number in any base.
            const bool plain = digitsEnd == p && length <= 9 && (start[0] != '0' || length == 1);
            if (!plain) {
                const size_t copied = std::min(length, sizeof token - 1);
                std::memcpy(token, start, copied);
                token[copied] = '\0';
                value = unsigned(std::strtoul(token, nullptr, 0));
            }
            layer.m_rows[row][col] = emptyCell(value);
            if (++col == width) {
                col = 0;
                ++row;
            }
        }
        while (*p && isSeparator(*p))
            ++p;
    }
    return row;
}

void SceneLayerTile::PIMPL_Tile::cellsFromLittleEndian(SceneLayerTile& layer)
{
    const size_t count = size_t(layer.m_tile->width) * size_t(layer.m_tile->height);
    for (size_t i = 0; i < count; ++i) {
        unsigned value = layer.m_cells[i];
        if constexpr (std::endian::native != std::endian::little) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(layer.m_cells + i);
            value = unsigned(bytes[0]) | unsigned(bytes[1]) << 8 | unsigned(bytes[2]) << 16 | unsigned(bytes[3]) << 24;
        }
        layer.m_cells[i] = emptyCell(value);
    }
}

int SceneLayerTile::PIMPL_Tile::saveToXMLNode(SceneLayerTile* layer, int xmlId)
{
    XML* doc = findXML(xmlId);
    if (!doc)
        return TILEDATA_UNKNOWN_XML;
    doc->nodeCreate("data");
    string csv;
    const bool made = layer && gridToCsv(*layer, csv);
    if (made) {
        doc->setAttributeString("encoding", "csv");
        doc->setText(csv);
    }
    doc->nodeParent();
    return made ? 0 : TILEDATA_NO_ENCODING;
}

int SceneLayerTile::PIMPL_Tile::loadFromXMLNode(SceneLayerTile* layer, int xmlId)
{
    XML* doc = findXML(xmlId);
    if (!doc)
        return TILEDATA_UNKNOWN_XML;
    const string encoding = doc->getAttributeString("encoding", "");
    if (encoding.empty())
        return TILEDATA_NO_ENCODING;
    // The element's text is read where the document holds it, not copied.
    const char* text = doc->impl().text();
    if (!text || !*text)
        return TILEDATA_EMPTY_TEXT;
    const int width = layer ? layer->m_tile->width : 0;
    const int height = layer ? layer->m_tile->height : 0;
    if (encoding == "csv")
        return layer && csvToGrid(*layer, text) == height ? 0 : TILEDATA_TOO_FEW_VALUES;
    if (encoding != "base64")
        return TILEDATA_UNSUPPORTED;

    // The text is decoded piece by piece where the document holds it: straight into the grid, or
    // through the inflater into it, so no copy of the layer's size is made on the way. Bytes are
    // taken as little-endian cell values; on a failed read the cells written so far keep them.
    const string compression = doc->getAttributeString("compression", "");
    if (!compression.empty() && compression != "zlib")
        return TILEDATA_UNSUPPORTED;
    Base64Reader reader(text, std::strlen(text), true, Main::Instance()->ITool()->impl().base64Values);
    // The grid was made within kMaxTileCells, so its byte count fits in 32 bits.
    const size_t needed = size_t(width) * size_t(height) * 4u;
    auto* grid = layer ? reinterpret_cast<unsigned char*>(layer->m_cells) : nullptr;
    if (compression.empty()) {
        const size_t got = grid ? reader.read(grid, needed) : 0;
        if (got == needed && grid) {
            if (!reader.valid())
                return TILEDATA_BAD_BASE64;
            cellsFromLittleEndian(*layer);
            return 0;
        }
        const size_t total = got + skipRest(reader);
        if (!reader.valid())
            return TILEDATA_BAD_BASE64;
        Internal::logMsg(LL_ERROR, kTextBase64Mismatch, int(needed), int(total));
        return TILEDATA_TOO_SHORT;
    }
    if (!grid || !inflateInto(reader, grid, needed) || !reader.valid()) {
        Internal::logMsg(LL_ERROR, kTextInflateFailed);
        return TILEDATA_INFLATE_FAILED;
    }
    cellsFromLittleEndian(*layer);
    return 0;
}

} // namespace Tolvanex
