// Pixel formats, their details and names, palettes, and colour-to-pixel mapping.
#include "sdl3/SurfacePrivate.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_pixels.h>

#include <bit>
#include <mutex>
#include <unordered_map>

namespace {

// Pairs a format code with its printable name; kFormatNames is the one table searched both for
// names and by isKnownFormat, so a format missing from it is unknown everywhere in this file.
struct FormatName {
    SDL_PixelFormat format;
    const char* name;
};

// Pastes the suffix into both the enum constant and the string literal, so TVZ_FORMAT_NAME(RGB565)
// yields {SDL_PIXELFORMAT_RGB565, "SDL_PIXELFORMAT_RGB565"} and the name cannot drift from the
// code.
#define TVZ_FORMAT_NAME(suffix) {SDL_PIXELFORMAT_##suffix, "SDL_PIXELFORMAT_" #suffix}
// SDL3's names, which differ from SDL2's for the padded formats (SDL2's RGB888 is XRGB8888 here).
constexpr FormatName kFormatNames[] = {
    TVZ_FORMAT_NAME(INDEX1LSB), TVZ_FORMAT_NAME(INDEX1MSB), TVZ_FORMAT_NAME(INDEX2LSB),
    TVZ_FORMAT_NAME(INDEX2MSB), TVZ_FORMAT_NAME(INDEX4LSB), TVZ_FORMAT_NAME(INDEX4MSB),
    TVZ_FORMAT_NAME(INDEX8), TVZ_FORMAT_NAME(RGB332), TVZ_FORMAT_NAME(XRGB4444), TVZ_FORMAT_NAME(XBGR4444),
    TVZ_FORMAT_NAME(XRGB1555), TVZ_FORMAT_NAME(XBGR1555), TVZ_FORMAT_NAME(ARGB4444), TVZ_FORMAT_NAME(RGBA4444),
    TVZ_FORMAT_NAME(ABGR4444), TVZ_FORMAT_NAME(BGRA4444), TVZ_FORMAT_NAME(ARGB1555), TVZ_FORMAT_NAME(RGBA5551),
    TVZ_FORMAT_NAME(ABGR1555), TVZ_FORMAT_NAME(BGRA5551), TVZ_FORMAT_NAME(RGB565), TVZ_FORMAT_NAME(BGR565),
    TVZ_FORMAT_NAME(RGB24), TVZ_FORMAT_NAME(BGR24), TVZ_FORMAT_NAME(XRGB8888), TVZ_FORMAT_NAME(RGBX8888),
    TVZ_FORMAT_NAME(XBGR8888), TVZ_FORMAT_NAME(BGRX8888), TVZ_FORMAT_NAME(ARGB8888), TVZ_FORMAT_NAME(RGBA8888),
    TVZ_FORMAT_NAME(ABGR8888), TVZ_FORMAT_NAME(BGRA8888), TVZ_FORMAT_NAME(XRGB2101010),
    TVZ_FORMAT_NAME(ARGB2101010),
};
#undef TVZ_FORMAT_NAME

// Formats and their details live for the whole program, as SDL3 promises for the details pointer.
struct FormatCache {
    // One mutex guards both maps; details holds the records handed to SDL_GetPixelFormatDetails
    // callers, native holds SDL2's formats from SDL_AllocFormat, and nothing is ever removed from
    // either.
    std::mutex lock;
    std::unordered_map<Uint32, SDL_PixelFormatDetails*> details;
    std::unordered_map<Uint32, sdl2::SDL_PixelFormat*> native;
};

// Function-local static initialisation runs once even with concurrent first callers, so every
// thread gets the same cache.
FormatCache& formatCache()
{
    static FormatCache* cache = new FormatCache;  // never destroyed: callers may run during exit
    return *cache;
}

// The shift is the index of the lowest set bit: 0x0000FF00 gives 8. An empty mask answers 0, where
// countr_zero alone would give 32.
Uint8 maskShift(Uint32 mask)
{
    return mask ? Uint8(std::countr_zero(mask)) : 0;
}

// Counts set bits, so it is the channel width only for contiguous masks: 0x3FF00000 gives 10, an
// empty mask 0.
Uint8 maskBits(Uint32 mask)
{
    return Uint8(std::popcount(mask));
}

// The palette entry nearest to the colour (squared distance over r, g, b and a).
Uint32 nearestPaletteIndex(const SDL_Palette* palette, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    // With no palette entries the loop never runs and index 0 is answered.
    Uint32 best = 0;
    // Starts above any reachable distance (at most 4 * 255 * 255 = 260100), so the first entry
    // always becomes the best.
    unsigned bestDistance = ~0u;
    for (int i = 0; i < palette->ncolors; ++i) {
        const SDL_Color& c = palette->colors[i];
        const int dr = int(c.r) - r;
        const int dg = int(c.g) - g;
        const int db = int(c.b) - b;
        const int da = int(c.a) - a;
        // For colour (10, 20, 30, 255) against entry (0, 0, 0, 255): 100 + 400 + 900 + 0 = 1400.
        const unsigned distance = unsigned(dr * dr + dg * dg + db * db + da * da);
        // Strictly less, so among equally near entries the lowest index wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = Uint32(i);
            // A zero distance cannot be beaten, so the search stops early.
            if (distance == 0)
                break;
        }
    }
    return best;
}

