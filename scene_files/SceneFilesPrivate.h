// What the map-file readers and writers share: the state of one map being read, path helpers and
// scoped log state. Included by scene_files/ and its tests, never from include/.
#pragma once
#include "scene/ScenePrivate.h"

#include "Log.h"

#include <SDL3/SDL_surface.h>

namespace Tolvanex {

class Tile;
class XML;

// The state of one map being read, filled once by the map reader and handed to every step.
struct TMXImportContext {
    int32_t mapWidthTiles = 0;
    int32_t mapHeightTiles = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t nativeFormat = 0; // 1 once the map's engine version property was read
    string levelName;
    XML* xml = nullptr; // the map document; every step moves its one cursor
    Scene* scene = nullptr;
    Log* log = nullptr;
    string mapDir; // disk: the directory of the holding document; archive: the archive path
    string archive; // the archive path of a document read from an archive, else empty
    eSceneStorageMode storageMode = SSM_DISK; // SSM_CDC for a document read from an archive
    // Archive documents only: the directory of the holding document's member name, so that its
    // relative references name members beside it.
    string memberDir;

    TMXImportContext() = default;
    ~TMXImportContext();
    TMXImportContext(const TMXImportContext&) = delete;
    TMXImportContext& operator=(const TMXImportContext&) = delete;
};

// `rel` alone when `dir` is empty, else dir + "/" + rel, without any normalisation.
string joinPath(const string& dir, const string& rel);

// `rel` (a directory or file path) seen from the directory `base`: an absolute `rel` as it is, else
// the two joined and "." / ".." folded away lexically. A leading "/" of `base` is kept; ".." that
// climb above a relative base stay at the front. Backslashes become slashes.
string resolveRelativePath(const string& base, const string& rel);

// Copies the tiles of a sheet laid out with `spacing` pixels between tiles and `margin` pixels
// before the first row and column into a gap-free sheet, pixel for pixel: the source's palette
// and colour key go with it, nothing is blended. Returns a new surface the caller owns, or null
// with `code` -2 (sizes that give no tile) or -3 (no surface).
SDL_Surface* repackTiledSurface(SDL_Surface* source, int tileWidth, int tileHeight, int spacing, int margin, int& code);

// Writes the gap-free copy of the sheet `imagePath` as PNG to `outputPath`, which the caller chooses
// (never a name taken from map data). 0, -1 image not loadable, -2 sizes that give no tile, -3 no
// surface, -4 not written.
int convertTiledImage(
    const string& imagePath, const string& outputPath, int tileWidth, int tileHeight, int spacing, int margin);

// Makes the pixels of the map's transparent colour `key` (0xRRGGBB) transparent in the image
// `imageId` (owned by the image manager), in addition to the pixels the picture makes transparent
// itself. A picture without transparency of its own takes `key` as its colour key; one with a key
// of another colour or with alpha is replaced by a 32-bit copy in which both sets of pixels have
// alpha 0, which keeps `key` as its colour key (the one a writer states again as `trans`) and the
// name of the image it replaces. Returns the id that shows the picture now: `imageId`, or the copy's.
int applyTransparentColour(int imageId, int key);

// The same for the picture of a Tile object, which takes the copy over in place of its picture.
void applyTransparentColour(Tile& tile, int key);

// The alpha (0..255) a layer's opacity attribute stands for: clamped to 0..1 and rounded to the
// nearest, so that an opacity written with few decimals ("0.36") means the alpha it was meant for;
// NaN counts as opaque. The reader then snaps 123..133 to 128.
int alphaFromOpacity(float opacity);

// Sets the default log's prefix and pushes an indentation for the life of the object; both are
// undone on every way out.
class LogIndentScope
{
public:
    LogIndentScope(Log* log, int indent, const char* prefix = nullptr);
    ~LogIndentScope();
    LogIndentScope(const LogIndentScope&) = delete;
    LogIndentScope& operator=(const LogIndentScope&) = delete;

private:
    Log* m_log;
    bool m_prefix;
};

} // namespace Tolvanex
