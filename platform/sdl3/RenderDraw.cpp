// Drawing through an SDL3 renderer: colours, primitives, geometry and textures with float source
// rectangles.
#include "sdl3/RenderPrivate.h"
#include "sdl3/SurfacePrivate.h"
#include "sdl3/MapCopy.h"
#include "sdl3/GeometryWrap.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_render.h>

#include "TvzOutlineWalk.h"
#include "TvzSaturate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kWholePixelEpsilon = 1e-4f;

bool isWhole(float value)
{
    return std::fabs(value - std::round(value)) < kWholePixelEpsilon;
}

Uint8 toByte(float value)
{
    return Uint8(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Checks the renderer and brings SDL2's view up to date.
bool ready(SDL_Renderer* renderer)
{
    return sdl3::liveRenderer(renderer) && sdl3::prepareToDraw(renderer);
}

bool result(int sdl2Result)
{
    return sdl2Result == 0 || sdl3::setErrorFromSdl2();
}

// SDL2 turns a float rectangle into int pixels (truncating, after its scale) and clips those: a
// rectangle reaching past the int range gives undefined values, so a fill covering the screen from
// far away shows nothing. A rectangle reaching further than this many output pixels past the render
// area is cut in float first, as SDL3 clips it; nearer ones go to SDL2 exactly as they are.
constexpr double kFarPixels = double(1 << 20);
// Where a far rectangle's cut edges go, in output pixels: just outside the render area, out of sight
// whatever SDL2 rounds.
constexpr double kCutMargin = 2.0;

// One axis of cutFar, in render coordinates: [lo, hi) cut to kCutMargin pixels around [0, size) when
// either end lies more than kFarPixels pixels outside it. False when nothing of it is left to show.
bool cutAxis(double& lo, double& hi, double size, double scale)
{
    const double far = kFarPixels / scale;
    if (lo >= -far && hi >= -far && lo <= size + far && hi <= size + far)
        return true;
    const double low = -kCutMargin / scale, high = size + kCutMargin / scale;
    if (hi < lo) { // a negative size covers [hi, lo), and stays negative
        hi = std::max(hi, low);
        lo = std::min(lo, high);
        return lo > hi;
    }
    lo = std::max(lo, low);
    hi = std::min(hi, high);
    return hi > lo;
}

// A rectangle as SDL2 can take it: unchanged unless it reaches far past the render area, then cut
// there in float. False when it shows nothing (also when a field is no number).
bool cutFar(const sdl3::DrawArea& area, SDL_FRect& rect)
{
    if (area.near(rect))
        return true;
    if (!(rect.x == rect.x && rect.y == rect.y && rect.w == rect.w && rect.h == rect.h))
        return false;
    double left = rect.x, right = double(rect.x) + double(rect.w);
    double top = rect.y, bottom = double(rect.y) + double(rect.h);
    if (!cutAxis(left, right, area.w, area.scaleX) || !cutAxis(top, bottom, area.h, area.scaleY))
        return false;
    if (left != double(rect.x) || right != double(rect.x) + double(rect.w))
        rect = SDL_FRect{float(left), rect.y, float(right - left), rect.h};
    if (top != double(rect.y) || bottom != double(rect.y) + double(rect.h))
        rect = SDL_FRect{rect.x, float(top), rect.w, float(bottom - top)};
    return true;
}

// SDL3's software renderer fills whole output pixels: along each axis, after the scale, the position
// and the size are truncated toward 0 each on its own; a negative size then reaches back from the
// position, over [x + w, x), and a size that truncates to 0 fills nothing. The viewport's corner is
// added after that, as whole pixels, and its edges clip. SDL2's widens every fill to at least one
// pixel at its position; where a fill's scaled size is a pixel or more, both fill the same pixels.

// The pixels [first, first + count) from the viewport's corner that SDL3 fills along one axis for a
// fill at `start` of `size`, both scaled (SDL2's values). False when it fills none.
bool filledSpan(float start, float size, int& first, int& count)
{
    first = int(start);
    count = int(size);
    if (count < 0) {
        first += count;
        count = -count;
    }
    return count > 0;
}

// A position and size in render coordinates that SDL2, scaling by `scale` and truncating, turns into
// [first, first + count): half a pixel inside each truncation, so that float rounding cannot move it.
void spanAsFill(int first, int count, float scale, float& start, float& size)
{
    start = (float(first) + (first >= 0 ? 0.5f : -0.5f)) / scale;
    size = (float(count) + 0.5f) / scale;
}

// A fill near the render area that is under a pixel or negative along an axis, made one that SDL2's
// software renderer fills as SDL3's does. False when it fills nothing.
bool asSoftwareFill(const sdl3::DrawArea& area, SDL_FRect& rect)
{
    const auto mend = [](float& start, float& size, float scale) {
        int first = 0, count = 0;
        if (size * scale >= 1.0f)
            return true; // SDL2 fills it as it is
        if (!filledSpan(start * scale, size * scale, first, count))
            return false;
        spanAsFill(first, count, scale, start, size);
        return true;
    };
    return mend(rect.x, rect.w, area.fillScaleX) && mend(rect.y, rect.h, area.fillScaleY);
}

// A fill SDL2 takes as it is: near the render area and, on the software renderer, at least a pixel
// each way.
inline bool plainFill(const SDL_Renderer* renderer, const SDL_FRect& rect)
{
    return renderer->area.near(rect) && (!renderer->software || renderer->area.wholeFill(rect));
}

// Whether SDL2's scale is 1 both ways: a unit is an output pixel.
inline bool unitScale(const sdl3::DrawArea& area)
{
    return area.fillScaleX == 1.0f && area.fillScaleY == 1.0f;
}

// Whether every field of a rectangle near the render area is a whole number.
inline bool wholeUnits(const SDL_FRect& r)
{
    return float(int(r.x)) == r.x && float(int(r.y)) == r.y && float(int(r.w)) == r.w && float(int(r.h)) == r.h;
}

// An outline SDL2 takes as it is: near the render area and, on the software renderer under the point
// line method, lit as SDL3 lights it. At scale 1 that is the line walk through its corners (see
// walkOutline), whose pixels SDL2's sides from the first end light alike where every field is whole,
// and blend alike unless the box is a unit wide or tall: then the walk passes each of its pixels
// twice (a unit square four times) where SDL2 skips its sides of one pixel; at other scales every side the line walk makes (see outlineAsFills) must be a pixel or more each
// way once scaled, so that SDL2's widening of its side fills never applies. Most outlines in a game
// are so.
inline bool plainOutline(const SDL_Renderer* renderer, const SDL_FRect& box)
{
    const sdl3::DrawArea& area = renderer->area;
    if (!area.near(box))
        return false;
    if (!renderer->software || !renderer->pointLines)
        return true;
    if (unitScale(area))
        return wholeUnits(box) && box.w != 1.0f && box.h != 1.0f;
    const float across = std::fabs(box.x + box.w - 1.0f - box.x), down = std::fabs(box.y + box.h - 1.0f - box.y);
    return area.fillScaleX >= 1.0f && area.fillScaleY >= 1.0f && across * area.fillScaleX >= 1.0f
        && down * area.fillScaleY >= 1.0f;
}

// One fill (null: the render area) that SDL2 would not fill as it is: cut to the render area when far
// from it, and on the software renderer made as SDL3 fills it.
[[gnu::noinline]] bool drawOtherFill(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    SDL_FRect r = rect ? *rect : sdl3::renderArea(renderer);
    if (!cutFar(renderer->area, r) || (renderer->software && !asSoftwareFill(renderer->area, r)))
        return true;
    return result(sdl2::SDL_RenderFillRectF(renderer->native, sdl3::toSdl2(&r)));
}

// Hands a list of rects to SDL2 through draw: as it is when SDL2 takes every one as it is (plain, most
// draws), else the others made as SDL2 can take them by mend, those showing nothing left out.
template <typename Plain, typename Mend, typename Draw>
bool drawList(const SDL_FRect* rects, int count, Plain plain, Mend mend, Draw draw)
{
    int i = 0;
    while (i < count && plain(rects[i]))
        ++i;
    if (i == count)
        return count == 0 || result(draw(sdl3::toSdl2(rects), count));
    std::vector<SDL_FRect> kept(rects, rects + i);
    for (; i < count; ++i) {
        SDL_FRect r = rects[i];
        if (mend(r))
            kept.push_back(r);
    }
    return kept.empty() || result(draw(sdl3::toSdl2(kept.data()), int(kept.size())));
}

// Hands fills to SDL2: as they are when SDL2 takes all of them so, else the others cut or mended as
// drawOtherFill does.
bool drawFills(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    const sdl3::DrawArea& area = renderer->area;
    const auto draw
        = [renderer](const sdl2::SDL_FRect* r, int n) { return sdl2::SDL_RenderFillRectsF(renderer->native, r, n); };
    if (renderer->software) { // one test of the renderer for the whole list
        return drawList(
            rects, count, [&area](const SDL_FRect& r) { return area.near(r) && area.wholeFill(r); },
            [&area](SDL_FRect& r) { return cutFar(area, r) && asSoftwareFill(area, r); }, draw);
    }
    return drawList(
        rects, count, [&area](const SDL_FRect& r) { return area.near(r); },
        [&area](SDL_FRect& r) { return cutFar(area, r); }, draw);
}

// The sides of an outline as SDL's point line method makes them: the closed polyline through its
// corners, a unit in from its far ones, each straight segment a fill from its first end in output
// pixels (over its last end only on the last segment, which closes the outline and so does not),
// with SDL2's own float arithmetic. Each side then takes the pixels SDL3's software fill gives it, as
// a fill SDL2 lands there. Appends to `out`.
void outlineAsFills(const sdl3::DrawArea& area, const SDL_FRect& box, std::vector<sdl2::SDL_FRect>& out)
{
    const float right = box.x + box.w - 1.0f, bottom = box.y + box.h - 1.0f;
    const SDL_FPoint corners[5]
        = { { box.x, box.y }, { right, box.y }, { right, bottom }, { box.x, bottom }, { box.x, box.y } };
    const float sx = area.fillScaleX, sy = area.fillScaleY;
    bool drewLine = false;
    for (int i = 0; i < 4; ++i) {
        const SDL_FPoint a = corners[i], b = corners[i + 1];
        const bool sameX = a.x == b.x, sameY = a.y == b.y;
        const bool drawLast = i == 3 && !drewLine;
        if (i < 3 && sameX && sameY)
            continue;
        const float last = drawLast ? 1.0f : 0.0f;
        SDL_FRect side {};
        if (sameX) {
            const float top = std::min(a.y, b.y);
            side = { a.x * sx, top * sy, sx, (std::max(a.y, b.y) - top + last) * sy };
            if (!drawLast && b.y < a.y)
                side.y += sy;
        } else {
            const float left = std::min(a.x, b.x);
            side = { left * sx, a.y * sy, (std::max(a.x, b.x) - left + last) * sx, sy };
            if (!drawLast && b.x < a.x)
                side.x += sx;
        }
        drewLine = true;
        int firstX = 0, countX = 0, firstY = 0, countY = 0;
        if (!filledSpan(side.x, side.w, firstX, countX) || !filledSpan(side.y, side.h, firstY, countY))
            continue;
        sdl2::SDL_FRect fill {};
        spanAsFill(firstX, countX, sx, fill.x, fill.w);
        spanAsFill(firstY, countY, sy, fill.y, fill.h);
        out.push_back(fill);
    }
}

// Outlines (null: the render area's) on the software renderer under the point line method, which
// SDL2 would light its own way: as SDL3 lights them, in one call of fills. At scale 1 SDL3's
// software renderer walks an outline as lines, whatever SDL's line method, and lights the pixels of
// walkOutline (whole pixels from the viewport's corner, which SDL2's fills at scale 1 land on
// exactly); at other scales it fills the sides of the line method's polyline. Far ones are cut to
// the render area first.
bool drawSoftwareOutlines(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    static std::vector<sdl2::SDL_FRect> sides; // game thread only
    sides.clear();
    const sdl3::DrawArea& area = renderer->area;
    const bool walked = unitScale(area);
    const auto walkedSide = [](int x, int y, int w, int h) {
        sides.push_back({ float(x), float(y), float(w), float(h) });
    };
    for (int i = 0; i < count; ++i) {
        SDL_FRect box = rects ? rects[i] : sdl3::renderArea(renderer);
        if (!cutFar(area, box))
            continue;
        if (walked)
            Tolvanex::walkOutline(box, walkedSide);
        else
            outlineAsFills(area, box, sides);
    }
    return sides.empty() || result(sdl2::SDL_RenderFillRectsF(renderer->native, sides.data(), int(sides.size())));
}

// One outline (null: the render area's) that is not near the render area, cut to it before draw.
[[gnu::noinline]] bool drawFarOutline(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    SDL_FRect area = rect ? *rect : sdl3::renderArea(renderer);
    return !cutFar(renderer->area, area) || result(sdl2::SDL_RenderDrawRectF(renderer->native, sdl3::toSdl2(&area)));
}

// Hands outlines to SDL2: as they are when all lie near the render area (most draws), else the far
// ones cut and those showing nothing left out.
bool drawOutlines(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    const sdl3::DrawArea& area = renderer->area;
    return drawList(
        rects, count, [&area](const SDL_FRect& r) { return area.near(r); },
        [&area](SDL_FRect& r) { return cutFar(area, r); },
        [renderer](const sdl2::SDL_FRect* r, int n) { return sdl2::SDL_RenderDrawRectsF(renderer->native, r, n); });
}

// Rounded to an int as SDL2 does before its line walk, saturated instead of undefined.
int roundedInt(float value)
{
    return Tolvanex::clampedInt(SDL_roundf(value), -(1 << 30), 1 << 30);
}

// SDL2's default line method draws a slanted segment as every point of its Bresenham walk between
// the rounded ends, all queued, however little of it the target shows: a segment across millions of
// pixels costs millions of points. Segments no longer than this go to SDL2 as they are.
constexpr long long kLongSegment = 4096;

// The points of one slanted segment as SDL2's walk places them (the first end included, the last
// one when drawLast), only those inside box (render coordinates), in the walk's order.
void walkSegment(long long x1, long long y1, long long x2, long long y2, bool drawLast, const SDL_FRect& box,
    std::vector<sdl2::SDL_FPoint>& out)
{
    const long long deltaX = std::llabs(x2 - x1), deltaY = std::llabs(y2 - y1);
    const bool alongX = deltaX >= deltaY;
    const long long major = alongX ? deltaX : deltaY, minor = alongX ? deltaY : deltaX;
    const long long majorStep = (alongX ? x2 < x1 : y2 < y1) ? -1 : 1;
    const long long minorStep = (alongX ? y2 < y1 : x2 < x1) ? -1 : 1;
    const long long majorStart = alongX ? x1 : y1, minorStart = alongX ? y1 : x1;
    const long long count = major + (drawLast ? 1 : 0);
    // The steps whose major coordinate lies inside the box.
    const double low = alongX ? box.x : box.y, high = alongX ? box.x + box.w : box.y + box.h;
    double first = majorStep > 0 ? low - double(majorStart) : double(majorStart) - high;
    double last = majorStep > 0 ? high - double(majorStart) : double(majorStart) - low;
    first = std::max(0.0, std::floor(first));
    last = std::min(double(count - 1), std::ceil(last));
    if (!(first <= last))
        return;
    const double minorLow = alongX ? box.y : box.x, minorHigh = alongX ? box.y + box.h : box.x + box.w;
    // After n steps the walk has taken floor((2 * minor * n + major) / (2 * major)) minor steps, and
    // its decision value is 2 * minor * (n + 1) - major - 2 * major * that.
    long long n = (long long)first;
    long long taken = major > 0 ? (2 * minor * n + major) / (2 * major) : 0;
    long long d = 2 * minor * (n + 1) - major - 2 * major * taken;
    for (; n <= (long long)last; ++n) {
        const long long along = majorStart + majorStep * n, across = minorStart + minorStep * taken;
        if (double(across) >= minorLow && double(across) <= minorHigh)
            out.push_back(alongX ? sdl2::SDL_FPoint{float(along), float(across)} : sdl2::SDL_FPoint{float(across), float(along)});
        if (d < 0) {
            d += 2 * minor;
        } else {
            d += 2 * (minor - major);
            ++taken;
        }
    }
}

// Whether SDL2 draws this polyline point by point with a slanted segment long enough to matter.
bool hasLongSlantedSegment(const SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (!renderer->pointLines)
        return false;
    // Rounding moves each end by at most half a unit, so a segment shorter than this along both axes
    // is no long one; others (a coordinate that is no number included) are measured as SDL2 rounds them.
    constexpr float kSurelyShort = float(kLongSegment - 1);
    for (int i = 0; i + 1 < count; ++i) {
        if (points[i].x == points[i + 1].x || points[i].y == points[i + 1].y)
            continue;
        if (std::fabs(points[i + 1].x - points[i].x) < kSurelyShort
            && std::fabs(points[i + 1].y - points[i].y) < kSurelyShort)
            continue;
        const long long dx = std::llabs((long long)roundedInt(points[i + 1].x) - roundedInt(points[i].x));
        const long long dy = std::llabs((long long)roundedInt(points[i + 1].y) - roundedInt(points[i].y));
        if (std::max(dx, dy) > kLongSegment)
            return true;
    }
    return false;
}

// SDL2's point-by-point polyline, segment by segment as it does it, with the points of slanted
// segments that fall outside the render area left out: the same pixels, in the same order, for
// work that follows what the target shows. Straight segments become rectangles, drawn after the
// points as SDL2 does, at scale 1 with SDL2's own scaled values.
bool drawLinesClipped(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    float scaleX = 1.0f, scaleY = 1.0f;
    sdl2::SDL_RenderGetScale(renderer->native, &scaleX, &scaleY);
    // The render area in render coordinates, with room for rounding and for the scale's cells: this
    // many output pixels, and at least as many render units. Below scale 1 a point several render
    // units outside still lands on the edge's pixels once scaled (the software renderer truncates
    // towards 0), so the room is measured after the scale.
    constexpr double kWalkMargin = 2.0;
    const sdl3::DrawArea& area = renderer->area;
    const double marginX = kWalkMargin * std::max(1.0, 1.0 / area.scaleX);
    const double marginY = kWalkMargin * std::max(1.0, 1.0 / area.scaleY);
    const SDL_FRect box{float(-marginX), float(-marginY), float(area.w + 2.0 * marginX),
        float(area.h + 2.0 * marginY)};
    std::vector<sdl2::SDL_FRect> rects;
    std::vector<sdl2::SDL_FPoint> walked;
    bool drewLine = false, ok = true;
    for (int i = 0; i < count - 1; ++i) {
        const SDL_FPoint a = points[i], b = points[i + 1];
        const bool sameX = a.x == b.x, sameY = a.y == b.y;
        bool drawLast = false;
        if (i == count - 2) {
            drawLast = !drewLine || b.x != points[0].x || b.y != points[0].y;
        } else if (sameX && sameY) {
            continue;
        }
        const float last = drawLast ? 1.0f : 0.0f;
        if (sameX) {
            float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
            // A straight segment with an end far past the area (SDL2's int conversions of it are
            // undefined) is cut just outside the area, where the rounding of its end shows nothing.
            // A nearer one stays whole, as SDL2 draws it: the software renderer truncates a
            // rectangle's start and its length each on its own, so cutting one end may move the other.
            if (top < area.nearTop || bottom > area.nearBottom) {
                top = std::max(top, box.y);
                bottom = std::min(bottom, box.y + box.h);
            }
            sdl2::SDL_FRect r{a.x * scaleX, top * scaleY, scaleX, (bottom - top + last) * scaleY};
            if (!drawLast && b.y < a.y)
                r.y += scaleY;
            if (top <= bottom)  // else wholly outside
                rects.push_back(r);
        } else if (sameY) {
            float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
            if (left < area.nearLeft || right > area.nearRight) {
                left = std::max(left, box.x);
                right = std::min(right, box.x + box.w);
            }
            sdl2::SDL_FRect r{left * scaleX, a.y * scaleY, (right - left + last) * scaleX, scaleY};
            if (!drawLast && b.x < a.x)
                r.x += scaleX;
            if (left <= right)  // else wholly outside
                rects.push_back(r);
        } else {
            walked.clear();
            walkSegment(roundedInt(a.x), roundedInt(a.y), roundedInt(b.x), roundedInt(b.y), drawLast, box, walked);
            if (!walked.empty())
                ok = sdl2::SDL_RenderDrawPointsF(renderer->native, walked.data(), int(walked.size())) == 0 && ok;
        }
        drewLine = true;
    }
    if (!rects.empty()) {
        renderer->viewApplied = false; // the next draw restores the scale
        ok = sdl2::SDL_RenderSetScale(renderer->native, 1.0f, 1.0f) == 0 && ok;
        ok = sdl2::SDL_RenderFillRectsF(renderer->native, rects.data(), int(rects.size())) == 0 && ok;
    }
    return ok || sdl3::setErrorFromSdl2();
}

// Whether both coordinates of a point are numbers short of infinity.
inline bool finitePoint(const SDL_FPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Whether every point lies near the render area: then SDL2 takes them as they are.
bool allNear(const sdl3::DrawArea& area, const SDL_FPoint* points, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!area.near(points[i]))
            return false;
    }
    return true;
}

// A polyline SDL2 takes as it is, or walks segment by segment over what the target shows when one
// slanted segment is long.
bool drawNearLines(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (hasLongSlantedSegment(renderer, points, count))
        return drawLinesClipped(renderer, points, count);
    return result(sdl2::SDL_RenderDrawLinesF(renderer->native, reinterpret_cast<const sdl2::SDL_FPoint*>(points), count));
}

// A polyline with points far from the render area or that are no finite numbers. SDL2 rounds such a
// coordinate to an undefined int (INT_MIN here) and walks the segment there point by point: billions
// of points, gigabytes and minutes. The segments touching a point that is no finite number are left
// out, as a GPU drops their triangles: each run of finite points between such points is a polyline of
// its own. Under the point method its far segments are walked or cut over what the target shows.
[[gnu::noinline]] bool drawFarLines(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    bool ok = true;
    for (int start = 0; start < count;) {
        int end = start;
        while (end < count && finitePoint(points[end]))
            ++end;
        if (end - start >= 2) {
            // SDL2's line and geometry methods take far finite points without walking them, so they
            // cost nothing there; what they show of a far segment is their own (the software
            // renderer converts a far end to an undefined int).
            ok = (renderer->pointLines ? drawLinesClipped(renderer, points + start, end - start)
                                       : drawNearLines(renderer, points + start, end - start)) && ok;
        }
        start = end + 1;
    }
    return ok;
}

// SDL2 stretches copies of at most this many pixels a side (and fails beyond).
constexpr double kStretchLimit = 65535.0;
// SDL2's software renderer stretches a scaled copy that reaches past the target, and a flipped or
// turned one, into a scratch surface the size of its whole destination, however little of it shows:
// a widget-sized picture on a small screen costs a gigabyte and seconds. A copy more than this many
// pixels larger than the render area is drawn pixel by pixel over what the area shows instead.
constexpr double kShownSpare = 2048.0;

} // namespace

