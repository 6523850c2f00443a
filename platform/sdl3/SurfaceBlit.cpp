// Copies between SDL3 surfaces: duplicate, convert, fill, blit (plain and scaled) and single pixels.
#include "sdl3/SurfacePrivate.h"
#include "sdl3/MapCopy.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_surface.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Keeps a surface's modulation, blend mode and colour key as they were when the guard ends.
class SurfaceStateGuard
{
public:
    explicit SurfaceStateGuard(sdl2::SDL_Surface* surface) : m_surface(surface)
    {
        sdl2::SDL_GetSurfaceColorMod(surface, &m_r, &m_g, &m_b);
        sdl2::SDL_GetSurfaceAlphaMod(surface, &m_a);
        sdl2::SDL_GetSurfaceBlendMode(surface, &m_blend);
    }
    ~SurfaceStateGuard()
    {
        sdl2::SDL_SetSurfaceColorMod(m_surface, m_r, m_g, m_b);
        sdl2::SDL_SetSurfaceAlphaMod(m_surface, m_a);
        sdl2::SDL_SetSurfaceBlendMode(m_surface, m_blend);
    }
    SurfaceStateGuard(const SurfaceStateGuard&) = delete;
    SurfaceStateGuard& operator=(const SurfaceStateGuard&) = delete;

private:
    sdl2::SDL_Surface* m_surface;
    Uint8 m_r = 255, m_g = 255, m_b = 255, m_a = 255;
    sdl2::SDL_BlendMode m_blend = sdl3::kSdl2BlendNone;
};

// Leaves a surface unmodulated and unblended (a premultiplied mode included) while the guard lasts;
// its modulation and blend mode come back when it ends.
class PlainDrawState
{
public:
    explicit PlainDrawState(SDL_Surface* surface)
        : m_data(sdl3::surfaceData(surface)), m_keep(m_data->native), m_premultiplied(m_data->premultiplied)
    {
        m_data->premultiplied = SDL_BLENDMODE_NONE;
        sdl2::SDL_SetSurfaceColorMod(m_data->native, 255, 255, 255);
        sdl2::SDL_SetSurfaceAlphaMod(m_data->native, 255);
        sdl2::SDL_SetSurfaceBlendMode(m_data->native, sdl3::kSdl2BlendNone);
    }
    ~PlainDrawState() { m_data->premultiplied = m_premultiplied; }
    PlainDrawState(const PlainDrawState&) = delete;
    PlainDrawState& operator=(const PlainDrawState&) = delete;

private:
    sdl3::SurfaceData* m_data;
    SurfaceStateGuard m_keep;
    SDL_BlendMode m_premultiplied;
};

void copyDrawState(sdl2::SDL_Surface* from, sdl2::SDL_Surface* to)
{
    Uint8 r, g, b, a;
    sdl2::SDL_BlendMode blend;
    sdl2::SDL_GetSurfaceColorMod(from, &r, &g, &b);
    sdl2::SDL_GetSurfaceAlphaMod(from, &a);
    sdl2::SDL_GetSurfaceBlendMode(from, &blend);
    sdl2::SDL_SetSurfaceColorMod(to, r, g, b);
    sdl2::SDL_SetSurfaceAlphaMod(to, a);
    sdl2::SDL_SetSurfaceBlendMode(to, blend);
}

Uint8* pixelAddress(SDL_Surface* surface, int x, int y)
{
    const int bits = SDL_BITSPERPIXEL(surface->format);
    const size_t offset = size_t(y) * size_t(surface->pitch) +
                          (bits < 8 ? size_t(x) * size_t(bits) / 8 : size_t(x) * SDL_BYTESPERPIXEL(surface->format));
    return static_cast<Uint8*>(surface->pixels) + offset;
}

// The bit position of pixel x inside its byte, for formats of fewer than 8 bits per pixel.
int subByteShift(SDL_PixelFormat format, int x)
{
    const int bits = SDL_BITSPERPIXEL(format);
    const int perByte = 8 / bits;
    const int slot = x % perByte;
    return SDL_PIXELORDER(format) == SDL_BITMAPORDER_4321 ? slot * bits : (perByte - 1 - slot) * bits;
}