// Channels of 10-bit formats, which SDL2 maps and reads wrongly (its tables stop at 8 bits): a byte
// becomes the nearest 10-bit level, value * 1023 / 255 rounded (0x10 becomes 0x040, 0x2B 0x0AD, 0xFF
// 0x3FF), and reads back as its top 8 bits; the 2-bit alpha keeps the top bits and widens to 0, 85,
// 170 and 255.
Uint32 toField(Uint8 value, Uint32 mask, Uint8 shift, Uint8 bits)
{
    // For red in XRGB2101010 (shift 20, mask 0x3FF00000), 0xFF narrows to 0x3FF and lands as
    // 0x3FF00000; a channel with an empty mask always contributes 0.
    return (sdl3::narrowChannel(value, bits) << shift) & mask;
}

Uint8 fromField(Uint32 pixel, Uint32 mask, Uint8 shift, Uint8 bits)
{
    const Uint32 value = (pixel & mask) >> shift;
    // A channel the format lacks (mask and bits zero) reads as 0.
    if (bits == 0)
        return 0;
    // Wide channels keep their top 8 bits: 0x3FF >> 2 gives 0xFF, 0x040 >> 2 gives 0x10.
    if (bits > 8)
        return Uint8(value >> (bits - 8));
    // Short channels stretch to the full byte range: a 2-bit level 1 gives 1 * 255 / 3 = 85, a
    // 5-bit 31 gives 255.
    return Uint8(value * 255 / ((1u << bits) - 1));
}

} // namespace

namespace sdl3 {

// Linear search of kFormatNames; any code not listed there, SDL_PIXELFORMAT_UNKNOWN included,
// answers false.
bool isKnownFormat(SDL_PixelFormat format)
{
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format)
            return true;
    }
    return false;
}

// Answers SDL2's format object for a known, non-packed format, allocated on first request and
// reused after; nullptr for refused formats or when SDL2 cannot allocate.
sdl2::SDL_PixelFormat* sdl2Format(SDL_PixelFormat format)
{
    FormatCache& cache = formatCache();
    // Held across lookup and insertion so two threads cannot both allocate the same format.
    std::lock_guard<std::mutex> guard(cache.lock);
    // Only formats that passed the checks are cached: a hit skips them (they search the table).
    auto found = cache.native.find(format);
    if (found != cache.native.end())
        return found->second;
    if (!isKnownFormat(format) || sdl3::isPackedFormat(format))
        return nullptr;
    sdl2::SDL_PixelFormat* native = sdl2::SDL_AllocFormat(format);
    // Memory that runs out leaves the format uncached, SDL2 keeping its own count of the format's users.
    if (native)
        sdl3::noThrow(false, [&] { return cache.native.emplace(format, native).second; });
    return native;
}

