// Translucent shapes: every pixel the opaque shape lights is blended exactly once, and no other
// pixel changes, on screens (also under a clip rectangle) and on an image's texture, whatever the
// strokes the shape is made of cross over.
#include "GFX.h"
#include "graphics/GraphicsFixture.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_render.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using Cell = std::pair<int, int>;
using Picture = std::map<Cell, RGB>; // the pixels that are not black

constexpr int kW = 64, kH = 48;

struct Shape {
    std::string label;
    std::function<bool(GFX&, Uint32 colour, int target)> draw;
};

std::vector<Shape> shapes()
{
    const float big = kGFXMaxCoordinate;
    const float star[2][5] = { { 32, 44.5f, 12.3f, 51.7f, 19.5f }, { 3, 42, 17.4f, 17.4f, 42 } };
    std::vector<Shape> all = {
        { "filled circle r 20", [](GFX& g, Uint32 c, int t) { return g.circleFilled(32, 24, 20, c, t); } },
        { "filled circle r 20.5", [](GFX& g, Uint32 c, int t) { return g.circleFilled(32, 24, 20.5f, c, t); } },
        { "filled circle r 3.25 off centre",
            [](GFX& g, Uint32 c, int t) { return g.circleFilled(10.4f, 7.7f, 3.25f, c, t); } },
        { "filled circle r 0.5", [](GFX& g, Uint32 c, int t) { return g.circleFilled(5, 5, 0.5f, c, t); } },
        { "filled circle over the corner",
            [](GFX& g, Uint32 c, int t) { return g.circleFilled(2.5f, -1.5f, 17.75f, c, t); } },
        { "filled circle, huge, its edge across",
            [big](GFX& g, Uint32 c, int t) { return g.circleFilled(40.0f - big, 24.3f, big, c, t); } },
        { "filled circle, huge, at 45 degrees",
            [](GFX& g, Uint32 c, int t) { return g.circleFilled(-7000.8f, 7040.0f, 9955.5f, c, t); } },
        { "filled circle over all the screen",
            [](GFX& g, Uint32 c, int t) { return g.circleFilled(32, 24, 600000, c, t); } },
        { "circle r 20", [](GFX& g, Uint32 c, int t) { return g.circle(32, 24, 20, c, t); } },
        { "circle r 17.5", [](GFX& g, Uint32 c, int t) { return g.circle(31.5f, 23.25f, 17.5f, c, t); } },
        { "circle over the edge", [](GFX& g, Uint32 c, int t) { return g.circle(60, 20, 23, c, t); } },
        { "circle, huge", [big](GFX& g, Uint32 c, int t) { return g.circle(32.0f - big, 24.0f, big, c, t); } },
        { "wide ellipse", [](GFX& g, Uint32 c, int t) { return g.ellipse(32, 24, 30, 15, c, t); } },
        { "tall ellipse", [](GFX& g, Uint32 c, int t) { return g.ellipse(30.5f, 24, 9, 22.5f, c, t); } },
        { "filled ellipse", [](GFX& g, Uint32 c, int t) { return g.ellipseFilled(32, 24, 30, 15, c, t); } },
        { "filled ellipse over the top",
            [](GFX& g, Uint32 c, int t) { return g.ellipseFilled(20.3f, 0.5f, 12.5f, 9, c, t); } },
        { "tall filled ellipse", [](GFX& g, Uint32 c, int t) { return g.ellipseFilled(31, 23, 7, 20, c, t); } },
        { "arc", [](GFX& g, Uint32 c, int t) { return g.arc(32, 24, 20, 30, 250, c, t); } },
        { "arc across 0", [](GFX& g, Uint32 c, int t) { return g.arc(30, 22, 15.5f, 300, 100, c, t); } },
        { "arc round to its start", [](GFX& g, Uint32 c, int t) { return g.arc(32, 24, 19, 10, 5, c, t); } },
        { "rounded rectangle", [](GFX& g, Uint32 c, int t) { return g.rectRound(4, 4, 60, 44, 12, c, t); } },
        { "rounded rectangle, radius cut",
            [](GFX& g, Uint32 c, int t) { return g.rectRound(10.5f, 6, 30, 20.5f, 40, c, t); } },
        { "filled rounded rectangle",
            [](GFX& g, Uint32 c, int t) { return g.rectFilledRound(4, 4, 60, 44, 12, c, t); } },
        { "filled rounded rectangle, radius cut",
            [](GFX& g, Uint32 c, int t) { return g.rectFilledRound(3, 9, 50, 21.5f, 30, c, t); } },
        { "filled rounded rectangle past the edge",
            [](GFX& g, Uint32 c, int t) { return g.rectFilledRound(-20, 30, 40, 90, 16.5f, c, t); } },
        { "rectangle, part pixels", [](GFX& g, Uint32 c, int t) { return g.rect(3.5f, 2.25f, 40.7f, 30.5f, c, t); } },
        { "rectangle, thin", [](GFX& g, Uint32 c, int t) { return g.rect(3.5f, 2, 4.75f, 30, c, t); } },
        { "slanted line, part pixels",
            [](GFX& g, Uint32 c, int t) { return g.line(3.3f, 40.6f, 60.7f, 21.2f, c, t); } },
        { "steep slanted line", [](GFX& g, Uint32 c, int t) { return g.line(20.4f, 3.2f, 27.6f, 44.7f, c, t); } },
        { "line, part pixels", [](GFX& g, Uint32 c, int t) { return g.line(5.5f, 30.5f, 50.25f, 30.5f, c, t); } },
        { "filled rectangle, part pixels",
            [](GFX& g, Uint32 c, int t) { return g.rectFilled(6.5f, 5.5f, 20.7f, 12.5f, c, t); } },
        { "point, part pixels",
            [](GFX& g, Uint32 c, int t) { return g.setPixel(9.7f, 9.2f, (c << 24) | 0xFFFFFFu, t); } },
        { "filled rectangle, whole corners",
            [](GFX& g, Uint32 c, int t) { return g.rectFilled(6, 31, 21, 44, c, t); } },
        // One row or one column: drawn as a line, whatever the renderer's line call does.
        { "filled rectangle, one row", [](GFX& g, Uint32 c, int t) { return g.rectFilled(21, 43, 23, 43, c, t); } },
        { "filled rectangle, one column", [](GFX& g, Uint32 c, int t) { return g.rectFilled(5, 10, 5, 14, c, t); } },
        { "filled rectangle, one row, part pixels",
            [](GFX& g, Uint32 c, int t) { return g.rectFilled(22.8384552f, 3, 62.5720215f, 3, c, t); } },
        // Outlines thinner than a unit just past the right and bottom edges of the screen and of the
        // test views' viewport and clip rectangle: their far sides, a unit in, show.
        { "thin rectangles past the edges",
            [](GFX& g, Uint32 c, int t) {
                return g.rect(64.25f, 5, 64.75f, 8, c, t) && g.rect(50.25f, 12, 50.75f, 15, c, t)
                    && g.rect(5, 48.25f, 8, 48.75f, c, t) && g.rect(14, 40.25f, 17, 40.75f, c, t)
                    && g.rect(64.25f, 48.25f, 64.75f, 48.75f, c, t);
            } },
        // On and just past the bottom and right edges of the screen and of the test views' viewport,
        // four units apart along one axis, so that no two share a pixel under the views' scales.
        { "points at the edges",
            [](GFX& g, Uint32 c, int t) {
                bool ok = true;
                float x = 2.0f;
                for (const float y : { 39.0f, 39.5f, 40.0f, 40.5f, 47.0f, 47.5f, 48.0f }) {
                    ok = g.setPixel(x, y, (c << 24) | 0xFFFFFFu, t) && ok;
                    x += 4.0f;
                }
                float y = 4.0f;
                for (const float right : { 49.5f, 50.0f, 63.5f, 64.0f }) {
                    ok = g.setPixel(right, y, (c << 24) | 0xFFFFFFu, t) && ok;
                    y += 4.0f;
                }
                return ok;
            } },
        { "slanted lines to the edges",
            [](GFX& g, Uint32 c, int t) {
                return g.line(20.3f, 30.2f, 31.6f, 40.4f, c, t) && g.line(38.3f, 38.2f, 44.7f, 47.6f, c, t)
                    && g.line(55.2f, 10.6f, 64.3f, 16.1f, c, t);
            } },
        { "star", [star](GFX& g, Uint32 c, int t) { return g.polygon(star[0], star[1], 5, c, t); } },
        { "filled star", [star](GFX& g, Uint32 c, int t) { return g.polygonFilled(star[0], star[1], 5, c, t); } },
    };
    // A polygon whose sides double back over each other and leave the screen.
    const float zx[] = { 5, 60, 5, 70, -9, 33 }, zy[] = { 5, 5, 5.4f, 30, 47, -6 };
    all.push_back({ "polygon over itself", [zx, zy](GFX& g, Uint32 c, int t) { return g.polygon(zx, zy, 6, c, t); } });
    all.push_back(
        { "filled polygon over itself", [zx, zy](GFX& g, Uint32 c, int t) { return g.polygonFilled(zx, zy, 6, c, t); } });
    return all;
}