Uint32 readRawPixel(SDL_Surface* surface, int x, int y)
{
    const Uint8* p = pixelAddress(surface, x, y);
    const int bits = SDL_BITSPERPIXEL(surface->format);
    if (bits < 8)
        return (Uint32(*p) >> subByteShift(surface->format, x)) & ((1u << bits) - 1);
    switch (SDL_BYTESPERPIXEL(surface->format)) {
    case 1:
        return *p;
    case 2: {
        Uint16 value = 0;  // any pitch is allowed, so a pixel may sit at any address
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    case 3:
        return Uint32(p[0]) | Uint32(p[1]) << 8 | Uint32(p[2]) << 16;  // little endian
    default: {
        Uint32 value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    }
}

void writeRawPixel(SDL_Surface* surface, int x, int y, Uint32 value)
{
    Uint8* p = pixelAddress(surface, x, y);
    const int bits = SDL_BITSPERPIXEL(surface->format);
    if (bits < 8) {
        const int shift = subByteShift(surface->format, x);
        const Uint32 mask = ((1u << bits) - 1) << shift;
        *p = Uint8((*p & ~mask) | ((value << shift) & mask));
        return;
    }
    switch (SDL_BYTESPERPIXEL(surface->format)) {
    case 1:
        *p = Uint8(value);
        break;
    case 2: {
        const Uint16 narrow = Uint16(value);
        std::memcpy(p, &narrow, sizeof narrow);
        break;
    }
    case 3:
        p[0] = Uint8(value);
        p[1] = Uint8(value >> 8);
        p[2] = Uint8(value >> 16);
        break;
    default:
        std::memcpy(p, &value, sizeof value);
        break;
    }
}

// The one rounding rule of every blit here: x / 255 rounded down, worked out as x + 1, plus its own
// high byte, then the high byte. Exact for x up to 255 * 255, so a product of two channels divides
// exactly; the vector paths do the same in 16-bit lanes (div255Lanes), where it never overflows.
constexpr Uint32 div255(Uint32 x)
{
    x += 1;
    return (x + (x >> 8)) >> 8;
}

// One pixel as 8-bit channels.
struct Rgba {
    Uint32 r = 0, g = 0, b = 0, a = 255;
};

// Turns one surface's raw pixels into 8-bit channels and back. Short channels widen as SDL_GetRGBA
// widens them, v * 255 / (2^bits - 1) rounded down (4 of 5 bits becomes 32, 31 becomes 255), long ones
// keep their top 8 bits; narrowing keeps the top bits, and widening to a long channel takes its
// nearest level as SDL_MapRGBA does.
// Indexed pixels read their palette entry and are written as the nearest entry.
class PixelCodec
{
public:
    explicit PixelCodec(SDL_Surface* surface)
        : m_details(*SDL_GetPixelFormatDetails(surface->format)),
          m_palette(SDL_ISPIXELFORMAT_INDEXED(surface->format) ? sdl3::effectivePalette(surface) : nullptr),
          m_widen{widenTable(m_details.Rbits), widenTable(m_details.Gbits), widenTable(m_details.Bbits),
              widenTable(m_details.Abits)}
    {
    }

    Rgba decode(Uint32 raw) const
    {
        Rgba c;
        if (m_palette) {
            if (raw < Uint32(m_palette->ncolors)) {
                const SDL_Color& entry = m_palette->colors[raw];
                c = Rgba{entry.r, entry.g, entry.b, entry.a};
            }
            return c;
        }
        c.r = channel(raw, 0, m_details.Rmask, m_details.Rshift, m_details.Rbits);
        c.g = channel(raw, 1, m_details.Gmask, m_details.Gshift, m_details.Gbits);
        c.b = channel(raw, 2, m_details.Bmask, m_details.Bshift, m_details.Bbits);
        if (m_details.Abits)
            c.a = channel(raw, 3, m_details.Amask, m_details.Ashift, m_details.Abits);
        return c;
    }

    Uint32 encode(const Rgba& c)
    {
        if (m_palette) {
            const Uint32 packed = c.r | c.g << 8 | c.b << 16 | c.a << 24;
            if (!m_haveLast || packed != m_lastColour) {
                m_lastIndex = SDL_MapRGBA(&m_details, m_palette, Uint8(c.r), Uint8(c.g), Uint8(c.b), Uint8(c.a));
                m_lastColour = packed;
                m_haveLast = true;
            }
            return m_lastIndex;
        }
        return narrow(c.r, m_details.Rshift, m_details.Rbits) | narrow(c.g, m_details.Gshift, m_details.Gbits) |
               narrow(c.b, m_details.Bshift, m_details.Bbits) | narrow(c.a, m_details.Ashift, m_details.Abits);
    }

private:
    // The 8-bit value of each value of a field of the given width, made once for every width: the
    // codec is made at every blit.
    static const Uint8* widenTable(int bits)
    {
        static const auto tables = [] {
            std::array<std::array<Uint8, 256>, 9> made{};
            for (int width = 0; width <= 8; ++width) {
                for (Uint32 value = 0; value < 256; ++value)
                    made[size_t(width)][value] = Uint8(widen(value, width));
            }
            return made;
        }();
        return tables[size_t(std::min(bits, 8))].data();
    }

    static Uint32 widen(Uint32 value, int bits)
    {
        if (bits == 0 || bits >= 8)
            return value;
        return value * 255 / ((1u << bits) - 1);
    }

    Uint32 channel(Uint32 raw, int index, Uint32 mask, Uint8 shift, Uint8 bits) const
    {
        const Uint32 value = (raw & mask) >> shift;
        return bits > 8 ? value >> (bits - 8) : m_widen[index][value];
    }

    static Uint32 narrow(Uint32 value, Uint8 shift, Uint8 bits) { return sdl3::narrowChannel(value, bits) << shift; }

    const SDL_PixelFormatDetails& m_details;
    const SDL_Palette* m_palette;
    const Uint8* m_widen[4];
    Uint32 m_lastColour = 0;
    Uint32 m_lastIndex = 0;
    bool m_haveLast = false;
};

// A source pixel, already modulated, drawn over a target pixel as the blend mode defines it. Every
// product of two channels is divided by div255() on its own; sums saturate at 255. Blending is
// s * a + d * (255 - a) divided once, its alpha the same with 255 for s.
Rgba combine(SDL_BlendMode mode, const Rgba& s, const Rgba& d)
{
    const Uint32 rest = 255 - s.a;
    auto sat = [](Uint32 v) { return std::min(255u, v); };
    switch (mode) {
    case SDL_BLENDMODE_BLEND:
        return Rgba{div255(s.r * s.a + d.r * rest), div255(s.g * s.a + d.g * rest), div255(s.b * s.a + d.b * rest),
            div255(255 * s.a + d.a * rest)};
    case SDL_BLENDMODE_BLEND_PREMULTIPLIED:
        return Rgba{sat(s.r + div255(d.r * rest)), sat(s.g + div255(d.g * rest)), sat(s.b + div255(d.b * rest)),
            sat(s.a + div255(d.a * rest))};
    case SDL_BLENDMODE_ADD:
        return Rgba{sat(d.r + div255(s.r * s.a)), sat(d.g + div255(s.g * s.a)), sat(d.b + div255(s.b * s.a)), d.a};
    case SDL_BLENDMODE_ADD_PREMULTIPLIED:
        return Rgba{sat(d.r + s.r), sat(d.g + s.g), sat(d.b + s.b), d.a};
    case SDL_BLENDMODE_MOD:
        return Rgba{div255(s.r * d.r), div255(s.g * d.g), div255(s.b * d.b), d.a};
    case SDL_BLENDMODE_MUL:
        return Rgba{sat(div255(s.r * d.r) + div255(d.r * rest)), sat(div255(s.g * d.g) + div255(d.g * rest)),
            sat(div255(s.b * d.b) + div255(d.b * rest)), d.a};
    default:
        return s;
    }
}

bool isSubByte(SDL_PixelFormat format)
{
    return SDL_BITSPERPIXEL(format) < 8;
}

// True between indexed surfaces of which one has no palette: no colours to match, so the indices
// themselves go across.
bool copiesIndices(SDL_Surface* src, SDL_Surface* dst)
{
    return SDL_ISPIXELFORMAT_INDEXED(src->format) && SDL_ISPIXELFORMAT_INDEXED(dst->format) &&
           (!sdl3::surfaceData(src)->palette || !sdl3::surfaceData(dst)->palette);
}

// A source surface's draw state, read from its SDL2 side once a blit.
struct DrawState {
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    sdl2::SDL_BlendMode native = sdl3::kSdl2BlendNone;
    Uint32 mod[4] = {255, 255, 255, 255};  // red, green, blue, alpha
    bool keyed = false;
    Uint32 key = 0;
};

DrawState readDrawState(const sdl3::SurfaceData& data)
{
    DrawState state;
    Uint8 r = 255, g = 255, b = 255, a = 255;
    sdl2::SDL_GetSurfaceBlendMode(data.native, &state.native);
    sdl2::SDL_GetSurfaceColorMod(data.native, &r, &g, &b);
    sdl2::SDL_GetSurfaceAlphaMod(data.native, &a);
    state.mod[0] = r;
    state.mod[1] = g;
    state.mod[2] = b;
    state.mod[3] = a;
    state.keyed = sdl2::SDL_GetColorKey(data.native, &state.key) == 0;
    const auto native = Uint32(state.native);
    if (data.premultiplied != SDL_BLENDMODE_NONE)
        state.mode = data.premultiplied;
    else if (native <= 8 && (native & (native - 1)) == 0)
        state.mode = SDL_BlendMode(native);  // NONE, BLEND, ADD, MOD and MUL have SDL2's values
    else
        state.mode = sdl3::blendModeFromSdl2(state.native);
    return state;
}

// False for a 16- or 32-bit surface whose pitch is no whole number of pixels: SDL2's blitters step
// such rows in whole pixels, so they would put rows in the wrong place and write outside the
// rectangle, where SDL3 asks only that a pitch hold a row.
bool pitchInWholePixels(const SDL_Surface* surface)
{
    const int bytes = SDL_BYTESPERPIXEL(surface->format);
    return (bytes != 2 && bytes != 4) || surface->pitch % bytes == 0;
}

// True for formats whose channels SDL2 converts wrongly, in either direction: pixels of fewer than 8
// bits (SDL2 reads them from the start of a byte, in one bit order only) and 10-bit channels (SDL2
// pads a byte with ones instead of taking its nearest level, and reads its tables past their end).
bool needsOwnConversion(SDL_PixelFormat format)
{
    return isSubByte(format) || SDL_ISPIXELFORMAT_10BIT(format);
}

// True where SDL2's blitter would not give the pixels SDL3 gives (by more than a level of rounding)
// for surfaces of 8-bit channels or fewer: rows SDL2 would misplace (pitches of no whole number of
// pixels), pixels of fewer than 8 bits (needsOwnConversion), indexed pairs of which one has no palette
// (SDL3 copies the indices), indexed sources drawn with blending or modulation (SDL2 ignores the
// palette's alpha there), the blend modes SDL2 lacks or works out otherwise (MUL keeps the target's
// alpha), and SDL2's approximations: alpha blending, and modulated adding and multiplying.
bool blitDiffersFromSdl2(SDL_Surface* src, SDL_Surface* dst, const DrawState& state)
{
    const sdl3::SurfaceData* from = sdl3::surfaceData(src);
    if (isSubByte(src->format) || isSubByte(dst->format) || from->premultiplied != SDL_BLENDMODE_NONE ||
        copiesIndices(src, dst))
        return true;
    if (((src->pitch | dst->pitch) & 3) != 0 && (!pitchInWholePixels(src) || !pitchInWholePixels(dst)))
        return true;  // pitches of whole words hold whole pixels of every size (the usual case)
    const Uint32* mod = state.mod;
    const bool colourMod = (mod[0] & mod[1] & mod[2]) != 255;
    if (SDL_ISPIXELFORMAT_INDEXED(src->format))
        return state.native != sdl3::kSdl2BlendNone || colourMod || mod[3] != 255;
    switch (static_cast<SDL_BlendMode>(state.native)) {
    case SDL_BLENDMODE_NONE:
        return false;
    case SDL_BLENDMODE_BLEND:
        return SDL_ISPIXELFORMAT_ALPHA(src->format) || mod[3] != 255;  // else a plain copy
    case SDL_BLENDMODE_ADD:
        return colourMod || mod[3] != 255;
    case SDL_BLENDMODE_MOD:
        return colourMod;
    default:
        return true;
    }
}

// Whether the layer's own blitter must draw: where SDL2's differs, and for 10-bit channels, which
// SDL2 converts wrongly too. Those rare formats are looked at last, so that the blits games make most
// pay nothing for them.
bool needsOwnBlit(SDL_Surface* src, SDL_Surface* dst, const DrawState& state)
{
    return blitDiffersFromSdl2(src, dst, state) || SDL_ISPIXELFORMAT_10BIT(src->format) ||
           SDL_ISPIXELFORMAT_10BIT(dst->format);
}

bool needsOwnBlit(SDL_Surface* src, SDL_Surface* dst)
{
    return needsOwnBlit(src, dst, readDrawState(*sdl3::surfaceData(src)));
}

// SDL_GetPixelFormatDetails without its lock for the few formats a thread blits between: the details
// live as long as the program.
const SDL_PixelFormatDetails& formatDetails(SDL_PixelFormat format)
{
    constexpr int kKept = 4;
    thread_local SDL_PixelFormat formats[kKept] = {};
    thread_local const SDL_PixelFormatDetails* details[kKept] = {};
    thread_local int next = 0;
    for (int i = 0; i < kKept; ++i) {
        if (details[i] && formats[i] == format)
            return *details[i];
    }
    const SDL_PixelFormatDetails* found = SDL_GetPixelFormatDetails(format);
    formats[next] = format;
    details[next] = found;
    next = (next + 1) % kKept;
    return *found;
}

// True for 32-bit pixels of four 8-bit fields (one of them alpha or padding).
bool isWordFormat(const SDL_PixelFormatDetails& details)
{
    return details.bytes_per_pixel == 4 && details.Rbits == 8 && details.Gbits == 8 && details.Bbits == 8 &&
           (details.Abits == 8 || details.Abits == 0);
}

// The field of a 32-bit pixel that is neither red, green nor blue: the fourth of 0, 8, 16, 24.
int fourthField(const SDL_PixelFormatDetails& details)
{
    return 48 - details.Rshift - details.Gshift - details.Bshift;
}

// A source pixel's channels modulated: colour by the colour modulation, alpha by the alpha one. The
// alpha modulation leaves colour alone in every mode, premultiplied ones included, as SDL3 does.
Rgba modulated(Rgba s, const Uint32 mod[4])
{
    s.r = div255(s.r * mod[0]);
    s.g = div255(s.g * mod[1]);
    s.b = div255(s.b * mod[2]);
    s.a = div255(s.a * mod[3]);
    return s;
}

// An 8-bit indexed source's palette as 32-bit target pixels, modulated as the blit modulates: colour
// fields where the target has them, alpha in its fourth field (padding included). Entries past the
// palette are opaque black, as the pixel-by-pixel path reads them.
struct PaletteWords {
    Uint32 words[256];
    bool opaque;  // every entry's alpha is 255
};

} // namespace

// The palette words of an indexed surface, kept with the surface: games draw the same few sprites
// over and over, and a table costs as much to build as a small sprite costs to draw.
struct sdl3::PaletteBlitTable {
    const SDL_Palette* palette = nullptr;
    Uint32 version = 0;
    int count = -1;
    Uint32 layout = 0, modulation = 0;
    PaletteWords words;
};

void sdl3::PaletteBlitTableFree::operator()(PaletteBlitTable* table) const
{
    delete table;
}

namespace {

// The palette words for a blit onto 32-bit pixels of the given layout at the given modulation. The
// palette's version tells when its colours change.
const PaletteWords& paletteWords(SDL_Surface* src, const SDL_PixelFormatDetails& out, const Uint32 mod[4])
{
    sdl3::SurfaceData& data = *sdl3::surfaceData(src);
    const SDL_Palette* palette = sdl3::effectivePalette(src);
    const int count = palette ? std::min(palette->ncolors, 256) : 0;
    const Uint32 version = palette ? palette->version : 0;
    const Uint32 layout = Uint32(out.Rshift) | Uint32(out.Gshift) << 8 | Uint32(out.Bshift) << 16;
    const Uint32 modulation = mod[0] | mod[1] << 8 | mod[2] << 16 | mod[3] << 24;
    sdl3::PaletteBlitTable* table = data.paletteTable.get();
    if (table && table->palette == palette && table->version == version && table->count == count &&
        table->layout == layout && table->modulation == modulation)
        return table->words;
    if (!table) {
        data.paletteTable.reset(new sdl3::PaletteBlitTable);
        table = data.paletteTable.get();
    }
    table->palette = palette;
    table->version = version;
    table->count = count;
    table->layout = layout;
    table->modulation = modulation;
    PaletteWords& words = table->words;
    words.opaque = true;
    const int fourth = fourthField(out);
    for (int i = 0; i < 256; ++i) {
        Rgba c;
        if (i < count)
            c = Rgba{palette->colors[i].r, palette->colors[i].g, palette->colors[i].b, palette->colors[i].a};
        c = modulated(c, mod);
        words.opaque = words.opaque && c.a == 255;
        words.words[i] = c.r << out.Rshift | c.g << out.Gshift | c.b << out.Bshift | c.a << fourth;
    }
    return words;
}

#ifdef __SSE2__
// div255() in each 16-bit lane (lanes up to 255 * 255, so the sum never overflows).
inline __m128i div255Lanes(__m128i x)
{
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(1));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

// Blits between 32-bit formats of 8-bit fields, and from 8-bit indexed sources onto them, in every
// blend mode: combine() with modulated() before it, worked on four pixels per step (SSE2, one channel
// per 16-bit lane) or pixel by pixel elsewhere, with the very same arithmetic. The source is first put
// in the target's field order with its alpha in the fourth field, 255 where it has none. Targets
// without alpha get 0 in their padding; pixels that stay out (keyed, or of alpha 0 where that leaves
// the target as it is) keep the target's pixel whole.
class WordBlitter
{
public:
    // in: the source's format, null for an 8-bit indexed source read through palette (already
    // modulated, so mod is then all 255). key: a raw source value, or an index.
    WordBlitter(const SDL_PixelFormatDetails* in, const SDL_PixelFormatDetails& out, SDL_BlendMode mode,
        const Uint32 mod[4], bool keyed, Uint32 key, const PaletteWords* palette)
        : m_mode(mode), m_palette(palette), m_keyed(keyed), m_key(key),
          m_keyMask(in ? ~in->Amask : ~0u), m_inAlpha(in && in->Abits != 0), m_outAlpha(out.Abits != 0),
          m_colourMod((mod[0] & mod[1] & mod[2]) != 255), m_alphaMod(mod[3] != 255),
          // alpha 0 leaves the target exactly as it is in these modes
          m_clearKeeps(mode == SDL_BLENDMODE_BLEND || mode == SDL_BLENDMODE_ADD),
          m_sameLayout(in && in->Rshift == out.Rshift && in->Gshift == out.Gshift && in->Bshift == out.Bshift),
          m_fourth(fourthField(out)), m_field(255u << m_fourth)
    {
        for (int c = 0; c < 4; ++c)
            m_mod[c] = mod[c];
        if (in) {
            m_inShift[0] = in->Rshift;
            m_inShift[1] = in->Gshift;
            m_inShift[2] = in->Bshift;
            m_inShift[3] = in->Ashift;
        }
        m_outShift[0] = out.Rshift;
        m_outShift[1] = out.Gshift;
        m_outShift[2] = out.Bshift;
#ifdef __SSE2__
        setUpLanes();
#endif
    }

    // Blits n source pixels (32-bit words or indices) onto n target pixels.
    void row(const Uint8* source, Uint8* target, int n) const
    {
#ifdef __SSE2__
        // the mode picked once a row, so that each step compiles to its own mode's arithmetic alone
        switch (m_mode) {
        case SDL_BLENDMODE_BLEND:
            rowOf<SDL_BLENDMODE_BLEND>(source, target, n);
            break;
        case SDL_BLENDMODE_BLEND_PREMULTIPLIED:
            rowOf<SDL_BLENDMODE_BLEND_PREMULTIPLIED>(source, target, n);
            break;
        case SDL_BLENDMODE_ADD:
            rowOf<SDL_BLENDMODE_ADD>(source, target, n);
            break;
        case SDL_BLENDMODE_ADD_PREMULTIPLIED:
            rowOf<SDL_BLENDMODE_ADD_PREMULTIPLIED>(source, target, n);
            break;
        case SDL_BLENDMODE_MOD:
            rowOf<SDL_BLENDMODE_MOD>(source, target, n);
            break;
        case SDL_BLENDMODE_MUL:
            rowOf<SDL_BLENDMODE_MUL>(source, target, n);
            break;
        default:
            rowOf<SDL_BLENDMODE_NONE>(source, target, n);
            break;
        }
#else
        for (int x = 0; x < n; ++x)
            pixel(source + size_t(x) * (m_palette ? 1 : 4), target + size_t(x) * 4);
#endif
    }

private:
#ifdef __SSE2__
    template <SDL_BlendMode M> void rowOf(const Uint8* source, Uint8* target, int n) const
    {
        const size_t size = m_palette ? 1 : 4;
        int x = 0;
        for (; x + 4 <= n; x += 4) {
            __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + size_t(x) * 4));
            if (step<M>(source + size_t(x) * size, q))
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target + size_t(x) * 4), q);
        }
        if (x < n) {
            // the ragged end through the same step, by way of a buffer of four
            const size_t left = size_t(n - x);
            alignas(16) Uint8 from[16] = {}, to[16] = {};
            std::memcpy(from, source + size_t(x) * size, left * size);
            std::memcpy(to, target + size_t(x) * 4, left * 4);
            __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(to));
            if (step<M>(from, q)) {
                _mm_store_si128(reinterpret_cast<__m128i*>(to), q);
                std::memcpy(target + size_t(x) * 4, to, left * 4);
            }
        }
    }
