// Images and the image manager: surfaces, per-screen textures, drawing, sharing and ownership.
#include "graphics/ImagePrivate.h"

#include "ConfigMgr.h"
#include "Log.h"
#include "TvzSaturate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_properties.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace Tolvanex {

namespace {

// Log formats for texture failures: the first two take the image id, its name and the reason,
// which is either SDL's error text or the size message built in makeTexture.
const char kTextNoTexture[] = "\n[ImageMgr] Error: unable to create a texture for image id %#6x '%s' (%s).\n";
const char kTextNoRebuild[] = "\n[ImageMgr] Error: unable to rebuild a texture for image id %#6x '%s' (%s).\n";
const char kTextNameInUse[] = "\n[ImageMgr] Warning: couldn't create new image '%s' as its name is already in use.\n";
const char kTextBadVersion[] = "\n[ImageMgr] Warning: requested image version '%d' has not a valid loader.\n";
const char kTextRenameInUse[]
    = "\n[ImageMgr] Warning: couldn't modify the image name to '%s' as it is already in use.\n";

// Targets are told apart by their top byte, which targetClass extracts. For example, a target
// 0x12345678 has class byte 0x12, and it is routed only if that byte equals one of these two.
constexpr uint32_t kScreenTargetByte = kScreenClassCode >> 24;
constexpr uint32_t kImageTargetByte = kImageClassCode >> 24;
// Property key read by textureFormat. SDL_GetNumberProperty returns the default 0, which is
// SDL_PIXELFORMAT_UNKNOWN, when the texture does not carry it.
const char kTextureFormatProperty[] = "SDL.texture.format";

uint32_t targetClass(int target) { return (static_cast<uint32_t>(target) >> 24) & 0xFFu; }

// The pixel format SDL recorded for a texture, or unknown. Both uploadSurface and rebuild use it
// to pick the pixels a texture is fed.
SDL_PixelFormat textureFormat(SDL_Texture* texture)
{
    const SDL_PropertiesID props = SDL_GetTextureProperties(texture);
    return static_cast<SDL_PixelFormat>(SDL_GetNumberProperty(props, kTextureFormatProperty, 0));
}

// Uploads a surface into a texture, converting it when the formats differ. False when the
// conversion fails (the texture keeps its old pixels).
bool uploadSurface(SDL_Texture* texture, SDL_Surface* surface)
{
    const SDL_PixelFormat format = textureFormat(texture);
    // An unknown format or an identical one takes the surface's pixels as they are, with no
    // converted copy.
    if (format == SDL_PIXELFORMAT_UNKNOWN || format == surface->format)
        return SDL_UpdateTexture(texture, nullptr, surface->pixels, surface->pitch);
    // The converted copy lives only for the upload and is destroyed whether or not the upload
    // succeeds.
    SDL_Surface* converted = SDL_ConvertSurface(surface, format);
    if (!converted)
        return false;
    const bool ok = SDL_UpdateTexture(texture, nullptr, converted->pixels, converted->pitch);
    SDL_DestroySurface(converted);
    return ok;
}

// Truncates towards zero, as the blits take integer rectangles. Edges a caller or a block set beyond
// any surface are cut at the pixel limit, so that the clipping sums below stay in range; a
// rectangle that is no number draws nothing.
SDL_Rect truncateRect(const SDL_FRect& r) { return pixelRect(r); }

// The share part / whole of a destination size, computed in 64 bits: a part drawn many times its
// size moves and grows by more than an int holds while multiplying. A destination spans at most
// twice the pixel limit, and so does its share.
int scaledPart(int part, int size, int whole)
{
    // Precondition: whole must not be zero, and renderToImage calls this only after seeing a
    // positive source size. Example: part 10, size 80, whole 40 gives 10*80/40 = 20. The clamp
    // keeps even huge scales within ±2*kPixelLimit.
    constexpr long long kSpan = 2LL * kPixelLimit;
    return int(std::clamp((long long)part * size / whole, -kSpan, kSpan));
}

// A copy of part of a surface (same format, palette, colour key), for draws that must not read
// the pixels they write or that flip the part. The part is clipped to the surface; null when it
// is empty or no memory is left.
SDL_Surface* copyPart(SDL_Surface* source, const SDL_Rect& part)
{
    // Rows are read at part.x and part.y with no bounds check, so callers pass a part already
    // intersected with the surface, as renderToImage does.
    if (part.w <= 0 || part.h <= 0)
        return nullptr;
    // SDL_BYTESPERPIXEL is 0 for formats that pack several pixels into a byte, and that case is
    // sent through the branch below.
    const int bytesPerPixel = SDL_BYTESPERPIXEL(source->format);
    if (bytesPerPixel < 1) {
        // Pixels packed several to a byte: the part comes from a 32-bit copy, whose pixels can be
        // moved one by one (a colour key becomes transparency there).
        SDL_Surface* wide = SDL_ConvertSurface(source, SDL_PIXELFORMAT_ARGB8888);
        if (!wide)
            return nullptr;
        // Recursion stops after one level, because the ARGB8888 copy has four bytes per pixel.
        SDL_Surface* copy = copyPart(wide, part);
        SDL_DestroySurface(wide);
        return copy;
    }
    SDL_Surface* copy = SDL_CreateSurface(part.w, part.h, source->format);
    if (!copy)
        return nullptr;
    // The copy keeps the palette and colour key, so its pixel values keep the same meaning when
    // blitted.
    if (SDL_Palette* palette = SDL_GetSurfacePalette(source))
        SDL_SetSurfacePalette(copy, palette);
    Uint32 key = 0;
    if (SDL_GetSurfaceColorKey(source, &key))
        SDL_SetSurfaceColorKey(copy, true, key);
    // Each row is copied on its own, because the source and the copy can have different pitches.
    const size_t rowBytes = size_t(part.w) * size_t(bytesPerPixel);
    for (int y = 0; y < part.h; ++y) {
        const auto* from = static_cast<const Uint8*>(source->pixels) + size_t(part.y + y) * size_t(source->pitch)
            + size_t(part.x) * size_t(bytesPerPixel);
        auto* to = static_cast<Uint8*>(copy->pixels) + size_t(y) * size_t(copy->pitch);
        std::memcpy(to, from, rowBytes);
    }
    return copy;
}

} // namespace

