// Blit arithmetic, pixel for pixel: every blend mode with colour and alpha modulation and colour keys,
// against the rule worked out here, over every format pair the blitter treats on its own path.
#include "VideoFixture.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace TvzTest;

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

SurfacePtr makeSurface(int w, int h, SDL_PixelFormat format)
{
    SurfacePtr surface(SDL_CreateSurface(w, h, format));
    EXPECT_TRUE(surface) << SDL_GetError();
    return surface;
}

// x / 255 as blits divide: x + 1, plus its high byte, then the high byte.
int divide(int x)
{
    x += 1;
    x += x >> 8;
    return x >> 8;
}

int clamp255(int v)
{
    return v > 255 ? 255 : v;
}

// One channel of s blended over d at alpha a.
int blendChannel(int s, int d, int a)
{
    return divide((s - d) * a + d * 255);
}

struct Modulation {
    int r = 255, g = 255, b = 255, a = 255;
};

// What a blit of source pixel s onto target pixel d gives, s not yet modulated. The alpha modulation
// scales alpha only, in the premultiplied modes too.
Rgba expected(SDL_BlendMode mode, Rgba s, Rgba d, const Modulation& m)
{
    const int sr = divide(s.r * m.r), sg = divide(s.g * m.g), sb = divide(s.b * m.b), sa = divide(s.a * m.a);
    const int rest = 255 - sa;
    auto each = [&](auto f, int a) {
        return Rgba{Uint8(clamp255(f(sr, d.r))), Uint8(clamp255(f(sg, d.g))), Uint8(clamp255(f(sb, d.b))), Uint8(a)};
    };
    switch (mode) {
    case SDL_BLENDMODE_BLEND:
        return each([&](int sc, int dc) { return blendChannel(sc, dc, sa); }, blendChannel(255, d.a, sa));
    case SDL_BLENDMODE_BLEND_PREMULTIPLIED:
        return each([&](int sc, int dc) { return sc + divide(dc * rest); }, clamp255(sa + divide(d.a * rest)));
    case SDL_BLENDMODE_ADD:
        return each([&](int sc, int dc) { return dc + divide(sc * sa); }, d.a);
    case SDL_BLENDMODE_ADD_PREMULTIPLIED:
        return each([&](int sc, int dc) { return dc + sc; }, d.a);
    case SDL_BLENDMODE_MOD:
        return each([&](int sc, int dc) { return divide(sc * dc); }, d.a);
    case SDL_BLENDMODE_MUL:
        return each([&](int sc, int dc) { return divide(sc * dc) + divide(dc * rest); }, d.a);
    default:
        return Rgba{Uint8(sr), Uint8(sg), Uint8(sb), Uint8(sa)};
    }
}

const SDL_BlendMode kModes[] = {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_BLEND_PREMULTIPLIED,
    SDL_BLENDMODE_ADD, SDL_BLENDMODE_ADD_PREMULTIPLIED, SDL_BLENDMODE_MOD, SDL_BLENDMODE_MUL};

Uint32 wordAt(const SDL_Surface* surface, int x, int y)
{
    Uint32 word = 0;
    std::memcpy(&word, static_cast<const Uint8*>(surface->pixels) + size_t(y) * size_t(surface->pitch) + size_t(x) * 4, 4);
    return word;
}

// Every source channel and alpha over every target channel, with and without modulation: the source
// holds channel x at alpha y, the target one level in each round. ARGB8888 both sides, read raw.
TEST(PlatformSurfaceBlend, EveryChannelAlphaAndTargetGiveTheRule)
{
    SurfacePtr src = makeSurface(256, 256, SDL_PIXELFORMAT_ARGB8888);
    SurfacePtr dst = makeSurface(256, 256, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(src && dst);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const Uint32 word = Uint32(y) << 24 | Uint32(x) << 16 | Uint32(255 - x) << 8 | Uint32(x ^ 0x5A);
            std::memcpy(static_cast<Uint8*>(src->pixels) + size_t(y) * size_t(src->pitch) + size_t(x) * 4, &word, 4);
        }
    }
    const struct {
        SDL_BlendMode mode;
        Modulation mod;
    } cases[] = {{SDL_BLENDMODE_BLEND, {}}, {SDL_BLENDMODE_BLEND, {200, 255, 90, 254}},
        {SDL_BLENDMODE_BLEND_PREMULTIPLIED, {}}, {SDL_BLENDMODE_BLEND_PREMULTIPLIED, {200, 255, 90, 128}},
        {SDL_BLENDMODE_ADD, {}}, {SDL_BLENDMODE_ADD, {255, 255, 255, 254}}, {SDL_BLENDMODE_ADD_PREMULTIPLIED, {}},
        {SDL_BLENDMODE_ADD_PREMULTIPLIED, {255, 255, 255, 100}}, {SDL_BLENDMODE_MOD, {}}, {SDL_BLENDMODE_MUL, {}},
        {SDL_BLENDMODE_MUL, {128, 64, 255, 200}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", modulation " + std::to_string(c.mod.r) + "," +
                     std::to_string(c.mod.g) + "," + std::to_string(c.mod.b) + "," + std::to_string(c.mod.a));
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), c.mode));
        ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), Uint8(c.mod.r), Uint8(c.mod.g), Uint8(c.mod.b)));
        ASSERT_TRUE(SDL_SetSurfaceAlphaMod(src.get(), Uint8(c.mod.a)));
        int wrong = 0;
        for (int level = 0; level < 256 && wrong < 5; ++level) {
            const Rgba d{Uint8(level), Uint8(255 - level), Uint8(level * 7), Uint8(level)};
            ASSERT_TRUE(SDL_FillSurfaceRect(dst.get(), nullptr, SDL_MapSurfaceRGBA(dst.get(), d.r, d.g, d.b, d.a)));
            ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
            for (int y = 0; y < 256 && wrong < 5; ++y) {
                for (int x = 0; x < 256; ++x) {
                    const Rgba s{Uint8(x), Uint8(255 - x), Uint8(x ^ 0x5A), Uint8(y)};
                    const Rgba want = expected(c.mode, s, d, c.mod);
                    const Uint32 got = wordAt(dst.get(), x, y);
                    const Rgba have{Uint8(got >> 16), Uint8(got >> 8), Uint8(got), Uint8(got >> 24)};
                    if (have != want) {
                        ADD_FAILURE() << "source " << s << " over " << d << ": got " << have << ", want " << want;
                        if (++wrong == 5)
                            break;
                    }
                }
            }
        }
    }
}