#endif

    // The source pixel at p in the target's field order with its alpha in the fourth field; hidden
    // when it is keyed out.
    Uint32 sourceWord(const Uint8* p, bool& hidden) const
    {
        if (m_palette) {
            hidden = m_keyed && *p == m_key;
            return m_palette->words[*p];
        }
        Uint32 raw = 0;
        std::memcpy(&raw, p, 4);
        hidden = m_keyed && (raw & m_keyMask) == m_key;
        if (m_sameLayout)
            return m_inAlpha ? raw : raw | m_field;
        Uint32 word = m_inAlpha ? ((raw >> m_inShift[3]) & 255) << m_fourth : m_field;
        for (int c = 0; c < 3; ++c)
            word |= ((raw >> m_inShift[c]) & 255) << m_outShift[c];
        return word;
    }

#ifdef __SSE2__
    void setUpLanes()
    {
        Uint16 mod[8], alphaLane[8] = {};
        const int lane = m_fourth / 8;
        for (int c = 0; c < 3; ++c)
            mod[m_outShift[c] / 8] = mod[4 + m_outShift[c] / 8] = Uint16(m_mod[c]);
        // the alpha lane keeps the modulated alpha only where the mode blends with it as a channel
        const bool alphaAsChannel = m_mode == SDL_BLENDMODE_NONE || m_mode == SDL_BLENDMODE_BLEND_PREMULTIPLIED;
        mod[lane] = mod[4 + lane] = Uint16(alphaAsChannel ? m_mod[3] : 255);
        alphaLane[lane] = alphaLane[4 + lane] = 0xFFFF;
        auto load = [](const Uint16* lanes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes)); };
        m_modLanes = load(mod);
        m_alphaLane = load(alphaLane);
        m_fieldLanes = _mm_set1_epi32(int(m_field));
        m_alphaModLanes = _mm_set1_epi32(int(m_mod[3]));
        m_fourthShift = _mm_cvtsi32_si128(m_fourth);
        m_keyLanes = _mm_set1_epi32(int(m_key));
        m_keyMaskLanes = _mm_set1_epi32(int(m_keyMask));
        for (int c = 0; c < 4; ++c)
            m_inShiftLanes[c] = _mm_cvtsi32_si128(m_inShift[c]);
        for (int c = 0; c < 3; ++c)
            m_outShiftLanes[c] = _mm_cvtsi32_si128(m_outShift[c]);
    }

    // Four source pixels at p over q; false when none of them shows (q left as it is).
    template <SDL_BlendMode M> [[gnu::always_inline]] bool step(const Uint8* p, __m128i& q) const
    {
        constexpr bool clearKeeps = M == SDL_BLENDMODE_BLEND || M == SDL_BLENDMODE_ADD;
        constexpr bool opaqueCopies =
            M == SDL_BLENDMODE_NONE || M == SDL_BLENDMODE_BLEND || M == SDL_BLENDMODE_BLEND_PREMULTIPLIED;
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi32(255);
        __m128i s, hidden = zero;
        if (m_palette) {
            const Uint32* words = m_palette->words;
            s = _mm_set_epi32(int(words[p[3]]), int(words[p[2]]), int(words[p[1]]), int(words[p[0]]));
            if (m_keyed)
                hidden = _mm_cmpeq_epi32(_mm_set_epi32(p[3], p[2], p[1], p[0]), m_keyLanes);
        } else {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (m_keyed)
                hidden = _mm_cmpeq_epi32(_mm_and_si128(raw, m_keyMaskLanes), m_keyLanes);
            if (m_sameLayout) {
                s = m_inAlpha ? raw : _mm_or_si128(raw, m_fieldLanes);
            } else {
                const __m128i alpha =
                    m_inAlpha ? _mm_and_si128(_mm_srl_epi32(raw, m_inShiftLanes[3]), full) : full;
                s = _mm_sll_epi32(alpha, m_fourthShift);
                for (int c = 0; c < 3; ++c)
                    s = _mm_or_si128(s, _mm_sll_epi32(_mm_and_si128(_mm_srl_epi32(raw, m_inShiftLanes[c]), full),
                                            m_outShiftLanes[c]));
            }
        }
        __m128i alpha = _mm_and_si128(_mm_srl_epi32(s, m_fourthShift), full);
        if (m_alphaMod)
            alpha = div255Lanes(_mm_mullo_epi16(alpha, m_alphaModLanes));  // the upper lanes stay 0
        __m128i keep = hidden;
        if constexpr (clearKeeps)
            keep = _mm_or_si128(keep, _mm_cmpeq_epi32(alpha, zero));
        const int kept = _mm_movemask_epi8(keep);
        if (kept == 0xFFFF)
            return false;
        __m128i result;
        if (opaqueCopies && !m_colourMod && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, full)) == 0xFFFF) {
            result = s;  // all opaque: the fourth field already holds 255
        } else {
            // The source's alpha field as the blend wants it: 255 where the target's alpha comes
            // out as it is (or blends towards 255), 0 where it adds nothing.
            if constexpr (M == SDL_BLENDMODE_BLEND || M == SDL_BLENDMODE_MOD || M == SDL_BLENDMODE_MUL)
                s = _mm_or_si128(s, m_fieldLanes);
            else if constexpr (M == SDL_BLENDMODE_ADD_PREMULTIPLIED)
                s = _mm_andnot_si128(m_fieldLanes, s);
            const __m128i pairs = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
            result = _mm_packus_epi16(
                blendTwo<M>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(q, zero), _mm_unpacklo_epi32(pairs, pairs)),
                blendTwo<M>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(q, zero), _mm_unpackhi_epi32(pairs, pairs)));
        }
        if (!m_outAlpha)
            result = _mm_andnot_si128(m_fieldLanes, result);
        // Pixels of alpha 0 already came out as the target's own; keyed ones, and the padding of a
        // target without alpha, are put back.
        if (kept && (m_keyed || !m_outAlpha))
            result = _mm_or_si128(_mm_and_si128(keep, q), _mm_andnot_si128(keep, result));
        q = result;
        return true;
    }

    // Two pixels' channels s over d, one per 16-bit lane, a the (modulated) alpha in every lane of
    // its pixel. Results reach 510 at most, for the saturating pack.
    template <SDL_BlendMode M> [[gnu::always_inline]] __m128i blendTwo(__m128i s, __m128i d, __m128i a) const
    {
        if (m_colourMod || m_alphaMod)
            s = div255Lanes(_mm_mullo_epi16(s, m_modLanes));
        // the alpha's own lane: 0 adds nothing to the target's alpha, 255 keeps it
        if constexpr (M == SDL_BLENDMODE_ADD)
            a = _mm_andnot_si128(m_alphaLane, a);
        else if constexpr (M == SDL_BLENDMODE_MUL)
            a = _mm_or_si128(a, _mm_and_si128(m_alphaLane, _mm_set1_epi16(255)));
        const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), a);
        if constexpr (M == SDL_BLENDMODE_BLEND)
            return div255Lanes(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, rest)));
        else if constexpr (M == SDL_BLENDMODE_BLEND_PREMULTIPLIED)
            return _mm_add_epi16(s, div255Lanes(_mm_mullo_epi16(d, rest)));
        else if constexpr (M == SDL_BLENDMODE_ADD)
            return _mm_add_epi16(d, div255Lanes(_mm_mullo_epi16(s, a)));
        else if constexpr (M == SDL_BLENDMODE_ADD_PREMULTIPLIED)
            return _mm_add_epi16(d, s);
        else if constexpr (M == SDL_BLENDMODE_MOD)
            return div255Lanes(_mm_mullo_epi16(s, d));
        else if constexpr (M == SDL_BLENDMODE_MUL)
            return _mm_add_epi16(div255Lanes(_mm_mullo_epi16(s, d)), div255Lanes(_mm_mullo_epi16(d, rest)));
        else
            return s;
    }