Picture picture(SDL_Surface* s)
{
    Picture lit;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const RGB c = pixelAt(s, x, y);
            if (!(c == kBlack))
                lit[{ x, y }] = c;
        }
    }
    return lit;
}

struct View;

class GFXBlendTest : public RendererTest
{
protected:
    GFX& gfx() { return *Main::Instance()->IGFX(); }

    Picture screenPicture()
    {
        SDL_Surface* frame = screen->getSnapshot();
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        Picture p = picture(frame);
        SDL_DestroySurface(frame);
        return p;
    }

    // What a draw puts on the black screen, optionally under a clip rectangle.
    Picture onScreen(const std::function<bool(GFX&, int)>& draw, const SDL_Rect* clip)
    {
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        SDL_Rect cut = clip ? *clip : SDL_Rect {};
        EXPECT_TRUE(screen->setClipRect(clip ? &cut : nullptr));
        EXPECT_TRUE(draw(gfx(), 0));
        EXPECT_TRUE(screen->setClipRect(nullptr));
        return screenPicture();
    }

    // What a draw into a black image puts on its screen texture, shown on the black screen.
    Picture onTexture(const std::function<bool(GFX&, int)>& draw)
    {
        SDL_Surface* plain = makePlain(kW, kH, kBlack);
        const int id = images().loadFromSurface(plain, ("blend" + std::to_string(++m_count)).c_str());
        SDL_DestroySurface(plain);
        EXPECT_GT(id, 0);
        Image* image = images().get(id);
        EXPECT_EQ(image->render(0, nullptr, nullptr), IMG_OK); // its screen texture exists from here on
        EXPECT_TRUE(draw(gfx(), id));
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        EXPECT_EQ(image->render(0, nullptr, nullptr), IMG_OK);
        images().close(id);
        return screenPicture();
    }

