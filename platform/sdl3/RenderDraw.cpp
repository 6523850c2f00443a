// Drawing through an SDL3 renderer: colours, primitives, geometry and textures with float source
// rectangles.
#include "sdl3/RenderPrivate.h"
#include "sdl3/SurfacePrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_render.h>

#include "TvzSaturate.h"

#include <algorithm>
#include <cmath>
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

// What SDL2 shows, in render coordinates, with the scale that takes them to output pixels. Taken from
// the viewport in pixels: a viewport or logical size is kept before the render scale, so under a scale
// the render coordinates it covers are not its own size.
struct DrawArea {
    double w, h, scaleX, scaleY;
};

DrawArea drawArea(SDL_Renderer* renderer)
{
    float scaleX = 1.0f, scaleY = 1.0f;
    sdl2::SDL_RenderGetScale(renderer->native, &scaleX, &scaleY);
    const double sx = std::max(double(scaleX), 1e-9), sy = std::max(double(scaleY), 1e-9);
    const SDL_Rect pixels = sdl3::viewportPixels(renderer);
    return DrawArea{double(pixels.w) / sx, double(pixels.h) / sy, sx, sy};
}

// One axis of cutFar, in render coordinates: [lo, hi) cut to kCutMargin pixels around [0, size) when
// either end lies more than kFarPixels pixels outside it. False when nothing of it is left to show.
bool cutAxis(double& lo, double& hi, double size, double scale)
{
    const double far = kFarPixels / scale;
    if (lo >= -far && hi >= -far && lo <= size + far && hi <= size + far)
        return true;
    const double low = -kCutMargin / scale, high = size + kCutMargin / scale;
    if (hi < lo) {  // a negative size: what SDL2 shows of it lies at lo
        if (!(lo >= low && lo <= high))
            return false;
        hi = std::max(hi, low - 1.0 / scale);
        return true;
    }
    lo = std::max(lo, low);
    hi = std::min(hi, high);
    return hi > lo;
}