#else
    void pixel(const Uint8* p, Uint8* target) const
    {
        bool hidden = false;
        const Uint32 word = sourceWord(p, hidden);
        if (hidden)
            return;
        Rgba s{(word >> m_outShift[0]) & 255, (word >> m_outShift[1]) & 255, (word >> m_outShift[2]) & 255,
            (word >> m_fourth) & 255};
        if (m_colourMod || m_alphaMod)
            s = modulated(s, m_mod);
        if (m_clearKeeps && s.a == 0)
            return;
        Uint32 q = 0;
        std::memcpy(&q, target, 4);
        const Rgba d{(q >> m_outShift[0]) & 255, (q >> m_outShift[1]) & 255, (q >> m_outShift[2]) & 255,
            (q >> m_fourth) & 255};
        const Rgba r = combine(m_mode, s, d);
        q = r.r << m_outShift[0] | r.g << m_outShift[1] | r.b << m_outShift[2] | (m_outAlpha ? r.a << m_fourth : 0);
        std::memcpy(target, &q, 4);
    }
#endif

    SDL_BlendMode m_mode;
    const PaletteWords* m_palette;
    bool m_keyed;
    Uint32 m_key, m_keyMask;
    bool m_inAlpha, m_outAlpha, m_colourMod, m_alphaMod;
    [[maybe_unused]] bool m_clearKeeps;  // the vector steps know it from their mode
    bool m_sameLayout;
    int m_fourth;
    Uint32 m_field;
    Uint32 m_mod[4] = {};
    int m_inShift[4] = {}, m_outShift[3] = {};
