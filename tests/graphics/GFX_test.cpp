// Drawing primitives on images (exact surface pixels) and on the offscreen screen (read back),
// raw surface pixel access for every pixel size, getPixel's answers, and the colour conversions.
#include "GFX.h"
#include "graphics/GraphicsFixture.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_render.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using Cell = std::pair<int, int>;
using Cells = std::set<Cell>;

// The pixels of a surface that differ from black.
Cells litCells(SDL_Surface* s)
{
    Cells lit;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            if (!(pixelAt(s, x, y) == kBlack))
                lit.insert({ x, y });
        }
    }
    return lit;
}

// Every cell of the rectangle [x1, x2] x [y1, y2].
Cells block(int x1, int y1, int x2, int y2)
{
    Cells cells;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x)
            cells.insert({ x, y });
    }
    return cells;
}

Cells unite(std::initializer_list<Cells> parts)
{
    Cells all;
    for (const Cells& p : parts)
        all.insert(p.begin(), p.end());
    return all;
}

Cells shifted(const Cells& cells, int dx, int dy)
{
    Cells out;
    for (const Cell& c : cells)
        out.insert({ c.first + dx, c.second + dy });
    return out;
}

std::string show(const Cells& cells)
{
    std::string text;
    for (const Cell& c : cells)
        text += "(" + std::to_string(c.first) + "," + std::to_string(c.second) + ")";
    return text;
}

constexpr Uint32 kWhiteRGBA = 0xFFFFFFFFu;

class GFXTest : public RendererTest
{
protected:
    GFX& gfx() { return *Main::Instance()->IGFX(); }

    // A black opaque image of the given size; its id.
    int canvas(int w, int h, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888)
    {
        SDL_Surface* plain = makePlain(w, h, kBlack, format);
        const int id = images().loadFromSurface(plain, ("canvas" + std::to_string(++m_count)).c_str());
        SDL_DestroySurface(plain);
        EXPECT_GT(id, 0);
        return id;
    }
    SDL_Surface* surfaceOf(int id) { return images().get(id)->getSurface(); }
    Cells drawn(int id) { return litCells(surfaceOf(id)); }
    // What the screen shows so far, cleared to black first by the caller.
    Cells screenCells(int w, int h)
    {
        SDL_Surface* frame = screen->getSnapshot();
        EXPECT_NE(frame, nullptr);
        Cells lit;
        if (!frame)
            return lit;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (!(pixelAt(frame, x, y) == kBlack))
                    lit.insert({ x, y });
            }
        }
        SDL_DestroySurface(frame);
        return lit;
    }

private:
    int m_count = 0;
};

} // namespace

TVZ_ON_EVERY_RENDERER(GFXTest);

TEST_P(GFXTest, PackedColoursUnpackInTheirOwnByteOrders)
{
    const int id = canvas(4, 4);
    ASSERT_TRUE(gfx().setPixel(1, 1, 0x11223344u, id));
    ASSERT_TRUE(gfx().line(2, 2, 2, 2, 0x11223344u, id));
    Uint8 r, g, b, a;
    SDL_ReadSurfacePixel(surfaceOf(id), 1, 1, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int> { r, g, b, a }), (std::vector<int> { 0x44, 0x33, 0x22, 0x11 }))
        << "setPixel: 0xAABBGGRR";
    // The surface takes the colour as it is: alpha is written, not blended.
    SDL_ReadSurfacePixel(surfaceOf(id), 2, 2, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int> { r, g, b, a }), (std::vector<int> { 0x11, 0x22, 0x33, 0x44 })) << "line: 0xRRGGBBAA";
}

