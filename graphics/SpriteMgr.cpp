// Sprites and the sprite manager.
#include "graphics/SpritePrivate.h"

#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Timer.h"
#include "Tool.h"
#include "graphics/GFXPrivate.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"
#include "graphics/ResourcePattern.h"

#include <SDL3/SDL_pixels.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {
// Prefix for the manager's own messages; the destructor passes it with the open count to
// warnLeftOpen.
constexpr const char* kTag = "[SpriteMgr]";
constexpr const char* kTextNameInUse
    = "\n[SpriteMgr] Warning: couldn't create new sprite '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion
    = "\n[SpriteMgr] Warning: requested sprite version '%d' has not a valid loader.\n";
constexpr const char* kTextRenameInUse
    = "\n[SpriteMgr] Warning: couldn't modify the sprite name to '%s' as it is already in use.\n";
constexpr const char* kTextLoadFailed = "\n[SpriteMgr] Warning: couldn't load '%s|%s' sprite.\n";
constexpr const char* kTextForceClose = "[SpriteMgr] Warning: Force closing %d stuck sprites.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Sprite allocation.";
constexpr int kSpriteBadName = -511;
constexpr int kSpriteNameInUse = -255;
constexpr int kSpriteBadVersion = -240;
constexpr int kSpriteStoreFailed = -254;
constexpr int kSpriteRenameInUse = -254;
constexpr int kSpriteTableOutOfMemory = -1516;
// Returned by assignImage when the sheet was attached but could not be cut into frames.
constexpr int kSpriteCutFailed = -1;
// Returned by draw when there is no current animation or the current frame is negative.
constexpr int kSpriteNothingToDraw = -1;
// Returned by draw for a sprite without a sheet; the drawn position has still been updated by
// then.
constexpr int kSpriteNoSheet = -254;
constexpr int kInfoIndent = 2;
// Smallest scale renderEx passes on: a zero, negative or NaN scale is replaced by it.
constexpr float kMinScale = 0.001f;
// Frame times past this are shown "forever": a tiny speed must not overflow the conversion.
constexpr float kMaxFrameMs = 4294967295.0f;
// Settings createVersioned uses for a new sprite: the accepted version, the warning and
// out-of-memory texts, and the codes create returns on a bad name, a name in use, a bad version or
// a failed store.
constexpr PIMPL_M::VersionedKind kKind { kSpriteVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory,
    kSpriteBadName, kSpriteNameInUse, kSpriteBadVersion, kSpriteStoreFailed };

// Block fields.
constexpr uint32_t kOffFrameWidth = 4;
// Byte offsets into a stored sprite block, read by readSprite and written by writeSprite; the
// animation records follow at kSpriteBlockHeaderBytes.
constexpr uint32_t kOffFrameHeight = 8;
constexpr uint32_t kOffLogicX = 32;
constexpr uint32_t kOffLogicY = 36;
constexpr uint32_t kOffSpeed = 40;
constexpr uint32_t kOffCount = 44;
constexpr uint32_t kOffImageName = 48;

// Parallel tables: kStateWords[i] names kStateGroups[i] in info output and groupIndex gives the
// shared index, so both must keep the same order and length.
constexpr int kStateGroups[]
    = { SS_DOWNLEFT, SS_UPRIGHT, SS_UPLEFT, SS_RIGHT, SS_LEFT, SS_DOWN, SS_UP, SS_NORMAL, SS_DOWNRIGHT };
constexpr const char* kStateWords[]
    = { "Down-Left", "Up-Right", "Up-Left", "Right", "Left", "Down", "Up", "Normal", "Down-Right" };

// Index of a state group in kStateGroups, -1 for a byte that names none.
int groupIndex(int group)
{
    // A linear scan over nine entries, returning the first match.
    for (int i = 0; i < int(std::size(kStateGroups)); ++i) {
        if (kStateGroups[i] == group)
            return i;
    }
    return -1;
}

// Names an animation type for info; any other value, such as an unchecked byte from a stored
// block, prints as Unknown.
const char* typeWord(int type)
{
    switch (type) {
    case ST_LOOP:
        return "Loop";
    case ST_PINGPONG:
        return "Ping-Pong";
    case ST_ONESHOT:
        return "One Shot";
    case ST_ONESHOTREVERSE:
        return "One Shot Reverse";
    case ST_RANDOM:
        return "Random";
    default:
        return "Unknown";
    }
}

// Valid only for objects the sprite manager created as Sprite; the cast is not checked.
Sprite::PIMPL& spriteOf(ObjectBase* object) { return static_cast<Sprite*>(object)->impl(); }

// A pixel of the sheet counts as empty when it is fully transparent or has the colour key's colour.
class EmptyTest
{
public:
    // Format details and palette are looked up once here and reused for every pixel tested.
    explicit EmptyTest(SDL_Surface* surface)
        : m_surface(surface)
        , m_details(SDL_GetPixelFormatDetails(surface->format))
        , m_palette(SDL_GetSurfacePalette(surface))
    {
        // SDL_GetSurfaceColorKey reports whether the surface has a colour key; only then is the
        // key split into RGB for comparison.
        Uint32 key = 0;
        m_keyed = SDL_GetSurfaceColorKey(surface, &key);
        if (m_keyed)
            SDL_GetRGB(key, m_details, m_palette, &m_keyR, &m_keyG, &m_keyB);
    }
    // Without format details pixels cannot be decoded, so cut gives up instead of scanning.
    bool usable() const { return m_details != nullptr; }