#ifdef __SSE2__
    __m128i m_modLanes, m_alphaLane, m_fieldLanes, m_alphaModLanes;
    __m128i m_fourthShift, m_keyLanes, m_keyMaskLanes, m_inShiftLanes[4], m_outShiftLanes[3];
#endif
};

// Opaque 8-bit indexed pixels copied through their palette words, keyed indices left out: how games
// draw their sprites. Keyed pixels are skipped, not written back, so the target is only stored to
// (reading it would make each step wait for it); Padded: the target's fourth field is padding,
// written as 0.
template <bool Padded>
void copyIndexedRows(const Uint8* source, ptrdiff_t sourcePitch, Uint8* target, ptrdiff_t targetPitch, int w, int h,
    const Uint32* words, Uint32 keyIndex, Uint32 padding)
{
    auto put = [&](Uint8* at, Uint8 index) {
        if (index == keyIndex)
            return;
        const Uint32 word = Padded ? words[index] & ~padding : words[index];
        std::memcpy(at, &word, 4);
    };
    for (int y = 0; y < h; ++y, source += sourcePitch, target += targetPitch) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            put(target + size_t(x) * 4, source[x]);
            put(target + size_t(x) * 4 + 4, source[x + 1]);
            put(target + size_t(x) * 4 + 8, source[x + 2]);
            put(target + size_t(x) * 4 + 12, source[x + 3]);
        }
        for (; x < w; ++x)
            put(target + size_t(x) * 4, source[x]);
    }
}

// The layer's own blit of equal, already clipped rectangles: exact arithmetic for every format pair
// and blend mode, or the indices as they are (copyIndices, both surfaces indexed).
void blitOwn(SDL_Surface* src, const SDL_Rect& from, SDL_Surface* dst, const SDL_Rect& to, bool copyIndices,
    const DrawState& state)
{
    const bool keyed = state.keyed;
    const Uint32 key = state.key;
    if (copyIndices) {
        for (int y = 0; y < from.h; ++y) {
            for (int x = 0; x < from.w; ++x) {
                const Uint32 index = readRawPixel(src, from.x + x, from.y + y);
                if (!keyed || index != key)
                    writeRawPixel(dst, to.x + x, to.y + y, index);
            }
        }
        return;
    }
    const SDL_BlendMode mode = state.mode;
    const Uint32* mod = state.mod;
    const SDL_PixelFormatDetails& inFormat = formatDetails(src->format);
    const SDL_PixelFormatDetails& outFormat = formatDetails(dst->format);
    const Uint32 keyMask = SDL_ISPIXELFORMAT_INDEXED(src->format) ? ~0u : ~inFormat.Amask;
    if (isWordFormat(outFormat) && (isWordFormat(inFormat) || src->format == SDL_PIXELFORMAT_INDEX8)) {
        const bool indexed = src->format == SDL_PIXELFORMAT_INDEX8;
        const Uint8* source = pixelAddress(src, from.x, from.y);
        Uint8* target = pixelAddress(dst, to.x, to.y);
        const PaletteWords* palette = indexed ? &paletteWords(src, outFormat, mod) : nullptr;
        if (palette && palette->opaque &&
            (mode == SDL_BLENDMODE_NONE || mode == SDL_BLENDMODE_BLEND || mode == SDL_BLENDMODE_BLEND_PREMULTIPLIED)) {
            // opaque entries in a mode that copies them
            const Uint32 keyIndex = keyed && key < 256 ? key : 256;  // a key past every index hides none
            const Uint32* words = palette->words;
            if (outFormat.Abits)
                copyIndexedRows<false>(source, src->pitch, target, dst->pitch, from.w, from.h, words, keyIndex, 0);
            else
                copyIndexedRows<true>(source, src->pitch, target, dst->pitch, from.w, from.h, words, keyIndex,
                    255u << fourthField(outFormat));
            return;
        }
        const Uint32 plain[4] = {255, 255, 255, 255};
        const WordBlitter blitter(indexed ? nullptr : &inFormat, outFormat, mode, indexed ? plain : mod, keyed,
            key & keyMask, palette);
        for (int y = 0; y < from.h; ++y, source += src->pitch, target += dst->pitch)
            blitter.row(source, target, from.w);
        return;
    }
    PixelCodec in(src);
    PixelCodec out(dst);
    for (int y = 0; y < from.h; ++y) {
        for (int x = 0; x < from.w; ++x) {
            const Uint32 raw = readRawPixel(src, from.x + x, from.y + y);
            if (keyed && (raw & keyMask) == (key & keyMask))
                continue;
            const Rgba s = modulated(in.decode(raw), mod);
            const Rgba d = mode == SDL_BLENDMODE_NONE ? Rgba{} : out.decode(readRawPixel(dst, to.x + x, to.y + y));
            writeRawPixel(dst, to.x + x, to.y + y, out.encode(combine(mode, s, d)));
        }
    }
}

void blitOwn(SDL_Surface* src, const SDL_Rect& from, SDL_Surface* dst, const SDL_Rect& to, bool copyIndices)
{
    blitOwn(src, from, dst, to, copyIndices, readDrawState(*sdl3::surfaceData(src)));
}

// Clips a blit as SDL3 does: the source rectangle to the source, the target (at the source's size)
// to the destination's clip rectangle, each cut applied to the other. Edges are summed in 64 bits.
bool clipBlit(SDL_Surface* src, SDL_Rect& from, SDL_Surface* dst, SDL_Rect& to)
{
    int64_t sx = from.x, sy = from.y, w = from.w, h = from.h, dx = to.x, dy = to.y;
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, int64_t(src->w) - sx);
    h = std::min(h, int64_t(src->h) - sy);
    SDL_Rect clip{0, 0, 0, 0};
    SDL_GetSurfaceClipRect(dst, &clip);
    if (dx < clip.x) {
        sx += clip.x - dx;
        w -= clip.x - dx;
        dx = clip.x;
    }
    if (dy < clip.y) {
        sy += clip.y - dy;
        h -= clip.y - dy;
        dy = clip.y;
    }
    w = std::min(w, int64_t(clip.x) + clip.w - dx);
    h = std::min(h, int64_t(clip.y) + clip.h - dy);
    if (w <= 0 || h <= 0)
        return false;
    from = SDL_Rect{int(sx), int(sy), int(w), int(h)};
    to = SDL_Rect{int(dx), int(dy), int(w), int(h)};
    return true;
}

// A destination rectangle kept in double, for targets whose ints a float cannot hold.
struct DoubleRect {
    double x, y, w, h;
};

