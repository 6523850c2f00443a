#include "sdl3/GeometryWrap.h"

#include <cmath>
#include <cstring>

namespace {

// One edge of a triangle, evaluated from its ends in a fixed order whichever way the triangle walks
// it, so two triangles sharing it agree exactly on which side each pixel centre lies.
struct Edge {
    double px, py, qx, qy;
    double sign;  // +1 when the triangle walks from p to q
    bool tie;     // a centre exactly on it belongs to the triangle (a top or left edge)

    // Positive inside the triangle.
    double at(double x, double y) const { return sign * ((qx - px) * (y - py) - (qy - py) * (x - px)); }
    bool inside(double x, double y) const
    {
        const double e = at(x, y);
        return e > 0.0 || (e == 0.0 && tie);
    }
};

// The edge from a to b of a triangle whose inside lies on the left of a to b (y grows downwards:
// clockwise on the screen).
Edge edgeOf(const sdl3::WrapCorner& a, const sdl3::WrapCorner& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const bool forward = a.x < b.x || (a.x == b.x && a.y < b.y);
    Edge e;
    e.px = forward ? a.x : b.x;
    e.py = forward ? a.y : b.y;
    e.qx = forward ? b.x : a.x;
    e.qy = forward ? b.y : a.y;
    e.sign = forward ? 1.0 : -1.0;
    e.tie = dy < 0.0 || (dy == 0.0 && dx > 0.0);
    return e;
}

// A value that varies linearly over the triangle: value(x, y) = base + dx * (x - x0) + dy * (y - y0).
struct Plane {
    double base, dx, dy;
};

Plane planeOf(const sdl3::WrapCorner c[3], double f0, double f1, double f2, double area)
{
    const double ax = c[1].x - c[0].x, ay = c[1].y - c[0].y, bx = c[2].x - c[0].x, by = c[2].y - c[0].y;
    return {f0, ((f1 - f0) * by - (f2 - f0) * ay) / area, ((f2 - f0) * ax - (f1 - f0) * bx) / area};
}

// Coordinates beyond this many texels are wrapped with a division at every pixel.
constexpr double kFarTexels = 1e12;

// Wraps texel coordinates into [0, size) along a row, pixel after pixel, keeping the whole number of
// repeats already passed so that most pixels need a subtraction only.
class Wrapper
{
public:
    Wrapper(double first, double step, int size) : size(size), direct(!(std::fabs(step) < size))
    {
        if (std::fabs(first) > kFarTexels)
            direct = true;
        offset = std::floor(first / size) * size;
    }
    // `value` in [0, size).
    double wrap(double value)
    {
        double t;
        if (direct || std::fabs(value) > kFarTexels) {
            t = value - std::floor(value / size) * size;
        } else {
            t = value - offset;
            while (t >= size) {
                offset += size;
                t = value - offset;
            }
            while (t < 0.0) {
                offset -= size;
                t = value - offset;
            }
        }
        return t >= 0.0 && t < size ? t : 0.0;
    }

private:
    double size;
    bool direct;
    double offset = 0.0;
};

Uint32 channel(Uint32 pixel, int shift)
{
    return (pixel >> shift) & 0xFFu;
}

// Bilinear between the four texels around (x0, y0), (x1, y1), weighted by fx and fy.
Uint32 blend4(const sdl3::WrapTexels& t, int x0, int y0, int x1, int y1, double fx, double fy)
{
    const Uint32 p00 = t.at(x0, y0), p10 = t.at(x1, y0), p01 = t.at(x0, y1), p11 = t.at(x1, y1);
    const double w00 = (1.0 - fx) * (1.0 - fy), w10 = fx * (1.0 - fy), w01 = (1.0 - fx) * fy, w11 = fx * fy;
    Uint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double c = channel(p00, shift) * w00 + channel(p10, shift) * w10 + channel(p01, shift) * w01 +
                         channel(p11, shift) * w11;
        out |= Uint32(std::min(255.0, c + 0.5)) << shift;
    }
    return out;
}

Uint8 byteOf(double value)
{
    return Uint8(std::clamp(value, 0.0, 255.0) + 0.5);
}

} // namespace