// A rectangle as SDL2 can take it: unchanged unless it reaches far past the render area, then cut
// there in float. False when it shows nothing (also when a field is no number).
bool cutFar(const DrawArea& area, SDL_FRect& rect)
{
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

// The rectangles SDL2 is given for these: far ones cut, those showing nothing left out.
std::vector<SDL_FRect> cutRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    const DrawArea area = drawArea(renderer);
    std::vector<SDL_FRect> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        SDL_FRect r = rects[i];
        if (cutFar(area, r))
            out.push_back(r);
    }
    return out;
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
bool hasLongSlantedSegment(const SDL_FPoint* points, int count)
{
    const char* method = sdl2::SDL_GetHint("SDL_RENDER_LINE_METHOD");
    if (method && method[0] != '\0' && !(method[0] == '0' || method[0] == '1'))
        return false;
    for (int i = 0; i + 1 < count; ++i) {
        if (points[i].x == points[i + 1].x || points[i].y == points[i + 1].y)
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
    sdl2::SDL_Rect viewport{};
    sdl2::SDL_RenderGetViewport(renderer->native, &viewport);
    // Render coordinates, with room for rounding and for the scale's cells.
    const SDL_FRect box{-2.0f, -2.0f, float(viewport.w) + 4.0f, float(viewport.h) + 4.0f};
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
            const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
            sdl2::SDL_FRect r{a.x * scaleX, top * scaleY, scaleX, (bottom - top + last) * scaleY};
            if (!drawLast && b.y < a.y)
                r.y += scaleY;
            rects.push_back(r);
        } else if (sameY) {
            const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
            sdl2::SDL_FRect r{left * scaleX, a.y * scaleY, (right - left + last) * scaleX, scaleY};
            if (!drawLast && b.x < a.x)
                r.x += scaleX;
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

// SDL2 stretches copies of at most this many pixels a side (and fails beyond).
constexpr double kStretchLimit = 65535.0;
// SDL2's software renderer stretches a scaled copy that reaches past the target, and a flipped one,
// into a scratch surface the size of its whole destination, however little of it shows: a
// widget-sized picture on a small screen costs a gigabyte and seconds. A copy reaching more than this
// many pixels past what the render area shows of it is narrowed to the texels shown.
constexpr double kShownSpare = 2048.0;

// Whether a copy's destination is more than kShownSpare pixels larger than the render area on a side.
bool overReaches(const DrawArea& area, const SDL_FRect& dst)
{
    return double(dst.w) * area.scaleX > area.w * area.scaleX + kShownSpare
        || double(dst.h) * area.scaleY > area.h * area.scaleY + kShownSpare;
}

// One axis of a fractional copy: the whole texels [first, last) copied over the pixels [start, end).
struct GrownAxis {
    float first, last;
    double start, end;
};

// The pieces one axis of a fractional copy is drawn in. Normally the one grown span. A span SDL2
// cannot stretch (texels magnified thousands of times), or one reaching far past the shown pixels
// [shownLo, shownHi), is narrowed to the texels that touch them, placed in double so that every texel
// edge on screen stays where it belongs; when even those are too wide, each becomes a piece of its
// own, cut at the shown pixels (one texel looks the same however much of it is drawn). Not beyond
// them: SDL2 clips a stretched copy by cutting its source in proportion, rounded to whole texels, so
// a one-texel piece showing less than half of itself inside the clip would not be drawn at all.
std::vector<GrownAxis> axisPieces(const GrownAxis& grown, double at, double size, double pixelsAt, double per,
    bool flipped, int shownLo, int shownHi)
{
    const double bound = std::min(kStretchLimit, double(shownHi) - double(shownLo) + kShownSpare);
    if (grown.end - grown.start <= bound)
        return {grown};
    const double end = at + size;
    // The texel under a pixel position, and the pixel position of a texel edge.
    auto texelAt = [&](double p) { return flipped ? end - (p - pixelsAt) / per : at + (p - pixelsAt) / per; };
    auto pixelOf = [&](double t) { return flipped ? pixelsAt + (end - t) * per : pixelsAt + (t - at) * per; };
    const double a = texelAt(shownLo), b = texelAt(shownHi);
    const double first = std::clamp(std::floor(std::min(a, b)), double(grown.first), double(grown.last) - 1.0);
    const double last = std::clamp(std::ceil(std::max(a, b)), first + 1.0, double(grown.last));
    const double from = pixelOf(flipped ? last : first), to = pixelOf(flipped ? first : last);
    if (to - from <= bound)
        return {GrownAxis{float(first), float(last), from, to}};
    std::vector<GrownAxis> pieces;
    for (double t = first; t < last; ++t) {
        const double p0 = pixelOf(t), p1 = pixelOf(t + 1.0);
        const double lo = std::max(std::min(p0, p1), double(shownLo));
        const double hi = std::min(std::max(p0, p1), double(shownHi));
        if (hi > lo)
            pieces.push_back(GrownAxis{float(t), float(t + 1.0), lo, hi});
    }
    return pieces;
}

// Intersects clip (output pixels) with the user's clip rectangle, when one is set. False when
// nothing is left.
bool withinUserClip(SDL_Renderer* renderer, float scaleX, float scaleY, SDL_Rect& clip)
{
    const sdl3::RenderView& view = sdl3::currentView(renderer);
    if (!view.clipEnabled)
        return true;
    const int userLeft = Tolvanex::pixelRound(float(view.clip.x) * scaleX);
    const int userTop = Tolvanex::pixelRound(float(view.clip.y) * scaleY);
    const SDL_Rect user{userLeft, userTop,
        Tolvanex::pixelRound(float(double(view.clip.x) + view.clip.w) * scaleX) - userLeft,
        Tolvanex::pixelRound(float(double(view.clip.y) + view.clip.h) * scaleY) - userTop};
    return SDL_GetRectIntersection(&clip, &user, &clip);
}

// Copies every column piece of every row piece, at SDL2 scale 1 within clip (output pixels).
bool copyPieces(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_Rect& clip,
    const std::vector<GrownAxis>& columns, const std::vector<GrownAxis>& rows, SDL_FlipMode flip)
{
    renderer->viewApplied = false;  // the next draw restores the scale and clip
    bool ok = sdl2::SDL_RenderSetScale(renderer->native, 1.0f, 1.0f) == 0 &&
              sdl2::SDL_RenderSetClipRect(renderer->native, sdl3::toSdl2(&clip)) == 0;
    for (const GrownAxis& row : rows) {
        for (const GrownAxis& column : columns) {
            const int grownLeft = Tolvanex::pixelRound(column.start), grownTop = Tolvanex::pixelRound(row.start);
            const sdl2::SDL_Rect grown{grownLeft, grownTop, Tolvanex::pixelRound(column.end) - grownLeft,
                Tolvanex::pixelRound(row.end) - grownTop};
            if (grown.w <= 0 || grown.h <= 0)
                continue;
            const sdl2::SDL_Rect source{int(column.first), int(row.first), int(column.last - column.first),
                int(row.last - row.first)};
            ok = ok && sdl2::SDL_RenderCopyEx(renderer->native, texture->native, &source, &grown, 0.0, nullptr,
                           static_cast<sdl2::SDL_RendererFlip>(flip)) == 0;
        }
    }
    return ok || sdl3::setErrorFromSdl2();
}

// A fractional source rectangle, drawn exactly: SDL2 copies whole-texel source rectangles only (and its
// software renderer turns geometry back into such copies), so the source grows to whole texels, the
// destination grows with it at the same scale, and a clip rectangle keeps the drawing to the
// destination asked for. Sampling then falls where a float source would put it, with no half-texel
// shift. Works in pixels, at SDL2 scale 1, so the clip is exact.
bool renderTextureFractional(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_FRect& src,
    const SDL_FRect& dst, SDL_FlipMode flip)
{
    float scaleX = 1.0f, scaleY = 1.0f;
    sdl2::SDL_RenderGetScale(renderer->native, &scaleX, &scaleY);
    const SDL_FRect pixels{dst.x * scaleX, dst.y * scaleY, dst.w * scaleX, dst.h * scaleY};
    const float left = std::floor(src.x), top = std::floor(src.y);
    // At least the texel the source starts in, even when its size is lost against its place.
    const float right = std::max(std::min(std::ceil(src.x + src.w), float(texture->w)), left + 1.0f);
    const float bottom = std::max(std::min(std::ceil(src.y + src.h), float(texture->h)), top + 1.0f);
    const float perTexelX = pixels.w / src.w, perTexelY = pixels.h / src.h;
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
    const DrawArea area = drawArea(renderer);
    const SDL_Rect onArea{-1, -1, Tolvanex::pixelRound(area.w * area.scaleX) + 2,
        Tolvanex::pixelRound(area.h * area.scaleY) + 2};
    if (!SDL_GetRectIntersection(&clip, &onArea, &clip))
        return true;
    const GrownAxis grownX{left, right, grownX0, grownX0 + (right - left) * perTexelX};
    const GrownAxis grownY{top, bottom, grownY0, grownY0 + (bottom - top) * perTexelY};
    const std::vector<GrownAxis> columns = axisPieces(grownX, src.x, src.w, pixels.x, perTexelX,
        flip & SDL_FLIP_HORIZONTAL, clip.x, clip.x + clip.w);
    const std::vector<GrownAxis> rows =
        axisPieces(grownY, src.y, src.h, pixels.y, perTexelY, flip & SDL_FLIP_VERTICAL, clip.y, clip.y + clip.h);
    return copyPieces(renderer, texture, clip, columns, rows, flip);
}

// A copy whose destination reaches far past the render area (cutFar would cut it), unturned. Its
// pixels are placed in double from the rectangles as given, and only the texels the render area
// shows are copied, in pieces SDL2 can stretch (axisPieces), clipped to the destination: what is
// shown samples where the whole copy would.
bool renderTextureFar(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_FRect& src,
    const SDL_FRect& dst, SDL_FlipMode flip)
{
    float scaleX = 1.0f, scaleY = 1.0f;
    sdl2::SDL_RenderGetScale(renderer->native, &scaleX, &scaleY);
    const DrawArea area = drawArea(renderer);
    const double atX = double(dst.x) * scaleX, atY = double(dst.y) * scaleY;
    const double wide = double(dst.w) * scaleX, high = double(dst.h) * scaleY;
    // The destination's pixels on the render area (with a pixel to spare), in ints.
    auto shown = [](double from, double to, double limit, int& lo, int& hi) {
        lo = Tolvanex::pixelRound(std::clamp(from, -1.0, limit + 1.0));
        hi = Tolvanex::pixelRound(std::clamp(to, -1.0, limit + 1.0));
        return hi > lo;
    };
    int left = 0, right = 0, top = 0, bottom = 0;
    if (!shown(atX, atX + wide, area.w * area.scaleX, left, right) ||
        !shown(atY, atY + high, area.h * area.scaleY, top, bottom))
        return true;
    SDL_Rect clip{left, top, right - left, bottom - top};
    if (!withinUserClip(renderer, scaleX, scaleY, clip))
        return true;  // wholly clipped away
    const bool flipX = flip & SDL_FLIP_HORIZONTAL, flipY = flip & SDL_FLIP_VERTICAL;
    // Every texel the source touches, before narrowing to those shown.
    auto whole = [](double at, double size, double pixelsAt, double per, int texels, bool flipped) {
        const double first = std::floor(at), last = std::max(std::min(std::ceil(at + size), double(texels)), first + 1);
        const double a = flipped ? pixelsAt + (at + size - last) * per : pixelsAt + (first - at) * per;
        return GrownAxis{float(first), float(last), a, a + (last - first) * per};
    };
    const double perX = wide / src.w, perY = high / src.h;
    const std::vector<GrownAxis> columns = axisPieces(whole(src.x, src.w, atX, perX, texture->w, flipX), src.x, src.w,
        atX, perX, flipX, clip.x, clip.x + clip.w);
    const std::vector<GrownAxis> rows = axisPieces(whole(src.y, src.h, atY, perY, texture->h, flipY), src.y, src.h,
        atY, perY, flipY, clip.y, clip.y + clip.h);
    return copyPieces(renderer, texture, clip, columns, rows, flip);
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
    const SDL_FRect dst = dstrect ? *dstrect : sdl3::renderArea(renderer);
    if (dst.w <= 0.0f || dst.h <= 0.0f)
        return true;
    if (angle == 0.0) {
        SDL_FRect cut = dst;
        if (!cutFar(drawArea(renderer), cut))
            return true;  // nothing of it on the render area
        if (cut.x != dst.x || cut.y != dst.y || cut.w != dst.w || cut.h != dst.h)
            return renderTextureFar(renderer, impl, src, dst, flip);
        if (overReaches(drawArea(renderer), dst))
            return renderTextureFractional(renderer, impl, src, dst, flip);
    }
    if (!srcrect && angle == 0.0 && flip == SDL_FLIP_NONE) {
        // The whole texture, unturned (most draws): SDL2's copy as it stands, with nothing to round.
        return result(sdl2::SDL_RenderCopyF(renderer->native, impl->native, nullptr, sdl3::toSdl2(&dst)));
    }
    const SDL_FPoint pivot = center ? *center : SDL_FPoint{dst.w / 2.0f, dst.h / 2.0f};
    const bool wholeTexels = isWhole(src.x) && isWhole(src.y) && isWhole(src.w) && isWhole(src.h);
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

bool SDL_RenderPoint(SDL_Renderer* renderer, float x, float y)
{
    return ready(renderer) && result(sdl2::SDL_RenderDrawPointF(renderer->native, x, y));
}

bool SDL_RenderPoints(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (!ready(renderer))
        return false;
    if (!points || count < 0)
        return SDL_InvalidParamError("points");
    return count == 0 ||
           result(sdl2::SDL_RenderDrawPointsF(renderer->native, reinterpret_cast<const sdl2::SDL_FPoint*>(points), count));
}

bool SDL_RenderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2)
{
    if (!ready(renderer))
        return false;
    const SDL_FPoint ends[2] = {{x1, y1}, {x2, y2}};
    if (hasLongSlantedSegment(ends, 2))
        return drawLinesClipped(renderer, ends, 2);
    return result(sdl2::SDL_RenderDrawLineF(renderer->native, x1, y1, x2, y2));
}

bool SDL_RenderLines(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (!ready(renderer))
        return false;
    if (!points || count < 0)
        return SDL_InvalidParamError("points");
    if (count < 2)
        return true;
    if (hasLongSlantedSegment(points, count))
        return drawLinesClipped(renderer, points, count);
    return result(sdl2::SDL_RenderDrawLinesF(renderer->native, reinterpret_cast<const sdl2::SDL_FPoint*>(points), count));
}

bool SDL_RenderRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    if (!ready(renderer))
        return false;
    SDL_FRect area = rect ? *rect : sdl3::renderArea(renderer);
    if (!cutFar(drawArea(renderer), area))
        return true;
    return result(sdl2::SDL_RenderDrawRectF(renderer->native, sdl3::toSdl2(&area)));
}

bool SDL_RenderRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    if (!ready(renderer))
        return false;
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    const std::vector<SDL_FRect> cut = cutRects(renderer, rects, count);
    return cut.empty() || result(sdl2::SDL_RenderDrawRectsF(renderer->native, sdl3::toSdl2(cut.data()), int(cut.size())));
}

