// Where a shape's strokes land on a renderer's output pixels, and the rectangles that draw them.
#include "graphics/GFXCoverage.h"

#include "TvzOutlineWalk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace Tolvanex::Internal {

namespace {

// Between shapes the rectangles keep up to this many, enough for shapes over a large screen; what a
// huge render target made them grow to beyond it is given back after its shape, as the mask's is.
constexpr size_t kKeptRects = size_t(1) << 16;

// A curve's points come a pixel at a time from each of its arms in turn (up to eight, one per
// octant): a point may continue the rectangle of its arm this many rectangles back.
constexpr size_t kJoinable = 8;

} // namespace

void Coverage::begin(int left, int top, int right, int bottom, float scaleX, float scaleY, bool once)
{
    m_left = left;
    m_top = top;
    m_width = std::max(0, right - left);
    m_height = std::max(0, bottom - top);
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_unit = scaleX == 1.0f && scaleY == 1.0f;
    m_once = once;
    m_rects.clear();
    if (once) {
        // New words and spans start clear, and those kept are clear: no clearing here.
        m_words = (size_t(m_width) + 63) / 64;
        const size_t size = m_words * size_t(m_height);
        if (m_bits.size() < size)
            m_bits.resize(size);
        if (m_spans.size() < size_t(m_height))
            m_spans.resize(size_t(m_height));
    }
    m_minY = m_height;
    m_maxY = -1;
}

void Coverage::lines(const SDL_FPoint* points, int count)
{
    const float sx = m_scaleX, sy = m_scaleY;
    bool drewLine = false;
    for (int i = 0; i + 1 < count; ++i) {
        const SDL_FPoint a = points[i], b = points[i + 1];
        const bool sameX = a.x == b.x, sameY = a.y == b.y;
        bool drawLast = false;
        if (i == count - 2)
            drawLast = !drewLine || b.x != points[0].x || b.y != points[0].y;
        else if (sameX && sameY)
            continue;
        const float last = drawLast ? 1.0f : 0.0f;
        if (sameX) {
            const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
            float y = top * sy;
            if (!drawLast && b.y < a.y)
                y += sy;
            cells(a.x * sx, y, sx, (bottom - top + last) * sy);
        } else if (sameY) {
            const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
            float x = left * sx;
            if (!drawLast && b.x < a.x)
                x += sx;
            cells(x, a.y * sy, (right - left + last) * sx, sy);
        } else {
            walk(rounded(a.x), rounded(a.y), rounded(b.x), rounded(b.y), drawLast);
        }
        drewLine = true;
    }
}

void Coverage::outline(const SDL_FRect& box)
{
    if (m_unit) {
        walkOutline(box, [this](int x, int y, int w, int h) { fill(x, y, (long long)x + w, (long long)y + h); });
        return;
    }
    const float right = box.x + box.w - 1.0f, bottom = box.y + box.h - 1.0f;
    const SDL_FPoint corners[5] = { { box.x, box.y }, { right, box.y }, { right, bottom }, { box.x, bottom },
        { box.x, box.y } };
    lines(corners, 5);
}

const std::vector<SDL_FRect>& Coverage::finish()
{
    if (m_once)
        collectMask();
    if (!m_unit) {
        for (SDL_FRect& r : m_rects)
            r = { (r.x + 0.25f) / m_scaleX, (r.y + 0.25f) / m_scaleY, (r.w + 0.125f) / m_scaleX,
                (r.h + 0.125f) / m_scaleY };
    }
    m_minY = m_height;
    m_maxY = -1;
    return m_rects;
}