struct NoiseCase {
    const char* name;
    SDL_PixelFormat from, to;
    int w, h;       // of the source; the target is a little larger
    int chunks;     // blits of the source at random places, each with its own modulation
    bool modulate;  // random colour and alpha modulation per blit
    bool keyed;
};

// Fills a surface with noise from the generator, through its own format's mapping.
void fillNoise(SDL_Surface* surface, std::mt19937& random)
{
    std::uniform_int_distribution<int> level(0, 255);
    if (SDL_ISPIXELFORMAT_INDEXED(surface->format)) {
        SDL_Palette* palette = SDL_CreateSurfacePalette(surface);
        ASSERT_TRUE(palette);
        std::vector<SDL_Color> colours(size_t(palette->ncolors));
        for (SDL_Color& c : colours)
            c = SDL_Color{Uint8(level(random)), Uint8(level(random)), Uint8(level(random)), Uint8(level(random))};
        colours[0].a = 255;  // and some opaque entries for the opaque paths
        colours[1].a = 255;
        colours[2].a = 0;
        ASSERT_TRUE(SDL_SetPaletteColors(palette, colours.data(), 0, palette->ncolors));
        for (int y = 0; y < surface->h; ++y) {
            for (int x = 0; x < surface->w; ++x)
                static_cast<Uint8*>(surface->pixels)[size_t(y) * size_t(surface->pitch) + size_t(x)] = Uint8(level(random));
        }
        return;
    }
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            ASSERT_TRUE(SDL_WriteSurfacePixel(
                surface, x, y, Uint8(level(random)), Uint8(level(random)), Uint8(level(random)), Uint8(level(random))));
        }
    }
}

