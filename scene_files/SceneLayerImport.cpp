// Pictures into layers and layers back into pictures: an image becomes an image layer, or a tile
// layer whose look-alike cells share one tile of a new, packed tile set; layers are drawn into an
// empty image or a PNG file.
#include "scene_files/SceneFilesPrivate.h"

#include "GFX.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Tile.h"
#include "Timer.h"
#include "Tool.h"

#include <SDL3/SDL_surface.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace Tolvanex {

namespace {
// The messages below go to the default log through Internal::logMsg as printf formats; "%%" prints
// a literal percent sign ahead of the value that follows it.
constexpr const char* kTextNotDivisible = "[Scene] Warning: image (%dx%d) is not divisible by the tile size (%dx%d).\n";
constexpr const char* kTextImportTiles
    = "[Scene] Info: importing an image (%dx%d) using tiles (%dx%d) into layer ID '%d'.\n";
constexpr const char* kTextImportImage = "[Scene] Info: importing an image (%dx%d) into layer ID '%d'.\n";
constexpr const char* kTextAccuracy = "Using an accuracy of %%%3.2f on tile matching (max deviation of %d pixels).\n";
constexpr const char* kTextNoTiles = "Error: failed to convert the image to a tileset.\n";
constexpr const char* kTextFound = "Found %d unique tiles from a total of %d (%%%d compression).\n";
constexpr const char* kTextLargeSet
    = "Warning: tileset size exceeds %d pixels (%dx%d), some render drivers could not load it.\n";
constexpr const char* kTextRefused = "Error: could not assign duplicated image ID '%d' to image layer.\n";
constexpr const char* kTextImported = "Image successfully imported (%d ms).\n\n";
constexpr const char* kTextExported = "[Scene] Info: %d layers successfully exported (%dms).\n";
constexpr const char* kTextTooLarge = "Error: the image (%dx%d) cut into tiles (%dx%d) is too large to import.\n";

// Return codes of the import and export calls. They are negative so that callers can tell them
// from the zero that means success. Some values repeat across the two groups, such as -255 and
// -253, so a code is read together with the call that gave it.
constexpr int kBadLayerId = -1791;
constexpr int kSlotTaken = -255;
constexpr int kNoSourceImage = -1790;
constexpr int kNotDivisible = -511;
constexpr int kNoLayerMemory = -1535;
constexpr int kNoGridMemory = -1534;
constexpr int kNoFingerprintMemory = -1533;
constexpr int kNoDistinctTile = -253;
constexpr int kSetImageLost = -252;
constexpr int kSetRefused = -251;
constexpr int kNoDuplicate = -1789;
constexpr int kExportBadTarget = -255;
constexpr int kExportNothing = -254;
constexpr int kExportNoSurface = -253;
constexpr int kExportNotWritten = -767;

// The log indentation pushed for the duration of one import.
constexpr int kIndent = 2;
// A packed tile set wider or taller than this only logs a warning. The hard limit is
// kMaxSurfaceSide.
constexpr int kLargeSetPixels = 4096;
constexpr int kMaxSurfaceSide = 32768; // beyond this no renderer or PNG writer here copes
// Two cells whose sampled averages differ by more than this are never given the full pixel
// comparison.
constexpr int kAverageTolerance = 5;
// The number of names createUniquelyNamed tries: the base name, then the base with "-2" up to
// "-1000".
constexpr int kMaxNameTries = 1000;
constexpr const char* kSetSuffix = "-ImportedTileSet";
constexpr const char* kLayerPrefix = "ImportedLayer-";
constexpr const char* kExportImageName = "Scene-ExportedLayer-Image";

// A cell while the image is cut: 0 empty, 1..n the distinct tile it shows, -1 not yet known.
struct TileProcess {
    int index;
    int x, y; // top-left pixel in the source
};

// Cheap per-cell values that cut down full comparisons. average is the mean of sampled raw pixel
// values. cornerSum and topLeftOpaque are only computed for 4-byte formats; for other formats they
// stay 0 and false, so every cell falls into one bucket.
struct TileFingerprint {
    uint32_t average;
    uint32_t cornerSum;
    bool topLeftOpaque;
};

// rows x columns cells as one block plus a table of row starts.
struct TileGrid {
    // Pointers in rows point into cells, so cells must not be resized after create2DArray.
    vector<TileProcess> cells;
    vector<TileProcess*> rows;
    int rowCount = 0, columnCount = 0;
    // Flat row-major index: the cell in row r, column c is r * columnCount + c.
    TileProcess& at(int64_t cell) { return cells[size_t(cell)]; }
};

void create2DArray(TileGrid& grid, int rows, int columns)
{
    grid.rowCount = rows;
    grid.columnCount = columns;
    // Sizes are multiplied as size_t so that a large grid does not overflow int before the
    // allocation.
    grid.cells.resize(size_t(rows) * size_t(columns));
    grid.rows.resize(size_t(rows));
    for (int r = 0; r < rows; ++r)
        grid.rows[size_t(r)] = grid.cells.data() + size_t(r) * size_t(columns);
}

// Raw pixel access: a value is the pixel's bytes read as a little-endian unsigned number.
class PixelReader
{
public:
    // The format details can be null for an unknown format, in which case m_bytes is 0 and
    // usable() reports false.
    explicit PixelReader(SDL_Surface* s)
        : m_surface(s)
        , m_details(SDL_GetPixelFormatDetails(s->format))
        , m_bytes(m_details ? m_details->bytes_per_pixel : 0)
    {
        // The surface is locked only when SDL requires it. m_locked is true only if that lock
        // succeeded, so the destructor never unlocks a surface it did not lock.
        m_locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s);
    }
    ~PixelReader()
    {
        if (m_locked)
            SDL_UnlockSurface(m_surface);
    }
    PixelReader(const PixelReader&) = delete;
    PixelReader& operator=(const PixelReader&) = delete;