bool SDL_RenderFillRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    if (!ready(renderer))
        return false;
    SDL_FRect area = rect ? *rect : sdl3::renderArea(renderer);
    if (!cutFar(drawArea(renderer), area))
        return true;
    return result(sdl2::SDL_RenderFillRectF(renderer->native, sdl3::toSdl2(&area)));
}

bool SDL_RenderFillRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    if (!ready(renderer))
        return false;
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    const std::vector<SDL_FRect> cut = cutRects(renderer, rects, count);
    return cut.empty() || result(sdl2::SDL_RenderFillRectsF(renderer->native, sdl3::toSdl2(cut.data()), int(cut.size())));
}

bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect,
    const SDL_FRect* dstrect)
{
    return renderTexture(renderer, texture, srcrect, dstrect, 0.0, nullptr, SDL_FLIP_NONE);
}

bool SDL_RenderTextureRotated(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect,
    const SDL_FRect* dstrect, double angle, const SDL_FPoint* center, SDL_FlipMode flip)
{
    return renderTexture(renderer, texture, srcrect, dstrect, angle, center, flip);
}

namespace {

// One corner of a piece of a triangle; position, colour and texture coordinates vary together
// across the triangle, so a cut interpolates them all.
struct Corner {
    float x, y, r, g, b, a, u, v;
};

Corner cornerOf(const SDL_Vertex& v)
{
    return {v.position.x, v.position.y, v.color.r, v.color.g, v.color.b, v.color.a, v.tex_coord.x, v.tex_coord.y};
}

Corner between(const Corner& p, const Corner& q, float t)
{
    const auto mix = [t](float from, float to) { return from + (to - from) * t; };
    return {mix(p.x, q.x), mix(p.y, q.y), mix(p.r, q.r), mix(p.g, q.g), mix(p.b, q.b), mix(p.a, q.a), mix(p.u, q.u),
        mix(p.v, q.v)};
}

// Keeps the part of a convex polygon whose u (or v) lies on one side of a limit.
void keepSide(std::vector<Corner>& polygon, std::vector<Corner>& scratch, bool alongV, float limit, bool above)
{
    scratch.clear();
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const Corner& p = polygon[i];
        const Corner& q = polygon[(i + 1) % n];
        const float dp = (alongV ? p.v : p.u) - limit;
        const float dq = (alongV ? q.v : q.u) - limit;
        const bool pIn = above ? dp >= 0.0f : dp <= 0.0f;
        const bool qIn = above ? dq >= 0.0f : dq <= 0.0f;
        if (pIn)
            scratch.push_back(p);
        if (pIn != qIn)
            scratch.push_back(between(p, q, dp / (dp - dq)));
    }
    polygon.swap(scratch);
}

