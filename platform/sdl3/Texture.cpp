// SDL3 textures over SDL2 textures: creation, attributes, uploads and destruction.
#include "sdl3/RenderPrivate.h"
#include "sdl3/SurfacePrivate.h"
#include "sdl3/MapCopy.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_render.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

// Every texture wrapped here and not yet destroyed; liveTexture checks each handle against this
// set, so a destroyed or foreign pointer is refused. The set is made with new and never freed, so
// code running at exit still finds it.
std::unordered_set<const SDL_Texture*>& liveTextures()
{
    static auto* textures = new std::unordered_set<const SDL_Texture*>;  // game thread only
    return *textures;
}

// The texture last found live, forgotten when it is destroyed: draws use one texture many times in a row,
// and each would otherwise search the set. Game thread only, as the set.
const SDL_Texture* g_lastLive = nullptr;

// Turns SDL2's 0-on-success int into SDL3's bool. On any other value the SDL2 error is carried
// over through setErrorFromSdl2, and its answer becomes the result.
bool result(int sdl2Result)
{
    return sdl2Result == 0 || sdl3::setErrorFromSdl2();
}

// Builds the SDL3 texture over an SDL2 one by reading its size, access, format, modulation and
// blend mode back from SDL2, so the cached fields start equal to the native state. It registers
// the texture in the live set and with its renderer, and starts it at refcount 1.
SDL_Texture* wrap(SDL_Renderer* renderer, sdl2::SDL_Texture* native, SDL_PixelFormat format)
{
    Uint32 nativeFormat = 0;
    int access = 0, w = 0, h = 0;
    sdl2::SDL_QueryTexture(native, &nativeFormat, &access, &w, &h);
    // SDL3 textures start with linear scaling; SDL2's default comes from a hint.
    sdl2::SDL_SetTextureScaleMode(native, sdl2::SDL_ScaleModeLinear);
    auto* texture = new sdl3::TextureImpl;
    // The caller's format wins. createTextureFromSurface passes UNKNOWN, so the format SDL2 chose
    // for the surface is reported instead.
    texture->format = format != SDL_PIXELFORMAT_UNKNOWN ? format : static_cast<SDL_PixelFormat>(nativeFormat);
    texture->w = w;
    texture->h = h;
    texture->refcount = 1;
    texture->native = native;
    texture->renderer = renderer;
    texture->access = static_cast<SDL_TextureAccess>(access);
    sdl2::SDL_GetTextureColorMod(native, &texture->modR, &texture->modG, &texture->modB);
    sdl2::SDL_GetTextureAlphaMod(native, &texture->modA);
    sdl2::SDL_BlendMode blend = sdl3::kSdl2BlendNone;
    sdl2::SDL_GetTextureBlendMode(native, &blend);
    // Kept as an int so the setters and matchTexture can compare against it and skip SDL2 calls
    // that would change nothing.
    texture->nativeBlend = int(blend);
    liveTextures().insert(texture);
    // Paired with forgetTexture in SDL_DestroyTexture.
    sdl3::rememberTexture(renderer, texture);
    return texture;
}

} // namespace

namespace sdl3 {

// A texture's texels as ARGB8888 (read once) and the scaled copies made of them. All textures share
// one budget of pixels held (texels and copies): past it, the least recently drawn copy of any texture
// is given up first, and a texture left without copies gives up its texels too.
struct ScaledCopies {
    // src, w, h, flip and doubled together are the key a draw looks a copy up by. The mod and
    // blend fields hold what was last set on `native`, so matchTexture calls SDL2 only for
    // differences. `used` is the cache clock at the copy's last use.
    struct Copy {
        SDL_Rect src{};
        int w = 0, h = 0;
        SDL_FlipMode flip = SDL_FLIP_NONE;
        bool doubled = false;  // each pixel twice across, drawn halved (see scaledNearestCopy)
        sdl2::SDL_Texture* native = nullptr;  // owned
        Uint8 modR = 255, modG = 255, modB = 255, modA = 255;
        int nativeBlend = 0;
        unsigned long long used = 0;
    };
    // One ARGB8888 value per texel, row by row, w*h in all. It stays empty until a copy is first
    // needed, and each Uint32 counts as one pixel of the budget.
    std::vector<Uint32> texels;
    std::vector<Copy> copies;
};

} // namespace sdl3