    // Every pixel the opaque draw lights shows the single blend, and no other pixel changed.
    static void expectBlendedOnce(const Picture& opaque, const Picture& blended, const RGB& once, bool shows = true)
    {
        EXPECT_TRUE(!shows || !opaque.empty());
        int wrong = 0;
        std::string where;
        for (const auto& [cell, c] : opaque) {
            const auto found = blended.find(cell);
            if (found == blended.end() || !(found->second == once)) {
                if (++wrong <= 8)
                    where += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")="
                        + (found == blended.end() ? std::string("unlit") : std::to_string(found->second.r));
            }
        }
        for (const auto& [cell, c] : blended) {
            if (!opaque.count(cell) && ++wrong <= 8)
                where += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ") extra";
        }
        EXPECT_EQ(wrong, 0) << where;
    }

    Picture drawnUnder(const View& view, SDL_Texture* canvas, const std::function<bool(GFX&, int)>& draw);

private:
    int m_count = 0;
};

} // namespace

TVZ_ON_EVERY_RENDERER(GFXBlendTest);

TEST_P(GFXBlendTest, TranslucentShapesBlendEveryPixelOfTheOpaqueShapeOnce)
{
    const SDL_Rect clip { 9, 7, 41, 30 };
    for (const Uint8 alpha : { Uint8(64), Uint8(200) }) {
        const Uint32 colour = 0xFFFFFF00u | alpha;
        // One blend of the colour over black, as a single pixel shows it.
        const auto pixel = [colour](GFX& g, int t) { return g.rectFilled(3, 3, 4, 4, colour, t); };
        const RGB onceOnScreen = onScreen(pixel, nullptr).at({ 3, 3 });
        const RGB onceOnTexture = onTexture(pixel).at({ 3, 3 });
        EXPECT_NEAR(onceOnScreen.r, alpha, 1);
        for (const Shape& shape : shapes()) {
            SCOPED_TRACE(shape.label + ", alpha " + std::to_string(alpha));
            const auto opaque = [&](GFX& g, int t) { return shape.draw(g, 0xFFFFFFFFu, t); };
            const auto blended = [&](GFX& g, int t) { return shape.draw(g, colour, t); };
            {
                SCOPED_TRACE("screen");
                expectBlendedOnce(onScreen(opaque, nullptr), onScreen(blended, nullptr), onceOnScreen);
            }
            {
                SCOPED_TRACE("screen, clipped");
                expectBlendedOnce(onScreen(opaque, &clip), onScreen(blended, &clip), onceOnScreen, false);
            }
            {
                SCOPED_TRACE("image texture");
                expectBlendedOnce(onTexture(opaque), onTexture(blended), onceOnTexture);
            }
        }
    }
}