sdl3::DrawArea sdl3::makeDrawArea(int pixelsW, int pixelsH, float scaleX, float scaleY)
{
    const double sx = std::max(double(scaleX), 1e-9), sy = std::max(double(scaleY), 1e-9);
    DrawArea area;
    area.w = double(pixelsW) / sx;
    area.h = double(pixelsH) / sy;
    area.scaleX = sx;
    area.scaleY = sy;
    area.fillScaleX = scaleX;
    area.fillScaleY = scaleY;
    area.nearLeft = float(-kFarPixels / sx);
    area.nearTop = float(-kFarPixels / sy);
    area.nearRight = float(area.w + kFarPixels / sx);
    area.nearBottom = float(area.h + kFarPixels / sy);
    area.copyW = float(area.w + kShownSpare / sx);
    area.copyH = float(area.h + kShownSpare / sy);
    return area;
}

namespace {

// Intersects clip (output pixels) with the user's clip rectangle, when one is set. False when
// nothing is left.
bool withinUserClip(SDL_Renderer* renderer, float scaleX, float scaleY, SDL_Rect& clip)
{
    const sdl3::RenderView& view = sdl3::currentView(renderer);
    if (!view.clipEnabled)
        return true;
    const SDL_Rect user = sdl3::scaledClip(view, scaleX, scaleY);  // as applyView gives it to SDL2
    return SDL_GetRectIntersection(&clip, &user, &clip);
}

// SDL2's scale and clip, set for drawing in output pixels within clip; the next draw restores both.
bool drawInPixels(SDL_Renderer* renderer, const SDL_Rect& clip)
{
    renderer->viewApplied = false;
    return sdl2::SDL_RenderSetScale(renderer->native, 1.0f, 1.0f) == 0 &&
           sdl2::SDL_RenderSetClipRect(renderer->native, sdl3::toSdl2(&clip)) == 0;
}

// The texels of a texture's part as ARGB8888, copied unblended onto a scratch target and read back.
bool readTexels(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_Rect& part, std::vector<Uint32>& out)
{
    // first: memory that runs out then leaves no scratch texture behind and the texture's modes as they were
    out.assign(size_t(part.w) * size_t(part.h), 0u);
    sdl2::SDL_Renderer* native = renderer->native;
    sdl2::SDL_Texture* scratch =
        sdl2::SDL_CreateTexture(native, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, part.w, part.h);
    if (!scratch)
        return false;
    sdl2::SDL_Texture* target = sdl2::SDL_GetRenderTarget(native);
    renderer->viewApplied = false;  // switching targets resets SDL2's view
    sdl2::SDL_SetTextureBlendMode(texture->native, sdl3::kSdl2BlendNone);
    sdl2::SDL_SetTextureColorMod(texture->native, 255, 255, 255);
    sdl2::SDL_SetTextureAlphaMod(texture->native, 255);
    bool ok = sdl2::SDL_SetRenderTarget(native, scratch) == 0;
    ok = ok && sdl2::SDL_RenderCopy(native, texture->native, sdl3::toSdl2(&part), nullptr) == 0;
    ok = ok && sdl2::SDL_RenderReadPixels(native, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), part.w * 4) == 0;
    ok = sdl2::SDL_SetRenderTarget(native, target) == 0 && ok;
    sdl2::SDL_SetTextureBlendMode(texture->native, static_cast<sdl2::SDL_BlendMode>(texture->nativeBlend));
    sdl2::SDL_SetTextureColorMod(texture->native, texture->modR, texture->modG, texture->modB);
    sdl2::SDL_SetTextureAlphaMod(texture->native, texture->modA);
    sdl2::SDL_DestroyTexture(scratch);
    return ok;
}