// --- IMG_Features -------------------------------------------------------------------------------

void IMG_Features::fetch(SDL_Surface* surface)
{
    // The flags are rebuilt from scratch, so only what the surface actually sets is marked.
    flags = 0;
    // 255 stays as the default if the query fails, which leaves the alpha flag clear.
    Uint8 alpha = 255;
    SDL_GetSurfaceAlphaMod(surface, &alpha);
    alphaMod = alpha;
    if (alpha != 255)
        flags |= IBR_ALPHA_MOD;
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(surface, &mode);
    // The blend mode is kept in a byte. A key on a surface with mode NONE is turned into BLEND
    // below, so the keyed pixels show as transparent on the texture.
    blendMode = uint8_t(mode);
    if (mode != SDL_BLENDMODE_NONE)
        flags |= IBR_EXPLICIT;
    // The colour modulation is read straight into the fields. It does not set a flag, because the
    // modulation key in renderToScreen carries it instead.
    SDL_GetSurfaceColorMod(surface, &red, &green, &blue);
    if (SDL_SurfaceHasColorKey(surface)) {
        // A blit clears keyed pixels whatever the blend mode, but a texture holds the key as
        // alpha, which shows only when the texture blends.
        flags |= IBR_COLOR_KEY;
        if (blendMode == SDL_BLENDMODE_NONE)
            blendMode = SDL_BLENDMODE_BLEND;
    }
}

// Pushes the stored settings back onto a surface. A blit, or a caller of getSurface, then sees the
// same modulation and blending that a texture draw would use.
void IMG_Features::applyTo(SDL_Surface* surface) const
{
    SDL_SetSurfaceColorMod(surface, red, green, blue);
    SDL_SetSurfaceAlphaMod(surface, alphaMod);
    SDL_SetSurfaceBlendMode(surface, SDL_BlendMode(blendMode));
}

// --- Image::PIMPL -------------------------------------------------------------------------------

Image::PIMPL::PixelData::~PixelData()
{
    // Each record owns its texture, so deleting a record frees the texture with it.
    if (texture)
        SDL_DestroyTexture(texture);
}

// Only a pixel owner (shareCount above kShareChild) destroys the surface and the shared table's
// records. A child's surface and table belong to the image it was forked from.
Image::PIMPL::~PIMPL()
{
    // freeScreens returns at once for a child, so a closing child leaves its owner's textures in
    // place.
    freeScreens(0);
    if (shareCount > kShareChild) {
        SDL_DestroySurface(surface);
        textures->clear();
    }
    // Records still held in ownTextures are deleted too.
    for (auto& entry : ownTextures)
        delete entry.second;
    ownTextures.clear();
}

// A screenId of 0 frees the textures on every screen; any other id frees only that screen's
// record. Children never free anything, because the table is their owner's.
void Image::PIMPL::freeScreens(uint32_t screenId)
{
    if (shareCount <= kShareChild)
        return;
    for (auto it = textures->begin(); it != textures->end();) {
        if (screenId == 0 || it->first == screenId) {
            delete it->second;
            // erase hands back the next iterator, so removing entries during the walk stays valid.
            it = textures->erase(it);
        } else {
            ++it;
        }
    }
}

// Converts the whole surface to the given format and uploads it into a new render-target texture
// that blends by default. It returns null on any failure, and SDL's error is left for the caller's
// log.
SDL_Texture* Image::PIMPL::createTex(SDL_PixelFormat format, SDL_Renderer* renderer)
{
    SDL_Surface* converted = SDL_ConvertSurface(surface, format);
    if (!converted)
        return nullptr;
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET, converted->w, converted->h);
    if (texture) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        // A failed upload destroys the texture, so a caller never receives one with undefined
        // pixels.
        if (!SDL_UpdateTexture(texture, nullptr, converted->pixels, converted->pitch)) {
            SDL_DestroyTexture(texture);
            texture = nullptr;
        }
    }
    SDL_DestroySurface(converted);
    return texture;
}

// Mirrors the surface in place, one row at a time. Example: with width 5 it swaps pixels 0↔4 and
// 1↔3 and leaves the centre pixel 2 alone.
void Image::PIMPL::flipHorizontal(SDL_Surface* surface)
{
    // If the lock fails, the surface is left unflipped.
    if (!SDL_LockSurface(surface))
        return;
    const int bytesPerPixel = SDL_BYTESPERPIXEL(surface->format);
    // Widths below 2 need no swap. Only pixels of 1 to 4 bytes fit the 4-byte buffer, so packed
    // formats are left as they are.
    if (surface->w > 1 && surface->h > 0 && bytesPerPixel >= 1 && bytesPerPixel <= 4) {
        for (int y = 0; y < surface->h; ++y) {
            auto* row = static_cast<Uint8*>(surface->pixels) + size_t(y) * size_t(surface->pitch);
            for (int left = 0, right = surface->w - 1; left < right; ++left, --right) {
                Uint8 pixel[4];
                std::memcpy(pixel, row + left * bytesPerPixel, size_t(bytesPerPixel));
                std::memcpy(row + left * bytesPerPixel, row + right * bytesPerPixel, size_t(bytesPerPixel));
                std::memcpy(row + right * bytesPerPixel, pixel, size_t(bytesPerPixel));
            }
        }
    }
    SDL_UnlockSurface(surface);
}

// Mirrors top to bottom by swapping whole rows through a buffer one pitch long. Example: height 4
// swaps rows 0↔3 and 1↔2; an odd middle row stays put.
void Image::PIMPL::flipVertical(SDL_Surface* surface)
{
    if (!SDL_LockSurface(surface))
        return;
    const size_t pitch = size_t(surface->pitch);
    // If the buffer cannot be allocated, nothing is flipped, but the surface is still unlocked.
    auto* buffer = static_cast<Uint8*>(CMem::alloc(pitch, MM_TVZ));
    if (buffer) {
        auto* pixels = static_cast<Uint8*>(surface->pixels);
        for (int top = 0, bottom = surface->h - 1; top < bottom; ++top, --bottom) {
            std::memcpy(buffer, pixels + size_t(top) * pitch, pitch);
            std::memcpy(pixels + size_t(top) * pitch, pixels + size_t(bottom) * pitch, pitch);
            std::memcpy(pixels + size_t(bottom) * pitch, buffer, pitch);
        }
        CMem::free(buffer);
    }
    SDL_UnlockSurface(surface);
}

