// Shapes that cross the edge of what a target shows: the pixels inside must be exactly those the
// whole shape puts there (drawn wholly inside a larger target, or without the clip rectangle, and
// cut to the same area), while the work skips what lies outside. Slanted lines on screens follow
// SDL2's own walk point for point however long they are.
#include "GFX.h"
#include "graphics/GFXCoverage.h"
#include "graphics/GFXPrivate.h"
#include "graphics/GraphicsFixture.h"
#include "support/SegmentWalk.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_properties.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using Cell = std::pair<int, int>;
using Picture = std::map<Cell, RGB>; // the pixels that are not black

constexpr Uint32 kWhiteRGBA = 0xFFFFFFFFu;
constexpr Uint32 kHalfWhiteRGBA = 0xFFFFFF80u; // blended: a pixel drawn twice shows it

// A shape drawn with its reference point at (x, y).
struct Shape {
    const char* label;
    std::function<bool(GFX&, float x, float y, Uint32 colour, int target)> draw;
};

std::vector<Shape> shapes()
{
    const auto triangle = [](float x, float y, float(&xs)[3], float(&ys)[3]) {
        xs[0] = x - 37, ys[0] = y - 11, xs[1] = x + 29, ys[1] = y - 23, xs[2] = x + 5, ys[2] = y + 26;
    };
    return {
        { "arc", [](GFX& g, float x, float y, Uint32 c, int t) { return g.arc(x, y, 23, 30, 250, c, t); } },
        { "arc across 0", [](GFX& g, float x, float y, Uint32 c, int t) { return g.arc(x, y, 19, 300, 100, c, t); } },
        { "circle", [](GFX& g, float x, float y, Uint32 c, int t) { return g.circle(x, y, 23, c, t); } },
        { "wide ellipse", [](GFX& g, float x, float y, Uint32 c, int t) { return g.ellipse(x, y, 31, 17, c, t); } },
        { "tall ellipse", [](GFX& g, float x, float y, Uint32 c, int t) { return g.ellipse(x, y, 13, 29, c, t); } },
        { "filled circle", [](GFX& g, float x, float y, Uint32 c, int t) { return g.circleFilled(x, y, 23, c, t); } },
        { "filled circle, part radius",
            [](GFX& g, float x, float y, Uint32 c, int t) { return g.circleFilled(x, y, 21.25f, c, t); } },
        { "filled ellipse",
            [](GFX& g, float x, float y, Uint32 c, int t) { return g.ellipseFilled(x, y, 31, 17, c, t); } },
        { "rounded rectangle",
            [](GFX& g, float x, float y, Uint32 c, int t) {
                return g.rectRound(x - 30, y - 20, x + 30, y + 20, 12, c, t);
            } },
        { "filled rounded rectangle",
            [](GFX& g, float x, float y, Uint32 c, int t) {
                return g.rectFilledRound(x - 30, y - 20, x + 30, y + 20, 12, c, t);
            } },
        { "filled rounded rectangle, radius cut",
            [](GFX& g, float x, float y, Uint32 c, int t) {
                return g.rectFilledRound(x - 30, y - 14, x + 30, y + 15, 40, c, t);
            } },
        // Its rows end left of where they start, the middle one a pixel and a half from its centre.
        { "filled rounded rectangle narrower than its radius",
            [](GFX& g, float x, float y, Uint32 c, int t) {
                return g.rectFilledRound(x - 7.5f, y - 10, x + 6.5f, y + 10, 20, c, t);
            } },
        { "slanted line",
            [](GFX& g, float x, float y, Uint32 c, int t) { return g.line(x - 50, y - 20, x + 50, y + 25, c, t); } },
        { "polygon",
            [triangle](GFX& g, float x, float y, Uint32 c, int t) {
                float xs[3], ys[3];
                triangle(x, y, xs, ys);
                return g.polygon(xs, ys, 3, c, t);
            } },
        { "filled polygon",
            [triangle](GFX& g, float x, float y, Uint32 c, int t) {
                float xs[3], ys[3];
                triangle(x, y, xs, ys);
                return g.polygonFilled(xs, ys, 3, c, t);
            } },
    };
}

// Coordinates stay off half pixels: rounding sends -0.5 and 95.5 apart, so a picture moved by whole
// pixels would not be the same picture there.

// Where the reference point goes relative to a w x h area: across every edge and corner, mostly
// outside, and enclosing the area.
std::vector<std::pair<const char*, Cell>> placements(int w, int h)
{
    return { { "left edge", { 0, h / 2 } }, { "right edge", { w, h / 2 } }, { "top edge", { w / 2, 0 } },
        { "bottom edge", { w / 2, h } }, { "top left", { -3, -2 } }, { "bottom right", { w + 2, h + 3 } },
        { "mostly left", { -20, h / 2 + 1 } }, { "mostly below", { w / 2 - 1, h + 19 } },
        { "centre", { w / 2, h / 2 } } };
}

Picture picture(SDL_Surface* s, int left, int top, int w, int h)
{
    Picture lit;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const RGB c = pixelAt(s, left + x, top + y);
            if (!(c == kBlack))
                lit[{ x, y }] = c;
        }
    }
    return lit;
}