// A copy drawn pixel by pixel over what the render area shows of it (see MapCopy.h): its cost follows
// the pixels shown, however large the destination. The mapped pixels go to SDL2 as one-to-one copies
// of a scratch texture with the texture's blend mode and modulation, row runs covering only the
// pixels the copy covers.
[[gnu::noinline]] bool renderTextureMapped(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_FRect& src,
    const SDL_FRect& dst, double angle, const SDL_FPoint* center, SDL_FlipMode flip)
{
    const sdl3::DrawArea& area = renderer->area;
    const float scaleX = float(area.scaleX), scaleY = float(area.scaleY);
    const double dstW = double(dst.w) * area.scaleX, dstH = double(dst.h) * area.scaleY;
    const sdl3::CopyMapping map{.srcX = src.x, .srcY = src.y, .srcW = src.w, .srcH = src.h, .pictureW = texture->w,
        .pictureH = texture->h, .dstX = double(dst.x) * area.scaleX, .dstY = double(dst.y) * area.scaleY,
        .dstW = dstW, .dstH = dstH, .angle = angle,
        .centerX = center ? double(center->x) * area.scaleX : dstW / 2.0,
        .centerY = center ? double(center->y) * area.scaleY : dstH / 2.0, .flipX = bool(flip & SDL_FLIP_HORIZONTAL),
        .flipY = bool(flip & SDL_FLIP_VERTICAL), .linear = texture->scaleMode != SDL_SCALEMODE_NEAREST};
    SDL_Rect shown{0, 0, Tolvanex::pixelRound(area.w * area.scaleX), Tolvanex::pixelRound(area.h * area.scaleY)};
    SDL_Rect bounds{}, texels{};
    if (!withinUserClip(renderer, scaleX, scaleY, shown) || !sdl3::mappedBounds(map, shown, bounds) ||
        !sdl3::mappedTexels(map, bounds, texels))
        return true;  // nothing of it shows
    std::vector<Uint32> source;
    const bool read = readTexels(renderer, texture, texels, source);
    if (!sdl3::applyView(renderer))  // the target's view, as reading the texels left SDL2's
        return false;
    if (!read)
        return sdl3::setErrorFromSdl2();
    std::vector<Uint32> pixels(size_t(bounds.w) * size_t(bounds.h), 0u);
    std::vector<sdl3::CoveredRow> rows;
    sdl3::mapCopy(map, source.data(), texels.w, texels, bounds, pixels.data(), bounds.w, rows);
    sdl2::SDL_Texture* mapped =
        sdl2::SDL_CreateTexture(renderer->native, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, bounds.w, bounds.h);
    bool ok = mapped && sdl2::SDL_UpdateTexture(mapped, nullptr, pixels.data(), bounds.w * 4) == 0;
    ok = ok && sdl2::SDL_SetTextureBlendMode(mapped, static_cast<sdl2::SDL_BlendMode>(texture->nativeBlend)) == 0;
    ok = ok && sdl2::SDL_SetTextureColorMod(mapped, texture->modR, texture->modG, texture->modB) == 0;
    ok = ok && sdl2::SDL_SetTextureAlphaMod(mapped, texture->modA) == 0;
    ok = ok && drawInPixels(renderer, shown);
    // Rows covering the same pixels go as one copy (all of them, for an unturned copy).
    ok = ok && sdl3::forEachRun(rows, [&](int first, int end, int row, int count) {
        const sdl2::SDL_Rect from{first - bounds.x, row, end - first, count};
        const sdl2::SDL_Rect to{first, bounds.y + row, end - first, count};
        return sdl2::SDL_RenderCopy(renderer->native, mapped, &from, &to) == 0;
    });
    if (mapped)
        sdl2::SDL_DestroyTexture(mapped);
    return ok || sdl3::setErrorFromSdl2();
}