namespace {

constexpr size_t kScaledCopiesKept = 16;                // per texture, so that finding one stays quick
// 1 << 22 is 4,194,304 pixels; at four bytes each that is 16 MB.
constexpr size_t kScaledPixelsKept = size_t(1) << 22;  // of all textures together (16 MB)

// The textures holding scaled copies, the pixels they hold and the clock their copies are stamped by.
struct ScaledCache {
    // Every texture listed here has a non-null `scaled`; dropScaledCopies deletes that object and
    // removes the texture from the list together.
    std::vector<sdl3::TextureImpl*> textures;
    size_t pixels = 0;
    // Ticks once per scaledNearestCopy call, hit or miss, so a larger `used` always means a more
    // recent draw.
    unsigned long long clock = 0;
};

ScaledCache& scaledCache()
{
    static auto* cache = new ScaledCache;  // game thread only
    return *cache;
}

// A doubled copy is twice as wide as it is drawn: a doubled 10x4 copy holds 80 pixels.
size_t heldPixels(const sdl3::ScaledCopies::Copy& copy)
{
    return size_t(copy.w) * size_t(copy.h) * (copy.doubled ? 2 : 1);
}

// Returns the copy's pixels to the budget. The erase invalidates iterators at and after `copy`, so
// callers take fresh ones each time.
void destroyCopy(sdl3::ScaledCopies& scaled, std::vector<sdl3::ScaledCopies::Copy>::iterator copy)
{
    sdl2::SDL_DestroyTexture(copy->native);
    scaledCache().pixels -= heldPixels(*copy);
    scaled.copies.erase(copy);
}

// Gives up the least recently drawn copy of all textures; a texture other than `keep` left without
// copies gives up its texels as well. False when there is no copy to give up.
bool dropOldestCopy(sdl3::TextureImpl* keep)
{
    // A linear scan over every copy of every texture. With equal stamps, the first one found is
    // the one dropped.
    sdl3::TextureImpl* owner = nullptr;
    std::vector<sdl3::ScaledCopies::Copy>::iterator oldest;
    for (sdl3::TextureImpl* texture : scaledCache().textures) {
        for (auto it = texture->scaled->copies.begin(); it != texture->scaled->copies.end(); ++it) {
            if (!owner || it->used < oldest->used) {
                owner = texture;
                oldest = it;
            }
        }
    }
    if (!owner)
        return false;
    destroyCopy(*owner->scaled, oldest);
    // `keep` is spared because the caller goes on to scale from its texels, and dropScaledCopies
    // would delete the `scaled` object the caller still holds a reference to.
    if (owner != keep && owner->scaled->copies.empty())
        sdl3::dropScaledCopies(owner);
    return true;
}

// The whole texture's texels as ARGB8888: copied unblended and unmodulated onto a scratch target and
// read back. Leaves SDL2's view to be applied again.
bool readAllTexels(SDL_Renderer* renderer, sdl3::TextureImpl* texture, std::vector<Uint32>& out)
{
    // SDL2 cannot read a texture directly, so the texture is drawn onto a target of its own size
    // and that target is read back.
    sdl2::SDL_Renderer* native = renderer->native;
    sdl2::SDL_Texture* scratch =
        sdl2::SDL_CreateTexture(native, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, texture->w, texture->h);
    if (!scratch)
        return sdl3::setErrorFromSdl2();
    // The current target is remembered so it can be put back at the end.
    sdl2::SDL_Texture* target = sdl2::SDL_GetRenderTarget(native);
    renderer->viewApplied = false;  // switching targets resets SDL2's view
    // Blending and modulation are turned off for the copy so the texels come out as stored. They
    // are restored further down from the cached fields.
    sdl2::SDL_SetTextureBlendMode(texture->native, sdl3::kSdl2BlendNone);
    sdl2::SDL_SetTextureColorMod(texture->native, 255, 255, 255);
    sdl2::SDL_SetTextureAlphaMod(texture->native, 255);
    out.assign(size_t(texture->w) * size_t(texture->h), 0u);
    bool ok = sdl2::SDL_SetRenderTarget(native, scratch) == 0;
    ok = ok && sdl2::SDL_RenderCopy(native, texture->native, nullptr, nullptr) == 0;
    ok = ok && sdl2::SDL_RenderReadPixels(native, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), texture->w * 4) == 0;
    // The restore runs whatever happened before it, because `ok` is tested after the call. A
    // failed restore also fails the whole read.
    ok = sdl2::SDL_SetRenderTarget(native, target) == 0 && ok;
    sdl2::SDL_SetTextureBlendMode(texture->native, static_cast<sdl2::SDL_BlendMode>(texture->nativeBlend));
    sdl2::SDL_SetTextureColorMod(texture->native, texture->modR, texture->modG, texture->modB);
    sdl2::SDL_SetTextureAlphaMod(texture->native, texture->modA);
    sdl2::SDL_DestroyTexture(scratch);
    // On failure `out` is left empty, so the caller's texels.empty() check still sees it unread.
    if (!ok)
        out.clear();
    return ok || sdl3::setErrorFromSdl2();
}