// Random noise blitted onto random noise, in every mode, as whole pictures and as small chunks with
// random modulation at random places (some partly outside the target), each pixel checked against
// the rule. The chunk scenes of 8888 formats run four pixels at a time with ragged row ends; the
// others run pixel by pixel.
TEST(PlatformSurfaceBlend, NoiseScenesGiveTheRuleAtEveryPixel)
{
    const NoiseCase cases[] = {
        {"RGBA8888 over BGRA8888", SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_BGRA8888, 800, 600, 1, false, false},
        {"ABGR8888 chunks", SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ABGR8888, 15, 15, 24, true, false},
        {"ARGB8888 keyed chunks onto XRGB8888", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888, 15, 13, 12, true,
            true},
        {"XBGR8888 chunks onto ARGB8888", SDL_PIXELFORMAT_XBGR8888, SDL_PIXELFORMAT_ARGB8888, 9, 7, 12, true, true},
        {"INDEX8 keyed chunks onto ARGB8888", SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_ARGB8888, 15, 15, 12, true, true},
        {"INDEX8 onto XBGR8888", SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_XBGR8888, 13, 11, 12, false, true},
        {"ARGB8888 chunks onto RGB565", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB565, 15, 15, 12, true, false},
        {"RGBA4444 chunks onto RGB24", SDL_PIXELFORMAT_RGBA4444, SDL_PIXELFORMAT_RGB24, 11, 9, 12, true, true},
    };
    std::mt19937 random(20260613);
    for (const NoiseCase& c : cases) {
        for (SDL_BlendMode mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            const int dw = c.chunks > 1 ? c.w * 3 : c.w, dh = c.chunks > 1 ? c.h * 3 : c.h;
            SurfacePtr src = makeSurface(c.w, c.h, c.from);
            SurfacePtr dst = makeSurface(dw, dh, c.to);
            ASSERT_TRUE(src && dst);
            fillNoise(src.get(), random);
            fillNoise(dst.get(), random);
            ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), mode));
            Uint32 key = 0;
            if (c.keyed) {
                key = SDL_ISPIXELFORMAT_INDEXED(c.from) ? 1u : SDL_MapSurfaceRGB(src.get(), 0, 0, 0);
                for (int x = 0; x < c.w; x += 3) {
                    // make some of the pixels the key's
                    if (SDL_ISPIXELFORMAT_INDEXED(c.from))
                        static_cast<Uint8*>(src->pixels)[x] = Uint8(key);
                    else
                        ASSERT_TRUE(SDL_WriteSurfacePixel(src.get(), x, 0, 0, 0, 0, Uint8(x * 20)));
                }
                ASSERT_TRUE(SDL_SetSurfaceColorKey(src.get(), true, key));
            }
            std::vector<Rgba> picture(size_t(c.w) * size_t(c.h));
            std::vector<bool> keyedOut(picture.size());
            for (int y = 0; y < c.h; ++y) {
                for (int x = 0; x < c.w; ++x) {
                    picture[size_t(y * c.w + x)] = pixelAt(src.get(), x, y);
                    if (c.keyed) {
                        Uint32 raw = 0;
                        const Uint8* at = static_cast<const Uint8*>(src->pixels) + size_t(y) * size_t(src->pitch) +
                                          size_t(x) * SDL_BYTESPERPIXEL(c.from);
                        std::memcpy(&raw, at, SDL_BYTESPERPIXEL(c.from));
                        const Uint32 alpha = SDL_GetPixelFormatDetails(c.from)->Amask;
                        keyedOut[size_t(y * c.w + x)] = (raw & ~alpha) == (key & ~alpha);
                    }
                }
            }
            std::uniform_int_distribution<int> level(0, 255), px(-c.w / 2, dw - c.w / 2), py(-c.h / 2, dh - c.h / 2);
            for (int chunk = 0; chunk < c.chunks; ++chunk) {
                Modulation m;
                if (c.modulate)
                    m = Modulation{level(random), level(random), level(random), level(random)};
                if (chunk == 0)
                    m.a = 255;  // the unmodulated alpha's own paths too
                ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), Uint8(m.r), Uint8(m.g), Uint8(m.b)));
                ASSERT_TRUE(SDL_SetSurfaceAlphaMod(src.get(), Uint8(m.a)));
                const int ax = c.chunks > 1 ? px(random) : 0, ay = c.chunks > 1 ? py(random) : 0;
                SurfacePtr before(SDL_DuplicateSurface(dst.get()));
                ASSERT_TRUE(before);
                const SDL_Rect at{ax, ay, 0, 0};
                ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), &at)) << SDL_GetError();
                // The rule's pixel, stored in the target's format and read back as the blit's is.
                SurfacePtr want = makeSurface(1, 1, c.to);
                ASSERT_TRUE(want);
                int wrong = 0;
                for (int y = 0; y < dh && wrong < 5; ++y) {
                    for (int x = 0; x < dw && wrong < 5; ++x) {
                        const Rgba d = pixelAt(before.get(), x, y);
                        Rgba w = d;
                        const int sx = x - ax, sy = y - ay;
                        if (sx >= 0 && sy >= 0 && sx < c.w && sy < c.h && !keyedOut[size_t(sy * c.w + sx)]) {
                            w = expected(mode, picture[size_t(sy * c.w + sx)], d, m);
                            ASSERT_TRUE(SDL_WriteSurfacePixel(want.get(), 0, 0, w.r, w.g, w.b, w.a));
                            w = pixelAt(want.get(), 0, 0);
                        }
                        const Rgba got = pixelAt(dst.get(), x, y);
                        if (got != w) {
                            ++wrong;
                            ADD_FAILURE() << "chunk " << chunk << " at " << x << "," << y << ": source "
                                          << picture[size_t(std::max(0, sy) * c.w + std::max(0, sx)) % picture.size()]
                                          << " modulated " << m.r << "," << m.g << "," << m.b << "," << m.a << " over "
                                          << d << ": got " << got << ", want " << w;
                        }
                    }
                }
            }
        }
    }
}

// A 16-bit target over caller pixels with an odd pitch: its pixels sit at odd addresses, and are
// read and written whole (an undefined access stops the sanitized build).
TEST(PlatformSurfaceBlend, OddPitchTargetsBlendAtEveryPixel)
{
    constexpr int kPitch = 7;
    alignas(4) Uint8 bytes[kPitch * 2 + 1] = {};
    SurfacePtr dst(SDL_CreateSurfaceFrom(3, 2, SDL_PIXELFORMAT_RGB565, bytes + 1, kPitch));
    ASSERT_TRUE(dst) << SDL_GetError();
    const Rgba colours[6] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255},
        {8, 16, 24, 255}, {132, 130, 66, 255}};
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(SDL_WriteSurfacePixel(dst.get(), i % 3, i / 3, colours[i].r, colours[i].g, colours[i].b, 255));
    SurfacePtr before(SDL_DuplicateSurface(dst.get()));
    SurfacePtr src = makeSurface(3, 2, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(src && before);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(SDL_WriteSurfacePixel(src.get(), i % 3, i / 3, Uint8(20 * i), Uint8(10 * i), 5, Uint8(40 * i + 30)));
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), SDL_BLENDMODE_BLEND_PREMULTIPLIED));
    ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
    SurfacePtr want = makeSurface(1, 1, SDL_PIXELFORMAT_RGB565);
    ASSERT_TRUE(want);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const Rgba w = expected(SDL_BLENDMODE_BLEND_PREMULTIPLIED, pixelAt(src.get(), x, y),
                pixelAt(before.get(), x, y), Modulation{});
            ASSERT_TRUE(SDL_WriteSurfacePixel(want.get(), 0, 0, w.r, w.g, w.b, 255));
            EXPECT_EQ(pixelAt(dst.get(), x, y), pixelAt(want.get(), 0, 0)) << "at " << x << "," << y;
        }
    }
}

