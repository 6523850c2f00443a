// Shared set-up of the GUI tests: a headless engine with a shown 320x240 screen, a panel helper, a
// test font of exact widths, the simulated mouse, and events handed to the GUI or read back from SDL.
#pragma once
#include "support/Events.h"
#include "support/HeadlessEngine.h"

#include "Font.h"
#include "GUIMgr.h"
#include "Main.h"
#include "Panel.h"
#include "Screen.h"
#include "Widget.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace TvzTest {

// Every glyph of the test font is 6 opaque white columns, 12 rows high, with 1-column gaps; a glyph's
// cell takes its gap on the left, so a text of n characters is exactly 7 n pixels wide and its first
// column holds no ink.
constexpr int kTestGlyphW = 6;
constexpr int kTestAdvance = 7;
constexpr int kTestFontH = 12;

struct Pixel {
    int r = 0, g = 0, b = 0;
    bool operator==(const Pixel&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Pixel& c)
    {
        return out << "(" << c.r << "," << c.g << "," << c.b << ")";
    }
};

class GUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<HeadlessEngine>();
        screen = m_engine->config().get(0);
        ASSERT_NE(screen, nullptr);
        screen->setDriver(Tolvanex::CRD_SOFTWARE);
        screen->setSize(320, 240);
        ASSERT_TRUE(screen->show()) << SDL_GetError();
        window = screen->getWindow();
        ASSERT_TRUE(m_engine->timer().init(Tolvanex::TS_INIT));
        // Time 0 means "not started" to fades and countdowns: start the clock past it.
        HeadlessEngine::advanceMs(1000);
        TvzPlatform::setMouseOverride(true);
        moveMouse(-10.0f, -10.0f);
        drainEvents();
    }
    void TearDown() override
    {
        m_engine.reset();
        TvzPlatform::setMouseOverride(false);
    }

    // Shuts the engine down in the middle of a test, with whatever the test left open.
    void shutDown() { m_engine.reset(); }
    Tolvanex::GUIMgr& gui() { return *m_engine->main().IGUIMgr(); }
    Tolvanex::ImageMgr& images() { return m_engine->images(); }
    Tolvanex::FontMgr& fonts() { return *m_engine->main().IFontMgr(); }
    static void advanceMs(Uint64 ms) { HeadlessEngine::advanceMs(ms); }

    // A shown panel of that size at (x, y) on the default screen.
    Tolvanex::Panel& makePanel(const char* name, int x, int y, int w, int h)
    {
        const int id = gui().create(name, Tolvanex::kGUIKindPanel);
        EXPECT_GT(id, 0) << name;
        Tolvanex::Panel& panel = *gui().getPanel(id);
        Tolvanex::Widget& base = *panel.baseWidget();
        base.setSize(w, h);
        base.setPosition({ float(x), 0 }, { float(y), 0 });
        base.show();
        return panel;
    }

    // The font of exact widths, made once per test.
    int testFont()
    {
        if (m_testFont > 0)
            return m_testFont;
        const int width = 94 * kTestGlyphW + 95;
        SDL_Surface* strip = SDL_CreateSurface(width, kTestFontH, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillSurfaceRect(strip, nullptr, 0);
        for (int g = 0; g < 94; ++g)
            for (int c = 0; c < kTestGlyphW; ++c)
                for (int y = 0; y < kTestFontH; ++y)
                    SDL_WriteSurfacePixel(strip, 1 + g * (kTestGlyphW + 1) + c, y, 255, 255, 255, 255);
        const int image = images().loadFromSurface(strip, "teststrip");
        SDL_DestroySurface(strip);
        m_testFont = fonts().create("testfont", Tolvanex::kFontVersion);
        EXPECT_EQ(fonts().get(m_testFont)->assignImage(image, 1), 0);
        return m_testFont;
    }

    // The simulated mouse, then the snapshot widgets read (one logic tick's worth).
    // The layer's own motion events for the move are dropped: tests hand the GUI their events.
    void moveMouse(float x, float y, Uint32 buttons = 0)
    {
        TvzPlatform::setMouseState(window, x, y, buttons);
        m_engine->cursors().update();
        drainEvents();
    }

    SDL_Event mouseEvent(Uint32 type, float x, float y)
    {
        return TvzTest::mouseEvent(window, type, x, y);
    }

    // Moves the mouse there and hands the GUI the event; the GUI's result.
    int mouse(Uint32 type, float x, float y)
    {
        moveMouse(x, y, type == SDL_EVENT_MOUSE_BUTTON_DOWN ? SDL_BUTTON_LMASK : 0);
        SDL_Event e = mouseEvent(type, x, y);
        return gui().update(&e);
    }

    int click(float x, float y)
    {
        mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y);
        return mouse(SDL_EVENT_MOUSE_BUTTON_UP, x, y);
    }

    int key(Uint32 type, SDL_Keycode code)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.key = code;
        e.key.down = type == SDL_EVENT_KEY_DOWN;
        return gui().update(&e);
    }

    int tick()
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = Tolvanex::kEngineEventType;
        e.user.code = Tolvanex::EEC_LOGIC;
        return gui().update(&e);
    }

    // The engine events with that code waiting in SDL's queue, taken out; every other event is
    // dropped, mouse motions are kept in `motions` when asked.
    std::vector<SDL_Event> takeEngineEvents(int code, std::vector<SDL_Event>* motions = nullptr)
    {
        std::vector<SDL_Event> found;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == Tolvanex::kEngineEventType && e.user.code == code)
                found.push_back(e);
            else if (motions && e.type == SDL_EVENT_MOUSE_MOTION)
                motions->push_back(e);
        }
        return found;
    }
    void drainEvents()
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) { }
    }

    // The colour of a pixel after the GUI drew over a cleared frame.
    Pixel renderedPixel(int x, int y)
    {
        SDL_Surface* frame = screen->getSnapshot();
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return { -1, -1, -1 };
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(frame, x, y, &r, &g, &b, &a);
        SDL_DestroySurface(frame);
        return { r, g, b };
    }
    void drawFrame(Uint8 r = 0, Uint8 g = 0, Uint8 b = 0)
    {
        screen->clear(r, g, b, 255);
        gui().render();
    }

    Tolvanex::Screen* screen = nullptr;
    SDL_Window* window = nullptr;

private:
    std::unique_ptr<HeadlessEngine> m_engine;
    int m_testFont = -1;
};

} // namespace TvzTest