TEST_P(GFXBlendTest, TranslucentShapesWriteTheirColourIntoTheImageOnce)
{
    // The image's own pixels take the colour as it is, on the pixels the opaque shape writes.
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.label);
        Picture written[2];
        for (int way = 0; way < 2; ++way) {
            SDL_Surface* plain = makePlain(kW, kH, kBlack);
            const int id = images().loadFromSurface(plain, ("surface" + std::to_string(way)).c_str());
            SDL_DestroySurface(plain);
            ASSERT_GT(id, 0);
            Image* image = images().get(id);
            ASSERT_EQ(image->render(0, nullptr, nullptr), IMG_OK);
            ASSERT_TRUE(shape.draw(gfx(), way == 0 ? 0xFFFFFFFFu : 0xFFFFFF40u, id));
            written[way] = picture(image->getSurface());
            images().close(id);
        }
        EXPECT_EQ(written[1], written[0]);
        EXPECT_FALSE(written[0].empty());
    }
}

namespace {

// A state of the screen's renderer that changes where coordinates land in the output pixels.
struct View {
    std::string label;
    std::function<void(SDL_Renderer*, Screen&)> set;
    // OpenGL cuts a viewport down to its largest size, so that nothing drawn lands where the
    // software renderer puts it: such a view is for the software renderer alone.
    bool softwareOnly = false;
    // A view every renderer shows something of, but where each puts it is its own (OpenGL squeezes a
    // viewport wider than it takes into its largest): its pixels are not held to the software ones.
    bool ownPlacement = false;
};

// The views, those that draw on a texture target on the canvas.
std::vector<View> views(SDL_Texture* canvas)
{
    return {
        { "scale 1.5", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 1.5f, 1.5f); } },
        { "scale 2", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 2.0f, 2.0f); } },
        { "scale 0.5", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 0.5f, 0.5f); } },
        { "scale 0.4", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 0.4f, 0.4f); } },
        { "scale 1.25 by 0.75", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 1.25f, 0.75f); } },
        { "scale 1 by 1.5", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 1.0f, 1.5f); } },
        { "scale 1.5 by 1", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 1.5f, 1.0f); } },
        { "viewport",
            [](SDL_Renderer* r, Screen&) {
                const SDL_Rect v { 5, 3, 50, 40 };
                SDL_SetRenderViewport(r, &v);
            } },
        { "viewport far larger than the screen",
            [](SDL_Renderer* r, Screen&) {
                const SDL_Rect v { 0, 0, 900000, 900000 };
                SDL_SetRenderViewport(r, &v);
            },
            true },
        { "viewport wider than any coordinate",
            [](SDL_Renderer* r, Screen&) {
                const SDL_Rect v { 0, 0, 1 << 21, 1 << 21 };
                SDL_SetRenderViewport(r, &v);
            },
            true },
        { "viewport a quarter wider than the renderer's largest texture",
            [](SDL_Renderer* r, Screen&) {
                Sint64 largest
                    = SDL_GetNumberProperty(SDL_GetRendererProperties(r), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
                if (largest <= 0) // no limit
                    largest = 16384;
                const SDL_Rect v { 0, 2, int(largest + largest / 4), 40 };
                SDL_SetRenderViewport(r, &v);
            },
            false, true },
        { "viewport from before the screen's corner",
            [](SDL_Renderer* r, Screen&) {
                const SDL_Rect v { -20, -10, 100, 80 };
                SDL_SetRenderViewport(r, &v);
            } },
        { "viewport at scale 1.5",
            [](SDL_Renderer* r, Screen&) {
                SDL_SetRenderScale(r, 1.5f, 1.5f);
                const SDL_Rect v { 3, 2, 30, 25 };
                SDL_SetRenderViewport(r, &v);
            } },
        { "clip rectangle",
            [](SDL_Renderer* r, Screen&) {
                const SDL_Rect c { 0, 0, 50, 40 }; // its edges where the test's points and lines cross
                SDL_SetRenderClipRect(r, &c);
            } },
        { "clip rectangle at scale 1.5",
            [](SDL_Renderer* r, Screen&) {
                SDL_SetRenderScale(r, 1.5f, 1.5f);
                const SDL_Rect c { 5, 4, 23, 17 };
                SDL_SetRenderClipRect(r, &c);
            } },
        { "scale 3 by 0.3", [](SDL_Renderer* r, Screen&) { SDL_SetRenderScale(r, 3.0f, 0.3f); } },
        { "logical presentation, integer scale",
            [](SDL_Renderer*, Screen& s) { s.setLogicalPresentation(30, 21, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE); } },
        { "logical presentation",
            [](SDL_Renderer*, Screen& s) { s.setLogicalPresentation(40, 30, SDL_LOGICAL_PRESENTATION_LETTERBOX); } },
        { "logical presentation, stretched",
            [](SDL_Renderer*, Screen& s) { s.setLogicalPresentation(48, 20, SDL_LOGICAL_PRESENTATION_STRETCH); } },
        { "texture target", [canvas](SDL_Renderer* r, Screen&) { SDL_SetRenderTarget(r, canvas); } },
        { "texture target at scale 1.5",
            [canvas](SDL_Renderer* r, Screen&) {
                SDL_SetRenderTarget(r, canvas);
                SDL_SetRenderScale(r, 1.5f, 1.5f);
            } },
    };
}

} // namespace

