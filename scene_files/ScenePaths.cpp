// Paths and archive references of map files: the "cdc://ARCHIVE/MEMBER" reference, path splitting,
// joining and relativising, where a reference found in a document points, and loading one image or
// tile-set block as a Tile object.
#include "scene_files/SceneFilesPrivate.h"

#include "Image.h"
#include "Main.h"
#include "Tile.h"
#include "Tool.h"

namespace Tolvanex {

namespace {
constexpr const char* kTextImageFromCDC = "Error: could not load image '%s' from CDC '%s'.\n";
constexpr const char* kTextResourceFromCDC = "Error: could not load resource '%s' from CDC '%s'.\n";
constexpr const char* kTextImageFile = "Error: could not load image file '%s'.\n";
constexpr const char* kTextUnsupportedImage = "Error: unsupported image format '%s'.\n";
constexpr const char* kTextCreateTile = "Error: could not create tile resource '%s'.\n";
constexpr const char* kCDCPrefix = "cdc://";
constexpr size_t kCDCPrefixLength = 6;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the picture makes pixels transparent by itself, otherwise than by the colour `key`.
bool hasOwnTransparency(const Image& image, const SDL_Surface& surface, int key)
{
    short r = -1, g = -1, b = -1;
    image.getColorKey(r, g, b);
    if (r >= 0)
        return ((r << 16) | (g << 8) | b) != key;
    return SDL_ISPIXELFORMAT_ALPHA(surface.format);
}

// Whether SDL's colour key on `surface` would make exactly the pixels of colour `key` transparent. On
// a palette picture it names one entry, the nearest to the colour: right only when exactly one entry
// has the colour itself.
bool keyIsExact(SDL_Surface& surface, int key)
{
    if (!SDL_ISPIXELFORMAT_INDEXED(surface.format))
        return true;
    const SDL_Palette* palette = SDL_GetSurfacePalette(&surface);
    if (!palette)
        return false;
    const auto r = Uint8(key >> 16), g = Uint8(key >> 8), b = Uint8(key);
    int matches = 0;
    for (int i = 0; i < palette->ncolors; ++i) {
        const SDL_Color& c = palette->colors[i];
        matches += c.r == r && c.g == g && c.b == b;
    }
    return matches == 1;
}

// A 32-bit copy of `source` in which its own transparent pixels and those of colour `key` have
// alpha 0, with `key` as its colour key; null when it cannot be made.
SDL_Surface* transparentCopy(SDL_Surface* source, int key)
{
    // The conversion turns the source's colour key into alpha.
    SDL_Surface* copy = SDL_ConvertSurface(source, SDL_PIXELFORMAT_RGBA32);
    if (!copy)
        return nullptr;
    if (SDL_MUSTLOCK(copy) && !SDL_LockSurface(copy)) {
        SDL_DestroySurface(copy);
        return nullptr;
    }
    const auto r = Uint8(key >> 16), g = Uint8(key >> 8), b = Uint8(key);
    for (int y = 0; y < copy->h; ++y) {
        auto* pixel = static_cast<Uint8*>(copy->pixels) + size_t(y) * size_t(copy->pitch);
        for (int x = 0; x < copy->w; ++x, pixel += 4)
            if (pixel[0] == r && pixel[1] == g && pixel[2] == b)
                pixel[3] = 0;
    }
    if (SDL_MUSTLOCK(copy))
        SDL_UnlockSurface(copy);
    SDL_SetSurfaceBlendMode(copy, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceColorKey(copy, true, SDL_MapSurfaceRGB(copy, r, g, b));
    return copy;
}

// A new image of the image manager showing `imageId` with the colour `key` transparent as well,
// under a name of its own; -1 when a colour key on the picture itself does the job or no copy can be
// made.
int transparentImage(int imageId, int key)
{
    ImageMgr& images = *Main::Instance()->IImageMgr();
    Image* image = images.get(imageId);
    SDL_Surface* surface = image ? image->getSurface() : nullptr;
    if (!surface || (!hasOwnTransparency(*image, *surface, key) && keyIsExact(*surface, key)))
        return -1;
    SDL_Surface* copy = transparentCopy(surface, key);
    if (!copy)
        return -1;
    // A passing name: the caller gives the copy the name it is to keep.
    int copyId = -1;
    for (int n = 0; n < 64 && copyId < 1; ++n)
        copyId = images.create(
            string("tvz_keyed_") + std::to_string(imageId).c_str() + "_" + std::to_string(n).c_str(), kImageVersion);
    Image* made = copyId > 0 ? images.get(copyId) : nullptr;
    if (!made || !made->assignSurface(copy, 1)) {
        SDL_DestroySurface(copy);
        if (made)
            images.close(copyId);
        return -1;
    }
    made->setAlphaMod(image->getAlphaMod());
    return copyId;
}

void keyImage(Image* image, int key)
{
    if (image)
        image->setColorKey(short((key >> 16) & 0xFF), short((key >> 8) & 0xFF), short(key & 0xFF));
}

// The text after the last ".", or empty without one.
string extensionOf(const string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == string::npos ? string() : name.substr(dot + 1);
}

string joinParts(const vector<string>& parts, size_t from)
{
    string out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!out.empty())
            out += '/';
        out += parts[i];
    }
    return out;
}

string directoryOf(const string& path)
{
    string dir;
    Main::Instance()->ITool()->fileGetDir(path, dir);
    return dir;
}
} // namespace

