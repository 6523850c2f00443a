// Filled rectangles of zero, fractional and negative size, far points, and outlines: walked as lines
// at scale 1, made of side fills under other scales.
#include "VideoFixture.h"

#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TvzTest {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels pixelsOf(const std::vector<SDL_Rect>& rects)
{
    Pixels out;
    for (const SDL_Rect& r : rects) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x)
                out.insert({ x, y });
        }
    }
    return out;
}

std::string show(const Pixels& pixels)
{
    std::string text;
    for (const auto& [x, y] : pixels)
        text += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return text.empty() ? " none" : text;
}

// The pixels of the renderer's frame that are not black.
Pixels lit(SDL_Renderer* renderer)
{
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    EXPECT_NE(shot, nullptr) << SDL_GetError();
    Pixels out;
    for (int y = 0; shot && y < shot->h; ++y) {
        for (int x = 0; x < shot->w; ++x) {
            if (!(rgbAt(shot, x, y) == kBlack))
                out.insert({ x, y });
        }
    }
    SDL_DestroySurface(shot);
    return out;
}

class FillTest : public EveryRendererTest
{
};

TVZ_RENDER_ON_EVERY_RENDERER(FillTest);

// A fill covers whole output pixels: after the scale, its position and its size are truncated toward
// 0 each on its own, a negative size reaches back from its position, and a size under a pixel fills
// nothing. A GPU renderer fills the pixels whose centres the float rectangle holds: the same pixels
// for sizes of 0 and for negative sizes in whole pixels, so those rows hold on every renderer.
TEST_P(FillTest, FillsCoverTheirSizeTruncatedAndFlippedWhenNegative)
{
    struct Case {
        const char* label;
        std::vector<SDL_FRect> rects; // one goes through SDL_RenderFillRect, more through SDL_RenderFillRects
        std::vector<SDL_Rect> expected;
        bool everyRenderer;
        float scale = 1.0f;
        SDL_Rect viewport {}; // none when empty
    };
    const std::vector<Case> cases = {
        { "zero width", { { 5, 5, 0, 3 } }, {}, true },
        { "zero height", { { 5, 5, 3, 0 } }, {}, true },
        { "negative width", { { 5, 5, -3, 2 } }, { { 2, 5, 3, 2 } }, true },
        { "negative width and height", { { 10, 10, -2, -3 } }, { { 8, 7, 2, 3 } }, true },
        // 3 to 6 across and 4 to 6 down once scaled by 2, from the viewport's corner (14, 10 scaled)
        { "negative under a scale in a viewport", { { 3, 2, -1.5f, 1 } }, { { 17, 14, 3, 2 } }, true, 2.0f,
            { 7, 5, 30, 20 } },
        // columns 9 to 11 from the screen's corner, of which the viewport shows 10 and 11
        { "negative reaching out of a viewport", { { 2, 2, -3, 1 } }, { { 10, 12, 2, 1 } }, true, 1.0f,
            { 10, 10, 30, 20 } },
        // from 3 million units right of the screen to 10 left of it: every column of its rows
        { "negative from far past the screen", { { 3e6f, 40, -3e6f - 10.0f, 2 } }, { { 0, 40, 64, 2 } }, true },
        { "zero and negative among others", { { 5, 30, 0, 3 }, { 10, 30, -2, 2 }, { 30, 30, 2, 2 } },
            { { 8, 30, 2, 2 }, { 30, 30, 2, 2 } }, true },
        { "half a pixel wide", { { 5, 5, 0.5f, 3 } }, {}, false },
        { "half a pixel tall", { { 5, 5, 3, 0.5f } }, {}, false },
        { "fractional place and size", { { 5.7f, 5, 2.6f, 1 } }, { { 5, 5, 2, 1 } }, false },
        // truncated to 5 and -2 first: 3 to 5, where flipping first (2.8 to 5.5) would start at 2
        { "fractional negative", { { 5.5f, 5, -2.7f, 1 } }, { { 3, 5, 2, 1 } }, false },
        { "under a pixel once scaled", { { 10, 10, 1.5f, 4 } }, {}, false, 0.5f },
        { "a pixel and a half once scaled", { { 10, 10, 0.75f, 1 } }, { { 20, 20, 1, 2 } }, false, 2.0f },
        { "mixed",
            { { 5, 20, 0, 3 }, { 10, 20, -2, 2 }, { 20, 20, 0.5f, 0.5f }, { 30, 20, 2, 2 }, { 40.6f, 20, 1.5f, 1 } },
            { { 8, 20, 2, 2 }, { 30, 20, 2, 2 }, { 40, 20, 1, 1 } }, false },
    };
    const bool software = std::string(GetParam()) == SDL_SOFTWARE_RENDERER;
    for (const Case& c : cases) {
        if (!c.everyRenderer && !software)
            continue;
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, SDL_RectEmpty(&c.viewport) ? nullptr : &c.viewport));
        ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale, c.scale));
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        if (c.rects.size() == 1) {
            EXPECT_TRUE(SDL_RenderFillRect(renderer, &c.rects[0])) << SDL_GetError();
        } else {
            EXPECT_TRUE(SDL_RenderFillRects(renderer, c.rects.data(), int(c.rects.size()))) << SDL_GetError();
        }
        ASSERT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
        const Pixels want = pixelsOf(c.expected);
        const Pixels got = lit(renderer);
        EXPECT_EQ(got, want) << "lit:" << show(got) << "\nwanted:" << show(want);
    }
}