std::string show(const Picture& p)
{
    std::string text;
    for (const auto& [cell, c] : p)
        text += "(" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")";
    return text;
}

class GFXClipTest : public RendererTest
{
protected:
    GFX& gfx() { return *Main::Instance()->IGFX(); }

    int canvas(int w, int h)
    {
        SDL_Surface* plain = makePlain(w, h, kBlack);
        const int id = images().loadFromSurface(plain, ("clip" + std::to_string(++m_count)).c_str());
        SDL_DestroySurface(plain);
        EXPECT_GT(id, 0);
        return id;
    }
    SDL_Surface* surfaceOf(int id) { return images().get(id)->getSurface(); }

    Picture screenPicture(int left, int top, int w, int h)
    {
        SDL_Surface* frame = screen->getSnapshot();
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        Picture p = picture(frame, left, top, w, h);
        SDL_DestroySurface(frame);
        return p;
    }

private:
    int m_count = 0;
};

} // namespace

TVZ_ON_EVERY_RENDERER(GFXClipTest);

TEST_P(GFXClipTest, ImageEdgesCutShapesToExactlyTheirWholePixels)
{
    // Drawn across the edges of a 40x30 image, and wholly inside a larger one at an offset of a
    // whole number of pixels: the small image shows exactly the matching part of the large one,
    // but for its outermost rows and columns, where a shape's line less than a pixel beyond the
    // edge lands as well (its ends moved onto the edge): there it shows at least that part.
    constexpr int kW = 40, kH = 30, kMargin = 96;
    for (const Shape& shape : shapes()) {
        // A line on an image moves its ends onto the clip rectangle, by design: not a cut.
        if (std::string(shape.label) == "slanted line" || std::string(shape.label) == "polygon")
            continue;
        for (const auto& [where, at] : placements(kW, kH)) {
            SCOPED_TRACE(std::string(shape.label) + ", " + where);
            const int small = canvas(kW, kH), large = canvas(kW + 2 * kMargin, kH + 2 * kMargin);
            ASSERT_TRUE(shape.draw(gfx(), float(at.first), float(at.second), kWhiteRGBA, small));
            ASSERT_TRUE(shape.draw(gfx(), float(at.first + kMargin), float(at.second + kMargin), kWhiteRGBA, large));
            const Picture whole = picture(surfaceOf(large), kMargin, kMargin, kW, kH);
            const Picture cut = picture(surfaceOf(small), 0, 0, kW, kH);
            auto inner = [](const Picture& p) {
                Picture kept;
                for (const auto& [cell, c] : p)
                    if (cell.first > 0 && cell.first < kW - 1 && cell.second > 0 && cell.second < kH - 1)
                        kept[cell] = c;
                return kept;
            };
            EXPECT_EQ(inner(cut), inner(whole)) << show(whole);
            for (const auto& [cell, c] : whole)
                EXPECT_TRUE(cut.count(cell) && cut.at(cell) == c) << cell.first << "," << cell.second;
            images().close(small);
            images().close(large);
        }
    }
}

TEST_P(GFXClipTest, ScreenClipRectanglesCutShapesToExactlyTheirWholePixels)
{
    // The same shapes in opaque and in half-transparent white (where a pixel drawn twice shows
    // it), across the edges of a clip rectangle: inside it, the screen shows exactly what it shows
    // there without the clip.
    const SDL_Rect clip { 14, 9, 36, 28 };
    for (Uint32 colour : { kWhiteRGBA, kHalfWhiteRGBA }) {
        for (const Shape& shape : shapes()) {
            for (const auto& [where, at] : placements(clip.w, clip.h)) {
                SCOPED_TRACE(
                    std::string(shape.label) + ", " + where + (colour == kWhiteRGBA ? ", opaque" : ", blended"));
                const float x = float(clip.x + at.first), y = float(clip.y + at.second);
                ASSERT_TRUE(screen->clear(0, 0, 0, 255));
                ASSERT_TRUE(shape.draw(gfx(), x, y, colour, 0));
                const Picture whole = screenPicture(clip.x, clip.y, clip.w, clip.h);
                ASSERT_TRUE(screen->clear(0, 0, 0, 255));
                SDL_Rect cut = clip;
                ASSERT_TRUE(screen->setClipRect(&cut));
                ASSERT_TRUE(shape.draw(gfx(), x, y, colour, 0));
                ASSERT_TRUE(screen->setClipRect(nullptr));
                EXPECT_EQ(screenPicture(clip.x, clip.y, clip.w, clip.h), whole) << show(whole);
            }
        }
    }
}