TEST_P(GFXTest, SurfaceLinesFollowBresenhamWithEndsClampedToTheClip)
{
    struct Case {
        const char* label;
        float x1, y1, x2, y2;
        Cells expected;
    };
    const std::vector<Case> cases = {
        { "shallow", 0, 0, 4, 1, { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 1 } } },
        { "shallow drawn backwards steps from its own start", 4, 1, 0, 0,
            { { 4, 1 }, { 3, 1 }, { 2, 0 }, { 1, 0 }, { 0, 0 } } },
        { "steep", 1, 0, 2, 4, { { 1, 0 }, { 1, 1 }, { 2, 2 }, { 2, 3 }, { 2, 4 } } },
        { "equal distances run along x", 0, 3, 3, 0, { { 0, 3 }, { 1, 2 }, { 2, 1 }, { 3, 0 } } },
        { "ends rounded", 0.4f, 0.6f, 2.5f, 0.6f, { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 } } },
        { "one end clamped", -5, 2, 4, 2, block(0, 2, 4, 2) },
        { "both ends clamped", 12, -3, 12, 20, block(9, 0, 9, 9) },
        { "clamping changes the slope", 0, 0, 20, 10,
            { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 }, { 7, 7 }, { 8, 8 }, { 9, 9 } } },
        { "a single point", 3, 3, 3, 3, { { 3, 3 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = canvas(10, 10);
        ASSERT_TRUE(gfx().line(c.x1, c.y1, c.x2, c.y2, kWhiteRGBA, id));
        EXPECT_EQ(drawn(id), c.expected) << show(drawn(id));
    }

    // A clip rectangle that misses the surface leaves nothing to clamp onto.
    const int clipped = canvas(10, 10);
    const SDL_Rect away { 50, 50, 4, 4 };
    SDL_SetSurfaceClipRect(surfaceOf(clipped), &away);
    EXPECT_TRUE(gfx().line(0, 0, 9, 9, kWhiteRGBA, clipped));
    EXPECT_TRUE(drawn(clipped).empty());
}

TEST_P(GFXTest, RectanglesWithDegenerateCornersAndAnyCornerOrder)
{
    const Cells outline = unite({ block(2, 2, 5, 2), block(2, 4, 5, 4), block(2, 2, 2, 4), block(5, 2, 5, 4) });
    struct Case {
        const char* label;
        std::function<bool(GFX&, int)> draw;
        Cells expected;
    };
    const std::vector<Case> cases = {
        { "outline", [](GFX& g, int t) { return g.rect(2, 2, 5, 4, kWhiteRGBA, t); }, outline },
        { "outline, corners swapped", [](GFX& g, int t) { return g.rect(5, 4, 2, 2, kWhiteRGBA, t); }, outline },
        { "equal corners: a point", [](GFX& g, int t) { return g.rect(5, 5, 5, 5, kWhiteRGBA, t); }, { { 5, 5 } } },
        { "equal x: a vertical line", [](GFX& g, int t) { return g.rect(5, 1, 5, 9, kWhiteRGBA, t); },
            block(5, 1, 5, 9) },
        { "filled: the far corner is outside", [](GFX& g, int t) { return g.rectFilled(4, 3, 1, 1, kWhiteRGBA, t); },
            block(1, 1, 3, 2) },
        { "filled, equal y: a line", [](GFX& g, int t) { return g.rectFilled(1, 3, 4, 3, 255, 255, 255, 255, t); },
            block(1, 3, 4, 3) },
        { "round with radius 1 is the plain outline",
            [](GFX& g, int t) { return g.rectRound(2, 2, 5, 4, 1, kWhiteRGBA, t); }, outline },
        { "filled round with radius 1 is the plain fill",
            [](GFX& g, int t) { return g.rectFilledRound(4, 3, 1, 1, 1, kWhiteRGBA, t); }, block(1, 1, 3, 2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = canvas(10, 10);
        ASSERT_TRUE(c.draw(gfx(), id));
        EXPECT_EQ(drawn(id), c.expected) << show(drawn(id));
    }
}

TEST_P(GFXTest, RoundedRectanglesReduceTheRadiusAndCutTheirCorners)
{
    // A radius past half the side draws as half the side.
    const int big = canvas(16, 16), half = canvas(16, 16);
    ASSERT_TRUE(gfx().rectRound(1, 1, 11, 11, 40, kWhiteRGBA, big));
    ASSERT_TRUE(gfx().rectRound(1, 1, 11, 11, 5, kWhiteRGBA, half));
    EXPECT_EQ(drawn(big), drawn(half));

    const int outline = canvas(16, 16);
    ASSERT_TRUE(gfx().rectRound(0, 0, 12, 10, 3, kWhiteRGBA, outline));
    const Cells o = drawn(outline);
    EXPECT_FALSE(o.count({ 0, 0 })) << "the corner is cut";
    EXPECT_TRUE(o.count({ 6, 0 }) && o.count({ 6, 9 }) && o.count({ 0, 5 }) && o.count({ 11, 5 })) << show(o);
    EXPECT_FALSE(o.count({ 6, 5 })) << "an outline";

    const int filled = canvas(16, 16);
    ASSERT_TRUE(gfx().rectFilledRound(0, 0, 12, 10, 3, kWhiteRGBA, filled));
    const Cells f = drawn(filled);
    EXPECT_FALSE(f.count({ 0, 0 }) || f.count({ 12, 0 }) || f.count({ 0, 10 }) || f.count({ 12, 10 })) << show(f);
    // Like the plain fill, the far corner's row and column stay outside.
    EXPECT_TRUE(f.count({ 6, 5 }) && f.count({ 6, 0 }) && f.count({ 0, 5 }) && f.count({ 11, 5 }) && f.count({ 6, 9 }))
        << show(f);
    for (const Cell& c : f)
        EXPECT_TRUE(c.first <= 11 && c.second <= 9) << "outside the corners: " << c.first << "," << c.second;
}

TEST_P(GFXTest, ArcsDrawTheOctantsBetweenTheirAngles)
{
    // Midpoint steps of radius 5 from 0 to 90 degrees: the lower right quarter, y growing downwards.
    const int quarter = canvas(21, 21);
    ASSERT_TRUE(gfx().arc(10, 10, 5, 0, 90, kWhiteRGBA, quarter));
    EXPECT_EQ(drawn(quarter), shifted({ { 0, 5 }, { 1, 5 }, { 2, 5 }, { 3, 4 }, { 4, 3 }, { 5, 2 }, { 5, 1 } }, 10, 10))
        << show(drawn(quarter));

    // 350 to 10 wraps through 0: a short arc right of the centre on both sides of the axis.
    const int wrap = canvas(21, 21);
    ASSERT_TRUE(gfx().arc(10, 10, 8, 350, 10, kWhiteRGBA, wrap));
    const Cells w = drawn(wrap);
    ASSERT_FALSE(w.empty());
    bool above = false, below = false;
    for (const Cell& c : w) {
        EXPECT_GE(c.first, 17) << c.first << "," << c.second;
        above |= c.second < 10;
        below |= c.second > 10;
    }
    EXPECT_TRUE(above && below) << show(w);

    // The same octant with start past end: all but the gap between them.
    const int most = canvas(21, 21);
    ASSERT_TRUE(gfx().arc(10, 10, 8, 30, 10, kWhiteRGBA, most));
    EXPECT_GT(drawn(most).size(), 40u);
    EXPECT_TRUE(drawn(most).count({ 2, 10 })) << "the far side is drawn";

    const int point = canvas(5, 5);
    EXPECT_TRUE(gfx().arc(2, 2, 0, 0, 90, kWhiteRGBA, point));
    EXPECT_EQ(drawn(point), (Cells { { 2, 2 } }));
    EXPECT_FALSE(gfx().arc(2, 2, -1, 0, 90, kWhiteRGBA, point));
}

TEST_P(GFXTest, CirclesAndEllipses)
{
    // Filled circle of radius 3: the centre column, then column pairs out to the radius.
    const int filled = canvas(21, 21);
    ASSERT_TRUE(gfx().circleFilled(10, 10, 3, kWhiteRGBA, filled));
    EXPECT_EQ(drawn(filled),
        unite({ block(9, 7, 11, 13), block(8, 8, 8, 12), block(12, 8, 12, 12), block(7, 9, 7, 11),
            block(13, 9, 13, 11) }))
        << show(drawn(filled));

    struct Case {
        const char* label;
        std::function<bool(GFX&, int)> draw;
        Cells expected;
    };
    const std::vector<Case> cases = {
        { "zero x radius: a vertical line", [](GFX& g, int t) { return g.ellipse(10, 10, 0, 5, kWhiteRGBA, t); },
            block(10, 5, 10, 15) },
        { "zero y radius: a horizontal line", [](GFX& g, int t) { return g.ellipse(10, 10, 4, 0, kWhiteRGBA, t); },
            block(6, 10, 14, 10) },
        { "circle of radius 0: one point", [](GFX& g, int t) { return g.circle(10, 10, 0, kWhiteRGBA, t); },
            { { 10, 10 } } },
        { "filled circle of radius 0: one point",
            [](GFX& g, int t) { return g.circleFilled(10, 10, 0, kWhiteRGBA, t); }, { { 10, 10 } } },
        { "filled ellipse of zero height: its line",
            [](GFX& g, int t) { return g.ellipseFilled(10, 10, 3, 0, kWhiteRGBA, t); }, block(7, 10, 13, 10) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = canvas(21, 21);
        ASSERT_TRUE(c.draw(gfx(), id));
        EXPECT_EQ(drawn(id), c.expected) << show(drawn(id));
    }

    // Outlines are symmetric about the centre, touch the radius on the axes and stay near it.
    for (auto [rx, ry] : { std::pair { 6.0f, 6.0f }, std::pair { 8.0f, 3.0f }, std::pair { 3.0f, 8.0f } }) {
        SCOPED_TRACE(std::to_string(rx) + "x" + std::to_string(ry));
        const int id = canvas(21, 21);
        ASSERT_TRUE(gfx().ellipse(10, 10, rx, ry, kWhiteRGBA, id));
        const Cells e = drawn(id);
        EXPECT_TRUE(e.count({ 10 + int(rx), 10 }) && e.count({ 10 - int(rx), 10 }) && e.count({ 10, 10 + int(ry) })
            && e.count({ 10, 10 - int(ry) }))
            << show(e);
        for (const Cell& c : e) {
            EXPECT_TRUE(e.count({ 20 - c.first, c.second }) && e.count({ c.first, 20 - c.second }))
                << "mirror of " << c.first << "," << c.second;
            const float nx = (c.first - 10) / rx, ny = (c.second - 10) / ry;
            EXPECT_NEAR(std::sqrt(nx * nx + ny * ny), 1.0f, 0.35f) << c.first << "," << c.second;
        }
        EXPECT_FALSE(e.count({ 10, 10 }));

        // The filled form covers the outline's inside and nothing beyond its box.
        const int inside = canvas(21, 21);
        ASSERT_TRUE(gfx().ellipseFilled(10, 10, rx, ry, kWhiteRGBA, inside));
        const Cells f = drawn(inside);
        // Every row between the top and the bottom has its middle, with no row left empty.
        for (int dy = -int(ry); dy <= int(ry); ++dy)
            EXPECT_TRUE(f.count({ 10, 10 + dy })) << dy << ": " << show(f);
        EXPECT_TRUE(f.count({ 10 + int(rx) - 1, 10 }) && f.count({ 10 - int(rx) + 1, 10 })) << show(f);
        for (const Cell& c : f)
            EXPECT_TRUE(std::abs(c.first - 10) <= rx && std::abs(c.second - 10) <= ry) << c.first << "," << c.second;
    }
}

TEST_P(GFXTest, PolygonsTakeThreeToThirtyOneVerticesAndFillEvenOdd)
{
    const float sx[] = { 2, 6, 6, 2 }, sy[] = { 2, 2, 6, 6 };
    const int square = canvas(10, 10);
    ASSERT_TRUE(gfx().polygonFilled(sx, sy, 4, kWhiteRGBA, square));
    EXPECT_EQ(drawn(square), block(2, 2, 6, 6)) << show(drawn(square));

    const int outline = canvas(10, 10);
    ASSERT_TRUE(gfx().polygon(sx, sy, 4, kWhiteRGBA, outline));
    EXPECT_EQ(drawn(outline), unite({ block(2, 2, 6, 2), block(2, 6, 6, 6), block(2, 2, 2, 6), block(6, 2, 6, 6) }));

    // A five-pointed star drawn in one stroke: its centre is crossed twice and stays empty.
    float starX[5], starY[5];
    for (int i = 0; i < 5; ++i) {
        const double angle = (-90.0 + i * 144.0) * M_PI / 180.0;
        starX[i] = float(20.0 + 18.0 * std::cos(angle));
        starY[i] = float(20.0 + 18.0 * std::sin(angle));
    }
    const int star = canvas(41, 41);
    ASSERT_TRUE(gfx().polygonFilled(starX, starY, 5, kWhiteRGBA, star));
    const Cells s = drawn(star);
    EXPECT_FALSE(s.count({ 20, 21 })) << "even-odd leaves the middle";
    EXPECT_TRUE(s.count({ 20, 5 }) && s.count({ 8, 16 }) && s.count({ 32, 16 })) << "the points are filled";

    float many[32], manyY[32];
    for (int i = 0; i < 32; ++i) {
        many[i] = float(20.0 + 15.0 * std::cos(i * 2 * M_PI / 31));
        manyY[i] = float(20.0 + 15.0 * std::sin(i * 2 * M_PI / 31));
    }
    const int bounds = canvas(41, 41);
    EXPECT_FALSE(gfx().polygon(many, manyY, 2, kWhiteRGBA, bounds));
    EXPECT_FALSE(gfx().polygon(many, manyY, 32, kWhiteRGBA, bounds));
    EXPECT_FALSE(gfx().polygonFilled(many, manyY, 32, kWhiteRGBA, bounds));
    EXPECT_FALSE(gfx().polygonFilled(nullptr, manyY, 4, kWhiteRGBA, bounds));
    EXPECT_TRUE(drawn(bounds).empty());
    EXPECT_TRUE(gfx().polygon(many, manyY, 31, kWhiteRGBA, bounds));
    EXPECT_TRUE(drawn(bounds).count({ 35, 20 })) << "the 31-gon is drawn";
}

TEST_P(GFXTest, BadTargetsAndValuesDrawNothing)
{
    const int id = canvas(8, 8);
    const int empty = images().create("no pixels", kImageVersion);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* label;
        std::function<bool(GFX&)> draw;
    };
    const std::vector<Case> cases = {
        { "neither screen nor image", [](GFX& g) { return g.line(0, 0, 5, 5, kWhiteRGBA, 0x20000001); } },
        { "unknown image", [](GFX& g) { return g.rectFilled(0, 0, 5, 5, kWhiteRGBA, 0x10000099); } },
        { "unknown screen", [](GFX& g) { return g.setPixel(1, 1, kWhiteRGBA, 0x04000077); } },
        { "image without pixels", [&](GFX& g) { return g.circleFilled(3, 3, 2, kWhiteRGBA, empty); } },
        { "negative radius", [&](GFX& g) { return g.circle(3, 3, -1, kWhiteRGBA, id); } },
        { "negative filled radius", [&](GFX& g) { return g.ellipseFilled(3, 3, 2, -1, kWhiteRGBA, id); } },
        { "not a number", [&](GFX& g) { return g.line(nan, 0, 5, 5, kWhiteRGBA, id); } },
        { "infinite radius", [&](GFX& g) { return g.circleFilled(3, 3, inf, kWhiteRGBA, id); } },
        { "radius past the limit", [&](GFX& g) { return g.ellipse(3, 3, 1e9f, 2, kWhiteRGBA, id); } },
        { "infinite angle", [&](GFX& g) { return g.arc(3, 3, 2, 0, inf, kWhiteRGBA, id); } },
        { "vertex not a number",
            [&](GFX& g) {
                const float xs[] = { 0, 5, nan }, ys[] = { 0, 0, 5 };
                return g.polygonFilled(xs, ys, 3, kWhiteRGBA, id);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.draw(gfx()));
    }
    EXPECT_TRUE(drawn(id).empty());
}

TEST_P(GFXTest, HugeShapesFinishAndDrawOnlyWhatTheTargetShows)
{
    // Centred far away: every stroke misses the image.
    const int away = canvas(20, 20);
    EXPECT_TRUE(gfx().circleFilled(1000000, 1000000, 1000000, kWhiteRGBA, away));
    EXPECT_TRUE(gfx().ellipse(-900000, 10, 1000000, 900000, kWhiteRGBA, away));
    const float xs[] = { -1000000, 1000000, 0 }, ys[] = { -1000000, -1000000, -999000 };
    EXPECT_TRUE(gfx().polygonFilled(xs, ys, 3, kWhiteRGBA, away));
    EXPECT_TRUE(drawn(away).empty());

    // Covering the image: every pixel is filled.
    const int covered = canvas(20, 20);
    EXPECT_TRUE(gfx().circleFilled(10, 10, 500000, kWhiteRGBA, covered));
    EXPECT_EQ(drawn(covered).size(), 400u);

    // On a screen too, only what the screen shows is drawn.
    ASSERT_TRUE(screen->clear(0, 0, 0, 255));
    EXPECT_TRUE(gfx().circle(10, 10, 1000000, kWhiteRGBA, 0));
    EXPECT_TRUE(gfx().ellipseFilled(10, -999990, 1000000, 1000000, kWhiteRGBA, 0));
    EXPECT_TRUE(gfx().line(-1000000, -1000000, 1000000, 1000000, kWhiteRGBA, 0));
    EXPECT_EQ(screenPixel(screen, 20, 20), kWhite) << "the long diagonal";
    EXPECT_EQ(screenPixel(screen, 30, 5), kWhite) << "the filled ellipse's bottom rows";
    EXPECT_EQ(screenPixel(screen, 30, 40), kBlack);

    // A filled circle hanging off the left edge keeps its outline there instead of smearing the
    // columns beyond the edge onto it.
    const int edge = canvas(20, 20);
    ASSERT_TRUE(gfx().circleFilled(-5, 10, 8, kWhiteRGBA, edge));
    const Cells e = drawn(edge);
    EXPECT_TRUE(e.count({ 0, 10 }) && e.count({ 2, 10 }));
    EXPECT_FALSE(e.count({ 0, 2 }) || e.count({ 0, 18 })) << show(e);
}

TEST_P(GFXTest, ScreensDrawTheSameShapesAndBlendBelowFullAlpha)
{
    struct Case {
        const char* label;
        std::function<bool(GFX&, int)> draw;
        Cells expected;
    };
    const std::vector<Case> cases = {
        { "filled rectangle", [](GFX& g, int t) { return g.rectFilled(1, 1, 4, 3, kWhiteRGBA, t); },
            block(1, 1, 3, 2) },
        { "horizontal line", [](GFX& g, int t) { return g.lineH(2, 8, 5, kWhiteRGBA, t); }, block(2, 5, 8, 5) },
        { "vertical line", [](GFX& g, int t) { return g.lineV(3, 1, 6, kWhiteRGBA, t); }, block(3, 1, 3, 6) },
        { "point", [](GFX& g, int t) { return g.setPixel(7, 7, 255, 255, 255, 255, t); }, { { 7, 7 } } },
        { "arc", [](GFX& g, int t) { return g.arc(10, 10, 5, 0, 90, kWhiteRGBA, t); },
            shifted({ { 0, 5 }, { 1, 5 }, { 2, 5 }, { 3, 4 }, { 4, 3 }, { 5, 2 }, { 5, 1 } }, 10, 10) },
        { "filled circle", [](GFX& g, int t) { return g.circleFilled(10, 10, 3, kWhiteRGBA, t); },
            unite({ block(9, 7, 11, 13), block(8, 8, 8, 12), block(12, 8, 12, 12), block(7, 9, 7, 11),
                block(13, 9, 13, 11) }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(screen->clear(0, 0, 0, 255));
        ASSERT_TRUE(c.draw(gfx(), 0));
        EXPECT_EQ(screenCells(24, 24), c.expected) << show(screenCells(24, 24));
    }

    ASSERT_TRUE(screen->clear(0, 0, 200, 255));
    ASSERT_TRUE(gfx().rectFilled(0, 0, 10, 10, 255, 0, 0, 128, 0));
    EXPECT_TRUE(near(screenPixel(screen, 5, 5), RGB { 128, 0, 99 }, 2)) << screenPixel(screen, 5, 5);
    ASSERT_TRUE(gfx().rectFilled(0, 0, 10, 10, 0, 255, 0, 255, 0));
    EXPECT_EQ(screenPixel(screen, 5, 5), kGreen);
}

TEST_P(GFXTest, ScreenPointsLandOnTheirTruncatedPixelOpaqueAndTranslucent)
{
    // The software renderer truncates a point's coordinates (toward zero); every renderer shows
    // a point there, whatever its alpha, and a curve moved by a fraction of a pixel keeps its pixels.
    struct Case {
        const char* label;
        float x, y;
        Cell expected;
    };
    const std::vector<Case> cases = {
        { "fractions below a half", 7.4f, 3.2f, { 7, 3 } },
        { "fractions of a half and more", 7.5f, 3.9f, { 7, 3 } },
        { "just short of the next pixel", 12.999f, 12.5f, { 12, 12 } },
        { "half a pixel left of the screen", -0.5f, 5.6f, { 0, 5 } },
        { "half a pixel above the screen", 10.7f, -0.5f, { 10, 0 } },
    };
    SDL_Renderer* renderer = screen->getRenderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (tested.driver == CRD_SOFTWARE) {
            // The renderer itself agrees with the expectation.
            ASSERT_TRUE(screen->clear(0, 0, 0, 255));
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
            ASSERT_TRUE(SDL_RenderPoint(renderer, c.x, c.y));
            EXPECT_EQ(screenCells(24, 24), Cells { c.expected }) << "renderer: " << show(screenCells(24, 24));
        }
        for (Uint8 alpha : { Uint8(255), Uint8(128) }) {
            ASSERT_TRUE(screen->clear(0, 0, 0, 255));
            ASSERT_TRUE(gfx().setPixel(c.x, c.y, 255, 255, 255, alpha, 0));
            EXPECT_EQ(screenCells(24, 24), Cells { c.expected })
                << "alpha " << int(alpha) << ": " << show(screenCells(24, 24));
        }
    }
    for (Uint8 alpha : { Uint8(255), Uint8(128) }) {
        SCOPED_TRACE("alpha " + std::to_string(alpha));
        ASSERT_TRUE(screen->clear(0, 0, 0, 255));
        ASSERT_TRUE(gfx().arc(20, 20, 6, 10, 350, 255, 255, 255, alpha, 0));
        const Cells whole = screenCells(48, 48);
        ASSERT_FALSE(whole.empty());
        ASSERT_TRUE(screen->clear(0, 0, 0, 255));
        ASSERT_TRUE(gfx().arc(20.7f, 20.5f, 6, 10, 350, 255, 255, 255, alpha, 0));
        EXPECT_EQ(screenCells(48, 48), whole) << show(screenCells(48, 48));
    }
}

TEST_P(GFXTest, ScreensAndTheRendererAgreeOnTheViewportUnderARenderScale)
{
    // The viewport is in render coordinates, scaled with everything else: at half scale a viewport
    // of the screen's size covers its top left quarter. A filled rectangle shows the same pixels
    // drawn by the renderer and through GFX, whether the viewport cuts it or it lies past it, but
    // where the renderer's fill lights none GFX covers the pixels its position falls on.
    struct Case {
        const char* label;
        bool viewport;
        float x1, y1, x2, y2;
        Cells expected;
        float scale = 0.5f;
        Cells byGFX {}; // where GFX lights these instead
    };
    const std::vector<Case> cases = {
        { "cut by the viewport", true, 40, 30, 56, 50, block(20, 15, 27, 23) },
        { "past the viewport", true, 70, 50, 86, 70, {} },
        { "no viewport", false, 70, 50, 86, 70, block(35, 25, 42, 34) },
        // at three eighths the screen's last column is render x 168 to 170.67, drawn as it shows
        { "last part column", false, 168.2f, 10, 171.2f, 18, block(63, 3, 63, 5), 0.375f },
        // 0.19 pixel wide once scaled: under a pixel, no fill by the renderer, column 63 by GFX
        { "under a pixel in the last column", false, 170.2f, 10, 170.7f, 18, {}, 0.375f, block(63, 3, 63, 5) },
    };
    SDL_Renderer* renderer = screen->getRenderer();
    const SDL_Rect whole { 0, 0, 64, 48 };
    for (const Case& c : cases) {
        for (bool throughGFX : { false, true }) {
            // Other renderers place a part pixel their own way; GFX places it as the software one.
            if (!throughGFX && tested.driver != CRD_SOFTWARE)
                continue;
            SCOPED_TRACE(std::string(c.label) + (throughGFX ? ", GFX" : ", renderer"));
            ASSERT_TRUE(screen->clear(0, 0, 0, 255));
            ASSERT_TRUE(SDL_SetRenderViewport(renderer, c.viewport ? &whole : nullptr));
            ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
            if (throughGFX) {
                ASSERT_TRUE(gfx().rectFilled(c.x1, c.y1, c.x2, c.y2, kWhiteRGBA, 0));
            } else {
                SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
                const SDL_FRect box { c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1 };
                ASSERT_TRUE(SDL_RenderFillRect(renderer, &box));
            }
            ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
            ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
            const Cells& expected = throughGFX && !c.byGFX.empty() ? c.byGFX : c.expected;
            EXPECT_EQ(screenCells(64, 48), expected) << show(screenCells(64, 48));
        }
    }
}

TEST_P(GFXTest, EveryStrokeCoversAPixelAtAnyScale)
{
    // A stroke that the renderer's own fills would leave without a pixel (a side, a bar or a fill
    // under a pixel once scaled) covers the output pixel its truncated position falls on, along that
    // axis: a zoomed-out game keeps its outlines and thin bars. At scale 1 an outline lights what the
    // software renderer's line walk does. The same pixels on every renderer, opaque and translucent
    // (each pixel blended once).
    struct Case {
        const char* label;
        float scale;
        std::function<bool(Uint32)> draw;
        Cells expected;
    };
    const std::vector<Case> cases = {
        // sides 5 pixels long, half a pixel thick; the far sides run back from their first ends,
        // which the closing side does not reach: the corner at (7, 7) stays dark
        { "outline at half scale", 0.5f, [&](Uint32 c) { return gfx().rect(4, 4, 15, 15, c, 0); },
            unite({ block(2, 2, 6, 2), block(7, 2, 7, 6), block(2, 7, 6, 7), block(2, 3, 2, 6) }) },
        { "bar a unit tall at half scale", 0.5f, [&](Uint32 c) { return gfx().rectFilled(4, 10, 30, 11, c, 0); },
            block(2, 5, 14, 5) },
        { "unit square at half scale", 0.5f, [&](Uint32 c) { return gfx().rectFilled(4, 4, 5, 5, c, 0); },
            block(2, 2, 2, 2) },
        // a twelfth of a pixel wide, 8 pixels tall from row 2
        { "bar a third of a unit wide at a quarter", 0.25f,
            [&](Uint32 c) { return gfx().rectFilled(40, 8, 40.33f, 40, c, 0); }, block(10, 2, 10, 9) },
        { "fill half a unit wide at scale 1", 1.0f, [&](Uint32 c) { return gfx().rectFilled(5, 5, 5.5f, 8, c, 0); },
            block(5, 5, 5, 7) },
        // corners cut to columns 5 and 7, rows 5 and 7: the whole ring between them
        { "outline with fractional corners at scale 1", 1.0f,
            [&](Uint32 c) { return gfx().rect(5.7f, 5, 8.3f, 8, c, 0); },
            unite({ block(5, 5, 7, 5), block(5, 7, 7, 7), block(5, 6, 5, 6), block(7, 6, 7, 6) }) },
        // every side three quarters of a pixel: each covers one of the 2 x 2 pixels
        { "outline under a unit both ways at scale 1.5", 1.5f,
            [&](Uint32 c) { return gfx().rect(10, 10, 10.5f, 10.5f, c, 0); }, block(14, 14, 15, 15) },
    };
    SDL_Renderer* renderer = screen->getRenderer();
    for (const Case& c : cases) {
        for (const Uint32 colour : { kWhiteRGBA, 0xFFFFFF80u }) {
            SCOPED_TRACE(std::string(c.label) + (colour == kWhiteRGBA ? ", opaque" : ", translucent"));
            ASSERT_TRUE(screen->clear(0, 0, 0, 255));
            ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
            EXPECT_TRUE(c.draw(colour));
            ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
            const Cells lit = screenCells(64, 48);
            EXPECT_EQ(lit, c.expected) << show(lit);
            if (colour != kWhiteRGBA) {
                for (const Cell& cell : lit) {
                    const RGB seen = screenPixel(screen, cell.first, cell.second);
                    EXPECT_TRUE(near(seen, RGB { 128, 128, 128 }, 1)) << show({ cell }) << " " << seen;
                }
            }
        }
    }
}

TEST_P(GFXTest, DrawingIntoAnImageReachesItsTexturesOnScreen)
{
    const int id = canvas(16, 16);
    Image* image = images().get(id);
    ASSERT_EQ(image->render(0, nullptr, nullptr), IMG_OK); // the screen's texture exists from here on
    ASSERT_TRUE(gfx().rectFilled(2, 2, 6, 6, 255, 0, 0, 255, id));
    ASSERT_TRUE(gfx().line(0, 10, 15, 10, 0x00FF00FFu, id));
    const float xs[] = { 9, 14, 14 }, ys[] = { 1, 1, 6 };
    ASSERT_TRUE(gfx().polygon(xs, ys, 3, kWhiteRGBA, id));
    ASSERT_TRUE(gfx().setPixel(1, 14, 0xFFFFFFFFu, id));
    // Half alpha blends on the texture (over black) but is written as it is into the surface.
    ASSERT_TRUE(gfx().rectFilled(8, 12, 12, 15, 255, 0, 0, 128, id));

    ASSERT_TRUE(screen->clear(0, 0, 255, 255));
    ASSERT_EQ(image->render(0, nullptr, nullptr), IMG_OK);
    EXPECT_EQ(screenPixel(screen, 3, 3), kRed);
    EXPECT_EQ(screenPixel(screen, 12, 10), kGreen);
    EXPECT_EQ(screenPixel(screen, 12, 1), kWhite);
    EXPECT_EQ(screenPixel(screen, 14, 4), kWhite);
    EXPECT_EQ(screenPixel(screen, 1, 14), kWhite);
    EXPECT_TRUE(near(screenPixel(screen, 9, 13), RGB { 128, 0, 0 }, 2)) << screenPixel(screen, 9, 13);
    EXPECT_EQ(screenPixel(screen, 4, 12), kBlack);
    // The surface agrees where the colours were opaque.
    EXPECT_EQ(pixelAt(surfaceOf(id), 3, 3), kRed);
    EXPECT_EQ(pixelAt(surfaceOf(id), 12, 10), kGreen);
    EXPECT_EQ(pixelAt(surfaceOf(id), 14, 4), kWhite);
    Uint8 r, g, b, a;
    SDL_ReadSurfacePixel(surfaceOf(id), 9, 13, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int> { r, g, b, a }), (std::vector<int> { 255, 0, 0, 128 }));
}

TEST_P(GFXTest, SurfacePixelsOfEveryPixelSize)
{
    struct Case {
        const char* label;
        SDL_PixelFormat format;
    };
    const Case cases[] = {
        { "1 byte", SDL_PIXELFORMAT_INDEX8 },
        { "2 bytes", SDL_PIXELFORMAT_RGB565 },
        { "3 bytes, red first", SDL_PIXELFORMAT_RGB24 },
        { "3 bytes, blue first", SDL_PIXELFORMAT_BGR24 },
        { "4 bytes", SDL_PIXELFORMAT_ARGB8888 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_Surface* s = SDL_CreateSurface(4, 3, c.format);
        ASSERT_NE(s, nullptr);
        if (SDL_ISPIXELFORMAT_INDEXED(c.format)) {
            SDL_Palette* palette = SDL_CreateSurfacePalette(s);
            const SDL_Color colours[2] = { { 0, 0, 0, 255 }, { 255, 0, 0, 255 } };
            SDL_SetPaletteColors(palette, colours, 0, 2);
        }
        const Uint32 red = SDL_MapSurfaceRGB(s, 255, 0, 0);
        EXPECT_TRUE(gfx().setSurfacePixel(2.4f, 0.6f, red, s)) << "rounds to 2, 1";
        EXPECT_EQ(gfx().getSurfacePixel(2, 1, s), red);
        EXPECT_EQ(pixelAt(s, 2, 1), kRed) << "bytes where the format keeps them";
        EXPECT_EQ(pixelAt(s, 1, 1), kBlack) << "the neighbour is untouched";
        EXPECT_EQ(pixelAt(s, 3, 1), kBlack) << "the neighbour is untouched";
        EXPECT_FALSE(gfx().setSurfacePixel(4, 0, red, s));
        EXPECT_FALSE(gfx().setSurfacePixel(-0.6f, 0, red, s));
        EXPECT_EQ(gfx().getSurfacePixel(0, 3, s), 0u);

        // Lines into an image of that format write the same bytes.
        const int id = images().loadFromSurface(s, ("format " + std::string(c.label)).c_str());
        SDL_DestroySurface(s);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(gfx().line(0, 2, 3, 2, 255, 0, 0, 255, id));
        EXPECT_EQ(pixelAt(surfaceOf(id), 0, 2), kRed);
        EXPECT_EQ(pixelAt(surfaceOf(id), 3, 2), kRed);
        EXPECT_EQ(pixelAt(surfaceOf(id), 3, 1), kBlack);
    }
}

TEST_P(GFXTest, GetPixelAnswersInTheTargetsFormatOrWithItsCodes)
{
    const int id = canvas(4, 4);
    ASSERT_TRUE(gfx().setPixel(1, 2, 0xFF0000FFu, id)); // abgr: opaque red
    EXPECT_EQ(gfx().getPixel(1, 2, id), Sint64(0xFFFF0000u)) << "ARGB8888, not packed RGBA";
    EXPECT_EQ(gfx().getPixel(9, 9, id), 0);
    EXPECT_EQ(gfx().getPixel(0, 0, 0x10000099), GFX_PIXEL_NO_IMAGE);
    EXPECT_EQ(gfx().getPixel(0, 0, 0x04000077), GFX_PIXEL_NO_SCREEN);
    EXPECT_EQ(gfx().getPixel(0, 0, 0x20000001), 0);
    EXPECT_EQ(gfx().getPixel(0, 0, images().create("bare", kImageVersion)), 0);

    ASSERT_TRUE(screen->clear(0, 0, 0, 255));
    ASSERT_TRUE(gfx().setPixel(5, 6, 0xFF00FF00u, 0)); // abgr: opaque green
    SDL_Surface* frame = screen->getSnapshot();
    ASSERT_NE(frame, nullptr);
    const Uint32 green = SDL_MapSurfaceRGB(frame, 0, 255, 0);
    SDL_DestroySurface(frame);
    EXPECT_EQ(gfx().getPixel(5, 6, 0), Sint64(green));
    EXPECT_NE(gfx().getPixel(5, 7, 0), Sint64(green));
}

TEST(GFXColour, ConversionsAtTheEdges)
{
    HeadlessEngine engine;
    GFX& gfx = *engine.main().IGFX();
    using Bytes = std::vector<int>;
    Uint8 a, b, c, d;
    auto three = [&](bool (GFX::*f)(Uint8, Uint8, Uint8, Uint8*, Uint8*, Uint8*), int x, int y, int z) {
        EXPECT_TRUE((gfx.*f)(Uint8(x), Uint8(y), Uint8(z), &a, &b, &c));
        return Bytes { a, b, c };
    };
    EXPECT_EQ(three(&GFX::RGBtoYCC, 255, 255, 255), (Bytes { 235, 128, 128 }));
    EXPECT_EQ(three(&GFX::RGBtoYCC, 0, 0, 0), (Bytes { 16, 128, 128 }));
    EXPECT_EQ(three(&GFX::RGBtoYCC, 255, 0, 0), (Bytes { 81, 91, 239 }));
    EXPECT_EQ(three(&GFX::YCCtoRGB, 16, 128, 128), (Bytes { 0, 0, 0 }));
    EXPECT_EQ(three(&GFX::YCCtoRGB, 255, 255, 255), (Bytes { 255, 125, 255 })) << "red and blue clamped";
    EXPECT_EQ(three(&GFX::YCCtoRGB, 81, 91, 239), (Bytes { 252, 0, 1 })) << "green clamped from below";
    EXPECT_EQ(three(&GFX::RGBtoYUV, 0, 0, 0), (Bytes { 16, 128, 128 }));
    EXPECT_EQ(three(&GFX::RGBtoYUV, 255, 255, 255), (Bytes { 235, 128, 128 }));
    EXPECT_EQ(three(&GFX::RGBtoYUV, 0, 0, 255), (Bytes { 41, 240, 110 }));
    EXPECT_EQ(three(&GFX::YUVtoRGB, 16, 128, 128), (Bytes { 0, 0, 0 }));
    EXPECT_EQ(three(&GFX::YUVtoRGB, 0, 0, 0), (Bytes { 0, 136, 0 })) << "clamped at both ends";
    // YUV comes back within one step across a grid of colours.
    for (int r = 0; r < 256; r += 51) {
        for (int g = 0; g < 256; g += 51) {
            for (int bl = 0; bl < 256; bl += 51) {
                const Bytes yuv = three(&GFX::RGBtoYUV, r, g, bl);
                const Bytes rgb = three(&GFX::YUVtoRGB, yuv[0], yuv[1], yuv[2]);
                EXPECT_TRUE(std::abs(rgb[0] - r) <= 2 && std::abs(rgb[1] - g) <= 2 && std::abs(rgb[2] - bl) <= 2)
                    << r << "," << g << "," << bl;
            }
        }
    }

    EXPECT_TRUE(gfx.RGBtoCMYK(0, 0, 0, &a, &b, &c, &d));
    EXPECT_EQ((Bytes { a, b, c, d }), (Bytes { 0, 0, 0, 100 }));
    EXPECT_TRUE(gfx.RGBtoCMYK(255, 128, 0, &a, &b, &c, &d));
    EXPECT_EQ((Bytes { a, b, c, d }), (Bytes { 0, 50, 100, 0 }));
    // The way back reads fractions of 255, so percentages do not come back as they went.
    EXPECT_TRUE(gfx.CMYKtoRGB(0, 50, 100, 0, &a, &b, &c));
    EXPECT_EQ((Bytes { a, b, c }), (Bytes { 255, 205, 155 }));
    EXPECT_TRUE(gfx.CMYKtoRGB(0, 0, 0, 255, &a, &b, &c));
    EXPECT_EQ((Bytes { a, b, c }), (Bytes { 0, 0, 0 }));

    float h, s, v;
    struct Hsv {
        int r, g, b;
        float h, s, v;
    };
    const Hsv hsv[] = {
        { 0, 0, 0, -1.0f, 0.0f, 0.0f }, // black: no hue
        { 128, 128, 128, 0.0f, 0.0f, 128 / 255.0f }, // grey: hue 0
        { 255, 0, 0, 0.0f, 1.0f, 1.0f }, { 0, 255, 0, 120.0f, 1.0f, 1.0f }, { 0, 0, 255, 240.0f, 1.0f, 1.0f },
        { 255, 0, 128, 329.882f, 1.0f, 1.0f }, // negative sector wraps
    };
    for (const Hsv& e : hsv) {
        SCOPED_TRACE(std::to_string(e.r) + "," + std::to_string(e.g) + "," + std::to_string(e.b));
        EXPECT_TRUE(gfx.RGBtoHSV(Uint8(e.r), Uint8(e.g), Uint8(e.b), &h, &s, &v));
        EXPECT_NEAR(h, e.h, 0.01f);
        EXPECT_NEAR(s, e.s, 1e-5f);
        EXPECT_NEAR(v, e.v, 1e-5f);
    }
    struct Back {
        float h, s, v;
        Bytes rgb;
    };
    const Back back[] = {
        { 77.0f, 0.0f, 1.0f, { 255, 255, 255 } }, // no saturation: the hue does not matter
        { 0.0f, 1.0f, 1.0f, { 255, 0, 0 } }, { 360.0f, 1.0f, 1.0f, { 255, 0, 0 } }, // a full turn is red again
        { -120.0f, 1.0f, 1.0f, { 0, 0, 255 } }, { 120.0f, 1.0f, 0.5f, { 0, 127, 0 } },
        { 0.0f, 0.0f, 2.0f, { 255, 255, 255 } }, // saturates instead of wrapping
    };
    for (const Back& e : back) {
        SCOPED_TRACE(std::to_string(e.h) + "," + std::to_string(e.s) + "," + std::to_string(e.v));
        EXPECT_TRUE(gfx.HSVtoRGB(e.h, e.s, e.v, &a, &b, &c));
        EXPECT_EQ((Bytes { a, b, c }), e.rgb);
    }
}

TEST(GFXCodes, KeepTheirDocumentedNumbers)
{
    // Games compare results with these numbers; a renumbered name must not go unnoticed.
    struct Code {
        int value;
        int number;
    };
    const Code codes[] = {
        { GFX_PIXEL_NO_IMAGE, -1790 },
        { GFX_PIXEL_NO_SCREEN, -1791 },
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.number) << "renumbered: " << c.value;
}