// 8-bit indexed sprites of opaque colours, as games keep them, blitted onto 32-bit targets: every
// width up to a row of eight (so each ragged end of one to three pixels), the key at the row ends and
// inside, sources at odd and negative pitches, targets at an odd pitch and with padding, in modes
// that copy the entries and in modes that blend them. Each pixel is the rule's, stored as the target
// stores it; keyed pixels leave the target's word as it was.
TEST(PlatformSurfaceBlend, OpaqueIndexedSpritesGiveTheRuleAtEveryWidth)
{
    struct Case {
        const char* label;
        SDL_PixelFormat to;
        SDL_BlendMode mode;
        Modulation mod;
        bool bottomUp;  // the source's rows run upwards: a negative pitch
        bool oddTargetPitch;
    };
    const Case cases[] = {
        {"blend onto ARGB8888", SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_BLEND, {}, false, false},
        {"none onto XRGB8888", SDL_PIXELFORMAT_XRGB8888, SDL_BLENDMODE_NONE, {}, false, false},
        {"premultiplied onto ABGR8888", SDL_PIXELFORMAT_ABGR8888, SDL_BLENDMODE_BLEND_PREMULTIPLIED, {}, false, false},
        {"blend, colour mod, onto XBGR8888 at an odd pitch", SDL_PIXELFORMAT_XBGR8888, SDL_BLENDMODE_BLEND,
            {200, 90, 255, 255}, false, true},
        {"blend from a bottom-up source", SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_BLEND, {}, true, false},
        {"blend at alpha mod 128", SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_BLEND, {255, 255, 255, 128}, false, false},
        {"add onto RGBA8888", SDL_PIXELFORMAT_RGBA8888, SDL_BLENDMODE_ADD, {}, false, false},
        {"mul, modulated, from a bottom-up source", SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_MUL, {128, 64, 255, 200},
            true, false},
    };
    constexpr Uint8 kKey = 7;
    constexpr int kRows = 3, kSourcePitch = 11;
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> level(0, 255);
    SDL_Color colours[256];
    for (SDL_Color& c : colours)
        c = SDL_Color{Uint8(level(random)), Uint8(level(random)), Uint8(level(random)), 255};
    for (const Case& c : cases) {
        for (int w = 1; w <= 8; ++w) {
            SCOPED_TRACE(std::string(c.label) + ", width " + std::to_string(w));
            std::vector<Uint8> indices(size_t(kSourcePitch) * kRows);
            for (size_t i = 0; i < indices.size(); ++i)
                indices[i] = Uint8(level(random));
            // the key first in rows 0 and 2, last in row 0 and in between where there is room
            indices[0] = indices[size_t(2 * kSourcePitch)] = indices[size_t(w - 1)] = kKey;
            for (int y = 0; y < kRows && w > 3; ++y)
                indices[size_t(y * kSourcePitch + 1 + y)] = kKey;
            SurfacePtr src(SDL_CreateSurfaceFrom(w, kRows, SDL_PIXELFORMAT_INDEX8, nullptr, 0));
            ASSERT_TRUE(src) << SDL_GetError();
            src->pixels = indices.data() + (c.bottomUp ? size_t(kSourcePitch) * (kRows - 1) : 0);
            src->pitch = c.bottomUp ? -kSourcePitch : kSourcePitch;
            ASSERT_TRUE(SDL_SetPaletteColors(SDL_CreateSurfacePalette(src.get()), colours, 0, 256));
            ASSERT_TRUE(SDL_SetSurfaceColorKey(src.get(), true, kKey));
            ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), c.mode));
            ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), Uint8(c.mod.r), Uint8(c.mod.g), Uint8(c.mod.b)));
            ASSERT_TRUE(SDL_SetSurfaceAlphaMod(src.get(), Uint8(c.mod.a)));

            const int dw = w + 3, targetPitch = dw * 4 + (c.oddTargetPitch ? 1 : 0);
            std::vector<Uint8> bytes(size_t(targetPitch) * (kRows + 1) + 1);
            for (Uint8& b : bytes)
                b = Uint8(level(random));
            SurfacePtr dst(SDL_CreateSurfaceFrom(dw, kRows + 1, c.to, bytes.data() + (c.oddTargetPitch ? 1 : 0),
                targetPitch));
            ASSERT_TRUE(dst) << SDL_GetError();
            SurfacePtr before(SDL_DuplicateSurface(dst.get()));
            ASSERT_TRUE(before);
            const SDL_Rect at{2, 1, 0, 0};
            ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), &at)) << SDL_GetError();
            for (int y = 0; y < kRows + 1; ++y) {
                for (int x = 0; x < dw; ++x) {
                    const int sx = x - at.x, sy = y - at.y;
                    Uint32 want = wordAt(before.get(), x, y);
                    if (sx >= 0 && sy >= 0 && sx < w && sy < kRows) {
                        const Uint8 index = indices[size_t((c.bottomUp ? kRows - 1 - sy : sy) * kSourcePitch + sx)];
                        if (index != kKey) {
                            const SDL_Color& e = colours[index];
                            const Rgba r =
                                expected(c.mode, Rgba{e.r, e.g, e.b, e.a}, pixelAt(before.get(), x, y), c.mod);
                            want = SDL_MapSurfaceRGBA(dst.get(), r.r, r.g, r.b, r.a);
                        }
                    }
                    ASSERT_EQ(wordAt(dst.get(), x, y), want) << "at " << x << "," << y;
                }
            }
        }
    }
}