// Gives the copy the texture's blend mode and modulation, calling SDL2 only for what changed.
bool matchTexture(sdl3::ScaledCopies::Copy& copy, const sdl3::TextureImpl* texture)
{
    // When an SDL2 call fails, the copy's cached field keeps its old value, so the next match
    // tries that setting again.
    if (copy.nativeBlend != texture->nativeBlend) {
        if (sdl2::SDL_SetTextureBlendMode(copy.native, static_cast<sdl2::SDL_BlendMode>(texture->nativeBlend)) != 0)
            return sdl3::setErrorFromSdl2();
        copy.nativeBlend = texture->nativeBlend;
    }
    if (copy.modR != texture->modR || copy.modG != texture->modG || copy.modB != texture->modB) {
        if (sdl2::SDL_SetTextureColorMod(copy.native, texture->modR, texture->modG, texture->modB) != 0)
            return sdl3::setErrorFromSdl2();
        copy.modR = texture->modR;
        copy.modG = texture->modG;
        copy.modB = texture->modB;
    }
    if (copy.modA != texture->modA) {
        if (sdl2::SDL_SetTextureAlphaMod(copy.native, texture->modA) != 0)
            return sdl3::setErrorFromSdl2();
        copy.modA = texture->modA;
    }
    return true;
}

} // namespace