TEST_P(GFXClipTest, SlantedScreenLinesFollowSDL2sWalkAtAnyLength)
{
    // SDL2's walk between the rounded ends, cut to the w x h screen.
    auto walk = [](long long x1, long long y1, long long x2, long long y2, bool last, int w, int h) {
        std::vector<Cell> cells;
        TvzTest::walkSegment(x1, y1, x2, y2, last, [&](long long x, long long y) {
            if (x >= 0 && x < w && y >= 0 && y < h)
                cells.push_back({ int(x), int(y) });
        });
        return cells;
    };
    const int w = 64, h = 48;
    struct Line {
        const char* label;
        float x1, y1, x2, y2;
    };
    const float big = kGFXMaxCoordinate;
    const Line lines[] = {
        { "short, SDL2's own", -30, 5, 90, 40 },
        { "short and steep, SDL2's own", 50, -20, 10, 70 },
        { "long, shallow", -big, 3, big, 40 },
        { "long, steep, backwards", 30.4f, big, 20, -big },
        { "long diagonal", -big, -big, big, big },
        { "long, ending inside", -big + 7, -big / 3, 33, 21 },
        // Nearly diagonal, cut where they enter: the first minor step must be where the whole walk
        // has it, or the line runs a row off for the steps until the walk next stays in its row.
        { "nearly diagonal, from the left", -1000, -880, 1000, 920 },
        { "nearly diagonal, from the left, lower", -1003, -871, 997, 929 },
        { "nearly diagonal, backwards", 1000, 940, -1000, -1049 },
        { "nearly diagonal and steep, from the top", -920, -1000, 980, 1000 },
        // Entering or leaving across the minor axis inside the screen: the steps cut off as unable
        // to reach it must be only those that cannot.
        { "shallow, entering through the top", -100, -30, 200, 30 },
        { "shallow, leaving through the bottom", -200, 0, 300, 100 },
        { "steep, backwards, entering through the left", 20, 100, -40, -100 },
        { "shallow, backwards, leaving through the top", 300, 40, -700, -60 },
    };
    const RGB half { 128, 128, 128 };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.label);
        ASSERT_TRUE(screen->clear(0, 0, 0, 255));
        ASSERT_TRUE(gfx().line(l.x1, l.y1, l.x2, l.y2, kHalfWhiteRGBA, 0));
        Picture expected;
        for (const Cell& c :
            walk(std::lround(l.x1), std::lround(l.y1), std::lround(l.x2), std::lround(l.y2), true, w, h))
            expected[c] = half;
        ASSERT_FALSE(expected.empty());
        const Picture drawn = screenPicture(0, 0, w, h);
        EXPECT_EQ(drawn.size(), expected.size());
        for (const auto& [cell, c] : expected)
            EXPECT_TRUE(drawn.count(cell) && near(drawn.at(cell), half, 1)) << cell.first << "," << cell.second;
    }

    // A closed outline with long sides: every side walked without its last point, so the corner
    // inside the screen is blended once, like the rest.
    ASSERT_TRUE(screen->clear(0, 0, 0, 255));
    const float xs[] = { 20, big, -big }, ys[] = { 10, big / 2, big };
    ASSERT_TRUE(gfx().polygon(xs, ys, 3, kHalfWhiteRGBA, 0));
    Picture expected;
    for (int side = 0; side < 3; ++side) {
        const int next = (side + 1) % 3;
        for (const Cell& c : walk(std::lround(xs[side]), std::lround(ys[side]), std::lround(xs[next]),
                 std::lround(ys[next]), false, w, h))
            expected[c] = half;
    }
    const Picture drawn = screenPicture(0, 0, w, h);
    EXPECT_EQ(drawn.size(), expected.size()) << show(drawn);
    for (const auto& [cell, c] : drawn)
        EXPECT_TRUE(expected.count(cell) && near(c, half, 1)) << cell.first << "," << cell.second << " " << c;
}

TEST_P(GFXClipTest, SurfaceLinesTakeAnyEnds)
{
    // Ends that are not numbers or far beyond the int range are clamped onto the clip rectangle,
    // never converted as they are.
    SDL_Surface* s = makePlain(8, 6, kBlack);
    const Uint32 white = SDL_MapSurfaceRGB(s, 255, 255, 255);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Internal::lineSW(s, nan, 2, 5, 2, white);
    EXPECT_EQ(pixelAt(s, 0, 2), kWhite);
    EXPECT_EQ(pixelAt(s, 5, 2), kWhite);
    Internal::lineSW(s, -inf, 4, 3e38f, 4, white);
    EXPECT_EQ(pixelAt(s, 0, 4), kWhite);
    EXPECT_EQ(pixelAt(s, 7, 4), kWhite);
    SDL_DestroySurface(s);
}

// The filled circle as documented, one line per column of every step of its walk (exact in doubles
// at these radii), each line dropped by the target where it misses it as every line is.
void documentedDisc(GFX& g, float x, float y, float r, Uint32 colour, int target)
{
    g.line(x, y - r, x, y + r, colour, target);
    if (r < 1.0f)
        return;
    double d = 3.0 - r, cy = r;
    for (int cx = 1;; ++cx) {
        const float fx = float(cx), fy = float(cy);
        g.line(x + fx, y - fy, x + fx, y + fy, colour, target);
        g.line(x - fx, y - fy, x - fx, y + fy, colour, target);
        g.line(x - fy, y - fx, x - fy, y + fx, colour, target);
        g.line(x + fy, y - fx, x + fy, y + fx, colour, target);
        if (d < 0.0) {
            d += 2.0 * cx + 3.0;
        } else {
            d += 2.0 * cx - 2.0 * cy + 1.0;
            cy -= 1.0;
        }
        if (!(cy >= cx + 1))
            break;
    }
}