    // Tests one frame cell pixel by pixel and stops at the first visible one; the caller must hold
    // the surface lock and keep the cell inside the surface.
    bool cellEmpty(int x0, int y0, int width, int height) const
    {
        for (int y = y0; y < y0 + height; ++y) {
            for (int x = x0; x < x0 + width; ++x) {
                const Uint32 pixel = Internal::getSurfacePixel(float(x), float(y), m_surface);
                Uint8 r = 0, g = 0, b = 0, a = 0;
                SDL_GetRGBA(pixel, m_details, m_palette, &r, &g, &b, &a);
                if (a == 0)
                    continue;
                // The key is compared on colour only, so a pixel with the key's colour counts as
                // empty whatever its alpha.
                if (m_keyed && r == m_keyR && g == m_keyG && b == m_keyB)
                    continue;
                return false;
            }
        }
        return true;
    }

private:
    SDL_Surface* m_surface;
    const SDL_PixelFormatDetails* m_details;
    SDL_Palette* m_palette;
    bool m_keyed = false;
    Uint8 m_keyR = 0, m_keyG = 0, m_keyB = 0;
};

// Trims one row of cells: the first run of visible cells gives the range; a row without any
// visible cell plays all of them.
void scanRow(const EmptyTest& test, SPRITEv1_Animation& record, int row, int columns, int width, int height)
{
    // Never more cells than a record can hold, however wide the sheet is.
    const int cells = std::min(columns, kSpriteMaxFrames);
    int count = 0, first = 0, last = 0;
    bool visibleSeen = false;
    // Trace: cells empty, full, full, empty give frameCount 3, firstFrame 1, lastFrame 2; the
    // leading empty cell still counts as a frame, and cells after the first gap are not scanned.
    for (int k = 0; k < cells; ++k) {
        const bool empty = test.cellEmpty(k * width, row * height, width, height);
        if (empty && visibleSeen)
            break;
        ++count;
        if (!empty && !visibleSeen) {
            visibleSeen = true;
            first = k;
        }
        last = k;
    }
    // When every cell is empty the loop runs to the end: frameCount is cells, firstFrame 0 and
    // lastFrame cells - 1.
    record.frameCount = uint8_t(count);
    record.firstFrame = uint8_t(first);
    record.lastFrame = uint8_t(last);
}

// --- Resource kind ----------------------------------------------------------------------------

ResourcePIMPL* resourceOf(ObjectBase* object) { return &spriteOf(object); }

// Gives a child the parent's frame geometry, positions, speed and playback state; the child points
// at the parent's animation table instead of owning a copy.
void copySprite(ResourcePIMPL& toBase, const ResourcePIMPL& fromBase)
{
    auto& to = static_cast<Sprite::PIMPL&>(toBase);
    const auto& from = static_cast<const Sprite::PIMPL&>(fromBase);
    to.frameWidth = from.frameWidth;
    to.frameHeight = from.frameHeight;
    to.interpolation = from.interpolation;
    to.drawnX = from.drawnX;
    to.drawnY = from.drawnY;
    to.logicX = from.logicX;
    to.logicY = from.logicY;
    to.speed = from.speed;
    to.status = from.status;
    to.animationCount = from.animationCount;
    to.animations = from.animations; // shared with the root, never freed by the child
    to.currentAnimation = from.currentAnimation;
    to.currentFrame = from.currentFrame;
    // The child gets its own ping-pong direction and an unset step time, so its timing starts on
    // its first update.
    to.direction = +1;
    to.lastStepMs = 0;
}

// Header plus one record per animation; a negative count is taken as zero so the product cannot
// wrap.
uint32_t spriteBlockBytes(const ResourcePIMPL& resource)
{
    const auto& sprite = static_cast<const Sprite::PIMPL&>(resource);
    return kSpriteBlockHeaderBytes + kSpriteRecordBytes * uint32_t(std::max(sprite.animationCount, 0));
}

// Lays out the header fields, then the animation table, in a block sized by spriteBlockBytes;
// speed goes in as its raw float bytes and records are copied byte for byte.
int writeSprite(const ResourcePIMPL& resource, uint8_t* block)
{
    const auto& sprite = static_cast<const Sprite::PIMPL&>(resource);
    putU32(block + kOffFrameWidth, uint32_t(sprite.frameWidth));
    putU32(block + kOffFrameHeight, uint32_t(sprite.frameHeight));
    putU32(block + kOffLogicX, uint32_t(storedPosition(sprite.logicX)));
    putU32(block + kOffLogicY, uint32_t(storedPosition(sprite.logicY)));
    std::memcpy(block + kOffSpeed, &sprite.speed, sizeof(float));
    putU32(block + kOffCount, uint32_t(sprite.animationCount));
    // With no animations the block ends after the header.
    if (sprite.animationCount > 0)
        std::memcpy(
            block + kSpriteBlockHeaderBytes, sprite.animations, size_t(sprite.animationCount) * kSpriteRecordBytes);
    return 0;
}

// A record read from outside: its range must lie inside its frames, and a row holds at most 123.
bool recordSound(const SPRITEv1_Animation& record)
{
    // frameCount is checked against 1 and kSpriteMaxFrames and each end of the range against
    // frameCount; firstFrame may lie after lastFrame.
    return record.frameCount >= 1 && record.frameCount <= kSpriteMaxFrames && record.firstFrame < record.frameCount
        && record.lastFrame < record.frameCount;
}

// A float field that converts to int without undefined behaviour.
float storedCoordinate(const uint8_t* at) { return float(int32_t(getU32(at))); }