// Checks run in this order: missing surface, missing screen, missing window or renderer. An
// existing texture for the screen then counts as success, so repeated calls cost only a lookup.
int Image::PIMPL::makeTexture(Screen* screen)
{
    if (!surface)
        return IMG_NO_SURFACE;
    if (!screen)
        return IMG_NOT_FOUND;
    SDL_Renderer* renderer = screen->getRenderer();
    if (!screen->getWindow() || !renderer)
        return IMG_TARGET_NOT_FOUND;
    // The table is keyed by screen id, so one image keeps at most one texture per screen.
    const uint32_t key = screen->getID();
    if (textures->count(key))
        return IMG_OK;
    // A picture larger than the renderer's textures cannot be drawn there. Said before the picture
    // is converted, and said once: a game that draws it every frame is not made to convert it
    // every frame, nor is its log flooded.
    const Sint64 maxSide
        = SDL_GetNumberProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
    // A renderer that reports no maximum gives 0, and the size check is then skipped.
    if (maxSide > 0 && (surface->w > maxSide || surface->h > maxSide)) {
        const char* rendererName = SDL_GetRendererName(renderer);
        char why[160];
        std::snprintf(why, sizeof(why), "%dx%d pixels, beyond the largest texture of the '%s' renderer, %dx%d",
            surface->w, surface->h, rendererName ? rendererName : "", int(maxSide), int(maxSide));
        // Every refused draw says why to its caller; the log says it once.
        SDL_SetError("%s", why);
        // tooLargeFor lists the screens already logged. ImageMgr::close removes a screen from the
        // list so that a new renderer is judged afresh.
        if (std::find(tooLargeFor.begin(), tooLargeFor.end(), key) == tooLargeFor.end()) {
            tooLargeFor.push_back(key);
            Internal::logMsg(LL_ERROR, kTextNoTexture, id, name.c_str(), why);
        }
        return IMG_NO_TEXTURE;
    }

    // The software renderer draws opaque pictures fastest in the window's own format.
    SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888;
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(surface->format);
    // A keyed picture, or one with an alpha channel, stays in ARGB8888 so its transparency
    // survives. Only opaque, unkeyed pictures on the software driver take the window's format.
    if (screen->getDriverInUse() == CRD_SOFTWARE && colorKey < 0 && details && details->Amask == 0) {
        if (SDL_Surface* windowSurface = SDL_GetWindowSurface(screen->getWindow()))
            format = windowSurface->format;
    }
    SDL_Texture* texture = createTex(format, renderer);
    if (!texture) {
        Internal::logMsg(LL_ERROR, kTextNoTexture, id, name.c_str(), SDL_GetError());
        return IMG_NO_TEXTURE;
    }
    auto* record = new (std::nothrow) PixelData;
    if (!record) {
        SDL_DestroyTexture(texture);
        return IMG_NOT_STORED;
    }
    record->texture = texture;
    // offline counts a texture made ahead of any draw. Example: optimize leaves 1/0 in info's
    // offline/online column, while a texture made by a first draw is moved to 0/1 in
    // renderToScreen.
    record->offline = 1;
    // If the key were already present, deleting the record would also destroy the new texture.
    if (!textures->emplace(key, record).second) {
        delete record;
        return IMG_NOT_STORED;
    }
    return IMG_OK;
}

// Chooses the destination rectangle: dst if given, else src (the part is drawn at its own place
// and size), else the whole image at the origin. Example: src {10,10,32,32} with no dst draws that
// part at 10,10 in 32x32. Target 0 means the default screen, and unknown classes are refused.
int Image::PIMPL::renderInternal(
    Image* image, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target, SDL_FRect* src, SDL_FRect* dst)
{
    (void)image;
    SDL_FRect whole { 0.0f, 0.0f, float(width), float(height) };
    SDL_FRect* destination = dst ? dst : (src ? src : &whole);
    if (target == 0 || targetClass(target) == kScreenTargetByte)
        return renderToScreen(angle, center, flip, target, src, destination);
    if (targetClass(target) == kImageTargetByte)
        return renderToImage(flip, target, src, destination);
    return IMG_REFUSED;
}

int Image::PIMPL::renderToScreen(
    double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target, SDL_FRect* src, SDL_FRect* dst)
{
    // The last target's renderer, texture and record are cached, so runs of draws to one screen
    // skip the lookup. dropScreenCache empties the cache wherever textures are replaced or freed.
    if (target != lastTarget || !lastTexture) {
        Screen* screen = Internal::findScreen(target);
        if (!screen)
            return IMG_NOT_FOUND;
        const uint32_t key = screen->getID();
        auto it = textures->find(key);
        if (it == textures->end()) {
            // Every makeTexture failure comes back here as IMG_NO_SURFACE. The SDL error it set,
            // such as the too-large message, is still there for the caller.
            if (makeTexture(screen) != IMG_OK)
                return IMG_NO_SURFACE;
            it = textures->find(key);
            if (it == textures->end())
                return IMG_NO_SURFACE;
            // Only a texture made by this path is moved from the offline count to the online
            // count.
            it->second->offline -= 1;
            it->second->online += 1;
        }
        lastTarget = target;
        lastRenderer = screen->getRenderer();
        lastTexture = it->second->texture;
        lastRecord = it->second;
    }
    // Runs of draws with the same settings (the glyphs of a text, a sheet's frames) set them once.
    const uint64_t modulation = uint64_t(features.alphaMod) | uint64_t(features.blendMode) << 8
        | uint64_t(features.red) << 16 | uint64_t(features.green) << 24 | uint64_t(features.blue) << 32;
    // The packed key puts alphaMod in bits 0–7, the blend mode in bits 8–15, and red, green and
    // blue above them. Example: alpha 0x80 with blend byte 0x01 gives low bits 0x0180. A match
    // skips all three SDL setters.
    if (lastRecord->modulation != modulation) {
        bool set = SDL_SetTextureAlphaMod(lastTexture, features.alphaMod);
        set = SDL_SetTextureBlendMode(lastTexture, SDL_BlendMode(features.blendMode)) && set;
        set = SDL_SetTextureColorMod(lastTexture, features.red, features.green, features.blue) && set;
        // If any setter fails, kNoModulation is stored instead of the packed key, so the settings
        // are not recorded as applied.
        lastRecord->modulation = set ? modulation : kNoModulation;
    }
    // A draw with no rotation and no flip takes the plain render call. IMG_OK is returned whatever
    // the SDL draw reports.
    if (angle == 0.0 && flip == SDL_FLIP_NONE)
        SDL_RenderTexture(lastRenderer, lastTexture, src, dst);
    else
        SDL_RenderTextureRotated(lastRenderer, lastTexture, src, dst, angle, center, flip);
    return IMG_OK;
}