// A point far past the render area, at an infinity or at no number lights nothing, whatever the
// scale, viewport and clip rectangle, as fills and lines so placed light nothing: alone or among
// points that do light (those light what they light when drawn alone).
TEST_P(FillTest, FarPointsLightNothingAtAnyScale)
{
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<SDL_FPoint> far = { { inf, 12 }, { -inf, 12 }, { 3e9f, 12 }, { -3e9f, 12 }, { nan, 12 },
        { 12, inf }, { 12, -3e9f }, { inf, -inf } };
    const SDL_FPoint near { 12, 12 };
    const SDL_Rect clip { 10, 10, 30, 20 };
    // What the renderer lights for the near point alone, or nothing.
    const auto draw = [&](float scale, const SDL_Rect* viewport, const std::vector<SDL_FPoint>& points) {
        clear(0, 0, 0);
        EXPECT_TRUE(SDL_SetRenderScale(renderer, scale, scale));
        EXPECT_TRUE(SDL_SetRenderViewport(renderer, viewport));
        EXPECT_TRUE(SDL_SetRenderClipRect(renderer, &clip));
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        if (points.size() == 1) {
            EXPECT_TRUE(SDL_RenderPoint(renderer, points[0].x, points[0].y)) << SDL_GetError();
        } else if (!points.empty()) {
            EXPECT_TRUE(SDL_RenderPoints(renderer, points.data(), int(points.size()))) << SDL_GetError();
        }
        EXPECT_TRUE(SDL_SetRenderClipRect(renderer, nullptr));
        EXPECT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
        EXPECT_TRUE(SDL_SetRenderScale(renderer, 1.0f, 1.0f));
        return lit(renderer);
    };
    const SDL_Rect viewport { 7, 5, 30, 20 };
    for (const float scale : { 1.0f, 1.5f, 2.0f }) {
        for (const SDL_Rect* view : { static_cast<const SDL_Rect*>(nullptr), &viewport }) {
            const Pixels nearOnly = draw(scale, view, { near });
            ASSERT_FALSE(nearOnly.empty()) << scale << (view ? " in a viewport" : "");
            for (const SDL_FPoint& p : far) {
                SCOPED_TRACE("scale " + std::to_string(scale) + (view ? ", in a viewport" : "") + ", point "
                    + std::to_string(p.x) + "," + std::to_string(p.y));
                const Pixels alone = draw(scale, view, { p });
                EXPECT_TRUE(alone.empty()) << "lit:" << show(alone);
                const Pixels among = draw(scale, view, { p, near, p });
                EXPECT_EQ(among, nearOnly) << "lit:" << show(among);
            }
        }
    }
}

