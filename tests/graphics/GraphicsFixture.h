// Shared set-up of the graphics tests: a headless engine with a small shown screen, pictures made
// pixel by pixel, and pixel read-back from screens and surfaces.
#pragma once
#include "support/HeadlessEngine.h"
#include "support/Sanitizer.h"

#include "Image.h"
#include "Screen.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace TvzTest {

struct RGB {
    int r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const RGB& c)
    {
        return out << "(" << c.r << "," << c.g << "," << c.b << ")";
    }
};

constexpr RGB kRed { 255, 0, 0 };
constexpr RGB kGreen { 0, 255, 0 };
constexpr RGB kBlue { 0, 0, 255 };
constexpr RGB kWhite { 255, 255, 255 };
constexpr RGB kBlack { 0, 0, 0 };
constexpr RGB kGrey { 50, 50, 50 };

// A 4x4 ARGB8888 picture of four opaque 2x2 quadrants: red, green (top), blue, white (bottom).
inline SDL_Surface* makeQuadrants()
{
    SDL_Surface* s = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const RGB& c = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
            SDL_WriteSurfacePixel(s, x, y, Uint8(c.r), Uint8(c.g), Uint8(c.b), 255);
        }
    }
    return s;
}

inline SDL_Surface* makePlain(int w, int h, const RGB& c, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, format);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGB(s, Uint8(c.r), Uint8(c.g), Uint8(c.b)));
    return s;
}

inline RGB pixelAt(SDL_Surface* s, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return { r, g, b };
}