sdl2::SDL_Vertex nativeVertex(const Corner& c, float shiftU, float shiftV)
{
    // Cut edges land on the cell's border up to rounding; SDL2 takes nothing outside [0, 1].
    return {sdl2::SDL_FPoint{c.x, c.y}, sdl2::SDL_Color{toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)},
        sdl2::SDL_FPoint{std::clamp(c.u - shiftU, 0.0f, 1.0f), std::clamp(c.v - shiftV, 0.0f, 1.0f)}};
}

// The most texture repeats one geometry draw may cover, counted per triangle: each is drawn as its
// own pieces, so the count bounds the memory a draw takes.
constexpr double kMostRepeats = 65536.0;

// Texture coordinates outside [0, 1] repeat the texture. SDL2 takes only coordinates inside, so
// every triangle is cut along the texture's repeats and each piece drawn with its coordinates
// brought into [0, 1].
bool renderWrapped(SDL_Renderer* renderer, sdl2::SDL_Texture* texture, const SDL_Vertex* vertices,
    const int* indices, int count)
{
    struct Span {
        double first, cells;
    };
    // The repeats one triangle's coordinates cover along u or v; none (NaN) for a coordinate that is
    // no finite number.
    const auto spanOf = [](float a, float b, float c) {
        if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
            return Span{0.0, std::nan("")};
        const double low = std::floor(std::min({double(a), double(b), double(c)}));
        const double high = std::ceil(std::max({double(a), double(b), double(c)}));
        return Span{low, std::max(1.0, high - low)};
    };
    const auto corner = [&](int i) { return cornerOf(vertices[indices ? indices[i] : i]); };
    double repeats = 0.0;
    for (int t = 0; t + 2 < count; t += 3) {
        const Corner p = corner(t), q = corner(t + 1), r = corner(t + 2);
        repeats += spanOf(p.u, q.u, r.u).cells * spanOf(p.v, q.v, r.v).cells;
    }
    if (!(repeats <= kMostRepeats))
        return SDL_SetError("Values of 'uv' out of range: more than 65536 texture repeats, or not numbers");

    std::vector<sdl2::SDL_Vertex> pieces;
    std::vector<Corner> polygon, scratch;
    for (int t = 0; t + 2 < count; t += 3) {
        const Corner triangle[3] = {corner(t), corner(t + 1), corner(t + 2)};
        const Span across = spanOf(triangle[0].u, triangle[1].u, triangle[2].u);
        const Span down = spanOf(triangle[0].v, triangle[1].v, triangle[2].v);
        for (double row = 0; row < down.cells; ++row) {
            const auto top = float(down.first + row);
            for (double column = 0; column < across.cells; ++column) {
                const auto left = float(across.first + column);
                polygon.assign(triangle, triangle + 3);
                keepSide(polygon, scratch, false, left, true);
                keepSide(polygon, scratch, false, left + 1.0f, false);
                keepSide(polygon, scratch, true, top, true);
                keepSide(polygon, scratch, true, top + 1.0f, false);
                for (size_t i = 2; i < polygon.size(); ++i) {
                    pieces.push_back(nativeVertex(polygon[0], left, top));
                    pieces.push_back(nativeVertex(polygon[i - 1], left, top));
                    pieces.push_back(nativeVertex(polygon[i], left, top));
                }
            }
        }
    }
    if (pieces.empty())
        return true;
    return result(sdl2::SDL_RenderGeometry(renderer->native, texture, pieces.data(), int(pieces.size()), nullptr, 0));
}

} // namespace