namespace sdl3 {

// Frees every copy and the texels and returns their pixels to the shared budget. It is called
// whenever the texture's pixels may change (update, lock, unlock) and on destruction, so no copy
// outlives the texels it was scaled from. It does nothing for a texture without copies.
void dropScaledCopies(TextureImpl* texture)
{
    if (!texture->scaled)
        return;
    ScaledCache& cache = scaledCache();
    for (ScaledCopies::Copy& copy : texture->scaled->copies) {
        sdl2::SDL_DestroyTexture(copy.native);
        cache.pixels -= heldPixels(copy);
    }
    // texels.size() is already a count of pixels, one Uint32 each.
    cache.pixels -= texture->scaled->texels.size();
    cache.textures.erase(std::find(cache.textures.begin(), cache.textures.end(), texture));
    delete texture->scaled;
    texture->scaled = nullptr;
}

// Returns an SDL2 texture holding `src` of the texture already scaled to w x h by nearest
// neighbour and flipped, taken from the cache or made and cached. The texture stays owned by the
// cache and lives until its copy is dropped. It returns null with the error set on failure.
sdl2::SDL_Texture* scaledNearestCopy(SDL_Renderer* renderer, TextureImpl* texture, const SDL_Rect& src, int w, int h,
    SDL_FlipMode flip, bool forTurning)
{
    // Making a copy renders the texture onto a scratch target and then draws the copy onto the
    // current target, which is refused when the texture is itself that target.
    if (renderer->target == texture) {
        SDL_SetError("A texture can't be drawn onto itself");
        return nullptr;
    }
    ScaledCache& cache = scaledCache();
    // The per-texture cache is made on first use and registered so that global eviction can reach
    // it.
    if (!texture->scaled) {
        texture->scaled = new ScaledCopies;
        cache.textures.push_back(texture);
    }
    ScaledCopies& scaled = *texture->scaled;
    ++cache.clock;
    // SDL2 blends an unmodulated alpha copy drawn one to one by a shortcut that rounds otherwise than
    // its scaled copies and SDL3's (a half-transparent white over black gives 127, not 128): such a
    // copy holds each pixel twice across and is drawn halved, through SDL2's scaled blend.
    const bool doubled = !forTurning && texture->nativeBlend == kSdl2BlendBlend && texture->modR == 255 &&
                         texture->modG == 255 && texture->modB == 255 && texture->modA == 255;
    for (ScaledCopies::Copy& copy : scaled.copies) {
        if (copy.w == w && copy.h == h && copy.flip == flip && copy.doubled == doubled &&
            SDL_RectsEqual(&copy.src, &src)) {
            copy.used = cache.clock;
            // On a hit, the modulation or blend mode may have changed since the copy was made;
            // matchTexture brings the copy up to date.
            return matchTexture(copy, texture) ? copy.native : nullptr;
        }
    }
    // The texels are read once per texture and shared by all its copies until dropScaledCopies.
    if (scaled.texels.empty()) {
        if (!readAllTexels(renderer, texture, scaled.texels)) {
            // A first read that fails on a texture with no copies drops the cache, so no entry
            // holding nothing stays in the list.
            if (scaled.copies.empty())
                dropScaledCopies(texture);
            return nullptr;
        }
        cache.pixels += scaled.texels.size();
    }
    const size_t pixels = size_t(w) * size_t(h) * (doubled ? 2 : 1);
    // The per-texture limit evicts this texture's own least recently used copy first: with 16
    // held, one goes before the 17th is added.
    while (scaled.copies.size() >= kScaledCopiesKept) {
        destroyCopy(scaled, std::min_element(scaled.copies.begin(), scaled.copies.end(),
            [](const ScaledCopies::Copy& a, const ScaledCopies::Copy& b) { return a.used < b.used; }));
    }
    // Then copies of any texture are dropped, oldest first, until the new copy fits. If nothing is
    // left to drop, the copy is made anyway, over the budget.
    while (cache.pixels + pixels > kScaledPixelsKept && dropOldestCopy(texture)) {
    }
    std::vector<Uint32> out(pixels);
    scaleNearest(scaled.texels.data(), texture->w, src, w, h, flip & SDL_FLIP_HORIZONTAL, flip & SDL_FLIP_VERTICAL,
        out.data());
    const int across = doubled ? 2 * w : w;
    // Widens each pixel in place from the end: entry i goes to 2i and 2i+1, both at least i, so
    // entries not yet read are never overwritten. With three pixels, out[2] fills 4 and 5, out[1]
    // fills 2 and 3, then out[0] fills 0 and 1. A row of w becomes a row of 2w.
    if (doubled) {
        for (size_t i = size_t(w) * size_t(h); i-- > 0;)
            out[2 * i] = out[2 * i + 1] = out[i];
    }
    ScaledCopies::Copy copy;
    copy.src = src;
    copy.w = w;
    copy.h = h;
    copy.flip = flip;
    copy.doubled = doubled;
    copy.used = cache.clock;
    // A texture left holding texels but no copy would never be given up: it lets them go at once.
    auto fail = [&] {
        if (copy.native)
            sdl2::SDL_DestroyTexture(copy.native);
        if (scaled.copies.empty())
            dropScaledCopies(texture);
        return nullptr;
    };
    copy.native = sdl2::SDL_CreateTexture(renderer->native, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, across, h);
    if (!copy.native || sdl2::SDL_UpdateTexture(copy.native, nullptr, out.data(), across * 4) != 0) {
        sdl3::setErrorFromSdl2();
        return fail();
    }
    copy.nativeBlend = -1;  // whatever SDL2 started it with, it is set
    if (!matchTexture(copy, texture))
        return fail();
    // The copy is kept and its pixels are counted only after it fully succeeds, matching the
    // subtraction in destroyCopy.
    scaled.copies.push_back(copy);
    cache.pixels += pixels;
    return copy.native;
}

// The last texture found live answers without a lookup; any other handle is searched in the set
// and remembered on success. A null or unknown handle sets "Invalid texture" and gives null.
TextureImpl* liveTexture(SDL_Texture* texture)
{
    if (texture && texture == g_lastLive)
        return static_cast<TextureImpl*>(texture);
    if (!texture || !liveTextures().count(texture)) {
        SDL_SetError("Invalid texture");
        return nullptr;
    }
    g_lastLive = texture;
    return static_cast<TextureImpl*>(texture);
}

} // namespace sdl3