int applyTransparentColour(int imageId, int key)
{
    ImageMgr& images = *Main::Instance()->IImageMgr();
    if (key < 0)
        return imageId;
    const int copyId = transparentImage(imageId, key);
    if (copyId < 1) {
        keyImage(images.get(imageId), key);
        return imageId;
    }
    const string name = images.get(imageId)->getName();
    images.close(imageId);
    images.setName(copyId, name);
    return copyId;
}

void applyTransparentColour(Tile& tile, int key)
{
    ImageMgr& images = *Main::Instance()->IImageMgr();
    if (key < 0)
        return;
    const int copyId = transparentImage(tile.getImage(), key);
    // The Tile object closes its picture and renames the copy after itself.
    if (copyId < 1 || tile.assignImage(copyId, 1) < 0) {
        if (copyId > 0)
            images.close(copyId);
        keyImage(images.get(tile.getImage()), key);
    }
}

TMXImportContext::~TMXImportContext() = default;

string joinPath(const string& dir, const string& rel) { return dir.empty() ? rel : dir + "/" + rel; }

string resolveRelativePath(const string& base, const string& rel)
{
    if (Scene::PIMPL::isAbsolutePath(rel) || base.empty()) {
        string out = rel;
        for (char& c : out)
            if (c == '\\')
                c = '/';
        return out;
    }
    vector<string> parts;
    Scene::PIMPL::splitAndNormalizePath(joinPath(base, rel), parts);
    const bool rooted = isSeparator(base[0]);
    // A rooted path cannot climb above its root.
    size_t from = 0;
    while (rooted && from < parts.size() && parts[from] == "..")
        ++from;
    return (rooted ? "/" : "") + joinParts(parts, from);
}

LogIndentScope::LogIndentScope(Log* log, int indent, const char* prefix)
    : m_log(log)
    , m_prefix(prefix != nullptr)
{
    if (!m_log)
        return;
    if (m_prefix)
        m_log->setPrefix(prefix);
    m_log->pushIndent(indent);
}

LogIndentScope::~LogIndentScope()
{
    if (!m_log)
        return;
    m_log->popIndent();
    if (m_prefix)
        m_log->clearPrefix();
}

string Scene::PIMPL::extractCDCFilename(const string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == string::npos ? path : path.substr(slash + 1);
}

string Scene::PIMPL::buildCDCReference(const string& archivePath, const string& member)
{
    return kCDCPrefix + extractCDCFilename(archivePath) + "/" + member;
}

bool Scene::PIMPL::parseCDCProtocol(const string& ref, string& archive, string& member)
{
    if (ref.size() <= kCDCPrefixLength || ref.compare(0, kCDCPrefixLength, kCDCPrefix) != 0)
        return false;
    const size_t slash = ref.find('/', kCDCPrefixLength);
    if (slash == string::npos)
        return false;
    archive = ref.substr(kCDCPrefixLength, slash - kCDCPrefixLength);
    member = ref.substr(slash + 1);
    return true;
}

bool Scene::PIMPL::isImageFile(const string& name)
{
    const string ext = extensionOf(name);
    return name.find('.') != string::npos && (ext == "png" || ext == "bmp");
}

string Scene::PIMPL::ensureExtension(const string& name, const string& ext, bool force)
{
    const bool has = name.find('.') != string::npos && extensionOf(name) == ext;
    if (has)
        return name;
    // Without force an extension of any kind is kept; only a name without one gets `ext`.
    if (!force && name.find('.') != string::npos)
        return name;
    return name + "." + ext;
}

string Scene::PIMPL::stripImageExtension(const string& name)
{
    return isImageFile(name) ? name.substr(0, name.find_last_of('.')) : name;
}

bool Scene::PIMPL::isAbsolutePath(const string& path)
{
    return !path.empty() && (isSeparator(path[0]) || (path.size() > 1 && path[1] == ':'));
}

void Scene::PIMPL::splitAndNormalizePath(const string& path, vector<string>& parts)
{
    parts.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        const string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty() || parts.back() == "..")
                parts.push_back(part);
            else
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
}

string Scene::PIMPL::makeRelativePath(const string& baseDir, const string& target)
{
    string archive, member;
    if (target.empty() || isAbsolutePath(target) || parseCDCProtocol(target, archive, member))
        return target;
    vector<string> base, goal;
    splitAndNormalizePath(baseDir, base);
    splitAndNormalizePath(target, goal);
    size_t common = 0;
    while (common < base.size() && common < goal.size() && base[common] == goal[common])
        ++common;
    vector<string> out(base.size() - common, "..");
    out.insert(out.end(), goal.begin() + std::ptrdiff_t(common), goal.end());
    const string result = joinParts(out, 0);
    return result.empty() ? "." : result;
}