int Image::PIMPL::renderToImage(SDL_FlipMode flip, int target, SDL_FRect* src, SDL_FRect* dst)
{
    ImageMgr* manager = Internal::imageManager();
    // The target id is resolved through the manager, so no manager (start-up or shut-down) means
    // the target is not found.
    Image* targetImage = manager ? manager->get(target) : nullptr;
    if (!targetImage)
        return IMG_TARGET_NOT_FOUND;
    if (!surface)
        return IMG_NO_SURFACE;
    Image::PIMPL& goal = targetImage->impl();
    if (!goal.surface)
        return IMG_TARGET_NO_SURFACE;
    dropScreenCache();

    // With no src the whole surface is used. The destination is truncated, for example {1.9, 2.5,
    // 10.7, 4.2} becomes {1, 2, 10, 4}.
    SDL_Rect srcRect = src ? truncateRect(*src) : SDL_Rect { 0, 0, surface->w, surface->h };
    SDL_Rect dstRect = truncateRect(*dst);
    // An empty destination shows nothing (the blits agree); past this the parts cut off below lie
    // within the destination, so its edges bound every sum.
    if (dstRect.w <= 0 || dstRect.h <= 0)
        return IMG_OK;

    // A draw whose source and target share pixels (an image into itself, a child into its pixel
    // owner) would read what it writes: the part is copied first, as it is for a flip.
    SDL_Surface* part = nullptr;
    // Flips and self-draws go through a clipped copy, and the destination is remapped to match.
    if (flip != SDL_FLIP_NONE || goal.surface == surface) {
        const SDL_Rect bounds { 0, 0, surface->w, surface->h };
        SDL_Rect clipped;
        // A source rectangle that misses the surface entirely draws nothing and still reports
        // IMG_OK.
        if (!SDL_GetRectIntersection(&srcRect, &bounds, &clipped))
            return IMG_OK; // nothing of the image lies in the part
        if (srcRect.w > 0 && srcRect.h > 0) {
            // Keep the mapping of the part onto the destination. A mirrored part lands where the
            // mirrored rectangle puts it: what was cut off on one side is left empty on the other.
            const int cutLeft = flip & SDL_FLIP_HORIZONTAL ? srcRect.x + srcRect.w - (clipped.x + clipped.w)
                                                           : clipped.x - srcRect.x;
            const int cutTop = flip & SDL_FLIP_VERTICAL ? srcRect.y + srcRect.h - (clipped.y + clipped.h)
                                                        : clipped.y - srcRect.y;
            // Example: src x -10 w 20 on a 20-wide surface clips to x 0 w 10, onto a destination
            // 20 wide. Unflipped, cutLeft is 10, so dst.x moves by 10 and dst.w becomes 10.
            // Mirrored, cutLeft is -10+20-10 = 0, so the part lands at the left instead.
            dstRect.x += scaledPart(cutLeft, dstRect.w, srcRect.w);
            dstRect.y += scaledPart(cutTop, dstRect.h, srcRect.h);
            dstRect.w = scaledPart(clipped.w, dstRect.w, srcRect.w);
            dstRect.h = scaledPart(clipped.h, dstRect.h, srcRect.h);
        }
        srcRect = clipped;
        // A failed copy refuses only a draw into the image's own pixels. Otherwise the original
        // surface is used as the source below.
        part = copyPart(surface, srcRect);
        if (!part && goal.surface == surface)
            return IMG_REFUSED;
        if (part) {
            if (flip & SDL_FLIP_HORIZONTAL)
                flipHorizontal(part);
            if (flip & SDL_FLIP_VERTICAL)
                flipVertical(part);
            // The copy starts at 0,0, so its whole area becomes the source rectangle.
            srcRect = SDL_Rect { 0, 0, part->w, part->h };
        }
    }
    SDL_Surface* source = part ? part : surface;
    SDL_BlendMode savedBlend = SDL_BLENDMODE_NONE;
    // applyTo overwrites this surface's blend mode, so the mode is saved here and put back after
    // the blit. A copy is destroyed instead, so it needs no restoring.
    SDL_GetSurfaceBlendMode(surface, &savedBlend);
    features.applyTo(source);
    // The target surface receives its own image's settings too, and keeps them after the draw.
    goal.features.applyTo(goal.surface);
    // An empty source shows nothing (a scaled blit would stretch its corner pixel).
    if (srcRect.w <= 0 || srcRect.h <= 0)
        ;
    else if (dstRect.w == srcRect.w && dstRect.h == srcRect.h)
        SDL_BlitSurface(source, &srcRect, goal.surface, &dstRect);
    else
        SDL_BlitSurfaceScaled(source, &srcRect, goal.surface, &dstRect, SDL_SCALEMODE_LINEAR);
    // The temporary copy is destroyed.
    if (part)
        SDL_DestroySurface(part);
    else
        SDL_SetSurfaceBlendMode(surface, savedBlend);

    // After the blit, the target's texture on each screen is refilled from its surface, so every
    // screen shows the new pixels. Upload failures are not reported. For a child target the table
    // is its owner's, so the owner's textures are refreshed.
    for (auto& entry : *goal.textures) {
        if (entry.second && entry.second->texture)
            uploadSurface(entry.second->texture, goal.surface);
    }
    return IMG_OK;
}