// Writes SDL2's equivalent to *native and answers true for the seven listed modes; any other value
// answers false and leaves *native unwritten.
bool blendModeToSdl2(SDL_BlendMode mode, sdl2::SDL_BlendMode* native)
{
    using namespace sdl2;
    switch (mode) {
    case SDL_BLENDMODE_NONE:
    case SDL_BLENDMODE_BLEND:
    case SDL_BLENDMODE_ADD:
    case SDL_BLENDMODE_MOD:
    case SDL_BLENDMODE_MUL:
        *native = static_cast<sdl2::SDL_BlendMode>(mode);  // the same bits in both versions
        return true;
    // Premultiplied blending as a custom mode: colour and alpha both become src + dst * (1 -
    // srcA).
    case SDL_BLENDMODE_BLEND_PREMULTIPLIED:
        *native = sdl2::SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
            SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
            SDL_BLENDOPERATION_ADD);
        return true;
    // Colour becomes src + dst, while alpha keeps the destination's (source factor zero,
    // destination factor one).
    case SDL_BLENDMODE_ADD_PREMULTIPLIED:
        *native = sdl2::SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE,
            SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
        return true;
    default:
        return false;
    }
}

// Inverts blendModeToSdl2 by mapping each candidate forward and comparing; the first match wins,
// and an SDL2 value none maps to gives SDL_BLENDMODE_INVALID.
SDL_BlendMode blendModeFromSdl2(sdl2::SDL_BlendMode native)
{
    SDL_BlendMode candidates[] = {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD, SDL_BLENDMODE_MOD,
        SDL_BLENDMODE_MUL, SDL_BLENDMODE_BLEND_PREMULTIPLIED, SDL_BLENDMODE_ADD_PREMULTIPLIED};
    for (SDL_BlendMode mode : candidates) {
        sdl2::SDL_BlendMode mapped;
        if (blendModeToSdl2(mode, &mapped) && mapped == native)
            return mode;
    }
    return SDL_BLENDMODE_INVALID;
}

} // namespace sdl3

// An unlisted code gets the UNKNOWN name instead of null, so the answer can always be printed.
const char* SDL_GetPixelFormatName(SDL_PixelFormat format)
{
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format)
            return entry.name;
    }
    return "SDL_PIXELFORMAT_UNKNOWN";
}

bool SDL_GetMasksForPixelFormat(SDL_PixelFormat format, int* bpp, Uint32* Rmask, Uint32* Gmask, Uint32* Bmask,
    Uint32* Amask)
{
    // All five outputs are required; a null one fails before any is written.
    if (!bpp || !Rmask || !Gmask || !Bmask || !Amask)
        return SDL_InvalidParamError("masks");
    if (!sdl3::isKnownFormat(format))
        return SDL_SetError("Unknown pixel format");
    // Packed formats are answered here without SDL2: 2 bits per pixel and no channel masks.
    if (sdl3::isPackedFormat(format)) {
        *bpp = 2;
        *Rmask = *Gmask = *Bmask = *Amask = 0;
        return true;
    }
    if (!sdl2::SDL_PixelFormatEnumToMasks(format, bpp, Rmask, Gmask, Bmask, Amask))
        return sdl3::setErrorFromSdl2();
    return true;
}

SDL_PixelFormat SDL_GetPixelFormatForMasks(int bpp, Uint32 Rmask, Uint32 Gmask, Uint32 Bmask, Uint32 Amask)
{
    // The inverse of the packed case above: 2 bits with no masks names INDEX2MSB.
    if (bpp == 2 && !Rmask && !Gmask && !Bmask && !Amask)
        return SDL_PIXELFORMAT_INDEX2MSB;
    // SDL2 has no 10-bit format without alpha; SDL3 names these masks at 30 and 32 bits.
    if ((bpp == 30 || bpp == 32) && Rmask == 0x3FF00000 && Gmask == 0x000FFC00 && Bmask == 0x000003FF && !Amask)
        return SDL_PIXELFORMAT_XRGB2101010;
    // SDL2's answer is filtered through the table, so a format it names that is not listed becomes
    // UNKNOWN.
    const SDL_PixelFormat format =
        static_cast<SDL_PixelFormat>(sdl2::SDL_MasksToPixelFormatEnum(bpp, Rmask, Gmask, Bmask, Amask));
    return sdl3::isKnownFormat(format) ? format : SDL_PIXELFORMAT_UNKNOWN;
}