void Scene::PIMPL::detectSourceMode(const string& ref, const TMXImportContext& ctx, eSceneStorageMode& mode,
    string& archive, string& fileName, string& directory)
{
    string cdcArchive, member;
    if (parseCDCProtocol(ref, cdcArchive, member)) {
        // A reference names the archive by its file name only. The archive the referring document
        // came from is known by its full path; any other is looked for beside the referring document,
        // and taken as written when it is not there.
        if (!ctx.archive.empty() && extractCDCFilename(ctx.archive) == cdcArchive) {
            cdcArchive = ctx.archive;
        } else if (!cdcArchive.empty() && !isAbsolutePath(cdcArchive)) {
            const string base = ctx.storageMode == SSM_CDC ? directoryOf(ctx.archive) : ctx.mapDir;
            const string beside = resolveRelativePath(base, cdcArchive);
            if (beside != cdcArchive && Main::Instance()->ITool()->fileExists(beside))
                cdcArchive = beside;
        }
        mode = SSM_CDC;
        archive = cdcArchive;
        fileName = member;
        directory.clear();
        return;
    }
    if (ctx.storageMode == SSM_CDC) {
        // A member name relative to the member that holds the reference.
        mode = SSM_CDC;
        archive = ctx.archive;
        fileName = ctx.memberDir.empty() ? ref : resolveRelativePath(ctx.memberDir, ref);
        directory.clear();
        return;
    }
    mode = SSM_DISK;
    archive.clear();
    const string refDir = directoryOf(ref);
    // Relative directories are relative to the document holding the reference, not to the game's
    // working directory.
    directory = refDir.empty() ? ctx.mapDir : resolveRelativePath(ctx.mapDir, refDir);
    fileName = extractCDCFilename(ref);
}

void Scene::PIMPL::updateTileSetMetadata(TileSet& set, bool fromTSX, eSceneStorageMode tsxMode,
    eSceneStorageMode imageMode, const string& tsxArchive, const string& tsxDirectory, const string& tsxFileName,
    const string& tsxFallbackName, const string& imageArchive, const string& imageDirectory,
    const string& imageFileName)
{
    if (fromTSX) {
        set.storageMode = tsxMode;
        set.archive = tsxMode == SSM_CDC ? tsxArchive : string();
        set.path = tsxMode == SSM_DISK ? tsxDirectory : string();
        set.fileName = tsxFileName.empty() ? tsxFallbackName : tsxFileName;
        return;
    }
    set.storageMode = imageMode;
    set.archive = imageMode == SSM_CDC ? imageArchive : string();
    set.path = imageMode == SSM_DISK ? imageDirectory : string();
    set.fileName = imageFileName;
}

int Scene::PIMPL::loadResourceAsTile(const string& ref, const TMXImportContext& ctx, const string& tileName,
    int tileWidth, int tileHeight, int colourKey)
{
    Main& main = *Main::Instance();
    ImageMgr& images = *main.IImageMgr();
    TileMgr& tiles = *main.ITileMgr();
    eSceneStorageMode mode = SSM_DISK;
    string archive, fileName, directory;
    detectSourceMode(ref, ctx, mode, archive, fileName, directory);
    const bool image = isImageFile(fileName);

    int imageId = -1;
    if (mode == SSM_CDC) {
        if (!image && tiles.exist(archive, fileName)) {
            const int tileId = tiles.load(archive, fileName);
            if (tileId > 0)
                return tileId;
        }
        imageId = images.load(archive, fileName);
        if (imageId < 0) {
            Internal::logMsg(
                LL_ERROR, image ? kTextImageFromCDC : kTextResourceFromCDC, fileName.c_str(), archive.c_str());
            return -1;
        }
    } else {
        if (!image) {
            Internal::logMsg(LL_ERROR, kTextUnsupportedImage, fileName.c_str());
            return -1;
        }
        const string path = joinPath(directory, fileName);
        imageId = images.loadFromFile(path, "");
        if (imageId < 0) {
            Internal::logMsg(LL_ERROR, kTextImageFile, path.c_str());
            return -1;
        }
    }

    if (!images.get(imageId))
        return -1;
    imageId = applyTransparentColour(imageId, colourKey);
    const int tileId = tiles.create(tileName, kTileVersion);
    Tile* tile = tileId > 0 ? tiles.get(tileId) : nullptr;
    if (!tile) {
        Internal::logMsg(LL_ERROR, kTextCreateTile, tileName.c_str());
        images.close(imageId);
        return -1;
    }
    if (tile->assignImage(imageId, 1) < 0) {
        // Nothing of a failed load stays behind.
        tiles.close(tileId);
        if (images.get(imageId))
            images.close(imageId);
        Internal::logMsg(LL_ERROR, kTextCreateTile, tileName.c_str());
        return -1;
    }
    if (tileWidth > 0 && tileHeight > 0)
        tile->setOffset(1, tileWidth, tileHeight);
    else
        tile->setOffset(0, -1, -1);
    return tileId;
}

} // namespace Tolvanex