// Refuses indexed formats, access values outside STATIC..TARGET, and sizes of zero or less before
// asking SDL2.
static SDL_Texture* createTexture(SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h)
{
    if (!sdl3::liveRenderer(renderer))
        return nullptr;
    if (!sdl3::isKnownFormat(format) || SDL_ISPIXELFORMAT_INDEXED(format)) {
        SDL_SetError("Unsupported texture format");
        return nullptr;
    }
    if (access < SDL_TEXTUREACCESS_STATIC || access > SDL_TEXTUREACCESS_TARGET) {
        SDL_InvalidParamError("access");
        return nullptr;
    }
    if (w <= 0 || h <= 0) {
        SDL_SetError("Texture dimensions can't be 0");
        return nullptr;
    }
    sdl2::SDL_Texture* native = sdl2::SDL_CreateTexture(renderer->native, format, access, w, h);
    if (!native) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    // A texture whose format holds alpha starts with alpha blending (SDL2's start copying).
    if (SDL_ISPIXELFORMAT_ALPHA(format))
        sdl2::SDL_SetTextureBlendMode(native, sdl3::kSdl2BlendBlend);
    return wrap(renderer, native, format);
}

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h)
{
    return sdl3::noThrow(nullptr, createTexture, renderer, format, access, w, h);
}

// The surface reaches SDL2 through its SDL2 side, which holds the palette, colour key and pixels
// SDL2 will copy.
static SDL_Texture* createTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface)
{
    if (!sdl3::liveRenderer(renderer))
        return nullptr;
    sdl2::SDL_Surface* native = sdl3::nativeSurface(surface);
    if (!native)
        return nullptr;
    sdl2::SDL_Texture* texture = sdl2::SDL_CreateTextureFromSurface(renderer->native, native);
    if (!texture) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    return wrap(renderer, texture, SDL_PIXELFORMAT_UNKNOWN);
}

SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface)
{
    return sdl3::noThrow(nullptr, createTextureFromSurface, renderer, surface);
}

// Made once, on first request. The four values never change after wrap, so they are not refreshed.
// SDL_DestroyTexture frees them.
SDL_PropertiesID SDL_GetTextureProperties(SDL_Texture* texture)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return 0;
    if (!impl->props) {
        impl->props = SDL_CreateProperties();
        SDL_SetNumberProperty(impl->props, SDL_PROP_TEXTURE_FORMAT_NUMBER, impl->format);
        SDL_SetNumberProperty(impl->props, SDL_PROP_TEXTURE_ACCESS_NUMBER, impl->access);
        SDL_SetNumberProperty(impl->props, SDL_PROP_TEXTURE_WIDTH_NUMBER, impl->w);
        SDL_SetNumberProperty(impl->props, SDL_PROP_TEXTURE_HEIGHT_NUMBER, impl->h);
    }
    return impl->props;
}

SDL_Renderer* SDL_GetRendererFromTexture(SDL_Texture* texture)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    return impl ? impl->renderer : nullptr;
}

// The outputs are zeroed first, so a caller still reads 0 x 0 for an invalid texture.
bool SDL_GetTextureSize(SDL_Texture* texture, float* w, float* h)
{
    if (w)
        *w = 0.0f;
    if (h)
        *h = 0.0f;
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    if (w)
        *w = float(impl->w);
    if (h)
        *h = float(impl->h);
    return true;
}

bool SDL_SetTextureColorMod(SDL_Texture* texture, Uint8 r, Uint8 g, Uint8 b)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    // A modulation change does not drop the scaled copies: matchTexture gives each copy the new
    // values at its next use.
    if (impl->modR == r && impl->modG == g && impl->modB == b)
        return true;
    if (!result(sdl2::SDL_SetTextureColorMod(impl->native, r, g, b)))
        return false;
    impl->modR = r;
    impl->modG = g;
    impl->modB = b;
    return true;
}

// Reads from SDL2 rather than the cache. When the texture is invalid or the read fails, the
// outputs get 255.
bool SDL_GetTextureColorMod(SDL_Texture* texture, Uint8* r, Uint8* g, Uint8* b)
{
    Uint8 red = 255, green = 255, blue = 255;
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    const bool ok = impl && result(sdl2::SDL_GetTextureColorMod(impl->native, &red, &green, &blue));
    if (r)
        *r = red;
    if (g)
        *g = green;
    if (b)
        *b = blue;
    return ok;
}

bool SDL_SetTextureAlphaMod(SDL_Texture* texture, Uint8 alpha)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    if (impl->modA == alpha)
        return true;
    if (!result(sdl2::SDL_SetTextureAlphaMod(impl->native, alpha)))
        return false;
    impl->modA = alpha;
    return true;
}

bool SDL_GetTextureAlphaMod(SDL_Texture* texture, Uint8* alpha)
{
    Uint8 value = 255;
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    const bool ok = impl && result(sdl2::SDL_GetTextureAlphaMod(impl->native, &value));
    if (alpha)
        *alpha = value;
    return ok;
}