// What a draw under a view leaves in the output pixels of the screen (or of the canvas).
Picture GFXBlendTest::drawnUnder(const View& view, SDL_Texture* canvas, const std::function<bool(GFX&, int)>& draw)
{
    SDL_Renderer* renderer = screen->getRenderer();
    SDL_SetRenderTarget(renderer, canvas);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    EXPECT_TRUE(screen->clear(0, 0, 0, 255));
    view.set(renderer, *screen);
    EXPECT_TRUE(draw(gfx(), 0));
    const bool onCanvas = SDL_GetRenderTarget(renderer) == canvas;
    SDL_SetRenderTarget(renderer, nullptr);
    screen->setLogicalPresentation(0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_SetRenderScale(renderer, 1.0f, 1.0f);
    SDL_SetRenderViewport(renderer, nullptr);
    SDL_SetRenderClipRect(renderer, nullptr);
    if (onCanvas) {
        SDL_SetTextureBlendMode(canvas, SDL_BLENDMODE_NONE);
        const SDL_FRect all { 0, 0, float(kW), float(kH) };
        SDL_RenderTexture(renderer, canvas, nullptr, &all);
    }
    return screenPicture();
}

TEST_P(GFXBlendTest, TranslucentShapesMatchTheOpaqueShapeUnderAnyRendererView)
{
    SDL_Renderer* renderer = screen->getRenderer();
    ASSERT_NE(renderer, nullptr);
    SDL_Texture* canvas = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
    ASSERT_NE(canvas, nullptr);
    const auto drawn = [&](const View& view, const std::function<bool(GFX&, int)>& draw) {
        return drawnUnder(view, canvas, draw);
    };
    for (const View& view : views(canvas)) {
        if (view.softwareOnly && tested.driver != CRD_SOFTWARE)
            continue;
        for (const Shape& shape : shapes()) {
            SCOPED_TRACE(shape.label + ", " + view.label);
            const Picture opaque = drawn(view, [&](GFX& g, int t) { return shape.draw(g, 0xFFFFFFFFu, t); });
            const Picture blended = drawn(view, [&](GFX& g, int t) { return shape.draw(g, 0xFFFFFF40u, t); });
            // One blend as a lone point shows it (of two points, one shows under every view).
            const Picture point = drawn(view, [](GFX& g, int t) {
                return g.setPixel(10, 10, 0x40FFFFFFu, t) && g.setPixel(30, 20, 0x40FFFFFFu, t);
            });
            ASSERT_FALSE(point.empty());
            const RGB once = point.begin()->second;
            expectBlendedOnce(opaque, blended, once, false);
        }
    }
    SDL_DestroyTexture(canvas);
}

TEST_P(GFXBlendTest, ShapesLightTheSamePixelsOnEveryRenderer)
{
    // What the software renderer shows is what every other renderer must show: opaque and
    // translucent, under every view, and on an image's texture.
    if (tested.driver == CRD_SOFTWARE)
        GTEST_SKIP() << "the software renderer is what the others are held to";
    const auto collect = [&]() {
        std::map<std::string, Picture> all;
        SDL_Texture* canvas
            = SDL_CreateTexture(screen->getRenderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
        EXPECT_NE(canvas, nullptr);
        std::vector<View> every = views(canvas);
        every.insert(every.begin(), View { "plain", [](SDL_Renderer*, Screen&) {} });
        for (const Shape& shape : shapes()) {
            for (const Uint32 colour : { 0xFFFFFFFFu, 0xFFFFFF40u }) {
                const std::string how = shape.label + (colour == 0xFFFFFFFFu ? ", opaque" : ", translucent");
                const auto draw = [&](GFX& g, int t) { return shape.draw(g, colour, t); };
                for (const View& view : every)
                    if (!view.softwareOnly && !view.ownPlacement)
                        all[how + ", " + view.label] = drawnUnder(view, canvas, draw);
                all[how + ", image texture"] = onTexture(draw);
            }
        }
        SDL_DestroyTexture(canvas);
        return all;
    };
    const std::map<std::string, Picture> here = collect();
    std::string why;
    ASSERT_TRUE(showOn(*screen, kEveryRenderer[0], why)) << why;
    const std::map<std::string, Picture> reference = collect();
    for (const auto& [key, want] : reference) {
        SCOPED_TRACE(key);
        const Picture& got = here.at(key);
        int wrong = 0;
        std::string where;
        for (const auto& [cell, c] : want) {
            const auto found = got.find(cell);
            if ((found == got.end() || !near(found->second, c, 2)) && ++wrong <= 8)
                where += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")"
                    + (found == got.end() ? " unlit" : " other colour");
        }
        for (const auto& [cell, c] : got) {
            if (!want.count(cell) && ++wrong <= 8)
                where += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ") extra";
        }
        EXPECT_EQ(wrong, 0) << where;
    }
}

TEST_P(GFXBlendTest, ShapesLightTheSamePixelsWhateverSDLsLineMethod)
{
    // SDL reads its line method (a hint, or the environment variable of that name) when it makes a
    // renderer, and its line calls draw lines differently under 2 and 3: a screen whose renderer
    // was made under either still shows every shape, opaque and translucent, as without it.
    constexpr const char* kMethod = "SDL_RENDER_LINE_METHOD";
    std::vector<Shape> all = shapes();
    all.push_back({ "short slanted line",
        [](GFX& g, Uint32 c, int t) { return g.line(46.75f, 12.5f, 49.75f, 15.1f, c, t); } });
    all.push_back({ "triangle", [](GFX& g, Uint32 c, int t) {
                       const float xs[] = { 3.4f, 58.2f, 21.7f }, ys[] = { 5.6f, 17.3f, 44.1f };
                       return g.polygon(xs, ys, 3, c, t);
                   } });
    const auto collect = [&]() {
        std::map<std::string, Picture> pictures;
        for (const Shape& shape : all) {
            for (const Uint32 colour : { 0xFFFFFFFFu, 0xFFFFFF40u }) {
                const std::string how = shape.label + (colour == 0xFFFFFFFFu ? ", opaque" : ", translucent");
                const auto draw = [&](GFX& g, int t) { return shape.draw(g, colour, t); };
                pictures[how] = onScreen(draw, nullptr);
                pictures[how + ", image texture"] = onTexture(draw);
            }
        }
        return pictures;
    };
    // A new renderer of the kind tested, made under the hints and environment of the moment.
    const auto remake = [&]() {
        screen->setDriver(CRD_METAL); // none here: the screen is left as never shown
        std::string why;
        return showOn(*screen, tested, why);
    };
    const std::map<std::string, Picture> plain = collect();
    struct Route {
        const char* label;
        std::function<void()> set, unset;
    };
    const std::vector<Route> routes = {
        { "hint 2", [&] { SDL_SetHint(kMethod, "2"); }, [&] { SDL_ResetHint(kMethod); } },
        { "hint 3", [&] { SDL_SetHint(kMethod, "3"); }, [&] { SDL_ResetHint(kMethod); } },
        { "environment 2", [&] { setenv(kMethod, "2", 1); }, [&] { unsetenv(kMethod); } },
        { "environment 3", [&] { setenv(kMethod, "3", 1); }, [&] { unsetenv(kMethod); } },
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.label);
        route.set();
        const bool made = remake();
        route.unset(); // the renderer keeps the method it was made under
        ASSERT_TRUE(made);
        const std::map<std::string, Picture> under = collect();
        for (const auto& [key, want] : plain) {
            const Picture& got = under.at(key);
            int wrong = 0;
            std::string where;
            for (const auto& [cell, c] : want) {
                const auto found = got.find(cell);
                if ((found == got.end() || !(found->second == c)) && ++wrong <= 8)
                    where += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")"
                        + (found == got.end() ? " unlit" : " other colour");
            }
            for (const auto& [cell, c] : got) {
                if (!want.count(cell) && ++wrong <= 8)
                    where += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ") extra";
            }
            EXPECT_EQ(wrong, 0) << key << ":" << where;
        }
    }
    ASSERT_TRUE(remake());
}