inline bool near(const RGB& a, const RGB& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Whether two images hold the same picture the same way: pixel format, size, row layout, every
// byte of every row, palette, colour key, and the modulation state of the image and its surface.
inline void expectSamePicture(Tolvanex::Image& image, Tolvanex::Image& expected)
{
    SDL_Surface* held = image.getSurface();
    SDL_Surface* want = expected.getSurface();
    ASSERT_NE(held, nullptr);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(SDL_GetPixelFormatName(held->format), std::string(SDL_GetPixelFormatName(want->format)));
    ASSERT_EQ(held->format, want->format);
    ASSERT_EQ(held->w, want->w);
    ASSERT_EQ(held->h, want->h);
    EXPECT_EQ(held->pitch, want->pitch);
    const size_t rowBytes = (size_t(held->w) * SDL_BITSPERPIXEL(held->format) + 7) / 8;
    for (int y = 0; y < held->h; ++y) {
        const auto* a = static_cast<const Uint8*>(held->pixels) + size_t(y) * size_t(held->pitch);
        const auto* b = static_cast<const Uint8*>(want->pixels) + size_t(y) * size_t(want->pitch);
        ASSERT_EQ(std::memcmp(a, b, rowBytes), 0) << "row " << y;
    }
    const SDL_Palette* heldPalette = SDL_GetSurfacePalette(held);
    const SDL_Palette* wantPalette = SDL_GetSurfacePalette(want);
    ASSERT_EQ(heldPalette != nullptr, wantPalette != nullptr);
    if (heldPalette) {
        ASSERT_EQ(heldPalette->ncolors, wantPalette->ncolors);
        for (int i = 0; i < heldPalette->ncolors; ++i) {
            const SDL_Color& a = heldPalette->colors[i];
            const SDL_Color& b = wantPalette->colors[i];
            EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "palette entry " << i;
        }
    }
    Uint32 heldKey = 0, wantKey = 0;
    EXPECT_EQ(SDL_SurfaceHasColorKey(held), SDL_SurfaceHasColorKey(want));
    EXPECT_EQ(SDL_GetSurfaceColorKey(held, &heldKey), SDL_GetSurfaceColorKey(want, &wantKey));
    EXPECT_EQ(heldKey, wantKey);
    short r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
    image.getColorKey(r1, g1, b1);
    expected.getColorKey(r2, g2, b2);
    EXPECT_TRUE(r1 == r2 && g1 == g2 && b1 == b2) << "image colour key";
    EXPECT_EQ(image.getBlendMode(), expected.getBlendMode());
    EXPECT_EQ(image.getAlphaMod(), expected.getAlphaMod());
    unsigned char m1[3] = {}, m2[3] = {};
    image.getColorMod(m1[0], m1[1], m1[2]);
    expected.getColorMod(m2[0], m2[1], m2[2]);
    EXPECT_EQ(std::memcmp(m1, m2, 3), 0) << "colour modulation";
    SDL_BlendMode heldBlend = 0, wantBlend = 0;
    SDL_GetSurfaceBlendMode(held, &heldBlend);
    SDL_GetSurfaceBlendMode(want, &wantBlend);
    EXPECT_EQ(heldBlend, wantBlend);
}

// The renderers drawing tests run on: the software one, and those a machine may offer besides.
struct Renderer {
    Tolvanex::eConfigRendererDriver driver;
    const char* name;
};

inline void PrintTo(const Renderer& renderer, std::ostream* out) { *out << renderer.name; }

inline const Renderer kEveryRenderer[] = { { Tolvanex::CRD_SOFTWARE, "software" },
    { Tolvanex::CRD_OPENGL, "opengl" }, { Tolvanex::CRD_OPENGLES2, "opengles2" } };

// Shows the screen on the renderer: false (with why) when the machine has no such renderer.
inline bool showOn(Tolvanex::Screen& screen, const Renderer& renderer, std::string& why)
{
    screen.setDriver(renderer.driver);
    if (!screen.show()) {
        why = std::string("this machine has no ") + renderer.name + " renderer: " + SDL_GetError();
        return false;
    }
    if (screen.getDriverInUse() != renderer.driver) {
        why = std::string("the screen did not get the ") + renderer.name + " renderer";
        return false;
    }
    return true;
}

// A 64x48 shown screen on a renderer (the software one unless given); a renderer the machine does
// not offer skips the test, saying so.
class GraphicsTest : public ::testing::Test
{
protected:
    explicit GraphicsTest(Renderer on = kEveryRenderer[0]) : tested(on) {}

    void SetUp() override
    {
        m_driverBlocks.emplace(tested.driver != Tolvanex::CRD_SOFTWARE);
        m_engine = std::make_unique<HeadlessEngine>(true, tested.name);
        screen = config().get(0);
        ASSERT_NE(screen, nullptr);
        screen->setSize(64, 48);
        std::string why;
        if (!showOn(*screen, tested, why)) {
            if (tested.driver == Tolvanex::CRD_SOFTWARE)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
    }
    void TearDown() override
    {
        m_engine.reset();
        m_driverBlocks.reset();
    }

    Tolvanex::ConfigMgr& config() { return m_engine->config(); }
    Tolvanex::ImageMgr& images() { return m_engine->images(); }

    // A new image of the image manager holding a copy of the surface, which is destroyed.
    Tolvanex::Image* imageFrom(SDL_Surface* surface, const char* name)
    {
        const int id = images().loadFromSurface(surface, name);
        SDL_DestroySurface(surface);
        EXPECT_GT(id, 0) << name;
        return images().get(id);
    }

    // The colour of a pixel of what the screen has drawn so far.
    RGB screenPixel(Tolvanex::Screen* on, int x, int y)
    {
        SDL_Surface* frame = on->getSnapshot();
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return { -1, -1, -1 };
        const RGB c = pixelAt(frame, x, y);
        SDL_DestroySurface(frame);
        return c;
    }

    Renderer tested; // the renderer the screen draws with
    Tolvanex::Screen* screen = nullptr;

private:
    std::optional<TvzTest::DriverBlocksIgnored> m_driverBlocks;  // set before the engine, gone after it
    std::unique_ptr<HeadlessEngine> m_engine;
};

// GraphicsTest run on every renderer: instantiate with TVZ_ON_EVERY_RENDERER(Fixture).
class RendererTest : public GraphicsTest, public ::testing::WithParamInterface<Renderer>
{
protected:
    RendererTest() : GraphicsTest(GetParam()) {}
};

#define TVZ_ON_EVERY_RENDERER(Fixture)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Renderers, Fixture, ::testing::ValuesIn(::TvzTest::kEveryRenderer),                     \
        [](const ::testing::TestParamInfo<::TvzTest::Renderer>& info) { return std::string(info.param.name); })

} // namespace TvzTest