// --- Image --------------------------------------------------------------------------------------

Image::Image(unsigned int id, const string& name)
{
    // Allocated with nothrow, so failure reaches fatalError instead of throwing.
    m_priv = new (std::nothrow) PIMPL(id, name);
    if (!m_priv)
        Internal::fatalError("Out of memory for Image allocation.");
}

Image::~Image() { delete m_priv; }

const string& Image::getName() const { return m_priv->name; }

uint32_t Image::getID() const { return m_priv->id; }

int Image::render(int target, SDL_FRect* src, SDL_FRect* dst)
{
    // Same as renderEx with no rotation, no centre and no flip.
    return m_priv->renderInternal(this, 0.0, nullptr, SDL_FLIP_NONE, target, src, dst);
}

int Image::renderEx(
    double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target, SDL_FRect* src, SDL_FRect* dst)
{
    return m_priv->renderInternal(this, angle, center, flip, target, src, dst);
}

// Makes the texture for a screen before its first draw (screen id 0 is the default screen). Such a
// texture is counted offline.
int Image::optimize(int screenId)
{
    if (!m_priv->surface)
        return IMG_NO_SURFACE;
    return m_priv->makeTexture(Internal::findScreen(screenId));
}

// Recreates each screen's texture from the current surface in the old texture's format. It stops
// at the first failure and returns false, leaving later entries on their old textures. online is
// raised once per rebuilt entry.
bool Image::rebuild()
{
    PIMPL& image = *m_priv;
    if (image.textures->empty())
        return true;
    ImageMgr* manager = Internal::imageManager();
    for (auto& entry : *image.textures) {
        PIMPL::PixelData* record = entry.second;
        record->online += 1;
        Screen* screen = Internal::findScreen(int(entry.first));
        SDL_Texture* texture = nullptr;
        if (screen && screen->getRenderer() && record->texture) {
            // A texture made in an opaque format cannot show a key set since: it takes alpha then.
            SDL_PixelFormat format = textureFormat(record->texture);
            // Example: a texture made opaque before a key was set is rebuilt in ARGB8888, so the
            // key can show as alpha.
            if (image.colorKey >= 0 && !SDL_ISPIXELFORMAT_ALPHA(format))
                format = SDL_PIXELFORMAT_ARGB8888;
            texture = image.createTex(format, screen->getRenderer());
        }
        if (!texture) {
            Internal::logMsg(LL_ERROR, kTextNoRebuild, image.id, image.name.c_str(), SDL_GetError());
            return false;
        }
        // The old texture is destroyed only once its replacement exists.
        SDL_DestroyTexture(record->texture);
        record->texture = texture;
        // A new texture has default settings, so kNoModulation makes the next draw send them
        // again.
        record->modulation = PIMPL::kNoModulation;
        // Every image on this table, the owner and all its children, drops its cached texture
        // pointer, since the old texture is freed.
        image.dropScreenCache();
        if (manager)
            manager->impl().dropCachesSharing(image.textures);
    }
    return true;
}

// A nonzero mode marks the blend as explicit. Zero clears every flag, alpha and key included. Only
// the low byte of the mode is kept.
bool Image::setBlendMode(unsigned mode)
{
    IMG_Features& f = m_priv->features;
    if (mode != 0)
        f.flags |= IBR_EXPLICIT;
    else
        f.flags = 0;
    f.blendMode = uint8_t(mode & 0xFFu);
    return true;
}

unsigned char Image::getBlendMode() const { return m_priv->features.blendMode; }

// Alpha below 255 turns on blending when no mode is set. Reaching 255 clears the alpha flag, and
// drops the mode only if no other flag remains. The clamp maps -5 to 0 and 300 to 255; 300 takes
// the clearing branch.
bool Image::setAlphaMod(int alpha)
{
    IMG_Features& f = m_priv->features;
    if (alpha < 255) {
        if (f.blendMode == 0)
            f.blendMode = SDL_BLENDMODE_BLEND;
        f.flags |= IBR_ALPHA_MOD;
    } else {
        f.flags &= uint8_t(~IBR_ALPHA_MOD);
        if (f.flags == 0)
            f.blendMode = 0;
    }
    f.alphaMod = uint8_t(std::clamp(alpha, 0, 255));
    return true;
}

unsigned char Image::getAlphaMod() const { return m_priv->features.alphaMod; }

// The new values take effect at the next draw, because they change the modulation key compared in
// renderToScreen.
bool Image::setColorMod(unsigned char r, unsigned char g, unsigned char b)
{
    IMG_Features& f = m_priv->features;
    f.red = r;
    f.green = g;
    f.blue = b;
    return true;
}

bool Image::getColorMod(unsigned char& r, unsigned char& g, unsigned char& b) const
{
    const IMG_Features& f = m_priv->features;
    r = f.red;
    g = f.green;
    b = f.blue;
    return true;
}

// A key can be set only on a stand-alone image with a surface. All three components from 0 to 255
// set it; any negative component clears it; anything above 255 is refused.
int Image::setColorKey(short r, short g, short b)
{
    PIMPL& image = *m_priv;
    if (!image.surface)
        return IMG_NO_SURFACE;
    if (image.shareCount != kShareAlone)
        return IMG_REFUSED;
    if (r > 255 || g > 255 || b > 255)
        return IMG_BAD_ARGUMENT;
    IMG_Features& f = image.features;
    if (r >= 0 && g >= 0 && b >= 0) {
        // Example: (255, 0, 255) packs to 0xFF00FF. An unchanged key returns without a rebuild.
        const int key = (r << 16) | (g << 8) | b;
        if (key == image.colorKey)
            return IMG_OK;
        if (f.blendMode == 0)
            f.blendMode = SDL_BLENDMODE_BLEND;
        f.flags |= IBR_COLOR_KEY;
        image.colorKey = key;
        // SDL_MapRGB turns the colour into this surface's pixel value, which is a palette index
        // for paletted formats. rebuild then gives the textures the alpha the key needs; its
        // result is not checked here.
        const Uint32 pixel = SDL_MapRGB(SDL_GetPixelFormatDetails(image.surface->format),
            SDL_GetSurfacePalette(image.surface), Uint8(r), Uint8(g), Uint8(b));
        SDL_SetSurfaceColorKey(image.surface, true, pixel);
        rebuild();
        return IMG_OK;
    }
    // Clearing is done only when a key was set, so repeated clears cost nothing.
    if (image.colorKey >= 0) {
        f.flags &= uint8_t(~IBR_COLOR_KEY);
        if (f.flags == 0)
            f.blendMode = 0;
        image.colorKey = -1;
        SDL_SetSurfaceColorKey(image.surface, false, 0);
        rebuild();
    }
    return IMG_OK;
}

