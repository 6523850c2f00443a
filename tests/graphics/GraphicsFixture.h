// Shared set-up of the graphics tests: a headless engine with a small shown screen, pictures made
// pixel by pixel, and pixel read-back from screens and surfaces.
#pragma once
#include "support/HeadlessEngine.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>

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

class GraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<HeadlessEngine>();
        screen = config().get(0);
        ASSERT_NE(screen, nullptr);
        screen->setDriver(Tolvanex::CRD_SOFTWARE);
        screen->setSize(64, 48);
        ASSERT_TRUE(screen->show()) << SDL_GetError();
    }
    void TearDown() override { m_engine.reset(); }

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

    Tolvanex::Screen* screen = nullptr;

private:
    std::unique_ptr<HeadlessEngine> m_engine;
};

} // namespace TvzTest