// A fractional source rectangle, drawn exactly: SDL2 copies whole-texel source rectangles only (and its
// software renderer turns geometry back into such copies), so the source grows to whole texels, the
// destination grows with it at the same scale, and a clip rectangle keeps the drawing to the
// destination asked for. Sampling then falls where a float source would put it, with no half-texel
// shift. Works in pixels, at SDL2 scale 1, so the clip is exact. Texels magnified so far that the grown
// copy is far larger than the render area are mapped pixel by pixel instead.
bool renderTextureFractional(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_FRect& src,
    const SDL_FRect& dst, SDL_FlipMode flip)
{
    const sdl3::DrawArea& area = renderer->area;
    const float scaleX = float(area.scaleX), scaleY = float(area.scaleY);
    const SDL_FRect pixels{dst.x * scaleX, dst.y * scaleY, dst.w * scaleX, dst.h * scaleY};
    const float left = std::floor(src.x), top = std::floor(src.y);
    // At least the texel the source starts in, even when its size is lost against its place.
    const float right = std::max(std::min(std::ceil(src.x + src.w), float(texture->w)), left + 1.0f);
    const float bottom = std::max(std::min(std::ceil(src.y + src.h), float(texture->h)), top + 1.0f);
    const float perTexelX = pixels.w / src.w, perTexelY = pixels.h / src.h;
    const double grownW = double(right - left) * perTexelX, grownH = double(bottom - top) * perTexelY;
    if (grownW > std::min(kStretchLimit, area.copyW * area.scaleX) ||
        grownH > std::min(kStretchLimit, area.copyH * area.scaleY))
        return renderTextureMapped(renderer, texture, src, dst, 0.0, nullptr, flip);
    // How far the grown source reaches before the asked one, on the side it is drawn.
    const float leadX = (flip & SDL_FLIP_HORIZONTAL) ? right - (src.x + src.w) : src.x - left;
    const float leadY = (flip & SDL_FLIP_VERTICAL) ? bottom - (src.y + src.h) : src.y - top;
    const float grownX0 = pixels.x - leadX * perTexelX, grownY0 = pixels.y - leadY * perTexelY;
    const int clipLeft = Tolvanex::pixelRound(pixels.x), clipTop = Tolvanex::pixelRound(pixels.y);
    SDL_Rect clip{clipLeft, clipTop, Tolvanex::pixelRound(pixels.x + pixels.w) - clipLeft,
        Tolvanex::pixelRound(pixels.y + pixels.h) - clipTop};
    if (!withinUserClip(renderer, scaleX, scaleY, clip))
        return true;  // wholly clipped away
    // Nothing is drawn beyond the render area: what lies there is not asked for (a pixel to spare).
    const SDL_Rect onArea{-1, -1, Tolvanex::pixelRound(area.w * area.scaleX) + 2,
        Tolvanex::pixelRound(area.h * area.scaleY) + 2};
    if (!SDL_GetRectIntersection(&clip, &onArea, &clip))
        return true;
    const int grownLeft = Tolvanex::pixelRound(grownX0), grownTop = Tolvanex::pixelRound(grownY0);
    const sdl2::SDL_Rect grown{grownLeft, grownTop, Tolvanex::pixelRound(grownX0 + float(grownW)) - grownLeft,
        Tolvanex::pixelRound(grownY0 + float(grownH)) - grownTop};
    if (grown.w <= 0 || grown.h <= 0)
        return true;
    const sdl2::SDL_Rect source{int(left), int(top), int(right - left), int(bottom - top)};
    const bool ok = drawInPixels(renderer, clip) &&
                    sdl2::SDL_RenderCopyEx(renderer->native, texture->native, &source, &grown, 0.0, nullptr,
                        static_cast<sdl2::SDL_RendererFlip>(flip)) == 0;
    return ok || sdl3::setErrorFromSdl2();
}

// A nearest copy of whole texels scaled on the software renderer, where SDL2 samples elsewhere than at
// the pixels' centres: drawn as SDL3 scales it (each pixel of the whole-pixel destination SDL2 would
// fill takes the texel under its centre), copied whole onto the same pixels. False when the copy is
// not scaled in pixels, for SDL2 to draw as it is.
[[gnu::noinline]] bool renderTextureScaledNearest(SDL_Renderer* renderer, sdl3::TextureImpl* texture,
    const SDL_FRect& src, const SDL_FRect& dst, SDL_FlipMode flip, bool& drawn)
{
    const float scaleX = float(renderer->area.scaleX), scaleY = float(renderer->area.scaleY);
    // SDL2's whole pixels: the destination's size scaled, truncated.
    const int w = Tolvanex::pixelCoord(dst.w * scaleX), h = Tolvanex::pixelCoord(dst.h * scaleY);
    const SDL_Rect source{Tolvanex::pixelRound(src.x), Tolvanex::pixelRound(src.y), Tolvanex::pixelRound(src.w),
        Tolvanex::pixelRound(src.h)};
    if (w == source.w && h == source.h)
        return false;
    drawn = true;
    if (w <= 0 || h <= 0)
        return true;  // SDL2 fills no pixel
    sdl2::SDL_Texture* scaled = sdl3::scaledNearestCopy(renderer, texture, source, w, h, flip);
    if (!scaled)
        return false;
    if (!sdl3::prepareToDraw(renderer))  // making the copy may have left SDL2's view
        return false;
    // Half a pixel over the size keeps SDL2's truncation on it whatever its scale rounds to.
    const sdl2::SDL_FRect to{dst.x, dst.y, (float(w) + 0.5f) / scaleX, (float(h) + 0.5f) / scaleY};
    return result(sdl2::SDL_RenderCopyF(renderer->native, scaled, nullptr, &to));
}