    // Formats wider than 4 bytes per pixel are refused, because at() can only build a value of up
    // to 32 bits.
    bool usable() const { return m_details && m_bytes >= 1 && m_bytes <= 4 && m_surface->pixels; }
    int bytes() const { return m_bytes; }
    const SDL_PixelFormatDetails& details() const { return *m_details; }
    // Bytes are assembled in little-endian order whatever the host is. For example, a 3-byte pixel
    // with bytes 10, 20, 30 reads as 0x1E140A. Values are compared raw, so two pixels match only
    // if every byte matches.
    uint32_t at(int x, int y) const
    {
        const auto* p
            = static_cast<const uint8_t*>(m_surface->pixels) + int64_t(y) * m_surface->pitch + int64_t(x) * m_bytes;
        switch (m_bytes) {
        case 1:
            return p[0];
        case 2:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8;
        case 3:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        default:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
    }
    // The address of pixel (x, y), used to copy tileWidth pixels of one row at a time.
    const uint8_t* row(int x, int y) const
    {
        return static_cast<const uint8_t*>(m_surface->pixels) + int64_t(y) * m_surface->pitch + int64_t(x) * m_bytes;
    }

private:
    SDL_Surface* m_surface;
    const SDL_PixelFormatDetails* m_details;
    int m_bytes;
    bool m_locked = false;
};

// Which pixel values show the colour key. The key 0xRRGGBB is a colour, not a raw value: it is matched
// against each pixel's colour in the surface's own format (through the palette for indexed surfaces),
// alpha left out, so that the key works for every format a picture may be decoded into.
class KeyMatcher
{
public:
    KeyMatcher(SDL_Surface* s, const SDL_PixelFormatDetails& details, int colorKey)
    {
        // A negative key turns matching off; enabled() then stays false.
        if (colorKey < 0)
            return;
        m_enabled = true;
        const auto r = uint8_t(colorKey >> 16), g = uint8_t(colorKey >> 8), b = uint8_t(colorKey);
        const SDL_Palette* palette = SDL_GetSurfacePalette(s);
        // For formats of 8 bits or less, each palette entry with the key's RGB is marked. Entries
        // beyond the palette's size, or all entries when there is no palette, stay unmatched.
        if (details.bits_per_pixel <= 8) {
            m_indexed = true;
            for (int i = 0; palette && i < palette->ncolors && i < 256; ++i) {
                const SDL_Color& c = palette->colors[i];
                m_indexMatches[i] = c.r == r && c.g == g && c.b == b;
            }
            return;
        }
        // Alpha bits are masked out of both the key and each pixel, so a pixel of the key colour
        // matches whatever its alpha is.
        m_colourMask = details.Rmask | details.Gmask | details.Bmask;
        m_key = SDL_MapRGB(&details, nullptr, r, g, b) & m_colourMask;
    }
    bool enabled() const { return m_enabled; }
    bool matches(uint32_t value) const
    {
        if (m_indexed)
            return value < 256 && m_indexMatches[value];
        return (value & m_colourMask) == m_key;
    }

private:
    bool m_enabled = false;
    bool m_indexed = false;
    bool m_indexMatches[256] = {};
    uint32_t m_colourMask = 0, m_key = 0;
};

// Holds references to the reader and the matcher, so it must not outlive them. importTiles keeps
// all three on its own stack.
struct CutContext {
    const PixelReader& pixels;
    const KeyMatcher& key;
    int tileWidth, tileHeight;
    uint32_t alphaMask; // 0 when the format has no alpha: then no cell is empty for its alpha
};

// Every pixel shows the key, or (32-bit formats with alpha) every pixel is fully transparent.
bool isEmptyCell(const CutContext& cut, const TileProcess& cell)
{
    // Transparency only makes a cell empty in 4-byte formats that have an alpha mask. With no key
    // and no alpha, no cell is empty.
    const bool byAlpha = cut.pixels.bytes() == 4 && cut.alphaMask != 0;
    if (!cut.key.enabled() && !byAlpha)
        return false;
    bool allKey = cut.key.enabled(), allClear = byAlpha;
    // Scanning stops as soon as neither condition can still hold for the whole cell.
    for (int y = 0; y < cut.tileHeight && (allKey || allClear); ++y)
        for (int x = 0; x < cut.tileWidth && (allKey || allClear); ++x) {
            const uint32_t v = cut.pixels.at(cell.x + x, cell.y + y);
            allKey = allKey && cut.key.matches(v);
            allClear = allClear && (v & cut.alphaMask) == 0;
        }
    return allKey || allClear;
}

void computeTileFingerprints(
    const CutContext& cut, SDL_Surface* surface, TileGrid& grid, vector<TileFingerprint>& fingerprints)
{
    // About four samples per axis. A 16x16 tile is sampled every 4 pixels (16 samples). A tile
    // under 4 pixels wide is sampled at every pixel. A 6-wide tile uses step 6/4 = 1, so all 6
    // columns are sampled.
    const int stepX = cut.tileWidth < 4 ? 1 : cut.tileWidth / 4;
    const int stepY = cut.tileHeight < 4 ? 1 : cut.tileHeight / 4;
    const SDL_Palette* palette = SDL_GetSurfacePalette(surface);
    for (size_t i = 0; i < grid.cells.size(); ++i) {
        const TileProcess& cell = grid.cells[i];
        uint32_t sum = 0, samples = 0;
        for (int y = 0; y < cut.tileHeight; y += stepY)
            for (int x = 0; x < cut.tileWidth; x += stepX) {
                sum += cut.pixels.at(cell.x + x, cell.y + y);
                ++samples;
            }
        TileFingerprint& f = fingerprints[i];
        f.average = sum / samples;
        f.cornerSum = 0;
        f.topLeftOpaque = false;
        // The corner and opacity values exist only for 4-byte pixels, where the alpha can be read.
        // SDL_GetRGBA unpacks the top-left pixel in the surface's own format.
        if (cut.pixels.bytes() == 4) {
            const int right = cell.x + cut.tileWidth - 1, bottom = cell.y + cut.tileHeight - 1;
            f.cornerSum = cut.pixels.at(cell.x, cell.y) + cut.pixels.at(right, cell.y) + cut.pixels.at(cell.x, bottom)
                + cut.pixels.at(right, bottom);
            Uint8 r, g, b, a;
            SDL_GetRGBA(cut.pixels.at(cell.x, cell.y), &cut.pixels.details(), palette, &r, &g, &b, &a);
            f.topLeftOpaque = a != 0;
        }
    }
}

// True when b shows a's tile: fewer than maxDeviation of its pixels differ (none at all when the
// limit is 0).
bool cellsMatch(const CutContext& cut, const TileProcess& a, const TileProcess& b, int maxDeviation)
{
    // A limit of 0 or 1 both reject a cell at its first differing pixel. For example, with a limit
    // of 25, a cell is accepted while at most 24 pixels differ.
    int differing = 0;
    for (int y = 0; y < cut.tileHeight; ++y)
        for (int x = 0; x < cut.tileWidth; ++x)
            if (cut.pixels.at(a.x + x, a.y + y) != cut.pixels.at(b.x + x, b.y + y) && ++differing >= maxDeviation)
                return false;
    return true;
}

// Numbers the distinct tiles in row-major order and returns how many there are. Cells are only ever
// compared within a bucket of equal corner sum and top-left opacity (which the pre-filter demands
// anyway), so the result is that of comparing every later cell, at a fraction of the cost.
int deduplicateTiles(
    const CutContext& cut, TileGrid& grid, const vector<TileFingerprint>& fingerprints, int maxDeviation)
{
    using Bucket = vector<int64_t>;
    // Cell indices grouped by the key built in keyOf: the corner sum shifted up one bit, with
    // top-left opacity in bit 0.
    std::unordered_map<uint64_t, Bucket> buckets;
    auto keyOf = [&](int64_t i) {
        const TileFingerprint& f = fingerprints[size_t(i)];
        return uint64_t(f.cornerSum) << 1 | uint64_t(f.topLeftOpaque);
    };
    const int64_t total = int64_t(grid.cells.size());
    // Buckets are filled in row-major order, so each bucket lists its cells in the same order as
    // the main scan.
    for (int64_t i = 0; i < total; ++i)
        buckets[keyOf(i)].push_back(i);

    int count = 0;
    for (int64_t i = 0; i < total; ++i) {
        TileProcess& a = grid.at(i);
        // The cell was already numbered as an earlier tile's match, or marked empty.
        if (a.index != -1)
            continue;
        // An empty cell gets 0 and opens no tile. It stays in its bucket until another scan sees
        // that it is no longer -1.
        if (isEmptyCell(cut, a)) {
            a.index = 0;
            continue;
        }
        a.index = ++count;
        Bucket& bucket = buckets[keyOf(i)];
        const int64_t averageA = int32_t(fingerprints[size_t(i)].average);
        // Cells already numbered leave the bucket, so each later tile only meets cells still open.
        size_t kept = 0;
        for (const int64_t j : bucket) {
            TileProcess& b = grid.at(j);
            // Cells already numbered, and the cell itself, are dropped from the bucket by not
            // copying them forward.
            if (b.index != -1 || j == i)
                continue;
            // The bucket is compacted in place: kept counts the still-open cells copied to the
            // front. A matched cell is undone by the --kept below.
            bucket[kept++] = j;
            const int64_t averageB = int32_t(fingerprints[size_t(j)].average);
            if (std::llabs(averageA - averageB) > kAverageTolerance || !cellsMatch(cut, a, b, maxDeviation))
                continue;
            // A cell that matches approximately but is itself empty still becomes 0, so empty
            // cells never carry a tile number.
            b.index = isEmptyCell(cut, b) ? 0 : a.index;
            --kept;
        }
        bucket.resize(kept);
    }
    return count;
}

// The distinct tiles side by side, in the source's pixel format; bytes are copied, so the packed tiles
// are the source's pixels exactly whatever its blend mode or key.
SDL_Surface* packUniqueTilesToSurface(SDL_Surface* source, const PixelReader& pixels, TileGrid& grid, int count,
    int columns, int rows, int tileWidth, int tileHeight)
{
    // The packed surface uses the source's format, so rows can be copied byte for byte.
    SDL_Surface* packed = SDL_CreateSurface(columns * tileWidth, rows * tileHeight, source->format);
    if (!packed)
        return nullptr;
    // Indexed sources need their colours on the packed surface as well. Only as many entries as
    // both palettes hold are copied.
    if (SDL_Palette* palette = SDL_GetSurfacePalette(source)) {
        SDL_Palette* copy = SDL_CreateSurfacePalette(packed);
        if (copy)
            SDL_SetPaletteColors(copy, palette->colors, 0, std::min(palette->ncolors, copy->ncolors));
    }
    const size_t rowBytes = size_t(tileWidth) * size_t(pixels.bytes());
    const bool locked = SDL_MUSTLOCK(packed) && SDL_LockSurface(packed);
    int next = 1;
    // One forward pass is enough because deduplicateTiles gives out numbers in row-major order.
    // The first cell holding number n always comes after the first cell holding n-1.
    for (size_t i = 0; i < grid.cells.size() && next <= count; ++i) {
        const TileProcess& cell = grid.cells[i];
        if (cell.index != next)
            continue;
        // Tile n goes to slot n-1, filled row by row. For example, with 3 columns and 16-pixel
        // tiles, tile 5 lands at (16, 16).
        const int dx = ((next - 1) % columns) * tileWidth, dy = ((next - 1) / columns) * tileHeight;
        for (int y = 0; y < tileHeight; ++y)
            std::memcpy(
                static_cast<uint8_t*>(packed->pixels) + int64_t(dy + y) * packed->pitch + int64_t(dx) * pixels.bytes(),
                pixels.row(cell.x, cell.y + y), rowBytes);
        ++next;
    }
    if (locked)
        SDL_UnlockSurface(packed);
    return packed;
}

// `base`, or when a resource of that name exists, `base` with "-2", "-3", ... so that a scene can
// import more than once. `tryCreate` returns an id or a negative code.
template <typename Create> int createUniquelyNamed(const string& base, string& name, Create tryCreate)
{
    // If every try fails, the last result is returned, which is -255 when all names were taken.
    int result = -1;
    for (int n = 1; n <= kMaxNameTries; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%d", n);
        name = n == 1 ? base : base + suffix;
        result = tryCreate(name);
        if (result >= 0 || result != -255) // only "name in use" is worth another try
            return result;
    }
    return result;
}

uint64_t elapsedMs(uint64_t start)
{
    // A tick counter that reads lower than the start gives 0, not a wrapped huge value.
    const uint64_t now = Main::Instance()->ITimer()->getTicksNow();
    return now > start ? now - start : 0;
}
} // namespace