TEST_P(GFXClipTest, LargeFilledCirclesShowEveryStepOfTheirWalk)
{
    // Whole and part radii, opaque and blended at several alphas: the screen shows exactly the pixels
    // every column of the walk puts there, wherever the circle crosses it, each blended once (the
    // columns along the steep side cover each other again and again).
    struct Case {
        const char* label;
        float r;
    };
    const Case radii[] = { { "whole", 300.0f }, { "half", 2000.5f }, { "quarter", 4000.25f }, { "large whole", 20000.0f },
        { "large part", 15000.75f } };
    const Uint8 alphas[] = { 255, 128, 40, 3 };
    for (const Case& c : radii) {
        const float slant = c.r / std::sqrt(2.0f);
        const std::pair<const char*, SDL_FPoint> centres[] = {
            { "right side", { 40.0f - c.r, 24.3f } },
            { "top", { 31.7f, 10.0f + c.r } },
            { "45 degrees", { std::round(32.0f - slant) + 0.2f, std::round(24.0f + slant) } },
        };
        for (const auto& [where, at] : centres) {
            for (Uint8 alpha : alphas) {
                SCOPED_TRACE(std::string(c.label) + ", " + where + ", alpha " + std::to_string(alpha));
                const Uint32 colour = 0xC0FF6000u | alpha;
                ASSERT_TRUE(screen->clear(20, 40, 60, 255));
                ASSERT_TRUE(gfx().rectFilled(0, 0, 1, 1, colour, 0));
                const RGB once = screenPixel(screen, 0, 0);
                ASSERT_TRUE(screen->clear(20, 40, 60, 255));
                documentedDisc(gfx(), at.x, at.y, c.r, colour | 0xFFu, 0);
                Picture walked = screenPicture(0, 0, 64, 48);
                const RGB background { 20, 40, 60 };
                for (auto& [cell, shown] : walked) {
                    if (!(shown == background))
                        shown = once;
                }
                ASSERT_TRUE(screen->clear(20, 40, 60, 255));
                ASSERT_TRUE(gfx().circleFilled(at.x, at.y, c.r, colour, 0));
                const Picture drawn = screenPicture(0, 0, 64, 48);
                EXPECT_EQ(drawn, walked) << show(walked);
                EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](const auto& p) { return !(p.second == background); }));
            }
        }
    }
}

TEST_P(GFXClipTest, PartRadiusFilledCirclesCutByAnImageMatchALargerOne)
{
    // A circle of a part radius whose steep side crosses a small image shows there what it shows on
    // the same spot of a larger image (where the walk covers other steps).
    for (float r : { 500.5f, 7000.25f, 1234.375f }) {
        SCOPED_TRACE(r);
        const int small = canvas(40, 30), large = canvas(240, 180);
        const float x = 30.0f - r, y = 12.0f;
        ASSERT_TRUE(gfx().circleFilled(x, y, r, kHalfWhiteRGBA, small));
        ASSERT_TRUE(gfx().circleFilled(x + 100.0f, y + 70.0f, r, kHalfWhiteRGBA, large));
        EXPECT_EQ(picture(surfaceOf(small), 0, 0, 40, 30), picture(surfaceOf(large), 100, 70, 40, 30));
        EXPECT_GT(picture(surfaceOf(small), 0, 0, 40, 30).size(), 0u);
        images().close(small);
        images().close(large);
    }
}

TEST_P(GFXClipTest, BlendedFilledCirclesShowEveryStepOnAnImagesTexture)
{
    // An image shown on a screen has a texture there, and drawing blends on it (its surface takes
    // the colour as it is): the texture shows the pixels of every step of the walk, each blended
    // once, as a screen does.
    for (float r : { 2000.0f, 3000.25f }) {
        SCOPED_TRACE(r);
        Picture shown[2];
        for (int way = 0; way < 2; ++way) {
            const int id = canvas(48, 32);
            Image* image = images().get(id);
            ASSERT_EQ(image->render(0, nullptr, nullptr), IMG_OK); // its screen texture exists from here on
            const float x = 30.0f - r, y = 14.5f;
            if (way == 0) {
                documentedDisc(gfx(), x, y, r, kWhiteRGBA, id);
                ASSERT_TRUE(gfx().rectFilled(47, 31, 48, 32, kHalfWhiteRGBA, id)); // outside the disc
            } else {
                ASSERT_TRUE(gfx().circleFilled(x, y, r, kHalfWhiteRGBA, id));
            }
            ASSERT_TRUE(screen->clear(0, 0, 0, 255));
            ASSERT_EQ(image->render(0, nullptr, nullptr), IMG_OK);
            shown[way] = screenPicture(0, 0, 48, 32);
            images().close(id);
        }
        // The reference walk was opaque: its pixels show the single blend of the pixel at (47, 31).
        ASSERT_TRUE(shown[0].count({ 47, 31 }));
        const RGB once = shown[0].at({ 47, 31 });
        shown[0].erase({ 47, 31 });
        for (auto& [cell, c] : shown[0])
            c = once;
        EXPECT_EQ(shown[1], shown[0]) << show(shown[0]);
        EXPECT_FALSE(shown[0].empty());
    }
}