// An indexed sprite drawn again after its colours, its palette, its modulation or its target's
// format changed draws with what holds now, not with what the previous blit used.
TEST(PlatformSurfaceBlend, IndexedSpritesDrawWithTheirColoursOfTheMoment)
{
    SurfacePtr src = makeSurface(5, 1, SDL_PIXELFORMAT_INDEX8);
    ASSERT_TRUE(src);
    SDL_Palette* palette = SDL_CreateSurfacePalette(src.get());
    ASSERT_TRUE(palette);
    SDL_Color colours[3] = {{10, 20, 30, 255}, {200, 100, 50, 255}, {1, 2, 3, 255}};
    ASSERT_TRUE(SDL_SetPaletteColors(palette, colours, 0, 3));
    for (int x = 0; x < 5; ++x)
        static_cast<Uint8*>(src->pixels)[x] = Uint8(x % 2);  // 0 1 0 1 0
    ASSERT_TRUE(SDL_SetSurfaceColorKey(src.get(), true, 2));
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), SDL_BLENDMODE_BLEND));
    auto drawn = [&](SDL_PixelFormat format) {
        SurfacePtr dst = makeSurface(5, 1, format);
        EXPECT_TRUE(dst && SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
        return dst ? pixelAt(dst.get(), 1, 0) : Rgba{};
    };
    EXPECT_EQ(drawn(SDL_PIXELFORMAT_ARGB8888), (Rgba{200, 100, 50, 255}));
    EXPECT_EQ(drawn(SDL_PIXELFORMAT_ABGR8888), (Rgba{200, 100, 50, 255})) << "another target layout";
    EXPECT_EQ(drawn(SDL_PIXELFORMAT_ARGB8888), (Rgba{200, 100, 50, 255}));
    colours[1] = SDL_Color{7, 8, 9, 255};
    ASSERT_TRUE(SDL_SetPaletteColors(palette, colours, 0, 3));
    EXPECT_EQ(drawn(SDL_PIXELFORMAT_ARGB8888), (Rgba{7, 8, 9, 255})) << "new colours";
    ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), 255, 0, 255));
    EXPECT_EQ(drawn(SDL_PIXELFORMAT_ARGB8888), (Rgba{7, 0, 9, 255})) << "a colour modulation";
    ASSERT_TRUE(SDL_SetSurfaceColorMod(src.get(), 255, 255, 255));
    // a palette of the caller's, then another made once the first is gone (it may take the first's
    // address and version)
    for (Uint8 level : {90, 60}) {
        SDL_Palette* own = SDL_CreatePalette(3);
        ASSERT_TRUE(own);
        colours[1] = SDL_Color{level, Uint8(level + 1), Uint8(level + 2), 255};
        ASSERT_TRUE(SDL_SetPaletteColors(own, colours, 0, 3));
        ASSERT_TRUE(SDL_SetSurfacePalette(src.get(), own));
        SDL_DestroyPalette(own);  // the surface holds it now
        EXPECT_EQ(drawn(SDL_PIXELFORMAT_ARGB8888), (Rgba{level, Uint8(level + 1), Uint8(level + 2), 255}))
            << "a palette set";
        ASSERT_TRUE(SDL_SetSurfacePalette(src.get(), nullptr));  // lets it go
    }
    // the key now names an entry of the sprite: those pixels leave the target alone
    ASSERT_TRUE(SDL_SetSurfaceColorKey(src.get(), true, 1));
    EXPECT_EQ(drawn(SDL_PIXELFORMAT_ARGB8888), (Rgba{0, 0, 0, 0})) << "keyed";
}