int Scene::importLayerFromImage(
    int layerId, int imageId, const string& layerName, int tileWidth, int tileHeight, float accuracy, int colorKey)
{
    PIMPL& p = *m_priv;
    Main& main = *Main::Instance();
    const uint64_t start = main.ITimer()->getTicksNow();
    // Layer ids are 1-based indices into p.layers.
    if (layerId <= 0 || size_t(layerId) > p.layers.size())
        return kBadLayerId;
    if (p.isLayerSlotOccupied(size_t(layerId - 1)))
        return kSlotTaken;
    Image* image = main.IImageMgr()->get(imageId);
    SDL_Surface* surface = image ? image->getSurface() : nullptr;
    if (!surface)
        return kNoSourceImage;
    // This name is applied at the end by setLayerName in both branches. A caller's empty name is
    // replaced with the prefix plus the scene's name.
    const string finalName = layerName.empty() ? kLayerPrefix + p.name : layerName;
    const int width = surface->w, height = surface->h;

    // A positive tile size on both axes selects tile cutting. Any other size imports the whole
    // picture as one image layer.
    if (tileWidth > 0 && tileHeight > 0) {
        if (width % tileWidth != 0 || height % tileHeight != 0) {
            Internal::logMsg(LL_WARNING, kTextNotDivisible, width, height, tileWidth, tileHeight);
            return kNotDivisible;
        }
        Internal::logMsg(LL_INFO, kTextImportTiles, width, height, tileWidth, tileHeight, layerId);
        // Everything importTiles logs is indented and prefixed until this scope ends.
        LogIndentScope section(Internal::defaultLog(), kIndent, "|");
        const int result = p.importTiles(layerId, image, layerName, tileWidth, tileHeight, accuracy, colorKey);
        if (result < 0)
            return result;
    } else {
        Internal::logMsg(LL_INFO, kTextImportImage, width, height, layerId);
        LogIndentScope section(Internal::defaultLog(), kIndent, "|");
        // The layer shows a duplicate, not imageId itself. This lets importLayerFromFile close the
        // loaded image afterwards. The colour key below changes only the duplicate.
        const int duplicate = main.IImageMgr()->duplicate(imageId, p.name + "-" + image->getName());
        if (duplicate < 0)
            return kNoDuplicate;
        if (colorKey >= 0)
            main.IImageMgr()->get(duplicate)->setColorKey(
                short((colorKey >> 16) & 0xFF), short((colorKey >> 8) & 0xFF), short(colorKey & 0xFF));
        auto* layer = new SceneLayerImage(layerName);
        if (!layer->setImage(duplicate)) {
            Internal::logMsg(LL_ERROR, kTextRefused, duplicate);
            delete layer;
            // The layer was refused, so the duplicate made for it is closed here and no image is
            // left behind.
            main.IImageMgr()->close(duplicate);
            return kSetRefused;
        }
        // Made from a resource: a save writes the image out again.
        layer->setSource("", "", "", SSM_INTERNAL);
        // The layer takes the empty slot that was checked above, and the viewport is recomputed
        // with it in place.
        p.layers[size_t(layerId - 1)] = layer;
        p.recomputeViewport();
    }
    setLayerName(layerId, finalName);
    // Both kinds of import start fully opaque.
    p.layers[size_t(layerId - 1)]->impl().alpha = 255;
    Internal::logMsg(LL_INFO, kTextImported, int(elapsedMs(start)));
    return 0;
}