int Image::getColorKey(short& r, short& g, short& b) const
{
    const PIMPL& image = *m_priv;
    if (!image.surface)
        return IMG_NO_SURFACE;
    // With no key, each component reads -1. That is the same form setColorKey takes to clear a
    // key.
    if (image.colorKey < 0) {
        r = g = b = -1;
        return IMG_OK;
    }
    r = short((image.colorKey >> 16) & 0xFF);
    g = short((image.colorKey >> 8) & 0xFF);
    b = short(image.colorKey & 0xFF);
    return IMG_OK;
}

int Image::getWidth() const { return m_priv->width; }

int Image::getHeight() const { return m_priv->height; }

// The stored settings are pushed onto the surface first, so a caller that blits it sees the
// image's modulation.
SDL_Surface* Image::getSurface() const
{
    if (!m_priv->surface)
        return nullptr;
    m_priv->features.applyTo(m_priv->surface);
    return m_priv->surface;
}

// Walks the texture table by index. Each call advances from the beginning to iter and then raises
// iter by one. Example: iter 0 yields the first entry and leaves iter at 1. Past the end, it
// returns -1 with a null texture and screen id -1.
int Image::findTex(int& iter, SDL_Texture*& texture, int& screenId)
{
    const PIMPL::TextureTable& table = *m_priv->textures;
    if (iter >= 0 && size_t(iter) < table.size()) {
        auto it = table.begin();
        std::advance(it, iter);
        texture = it->second ? it->second->texture : nullptr;
        screenId = int(it->first);
        ++iter;
        return 0;
    }
    texture = nullptr;
    screenId = -1;
    return -1;
}

// Surfaces are assigned only once: null, or an image that already has pixels, is refused. A
// nonzero adopt takes the surface itself; zero keeps a duplicate. A failed duplicate leaves the
// image without pixels.
bool Image::assignSurface(SDL_Surface* surface, int adopt)
{
    PIMPL& image = *m_priv;
    if (!surface || image.surface)
        return false;
    SDL_Surface* kept = adopt ? surface : SDL_DuplicateSurface(surface);
    if (!kept)
        return false;
    image.surface = kept;
    image.shareCount = kShareAlone;
    image.features.fetch(kept);
    image.colorKey = -1;
    Uint32 key = 0;
    if (SDL_SurfaceHasColorKey(kept) && SDL_GetSurfaceColorKey(kept, &key)) {
        Uint8 r = 0, g = 0, b = 0;
        // The key's pixel value is turned back into RGB, so colorKey holds the same packed form
        // setColorKey uses.
        SDL_GetRGB(key, SDL_GetPixelFormatDetails(kept->format), SDL_GetSurfacePalette(kept), &r, &g, &b);
        image.colorKey = (r << 16) | (g << 8) | b;
    }
    image.width = kept->w;
    image.height = kept->h;
    return true;
}

// Only a manager-owned image changes hands; setting the same owner again is a no-op. An owner that
// has a name prefix also renames the image, and if that fails, the manager keeps ownership.
int Image::setOwner(int owner)
{
    PIMPL& image = *m_priv;
    const uint32_t code = static_cast<uint32_t>(owner);
    if (code == image.owner)
        return IMG_OK;
    if (image.owner != IO_IMAGE_MGR)
        return IMG_NOT_OWNED;
    if (!imageOwnerPrefix(code)) {
        image.owner = code;
        return IMG_OK;
    }
    // The owner is set before calling setName, because setName reads the prefix from the image's
    // current owner.
    image.owner = code;
    ImageMgr* manager = Internal::imageManager();
    // The name is copied because setName renames this same object, and passing the field itself
    // would alias it.
    const string current = image.name;
    if (!manager || manager->setName(int(image.id), current) != IMG_OK) {
        image.owner = IO_IMAGE_MGR;
        return IMG_OWNER_RENAME;
    }
    return IMG_OK;
}

int Image::getOwner() const { return int(m_priv->owner); }