bool SDL_RenderGeometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
    const int* indices, int num_indices)
{
    if (!ready(renderer))
        return false;
    sdl2::SDL_Texture* nativeTexture = nullptr;
    if (texture) {
        sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
        if (!impl)
            return false;
        if (impl->renderer != renderer)
            return SDL_SetError("Texture was not created with this renderer");
        nativeTexture = impl->native;
    }
    if (!vertices || num_vertices < 0)
        return SDL_InvalidParamError("vertices");
    if (num_indices < 0 || (num_indices > 0 && !indices))
        return SDL_InvalidParamError("indices");
    for (int i = 0; i < num_indices; ++i) {
        if (indices[i] < 0 || indices[i] >= num_vertices)
            return SDL_InvalidParamError("indices");
    }
    if (num_vertices < 3)
        return true;
    if (nativeTexture) {
        for (int i = 0; i < num_vertices; ++i) {
            const SDL_FPoint& uv = vertices[i].tex_coord;
            if (uv.x < 0.0f || uv.y < 0.0f || uv.x > 1.0f || uv.y > 1.0f)
                return renderWrapped(renderer, nativeTexture, vertices, num_indices > 0 ? indices : nullptr,
                    num_indices > 0 ? num_indices : num_vertices);
        }
    }
    std::vector<sdl2::SDL_Vertex> native(static_cast<size_t>(num_vertices));
    for (int i = 0; i < num_vertices; ++i) {
        const SDL_Vertex& v = vertices[i];
        native[size_t(i)].position = sdl2::SDL_FPoint{v.position.x, v.position.y};
        native[size_t(i)].color =
            sdl2::SDL_Color{toByte(v.color.r), toByte(v.color.g), toByte(v.color.b), toByte(v.color.a)};
        native[size_t(i)].tex_coord = sdl2::SDL_FPoint{v.tex_coord.x, v.tex_coord.y};
    }
    return result(sdl2::SDL_RenderGeometry(renderer->native, nativeTexture, native.data(), num_vertices, indices,
        num_indices));
}