// Outlines under SDL's default line method: its other methods (2 and 3) draw them their own way.
class OutlineTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        const char* method = std::getenv("SDL_RENDER_LINE_METHOD");
        if (method && (std::atoi(method) == 2 || std::atoi(method) == 3))
            GTEST_SKIP() << "outlines are drawn otherwise under SDL_RENDER_LINE_METHOD " << method;
    }
};

// An outline is the closed polyline through its corners, its far sides a unit in from its far
// corners. At scale 1 the software renderer walks it as lines: each corner is cut toward 0 to a whole
// pixel (before the viewport's corner is added), and each side lights the pixels from its first end
// up to, not over, its last. Under another scale each straight segment is a fill from its first end
// (over the last end only where the outline does not close), and those fills cover what any fill
// covers: under a unit wide, the sides across are fills of half a pixel, which light nothing.
TEST_F(OutlineTest, OutlinesAreWalkedAtScaleOneAndFilledBySideUnderOtherScales)
{
    struct Case {
        const char* label;
        SDL_FRect box;
        std::vector<SDL_Rect> expected;
        SDL_Rect viewport {}; // none when empty
        SDL_FPoint scale { 1, 1 };
    };
    const std::vector<Case> cases = {
        // corners in columns 5 and 4 (5.5 - 1 cut to 4), rows 5 and 7: a walk back along the top
        // (column 5), down column 4, on along the bottom (column 4), up column 5 (rows 6 and 7)
        { "half a unit wide", { 5, 5, 0.5f, 3 }, { { 4, 5, 2, 3 } } },
        // rows 20 and 19, columns 5 and 7
        { "half a unit tall", { 5, 20, 3, 0.5f }, { { 5, 19, 3, 2 } } },
        { "whole", { 20, 10, 4, 3 }, { { 20, 10, 4, 1 }, { 20, 12, 4, 1 }, { 20, 11, 1, 1 }, { 23, 11, 1, 1 } } },
        // the left side's x -0.5 goes to 0, toward 0 and not down, and the far side's 2.5 to 2
        { "half a unit left of the screen", { -0.5f, 30, 4, 3 },
            { { 0, 30, 3, 1 }, { 2, 31, 1, 1 }, { 0, 32, 3, 1 }, { 0, 31, 1, 1 } } },
        // corners in columns 5 and 7 (8.3 - 1 cut), rows 40 and 42: the whole ring, where sides as
        // fills from 5.7 (1.6 wide, so one pixel) would leave (6, 40) and (7, 42) dark
        { "fractional corners", { 5.7f, 40, 2.6f, 3 }, { { 5, 40, 3, 1 }, { 5, 42, 3, 1 }, { 5, 41, 1, 1 }, { 7, 41, 1, 1 } } },
        // a corner just short of x 1 goes down to 0 before the viewport's 40 is added (added first, it
        // would round up to 41), the far one (0.99999994 + 4 rounds to 5) to 4: a closed box of
        // columns 40 to 44 and rows 32 to 34
        { "just short of a whole unit in a viewport", { 0.99999994f, 2, 4, 3 },
            { { 40, 32, 5, 1 }, { 40, 34, 5, 1 }, { 40, 33, 1, 1 }, { 44, 33, 1, 1 } }, { 40, 30, 20, 10 } },
        // at half a pixel a unit down, the sides across are half a pixel tall and light nothing; the
        // sides down run from rows 5 and 5.5
        { "whole units under a scale of a half down", { 10, 10, 6, 9 }, { { 10, 5, 1, 4 }, { 15, 5, 1, 4 } }, {},
            { 1, 0.5f } },
    };
    std::vector<SDL_FRect> boxes;
    std::vector<SDL_Rect> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, SDL_RectEmpty(&c.viewport) ? nullptr : &c.viewport));
        ASSERT_TRUE(SDL_SetRenderScale(renderer, c.scale.x, c.scale.y));
        EXPECT_TRUE(SDL_RenderRect(renderer, &c.box)) << SDL_GetError();
        ASSERT_TRUE(SDL_SetRenderScale(renderer, 1, 1));
        ASSERT_TRUE(SDL_SetRenderViewport(renderer, nullptr));
        const Pixels got = lit(renderer);
        const Pixels want = pixelsOf(c.expected);
        EXPECT_EQ(got, want) << "lit:" << show(got) << "\nwanted:" << show(want);
        if (SDL_RectEmpty(&c.viewport) && c.scale.x == 1 && c.scale.y == 1) {
            boxes.push_back(c.box);
            all.insert(all.end(), c.expected.begin(), c.expected.end());
        }
    }
    // Those without a viewport or a scale all at once: the same pixels.
    clear(0, 0, 0);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    EXPECT_TRUE(SDL_RenderRects(renderer, boxes.data(), int(boxes.size()))) << SDL_GetError();
    const Pixels got = lit(renderer);
    EXPECT_EQ(got, pixelsOf(all)) << "lit:" << show(got);
}