// Checks the whole block before touching the sprite, so a bad count or record returns
// RES_BAD_BLOCK with the sprite unchanged.
int readSprite(ResourcePIMPL& resource, const uint8_t* block, uint32_t length)
{
    auto& sprite = static_cast<Sprite::PIMPL&>(resource);
    const int32_t count = int32_t(getU32(block + kOffCount));
    // The size is summed in 64 bits: with 32 bits a huge count times the record size could wrap
    // and pass the length test.
    if (count <= 0 || uint64_t(kSpriteBlockHeaderBytes) + uint64_t(count) * kSpriteRecordBytes > length)
        return RES_BAD_BLOCK;
    const auto* records = reinterpret_cast<const SPRITEv1_Animation*>(block + kSpriteBlockHeaderBytes);
    for (int32_t i = 0; i < count; ++i) {
        SPRITEv1_Animation record;
        // Each record is copied out before it is checked, so the check does not depend on the
        // block's alignment.
        std::memcpy(&record, block + kSpriteBlockHeaderBytes + size_t(i) * kSpriteRecordBytes, kSpriteRecordBytes);
        if (!recordSound(record))
            return RES_BAD_BLOCK;
    }
    // Frame sizes are clamped to at least 1, so finishSpriteLoad can divide by them.
    sprite.frameWidth = std::max(int32_t(getU32(block + kOffFrameWidth)), 1);
    sprite.frameHeight = std::max(int32_t(getU32(block + kOffFrameHeight)), 1);
    // Previous, logic and drawn positions start equal, so an interpolated draw before the first
    // move shows no jump.
    sprite.logicX = sprite.previousX = sprite.drawnX = storedCoordinate(block + kOffLogicX);
    sprite.logicY = sprite.previousY = sprite.drawnY = storedCoordinate(block + kOffLogicY);
    float speed = 0;
    std::memcpy(&speed, block + kOffSpeed, sizeof(float));
    // A NaN, infinite, zero or negative stored speed becomes 1, keeping the division in step
    // finite.
    sprite.speed = std::isfinite(speed) && speed > 0 ? speed : 1.0f;
    // Allocated only after every check passed; if it fails the sprite keeps no table and
    // kSpriteTableOutOfMemory is returned.
    auto* table = new (std::nothrow) SPRITEv1_Animation[size_t(count)];
    if (!table)
        return kSpriteTableOutOfMemory;
    std::memcpy(static_cast<void*>(table), records, size_t(count) * kSpriteRecordBytes);
    sprite.animations = table; // owned from here: closing the half-loaded sprite frees it
    sprite.animationCount = count;
    return 0;
}

// The records were taken as stored: every one must fit the sheet it came with, so that no frame
// ever draws or tests pixels outside it.
int finishSpriteLoad(ResourcePIMPL& resource)
{
    // Runs once the sheet is attached: its surface size tells how many cells the stored records
    // may use.
    auto& sprite = static_cast<Sprite::PIMPL&>(resource);
    ImageMgr* images = Internal::imageManager();
    Image* sheet = images ? images->get(sprite.imageId) : nullptr;
    if (!sheet || !sheet->getSurface())
        return RES_IMAGE_NO_SURFACE;
    // Example: a 256x96 sheet with 32x32 frames gives 8 columns and 3 rows, so four records, or
    // one record with frameCount 9, are rejected.
    const int columns = sheet->getWidth() / sprite.frameWidth;
    const int rows = sheet->getHeight() / sprite.frameHeight;
    if (sprite.animationCount > rows)
        return RES_BAD_BLOCK;
    for (int i = 0; i < sprite.animationCount; ++i) {
        if (sprite.animations[i].frameCount > columns)
            return RES_BAD_BLOCK;
    }
    // Playback starts at the first record's firstFrame with status 1, the value step treats as
    // running.
    sprite.currentAnimation = sprite.animations;
    sprite.currentFrame = sprite.animations->firstFrame;
    sprite.status = 1;
    return 0;
}

// The description the shared resource helpers use for sprites: tags, temporary names, header size,
// image-name offset, two error codes and the callbacks above, one slot left empty.
const ResourceKind kSpriteKind { kSpriteClassCode, "#S_", "TVZ_SPRITE", kTextLoadFailed, "SpriteForkTmp",
    "tmp_sprite_image_%06u", kSpriteBlockHeaderBytes, kOffImageName, -254, -253, resourceOf, copySprite, writeSprite,
    readSprite, nullptr, spriteBlockBytes, finishSpriteLoad };

} // namespace

// --- Sprite private part ------------------------------------------------------------------------

Sprite::PIMPL::~PIMPL()
{
    // A shareCount of 0 marks a child, whose table belongs to its root (see copySprite); only
    // roots free it.
    if (shareCount != 0)
        delete[] animations;
    animations = nullptr;
}

// Resolves an animation argument: -1 is the current one when allowed, values up to
// kSpriteMaxStateIndex are table indices, larger ones are matched as state codes with the first
// match winning; an index at or past animationCount gives null.
SPRITEv1_Animation* Sprite::PIMPL::find(int anim, bool currentAllowed) const
{
    if (anim == -1 && currentAllowed)
        return currentAnimation;
    if (anim < 0 || !animations)
        return nullptr;
    if (anim <= kSpriteMaxStateIndex)
        return anim < animationCount ? animations + anim : nullptr;
    for (int i = 0; i < animationCount; ++i) {
        if (animations[i].stateCode == anim)
            return animations + i;
    }
    return nullptr;
}

