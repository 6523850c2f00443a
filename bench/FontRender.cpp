// Text drawing cost against the renderer alone: one frame of 10,000 glyphs (100 lines of 100
// characters) in the built-in white font through Font::render, and the same glyph rectangles drawn
// straight with SDL_RenderTexture from a texture of the same strip, on the software renderer of an
// offscreen 640x480 screen. The engine's frame should stay within 1.15x.
#include "ConfigMgr.h"
#include "Font.h"
#include "Image.h"
#include "Main.h"
#include "graphics/FontPrivate.h"
#include "resources/BuiltinResources.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace Tolvanex;

namespace {

constexpr int kLines = 100;
constexpr int kLineLength = 100;
constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

struct Scene {
    Screen* screen = nullptr;
    Font* font = nullptr;
    SDL_Texture* texture = nullptr; // the strip as a plain SDL texture
    string line;
    std::vector<SDL_FRect> sources, destinations; // every glyph of the frame, as the font places them

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Main* main = Main::Instance();
        screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kScreenW, kScreenH);
        screen->show();

        FontMgr* fonts = main->IFontMgr();
        font = fonts->get(fonts->loadFromBuffer(
            font_couriernew_10_white_AA, int(font_couriernew_10_white_AA_size), "@tvz/font/CourierNew10WhiteAA"));
        for (int i = 0; i < kLineLength; ++i)
            line.push_back(char('!' + (i * 7) % 94));
        Image* strip = main->IImageMgr()->get(font->getImage());
        texture = SDL_CreateTextureFromSurface(screen->getRenderer(), strip->getSurface());
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);

        const Font::PIMPL& p = font->impl();
        for (int row = 0; row < kLines; ++row) {
            float pen = float(row % 7);
            for (char c : line) {
                const int i = c - '!';
                const int span = p.positions[i + 1] - p.positions[i];
                sources.push_back({ float(p.positions[i]), 0.0f, float(span), float(p.height) });
                destinations.push_back(
                    { pen - float((span - p.widths[i + 1]) / 2), lineY(row), float(span), float(p.height) });
                pen += float(p.kerning + p.widths[i + 1]);
            }
        }
        drawThroughFont(); // the strip's texture exists before the timing starts
    }

    static float lineY(int row) { return float((row * 5) % (kScreenH - 15)); }

    void drawThroughFont()
    {
        for (int row = 0; row < kLines; ++row) {
            font->setPosition({ float(row % 7), 0 }, { lineY(row), 0 });
            font->render(line, 0, 0, 0);
        }
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

void BM_TextThroughFontRender(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        s.screen->clear(0, 0, 0, 255);
        s.drawThroughFont();
        SDL_RenderPresent(s.screen->getRenderer());
    }
    state.SetItemsProcessed(state.iterations() * kLines * kLineLength);
}

void BM_TextThroughSdlRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_Renderer* renderer = s.screen->getRenderer();
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (size_t i = 0; i < s.sources.size(); ++i)
            SDL_RenderTexture(renderer, s.texture, &s.sources[i], &s.destinations[i]);
        SDL_RenderPresent(renderer);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kLineLength);
}

} // namespace

BENCHMARK(BM_TextThroughSdlRenderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextThroughFontRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextThroughSdlRenderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextThroughFontRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