// At scale 1 a translucent outline blends each pixel as often as the walk through its corners passes
// it: once around a box of 2 units or more each way, twice along a box a unit wide or tall (the walk
// goes along it and back), four times on a unit square (four sides of one pixel each); the same for
// a box whose fields are whole and one whose corners are cut to the same pixels.
TEST_F(OutlineTest, TranslucentOutlinesAtScaleOneBlendEachPixelAsOftenAsTheWalkPassesIt)
{
    struct Case {
        const char* label;
        SDL_FRect box;
        std::vector<SDL_Rect> lit;
        int passes;
    };
    const std::vector<Case> cases = {
        { "a unit wide", { 5, 5, 1, 3 }, { { 5, 5, 1, 3 } }, 2 },
        { "a unit wide, part units", { 8.5f, 5.25f, 1, 3 }, { { 8, 5, 1, 3 } }, 2 },
        { "a unit tall", { 20, 5, 3, 1 }, { { 20, 5, 3, 1 } }, 2 },
        { "a unit tall, part units", { 20.75f, 9.5f, 3, 1 }, { { 20, 9, 3, 1 } }, 2 },
        { "a unit square", { 30, 5, 1, 1 }, { { 30, 5, 1, 1 } }, 4 },
        { "a unit square, part units", { 34.2f, 5.9f, 1, 1 }, { { 34, 5, 1, 1 } }, 4 },
        { "4 by 3", { 20, 20, 4, 3 }, { { 20, 20, 4, 1 }, { 20, 22, 4, 1 }, { 20, 21, 1, 1 }, { 23, 21, 1, 1 } }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND));
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 128);
        EXPECT_TRUE(SDL_RenderRect(renderer, &c.box)) << SDL_GetError();
        ASSERT_TRUE(SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE));
        double level = 0.0; // white at 128/255 blended over black, passes times
        for (int i = 0; i < c.passes; ++i)
            level += (255.0 - level) * 128.0 / 255.0;
        SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
        ASSERT_NE(shot, nullptr) << SDL_GetError();
        const Pixels want = pixelsOf(c.lit);
        Pixels seen;
        for (int y = 0; y < shot->h; ++y) {
            for (int x = 0; x < shot->w; ++x) {
                const Rgba got = rgbAt(shot, x, y);
                if (got == kBlack)
                    continue;
                seen.insert({ x, y });
                EXPECT_NEAR(got.r, level, 2.0) << "at " << x << "," << y;
            }
        }
        SDL_DestroySurface(shot);
        EXPECT_EQ(seen, want) << "lit:" << show(seen);
    }
}

} // namespace
} // namespace TvzTest