// Rebuilds the table for a new frame size, one record per row of cells, each trimmed by its
// pixels; any failure before the swap leaves the sprite as it was.
bool Sprite::PIMPL::cut(int width, int height)
{
    // A parent's children use its table: a new one would leave them with freed records.
    if (shareCount == 0 || shareCount > 1 || imageId == -1)
        return false;
    ImageMgr* images = Internal::imageManager();
    Image* sheet = images ? images->get(imageId) : nullptr;
    if (!sheet)
        return false;
    // An unchanged size is accepted without rescanning; assignImage zeroes the size to force a
    // rescan.
    if (width == frameWidth && height == frameHeight)
        return true;
    // Only the current record layout can be rebuilt.
    if (version != int(kSpriteVersion))
        return false;
    width = std::max(width, 1);
    height = std::max(height, 1);
    SDL_Surface* surface = sheet->getSurface();
    if (!surface)
        return false;
    // Example: a 256x64 sheet cut 32x32 gives 8 columns and 2 rows; a frame wider or taller than
    // the sheet gives 0 and fails.
    const int columns = surface->w / width;
    const int rows = surface->h / height;
    if (columns == 0 || rows == 0)
        return false;
    EmptyTest test(surface);
    if (!test.usable())
        return false;
    auto* table = new (std::nothrow) SPRITEv1_Animation[size_t(rows)];
    if (!table)
        return false;
    // Pixels are read only under the lock; if it fails the new table is freed and nothing has
    // changed yet.
    Internal::SurfaceLock lock(surface);
    if (!lock.locked()) {
        delete[] table;
        return false;
    }
    // From here on the cut cannot fail: frame size, table and current animation change together.
    frameWidth = width;
    frameHeight = height;
    // Each row first gets a state code counting up from SS_NORMAL; rows that existed before then
    // take their old record instead.
    for (int r = 0; r < rows; ++r)
        table[r].stateCode = uint16_t(SS_NORMAL + r);
    // Types, hot spots, state codes and frame times survive a re-cut.
    const int kept = std::min(animationCount, rows);
    if (animations && kept > 0)
        std::memcpy(static_cast<void*>(table), animations, size_t(kept) * kSpriteRecordBytes);
    delete[] animations;
    animations = table;
    animationCount = rows;
    // Frame counts and ranges are recomputed for every row, kept ones too, since the cells moved.
    for (int r = 0; r < rows; ++r)
        scanRow(test, table[r], r, columns, width, height);
    // Playback restarts at row 0, since the old current pointer pointed into the freed table.
    currentAnimation = animations;
    currentFrame = animations->firstFrame;
    return true;
}

// Advances at most one frame per call, once the current frame's time divided by speed has passed
// since the last step.
void Sprite::PIMPL::step(uint64_t nowMs)
{
    // A zero stamp means timing was reset: the first call only records the time, so the frame
    // shown gets its full time; this happens even when paused.
    if (lastStepMs == 0)
        lastStepMs = nowMs;
    if (status != 1)
        return;
    const SPRITEv1_Animation& anim = *currentAnimation;
    // Example: a 100 ms frame at speed 2 lasts 50 ms; with lastStepMs 1000 the frame changes only
    // on a call with now above 1050.
    const float frameMs = std::min(float(anim.frameTimeMs[currentFrame]) / speed, kMaxFrameMs);
    if (lastStepMs + uint64_t(frameMs) >= nowMs)
        return;
    lastStepMs = nowMs;
    const int first = anim.firstFrame;
    const int last = anim.lastFrame;
    switch (anim.type) {
    case ST_LOOP:
        // After lastFrame it wraps to firstFrame; a frame already past lastFrame also wraps on its
        // next step.
        currentFrame = currentFrame < last ? currentFrame + 1 : first;
        break;
    case ST_PINGPONG: {
        // Bounded by the range whichever way round it was set; a one-frame range stands still.
        const int low = std::min(first, last);
        const int high = std::max(first, last);
        if (low == high) {
            currentFrame = low;
            break;
        }
        // Example: range 2..5 at frame 5 moving +1 reaches 6, so it turns to 4 and moves -1; at 2
        // moving -1 it reaches 1 and turns to 3.
        currentFrame += direction;
        if (currentFrame < low) {
            currentFrame = low + 1;
            direction = +1;
        } else if (currentFrame > high) {
            currentFrame = high - 1;
            direction = -1;
        }
        break;
    }
    // One-shots stop at their far end and stay there; status reports finished on that frame.
    case ST_ONESHOT:
        if (currentFrame < last)
            ++currentFrame;
        break;
    case ST_ONESHOTREVERSE:
        if (currentFrame > first)
            --currentFrame;
        break;
    case ST_RANDOM:
        // Example: range 1..4 takes randMWC % 4, so any of frames 1 to 4 may come, the current one
        // included; without a tool box it shows firstFrame.
        if (last > first) {
            Tool* tool = Internal::toolBox();
            currentFrame = first + int((tool ? tool->randMWC() : 0u) % unsigned(last - first + 1));
        } else {
            currentFrame = first;
        }
        break;
    default:
        break;
    }
}

// Gives the sheet's surface and the current frame's cell: column currentFrame, row of the current
// animation, or row 0 when the index is negative.
bool Sprite::PIMPL::getCurrentFrameImage(SDL_Rect* rect, SDL_Surface** surface) const
{
    if (!rect || !surface || imageId == -1 || !currentAnimation)
        return false;
    ImageMgr* images = Internal::imageManager();
    Image* sheet = images ? images->get(imageId) : nullptr;
    if (!sheet)
        return false;
    *surface = sheet->getSurface();
    if (!*surface)
        return false;
    const int index = currentIndex();
    rect->x = frameWidth * currentFrame;
    rect->y = frameHeight * (index >= 0 ? index : 0);
    rect->w = frameWidth;
    rect->h = frameHeight;
    return true;
}