// Builds a details record once per format and returns the same pointer for the life of the
// program; UNKNOWN gets one shared all-zero record and sets no error.
static const SDL_PixelFormatDetails* getPixelFormatDetails(SDL_PixelFormat format)
{
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        static const SDL_PixelFormatDetails unknown{};  // every field zero: no bits, no channels
        return &unknown;
    }
    FormatCache& cache = formatCache();
    {
        // Drawing asks for the details of each stroke's surface: a cached format is known, and
        // needs no search of the format table.
        std::lock_guard<std::mutex> guard(cache.lock);
        // The lock is dropped after the lookup so the table search and mask work below run
        // unlocked.
        auto found = cache.details.find(format);
        if (found != cache.details.end())
            return found->second;
    }
    if (!sdl3::isKnownFormat(format)) {
        SDL_SetError("Unknown pixel format");
        return nullptr;
    }
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    // SDL_GetMasksForPixelFormat sets the error itself when it fails.
    if (!SDL_GetMasksForPixelFormat(format, &bpp, &r, &g, &b, &a))
        return nullptr;
    auto* details = new SDL_PixelFormatDetails{};
    details->format = format;
    details->bits_per_pixel = Uint8(bpp);  // 32 for the padded 32-bit formats, so it maps back to them
    // Rounds up to whole bytes: 15 bits gives 2, 24 gives 3, 2 gives 1.
    details->bytes_per_pixel = Uint8((bpp + 7) / 8);
    details->Rmask = r;
    details->Gmask = g;
    details->Bmask = b;
    details->Amask = a;
    // For ARGB8888, Rmask 0x00FF0000 gives Rbits 8 and Rshift 16.
    details->Rbits = maskBits(r);
    details->Gbits = maskBits(g);
    details->Bbits = maskBits(b);
    details->Abits = maskBits(a);
    details->Rshift = maskShift(r);
    details->Gshift = maskShift(g);
    details->Bshift = maskShift(b);
    details->Ashift = maskShift(a);
    // Locked again for the insert, since another thread may have built the same format while this
    // one was unlocked.
    std::lock_guard<std::mutex> guard(cache.lock);
    auto inserted = cache.details.emplace(format, details);
    if (!inserted.second)
        delete details;  // another thread was first
    // Either this record or the earlier thread's, so all callers share one pointer per format.
    return inserted.first->second;
}

const SDL_PixelFormatDetails* SDL_GetPixelFormatDetails(SDL_PixelFormat format)
{
    // A std::bad_alloc from new or emplace becomes a null answer with SDL's error set.
    return sdl3::noThrow(nullptr, getPixelFormatDetails, format);
}

SDL_Palette* SDL_CreatePalette(int ncolors)
{
    // A palette must hold at least one colour; zero and negatives are refused.
    if (ncolors < 1) {
        SDL_InvalidParamError("ncolors");
        return nullptr;
    }
    sdl2::SDL_Palette* palette = sdl2::SDL_AllocPalette(ncolors);  // every entry white and opaque
    if (!palette)
        sdl3::setErrorFromSdl2();
    return sdl3::fromSdl2(palette);
}