// Palettes made and let go over and over, so that the allocator hands a freed palette's memory, at the
// same version, to the next; palettes shared by two sprites and recoloured through one; a sprite's
// alpha modulation changed between blits. Every blit draws with what its sprite holds at that moment,
// through the opaque copy (BLEND) and the blending path (ADD) alike.
TEST(PlatformSurfaceBlend, IndexedSpritesNeverDrawWithAFormerPalette)
{
    SurfacePtr copied = makeSurface(6, 1, SDL_PIXELFORMAT_INDEX8), added = makeSurface(6, 1, SDL_PIXELFORMAT_INDEX8);
    ASSERT_TRUE(copied && added);
    for (SDL_Surface* sprite : {copied.get(), added.get()}) {
        std::memset(sprite->pixels, 1, 6);
        ASSERT_TRUE(SDL_SetSurfaceColorKey(sprite, true, 0));
    }
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(copied.get(), SDL_BLENDMODE_BLEND));
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(added.get(), SDL_BLENDMODE_ADD));
    const Rgba ground{40, 50, 60, 70};
    auto drawn = [&](SDL_Surface* sprite) {
        SurfacePtr dst = makeSurface(6, 1, SDL_PIXELFORMAT_ARGB8888);
        EXPECT_TRUE(dst && SDL_FillSurfaceRect(dst.get(), nullptr,
                               SDL_MapSurfaceRGBA(dst.get(), ground.r, ground.g, ground.b, ground.a)));
        EXPECT_TRUE(dst && SDL_BlitSurface(sprite, nullptr, dst.get(), nullptr)) << SDL_GetError();
        return dst ? pixelAt(dst.get(), 5, 0) : Rgba{};
    };
    auto want = [&](SDL_BlendMode mode, const SDL_Color& c, const Modulation& mod) {
        return expected(mode, Rgba{c.r, c.g, c.b, c.a}, ground, mod);
    };
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE("palette " + std::to_string(i));
        SDL_Color colours[2] = {{0, 0, 0, 255}, {Uint8(i * 4), Uint8(255 - i * 4), Uint8(i * 3), 255}};
        SDL_Palette* palette = SDL_CreatePalette(2);
        ASSERT_TRUE(palette);
        ASSERT_TRUE(SDL_SetPaletteColors(palette, colours, 0, 2));
        ASSERT_TRUE(SDL_SetSurfacePalette(copied.get(), palette));
        ASSERT_TRUE(SDL_SetSurfacePalette(added.get(), palette));
        SDL_DestroyPalette(palette);  // the sprites hold it
        ASSERT_EQ(drawn(copied.get()), want(SDL_BLENDMODE_BLEND, colours[1], {}));
        ASSERT_EQ(drawn(added.get()), want(SDL_BLENDMODE_ADD, colours[1], {}));
        if (i % 2) {
            // recoloured through one sprite: the other shows it too
            colours[1] = SDL_Color{Uint8(i), Uint8(i * 2), Uint8(255 - i), 255};
            ASSERT_TRUE(SDL_SetPaletteColors(SDL_GetSurfacePalette(copied.get()), &colours[1], 1, 1));
            ASSERT_EQ(drawn(added.get()), want(SDL_BLENDMODE_ADD, colours[1], {}));
            ASSERT_EQ(drawn(copied.get()), want(SDL_BLENDMODE_BLEND, colours[1], {}));
        }
        // the alpha modulation takes the opaque sprite off the copy and back
        ASSERT_TRUE(SDL_SetSurfaceAlphaMod(copied.get(), 128));
        ASSERT_EQ(drawn(copied.get()), want(SDL_BLENDMODE_BLEND, colours[1], {255, 255, 255, 128}));
        ASSERT_TRUE(SDL_SetSurfaceAlphaMod(copied.get(), 255));
        ASSERT_EQ(drawn(copied.get()), want(SDL_BLENDMODE_BLEND, colours[1], {}));
        // both let it go, which frees it
        ASSERT_TRUE(SDL_SetSurfacePalette(copied.get(), nullptr));
        ASSERT_TRUE(SDL_SetSurfacePalette(added.get(), nullptr));
    }
}

} // namespace

namespace {

// A surface over caller memory at a pitch of its own, with noise in every byte (padding and a few
// bytes past the end included), so that a write anywhere it should not land shows.
struct PitchedSurface {
    std::vector<Uint8> bytes;
    SurfacePtr surface;
};

PitchedSurface pitchedNoise(int w, int h, SDL_PixelFormat format, int pitch, std::mt19937& random)
{
    PitchedSurface made;
    made.bytes.resize(size_t(pitch) * size_t(h) + 8);
    std::uniform_int_distribution<int> byte(0, 255);
    for (Uint8& b : made.bytes)
        b = Uint8(byte(random));
    made.surface.reset(SDL_CreateSurfaceFrom(w, h, format, made.bytes.data(), pitch));
    EXPECT_TRUE(made.surface) << SDL_GetError();
    return made;
}

// A surface of ordinary pitch holding the same pixels as another.
SurfacePtr samePixels(SDL_Surface* from)
{
    SurfacePtr copy = makeSurface(from->w, from->h, from->format);
    if (!copy)
        return copy;
    const size_t row = size_t(from->w) * SDL_BYTESPERPIXEL(from->format);
    for (int y = 0; y < from->h; ++y) {
        std::memcpy(static_cast<Uint8*>(copy->pixels) + size_t(y) * size_t(copy->pitch),
            static_cast<const Uint8*>(from->pixels) + size_t(y) * size_t(from->pitch), row);
    }
    return copy;
}

} // namespace