// Works out the drawn position, then draws the current cell anchored by the animation's hot spot
// and scaled; extended selects renderEx with angle, centre and flip.
int Sprite::PIMPL::draw(
    float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target, bool extended)
{
    if (!currentAnimation || currentFrame < 0)
        return kSpriteNothingToDraw;
    if (interpolation) {
        // Blends by the main loop's logic time: f 0.25, previous 10 and logic 20 give 12.5;
        // without Main, f is 0 and the previous position is shown.
        const float f = Main::isInit() ? Main::Instance()->getLogicTime() : 0.0f;
        drawnX = f * logicX + (1.0f - f) * previousX;
        drawnY = f * logicY + (1.0f - f) * previousY;
    } else {
        drawnX = logicX;
        drawnY = logicY;
    }
    if (imageId == -1)
        return kSpriteNoSheet;
    ImageMgr* images = Internal::imageManager();
    Image* sheet = images ? images->get(imageId) : nullptr;
    if (!sheet)
        return RES_NOT_FOUND;
    // Column from currentFrame, row from currentIndex: with 32x32 frames, frame 3 of animation 1
    // is the cell at (96,32).
    SDL_FRect source { float(frameWidth * currentFrame), float(frameHeight * currentIndex()), float(frameWidth),
        float(frameHeight) };
    // The position is floored to whole pixels and the hot spot is scaled with the frame: hot spot
    // x 16 at scale 2 puts the left edge 32 pixels left of the sprite's x.
    SDL_FRect destination { std::floor(drawnX) - scaleX * float(currentAnimation->hotSpotX),
        std::floor(drawnY) - scaleY * float(currentAnimation->hotSpotY), float(frameWidth) * scaleX,
        float(frameHeight) * scaleY };
    if (extended)
        sheet->renderEx(angle, center, flip, target, &source, &destination);
    else
        sheet->render(target, &source, &destination);
    return 0;
}

// --- Sprite -------------------------------------------------------------------------------------