bool SDL_SetPaletteColors(SDL_Palette* palette, const SDL_Color* colors, int firstcolor, int ncolors)
{
    if (!palette)
        return SDL_InvalidParamError("palette");
    if (!colors)
        return SDL_InvalidParamError("colors");
    // Negative start or count is refused here; the range is checked against the palette's size
    // only by SDL2.
    if (firstcolor < 0 || ncolors < 0)
        return SDL_InvalidParamError("firstcolor");
    if (sdl2::SDL_SetPaletteColors(sdl3::toSdl2(palette), reinterpret_cast<const sdl2::SDL_Color*>(colors),
            firstcolor, ncolors) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

void SDL_DestroyPalette(SDL_Palette* palette)
{
    if (palette)
        sdl2::SDL_FreePalette(sdl3::toSdl2(palette));  // reference counted: surfaces using it keep it
}

// Chooses the route by format: indexed formats search the palette, 10-bit formats are packed in
// this file, every other format goes through SDL2.
Uint32 SDL_MapRGBA(const SDL_PixelFormatDetails* format, const SDL_Palette* palette, Uint8 r, Uint8 g, Uint8 b,
    Uint8 a)
{
    if (!format) {
        SDL_InvalidParamError("format");
        return 0;
    }
    if (SDL_ISPIXELFORMAT_INDEXED(format->format)) {
        if (!palette) {
            SDL_InvalidParamError("palette");
            return 0;
        }
        // An indexed format's pixel is the palette index, not colour bits.
        return nearestPaletteIndex(palette, r, g, b, a);
    }
    if (SDL_ISPIXELFORMAT_10BIT(format->format)) {
        // For XRGB2101010 and (0xFF, 0x10, 0, any alpha): 0x3FF00000 | 0x040 << 10 | 0 | 0, the
        // alpha dropped by its empty mask, gives 0x3FF10000.
        return toField(r, format->Rmask, format->Rshift, format->Rbits) |
               toField(g, format->Gmask, format->Gshift, format->Gbits) |
               toField(b, format->Bmask, format->Bshift, format->Bbits) |
               toField(a, format->Amask, format->Ashift, format->Abits);
    }
    sdl2::SDL_PixelFormat* native = sdl3::sdl2Format(format->format);
    if (!native) {
        SDL_SetError("Unknown pixel format");
        return 0;
    }
    // sdl2Format refuses packed formats, so they reach the error above.
    return sdl2::SDL_MapRGBA(native, r, g, b, a);
}

Uint32 SDL_MapRGB(const SDL_PixelFormatDetails* format, const SDL_Palette* palette, Uint8 r, Uint8 g, Uint8 b)
{
    // Alpha is fixed fully opaque.
    return SDL_MapRGBA(format, palette, r, g, b, SDL_ALPHA_OPAQUE);
}

void SDL_GetRGBA(Uint32 pixel, const SDL_PixelFormatDetails* format, const SDL_Palette* palette, Uint8* r, Uint8* g,
    Uint8* b, Uint8* a)
{
    // Opaque black is what a caller gets for a null format, an index outside the palette, or a
    // format SDL2 has no object for.
    Uint8 red = 0, green = 0, blue = 0, alpha = SDL_ALPHA_OPAQUE;
    if (format && SDL_ISPIXELFORMAT_INDEXED(format->format)) {
        // No palette or an index past its end leaves the opaque black default.
        if (palette && pixel < Uint32(palette->ncolors)) {
            const SDL_Color& c = palette->colors[pixel];
            red = c.r;
            green = c.g;
            blue = c.b;
            alpha = c.a;
        }
    } else if (format && SDL_ISPIXELFORMAT_10BIT(format->format)) {
        red = fromField(pixel, format->Rmask, format->Rshift, format->Rbits);
        green = fromField(pixel, format->Gmask, format->Gshift, format->Gbits);
        blue = fromField(pixel, format->Bmask, format->Bshift, format->Bbits);
        // Without an alpha channel the pixel stays opaque rather than reading as alpha 0.
        if (format->Abits)
            alpha = fromField(pixel, format->Amask, format->Ashift, format->Abits);
    } else if (format) {
        sdl2::SDL_PixelFormat* native = sdl3::sdl2Format(format->format);
        if (native)
            sdl2::SDL_GetRGBA(pixel, native, &red, &green, &blue, &alpha);  // expands short channels fully
    }
    // Each output is optional and written only when non-null.
    if (r)
        *r = red;
    if (g)
        *g = green;
    if (b)
        *b = blue;
    if (a)
        *a = alpha;
}

void SDL_GetRGB(Uint32 pixel, const SDL_PixelFormatDetails* format, const SDL_Palette* palette, Uint8* r, Uint8* g,
    Uint8* b)
{
    // Passing null for alpha discards it.
    SDL_GetRGBA(pixel, format, palette, r, g, b, nullptr);
}