// Clips srcrect to the source and moves and shrinks dstrect in proportion, as a scaled blit does (in
// the precision of dstRect's fields). The caller's ints may lie anywhere: edges are summed in 64 bits.
template <typename Rect> bool clipScaledSource(const SDL_Surface* src, SDL_Rect& srcRect, Rect& dstRect)
{
    using Real = decltype(dstRect.w);
    const Real scaleX = Real(dstRect.w) / Real(srcRect.w);
    const Real scaleY = Real(dstRect.h) / Real(srcRect.h);
    if (int64_t(srcRect.x) + srcRect.w <= 0 || int64_t(srcRect.y) + srcRect.h <= 0 || srcRect.x >= src->w ||
        srcRect.y >= src->h)
        return false;
    if (srcRect.x < 0) {
        dstRect.x -= Real(srcRect.x) * scaleX;
        dstRect.w += Real(srcRect.x) * scaleX;
        srcRect.w += srcRect.x;
        srcRect.x = 0;
    }
    if (srcRect.y < 0) {
        dstRect.y -= Real(srcRect.y) * scaleY;
        dstRect.h += Real(srcRect.y) * scaleY;
        srcRect.h += srcRect.y;
        srcRect.y = 0;
    }
    if (int64_t(srcRect.x) + srcRect.w > src->w) {
        dstRect.w -= Real(int64_t(srcRect.x) + srcRect.w - src->w) * scaleX;
        srcRect.w = src->w - srcRect.x;
    }
    if (int64_t(srcRect.y) + srcRect.h > src->h) {
        dstRect.h -= Real(int64_t(srcRect.y) + srcRect.h - src->h) * scaleY;
        srcRect.h = src->h - srcRect.y;
    }
    return srcRect.w > 0 && srcRect.h > 0 && dstRect.w >= Real(0.5) && dstRect.h >= Real(0.5);
}

// A target more than this many pixels larger than the destination's clip on a side is drawn pixel by
// pixel over what the clip shows (blitScaledMapped); smaller ones are stretched whole and then
// clipped, as SDL3 does: a picture partly outside the clip shows the very pixels it shows when wholly
// inside. A larger target's intermediate surface would cost more than any screen holds.
constexpr double kShownSpare = 2048.0;

bool farTarget(SDL_Surface* dst, const SDL_Rect& target)
{
    SDL_Rect clip{0, 0, 0, 0};
    SDL_GetSurfaceClipRect(dst, &clip);
    return double(target.w) > double(clip.w) + kShownSpare || double(target.h) > double(clip.h) + kShownSpare;
}

// Copies the source's region onto an ARGB8888 surface of its size, unblended and unmodulated (a colour
// key becomes transparency), through the layer's blit, which reads every format as SDL3 does. Null,
// with the error set, on failure.
SDL_Surface* regionArgb(SDL_Surface* src, const SDL_Rect& srcRect)
{
    SDL_Surface* region = SDL_CreateSurface(srcRect.w, srcRect.h, SDL_PIXELFORMAT_ARGB8888);
    if (!region)
        return nullptr;
    bool ok = false;
    {
        PlainDrawState plain(src);
        ok = SDL_BlitSurface(src, &srcRect, region, nullptr);
    }
    if (!ok) {
        SDL_DestroySurface(region);
        return nullptr;
    }
    return region;
}

// Gives an ARGB8888 surface made from src the source's blend mode and modulation, for its final blit
// through SDL_BlitSurface: it blends as a blit of src itself would (premultiplied modes and exact
// arithmetic included).
void takeDrawState(SDL_Surface* src, SDL_Surface* made)
{
    sdl2::SDL_Surface* source = sdl3::surfaceData(src)->native;
    copyDrawState(source, sdl3::surfaceData(made)->native);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(src, &mode);
    if (mode == SDL_BLENDMODE_NONE && sdl2::SDL_HasColorKey(source))
        mode = SDL_BLENDMODE_BLEND;  // keyed pixels stay out
    SDL_SetSurfaceBlendMode(made, mode);
}

// A scaled blit to a far larger target, drawn pixel by pixel over what the destination's clip shows
// (see MapCopy.h): its cost follows the pixels shown, however large the target.
bool blitScaledMapped(SDL_Surface* src, const SDL_Rect& srcRect, SDL_Surface* dst, const DoubleRect& target,
    bool linear)
{
    const sdl3::CopyMapping map{.srcX = double(srcRect.x), .srcY = double(srcRect.y), .srcW = double(srcRect.w),
        .srcH = double(srcRect.h), .pictureW = src->w, .pictureH = src->h, .dstX = target.x, .dstY = target.y,
        .dstW = target.w, .dstH = target.h, .centerX = target.w / 2.0, .centerY = target.h / 2.0, .linear = linear};
    SDL_Rect clip{0, 0, 0, 0}, bounds{}, texels{};
    SDL_GetSurfaceClipRect(dst, &clip);
    if (!sdl3::mappedBounds(map, clip, bounds) || !sdl3::mappedTexels(map, bounds, texels))
        return true;  // nothing of it shows
    SDL_Surface* region = regionArgb(src, texels);
    if (!region)
        return false;
    SDL_Surface* mapped = SDL_CreateSurface(bounds.w, bounds.h, SDL_PIXELFORMAT_ARGB8888);
    bool ok = mapped != nullptr;
    if (ok) {
        std::vector<sdl3::CoveredRow> rows;
        sdl3::mapCopy(map, static_cast<const Uint32*>(region->pixels), region->pitch / 4, texels, bounds,
            static_cast<Uint32*>(mapped->pixels), mapped->pitch / 4, rows);
        takeDrawState(src, mapped);
        ok = sdl3::forEachRun(rows, [&](int first, int end, int row, int count) {
            const SDL_Rect from{first - bounds.x, row, end - first, count};
            const SDL_Rect to{first, bounds.y + row, end - first, count};
            return SDL_BlitSurface(mapped, &from, dst, &to);
        });
    }
    SDL_DestroySurface(region);
    SDL_DestroySurface(mapped);
    return ok;
}

// Scaling as SDL3 does it: the source region goes to ARGB8888 (a colour key becomes transparency), is
// stretched (with bilinear filtering when linear), then blitted with the source's blend mode and
// modulation.
bool blitScaledStretched(SDL_Surface* src, const SDL_Rect& srcRect, SDL_Surface* dst, const SDL_Rect& dstRect,
    bool linear)
{
    SDL_Surface* region = regionArgb(src, srcRect);
    if (!region)
        return false;
    SDL_Surface* stretched = SDL_CreateSurface(dstRect.w, dstRect.h, SDL_PIXELFORMAT_ARGB8888);
    bool ok = stretched != nullptr;
    if (ok) {
        sdl2::SDL_Surface* from = sdl3::surfaceData(region)->native;
        sdl2::SDL_Surface* to = sdl3::surfaceData(stretched)->native;
        if ((linear ? sdl2::SDL_SoftStretchLinear(from, nullptr, to, nullptr)
                    : sdl2::SDL_SoftStretch(from, nullptr, to, nullptr)) != 0)
            ok = sdl3::setErrorFromSdl2();
    }
    if (ok) {
        takeDrawState(src, stretched);
        ok = SDL_BlitSurface(stretched, nullptr, dst, &dstRect);
    }
    SDL_DestroySurface(region);
    SDL_DestroySurface(stretched);
    return ok;
}

} // namespace

namespace sdl3 {

SDL_Palette* effectivePalette(SDL_Surface* surface)
{
    SurfaceData* data = surfaceData(surface);
    if (!data)
        return nullptr;
    return data->palette ? data->palette : fromSdl2(data->native->format->palette);
}

} // namespace sdl3