Sprite::Sprite(uint32_t id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    // The constructor cannot report failure, so a failed allocation ends in fatalError.
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Sprite::~Sprite() { delete m_priv; }

// Attaches a sheet through resourceAssignImage, then cuts it; the frame size is read before,
// because a first sheet starts as the whole image while a later sheet keeps the current size.
int Sprite::assignImage(int imageId, int own)
{
    PIMPL& p = *m_priv;
    // Taken before resourceAssignImage changes imageId: reassigning the current sheet keeps the
    // table as it is.
    const bool same = p.imageId != -1 && p.imageId == imageId;
    int width = p.frameWidth, height = p.frameHeight;
    if (p.imageId == -1) {
        // A first sheet is one frame, the whole image, until it is cut finer.
        ImageMgr* images = Internal::imageManager();
        if (Image* image = images ? images->get(imageId) : nullptr) {
            width = image->getWidth();
            height = image->getHeight();
        }
    }
    // Any nonzero code from the shared helper is returned unchanged.
    if (const int code = resourceAssignImage(p, imageId, own, kSpriteKind))
        return code;
    if (same)
        return 0;
    p.frameWidth = p.frameHeight = 0; // so that the cut is not skipped for an unchanged size
    return p.cut(width, height) ? 0 : kSpriteCutFailed;
}

int Sprite::getImage() const { return m_priv->imageId; }

// Follows cut: false for children, for roots with children, without a sheet, or when the size does
// not fit the sheet.
bool Sprite::setOffset(int frameWidth, int frameHeight) { return m_priv->cut(frameWidth, frameHeight); }

// Null outputs are skipped; it always returns true.
bool Sprite::getOffset(int* frameWidth, int* frameHeight) const
{
    if (frameWidth)
        *frameWidth = m_priv->frameWidth;
    if (frameHeight)
        *frameHeight = m_priv->frameHeight;
    return true;
}

// Status 2 stops step from advancing; resume sets 1 again. Neither resets the step time, so after
// a long pause the next step comes at once.
bool Sprite::pause()
{
    m_priv->status = 2;
    return true;
}

bool Sprite::resume()
{
    m_priv->status = 1;
    return true;
}

// A one-shot on its end frame reports kSpriteFinished whether it is paused or running.
int Sprite::status() const
{
    const PIMPL& p = *m_priv;
    if (!p.currentAnimation)
        return kSpriteNoAnimation;
    const SPRITEv1_Animation& anim = *p.currentAnimation;
    if ((anim.type == ST_ONESHOT && p.currentFrame == anim.lastFrame)
        || (anim.type == ST_ONESHOTREVERSE && p.currentFrame == anim.firstFrame))
        return kSpriteFinished;
    return p.status;
}

// Rejects NaN, infinity, zero and negatives, so step never divides by zero or gets a NaN frame
// time.
bool Sprite::setSpeed(float speed)
{
    if (!std::isfinite(speed) || !(speed > 0.0f))
        return false;
    m_priv->speed = speed;
    return true;
}

int Sprite::getAnimCount() const { return m_priv->animationCount; }

int Sprite::getAnimCurrent() const { return m_priv->currentIndex(); }

// Selects by index or state code; -1 is not accepted here.
bool Sprite::selectAnim(int anim)
{
    PIMPL& p = *m_priv;
    SPRITEv1_Animation* chosen = p.find(anim, false);
    if (!chosen)
        return false;
    // Reselecting the current animation only matters for a finished one-shot, which is rewound;
    // otherwise nothing changes and timing goes on.
    if (chosen == p.currentAnimation) {
        if (chosen->type == ST_ONESHOT && p.currentFrame == chosen->lastFrame)
            p.currentFrame = chosen->firstFrame;
        else if (chosen->type == ST_ONESHOTREVERSE && p.currentFrame == chosen->firstFrame)
            p.currentFrame = chosen->lastFrame;
        else
            return true;
    } else {
        // Switching keeps the frame number when it lies in the new range, so rows laid out alike
        // keep their step; one-shots start at their starting end.
        p.currentAnimation = chosen;
        if (chosen->type == ST_ONESHOT)
            p.currentFrame = chosen->firstFrame;
        else if (chosen->type == ST_ONESHOTREVERSE)
            p.currentFrame = chosen->lastFrame;
        else if (p.currentFrame < chosen->firstFrame || p.currentFrame > chosen->lastFrame)
            p.currentFrame = chosen->firstFrame;
    }
    // Timing and ping-pong direction restart, so the chosen frame gets its full time.
    p.lastStepMs = 0;
    p.direction = +1;
    return true;
}

// Children (shareCount 0) cannot change the shared table, and -1 is not accepted.
bool Sprite::setAnimType(int anim, eSpriteType type)
{
    SPRITEv1_Animation* record = m_priv->shareCount != 0 ? m_priv->find(anim, false) : nullptr;
    if (!record)
        return false;
    record->type = uint8_t(type);
    return true;
}

bool Sprite::getAnimType(int anim, eSpriteType* type) const
{
    const SPRITEv1_Animation* record = m_priv->find(anim, true);
    if (!record)
        return false;
    if (type)
        *type = eSpriteType(record->type);
    return true;
}

bool Sprite::setAnimState(int anim, int state)
{
    SPRITEv1_Animation* record = m_priv->shareCount != 0 ? m_priv->find(anim, false) : nullptr;
    // Only the high byte is checked against the known groups; the low byte may be any value.
    if (!record || groupIndex(state & 0xFF00) < 0)
        return false;
    record->stateCode = uint16_t(state & 0xFFFF);
    return true;
}

bool Sprite::getAnimState(int anim, int* state) const
{
    const SPRITEv1_Animation* record = m_priv->find(anim, true);
    if (!record)
        return false;
    if (state)
        *state = record->stateCode;
    return true;
}

// Renumbers low bytes in table order within each group, from 0 up; state -1 covers every group,
// otherwise only the group of state's high byte. Example: three SS_UP records become SS_UP|0,
// SS_UP|1, SS_UP|2.
bool Sprite::orderAnimState(int state)
{
    PIMPL& p = *m_priv;
    // Children and sprites without a table have nothing to renumber but still get true.
    if (p.shareCount == 0 || !p.animations)
        return true;
    int counters[std::size(kStateGroups)] = {};
    for (int i = 0; i < p.animationCount; ++i) {
        SPRITEv1_Animation& record = p.animations[i];
        const int group = record.stateCode & 0xFF00;
        if (state != -1 && group != (state & 0xFF00))
            continue;
        const int slot = groupIndex(group);
        if (slot < 0)
            continue;
        const int code = group | counters[slot];
        // A counter past 255 would spill into the high byte, so such records keep their old code
        // while the counter still grows.
        if ((code & 0xFF00) == group)
            record.stateCode = uint16_t(code);
        ++counters[slot];
    }
    return true;
}

bool Sprite::setAnimHotSpot(int anim, int x, int y)
{
    PIMPL& p = *m_priv;
    SPRITEv1_Animation* record = p.shareCount != 0 ? p.find(anim, false) : nullptr;
    if (!record)
        return false;
    // A helper resolves against the frame; any other value must fit the record's 16 bits.
    auto resolve = [](int value, int size, int16_t& out) {
        // Example: PH_CENTER on a 33-wide frame gives 16, PH_SIZE gives 33; the result is fixed
        // and not updated by a later cut.
        if (value == int(PH_CENTER))
            value = size / 2;
        else if (value == int(PH_SIZE))
            value = size;
        if (value < INT16_MIN || value > INT16_MAX)
            return false;
        out = int16_t(value);
        return true;
    };
    int16_t hotX = 0, hotY = 0;
    // Nothing is written unless both values resolve.
    if (!resolve(x, p.frameWidth, hotX) || !resolve(y, p.frameHeight, hotY))
        return false;
    record->hotSpotX = hotX;
    record->hotSpotY = hotY;
    return true;
}

bool Sprite::getAnimHotSpot(int anim, int* x, int* y) const
{
    const SPRITEv1_Animation* record = m_priv->find(anim, true);
    if (!record)
        return false;
    if (x)
        *x = record->hotSpotX;
    if (y)
        *y = record->hotSpotY;
    return true;
}

bool Sprite::setAnimRange(int anim, int first, int last)
{
    SPRITEv1_Animation* record = m_priv->shareCount != 0 ? m_priv->find(anim, false) : nullptr;
    if (!record)
        return false;
    // -1 leaves that end as it is; a given end must be below frameCount, and first may end up
    // after last, which ping-pong handles through its min and max.
    if (first != -1) {
        if (first < 0 || first >= record->frameCount)
            return false;
        record->firstFrame = uint8_t(first);
    }
    if (last != -1) {
        if (last < 0 || last >= record->frameCount)
            return false;
        record->lastFrame = uint8_t(last);
    }
    return true;
}

bool Sprite::getAnimRange(int anim, int* first, int* last) const
{
    const SPRITEv1_Animation* record = m_priv->find(anim, true);
    if (!record)
        return false;
    if (first)
        *first = record->firstFrame;
    if (last)
        *last = record->lastFrame;
    return true;
}

// -1 gives the current animation; an unknown one gives RES_NOT_FOUND.
int Sprite::getFrameCount(int anim) const
{
    const SPRITEv1_Animation* record = m_priv->find(anim, true);
    return record ? int(record->frameCount) : int(RES_NOT_FOUND);
}

int Sprite::getFrameCurrent() const { return m_priv->currentFrame; }

// Any frame below frameCount is allowed, even outside first..last; the step time is not reset.
bool Sprite::selectFrame(int anim, int frame)
{
    PIMPL& p = *m_priv;
    SPRITEv1_Animation* record = p.find(anim, false);
    if (!record || frame < 0 || frame >= record->frameCount)
        return false;
    p.currentAnimation = record;
    p.currentFrame = frame;
    return true;
}

bool Sprite::setFrameTime(int anim, int frame, unsigned short ms)
{
    SPRITEv1_Animation* record = m_priv->shareCount != 0 ? m_priv->find(anim, false) : nullptr;
    if (!record)
        return false;
    // -1 sets every frame from firstFrame to lastFrame; a single frame must lie in that range.
    // With firstFrame after lastFrame, -1 sets none.
    if (frame == -1) {
        for (int f = record->firstFrame; f <= record->lastFrame; ++f)
            record->frameTimeMs[f] = ms;
        return true;
    }
    if (frame < record->firstFrame || frame > record->lastFrame)
        return false;
    record->frameTimeMs[frame] = ms;
    return true;
}

bool Sprite::getFrameTime(int anim, int frame, unsigned short* ms) const
{
    const SPRITEv1_Animation* record = m_priv->find(anim, true);
    if (!record)
        return false;
    // -1 reads the first frame of the range.
    if (frame == -1)
        frame = record->firstFrame;
    if (frame < record->firstFrame || frame > record->lastFrame)
        return false;
    if (ms)
        *ms = record->frameTimeMs[frame];
    return true;
}

// A mode below 1 places the sprite at once with interpolation off; otherwise the old logic
// position becomes the previous one and draw blends from it.
bool Sprite::setPosition(float x, float y, int mode)
{
    PIMPL& p = *m_priv;
    if (mode < 1) {
        p.logicX = p.drawnX = x;
        p.logicY = p.drawnY = y;
        p.interpolation = false;
    } else {
        p.previousX = p.logicX;
        p.previousY = p.logicY;
        p.logicX = x;
        p.logicY = y;
        p.interpolation = true;
    }
    return true;
}

float Sprite::getX() const { return m_priv->logicX; }

float Sprite::getY() const { return m_priv->logicY; }

int Sprite::render(int target) { return m_priv->draw(1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, target, false); }

int Sprite::renderEx(float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target)
{
    // Non-positive and NaN scales both fail the test and become kMinScale.
    scaleX = scaleX > 0.0f ? scaleX : kMinScale;
    scaleY = scaleY > 0.0f ? scaleY : kMinScale;
    return m_priv->draw(scaleX, scaleY, angle, center, flip, target, true);
}

int Sprite::save(int archiveId, const string& name)
{
    // Saving goes through the manager owned by Main; before Main is set up there is none and
    // RES_NOT_FOUND is returned.
    SpriteMgr* sprites = Main::isInit() ? Main::Instance()->ISpriteMgr() : nullptr;
    if (!sprites)
        return RES_NOT_FOUND;
    return resourceSave(sprites->impl(), *m_priv, archiveId, name, kSpriteKind);
}

int Sprite::save(const string& archivePath, const string& name)
{
    SpriteMgr* sprites = Main::isInit() ? Main::Instance()->ISpriteMgr() : nullptr;
    if (!sprites)
        return RES_NOT_FOUND;
    return resourceSave(sprites->impl(), *m_priv, archivePath, name, kSpriteKind);
}

// Writes the sprite's state to the default log; without a log it writes nothing but still returns
// true.
bool Sprite::info(int mode)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Sprite id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    // The version is printed divided by ten: a stored 12 prints '1.2'.
    log->msg(LL_INFO, "Version '%.1f' - %s\n", p.version / 10.0, resourceSharingText(p).c_str());
    log->msg(LL_INFO, "Logic (%.1f,%.1f) and graphic (%.1f,%.1f) positions - Interpolation '%s'\n", double(p.logicX),
        double(p.logicY), double(p.drawnX), double(p.drawnY), p.interpolation ? "Yes" : "No");
    char image[32];
    if (p.imageId != -1)
        std::snprintf(image, sizeof image, "Image id  %#6x", unsigned(p.imageId));
    else
        std::snprintf(image, sizeof image, "Image not assigned");
    log->msg(LL_INFO, "%s - Frame size %dx%d - Animation is '%s' - Speed '%.1f'\n", image, p.frameWidth, p.frameHeight,
        p.status == 1 ? "enabled" : "paused", double(p.speed));
    log->msg(LL_INFO, "Number of animations %d - Current animation %d - Current frame %d\n", p.animationCount,
        p.currentIndex(), p.currentFrame);
    log->pushIndent(kInfoIndent);
    // Roots list their animations in any mode, children only in mode 1; mode 1 also prints each
    // frame time of the range.
    if ((p.shareCount > 0 || mode == 1) && p.animations) {
        for (int i = 0; i < p.animationCount; ++i) {
            const SPRITEv1_Animation& a = p.animations[i];
            const int slot = groupIndex(a.stateCode & 0xFF00);
            log->msg(LL_INFO,
                "Animation '%d': Type '%s' - State '%s' with low-state %d - HotSpot (%d,%d) - Frames %d (%d to %d)\n",
                i, typeWord(a.type), slot >= 0 ? kStateWords[slot] : "Unknown", a.stateCode & 0xFF, a.hotSpotX,
                a.hotSpotY, a.frameCount, a.firstFrame, a.lastFrame);
            if (mode != 1)
                continue;
            string times = "  ";
            for (int f = a.firstFrame; f <= a.lastFrame; ++f) {
                char one[32];
                std::snprintf(one, sizeof one, "F%d %dms, ", f, int(a.frameTimeMs[f]));
                times += one;
            }
            log->pushIndent(kInfoIndent);
            log->msg(LL_INFO, "%s\n", times.c_str());
            log->popIndent();
        }
    }
    // The two pops match the two pushIndent calls above.
    log->popIndent();
    log->popIndent();
    return true;
}