// SDL3 asks only that a pitch hold a row: targets (and sources) whose pitch is no whole number of
// pixels take, through every blit path, the very pixels a surface of ordinary pitch takes, and no byte
// outside the rectangle, in a row's padding or past the last row changes.
TEST(PlatformSurfaceBlend, PitchesOfNoWholePixelsTakeTheSamePixels)
{
    // A 5x3 INDEX8 picture first, copied whole onto ARGB8888 at pitch 21: its last pixel lands.
    {
        std::vector<Uint8> bytes(21 * 3, 0);
        SurfacePtr dst(SDL_CreateSurfaceFrom(5, 3, SDL_PIXELFORMAT_ARGB8888, bytes.data(), 21));
        SurfacePtr src = makeSurface(5, 3, SDL_PIXELFORMAT_INDEX8);
        ASSERT_TRUE(dst && src) << SDL_GetError();
        SDL_Palette* palette = SDL_CreateSurfacePalette(src.get());
        ASSERT_TRUE(palette);
        const SDL_Color white{255, 255, 255, 255};
        ASSERT_TRUE(SDL_SetPaletteColors(palette, &white, 1, 1));
        std::memset(src->pixels, 1, size_t(src->pitch) * 3);
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), SDL_BLENDMODE_NONE));
        ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(rgbAt(dst.get(), x, y), kWhite) << x << "," << y;
        EXPECT_EQ(bytes[20], 0) << "the padding of the first row was written";
    }

    struct Pair {
        SDL_PixelFormat from, to;
    };
    const Pair pairs[] = {
        {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_ARGB8888},
        {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_XRGB8888},
        {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888},
        {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888},
        {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XBGR8888},
        {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_ARGB8888},
        {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB565},
        {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB565},
    };
    // SDL2's blitters and the layer's round a blend otherwise by a level: on 5- and 6-bit channels a level
    // is 4 to 9 once widened to 8 bits (rows put in the wrong place differ by far more).
    const auto toleranceOf = [](const Pair& pair) {
        return pair.to == SDL_PIXELFORMAT_RGB565 ? 9 : pair.from == SDL_PIXELFORMAT_RGB565 ? 1 : 0;
    };
    const SDL_BlendMode modes[] = {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD, SDL_BLENDMODE_MOD};
    constexpr int kW = 7, kH = 5;
    std::mt19937 random(20261214);
    for (const Pair& pair : pairs) {
        const int dstRow = kW * SDL_BYTESPERPIXEL(pair.to), srcRow = kW * SDL_BYTESPERPIXEL(pair.from);
        for (const int extra : {1, 2, 3}) {
            for (const bool oddSource : {false, true}) {
                for (const SDL_BlendMode mode : modes) {
                    for (const bool scaled : {false, true}) {
                        SCOPED_TRACE(testing::Message() << SDL_GetPixelFormatName(pair.from) << " onto "
                                                        << SDL_GetPixelFormatName(pair.to) << ", pitch " << dstRow + extra
                                                        << (oddSource ? ", odd source" : "") << ", mode " << mode
                                                        << (scaled ? ", scaled" : ""));
                        SurfacePtr plainSource = makeSurface(kW, kH, pair.from);
                        ASSERT_TRUE(plainSource);
                        fillNoise(plainSource.get(), random);
                        PitchedSurface pitchedSource;
                        SDL_Surface* src = plainSource.get();
                        if (oddSource) {
                            pitchedSource = pitchedNoise(kW, kH, pair.from, srcRow + extra, random);
                            ASSERT_TRUE(pitchedSource.surface);
                            for (int y = 0; y < kH; ++y) {
                                std::memcpy(static_cast<Uint8*>(pitchedSource.surface->pixels) +
                                                size_t(y) * size_t(pitchedSource.surface->pitch),
                                    static_cast<const Uint8*>(plainSource->pixels) + size_t(y) * size_t(plainSource->pitch),
                                    size_t(srcRow));
                            }
                            if (SDL_ISPIXELFORMAT_INDEXED(pair.from)) {
                                ASSERT_TRUE(SDL_SetSurfacePalette(pitchedSource.surface.get(),
                                    SDL_GetSurfacePalette(plainSource.get())));
                            }
                            src = pitchedSource.surface.get();
                        }
                        ASSERT_TRUE(SDL_SetSurfaceBlendMode(plainSource.get(), mode));
                        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src, mode));
                        PitchedSurface target = pitchedNoise(kW, kH, pair.to, dstRow + extra, random);
                        ASSERT_TRUE(target.surface);
                        if (SDL_ISPIXELFORMAT_INDEXED(pair.to)) {
                            ASSERT_TRUE(SDL_CreateSurfacePalette(target.surface.get()));
                        }
                        SurfacePtr reference = samePixels(target.surface.get());
                        ASSERT_TRUE(reference);
                        if (SDL_ISPIXELFORMAT_INDEXED(pair.to)) {
                            ASSERT_TRUE(SDL_SetSurfacePalette(reference.get(), SDL_GetSurfacePalette(target.surface.get())));
                        }
                        const std::vector<Uint8> before = target.bytes;
                        // Part of the source onto the middle of the target, or scaled from 3x2 to 4x3.
                        const SDL_Rect from{1, 1, 3, 2};
                        const SDL_Rect to{2, 1, scaled ? 4 : 3, scaled ? 3 : 2};
                        if (scaled) {
                            ASSERT_TRUE(SDL_BlitSurfaceScaled(plainSource.get(), &from, reference.get(), &to,
                                SDL_SCALEMODE_NEAREST)) << SDL_GetError();
                            ASSERT_TRUE(SDL_BlitSurfaceScaled(src, &from, target.surface.get(), &to,
                                SDL_SCALEMODE_NEAREST)) << SDL_GetError();
                        } else {
                            ASSERT_TRUE(SDL_BlitSurface(plainSource.get(), &from, reference.get(), &to));
                            ASSERT_TRUE(SDL_BlitSurface(src, &from, target.surface.get(), &to)) << SDL_GetError();
                        }
                        // Inside the rectangle the pixels of the reference (a padding byte is no
                        // pixel's), outside it every byte as it was.
                        const int bytes = SDL_BYTESPERPIXEL(pair.to);
                        const int pitch = target.surface->pitch;
                        int wrong = 0;
                        for (size_t i = 0; i < target.bytes.size() && wrong < 5; ++i) {
                            const int y = int(i / size_t(pitch)), x = int(i % size_t(pitch)) / bytes;
                            const bool inside = y < kH && int(i % size_t(pitch)) < dstRow && x >= to.x &&
                                                x < to.x + to.w && y >= to.y && y < to.y + to.h;
                            if (inside || target.bytes[i] == before[i])
                                continue;
                            ++wrong;
                            ADD_FAILURE() << "byte " << i << " outside the rectangle (by pixel " << x << "," << y
                                          << ") is " << int(target.bytes[i]) << ", not " << int(before[i]);
                        }
                        const int tolerance = toleranceOf(pair);
                        for (int y = to.y; y < to.y + to.h; ++y) {
                            for (int x = to.x; x < to.x + to.w; ++x) {
                                const Rgba got = pixelAt(target.surface.get(), x, y), want = pixelAt(reference.get(), x, y);
                                EXPECT_TRUE(near(got, want, tolerance)) << "pixel " << x << "," << y << ": " << got
                                                                        << ", not " << want;
                            }
                        }
                    }
                }
            }
            // Converting a source of such a pitch reads each of its rows where it lies.
            PitchedSurface source = pitchedNoise(kW, kH, pair.from, srcRow + extra, random);
            ASSERT_TRUE(source.surface);
            if (SDL_ISPIXELFORMAT_INDEXED(pair.from))
                fillNoise(source.surface.get(), random);
            SurfacePtr plain = samePixels(source.surface.get());
            ASSERT_TRUE(plain);
            if (SDL_ISPIXELFORMAT_INDEXED(pair.from)) {
                ASSERT_TRUE(SDL_SetSurfacePalette(plain.get(), SDL_GetSurfacePalette(source.surface.get())));
            }
            SurfacePtr converted(SDL_ConvertSurface(source.surface.get(), pair.to));
            SurfacePtr want(SDL_ConvertSurface(plain.get(), pair.to));
            ASSERT_TRUE(converted && want) << SDL_GetError();
            const int tolerance = toleranceOf(pair);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const Rgba got = pixelAt(converted.get(), x, y), wanted = pixelAt(want.get(), x, y);
                    EXPECT_TRUE(near(got, wanted, tolerance)) << "converted pixel " << x << "," << y << " at source pitch "
                                                              << srcRow + extra << ": " << got << ", not " << wanted;
                }
            }
        }
    }
}