// A turned nearest copy of whole texels scaled on the software renderer at render scale 1. The copy is
// scaled first, then turned, as SDL2 does it too but with its own sampling: so the scaled picture is
// made as SDL3 scales it (the texel under each pixel's centre, unflipped) and SDL2 turns and flips that
// picture one to one. False when the copy is not scaled, for SDL2 to draw as it is.
[[gnu::noinline]] bool renderTextureTurnedNearest(SDL_Renderer* renderer, sdl3::TextureImpl* texture,
    const SDL_FRect& src, const SDL_FRect& dst, double angle, const SDL_FPoint& pivot, SDL_FlipMode flip, bool& drawn)
{
    // SDL2's whole pixels: the destination's size truncated.
    const int w = Tolvanex::pixelCoord(dst.w), h = Tolvanex::pixelCoord(dst.h);
    const SDL_Rect source{Tolvanex::pixelRound(src.x), Tolvanex::pixelRound(src.y), Tolvanex::pixelRound(src.w),
        Tolvanex::pixelRound(src.h)};
    if (w == source.w && h == source.h)
        return false;
    drawn = true;
    if (w <= 0 || h <= 0)
        return true;  // SDL2 fills no pixel
    sdl2::SDL_Texture* scaled = sdl3::scaledNearestCopy(renderer, texture, source, w, h, SDL_FLIP_NONE, true);
    if (!scaled)
        return false;
    if (!sdl3::prepareToDraw(renderer))  // making the copy may have left SDL2's view
        return false;
    const sdl2::SDL_FRect to{dst.x, dst.y, float(w), float(h)};
    const sdl2::SDL_FPoint nativeCenter{pivot.x, pivot.y};
    return result(sdl2::SDL_RenderCopyExF(renderer->native, scaled, nullptr, &to, angle, &nativeCenter,
        static_cast<sdl2::SDL_RendererFlip>(flip)));
}

// Whether a rectangle's edges fall on output pixels' edges (the viewport's corner always does). Only
// there do pixel centres lie a whole number of half pixels from the copy's edge, which bounds how near
// a centre that is no tie comes to a texel's edge.
bool inWholePixels(const sdl3::DrawArea& area, const SDL_FRect& r)
{
    return isWhole(float(double(r.x) * area.scaleX)) && isWhole(float(double(r.w) * area.scaleX)) &&
           isWhole(float(double(r.y) * area.scaleY)) && isWhole(float(double(r.h) * area.scaleY));
}

// Whether some pixel's centre falls on an edge between texels when `texels` go into `pixels`: the
// centre of pixel i lies (2i + 1) * texels / (2 * pixels) texels in, a whole number only where, with
// their common factor taken off, the pixels are odd and the texels even. Whole upscales (2x, 3x) never
// tie, so those copies stay SDL2's own.
bool centreFallsOnEdge(double texels, double pixels)
{
    const long long t = std::llround(texels), p = std::llround(pixels);
    if (t <= 0 || p <= 0 || t == p)
        return false;
    const long long common = std::gcd(t, p);
    return (p / common) % 2 == 1 && (t / common) % 2 == 0;
}

// A nearest copy of whole texels scaled on a GPU renderer. Those sample at each pixel's centre as SDL3
// does, but a centre that falls exactly on the edge between two texels (two texels into one pixel, two
// into three) goes to either side with the rasteriser's rounding, where SDL3 takes the texel after the
// edge. The copy goes as triangles whose texture coordinates lie half the narrowest gap between a
// centre and an edge further on (centres that are no ties lie at least 1 / 2w texels from edges, w the
// pixels across, when the copy's edges are pixels' edges): that settles every tie and moves no other
// centre across an edge. SDL2 takes no coordinate past the texture, so where the moved ones would pass
// its far edge the copy is cut there, and the rest, which shows the last texel anyway, takes that
// edge's coordinate.
[[gnu::noinline]] bool renderTextureNearestCentred(SDL_Renderer* renderer, sdl3::TextureImpl* texture,
    const SDL_FRect& src, const SDL_FRect& dst, SDL_FlipMode flip)
{
    // Along one axis: up to three places (0..1 across the destination) and the texel coordinate at each.
    struct Axis {
        double at[3], texel[3];
        int count = 0;
    };
    const auto axisOf = [](double first, double size, bool flipped, double pixels, int texels) {
        const double nudge = 1.0 / (4.0 * std::max(1.0, pixels));
        const double from = (flipped ? first + size : first) + nudge, to = (flipped ? first : first + size) + nudge;
        Axis axis;
        axis.at[0] = 0.0;
        axis.texel[0] = std::min(from, double(texels));
        axis.count = 1;
        const double cut = (double(texels) - from) / (to - from);  // where the coordinate meets the edge
        if (cut > 0.0 && cut < 1.0) {
            axis.at[axis.count] = cut;
            axis.texel[axis.count++] = double(texels);
        }
        axis.at[axis.count] = 1.0;
        axis.texel[axis.count++] = std::min(to, double(texels));
        return axis;
    };
    const Axis across = axisOf(src.x, src.w, flip & SDL_FLIP_HORIZONTAL, double(dst.w) * renderer->area.scaleX, texture->w);
    const Axis down = axisOf(src.y, src.h, flip & SDL_FLIP_VERTICAL, double(dst.h) * renderer->area.scaleY, texture->h);
    const sdl2::SDL_Color colour{texture->modR, texture->modG, texture->modB, texture->modA};
    sdl2::SDL_Vertex corners[9];
    int indices[24];
    int vertexCount = 0, indexCount = 0;
    for (int row = 0; row < down.count; ++row) {
        for (int col = 0; col < across.count; ++col) {
            corners[vertexCount++] = {{float(dst.x + across.at[col] * dst.w), float(dst.y + down.at[row] * dst.h)},
                colour, {float(across.texel[col] / texture->w), float(down.texel[row] / texture->h)}};
            if (row > 0 && col > 0) {
                const int br = row * across.count + col, bl = br - 1, tr = br - across.count, tl = tr - 1;
                for (const int corner : {tl, tr, br, tl, br, bl})
                    indices[indexCount++] = corner;
            }
        }
    }
    return result(sdl2::SDL_RenderGeometry(renderer->native, texture->native, corners, vertexCount, indices, indexCount));
}

// Whether SDL2 is asked to draw a copy that reaches far past the render area: the software renderer
// (whose scratch surface would be the whole destination) or an int overflow otherwise.
[[gnu::noinline]] bool drawnMapped(SDL_Renderer* renderer, const SDL_FRect& dst)
{
    if (std::strcmp(renderer->name, "software") == 0)
        return true;
    SDL_FRect cut = dst;
    return !cutFar(renderer->area, cut) || cut.x != dst.x || cut.y != dst.y || cut.w != dst.w || cut.h != dst.h;
}

bool renderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect, const SDL_FRect* dstrect,
    double angle, const SDL_FPoint* center, SDL_FlipMode flip);

// A turn by an angle that is not a number, or about a centre so far off that SDL2 would overflow placing
// the picture (it crashes on them): such a turn puts the picture nowhere, or far off the render area
// (nothing shows), or, by a tiny angle, near where it stands, where it is drawn turned about its own
// middle instead, at the place the far turn takes that middle to.
[[gnu::noinline]] bool renderTurnedFar(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect,
    const SDL_FRect& dst, double angle, const SDL_FPoint& pivot, SDL_FlipMode flip)
{
    if (!std::isfinite(angle) || !std::isfinite(pivot.x) || !std::isfinite(pivot.y))
        return true;
    const double turn = angle * (std::numbers::pi / 180.0), sine = std::sin(turn);
    const double half = std::sin(turn / 2.0), cosineLess1 = -2.0 * half * half;  // exact for tiny turns
    // Where the turn (clockwise on the screen) moves the picture's middle, from the middle itself: the
    // centre's own place never enters, so a far centre loses nothing of a near picture.
    const double fromX = double(dst.w) / 2.0 - double(pivot.x), fromY = double(dst.h) / 2.0 - double(pivot.y);
    const double middleX = double(dst.x) + double(dst.w) / 2.0 + fromX * cosineLess1 - fromY * sine;
    const double middleY = double(dst.y) + double(dst.h) / 2.0 + fromX * sine + fromY * cosineLess1;
    const sdl3::DrawArea& area = renderer->area;
    const double reach = std::hypot(double(dst.w), double(dst.h)) / 2.0;
    if (!(middleX + reach >= area.nearLeft && middleX - reach <= area.nearRight && middleY + reach >= area.nearTop &&
            middleY - reach <= area.nearBottom))
        return true;
    const SDL_FRect moved{float(middleX - double(dst.w) / 2.0), float(middleY - double(dst.h) / 2.0), dst.w, dst.h};
    return renderTexture(renderer, texture, srcrect, &moved, angle, nullptr, flip);  // about its middle
}