const string& Sprite::getName() const { return m_priv->name; }

uint32_t Sprite::getID() const { return m_priv->id; }

// --- SpriteMgr ----------------------------------------------------------------------------------

SpriteMgr::SpriteMgr()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for SpriteMgr allocation.");
}

// Warns about sprites still open before freeing the manager's state.
SpriteMgr::~SpriteMgr()
{
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int SpriteMgr::create(const string& name, unsigned version)
{
    return m_priv->createVersioned<Sprite>(name, version, kKind);
}

// id 0 closes every sprite; any other id closes one, unless it is a root children still share.
bool SpriteMgr::close(int id)
{
    PIMPL& mgr = *m_priv;
    // A sprite may go unless children still use its table; a child gives its share back first.
    auto closeOne = [&mgr](Sprite::PIMPL& sprite) {
        // Closing a child gives its share back to the parent, which may then close; sharedCloses
        // counts the children closed.
        if (sprite.shareCount == 0) {
            if (Sprite* parent = static_cast<Sprite*>(mgr.find(sprite.parentId)))
                parent->impl().shareCount -= 1;
            mgr.sharedCloses += 1;
        }
        mgr.erase(sprite.id);
    };
    if (id != 0) {
        // An unknown id changes nothing: the images of open sprites stay where they are.
        Sprite* sprite = id > 0 ? get(id) : nullptr;
        if (!sprite || sprite->impl().shareCount >= 2)
            return false;
        closeOne(sprite->impl());
        return true;
    }
    bool closedAny = false;
    // Closes in passes: each pass closes children and unshared roots, and a parent becomes
    // closable in the pass after its last child goes; a pass that closes nothing ends the loop.
    for (bool progress = !mgr.objects.empty(); progress;) {
        progress = false;
        for (uint32_t each : mgr.snapshotIds()) {
            Sprite* sprite = get(int(each));
            if (sprite && sprite->impl().shareCount < 2) {
                closeOne(sprite->impl());
                progress = closedAny = true;
            }
        }
    }
    // Sprites still open after the passes are erased directly, with a warning.
    if (!mgr.objects.empty()) {
        Internal::logMsg(LL_WARNING, kTextForceClose, int(mgr.objects.size()));
        for (uint32_t each : mgr.snapshotIds())
            mgr.erase(each);
        closedAny = true;
    }
    // Then the image manager's closeEx runs with id 0 and the sprite class code.
    if (ImageMgr* images = Internal::imageManager())
        images->closeEx(0, kSpriteClassCode);
    return closedAny;
}

int SpriteMgr::getCount() const { return int(m_priv->objects.size()); }

int SpriteMgr::setName(int id, const string& name)
{
    Sprite* sprite = get(id);
    return renameResource(*m_priv, sprite ? &sprite->impl() : nullptr, name, kTextRenameInUse, kSpriteRenameInUse);
}

// An id the manager does not hold gives null.
Sprite* SpriteMgr::get(int id) const { return static_cast<Sprite*>(m_priv->find(uint32_t(id))); }

int SpriteMgr::child(int id) { return resourceChild(*this, *m_priv, id, kSpriteKind); }

int SpriteMgr::load(int archiveId, const string& name)
{
    return resourceLoad(*this, *m_priv, archiveId, name, kSpriteKind);
}

int SpriteMgr::load(const string& archivePath, const string& name)
{
    return resourceLoad(*this, *m_priv, archivePath, name, kSpriteKind);
}

// Loads the sheet from memory, then cuts it; a zero frame size means the sheet's full width or
// height, and larger values are clamped so they stay positive ints.
int SpriteMgr::loadFromBuffer(const void* data, int size, const string& name, unsigned frameWidth, unsigned frameHeight)
{
    const int id = resourceLoadFromBuffer(*this, *m_priv, data, size, name, kSpriteKind);
    if (id <= 0)
        return id;
    Sprite::PIMPL& sprite = get(id)->impl();
    Image* sheet = Internal::imageManager()->get(sprite.imageId);
    const int width = frameWidth ? int(std::min(frameWidth, unsigned(INT32_MAX))) : sheet->getWidth();
    const int height = frameHeight ? int(std::min(frameHeight, unsigned(INT32_MAX))) : sheet->getHeight();
    // Like a sheet assigned, it is first one frame, the whole image: a frame size that does not fit
    // leaves it so rather than without any animation.
    sprite.cut(sheet->getWidth(), sheet->getHeight());
    // If this cut fails, the whole-image cut above is kept.
    sprite.cut(width, height);
    return id;
}

int SpriteMgr::remove(int archiveId, const string& name)
{
    return resourceRemove(*m_priv, archiveId, name, kSpriteKind);
}

// Looks for a stored sprite by the same type tag kSpriteKind uses.
bool SpriteMgr::exist(int archiveId, const string& name) { return PIMPL_M::exist(archiveId, name, "TVZ_SPRITE"); }

bool SpriteMgr::exist(const string& archivePath, const string& name)
{
    return PIMPL_M::exist(archivePath, name, "TVZ_SPRITE");
}

// Steps every sprite with one time read, so all see the same now. Without a timer now is 0: the
// stamp stays 0 and no sprite advances.
int SpriteMgr::update()
{
    PIMPL& mgr = *m_priv;
    if (mgr.objects.empty())
        return 0;
    Timer* timer = Main::isInit() ? Main::Instance()->ITimer() : nullptr;
    const uint64_t now = timer ? timer->getTicks() : 0;
    for (const auto& entry : mgr.objects) {
        Sprite::PIMPL& sprite = spriteOf(entry.second);
        // Sprites without an animation or with a negative frame are skipped.
        if (sprite.currentAnimation && sprite.currentFrame >= 0)
            sprite.step(now);
    }
    return 0;
}

bool SpriteMgr::info(int mode)
{
    // The heading, the line for an empty manager and two flags, handed to writeInfo as they are.
    static const ManagerInfoText text { "\n[Sprite Manager] Info:\n", "- There is not any sprite opened.\n", true,
        true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