TEST_P(GFXClipTest, HugeCurvesStayOnTheirCircle)
{
    // Beyond the stepping limit an ellipse is placed point by point: where a huge circle crosses
    // the image at 45 degrees (the stepped curve had drifted hundreds of pixels off it by then),
    // its pixels lie on it, one per row and column.
    const int id = canvas(64, 48);
    const double r = kGFXMaxCoordinate, reach = r / std::sqrt(2.0);
    const float cx = float(32.0 - reach), cy = float(24.0 - reach);
    ASSERT_TRUE(gfx().circle(cx, cy, float(r), kWhiteRGBA, id));
    const Picture lit = picture(surfaceOf(id), 0, 0, 64, 48);
    EXPECT_GE(lit.size(), 48u) << show(lit);
    for (const auto& [cell, c] : lit) {
        const double dx = cell.first - double(cx), dy = cell.second - double(cy);
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), r, 1.0) << cell.first << "," << cell.second;
    }
}

TEST_P(GFXClipTest, ImageEdgesKeepPiecesLessThanAPixelBeyond)
{
    // A shape's line less than a pixel beyond an image has its ends moved onto the edge, where a
    // texture's renderer (truncating) shows it too; a whole pixel beyond, neither shows it.
    struct Case {
        const char* label;
        float minY, maxY;
        int row;
        bool lit;
    };
    const Case cases[] = {
        { "top edge 0.7 above", -0.7f, 20.0f, 0, true },
        { "bottom edge 0.6 below", 2.0f, 30.6f, 29, true },
        { "top edge a pixel above", -1.0f, 20.0f, 0, false },
        { "bottom edge a pixel below", 2.0f, 31.0f, 29, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = canvas(40, 30);
        // Corner radius 4: the straight edge runs over x = 9..25 (the bottom one at maxY - 1).
        ASSERT_TRUE(gfx().rectRound(5, c.minY, 30, c.maxY, 4, kWhiteRGBA, id));
        for (int x = 10; x <= 24; ++x)
            EXPECT_EQ(pixelAt(surfaceOf(id), x, c.row), c.lit ? kWhite : kBlack) << x;
        images().close(id);
    }
}

TEST_P(GFXClipTest, PolygonOutlinesUnderASmallScaleLightEveryPointTheRendererDoes)
{
    // Below half scale several coordinates share an output pixel, and those a little left of the
    // screen still land on its first column: the outline's walk must start early enough to reach
    // them. What GFX draws, on this renderer, is what the software renderer's own polyline shows.
    struct Case {
        const char* label;
        float sx, sy;
        std::vector<float> xs, ys;
    };
    const std::vector<float> tx = { -1000, 1000, 1000 }, ty = { -480, 520, -480 };
    const std::vector<Case> cases = {
        { "scale 0.4", 0.4f, 0.4f, tx, ty },
        { "scale 0.3", 0.3f, 0.3f, tx, ty },
        { "scale 0.25", 0.25f, 0.25f, tx, ty },
        { "scale 0.1", 0.1f, 0.1f, tx, ty },
        { "scale 0.3 by 0.7, shallow sides", 0.3f, 0.7f, { -900, 150, -700 }, { 10, 40, 60 } },
        { "scale 0.3 by 0.7, steep side", 0.3f, 0.7f, { -40, 200, -700 }, { -900, 60, 900 } },
    };
    const auto draw = [&](const Case& c, bool throughGFX) {
        SDL_Renderer* r = screen->getRenderer();
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        SDL_SetRenderScale(r, c.sx, c.sy);
        const int n = int(c.xs.size());
        if (throughGFX) {
            EXPECT_TRUE(gfx().polygon(c.xs.data(), c.ys.data(), n, kHalfWhiteRGBA, 0));
        } else {
            std::vector<SDL_FPoint> points;
            for (int i = 0; i <= n; ++i)
                points.push_back({ c.xs[size_t(i % n)], c.ys[size_t(i % n)] });
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(r, 255, 255, 255, 128);
            EXPECT_TRUE(SDL_RenderLines(r, points.data(), n + 1));
        }
        SDL_SetRenderScale(r, 1.0f, 1.0f);
        std::set<Cell> lit;
        for (const auto& [cell, colour] : screenPicture(0, 0, 64, 48))
            lit.insert(cell);
        return lit;
    };
    std::vector<std::set<Cell>> drawn;
    for (const Case& c : cases)
        drawn.push_back(draw(c, true));
    std::string why;
    ASSERT_TRUE(showOn(*screen, kEveryRenderer[0], why)) << why;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const std::set<Cell> expected = draw(cases[i], false);
        ASSERT_FALSE(expected.empty());
        std::string missing, extra;
        for (const Cell& cell : expected)
            if (!drawn[i].count(cell))
                missing += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")";
        for (const Cell& cell : drawn[i])
            if (!expected.count(cell))
                extra += " (" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")";
        EXPECT_EQ(missing, "");
        EXPECT_EQ(extra, "");
    }
}