bool renderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect, const SDL_FRect* dstrect,
    double angle, const SDL_FPoint* center, SDL_FlipMode flip)
{
    if (!ready(renderer))
        return false;
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    if (impl->renderer != renderer)
        return SDL_SetError("Texture was not created with this renderer");
    if (flip & ~SDL_FLIP_HORIZONTAL_AND_VERTICAL)
        return SDL_InvalidParamError("flip");
    SDL_FRect src{0.0f, 0.0f, float(impl->w), float(impl->h)};
    if (srcrect && !SDL_GetRectIntersectionFloat(srcrect, &src, &src))
        return true;  // nothing of the texture to draw
    // Read in place, field by field: a copy would load the caller's rectangle whole just after it
    // stored the fields one by one, which stalls every draw.
    SDL_FRect area;
    if (!dstrect) {
        area = sdl3::renderArea(renderer);
        dstrect = &area;
    }
    const SDL_FRect& dst = *dstrect;
    if (dst.w <= 0.0f || dst.h <= 0.0f)
        return true;
    if (angle != 0.0 && (!std::isfinite(angle) || (center && !(std::fabs(center->x) <= float(kFarPixels) &&
                                                                  std::fabs(center->y) <= float(kFarPixels))))) {
        return renderTurnedFar(renderer, texture, srcrect, dst, angle,
            center ? *center : SDL_FPoint{dst.w / 2.0f, dst.h / 2.0f}, flip);
    }
    if (!renderer->area.ordinaryCopy(dst) && drawnMapped(renderer, dst))
        return renderTextureMapped(renderer, impl, src, dst, angle, center, flip);
    if (impl->scaleMode == SDL_SCALEMODE_NEAREST && renderer->software && angle == 0.0 &&
        isWhole(src.x) && isWhole(src.y) && isWhole(src.w) && isWhole(src.h)) {
        bool drawn = false;
        const bool ok = renderTextureScaledNearest(renderer, impl, src, dst, flip, drawn);
        if (drawn)
            return ok;
    }
    if (impl->scaleMode == SDL_SCALEMODE_NEAREST && !renderer->software && angle == 0.0 &&
        isWhole(src.x) && isWhole(src.y) && isWhole(src.w) && isWhole(src.h) && inWholePixels(renderer->area, dst) &&
        (centreFallsOnEdge(src.w, double(dst.w) * renderer->area.scaleX) ||
            centreFallsOnEdge(src.h, double(dst.h) * renderer->area.scaleY)))
        return renderTextureNearestCentred(renderer, impl, src, dst, flip);
    if (!srcrect && angle == 0.0 && flip == SDL_FLIP_NONE) {
        // The whole texture, unturned (most draws): SDL2's copy as it stands, with nothing to round.
        return result(sdl2::SDL_RenderCopyF(renderer->native, impl->native, nullptr, sdl3::toSdl2(&dst)));
    }
    const SDL_FPoint pivot = center ? *center : SDL_FPoint{dst.w / 2.0f, dst.h / 2.0f};
    const bool wholeTexels = isWhole(src.x) && isWhole(src.y) && isWhole(src.w) && isWhole(src.h);
    if (angle != 0.0 && wholeTexels && impl->scaleMode == SDL_SCALEMODE_NEAREST && renderer->software &&
        renderer->area.scaleX == 1.0 && renderer->area.scaleY == 1.0) {
        bool drawn = false;
        const bool ok = renderTextureTurnedNearest(renderer, impl, src, dst, angle, pivot, flip, drawn);
        if (drawn)
            return ok;
    }
    if (!wholeTexels && angle == 0.0)
        return renderTextureFractional(renderer, impl, src, dst, flip);
    // Turned pictures cannot be clipped to their rectangle; their source snaps to the nearest texels.
    const sdl2::SDL_Rect source{Tolvanex::pixelRound(src.x), Tolvanex::pixelRound(src.y), Tolvanex::pixelRound(src.w),
        Tolvanex::pixelRound(src.h)};
    if (angle == 0.0 && flip == SDL_FLIP_NONE)
        return result(sdl2::SDL_RenderCopyF(renderer->native, impl->native, &source, sdl3::toSdl2(&dst)));
    const sdl2::SDL_FPoint nativeCenter{pivot.x, pivot.y};
    return result(sdl2::SDL_RenderCopyExF(renderer->native, impl->native, &source, sdl3::toSdl2(&dst), angle,
        &nativeCenter, static_cast<sdl2::SDL_RendererFlip>(flip)));
}

} // namespace

bool SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    return result(sdl2::SDL_SetRenderDrawColor(renderer->native, r, g, b, a));
}

bool SDL_SetRenderDrawColorFloat(SDL_Renderer* renderer, float r, float g, float b, float a)
{
    return SDL_SetRenderDrawColor(renderer, toByte(r), toByte(g), toByte(b), toByte(a));
}

bool SDL_GetRenderDrawColor(SDL_Renderer* renderer, Uint8* r, Uint8* g, Uint8* b, Uint8* a)
{
    Uint8 red = 0, green = 0, blue = 0, alpha = 0;
    const bool ok = sdl3::liveRenderer(renderer) &&
                    result(sdl2::SDL_GetRenderDrawColor(renderer->native, &red, &green, &blue, &alpha));
    if (r)
        *r = red;
    if (g)
        *g = green;
    if (b)
        *b = blue;
    if (a)
        *a = alpha;
    return ok;
}

bool SDL_SetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode blendMode)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    sdl2::SDL_BlendMode native;
    if (!sdl3::blendModeToSdl2(blendMode, &native))
        return SDL_InvalidParamError("blendMode");
    return result(sdl2::SDL_SetRenderDrawBlendMode(renderer->native, native));
}

bool SDL_GetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode* blendMode)
{
    if (blendMode)
        *blendMode = SDL_BLENDMODE_INVALID;
    if (!sdl3::liveRenderer(renderer))
        return false;
    sdl2::SDL_BlendMode native = sdl3::kSdl2BlendNone;
    if (sdl2::SDL_GetRenderDrawBlendMode(renderer->native, &native) != 0)
        return sdl3::setErrorFromSdl2();
    if (blendMode)
        *blendMode = sdl3::blendModeFromSdl2(native);
    return true;
}

bool SDL_RenderClear(SDL_Renderer* renderer)
{
    return ready(renderer) && result(sdl2::SDL_RenderClear(renderer->native));
}

// Points, and what a point is cut to. At a scale other than 1 SDL2 fills each point as a rectangle of
// the scale's size, turning its scaled place into an int however far it lies (undefined past the int
// range, or for no number), and the clipping of such a rectangle then lights a streak along the clip
// rectangle's edge. A point far from the render area (or at no place) shows nothing, as SDL3 and the
// fills and lines here cut theirs: under a scale it is left out. At scale 1 SDL2 draws points as
// points, which a far one never lights (the software renderer's int pixel lies off the target, a GPU
// clips it), and they go to it as they are.
bool SDL_RenderPoint(SDL_Renderer* renderer, float x, float y)
{
    if (!ready(renderer))
        return false;
    if (!unitScale(renderer->area) && !renderer->area.near(SDL_FPoint { x, y }))
        return true;
    return result(sdl2::SDL_RenderDrawPointF(renderer->native, x, y));
}

namespace {

// A list of points under a scale, some of which lie far from the render area: the others.
[[gnu::noinline]] bool drawNearPoints(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    std::vector<sdl2::SDL_FPoint> near;
    for (int i = 0; i < count; ++i) {
        if (renderer->area.near(points[i]))
            near.push_back({ points[i].x, points[i].y });
    }
    return near.empty() || result(sdl2::SDL_RenderDrawPointsF(renderer->native, near.data(), int(near.size())));
}

} // namespace

bool SDL_RenderPoints(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (!ready(renderer))
        return false;
    if (!points || count < 0)
        return SDL_InvalidParamError("points");
    if (!unitScale(renderer->area) && !allNear(renderer->area, points, count))
        return drawNearPoints(renderer, points, count);
    return count == 0 ||
           result(sdl2::SDL_RenderDrawPointsF(renderer->native, reinterpret_cast<const sdl2::SDL_FPoint*>(points), count));
}

static bool renderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2)
{
    if (!ready(renderer))
        return false;
    const SDL_FPoint ends[2] = {{x1, y1}, {x2, y2}};
    if (!renderer->area.near(ends[0]) || !renderer->area.near(ends[1]))
        return drawFarLines(renderer, ends, 2);
    if (hasLongSlantedSegment(renderer, ends, 2))
        return drawLinesClipped(renderer, ends, 2);
    return result(sdl2::SDL_RenderDrawLineF(renderer->native, x1, y1, x2, y2));
}

bool SDL_RenderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2)
{
    return sdl3::noThrow(false, renderLine, renderer, x1, y1, x2, y2);
}

static bool renderLines(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (!ready(renderer))
        return false;
    if (!points || count < 0)
        return SDL_InvalidParamError("points");
    if (count < 2)
        return true;
    if (!allNear(renderer->area, points, count))
        return drawFarLines(renderer, points, count);
    return drawNearLines(renderer, points, count);
}

bool SDL_RenderLines(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    return sdl3::noThrow(false, renderLines, renderer, points, count);
}

static bool renderRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    if (!ready(renderer))
        return false;
    if (rect && plainOutline(renderer, *rect))
        return result(sdl2::SDL_RenderDrawRectF(renderer->native, sdl3::toSdl2(rect)));
    if (renderer->software && renderer->pointLines)
        return drawSoftwareOutlines(renderer, rect, 1);
    return drawFarOutline(renderer, rect);
}

bool SDL_RenderRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    return sdl3::noThrow(false, renderRect, renderer, rect);
}

static bool renderRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    if (!ready(renderer))
        return false;
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    if (renderer->software && renderer->pointLines)
        return drawSoftwareOutlines(renderer, rects, count);
    return drawOutlines(renderer, rects, count);
}

bool SDL_RenderRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    return sdl3::noThrow(false, renderRects, renderer, rects, count);
}

