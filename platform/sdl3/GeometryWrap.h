// Textured triangles whose texture coordinates repeat the texture, drawn pixel by pixel: each covered
// pixel's centre takes its texture coordinates from the triangle's corners, wrapped by the texture's
// size, and is sampled there (nearest texel, or bilinear between texel centres), then modulated by the
// colour of the corners at that point. The work follows the pixels covered, however many times the
// texture repeats.
#pragma once
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <vector>

namespace sdl3 {

// One corner of a triangle: position in output pixels, texture coordinates (1 is one repeat of the
// texture) and colour bytes.
struct WrapCorner {
    double x = 0, y = 0;
    double u = 0, v = 0;
    Uint8 r = 255, g = 255, b = 255, a = 255;
};

// The texels a draw samples of a texture `w` by `h`, as ARGB8888: its part of `cols` x `rows` texels from
// (`left`, `top`), row after row.
struct WrapTexels {
    const Uint32* pixels = nullptr;
    int w = 0, h = 0;
    bool linear = false;
    int left = 0, top = 0, cols = 1, rows = 1;

    // The texel (x, y) of the texture, or the nearest the part holds.
    Uint32 at(int x, int y) const
    {
        return pixels[size_t(std::clamp(y - top, 0, rows - 1)) * size_t(cols) + size_t(std::clamp(x - left, 0, cols - 1))];
    }
};

// The pixels one batch of triangles covers, within `bounds` (output pixels). Triangles sharing an
// edge cover each pixel along it once (a pixel belongs to a triangle when its centre lies inside, or
// on a top or left edge), so a mesh blends every pixel once.
class WrapCanvas
{
public:
    // Starts a batch over `bounds`. The buffers stay between batches and only grow, so that drawing
    // again costs no fresh memory.
    void reset(const SDL_Rect& bounds);

    // Draws one triangle into the batch. False, with nothing drawn, when it covers a pixel the batch
    // already holds: the batch then has to go to the target before the triangle can be drawn over it.
    bool draw(const WrapTexels& texels, const WrapCorner corners[3]);

    bool empty() const { return firstRow > lastRow; }
    const SDL_Rect& bounds() const { return area; }
    // The batch's ARGB8888 pixels, bounds().w apart.
    const Uint32* pixels() const { return out.data(); }

    // Calls copy(x, y, w, h) (output pixels) for rectangles that together cover exactly the pixels of
    // the batch, rows covering the same pixels joined; stops at the first false. Empties the batch.
    template <typename Copy> bool flush(Copy copy);

    // The first and last row of the batch holding pixels (relative to bounds), first > last when none.
    int firstRow = 0, lastRow = -1;

private:
    struct Span {
        int y, first, end;  // relative to bounds
    };
    void spansOf(const WrapCorner corners[3]);
    void takeRuns();

    SDL_Rect area{};
    std::vector<Uint32> out;
    std::vector<Uint8> covered;
    std::vector<Span> spans;
    struct Run {
        int first, end;
    };
    std::vector<std::vector<Run>> runs;  // per row of the batch, at flush
};

template <typename Copy> bool WrapCanvas::flush(Copy copy)
{
    if (empty())
        return true;
    takeRuns();
    bool ok = true;
    for (int row = firstRow; row <= lastRow && ok;) {
        int next = row + 1;
        while (next <= lastRow && runs[size_t(next)].size() == runs[size_t(row)].size() &&
               std::equal(runs[size_t(next)].begin(), runs[size_t(next)].end(), runs[size_t(row)].begin(),
                   [](const Run& p, const Run& q) { return p.first == q.first && p.end == q.end; }))
            ++next;
        for (const Run& run : runs[size_t(row)]) {
            if (!(ok = copy(area.x + run.first, area.y + row, run.end - run.first, next - row)))
                break;
        }
        row = next;
    }
    firstRow = 0;
    lastRow = -1;
    return ok;
}

} // namespace sdl3