TEST_P(GFXClipTest, StrokesBeforeTheScreenShowWhereASmallScaleBringsThemOnIt)
{
    // Under a scale below 1 the renderer truncates coordinates up to 1/scale before the screen onto
    // its first column or row: a stroke there shows, on every renderer, the pixels the software
    // renderer's own call lights.
    struct Case {
        const char* label;
        float sx, sy;
        std::function<bool(GFX&)> throughGFX;
        std::function<bool(SDL_Renderer*)> throughRenderer;
    };
    const std::vector<Case> cases = {
        { "line left of the screen, scale 0.3 by 3", 0.3f, 3.0f,
            [](GFX& g) { return g.line(-1.25f, 12.0f, -343.0f, -904.0f, kWhiteRGBA, 0); },
            [](SDL_Renderer* r) { return SDL_RenderLine(r, -1.25f, 12.0f, -343.0f, -904.0f); } },
        { "line above the screen, scale 0.25", 0.25f, 0.25f,
            [](GFX& g) { return g.line(30.0f, -3.5f, 150.0f, -2.0f, kWhiteRGBA, 0); },
            [](SDL_Renderer* r) { return SDL_RenderLine(r, 30.0f, -3.5f, 150.0f, -2.0f); } },
        { "point left of the screen, scale 0.3", 0.3f, 0.3f,
            [](GFX& g) { return g.setPixel(-2.5f, 10.0f, 0xFFFFFFFFu, 0); },
            [](SDL_Renderer* r) { return SDL_RenderPoint(r, -2.5f, 10.0f); } },
    };
    const auto draw = [&](const Case& c, bool throughGFX) {
        SDL_Renderer* r = screen->getRenderer();
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        SDL_SetRenderScale(r, c.sx, c.sy);
        if (throughGFX) {
            EXPECT_TRUE(c.throughGFX(gfx()));
        } else {
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
            EXPECT_TRUE(c.throughRenderer(r));
        }
        SDL_SetRenderScale(r, 1.0f, 1.0f);
        return screenPicture(0, 0, 64, 48);
    };
    std::vector<Picture> drawn;
    for (const Case& c : cases)
        drawn.push_back(draw(c, true));
    std::string why;
    ASSERT_TRUE(showOn(*screen, kEveryRenderer[0], why)) << why;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const Picture expected = draw(cases[i], false);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(drawn[i], expected) << show(expected);
    }
}

TEST_P(GFXClipTest, ALargeTargetsCoverageIsGivenBackAfterItsShape)
{
    // Translucent shapes over a render target far larger than a screen gather their pixels over
    // all of it; what that took is not kept once they are drawn.
    SDL_Renderer* r = screen->getRenderer();
    SDL_Texture* large = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 3000, 2400);
    ASSERT_NE(large, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetRenderTarget(r, large));
    EXPECT_TRUE(gfx().circleFilled(1500, 1200, 1190, kHalfWhiteRGBA, 0));
    EXPECT_TRUE(gfx().circle(1500, 1200, 1190, kHalfWhiteRGBA, 0));
    SDL_SetRenderTarget(r, nullptr);
    SDL_DestroyTexture(large);
    EXPECT_LE(Internal::coverage().heldBytes(), size_t(5) << 20);
}