bool Image::info(int)
{
    const PIMPL& image = *m_priv;
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Image id %#6x '%s':\n", image.id, image.name.c_str());
    log->pushIndent(2);
    char sharing[48];
    // The share count tells the kind of image: not loaded, child (with its owner's id),
    // stand-alone, or a pixel owner. child() adds one per fork, and that tally is shown as
    // shareCount - 1.
    switch (image.shareCount) {
    case kShareNoSurface:
        std::snprintf(sharing, sizeof(sharing), "Uninitialized");
        break;
    case kShareChild:
        std::snprintf(sharing, sizeof(sharing), "Child(parent id %#6x)", image.parentId);
        break;
    case kShareAlone:
        std::snprintf(sharing, sizeof(sharing), "Stand-alone");
        break;
    default:
        std::snprintf(sharing, sizeof(sharing), "Parent(%d children)", image.shareCount - 1);
        break;
    }
    // The version is printed as version / 10 with one decimal.
    log->msg(LL_INFO, "Version '%.1f' - Owner '%#6x' - %s\n", image.version / 10.0, image.owner, sharing);
    if (!image.surface) {
        log->msg(LL_INFO, "No source surface loaded yet.\n");
        log->popIndent();
        return true;
    }
    log->msg(LL_INFO, "Source:\n");
    log->pushIndent(2);
    log->msg(LL_INFO, "Size %dx%d - '%s'\n", image.width, image.height, SDL_GetPixelFormatName(image.surface->format));
    const IMG_Features& f = image.features;
    const char* blend = f.blendMode == SDL_BLENDMODE_BLEND ? "alpha blending"
        : f.blendMode == SDL_BLENDMODE_ADD                 ? "additive blending"
        : f.blendMode == SDL_BLENDMODE_MOD                 ? "color modulate"
                                                           : "no";
    char key[96];
    if (image.colorKey < 0) {
        std::snprintf(key, sizeof(key), "'no'");
    } else {
        const int r = (image.colorKey >> 16) & 0xFF, g = (image.colorKey >> 8) & 0xFF, b = image.colorKey & 0xFF;
        const SDL_Palette* palette = SDL_GetSurfacePalette(image.surface);
        if (palette) {
            const Uint32 index
                = SDL_MapRGB(SDL_GetPixelFormatDetails(image.surface->format), palette, Uint8(r), Uint8(g), Uint8(b));
            std::snprintf(key, sizeof(key), "%u (palette index) with RGB(%d,%d,%d)", index, r, g, b);
        } else {
            std::snprintf(key, sizeof(key), "RGB(%d,%d,%d)", r, g, b);
        }
    }
    log->msg(LL_INFO, "Blend mode '%s' - Alpha modulation %d - Colorkey %s\n", blend, f.alphaMod, key);
    log->msg(LL_INFO, "Color modulation RGB(%d,%d,%d) - BCtrl %d\n", f.red, f.green, f.blue, f.flags);
    log->popIndent();
    // Textures are listed only for images that own their table; a child would repeat its owner's
    // list.
    if (image.shareCount > kShareChild) {
        for (const auto& entry : *image.textures) {
            const PIMPL::PixelData* record = entry.second;
            if (!record || !record->texture) {
                log->msg(LL_INFO, "Texture error!\n");
                continue;
            }
            log->msg(LL_INFO, "Texture for Screen id %#6x - '%s' - Opt(offline/online) %d/%d\n", entry.first,
                SDL_GetPixelFormatName(textureFormat(record->texture)), record->offline, record->online);
        }
    }
    log->popIndent();
    return true;
}

// --- ImageMgr::PIMPL ----------------------------------------------------------------------------

Image* ImageMgr::PIMPL::find(int id) const
{
    // Id 0 never names an image, so it cannot match a stored object.
    if (id == 0)
        return nullptr;
    return static_cast<Image*>(PIMPL_M::find(static_cast<uint32_t>(id)));
}

// Strips a reserved prefix before create checks the name, attaches the surface, then restores the
// prefix. On any failure, an adopted surface is destroyed here, so the caller never keeps
// ownership of it.
int ImageMgr::PIMPL::finalizeLoading(ImageMgr* manager, SDL_Surface* surface, const string& name, bool adopt)
{
    string clean = name;
    const char reserved = cleanReservedPrefix(clean);
    const int id = manager->create(clean, kImageVersion);
    // create's negative error codes are passed back unchanged.
    if (id <= 0) {
        if (adopt)
            SDL_DestroySurface(surface);
        return id;
    }
    Image* image = find(id);
    if (!image || !image->assignSurface(surface, adopt ? 1 : 0)) {
        if (adopt)
            SDL_DestroySurface(surface);
        // Closed with the manager as owner, which is what create gave the image.
        manager->closeEx(id, IO_IMAGE_MGR);
        return IMG_SURFACE_REFUSED;
    }
    restoreObjectPrefix(image->impl(), reserved);
    return id;
}

// Closing a child lowers its owner's share count and counts a shared close before the image is
// erased.
void ImageMgr::PIMPL::closeOne(uint32_t id)
{
    Image* image = find(int(id));
    if (!image)
        return;
    if (image->impl().shareCount == kShareChild) {
        if (Image* parent = find(int(image->impl().parentId)))
            parent->impl().shareCount -= 1;
        sharedCloses += 1;
    }
    erase(id);
}

// Empties the last-target cache of each image whose table is the given one, that is, an owner and
// its children.
void ImageMgr::PIMPL::dropCachesSharing(const Image::PIMPL::TextureTable* table)
{
    for (const auto& entry : objects) {
        Image::PIMPL& image = static_cast<Image*>(entry.second)->impl();
        if (image.textures == table)
            image.dropScreenCache();
    }
}

// --- ImageMgr -----------------------------------------------------------------------------------

ImageMgr::ImageMgr()
{
    m_priv = new (std::nothrow) PIMPL;
    if (!m_priv)
        Internal::fatalError("Out of memory for ImageMgr allocation.");
}

ImageMgr::~ImageMgr()
{
    // A warning is logged first if images were still open.
    const int left = int(m_priv->stat.current);
    if (left > 0)
        m_priv->warnLeftOpen("[ImageMgr]", left, *this);
    // Children go before their pixel owners, whose surfaces and textures they use.
    for (uint32_t id : m_priv->snapshotIds()) {
        Image* image = m_priv->find(int(id));
        if (image && image->impl().shareCount == kShareChild)
            m_priv->closeOne(id);
    }
    delete m_priv;
}

bool ImageMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Image Manager] Info:\n", "- There is not any image opened.\n", false,
        true };
    return m_priv->writeInfo(mode, text);
}

// Checks run in this order: name form, name in use, version, free id. A refused allocation is
// fatal; a failed store deletes the image and returns an error.
int ImageMgr::create(const string& name, unsigned version)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return IMG_BAD_NAME;
    if (mgr.checkName(clean) != 0) {
        Internal::logMsg(LL_WARNING, kTextNameInUse, clean.c_str());
        return IMG_NO_SURFACE;
    }
    if (version != kImageVersion) {
        Internal::logMsg(LL_WARNING, kTextBadVersion, int(version));
        return IMG_BAD_VERSION;
    }
    uint32_t id = 0;
    if (!mgr.nextId(id))
        return IMG_NO_TEXTURE;
    auto* image = new (std::nothrow) Image(id, clean);
    if (!image)
        Internal::fatalError("Out of memory for Image allocation.");
    image->impl().version = int(kImageVersion);
    image->impl().owner = IO_IMAGE_MGR;
    if (!mgr.store(id, image)) {
        delete image;
        return IMG_NO_TEXTURE;
    }
    return int(id);
}