void Coverage::collectMask()
{
    std::vector<SDL_FRect>& out = m_rects;
    out.clear();
    size_t open = 0; // out[open..] are the runs of the row before
    for (int y = m_minY; y <= m_maxY; ++y) {
        const size_t rowStart = out.size();
        RowSpan& span = m_spans[size_t(y)];
        Uint64* row = &m_bits[size_t(y) * m_words];
        int runStart = -1; // where the run that reaches the word being read began
        const auto endRun = [&](int end) {
            out.push_back({ float(m_left + runStart), float(m_top + y), float(end - runStart), 1.0f });
            runStart = -1;
        };
        for (int word = span.first; word <= span.last; ++word) {
            // Inside a run the word is read for its clear bits, outside for its set ones.
            Uint64 bits = runStart < 0 ? row[word] : ~row[word];
            row[word] = 0;
            const int base = word << 6;
            // Alternately the next set bit (a run starts) and the next clear one (it ends).
            for (;;) {
                if (runStart < 0) {
                    if (bits == 0)
                        break;
                    const int at = std::countr_zero(bits);
                    runStart = base + at;
                    bits = ~bits & (~Uint64(0) << at); // from here on, the clear bits
                } else {
                    if (bits == 0)
                        break; // the run goes on into the next word
                    const int at = std::countr_zero(bits);
                    endRun(base + at);
                    bits = ~bits & (~Uint64(0) << at); // the set bits again
                }
            }
            // A run that reaches the last word's end ends there: the word after it is clear.
            if (runStart >= 0 && word == span.last)
                endRun((word + 1) << 6);
        }
        span = RowSpan {};
        // The same runs as the row before: those grow by this row.
        const size_t runs = out.size() - rowStart, before = rowStart - open;
        bool same = runs == before && runs > 0;
        for (size_t i = 0; same && i < runs; ++i)
            same = out[open + i].x == out[rowStart + i].x && out[open + i].w == out[rowStart + i].w;
        if (same) {
            for (size_t i = 0; i < runs; ++i)
                out[open + i].h += 1.0f;
            out.resize(rowStart);
        } else {
            open = rowStart;
        }
    }
}

void Coverage::trim()
{
    // The mask is all clear here: the shape's rows were cleared as they were read.
    if (m_bits.capacity() * 64 > kKeptMaskPixels) {
        std::vector<Uint64>().swap(m_bits);
        std::vector<RowSpan>().swap(m_spans);
    }
    if (m_rects.capacity() > kKeptRects)
        std::vector<SDL_FRect>().swap(m_rects);
}

void Coverage::fill(long long x0, long long y0, long long x1, long long y1)
{
    x0 = std::max(x0 - m_left, 0LL);
    x1 = std::min(x1 - m_left, (long long)m_width);
    y0 = std::max(y0 - m_top, 0LL);
    y1 = std::min(y1 - m_top, (long long)m_height);
    if (x0 >= x1 || y0 >= y1)
        return;
    if (!m_once) {
        add(int(x0), int(y0), int(x1), int(y1));
        return;
    }
    const int first = int(x0 >> 6), last = int((x1 - 1) >> 6);
    const Uint64 head = ~Uint64(0) << (x0 & 63), tail = ~Uint64(0) >> (63 - ((x1 - 1) & 63));
    for (long long y = y0; y < y1; ++y) {
        Uint64* row = &m_bits[size_t(y) * m_words];
        if (first == last) {
            row[first] |= head & tail;
        } else {
            row[first] |= head;
            std::fill(row + first + 1, row + last, ~Uint64(0));
            row[last] |= tail;
        }
    }
    touch(int(y0), int(y1), first, last);
}

void Coverage::add(int x0, int y0, int x1, int y1)
{
    // The rectangles are whole pixels, exact in float: comparing them is exact too. Two that
    // meet along a whole side cover no pixel twice, so the joined one lights the same pixels.
    const float left = float(m_left + x0), top = float(m_top + y0);
    const float right = float(m_left + x1), bottom = float(m_top + y1);
    // A span [start, start + size) grows by [low, high) when that follows or precedes it.
    const auto joins = [](float& start, float& size, float low, float high) {
        if (start + size == low) {
            size = high - start;
            return true;
        }
        if (start == high) {
            size += high - low;
            start = low;
            return true;
        }
        return false;
    };
    const size_t count = m_rects.size(), oldest = count > kJoinable ? count - kJoinable : 0;
    for (size_t i = count; i-- > oldest;) {
        SDL_FRect& r = m_rects[i];
        const bool sameColumns = r.x == left && r.x + r.w == right, sameRows = r.y == top && r.y + r.h == bottom;
        if ((sameColumns && joins(r.y, r.h, top, bottom)) || (sameRows && joins(r.x, r.w, left, right)))
            return;
    }
    m_rects.push_back({ left, top, right - left, bottom - top });
}