TEST_P(GFXClipTest, StrokesAtTheEdgeOfAScaledViewShowWhereTheRendererPutsThem)
{
    // A viewport or clip rectangle under a scale spans the floor of its scaled position and the
    // ceiling of its scaled size, and coordinates up to there still land in it; a viewport whose
    // corner lies beyond the int range of output pixels before the screen shows nothing. Opaque and
    // translucent, a stroke shows the pixels the software renderer's own call lights.
    struct Case {
        const char* label;
        float sx, sy;
        SDL_Rect viewport;
        std::function<bool(GFX&, Uint32)> throughGFX;
        std::function<bool(SDL_Renderer*)> throughRenderer;
        bool shows = true;
        SDL_Rect clip {}; // none when empty
    };
    const std::vector<Case> cases = {
        { "point in the last part column, scale 1.93", 1.93f, 1.93f, { 9, 7, 12, 34 },
            [](GFX& g, Uint32 c) { return g.setPixel(12.25f, 8.0f, (c << 24) | 0xFFFFFFu, 0); },
            [](SDL_Renderer* r) { return SDL_RenderPoint(r, 12.25f, 8.0f); } },
        { "vertical line in the last part column, scale 1.93", 1.93f, 1.93f, { 9, 7, 12, 34 },
            [](GFX& g, Uint32 c) { return g.lineV(12.25f, 0.0f, 40.0f, c, 0); },
            [](SDL_Renderer* r) { return SDL_RenderLine(r, 12.25f, 0.0f, 12.25f, 40.0f); } },
        { "horizontal line in the last part row, scale 1.3 by 2.55", 1.3f, 2.55f, { 3, 2, 40, 15 },
            [](GFX& g, Uint32 c) { return g.lineH(-3.0f, 60.0f, 15.1f, c, 0); },
            [](SDL_Renderer* r) { return SDL_RenderLine(r, -3.0f, 15.1f, 60.0f, 15.1f); } },
        { "line across a viewport far before the screen, scale 4096 by 1", 4096.0f, 1.0f, { -524288, 0, 1048576, 100 },
            [](GFX& g, Uint32 c) { return g.line(0.0f, 10.0f, 1048576.0f, 10.0f, c, 0); },
            [](SDL_Renderer* r) { return SDL_RenderLine(r, 0.0f, 10.0f, 1048576.0f, 10.0f); }, false },
        { "point above a clip rectangle's top, scale 0.7 by 0.45", 0.7f, 0.45f, { 4, 6, 14, 19 },
            [](GFX& g, Uint32 c) { return g.setPixel(8.25f, -1.25f, (c << 24) | 0xFFFFFFu, 0); },
            [](SDL_Renderer* r) { return SDL_RenderPoint(r, 8.25f, -1.25f); }, true, { 4, 2, 11, 8 } },
        { "vertical line ending above a clip rectangle's top, scale 0.45 by 2.55", 0.45f, 2.55f, { 2, 10, 10, 3 },
            [](GFX& g, Uint32 c) { return g.lineV(2.53f, 1.935f, -1.496f, c, 0); },
            [](SDL_Renderer* r) { return SDL_RenderLine(r, 2.53f, 1.935f, 2.53f, -1.496f); }, true, { 0, 3, 5, 18 } },
    };
    const auto draw = [&](const Case& c, bool throughGFX, Uint32 colour) {
        SDL_Renderer* r = screen->getRenderer();
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        SDL_SetRenderScale(r, c.sx, c.sy);
        SDL_SetRenderViewport(r, &c.viewport);
        SDL_SetRenderClipRect(r, SDL_RectEmpty(&c.clip) ? nullptr : &c.clip);
        if (throughGFX) {
            EXPECT_TRUE(c.throughGFX(gfx(), colour));
        } else {
            SDL_SetRenderDrawBlendMode(r, (colour & 0xFF) == 0xFF ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(r, 255, 255, 255, Uint8(colour));
            EXPECT_TRUE(c.throughRenderer(r));
        }
        SDL_SetRenderClipRect(r, nullptr);
        SDL_SetRenderViewport(r, nullptr);
        SDL_SetRenderScale(r, 1.0f, 1.0f);
        return screenPicture(0, 0, 64, 48);
    };
    std::vector<Picture> drawn;
    for (const Case& c : cases) {
        for (const Uint32 colour : { kWhiteRGBA, kHalfWhiteRGBA })
            drawn.push_back(draw(c, true, colour));
    }
    std::string why;
    ASSERT_TRUE(showOn(*screen, kEveryRenderer[0], why)) << why;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Case& c = cases[i / 2];
        const Uint32 colour = i % 2 == 0 ? kWhiteRGBA : kHalfWhiteRGBA;
        SCOPED_TRACE(std::string(c.label) + (i % 2 == 0 ? ", opaque" : ", translucent"));
        const Picture expected = draw(c, false, colour);
        EXPECT_EQ(expected.empty(), !c.shows);
        EXPECT_EQ(drawn[i], expected) << show(expected);
    }
}

TEST_P(GFXClipTest, StrokesBeyondTheMiddleAWideLogicalSizeShowsStayOffTheScreen)
{
    // A logical size wider than the renderer's largest texture, kept to whole scales, shows its middle
    // on the screen at a scale of 1. Strokes far right of that middle, where OpenGL would put them if
    // it squeezed the logical size into the largest viewport it takes, light nothing, opaque or
    // translucent.
    SDL_Renderer* r = screen->getRenderer();
    Sint64 largest = SDL_GetNumberProperty(SDL_GetRendererProperties(r), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
    if (largest <= 0) // no limit
        largest = 16384;
    const int wide = int(largest + largest / 4);
    for (const Uint32 colour : { kWhiteRGBA, kHalfWhiteRGBA }) {
        SCOPED_TRACE(colour == kWhiteRGBA ? "opaque" : "translucent");
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        ASSERT_TRUE(SDL_SetRenderLogicalPresentation(r, wide, 40, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE));
        SDL_FRect shown {};
        ASSERT_TRUE(SDL_GetRenderLogicalPresentationRect(r, &shown));
        ASSERT_LT(shown.x, 0.0f);
        // where the squeezed view would bring the screen's left edge
        const float x = -shown.x * float(wide) / float(largest);
        EXPECT_TRUE(gfx().line(x + 1.5f, 3.0f, x + 60.0f, 30.0f, colour, 0));
        EXPECT_TRUE(gfx().lineH(x, x + 63.0f, 12.0f, colour, 0));
        EXPECT_TRUE(gfx().setPixel(x + 10.0f, 20.0f, (colour << 24) | 0xFFFFFFu, 0));
        ASSERT_TRUE(SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED));
        const Picture lit = screenPicture(0, 0, 64, 48);
        EXPECT_TRUE(lit.empty()) << show(lit);
    }
}