namespace sdl3 {

void WrapCanvas::reset(const SDL_Rect& bounds)
{
    if (!empty())  // a batch left unsent: its pixels are forgotten
        std::fill(covered.begin(), covered.end(), Uint8(0));
    firstRow = 0;
    lastRow = -1;
    // Grown before the area is taken, each on its own: memory that runs out leaves a canvas whose
    // buffers fit its area, for the next batch to grow.
    area = SDL_Rect{};
    const size_t size = size_t(bounds.w) * size_t(bounds.h);
    if (out.size() < size)
        out.resize(size);
    if (covered.size() < size)
        covered.resize(size, 0u);
    if (runs.size() < size_t(bounds.h))
        runs.resize(size_t(bounds.h));
    area = bounds;
}

void WrapCanvas::spansOf(const WrapCorner c[3])
{
    spans.clear();
    Edge edges[3] = {edgeOf(c[0], c[1]), edgeOf(c[1], c[2]), edgeOf(c[2], c[0])};
    const double top = std::min({c[0].y, c[1].y, c[2].y}), bottom = std::max({c[0].y, c[1].y, c[2].y});
    const double left = std::min({c[0].x, c[1].x, c[2].x}), right = std::max({c[0].x, c[1].x, c[2].x});
    // Rows and columns whose centres may lie inside, within bounds.
    const double firstRowD = std::max(double(area.y), std::floor(top - 0.5));
    const double endRowD = std::min(double(area.y) + area.h, std::ceil(bottom - 0.5) + 1.0);
    const double firstColD = std::max(double(area.x), std::floor(left - 0.5));
    const double endColD = std::min(double(area.x) + area.w, std::ceil(right - 0.5) + 1.0);
    if (!(firstRowD < endRowD) || !(firstColD < endColD))
        return;
    const int rowFrom = int(firstRowD), rowTo = int(endRowD), colFrom = int(firstColD), colTo = int(endColD);
    for (int y = rowFrom; y < rowTo; ++y) {
        const double yc = y + 0.5;
        int first = colFrom, end = colTo;
        for (const Edge& e : edges) {
            const double slope = -e.sign * (e.qy - e.py);  // the edge value's change per pixel along x
            if (slope == 0.0) {
                if (!e.inside(0.0, yc))
                    end = first;
                continue;
            }
            // Where the edge crosses the row, then the pixels around it checked exactly.
            const double cross = e.px + (e.qx - e.px) * (yc - e.py) / (e.qy - e.py);
            const double at = std::clamp(std::floor(cross - 0.5), double(colFrom) - 2.0, double(colTo) + 1.0);
            int k = int(at) - 1;
            if (slope > 0.0) {  // inside from some column on
                while (k < colTo && !e.inside(k + 0.5, yc))
                    ++k;
                while (k > colFrom && e.inside(k - 0.5, yc))
                    --k;
                first = std::max(first, k);
            } else {  // inside up to some column
                while (k >= colFrom && !e.inside(k + 0.5, yc))
                    --k;
                while (k + 1 < colTo && e.inside(k + 1.5, yc))
                    ++k;
                end = std::min(end, k + 1);
            }
            if (first >= end)
                break;
        }
        if (first < end)
            spans.push_back({y - area.y, first - area.x, end - area.x});
    }
}

bool WrapCanvas::draw(const WrapTexels& t, const WrapCorner corners[3])
{
    WrapCorner c[3] = {corners[0], corners[1], corners[2]};
    double area2 = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
    if (!(area2 != 0.0) || !std::isfinite(area2) || t.w <= 0 || t.h <= 0)
        return true;  // covers no pixel
    if (area2 < 0.0) {
        std::swap(c[1], c[2]);
        area2 = -area2;
    }
    spansOf(c);
    for (const Span& s : spans) {
        const Uint8* row = covered.data() + size_t(s.y) * size_t(area.w);
        if (std::memchr(row + s.first, 1, size_t(s.end - s.first)))
            return false;
    }
    const Plane u = planeOf(c, c[0].u * t.w, c[1].u * t.w, c[2].u * t.w, area2);
    const Plane v = planeOf(c, c[0].v * t.h, c[1].v * t.h, c[2].v * t.h, area2);
    const bool uniform = c[0].r == c[1].r && c[0].r == c[2].r && c[0].g == c[1].g && c[0].g == c[2].g &&
                         c[0].b == c[1].b && c[0].b == c[2].b && c[0].a == c[1].a && c[0].a == c[2].a;
    const bool white = uniform && c[0].r == 255 && c[0].g == 255 && c[0].b == 255 && c[0].a == 255;
    const Plane red = planeOf(c, c[0].r, c[1].r, c[2].r, area2);
    const Plane green = planeOf(c, c[0].g, c[1].g, c[2].g, area2);
    const Plane blue = planeOf(c, c[0].b, c[1].b, c[2].b, area2);
    const Plane alpha = planeOf(c, c[0].a, c[1].a, c[2].a, area2);
    const bool whole = t.left == 0 && t.top == 0 && t.cols == t.w && t.rows == t.h;  // indexed directly
    const double shift = t.linear ? 0.5 : 0.0;  // bilinear weighs the texel centres around the point
    // Nearest texels at least two pixels wide along a row are found run by run, not pixel by pixel.
    const bool byRuns = !t.linear && std::fabs(u.dx) < 0.5 && std::fabs(v.dx) < 0.5;
    // Where u does not change down the rows nor v along them and the colour is one, a row over the
    // same texel row as the row above it repeats that row's pixels where both are covered.
    const bool rowsRepeat = byRuns && uniform && u.dy == 0.0 && v.dx == 0.0;
    int aboveY = -2, aboveFirst = 0, aboveEnd = 0;
    double aboveTexelV = 0.0;
    const auto modulated = [&](Uint32 texel, Uint32 mr, Uint32 mg, Uint32 mb, Uint32 ma) {
        return (channel(texel, 24) * ma / 255u) << 24 | (channel(texel, 16) * mr / 255u) << 16 |
               (channel(texel, 8) * mg / 255u) << 8 | (channel(texel, 0) * mb / 255u);
    };
    const auto shade = [&](Uint32 texel, double x, double yc) {
        if (white)
            return texel;
        if (uniform)
            return modulated(texel, c[0].r, c[0].g, c[0].b, c[0].a);
        return modulated(texel, byteOf(red.base + red.dx * x + red.dy * yc),
            byteOf(green.base + green.dx * x + green.dy * yc), byteOf(blue.base + blue.dx * x + blue.dy * yc),
            byteOf(alpha.base + alpha.dx * x + alpha.dy * yc));
    };
    for (const Span& s : spans) {
        const double yc = area.y + s.y + 0.5 - c[0].y;
        const double x0 = area.x + s.first + 0.5 - c[0].x;
        const double rowU = u.base + u.dy * yc - shift, rowV = v.base + v.dy * yc - shift;
        Uint32* dst = out.data() + size_t(s.y) * size_t(area.w);
        const double lastX = area.x + s.end - 0.5 - c[0].x;
        if (byRuns && std::fabs(rowU + u.dx * x0) < kFarTexels && std::fabs(rowU + u.dx * lastX) < kFarTexels &&
            std::fabs(rowV + v.dx * x0) < kFarTexels && std::fabs(rowV + v.dx * lastX) < kFarTexels) {
            const double toX = area.x + 0.5 - c[0].x;  // pixel i lies at i + toX
            const auto texelU = [&](int i) { return std::floor(rowU + u.dx * (i + toX)); };
            const auto texelV = [&](int i) { return std::floor(rowV + v.dx * (i + toX)); };
            // The pixels from `from` to `to`, texel run after texel run.
            const auto drawRuns = [&](int from, int to) {
                // The first pixel from i on whose texel along one axis differs from `now`.
                const auto runEnd = [&](int i, double now, double base, double step, auto texelAt) {
                    if (step == 0.0)
                        return to;
                    const double limit = step > 0.0 ? now + 1.0 : now;  // where the next texel starts
                    const double guess = std::ceil((limit - base) / step - toX);
                    int j = int(std::clamp(guess, double(i + 1), double(to)));
                    while (j > i + 1 && texelAt(j - 1) != now)
                        --j;
                    while (j < to && texelAt(j) == now)
                        ++j;
                    return j;
                };
                for (int i = from; i < to;) {
                    const double nowU = texelU(i), nowV = texelV(i);
                    const int end = std::min(runEnd(i, nowU, rowU, u.dx, texelU), runEnd(i, nowV, rowV, v.dx, texelV));
                    const int tx = int(nowU - std::floor(nowU / t.w) * t.w), ty = int(nowV - std::floor(nowV / t.h) * t.h);
                    const Uint32 texel = t.at(tx, ty);
                    if (uniform) {
                        std::fill(dst + i, dst + end, shade(texel, 0.0, 0.0));
                    } else {
                        for (int k = i; k < end; ++k)
                            dst[k] = shade(texel, k + toX, yc);
                    }
                    i = end;
                }
            };
            const double rowTexelV = std::floor(rowV);
            const int sameFirst = std::max(s.first, aboveFirst), sameEnd = std::min(s.end, aboveEnd);
            if (rowsRepeat && s.y == aboveY + 1 && rowTexelV == aboveTexelV && sameFirst < sameEnd) {
                std::memcpy(dst + sameFirst, dst - size_t(area.w) + size_t(sameFirst), size_t(sameEnd - sameFirst) * 4u);
                drawRuns(s.first, sameFirst);
                drawRuns(sameEnd, s.end);
            } else {
                drawRuns(s.first, s.end);
            }
            aboveY = s.y;
            aboveFirst = s.first;
            aboveEnd = s.end;
            aboveTexelV = rowTexelV;
            std::memset(covered.data() + size_t(s.y) * size_t(area.w) + size_t(s.first), 1, size_t(s.end - s.first));
            if (empty()) {
                firstRow = lastRow = s.y;
            } else {
                firstRow = std::min(firstRow, s.y);
                lastRow = std::max(lastRow, s.y);
            }
            continue;
        }
        aboveY = -2;  // drawn otherwise: never repeated
        Wrapper wrapU(rowU + u.dx * x0, u.dx, t.w), wrapV(rowV + v.dx * x0, v.dx, t.h);
        for (int i = s.first; i < s.end; ++i) {
            const double x = area.x + i + 0.5 - c[0].x;
            const double tu = wrapU.wrap(rowU + u.dx * x), tv = wrapV.wrap(rowV + v.dx * x);
            Uint32 texel;
            if (!t.linear) {
                texel = whole ? t.pixels[size_t(std::min(int(tv), t.h - 1)) * size_t(t.w) + size_t(std::min(int(tu), t.w - 1))]
                              : t.at(int(tu), int(tv));
            } else {
                const int tx = std::min(int(tu), t.w - 1), ty = std::min(int(tv), t.h - 1);
                texel = blend4(t, tx, ty, tx + 1 < t.w ? tx + 1 : 0, ty + 1 < t.h ? ty + 1 : 0, tu - tx, tv - ty);
            }
            dst[i] = shade(texel, x, yc);
        }
        std::memset(covered.data() + size_t(s.y) * size_t(area.w) + size_t(s.first), 1, size_t(s.end - s.first));
        if (empty()) {
            firstRow = lastRow = s.y;
        } else {
            firstRow = std::min(firstRow, s.y);
            lastRow = std::max(lastRow, s.y);
        }
    }
    return true;
}

void WrapCanvas::takeRuns()
{
    for (int row = firstRow; row <= lastRow; ++row) {
        std::vector<Run>& list = runs[size_t(row)];
        list.clear();
        Uint8* mask = covered.data() + size_t(row) * size_t(area.w);
        for (int x = 0; x < area.w;) {
            const void* hit = std::memchr(mask + x, 1, size_t(area.w - x));
            if (!hit)
                break;
            const int first = int(static_cast<const Uint8*>(hit) - mask);
            const void* gap = std::memchr(mask + first, 0, size_t(area.w - first));
            const int end = gap ? int(static_cast<const Uint8*>(gap) - mask) : area.w;
            list.push_back({first, end});
            std::memset(mask + first, 0, size_t(end - first));
            x = end;
        }
    }
}

} // namespace sdl3
