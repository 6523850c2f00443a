// The coverage's mask: the pixels gathered for a translucent shape come back as each row's runs,
// equal runs of the rows below joined, whatever words of the mask they fall in, and nothing of one
// shape is left for the next.
#include "graphics/GFXCoverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using Tolvanex::Internal::Coverage;

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

std::string show(const std::vector<Rect>& rects)
{
    std::string text;
    for (const Rect& r : rects)
        text += " [" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x"
            + std::to_string(r.h) + "]";
    return text;
}

// The runs of every row of a grid of pixels (one byte each), each joined to the run of the row above
// when all of that row's runs are the same, as the mask gives them back.
std::vector<Rect> runsOf(const std::vector<unsigned char>& grid, int left, int top, int width, int height)
{
    std::vector<Rect> out;
    size_t open = 0;
    for (int y = 0; y < height; ++y) {
        const size_t rowStart = out.size();
        for (int x = 0; x < width;) {
            if (!grid[size_t(y) * size_t(width) + size_t(x)]) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < width && grid[size_t(y) * size_t(width) + size_t(x)])
                ++x;
            out.push_back({ left + first, top + y, x - first, 1 });
        }
        const size_t runs = out.size() - rowStart, before = rowStart - open;
        bool same = runs == before && runs > 0;
        for (size_t i = 0; same && i < runs; ++i)
            same = out[open + i].x == out[rowStart + i].x && out[open + i].w == out[rowStart + i].w;
        if (same) {
            for (size_t i = 0; i < runs; ++i)
                out[open + i].h += 1;
            out.resize(rowStart);
        } else {
            open = rowStart;
        }
    }
    return out;
}

} // namespace

TEST(GFXCoverage, TheMaskGivesBackTheRunsOfEveryRowJoinedDownward)
{
    // Shapes of random boxes (narrower and wider than a word of the mask, at any offset), each made
    // of random points and rectangles that may cross the box's edges and each other.
    std::mt19937 random(20240611);
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Coverage coverage;
    for (int shape = 0; shape < 400; ++shape) {
        const int left = between(0, 90), top = between(0, 50);
        const int width = between(1, 3) == 1 ? between(1, 70) : between(60, 330), height = between(1, 40);
        coverage.begin(left, top, left + width, top + height, 1.0f, 1.0f, true);
        std::vector<unsigned char> grid(size_t(width) * size_t(height));
        const auto mark = [&](int x0, int y0, int x1, int y1) {
            for (int y = std::max(y0, top); y < std::min(y1, top + height); ++y) {
                for (int x = std::max(x0, left); x < std::min(x1, left + width); ++x)
                    grid[size_t(y - top) * size_t(width) + size_t(x - left)] = 1;
            }
        };
        const int strokes = between(0, 30);
        for (int i = 0; i < strokes; ++i) {
            const int x = between(left - 20, left + width + 5), y = between(top - 5, top + height + 2);
            if (between(0, 2) == 0) {
                coverage.point(float(x), float(y));
                mark(x, y, x + 1, y + 1);
            } else {
                const int w = between(1, between(0, 3) == 0 ? 200 : 12), h = between(1, 6);
                coverage.rect(float(x), float(y), float(w), float(h));
                mark(x, y, x + w, y + h);
            }
        }
        std::vector<Rect> got;
        coverage.flush([&](const SDL_FRect* rects, int count) {
            for (int i = 0; i < count; ++i)
                got.push_back({ int(rects[i].x), int(rects[i].y), int(rects[i].w), int(rects[i].h) });
        });
        const std::vector<Rect> expected = runsOf(grid, left, top, width, height);
        ASSERT_EQ(got, expected) << "shape " << shape << ", box " << left << "," << top << " " << width << "x"
                                 << height << "\n got:" << show(got) << "\n expected:" << show(expected);
    }
}