// An unknown mode is an invalid parameter. Switching to or from plain alpha blending changes the
// `doubled` key, so later draws use a different scaled copy.
bool SDL_SetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode blendMode)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    sdl2::SDL_BlendMode native;
    if (!sdl3::blendModeToSdl2(blendMode, &native))
        return SDL_InvalidParamError("blendMode");
    if (impl->nativeBlend == int(native))
        return true;
    if (!result(sdl2::SDL_SetTextureBlendMode(impl->native, native)))
        return false;
    impl->nativeBlend = int(native);
    return true;
}

// Reads the mode back from SDL2; the output is INVALID whenever false is returned.
bool SDL_GetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode* blendMode)
{
    if (blendMode)
        *blendMode = SDL_BLENDMODE_INVALID;
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    sdl2::SDL_BlendMode native = sdl3::kSdl2BlendNone;
    if (sdl2::SDL_GetTextureBlendMode(impl->native, &native) != 0)
        return sdl3::setErrorFromSdl2();
    if (blendMode)
        *blendMode = sdl3::blendModeFromSdl2(native);
    return true;
}

bool SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode scaleMode)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    // Only NEAREST and LINEAR have an SDL2 counterpart.
    if (scaleMode != SDL_SCALEMODE_NEAREST && scaleMode != SDL_SCALEMODE_LINEAR)
        return SDL_InvalidParamError("scaleMode");
    if (scaleMode == impl->scaleMode)
        return true;
    // SDL2 reads a texture's scale mode when it runs its queued draws, so draws queued before the
    // change would take the new mode: they are drawn first.
    if (sdl2::SDL_RenderFlush(impl->renderer->native) != 0)
        return sdl3::setErrorFromSdl2();
    const sdl2::SDL_ScaleMode native =
        scaleMode == SDL_SCALEMODE_NEAREST ? sdl2::SDL_ScaleModeNearest : sdl2::SDL_ScaleModeLinear;
    if (sdl2::SDL_SetTextureScaleMode(impl->native, native) != 0)
        return sdl3::setErrorFromSdl2();
    impl->scaleMode = scaleMode;
    return true;
}

bool SDL_GetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode* scaleMode)
{
    if (scaleMode)
        *scaleMode = SDL_SCALEMODE_INVALID;
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    if (scaleMode)
        *scaleMode = impl->scaleMode;
    return true;
}

// The copies are dropped before the upload because their texels will no longer match. The rect
// passes to SDL2 unchanged by layout, and null means the whole texture.
bool SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    if (!pixels)
        return SDL_InvalidParamError("pixels");
    if (pitch <= 0)
        return SDL_InvalidParamError("pitch");
    sdl3::dropScaledCopies(impl);
    return result(sdl2::SDL_UpdateTexture(impl->native, sdl3::toSdl2(rect), pixels, pitch));
}

bool SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    if (!pixels || !pitch)
        return SDL_InvalidParamError(!pixels ? "pixels" : "pitch");
    // Only streaming textures can be locked. The copies are dropped at both lock and unlock
    // because the caller writes in between.
    if (impl->access != SDL_TEXTUREACCESS_STREAMING)
        return SDL_SetError("SDL_LockTexture(): texture must be streaming");
    sdl3::dropScaledCopies(impl);
    return result(sdl2::SDL_LockTexture(impl->native, sdl3::toSdl2(rect), pixels, pitch));
}

void SDL_UnlockTexture(SDL_Texture* texture)
{
    if (sdl3::TextureImpl* impl = sdl3::liveTexture(texture)) {
        sdl3::dropScaledCopies(impl);
        sdl2::SDL_UnlockTexture(impl->native);
    }
}

// Each call takes one reference, and only the last one frees the texture. It leaves the live set
// and the fast path before it is freed, so a later use reports an invalid texture instead of
// reaching freed memory. The copies go before the SDL2 texture they were read from.
void SDL_DestroyTexture(SDL_Texture* texture)
{
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return;
    if (--impl->refcount > 0)
        return;
    sdl3::forgetTexture(impl->renderer, impl);
    liveTextures().erase(impl);
    if (g_lastLive == impl)
        g_lastLive = nullptr;
    if (impl->props)
        SDL_DestroyProperties(impl->props);
    sdl3::dropScaledCopies(impl);
    sdl2::SDL_DestroyTexture(impl->native);
    delete impl;
}
