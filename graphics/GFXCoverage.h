// The pixels one shape covers on a renderer, decided by the kit rather than by the renderer: each
// stroke is placed on the target's output pixels as the software renderer places it under its
// scale, but never on none (a stroke under a pixel covers one), and the shape reaches the renderer
// as whole-pixel rectangles, which every renderer fills alike. So a shape lights the same pixels
// opaque and translucent, on every renderer, and stays in sight at any scale.
#pragma once

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

namespace Tolvanex::Internal {

class Coverage
{
public:
    // Between shapes the mask keeps room for this many pixels; what a larger shape made it grow
    // to is given back after it.
    static constexpr size_t kKeptMaskPixels = size_t(32) << 20;

    // Starts a shape over the output pixels [left, right) x [top, bottom) (left and top not below
    // 0), with the renderer's scale from coordinates to output pixels. With once, the pixels are
    // gathered in a mask so that each is drawn once however many strokes pass over it (a blended
    // pixel drawn twice would show it); without, the strokes' pixels are kept as they come.
    void begin(int left, int top, int right, int bottom, float scaleX, float scaleY, bool once);

    // A renderer's point: a rectangle of one coordinate unit at it. Curves are drawn point by
    // point, so at scale 1, where that rectangle is the one output pixel at the truncated
    // coordinates, the point goes there straight.
    void point(float x, float y)
    {
        if (m_unit)
            pixel(truncated(x), truncated(y));
        else
            cells(x * m_scaleX, y * m_scaleY, m_scaleX, m_scaleY);
    }
    // Every stroke below covers at least one output pixel along each axis, where the renderer would
    // light none (a fill, a side or a point under a pixel once scaled): a shape stays in sight at
    // any scale. Otherwise a stroke lights what the software renderer lights for it.

    // A filled rectangle (of a size not below 0): the output pixels of its scaled corner truncated,
    // over its scaled size truncated but at least one pixel.
    void rect(float x, float y, float w, float h) { cells(x * m_scaleX, y * m_scaleY, w * m_scaleX, h * m_scaleY); }
    // A renderer's polyline: straight segments are rectangles from the first end, over the last
    // one only for the last segment (and not there when it closes a drawn outline); slanted ones
    // the points of a Bresenham walk between the rounded ends, likewise. The arithmetic is the
    // software renderer's own, in float, so that the rectangles land on the same output pixels.
    void lines(const SDL_FPoint* points, int count);
    void line(float x1, float y1, float x2, float y2)
    {
        const SDL_FPoint ends[2] = { { x1, y1 }, { x2, y2 } };
        lines(ends, 2);
    }
    // A rectangle outline: at scale 1 the software renderer's line walk through its corners, a unit
    // in from the far ones (see walkOutline); under another scale the closed polyline through them.
    void outline(const SDL_FRect& box);

    // The covered pixels as rectangles in the target's coordinates, ready for the next shape. Under
    // a scale each rectangle is moved a quarter of an output pixel inside its corner and an eighth
    // beyond its far sides: the software renderer, which scales and truncates, and a renderer that
    // fills the pixels whose centres a rectangle holds, both land on exactly its output pixels.
    // emit(rects, count) gets them, when there are any.
    template <class Emit> void flush(Emit emit)
    {
        const std::vector<SDL_FRect>& rects = finish();
        if (!rects.empty())
            emit(rects.data(), int(rects.size()));
        trim();
    }

    // Bytes held between shapes, for the checks that a huge target's are given back.
    size_t heldBytes() const
    {
        return m_bits.capacity() * sizeof(Uint64) + m_spans.capacity() * sizeof(RowSpan)
            + m_rects.capacity() * sizeof(SDL_FRect);
    }

private:
    static long long truncated(double v)
    {
        return static_cast<long long>(std::clamp(v, -double(1LL << 40), double(1LL << 40)));
    }
    static long long rounded(float v) { return truncated(SDL_roundf(v)); }
    // The output pixels [x0, x1) x [y0, y1), cut to the box.
    void fill(long long x0, long long y0, long long x1, long long y1);
    // The output pixel (x, y): fill() for a single pixel.
    void pixel(long long x, long long y)
    {
        x -= m_left;
        y -= m_top;
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        if (!m_once) {
            add(int(x), int(y), int(x) + 1, int(y) + 1);
            return;
        }
        const int word = int(x >> 6);
        m_bits[size_t(y) * m_words + size_t(word)] |= Uint64(1) << (x & 63);
        touch(int(y), int(y) + 1, word, word);
    }
    // Rows [y0, y1) have bits set in words [first, last].
    void touch(int y0, int y1, int first, int last)
    {
        m_minY = std::min(m_minY, y0);
        m_maxY = std::max(m_maxY, y1 - 1);
        for (int y = y0; y < y1; ++y) {
            RowSpan& span = m_spans[size_t(y)];
            span.first = std::min(span.first, first);
            span.last = std::max(span.last, last);
        }
    }
    // The box's pixels [x0, x1) x [y0, y1) as a rectangle, joined to one of the last few when it
    // continues that along a row or a column.
    void add(int x0, int y0, int x1, int y1);
    // A rectangle already scaled to output pixels: corner truncated, sides truncated but at least
    // one pixel.
    void cells(float x, float y, float w, float h);
    // The software renderer's line walk, cut to the rows or columns that can reach the box along
    // its major axis; each point is a rectangle of one coordinate unit.
    void walk(long long x1, long long y1, long long x2, long long y2, bool drawLast);
    const std::vector<SDL_FRect>& finish();
    // The mask's rows as runs, equal runs of the rows below joined, and the mask cleared: each row
    // is read over the words its fills touched only, so the cost follows the pixels gathered.
    void collectMask();
    // Gives back what a shape far larger than usual made the buffers grow to.
    void trim();

    // The words of a row that hold set bits lie within [first, last]; none when first > last.
    struct RowSpan {
        int first = INT_MAX, last = -1;
    };

    // The gathered pixels, a bit each (64 a word, the lowest bit leftmost), rows of m_words words.
    // Between shapes every bit is clear and every span empty, so a shape starts without clearing.
    std::vector<Uint64> m_bits;
    std::vector<RowSpan> m_spans;
    size_t m_words = 0;
    std::vector<SDL_FRect> m_rects;
    bool m_once = false;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    bool m_unit = true; // both scales 1
    int m_minY = 0, m_maxY = -1; // the rows the mask touched
};

// The one coverage all drawing shares: drawing happens on the game's thread.
inline Coverage& coverage()
{
    static Coverage shared;
    return shared;
}

} // namespace Tolvanex::Internal