void Coverage::cells(float x, float y, float w, float h)
{
    const long long px = truncated(x), py = truncated(y);
    fill(px, py, px + std::max(truncated(w), 1LL), py + std::max(truncated(h), 1LL));
}

void Coverage::walk(long long x1, long long y1, long long x2, long long y2, bool drawLast)
{
    const long long dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
    const bool alongX = dx >= dy;
    const long long major = alongX ? dx : dy, minor = alongX ? dy : dx;
    const long long majorStep = (alongX ? x2 < x1 : y2 < y1) ? -1 : 1;
    const long long minorStep = (alongX ? y2 < y1 : x2 < x1) ? -1 : 1;
    const long long majorStart = alongX ? x1 : y1, minorStart = alongX ? y1 : x1;
    const long long count = major + (drawLast ? 1 : 0);
    // The coordinates along an axis whose points can reach into the box. A point covers from its
    // truncated output pixel on, at least one pixel wide: those up to a pixel and a point's width
    // before the box's first pixel (truncated toward 0, below 1/scale coordinates left of it under
    // a small scale) may still reach into it.
    const auto reaching = [](double scale, double boxLow, double boxSize, long long& low, long long& high) {
        const double reach = std::max(1.0, std::floor(scale)) + 1.0;
        low = truncated(std::floor((boxLow - reach) / scale)) - 1;
        high = truncated(std::ceil((boxLow + boxSize + 1.0) / scale)) + 1;
    };
    long long low = 0, high = 0, acrossLow = 0, acrossHigh = 0;
    reaching(alongX ? m_scaleX : m_scaleY, alongX ? m_left : m_top, alongX ? m_width : m_height, low, high);
    reaching(alongX ? m_scaleY : m_scaleX, alongX ? m_top : m_left, alongX ? m_height : m_width, acrossLow, acrossHigh);
    long long first = majorStep > 0 ? low - majorStart : majorStart - high;
    long long last = majorStep > 0 ? high - majorStart : majorStart - low;
    // After n steps the walk has taken floor((2 minor n + major) / (2 major)) minor steps, so it
    // has taken t or more from step ceil((2 major t - major) / (2 minor)) on: the steps whose
    // minor coordinate cannot reach the box are skipped too.
    const long long takenLow = minorStep > 0 ? acrossLow - minorStart : minorStart - acrossHigh;
    const long long takenHigh = minorStep > 0 ? acrossHigh - minorStart : minorStart - acrossLow;
    if (takenLow > minor || takenHigh < 0)
        return;
    const auto firstTaking = [&](long long t) {
        const long long num = 2 * major * t - major, den = 2 * minor;
        return num > 0 ? (num + den - 1) / den : -(-num / den);
    };
    if (minor > 0) {
        first = std::max(first, firstTaking(std::max(takenLow, 0LL)));
        last = std::min(last, firstTaking(std::min(takenHigh, minor) + 1) - 1);
    }
    first = std::max(0LL, first);
    last = std::min(count - 1, last);
    if (first > last)
        return;
    long long n = first;
    long long taken = major > 0 ? (2 * minor * n + major) / (2 * major) : 0;
    if (m_unit) {
        // At scale 1 the points that share a row (or column) are one rectangle: those that have
        // taken the same minor steps, up to the step that takes the next one.
        while (n <= last) {
            const long long end = minor > 0 ? std::min(last, firstTaking(taken + 1) - 1) : last;
            const long long a = majorStart + majorStep * n, b = majorStart + majorStep * end;
            const long long across = minorStart + minorStep * taken;
            if (alongX)
                fill(std::min(a, b), across, std::max(a, b) + 1, across + 1);
            else
                fill(across, std::min(a, b), across + 1, std::max(a, b) + 1);
            n = end + 1;
            ++taken;
        }
        return;
    }
    // Under a scale each point is its rectangle of one coordinate unit.
    long long d = 2 * minor * (n + 1) - major - 2 * major * taken;
    for (; n <= last; ++n) {
        const long long along = majorStart + majorStep * n, across = minorStart + minorStep * taken;
        if (alongX)
            point(float(along), float(across));
        else
            point(float(across), float(along));
        if (d < 0) {
            d += 2 * minor;
        } else {
            d += 2 * (minor - major);
            ++taken;
        }
    }
}

} // namespace Tolvanex::Internal