int Scene::PIMPL::importTiles(
    int layerId, Image* image, const string& layerName, int tileWidth, int tileHeight, float accuracy, int colorKey)
{
    Main& main = *Main::Instance();
    SDL_Surface* surface = image->getSurface();
    // The caller has already checked that both sides divide exactly. For example, a 256x128 image
    // with 16x16 tiles gives 16 columns, 8 rows and 128 cells.
    const int columns = surface->w / tileWidth, rows = surface->h / tileHeight;
    const int64_t cellCount = int64_t(rows) * columns;
    // The count is formed in 64 bits, so a huge grid is caught here before any allocation.
    if (cellCount < 1 || uint64_t(cellCount) > kMaxTileCells) {
        Internal::logMsg(LL_ERROR, kTextTooLarge, surface->w, surface->h, tileWidth, tileHeight);
        return kNoLayerMemory;
    }
    PixelReader pixels(surface);
    // Nothing has been created yet, so failing here leaves nothing to undo.
    if (!pixels.usable())
        return kNoSourceImage;

    auto* layer = new SceneLayerTile(layerName, rows, columns);
    layer->setCellWidth(tileWidth);
    layer->setCellHeight(tileHeight);
    if (!layer->isValid()) {
        delete layer;
        return kNoLayerMemory;
    }
    // The layer is the only thing made so far that a failure must take back; the set's image and
    // tile object are closed where they fail.
    struct LayerGuard {
        SceneLayerTile* layer;
        ~LayerGuard() { delete layer; }
    } guard { layer };

    TileGrid grid;
    create2DArray(grid, rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            grid.rows[size_t(r)][c] = { -1, c * tileWidth, r * tileHeight };

    // A value that is no number matches exactly, as 100 does.
    const float clamped = std::isnan(accuracy) ? 100.0f : std::clamp(accuracy, 1.0f, 100.0f);
    // For example, an accuracy of 90 with 16x16 tiles gives (1 - 0.9) * 256, about 25.6, truncated
    // to 25. Any accuracy that gives a value of 1 or less demands exact matches.
    const int maxDeviation = int((1.0f - clamped / 100.0f) * float(tileWidth) * float(tileHeight));
    Internal::logMsg(LL_INFO, kTextAccuracy, double(clamped), maxDeviation);

    const KeyMatcher key(surface, pixels.details(), colorKey);
    // The format's alpha mask lets fully transparent cells count as empty in 4-byte formats.
    const CutContext cut { pixels, key, tileWidth, tileHeight, pixels.details().Amask };
    int count = 0;
    {
        // The fingerprints live only for the deduplication and are freed before the packed surface
        // is built.
        vector<TileFingerprint> fingerprints(grid.cells.size());
        computeTileFingerprints(cut, surface, grid, fingerprints);
        count = deduplicateTiles(cut, grid, fingerprints, maxDeviation);
    }
    if (count < 1) {
        Internal::logMsg(LL_ERROR, kTextNoTiles);
        return kNoDistinctTile;
    }
    // The compression is the share of cells saved. For example, 10 distinct tiles out of 40 cells
    // logs 75.
    Internal::logMsg(LL_INFO, kTextFound, count, int(cellCount), int(100 - int64_t(count) * 100 / cellCount));

    // The packed sheet is close to square. For example, 10 tiles give ceil(sqrt 10) = 4 columns
    // and (10 + 3) / 4 = 3 rows, so 64x48 pixels with 16-pixel tiles.
    const int packedColumns = int(std::ceil(std::sqrt(double(count))));
    const int packedRows = (count + packedColumns - 1) / packedColumns;
    const int64_t packedWidth = int64_t(packedColumns) * tileWidth;
    const int64_t packedHeight = int64_t(packedRows) * tileHeight;
    if (packedWidth > kLargeSetPixels || packedHeight > kLargeSetPixels)
        Internal::logMsg(LL_WARNING, kTextLargeSet, kLargeSetPixels, int(std::min<int64_t>(packedWidth, INT_MAX)),
            int(std::min<int64_t>(packedHeight, INT_MAX)));
    // Returns with only the guarded layer to undo.
    if (packedWidth > kMaxSurfaceSide || packedHeight > kMaxSurfaceSide)
        return kNoLayerMemory;
    SDL_Surface* packed
        = packUniqueTilesToSurface(surface, pixels, grid, count, packedColumns, packedRows, tileWidth, tileHeight);
    if (!packed)
        return kNoLayerMemory;

    const string setName = name + kSetSuffix;
    string imageName;
    // The image and the tile object are both named from setName. Each gets its own suffix if that
    // name is already in use.
    const int setImageId = createUniquelyNamed(
        setName, imageName, [&](const string& n) { return main.IImageMgr()->create(n, kImageVersion); });
    if (setImageId < 0) {
        SDL_DestroySurface(packed);
        return kNoGridMemory;
    }
    Image* setImage = main.IImageMgr()->get(setImageId);
    if (!setImage) {
        SDL_DestroySurface(packed);
        return kSetImageLost;
    }
    // packed is destroyed here only when it was never handed over or the handover failed. After a
    // successful assignSurface this function no longer destroys it.
    if (!setImage->assignSurface(packed, 1)) {
        SDL_DestroySurface(packed);
        main.IImageMgr()->close(setImageId);
        return kNoGridMemory;
    }
    // The key is set on the packed set's image, because the key pixels were copied over unchanged.
    if (colorKey >= 0)
        setImage->setColorKey(short((colorKey >> 16) & 0xFF), short((colorKey >> 8) & 0xFF), short(colorKey & 0xFF));

    string tileName;
    const int tileId = createUniquelyNamed(
        setName, tileName, [&](const string& n) { return main.ITileMgr()->create(n, kTileVersion); });
    Tile* tile = tileId >= 0 ? main.ITileMgr()->get(tileId) : nullptr;
    // On failure, the tile object (if it was made) and the set image are both closed, so nothing
    // created for the set is left behind.
    if (!tile || tile->assignImage(setImageId, 1) < 0) {
        if (tile)
            main.ITileMgr()->close(tileId);
        main.IImageMgr()->close(setImageId);
        return kNoFingerprintMemory;
    }
    // Tells the tile object the cell size used to slice the set image.
    tile->setOffset(1, tileWidth, tileHeight);

    // firstGID is the global id of the set's first tile, so tile number n becomes firstGID - 1 +
    // n.
    const int firstGID = scene->createTileSet(tileId, -1);
    if (firstGID < 1) {
        main.ITileMgr()->close(tileId); // takes its image with it
        return kSetRefused;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int index = grid.rows[size_t(r)][c].index;
            // Empty cells write 0. For example, with firstGID 41, a cell showing distinct tile 3
            // writes 43.
            layer->setCellValue(r, c, index <= 0 ? 0u : unsigned(firstGID - 1 + index));
        }

    // The slot now owns the layer, so the guard must not delete it on the way out.
    guard.layer = nullptr;
    layers[size_t(layerId - 1)] = layer;
    recomputeViewport();
    // Validation runs only once the layer sits in its slot and the viewport has been recomputed.
    validateTileLayer(layerId);
    layer->impl().features |= SLF_UPDATE | SLF_RENDER;
    return 0;
}

int Scene::importLayerFromFile(int layerId, const string& file, const string& layerName, int tileWidth, int tileHeight,
    float accuracy, int colorKey)
{
    ImageMgr& images = *Main::Instance()->IImageMgr();
    // Failure codes from the image manager are passed through unchanged.
    const int imageId = images.loadFromFile(file, "");
    if (imageId < 0)
        return imageId;
    const int result = importLayerFromImage(layerId, imageId, layerName, tileWidth, tileHeight, accuracy, colorKey);
    // The loaded image is closed whatever the import returned. A successful import keeps only a
    // duplicate or the packed set, never the loaded image.
    images.close(imageId);
    return result;
}

int Scene::exportLayerToImage(int layerId, int imageId)
{
    PIMPL& p = *m_priv;
    Main& main = *Main::Instance();
    const uint64_t start = main.ITimer()->getTicksNow();
    // Here 0 is allowed and stands for all layers. Ids 1..n export a single layer.
    if (layerId < 0 || size_t(layerId) > p.layers.size())
        return kBadLayerId;
    Image* target = main.IImageMgr()->get(imageId);
    // The target must be an existing image with no pixels yet, because the canvas made below is
    // assigned to it.
    if (!target || target->getSurface())
        return kExportBadTarget;
    const size_t first = layerId == 0 ? 0 : size_t(layerId - 1);
    const size_t end = layerId == 0 ? p.layers.size() : size_t(layerId);

    // A tile layer can only be measured and drawn once its tile sets are ready and it is set to
    // render.
    auto drawable = [](const SceneLayer* layer) {
        return layer && (layer->impl().features & SLF_RENDER) && layer->impl().tileSetsReady;
    };
    int64_t width = 0, height = 0;
    bool any = false;
    for (size_t i = first; i < end; ++i) {
        const SceneLayer* layer = p.layers[i];
        // Any non-null layer in range counts, even one that turns out not to be drawable. An
        // all-undrawable range fails on its zero size.
        any = any || layer;
        // Image layers are measured by their picture whatever their render flag. The draw pass
        // below skips those that do not render.
        if (const auto* imageLayer = dynamic_cast<const SceneLayerImage*>(layer)) {
            const Image* shown = main.IImageMgr()->get(imageLayer->getImageID());
            if (shown && shown->getSurface()) {
                width = std::max<int64_t>(width, shown->getWidth());
                height = std::max<int64_t>(height, shown->getHeight());
            }
        } else if (const auto* tileLayer = dynamic_cast<const SceneLayerTile*>(layer); tileLayer && drawable(layer)) {
            width = std::max<int64_t>(width, int64_t(tileLayer->getWidth()) * tileLayer->getCellWidth());
            height = std::max<int64_t>(height, int64_t(tileLayer->getHeight()) * tileLayer->getCellHeight());
        }
    }
    if (!any || width <= 0 || height <= 0)
        return kExportNothing;
    if (width > kMaxSurfaceSide || height > kMaxSurfaceSide)
        return kExportNoSurface;
    // The canvas is as large as the largest layer, and every layer is drawn from its top-left
    // corner (0, 0).
    SDL_Surface* canvas = SDL_CreateSurface(int(width), int(height), SDL_PIXELFORMAT_ARGB8888);
    if (!canvas)
        return kExportNoSurface;
    if (!target->assignSurface(canvas, 1)) {
        SDL_DestroySurface(canvas);
        return kExportNoSurface;
    }
    // The far corner of the fill is exclusive: (width, height) covers the last column and row.
    if (p.backgroundColor != 0)
        main.IGFX()->rectFilled(0, 0, float(width), float(height), p.backgroundColor, imageId);

    int drawn = 0;
    for (size_t i = first; i < end; ++i) {
        SceneLayer* layer = p.layers[i];
        // A layer alpha of 0 or less skips the layer entirely.
        if (!layer || !(layer->impl().features & SLF_RENDER) || layer->impl().alpha <= 0)
            continue;
        if (auto* imageLayer = dynamic_cast<SceneLayerImage*>(layer)) {
            Image* shown = main.IImageMgr()->get(imageLayer->getImageID());
            SDL_Surface* pixels = shown ? shown->getSurface() : nullptr;
            if (pixels) {
                const SDL_Rect at { 0, 0, pixels->w, pixels->h };
                // The picture is blitted with its own blend settings. The layer's alpha only
                // decides whether it is drawn at all.
                SDL_BlitSurface(pixels, nullptr, target->getSurface(), &at);
            }
            // An image layer counts as drawn even when its picture has no pixels.
            ++drawn;
        } else if (auto* tileLayer = dynamic_cast<SceneLayerTile*>(layer)) {
            if (!layer->impl().tileSetsReady)
                continue;
            for (int r = 0; r < tileLayer->getHeight(); ++r)
                for (int c = 0; c < tileLayer->getWidth(); ++c) {
                    const unsigned cell = tileLayer->rows()[r][c];
                    int tileObjectId = 0;
                    unsigned tileIndex = 0;
                    // Cell 0 is empty. Cells whose id resolves to no tile object are left undrawn.
                    if (cell == 0 || p.getTileResource(cell, tileObjectId, tileIndex) != 0)
                        continue;
                    tileLayer->cellRender(r, c, float(c * tileLayer->getCellWidth()),
                        float(r * tileLayer->getCellHeight()), layer->impl().alpha, tileObjectId, tileIndex, imageId);
                }
            ++drawn;
        }
    }
    Internal::logMsg(LL_INFO, kTextExported, drawn, int(elapsedMs(start)));
    return 0;
}

int Scene::exportLayerToFile(int layerId, const string& file)
{
    Main& main = *Main::Instance();
    string path = file;
    string extension;
    // Only the exact lower-case "png" is kept. Any other extension gets ".png" appended, so
    // "map.PNG" is written as "map.PNG.png".
    main.ITool()->fileGetExtension(path, extension);
    if (extension != "png")
        path += ".png";
    // A temporary, fixed-name image receives the drawing and is closed on every path after it was
    // created.
    const int imageId = main.IImageMgr()->create(kExportImageName, kImageVersion);
    if (imageId < 0)
        return imageId;
    int result = exportLayerToImage(layerId, imageId);
    // A picture that was not written is a failure, not a quiet success.
    if (result == 0 && !main.IImageMgr()->get(imageId)->saveToPNG(path))
        result = kExportNotWritten;
    main.IImageMgr()->close(imageId);
    return result;
}

} // namespace Tolvanex
