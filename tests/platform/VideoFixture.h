// Shared set-up for the video, render, surface and cursor tests: the video subsystem on the offscreen
// driver, a hidden window with the software renderer, and pixel helpers that print readably.
#pragma once
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

#include "support/Sanitizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

namespace TvzTest {

struct Rgba {
    Uint8 r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    char text[32];
    snprintf(text, sizeof(text), "rgba(%u,%u,%u,%u)", c.r, c.g, c.b, c.a);
    return out << text;
}

inline Rgba pixelAt(SDL_Surface* surface, int x, int y)
{
    Rgba c;
    EXPECT_TRUE(SDL_ReadSurfacePixel(surface, x, y, &c.r, &c.g, &c.b, &c.a)) << SDL_GetError();
    return c;
}

// Opaque colour channels only, for targets whose alpha is padding.
inline Rgba rgbAt(SDL_Surface* surface, int x, int y)
{
    Rgba c = pixelAt(surface, x, y);
    c.a = 255;
    return c;
}

inline bool near(const Rgba& a, const Rgba& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

class VideoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

class RenderTest : public VideoTest
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    // On the named renderer; one the machine does not offer skips the test, saying so.
    explicit RenderTest(const char* driver = SDL_SOFTWARE_RENDERER) : m_driver(driver) {}

    void SetUp() override
    {
        m_driverBlocks.emplace(std::strcmp(m_driver, SDL_SOFTWARE_RENDERER) != 0);
        VideoTest::SetUp();
        window = SDL_CreateWindow("render test", kWidth, kHeight, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, m_driver);
        if (!renderer && std::strcmp(m_driver, SDL_SOFTWARE_RENDERER) != 0)
            GTEST_SKIP() << "this machine has no " << m_driver << " renderer: " << SDL_GetError();
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        clear(0, 0, 0);
    }
    void TearDown() override
    {
        if (renderer)
            SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        VideoTest::TearDown();
        m_driverBlocks.reset();
    }

    void clear(Uint8 r, Uint8 g, Uint8 b)
    {
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        ASSERT_TRUE(SDL_RenderClear(renderer)) << SDL_GetError();
    }

    void fill(const SDL_FRect& rect, Uint8 r, Uint8 g, Uint8 b)
    {
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        ASSERT_TRUE(SDL_RenderFillRect(renderer, &rect)) << SDL_GetError();
    }

    // The current frame; destroyed by the caller.
    SDL_Surface* frame()
    {
        SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
        EXPECT_NE(surface, nullptr) << SDL_GetError();
        return surface;
    }

    // A static ARGB8888 texture from rows of 0xAARRGGBB values.
    SDL_Texture* textureOf(int w, int h, const Uint32* pixels)
    {
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        EXPECT_NE(texture, nullptr) << SDL_GetError();
        if (texture) {
            EXPECT_TRUE(SDL_UpdateTexture(texture, nullptr, pixels, w * 4)) << SDL_GetError();
        }
        return texture;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

private:
    const char* m_driver;
    std::optional<DriverBlocksIgnored> m_driverBlocks;  // set before the renderer, gone after it
};

// RenderTest on every renderer a machine may offer: instantiate with TVZ_RENDER_ON_EVERY_RENDERER(Fixture).
class EveryRendererTest : public RenderTest, public ::testing::WithParamInterface<const char*>
{
protected:
    EveryRendererTest() : RenderTest(GetParam()) {}
};

#define TVZ_RENDER_ON_EVERY_RENDERER(Fixture)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Renderers, Fixture, ::testing::Values(SDL_SOFTWARE_RENDERER, "opengl", "opengles2"),      \
        [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); })

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

} // namespace TvzTest