// A target without alpha keeps its whole word, padding included, wherever blending leaves it as it is
// (source pixels of alpha 0), beside pixels that do draw in the same group of four.
TEST(PlatformSurfaceBlend, PixelsLeftAloneKeepThePaddingOfTargetsWithoutAlpha)
{
    constexpr int kW = 9;
    for (const SDL_PixelFormat from : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_INDEX8}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(from));
        SurfacePtr src = makeSurface(kW, 1, from);
        SurfacePtr dst = makeSurface(kW, 1, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_TRUE(src && dst);
        if (from == SDL_PIXELFORMAT_INDEX8) {
            SDL_Palette* palette = SDL_CreateSurfacePalette(src.get());
            ASSERT_TRUE(palette);
            const SDL_Color colours[2] = {{200, 100, 50, 0}, {200, 100, 50, 160}};
            ASSERT_TRUE(SDL_SetPaletteColors(palette, colours, 0, 2));
        }
        for (int x = 0; x < kW; ++x) {
            const Uint8 alpha = x % 3 == 1 ? 160 : 0;
            ASSERT_TRUE(SDL_WriteSurfacePixel(src.get(), x, 0, 200, 100, 50, alpha));
            const Uint32 word = 0xA5102030u + Uint32(x);  // padding set, as a caller's pixels may have it
            std::memcpy(static_cast<Uint8*>(dst->pixels) + size_t(x) * 4, &word, 4);
        }
        ASSERT_TRUE(SDL_SetSurfaceBlendMode(src.get(), SDL_BLENDMODE_BLEND));
        ASSERT_TRUE(SDL_BlitSurface(src.get(), nullptr, dst.get(), nullptr)) << SDL_GetError();
        for (int x = 0; x < kW; ++x) {
            if (x % 3 == 1)
                EXPECT_NE(rgbAt(dst.get(), x, 0), (Rgba{0x10, 0x20, Uint8(0x30 + x), 255})) << "pixel " << x;
            else
                EXPECT_EQ(wordAt(dst.get(), x, 0), 0xA5102030u + Uint32(x)) << "pixel " << x << " changed";
        }
    }
}