static bool renderFillRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    if (!ready(renderer))
        return false;
    if (rect && plainFill(renderer, *rect))
        return result(sdl2::SDL_RenderFillRectF(renderer->native, sdl3::toSdl2(rect)));
    return drawOtherFill(renderer, rect);
}

bool SDL_RenderFillRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    return sdl3::noThrow(false, renderFillRect, renderer, rect);
}

static bool renderFillRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    if (!ready(renderer))
        return false;
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    return drawFills(renderer, rects, count);
}

bool SDL_RenderFillRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    return sdl3::noThrow(false, renderFillRects, renderer, rects, count);
}

bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect,
    const SDL_FRect* dstrect)
{
    return sdl3::noThrow(false, renderTexture, renderer, texture, srcrect, dstrect, 0.0, nullptr, SDL_FLIP_NONE);
}

bool SDL_RenderTextureRotated(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect,
    const SDL_FRect* dstrect, double angle, const SDL_FPoint* center, SDL_FlipMode flip)
{
    return sdl3::noThrow(false, renderTexture, renderer, texture, srcrect, dstrect, angle, center, flip);
}

namespace {

// Each renderer's scratch texture for repeated geometry, kept between draws and only grown. A property
// marks it, so that a texture made later where a destroyed one was is never taken for it.
constexpr const char* kScratchMark = "tolvanex.geometry.scratch";
struct GeometryScratch {
    SDL_Renderer* renderer;
    SDL_Texture* texture;
};
std::vector<GeometryScratch> g_geometryScratch;  // game thread only

bool isScratchOf(SDL_Renderer* renderer, SDL_Texture* texture)
{
    const std::string error = SDL_GetError();  // looking up a destroyed texture sets one
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    SDL_SetError("%s", error.c_str());
    return impl && impl->renderer == renderer && SDL_GetBooleanProperty(SDL_GetTextureProperties(texture), kScratchMark, false);
}

// A texture of at least w x h pixels for the renderer; null when none can be made.
sdl3::TextureImpl* geometryScratch(SDL_Renderer* renderer, int w, int h)
{
    SDL_Texture* kept = nullptr;
    for (size_t i = 0; i < g_geometryScratch.size();) {
        if (!isScratchOf(g_geometryScratch[i].renderer, g_geometryScratch[i].texture)) {
            g_geometryScratch.erase(g_geometryScratch.begin() + std::ptrdiff_t(i));  // gone with its renderer
            continue;
        }
        if (g_geometryScratch[i].renderer == renderer) {
            kept = g_geometryScratch[i].texture;
            if (kept->w >= w && kept->h >= h)
                return sdl3::liveTexture(kept);
            w = std::max(w, kept->w);
            h = std::max(h, kept->h);
            g_geometryScratch.erase(g_geometryScratch.begin() + std::ptrdiff_t(i));
            SDL_DestroyTexture(kept);
            continue;
        }
        ++i;
    }
    SDL_Texture* made = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!made)
        return nullptr;
    if (!SDL_SetBooleanProperty(SDL_GetTextureProperties(made), kScratchMark, true)) {
        SDL_DestroyTexture(made);
        return nullptr;
    }
    g_geometryScratch.push_back({renderer, made});
    return sdl3::liveTexture(made);
}

// Texture coordinates outside [0, 1] repeat the texture. SDL2 takes only coordinates inside, so the
// triangles are drawn here pixel by pixel over what the render area shows of them (see
// GeometryWrap.h), and the pixels go to SDL2 as one-to-one copies of a scratch texture with the
// texture's blend mode: the work follows the pixels drawn, however many times the texture repeats.
// Vertex colours modulate the texels; the texture's own modulation is not used, as for all geometry.
// `count` is a whole number of triangles.
[[gnu::noinline]] bool renderWrapped(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_Vertex* vertices,
    const int* indices, int count)
{
    const auto vertexAt = [&](int i) -> const SDL_Vertex& { return vertices[indices ? indices[i] : i]; };
    for (int i = 0; i < count; ++i) {
        const SDL_FPoint& uv = vertexAt(i).tex_coord;
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y))
            return SDL_SetError("Values of 'uv' out of range: not numbers");
    }
    const sdl3::DrawArea& area = renderer->area;
    const float scaleX = float(area.scaleX), scaleY = float(area.scaleY);
    SDL_Rect shown{0, 0, Tolvanex::pixelRound(area.w * area.scaleX), Tolvanex::pixelRound(area.h * area.scaleY)};
    if (!withinUserClip(renderer, scaleX, scaleY, shown))
        return true;  // wholly clipped away
    // The corners in output pixels; triangles with a corner at no finite place show nothing.
    std::vector<sdl3::WrapCorner> corners;
    corners.reserve(size_t(count));
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (int t = 0; t < count; t += 3) {
        sdl3::WrapCorner triangle[3];
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
            const SDL_Vertex& v = vertexAt(t + k);
            triangle[k] = {double(v.position.x) * area.scaleX, double(v.position.y) * area.scaleY, v.tex_coord.x,
                v.tex_coord.y, toByte(v.color.r), toByte(v.color.g), toByte(v.color.b), toByte(v.color.a)};
            finite = finite && std::isfinite(triangle[k].x) && std::isfinite(triangle[k].y);
        }
        if (!finite)
            continue;
        for (const sdl3::WrapCorner& c : triangle) {
            left = std::min(left, c.x);
            right = std::max(right, c.x);
            top = std::min(top, c.y);
            bottom = std::max(bottom, c.y);
        }
        corners.insert(corners.end(), triangle, triangle + 3);
    }
    // The pixels whose centres the triangles may cover, within what shows.
    const double fromX = std::max(double(shown.x), std::floor(left)), toX = std::min(double(shown.x) + shown.w, std::ceil(right));
    const double fromY = std::max(double(shown.y), std::floor(top)), toY = std::min(double(shown.y) + shown.h, std::ceil(bottom));
    if (corners.empty() || !(fromX < toX) || !(fromY < toY))
        return true;
    const SDL_Rect bounds{int(fromX), int(fromY), int(toX - fromX), int(toY - fromY)};

    // Only the texels the triangles sample are read: all of the texture along an axis whose coordinates
    // span a whole repeat or cross its edge, else those between them (with a texel to spare each side,
    // for rounding and for bilinear's neighbours).
    double lowU = HUGE_VAL, highU = -HUGE_VAL, lowV = HUGE_VAL, highV = -HUGE_VAL;
    for (const sdl3::WrapCorner& c : corners) {
        lowU = std::min(lowU, c.u);
        highU = std::max(highU, c.u);
        lowV = std::min(lowV, c.v);
        highV = std::max(highV, c.v);
    }
    const auto partOf = [](double low, double high, int size, int& first, int& count) {
        first = 0;
        count = size;
        const double from = std::floor(low * size) - 1.0, to = std::floor(high * size) + 1.0;
        if (!(to - from + 1.0 < size))
            return;
        const double start = from - std::floor(from / size) * size;
        if (start >= 0.0 && start + (to - from) < size) {
            first = int(start);
            count = int(to - from) + 1;
        }
    };
    sdl3::WrapTexels texels{nullptr, texture->w, texture->h, texture->scaleMode != SDL_SCALEMODE_NEAREST};
    partOf(lowU, highU, texture->w, texels.left, texels.cols);
    partOf(lowV, highV, texture->h, texels.top, texels.rows);
    std::vector<Uint32> source;
    const bool read = readTexels(renderer, texture, SDL_Rect{texels.left, texels.top, texels.cols, texels.rows}, source);
    if (!sdl3::applyView(renderer))  // the target's view, as reading the texels left SDL2's
        return false;
    if (!read)
        return sdl3::setErrorFromSdl2();
    texels.pixels = source.data();
    static sdl3::WrapCanvas canvas;  // game thread only
    canvas.reset(bounds);
    sdl2::SDL_Texture* scratch = nullptr;
    bool ok = drawInPixels(renderer, shown);
    // Sends the batch: its rows to the scratch texture, then its pixels as copies.
    const auto flush = [&] {
        if (canvas.empty())
            return true;
        if (!scratch) {
            sdl3::TextureImpl* kept = geometryScratch(renderer, bounds.w, bounds.h);
            if (!kept)
                return false;
            scratch = kept->native;
            if (kept->nativeBlend != texture->nativeBlend) {
                if (sdl2::SDL_SetTextureBlendMode(scratch, static_cast<sdl2::SDL_BlendMode>(texture->nativeBlend)) != 0)
                    return false;
                kept->nativeBlend = texture->nativeBlend;
            }
        }
        const sdl2::SDL_Rect rows{0, canvas.firstRow, bounds.w, canvas.lastRow - canvas.firstRow + 1};
        if (sdl2::SDL_UpdateTexture(scratch, &rows, canvas.pixels() + size_t(rows.y) * size_t(bounds.w), bounds.w * 4) != 0)
            return false;
        return canvas.flush([&](int x, int y, int w, int h) {
            const sdl2::SDL_Rect from{x - bounds.x, y - bounds.y, w, h};
            const sdl2::SDL_Rect to{x, y, w, h};
            return sdl2::SDL_RenderCopy(renderer->native, scratch, &from, &to) == 0;
        });
    };
    // Triangles drawn over pixels of the same batch go after it, so that they blend over it.
    for (size_t t = 0; ok && t < corners.size(); t += 3) {
        if (!canvas.draw(texels, &corners[t]))
            ok = flush() && canvas.draw(texels, &corners[t]);
    }
    ok = ok && flush();
    return ok || sdl3::setErrorFromSdl2();
}