TEST_P(GFXClipTest, OutlinesThinnerThanAUnitShowTheirFarSidesWhereTheRendererDoes)
{
    // A rectangle outline's far sides lie a unit in from its far corner: under a unit wide or tall,
    // before its near sides. Just past the right or bottom edge of the screen, a viewport or a clip
    // rectangle, those sides show; opaque and translucent (each pixel blended once), on a screen and
    // on an image's texture, an outline lights the pixels the software renderer's own outline does,
    // but where a side of that outline lights none (under a pixel once scaled) it covers one.
    struct Case {
        const char* label;
        SDL_FRect box;
        float scale = 1.0f;
        SDL_Rect viewport {}; // the whole screen when empty
        SDL_Rect clip {}; // none when empty
        std::vector<std::pair<int, int>> covered {}; // lit by GFX where the renderer's sides light none
    };
    const std::vector<Case> cases = {
        { "past the right edge", { 64.25f, 5.0f, 0.5f, 3.0f } },
        { "past the bottom edge", { 5.0f, 48.25f, 3.0f, 0.5f } },
        { "past the corner", { 64.25f, 48.25f, 0.5f, 0.5f } },
        { "a whole unit past the right edge", { 65.25f, 5.0f, 0.75f, 3.0f } },
        { "past a clip rectangle", { 43.5f, 9.0f, 0.25f, 20.0f }, 1.0f, {}, { 3, 4, 40, 30 } },
        { "past a clip rectangle's bottom", { 9.0f, 34.2f, 20.0f, 0.6f }, 1.0f, {}, { 3, 4, 40, 30 } },
        { "past a viewport", { 30.25f, 2.0f, 0.5f, 10.0f }, 1.0f, { 7, 5, 30, 20 } },
        { "past a viewport's bottom", { 2.0f, 20.25f, 10.0f, 0.5f }, 1.0f, { 7, 5, 30, 20 } },
        // the renderer's sides across are three quarters of a pixel: its outline shows its near side,
        // in column 33 (its far side lies past the viewport), GFX's the bottom side too, on row 16
        { "past a viewport at scale 1.5", { 20.25f, 2.0f, 0.5f, 8.0f }, 1.5f, { 3, 2, 20, 15 }, {},
            { { 33, 16 } } },
    };
    const auto draw = [&](const Case& c, bool throughGFX, Uint32 colour = kWhiteRGBA) {
        SDL_Renderer* r = screen->getRenderer();
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        SDL_SetRenderScale(r, c.scale, c.scale);
        SDL_SetRenderViewport(r, SDL_RectEmpty(&c.viewport) ? nullptr : &c.viewport);
        SDL_SetRenderClipRect(r, SDL_RectEmpty(&c.clip) ? nullptr : &c.clip);
        if (throughGFX) {
            EXPECT_TRUE(gfx().rect(c.box.x, c.box.y, c.box.x + c.box.w, c.box.y + c.box.h, colour, 0));
        } else {
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
            EXPECT_TRUE(SDL_RenderRect(r, &c.box));
        }
        SDL_SetRenderClipRect(r, nullptr);
        SDL_SetRenderViewport(r, nullptr);
        SDL_SetRenderScale(r, 1.0f, 1.0f);
        return screenPicture(0, 0, 64, 48);
    };
    // Into a 64x48 image with a texture on the screen, the texture shown over the whole screen.
    const auto onTexture = [&](const Case& c, Uint32 colour) {
        const int id = canvas(64, 48);
        Image* image = images().get(id);
        EXPECT_EQ(image->render(0, nullptr, nullptr), IMG_OK); // its texture exists from here on
        EXPECT_TRUE(gfx().rect(c.box.x, c.box.y, c.box.x + c.box.w, c.box.y + c.box.h, colour, id));
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        EXPECT_EQ(image->render(0, nullptr, nullptr), IMG_OK);
        images().close(id);
        return screenPicture(0, 0, 64, 48);
    };
    const auto plain
        = [](const Case& c) { return c.scale == 1.0f && SDL_RectEmpty(&c.viewport) && SDL_RectEmpty(&c.clip); };
    std::vector<Picture> drawn, textured;
    for (const Case& c : cases) {
        for (const Uint32 colour : { kWhiteRGBA, kHalfWhiteRGBA }) {
            drawn.push_back(draw(c, true, colour));
            textured.push_back(plain(c) ? onTexture(c, colour) : Picture {});
        }
    }
    std::string why;
    ASSERT_TRUE(showOn(*screen, kEveryRenderer[0], why)) << why;
    // The pixels lit, each in the one colour an opaque or a single translucent draw gives.
    const auto expect = [](const Picture& got, const Picture& want, bool translucent) {
        Picture same;
        for (const auto& [cell, c] : want)
            same[cell] = translucent ? RGB { 128, 128, 128 } : kWhite;
        Picture seen;
        for (const auto& [cell, c] : got)
            seen[cell] = translucent && near(c, RGB { 128, 128, 128 }, 1) ? RGB { 128, 128, 128 } : c;
        EXPECT_EQ(seen, same) << show(want);
    };
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Case& c = cases[i / 2];
        const bool translucent = i % 2 != 0;
        SCOPED_TRACE(std::string(c.label) + (translucent ? ", translucent" : ", opaque"));
        Picture expected = draw(c, false);
        // Nothing shows a whole unit past the edge. At scale 1 an outline under a unit both ways is
        // the walk through its corners' pixels: past the corner, the corner's last pixel shows.
        const bool dark = std::string(c.label).rfind("a whole unit", 0) == 0;
        EXPECT_EQ(expected.empty(), dark) << show(expected);
        for (const auto& [x, y] : c.covered) {
            EXPECT_EQ(expected.count({ x, y }), 0u) << x << "," << y;
            expected[{ x, y }] = kWhite;
        }
        expect(drawn[i], expected, translucent);
        if (plain(c)) {
            SCOPED_TRACE("image texture");
            expect(textured[i], expected, translucent);
        }
    }
}