namespace {

// Gives an indexed surface a palette of its own with the colours of another; false, with the error
// set, on failure.
bool copyPalette(const SDL_Palette* from, SDL_Surface* to)
{
    SDL_Palette* palette = SDL_CreatePalette(from->ncolors);
    const bool ok = palette && SDL_SetPaletteColors(palette, from->colors, 0, palette->ncolors) &&
                    SDL_SetSurfacePalette(to, palette);
    SDL_DestroyPalette(palette);  // the surface holds its own reference
    return ok;
}

// A copy of an indexed surface: its indices byte for byte, and a palette of its own with the same
// colours when it has one (SDL2's copy would remap through the default palette, or refuse).
SDL_Surface* duplicateIndexed(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    SDL_Surface* copy = SDL_CreateSurface(surface->w, surface->h, surface->format);
    if (!copy)
        return nullptr;
    if (data->palette && !copyPalette(data->palette, copy)) {
        SDL_DestroySurface(copy);
        return nullptr;
    }
    if (surface->pixels) {
        const size_t rowBytes = (size_t(surface->w) * SDL_BITSPERPIXEL(surface->format) + 7) / 8;
        for (int y = 0; y < surface->h; ++y) {
            std::memcpy(static_cast<Uint8*>(copy->pixels) + size_t(y) * size_t(copy->pitch),
                static_cast<const Uint8*>(surface->pixels) + size_t(y) * size_t(surface->pitch), rowBytes);
        }
    }
    Uint32 key = 0;
    if (sdl2::SDL_GetColorKey(data->native, &key) == 0)
        sdl2::SDL_SetColorKey(sdl3::surfaceData(copy)->native, 1, key);
    return copy;
}

// A conversion from or to a format SDL2 converts wrongly (needsOwnConversion), through the layer's
// own blitter: every pixel copied as it is, the palette carried to an indexed result, the indices
// themselves between indexed formats. A colour key becomes transparency where the new format has
// alpha and carries over where it has none.
SDL_Surface* convertOwn(SDL_Surface* surface, SDL_PixelFormat format)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    SDL_Surface* out = SDL_CreateSurface(surface->w, surface->h, format);
    if (!out)
        return nullptr;
    const bool indexedPair = SDL_ISPIXELFORMAT_INDEXED(surface->format) && SDL_ISPIXELFORMAT_INDEXED(format);
    if (indexedPair && data->palette && !copyPalette(data->palette, out)) {
        SDL_DestroySurface(out);
        return nullptr;
    }
    Uint32 key = 0;
    const bool keyed = sdl2::SDL_GetColorKey(data->native, &key) == 0;
    const bool keyToAlpha = keyed && SDL_ISPIXELFORMAT_ALPHA(format);
    if (surface->pixels) {
        PlainDrawState plain(surface);
        if (keyed && !keyToAlpha)
            sdl2::SDL_SetColorKey(data->native, 0, key);
        const SDL_Rect whole{0, 0, surface->w, surface->h};
        blitOwn(surface, whole, out, whole, indexedPair);
        if (keyed && !keyToAlpha)
            sdl2::SDL_SetColorKey(data->native, 1, key);
    }
    if (keyed && !keyToAlpha) {
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(key, SDL_GetPixelFormatDetails(surface->format), sdl3::effectivePalette(surface), &r, &g, &b);
        SDL_SetSurfaceColorKey(out, true, indexedPair ? key : SDL_MapSurfaceRGB(out, r, g, b));
    }
    return out;
}

// The entry of a colour in the palette that a conversion to an 8-bit indexed format gives: the top
// 3 bits of red, then of green, then the top 2 of blue.
Uint32 paletteCellOf(const Rgba& c)
{
    return (c.r & 0xE0) | (c.g >> 5) << 2 | c.b >> 6;
}

// A conversion of a surface with colours of its own to an indexed format, as SDL3 makes it. An
// 8-bit result gets a palette of every colour of 3 bits of red, 3 of green and 2 of blue (each
// spread over 0..255 by repeating its bits), and each pixel the entry its colour falls in
// (paletteCellOf); a result of fewer bits gets a palette of white in every entry and every pixel 0.
// A colour key becomes the entry of the key's colour. The modulation and the blend mode carry over,
// except that the result blends exactly when its alpha is modulated.
SDL_Surface* convertToIndexed(SDL_Surface* surface, SDL_PixelFormat format)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    SDL_Surface* out = SDL_CreateSurface(surface->w, surface->h, format);
    if (!out)
        return nullptr;
    SDL_Palette* palette = SDL_CreatePalette(1 << SDL_BITSPERPIXEL(format));
    const bool cells = palette && palette->ncolors == 256;
    bool ok = palette != nullptr;
    if (ok) {
        std::vector<SDL_Color> colours(size_t(palette->ncolors), SDL_Color{255, 255, 255, 255});
        for (int i = 0; cells && i < 256; ++i) {
            const int r = i & 0xE0, g = i << 3 & 0xE0, b = i & 0x03;
            colours[size_t(i)] = SDL_Color{Uint8(r | r >> 3 | r >> 6), Uint8(g | g >> 3 | g >> 6),
                Uint8(b | b << 2 | b << 4 | b << 6), 255};
        }
        ok = SDL_SetPaletteColors(palette, colours.data(), 0, palette->ncolors) && SDL_SetSurfacePalette(out, palette);
    }
    SDL_DestroyPalette(palette);  // the surface holds its own reference
    if (!ok) {
        SDL_DestroySurface(out);
        return nullptr;
    }
    const PixelCodec in(surface);
    if (out->pixels) {
        for (int y = 0; y < out->h; ++y) {
            Uint8* row = static_cast<Uint8*>(out->pixels) + size_t(y) * size_t(out->pitch);
            if (!cells) {
                std::memset(row, 0, size_t(out->pitch));
                continue;
            }
            for (int x = 0; x < out->w; ++x)
                row[x] = Uint8(paletteCellOf(in.decode(readRawPixel(surface, x, y))));
        }
    }
    Uint32 key = 0;
    if (sdl2::SDL_GetColorKey(data->native, &key) == 0)
        SDL_SetSurfaceColorKey(out, true, cells ? paletteCellOf(in.decode(key)) : 0);
    Uint8 r = 255, g = 255, b = 255, a = 255;
    sdl2::SDL_GetSurfaceColorMod(data->native, &r, &g, &b);
    sdl2::SDL_GetSurfaceAlphaMod(data->native, &a);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(surface, &mode);
    if (a < 255)
        mode = SDL_BLENDMODE_BLEND;
    else if (mode == SDL_BLENDMODE_BLEND)
        mode = SDL_BLENDMODE_NONE;  // blending for the colours' alpha, which an indexed result lacks
    SDL_SetSurfaceColorMod(out, r, g, b);
    SDL_SetSurfaceAlphaMod(out, a);
    SDL_SetSurfaceBlendMode(out, mode);
    return out;
}

// False, with the error set, for a surface that has a size but no pixels yet (one made to be given
// them later): a copy of it would read through a null pointer.
bool hasPixelsToCopy(const SDL_Surface* surface)
{
    if (surface->pixels || surface->w == 0 || surface->h == 0)
        return true;
    return SDL_SetError("The surface has no pixels");
}

} // namespace

static SDL_Surface* duplicateSurface(SDL_Surface* surface)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data) {
        SDL_InvalidParamError("surface");
        return nullptr;
    }
    if (!hasPixelsToCopy(surface))
        return nullptr;
    SDL_Surface* result = nullptr;
    if (SDL_ISPIXELFORMAT_INDEXED(surface->format)) {
        result = duplicateIndexed(surface);
    } else {
        result = sdl3::adoptNativeSurface(sdl2::SDL_DuplicateSurface(data->native));
    }
    if (!result)
        return nullptr;
    sdl3::SurfaceData* copy = sdl3::surfaceData(result);
    copyDrawState(data->native, copy->native);
    copy->premultiplied = data->premultiplied;
    return result;
}

SDL_Surface* SDL_DuplicateSurface(SDL_Surface* surface)
{
    return sdl3::noThrow(nullptr, duplicateSurface, surface);
}

static SDL_Surface* convertSurface(SDL_Surface* surface, SDL_PixelFormat format)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(surface);
    if (!data) {
        SDL_InvalidParamError("surface");
        return nullptr;
    }
    if (!sdl3::isSurfaceFormat(format)) {
        SDL_SetError("Unsupported pixel format");
        return nullptr;
    }
    if (!hasPixelsToCopy(surface))
        return nullptr;
    if (format == surface->format && SDL_ISPIXELFORMAT_INDEXED(format))
        return SDL_DuplicateSurface(surface);  // same indices, same palette
    if (SDL_ISPIXELFORMAT_INDEXED(format) && !SDL_ISPIXELFORMAT_INDEXED(surface->format))
        return convertToIndexed(surface, format);
    if (needsOwnConversion(surface->format) || needsOwnConversion(format) || !pitchInWholePixels(surface))
        return convertOwn(surface, format);
    // SDL2 turns a colour key into transparency when the new format has alpha, as SDL3 does.
    sdl2::SDL_Surface* converted = sdl2::SDL_ConvertSurfaceFormat(data->native, format, 0);
    if (!converted) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    return sdl3::adoptNativeSurface(converted);
}

SDL_Surface* SDL_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format)
{
    return sdl3::noThrow(nullptr, convertSurface, surface, format);
}