// Whether every texture coordinate of a draw lies within one repeat of the texture along each axis
// (a sprite taken from an atlas at coordinates some repeats on): then the draw shows what it shows with
// the whole repeats (cellU, cellV) taken off, coordinates in [0, 1] that SDL2 draws itself. A bilinear
// texture also keeps half a texel from the repeat's edges, where the repeat would blend in the texels
// of the opposite edge. Taking whole repeats off a float's coordinate is exact however far it lies.
bool withinOneRepeat(const sdl3::TextureImpl& texture, const SDL_Vertex* vertices, int count, double& cellU,
    double& cellV)
{
    double lowU = HUGE_VAL, highU = -HUGE_VAL, lowV = HUGE_VAL, highV = -HUGE_VAL;
    for (int i = 0; i < count; ++i) {
        const SDL_FPoint& uv = vertices[i].tex_coord;
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y))
            return false;  // refused where the repeats are drawn
        lowU = std::min(lowU, double(uv.x));
        highU = std::max(highU, double(uv.x));
        lowV = std::min(lowV, double(uv.y));
        highV = std::max(highV, double(uv.y));
    }
    const double u = std::floor(lowU), v = std::floor(lowV);
    const double marginU = texture.scaleMode == SDL_SCALEMODE_NEAREST ? 0.0 : 0.5 / texture.w;
    const double marginV = texture.scaleMode == SDL_SCALEMODE_NEAREST ? 0.0 : 0.5 / texture.h;
    if (lowU - u < marginU || highU - u > 1.0 - marginU || lowV - v < marginV || highV - v > 1.0 - marginV)
        return false;
    cellU = u;
    cellV = v;
    return true;
}

} // namespace

static bool renderGeometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
    const int* indices, int num_indices)
{
    if (!ready(renderer))
        return false;
    sdl3::TextureImpl* impl = nullptr;
    sdl2::SDL_Texture* nativeTexture = nullptr;
    if (texture) {
        impl = sdl3::liveTexture(texture);
        if (!impl)
            return false;
        if (impl->renderer != renderer)
            return SDL_SetError("Texture was not created with this renderer");
        nativeTexture = impl->native;
    }
    if (!vertices)
        return SDL_InvalidParamError("vertices");
    // SDL3's checks of SDL_RenderGeometryRaw, in its order: counts that make no whole triangles are
    // refused before any drawing, whichever way the texture's coordinates send the draw, however few
    // vertices there are (a count below 0 that is a multiple of 3 makes whole triangles); fewer than 3
    // vertices, or no indices above 0, draw nothing; then the indices must name vertices. Without
    // indices their count is not read.
    if ((indices ? num_indices : num_vertices) % 3 != 0)
        return SDL_InvalidParamError(indices ? "num_indices" : "num_vertices");
    if (num_vertices < 3 || (indices && num_indices <= 0))
        return true;
    if (!indices)
        num_indices = 0;
    for (int i = 0; i < num_indices; ++i) {
        if (indices[i] < 0 || indices[i] >= num_vertices)
            return SDL_SetError("Values of 'indices' out of bounds");
    }
    double cellU = 0.0, cellV = 0.0;  // whole repeats taken off every coordinate
    if (nativeTexture) {
        for (int i = 0; i < num_vertices; ++i) {
            const SDL_FPoint& uv = vertices[i].tex_coord;
            if (!(uv.x >= 0.0f && uv.y >= 0.0f && uv.x <= 1.0f && uv.y <= 1.0f)) {  // NaN too: refused there
                if (withinOneRepeat(*impl, vertices, num_vertices, cellU, cellV))
                    break;
                return renderWrapped(renderer, impl, vertices, indices, indices ? num_indices : num_vertices);
            }
        }
    }
    std::vector<sdl2::SDL_Vertex> native(static_cast<size_t>(num_vertices));
    for (int i = 0; i < num_vertices; ++i) {
        const SDL_Vertex& v = vertices[i];
        native[size_t(i)].position = sdl2::SDL_FPoint{v.position.x, v.position.y};
        native[size_t(i)].color =
            sdl2::SDL_Color{toByte(v.color.r), toByte(v.color.g), toByte(v.color.b), toByte(v.color.a)};
        native[size_t(i)].tex_coord = sdl2::SDL_FPoint{float(double(v.tex_coord.x) - cellU),
            float(double(v.tex_coord.y) - cellV)};
    }
    return result(sdl2::SDL_RenderGeometry(renderer->native, nativeTexture, native.data(), num_vertices, indices,
        num_indices));
}

bool SDL_RenderGeometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
    const int* indices, int num_indices)
{
    return sdl3::noThrow(false, renderGeometry, renderer, texture, vertices, num_vertices, indices, num_indices);
}

namespace {

// Index i of an index array of size bytes each.
int indexAt(const void* indices, int size, int i)
{
    switch (size) {
    case 1:
        return static_cast<const Uint8*>(indices)[i];
    case 2:
        return static_cast<const Uint16*>(indices)[i];
    default:
        return static_cast<const int*>(indices)[i];
    }
}

template <typename T> const T& strided(const T* base, int stride, int i)
{
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + std::ptrdiff_t(stride) * i);
}

} // namespace

static bool renderGeometryRaw(SDL_Renderer* renderer, SDL_Texture* texture, const float* xy, int xy_stride,
    const SDL_FColor* color, int color_stride, const float* uv, int uv_stride, int num_vertices, const void* indices,
    int num_indices, int size_indices)
{
    if (!ready(renderer))
        return false;
    if (texture) {
        const sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
        if (!impl)
            return false;
        if (impl->renderer != renderer)
            return SDL_SetError("Texture was not created with this renderer");
    }
    if (!xy)
        return SDL_InvalidParamError("xy");
    if (!color)
        return SDL_InvalidParamError("color");
    if (texture && !uv)
        return SDL_InvalidParamError("uv");
    // SDL3's checks in its order. A count counts whole triangles when it is a multiple of 3, below 0
    // too (-3 % 3 is 0); fewer than 3 vertices, or no indices above 0, then draw nothing and succeed.
    if ((indices ? num_indices : num_vertices) % 3 != 0)
        return SDL_InvalidParamError(indices ? "num_indices" : "num_vertices");
    if (indices && size_indices != 1 && size_indices != 2 && size_indices != 4)
        return SDL_InvalidParamError("size_indices");
    if (num_vertices < 3 || (indices && num_indices <= 0))
        return true;
    for (int i = 0; indices && i < num_indices; ++i) {
        const int at = indexAt(indices, size_indices, i);
        if (at < 0 || at >= num_vertices)
            return SDL_SetError("Values of 'indices' out of bounds");
    }
    if (texture) {
        // Textured triangles take the road of SDL_RenderGeometry, which draws coordinates outside the
        // texture as repeats of it.
        std::vector<SDL_Vertex> vertices(static_cast<size_t>(num_vertices));
        for (int i = 0; i < num_vertices; ++i) {
            const float* position = &strided(xy, xy_stride, i);
            const float* coords = &strided(uv, uv_stride, i);
            vertices[size_t(i)] = SDL_Vertex{{position[0], position[1]}, strided(color, color_stride, i),
                {coords[0], coords[1]}};
        }
        std::vector<int> order;
        for (int i = 0; indices && i < num_indices; ++i)
            order.push_back(indexAt(indices, size_indices, i));
        return SDL_RenderGeometry(renderer, texture, vertices.data(), num_vertices, indices ? order.data() : nullptr,
            indices ? num_indices : 0);
    }
    // Without a texture the renderer's draw blend mode applies, as for its other primitives.
    const auto toColor = [](const SDL_FColor& c) {
        return sdl2::SDL_Color{toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)};
    };
    if (color_stride == 0) {
        const sdl2::SDL_Color one = toColor(*color);
        return result(sdl2::SDL_RenderGeometryRaw(renderer->native, nullptr, xy, xy_stride, &one, 0, nullptr, 0,
            num_vertices, indices, num_indices, size_indices));
    }
    std::vector<sdl2::SDL_Color> colors(static_cast<size_t>(num_vertices));
    for (int i = 0; i < num_vertices; ++i)
        colors[size_t(i)] = toColor(strided(color, color_stride, i));
    return result(sdl2::SDL_RenderGeometryRaw(renderer->native, nullptr, xy, xy_stride, colors.data(),
        int(sizeof(sdl2::SDL_Color)), nullptr, 0, num_vertices, indices, num_indices, size_indices));
}

bool SDL_RenderGeometryRaw(SDL_Renderer* renderer, SDL_Texture* texture, const float* xy, int xy_stride,
    const SDL_FColor* color, int color_stride, const float* uv, int uv_stride, int num_vertices, const void* indices,
    int num_indices, int size_indices)
{
    return sdl3::noThrow(false, renderGeometryRaw, renderer, texture, xy, xy_stride, color, color_stride, uv, uv_stride, num_vertices, indices, num_indices, size_indices);
}