bool ImageMgr::close(int id)
{
    PIMPL& mgr = *m_priv;
    // A screen-class id does not close an image. It frees that screen's textures in every image
    // and clears its size warnings, then reports whether any images remain.
    if (id != 0 && targetClass(id) == kScreenTargetByte) {
        for (auto& entry : mgr.objects) {
            Image::PIMPL& image = static_cast<Image*>(entry.second)->impl();
            image.freeScreens(static_cast<uint32_t>(id));
            image.dropScreenCache();
            // The screen's next renderer may hold larger textures; a refusal there is said anew.
            auto& told = image.tooLargeFor;
            told.erase(std::remove(told.begin(), told.end(), uint32_t(id)), told.end());
        }
        return !mgr.objects.empty();
    }
    return closeEx(id, IO_IMAGE_MGR);
}

// A negative id is refused. A positive id closes one image of this owner unless it still has
// children. Zero closes all the owner's images in passes, each over a snapshot, repeating until a
// pass closes nothing, so owners freed by an earlier pass still go.
bool ImageMgr::closeEx(int id, unsigned owner)
{
    PIMPL& mgr = *m_priv;
    if (id < 0)
        return false;
    if (id > 0) {
        Image* image = mgr.find(id);
        if (!image || image->impl().owner != owner || image->impl().shareCount > kShareAlone)
            return false;
        mgr.closeOne(static_cast<uint32_t>(id));
        return true;
    }
    // Pixel owners go in a later walk, once their children are gone.
    bool closedAny = false;
    for (bool closed = true; closed;) {
        closed = false;
        for (uint32_t each : mgr.snapshotIds()) {
            Image* image = mgr.find(int(each));
            if (image && image->impl().owner == owner && image->impl().shareCount < 2) {
                mgr.closeOne(each);
                closed = true;
            }
        }
        closedAny = closedAny || closed;
    }
    return closedAny;
}

int ImageMgr::getCount() const { return int(m_priv->objects.size()); }

// Children, and owners with children, keep their names. An owner's prefix is prepended and the
// result checked again. Renaming to the current name succeeds, and a name held by another image is
// refused.
int ImageMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return IMG_BAD_NEW_NAME;
    Image* image = mgr.find(id);
    if (!image)
        return IMG_NOT_FOUND;
    Image::PIMPL& data = image->impl();
    if (data.shareCount == kShareChild || data.shareCount > kShareAlone)
        return IMG_NO_SURFACE;
    if (const char* prefix = imageOwnerPrefix(data.owner)) {
        clean = string(prefix) + clean;
        if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
            return IMG_BAD_ARGUMENT;
    }
    if (clean == data.name)
        return IMG_OK;
    if (mgr.checkName(clean) != 0) {
        Internal::logMsg(LL_WARNING, kTextRenameInUse, clean.c_str());
        return IMG_REFUSED;
    }
    mgr.renameObject(data, clean);
    return IMG_OK;
}

Image* ImageMgr::get(int id) const { return m_priv->find(id); }

// The copy gets its own duplicated pixels. The blend, alpha, colour and key settings are then
// replayed through the setters, so the copy's flags follow from its own values.
int ImageMgr::duplicate(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    Image* source = mgr.find(id);
    if (!source)
        return IMG_NOT_FOUND;
    const Image::PIMPL& from = source->impl();
    if (!from.surface)
        return IMG_NO_SURFACE;
    const int newId = create(name, unsigned(from.version));
    if (newId < 1)
        return IMG_REFUSED;
    Image* copy = mgr.find(newId);
    if (!copy) {
        closeEx(newId, IO_IMAGE_MGR);
        return IMG_TARGET_NOT_FOUND;
    }
    // With adopt 0, assignSurface duplicates the source's pixels instead of sharing them.
    if (!copy->assignSurface(from.surface, 0)) {
        closeEx(newId, IO_IMAGE_MGR);
        return IMG_NO_TEXTURE;
    }
    copy->setBlendMode(from.features.blendMode);
    copy->setAlphaMod(from.features.alphaMod);
    copy->setColorMod(from.features.red, from.features.green, from.features.blue);
    short r = -1, g = -1, b = -1;
    if (from.colorKey >= 0) {
        r = short((from.colorKey >> 16) & 0xFF);
        g = short((from.colorKey >> 8) & 0xFF);
        b = short(from.colorKey & 0xFF);
    }
    // Passing -1 for a key-less source clears any key the duplicated surface carried.
    copy->setColorKey(r, g, b);
    return newId;
}

int ImageMgr::child(int id)
{
    PIMPL& mgr = *m_priv;
    Image* owner = mgr.find(id);
    // The walk climbs to the pixel owner, so a child of a child shares the root's pixels and
    // table.
    while (owner && owner->impl().shareCount == kShareChild)
        owner = mgr.find(int(owner->impl().parentId));
    if (!owner)
        return IMG_NOT_FOUND;
    Image::PIMPL& from = owner->impl();
    if (!from.surface)
        return IMG_NO_SURFACE;
    // The temporary name is replaced below by the owner's name through shareName.
    const int newId = create("ImageForkTmp", unsigned(from.version));
    if (newId < 1)
        return IMG_REFUSED;
    mgr.sharedOpens += 1;
    // The owner's count is raised before the lookup and lowered again if the lookup fails.
    from.shareCount += 1;
    Image* created = mgr.find(newId);
    if (!created) {
        from.shareCount -= 1;
        closeEx(newId, IO_IMAGE_MGR);
        return IMG_TARGET_NOT_FOUND;
    }
    Image::PIMPL& to = created->impl();
    mgr.shareName(to, from);
    to.owner = from.owner;
    to.colorKey = from.colorKey;
    to.features = from.features;
    to.width = from.width;
    to.height = from.height;
    // The child points at the owner's surface and its ownTextures table. Draws by the child
    // therefore create and reuse textures in the owner's table, and the owner frees them.
    to.surface = from.surface;
    to.shareCount = kShareChild;
    to.parentId = from.id;
    to.textures = &from.ownTextures;
    return newId;
}

int ImageMgr::loadFromSurface(SDL_Surface* surface, const string& name)
{
    // A null surface is refused before any name checks.
    if (!surface)
        return IMG_BAD_ARGUMENT;
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
        return IMG_BAD_NAME;
    return m_priv->finalizeLoading(this, surface, clean);
}

} // namespace Tolvanex