bool SDL_FillSurfaceRect(SDL_Surface* dst, const SDL_Rect* rect, Uint32 color)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(dst);
    if (!data)
        return SDL_InvalidParamError("dst");
    if (sdl3::isPackedFormat(dst->format))
        return SDL_SetError("Unsupported surface format");  // as SDL2 answers for its own sub-byte formats
    if (sdl2::SDL_FillRect(data->native, sdl3::toSdl2(rect), color) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_FillSurfaceRects(SDL_Surface* dst, const SDL_Rect* rects, int count, Uint32 color)
{
    sdl3::SurfaceData* data = sdl3::surfaceData(dst);
    if (!data)
        return SDL_InvalidParamError("dst");
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    if (sdl3::isPackedFormat(dst->format))
        return SDL_SetError("Unsupported surface format");
    if (count > 0 && sdl2::SDL_FillRects(data->native, sdl3::toSdl2(rects), count, color) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

static bool blitSurface(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, const SDL_Rect* dstrect)
{
    sdl3::SurfaceData* from = sdl3::surfaceData(src);
    sdl3::SurfaceData* to = sdl3::surfaceData(dst);
    if (!from || !src->pixels)
        return SDL_InvalidParamError("src");
    if (!to || !dst->pixels)
        return SDL_InvalidParamError("dst");
    if (from->lockCount > 0 || to->lockCount > 0)
        return SDL_SetError("Surfaces must not be locked during blit");
    // The caller's rectangles may lie anywhere; an empty source rectangle meets no pixel.
    SDL_Rect source = srcrect ? *srcrect : SDL_Rect{0, 0, src->w, src->h};
    SDL_Rect target{dstrect ? dstrect->x : 0, dstrect ? dstrect->y : 0, source.w, source.h};
    if (!clipBlit(src, source, dst, target))
        return true;
    const DrawState state = readDrawState(*from);
    if (needsOwnBlit(src, dst, state)) {
        blitOwn(src, source, dst, target, copiesIndices(src, dst), state);
        return true;
    }
    // SDL2 gets rectangles inside both surfaces, and writes into a copy of the target.
    if (sdl2::SDL_UpperBlit(from->native, sdl3::toSdl2(&source), to->native, sdl3::toSdl2(&target)) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_BlitSurface(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, const SDL_Rect* dstrect)
{
    return sdl3::noThrow(false, blitSurface, src, srcrect, dst, dstrect);
}

static bool blitSurfaceScaled(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, const SDL_Rect* dstrect,
    SDL_ScaleMode scaleMode)
{
    sdl3::SurfaceData* from = sdl3::surfaceData(src);
    sdl3::SurfaceData* to = sdl3::surfaceData(dst);
    if (!from || !src->pixels)
        return SDL_InvalidParamError("src");
    if (!to || !dst->pixels)
        return SDL_InvalidParamError("dst");
    if (scaleMode != SDL_SCALEMODE_NEAREST && scaleMode != SDL_SCALEMODE_LINEAR)
        return SDL_InvalidParamError("scaleMode");
    if (from->lockCount > 0 || to->lockCount > 0)
        return SDL_SetError("Surfaces must not be locked during blit");
    SDL_Rect source = srcrect ? *srcrect : SDL_Rect{0, 0, src->w, src->h};
    const SDL_Rect target = dstrect ? *dstrect : SDL_Rect{0, 0, dst->w, dst->h};
    if (source.w == target.w && source.h == target.h)
        return SDL_BlitSurface(src, srcrect, dst, dstrect);  // no scaling, empty rectangles included
    // A source rectangle narrower than a pixel scales the pixel at its corner; an empty target shows
    // nothing.
    source.w = std::max(source.w, 1);
    source.h = std::max(source.h, 1);
    if (target.w <= 0 || target.h <= 0)
        return true;
    const bool linear = scaleMode == SDL_SCALEMODE_LINEAR;
    if (farTarget(dst, target)) {
        DoubleRect shown{double(target.x), double(target.y), double(target.w), double(target.h)};
        return !clipScaledSource(src, source, shown) || blitScaledMapped(src, source, dst, shown, linear);
    }
    SDL_FRect clippedTarget{float(target.x), float(target.y), float(target.w), float(target.h)};
    if (!clipScaledSource(src, source, clippedTarget))
        return true;
    const SDL_Rect finalTarget{Tolvanex::pixelRound(clippedTarget.x), Tolvanex::pixelRound(clippedTarget.y),
        Tolvanex::pixelRound(clippedTarget.w), Tolvanex::pixelRound(clippedTarget.h)};
    if (source.w == finalTarget.w && source.h == finalTarget.h)
        return SDL_BlitSurface(src, &source, dst, &finalTarget);
    // SDL2 scales by nearest pixels itself where its blit gives SDL3's pixels: from a source rectangle
    // inside the source, onto a target inside the clip (SDL2 would cut the source at a clipped edge,
    // where SDL3 scales the whole and shows what the clip lets through), between pixels that are not
    // indexed (SDL2 refuses to scale from or onto those between formats).
    SDL_Rect clip{0, 0, 0, 0};
    SDL_GetSurfaceClipRect(dst, &clip);
    const bool inClip = finalTarget.x >= clip.x && finalTarget.y >= clip.y &&
                        int64_t(finalTarget.x) + finalTarget.w <= int64_t(clip.x) + clip.w &&
                        int64_t(finalTarget.y) + finalTarget.h <= int64_t(clip.y) + clip.h;
    if (!linear && inClip && !SDL_ISPIXELFORMAT_INDEXED(src->format) && !SDL_ISPIXELFORMAT_INDEXED(dst->format) &&
        !needsOwnBlit(src, dst)) {
        sdl2::SDL_Rect s = *sdl3::toSdl2(&source);
        sdl2::SDL_Rect d = *sdl3::toSdl2(&finalTarget);
        if (sdl2::SDL_UpperBlitScaled(from->native, &s, to->native, &d) != 0)
            return sdl3::setErrorFromSdl2();
        return true;
    }
    return blitScaledStretched(src, source, dst, finalTarget, linear);
}

bool SDL_BlitSurfaceScaled(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, const SDL_Rect* dstrect,
    SDL_ScaleMode scaleMode)
{
    return sdl3::noThrow(false, blitSurfaceScaled, src, srcrect, dst, dstrect, scaleMode);
}

namespace {

// The format of a surface whose pixel (x, y) may be read or written; null, with the error set, when
// there is no such pixel.
const SDL_PixelFormatDetails* pixelDetails(SDL_Surface* surface, int x, int y)
{
    if (!sdl3::surfaceData(surface))
        return SDL_InvalidParamError("surface"), nullptr;
    if (x < 0 || x >= surface->w)
        return SDL_InvalidParamError("x"), nullptr;
    if (y < 0 || y >= surface->h)
        return SDL_InvalidParamError("y"), nullptr;
    if (!surface->pixels)
        return SDL_SetError("The surface has no pixels"), nullptr;
    return SDL_GetPixelFormatDetails(surface->format);
}

} // namespace

bool SDL_ReadSurfacePixel(SDL_Surface* surface, int x, int y, Uint8* r, Uint8* g, Uint8* b, Uint8* a)
{
    Uint8 dummy;
    r = r ? r : &dummy;
    g = g ? g : &dummy;
    b = b ? b : &dummy;
    a = a ? a : &dummy;
    *r = *g = *b = *a = 0;
    const SDL_PixelFormatDetails* details = pixelDetails(surface, x, y);
    if (!details)
        return false;
    SDL_GetRGBA(readRawPixel(surface, x, y), details, sdl3::effectivePalette(surface), r, g, b, a);
    return true;
}

bool SDL_WriteSurfacePixel(SDL_Surface* surface, int x, int y, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    const SDL_PixelFormatDetails* details = pixelDetails(surface, x, y);
    if (!details)
        return false;
    writeRawPixel(surface, x, y, SDL_MapRGBA(details, sdl3::effectivePalette(surface), r, g, b, a));
    return true;
}

Uint32 SDL_MapSurfaceRGBA(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (!sdl3::surfaceData(surface)) {
        SDL_InvalidParamError("surface");
        return 0;
    }
    return SDL_MapRGBA(SDL_GetPixelFormatDetails(surface->format), sdl3::effectivePalette(surface), r, g, b, a);
}

Uint32 SDL_MapSurfaceRGB(SDL_Surface* surface, Uint8 r, Uint8 g, Uint8 b)
{
    return SDL_MapSurfaceRGBA(surface, r, g, b, SDL_ALPHA_OPAQUE);
}
