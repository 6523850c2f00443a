// Maps each shown pixel of a copy back onto its source: scaling, flipping and turning alike.
#include "sdl3/MapCopy.h"

#include <algorithm>
#include <cmath>

namespace sdl3 {

namespace {

// The rotation of a copy and the point it turns about, in target pixels.
struct Turn {
    // The defaults are the identity turn, so a copy with no angle passes through unturn unchanged.
    double cos = 1.0, sin = 0.0, pivotX = 0.0, pivotY = 0.0;
};

Turn turnOf(const CopyMapping& map)
{
    Turn turn;
    // An angle of exactly zero keeps cos at 1 and sin at 0 exactly, so unturned copies pick up no
    // rounding from the trigonometry; fmod first brings large angles into (-360, 360).
    if (map.angle != 0.0) {
        const double radians = std::fmod(map.angle, 360.0) * (M_PI / 180.0);
        turn.cos = std::cos(radians);
        turn.sin = std::sin(radians);
    }
    // The pivot is given relative to the destination's corner, so it is moved into target pixels
    // here.
    turn.pivotX = map.dstX + map.centerX;
    turn.pivotY = map.dstY + map.centerY;
    return turn;
}

// The point of the unturned destination that the turn takes to (x, y).
void unturn(const Turn& turn, double x, double y, double& outX, double& outY)
{
    // Applies the inverse of the clockwise turn about the pivot. Example: at 90 degrees the point
    // one pixel below the pivot, dx 0 and dy 1, goes to one pixel right of it.
    const double dx = x - turn.pivotX, dy = y - turn.pivotY;
    outX = turn.pivotX + turn.cos * dx + turn.sin * dy;
    outY = turn.pivotY - turn.sin * dx + turn.cos * dy;
}

bool finite(const CopyMapping& map)
{
    const double values[] = {map.srcX, map.srcY, map.srcW, map.srcH, map.dstX, map.dstY, map.dstW, map.dstH,
        map.angle, map.centerX, map.centerY};
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    // Every size must also be positive: the divisions by dstW and dstH and the texel clamps later
    // on rely on it.
    return map.srcW > 0.0 && map.srcH > 0.0 && map.dstW > 0.0 && map.dstH > 0.0 && map.pictureW > 0 &&
           map.pictureH > 0;
}

// The source's whole texels on one axis, [first, end), within the picture.
void wholeTexels(double at, double size, int picture, int& first, int& end)
{
    // Example: at 2.5 with size 3 this gives [2, 6); end is clamped no lower than first, so the
    // range is never negative.
    first = int(std::clamp(std::floor(at), 0.0, double(picture)));
    end = int(std::clamp(std::ceil(at + size), double(first), double(picture)));
}

// The whole number at or below value, held within [min, max].
int clampedFloor(double value, int min, int max)
{
    // Clamping while still a double keeps a huge or negative coordinate from reaching the int
    // conversion.
    return int(std::clamp(std::floor(value), double(min), double(max)));
}

int channel(Uint32 pixel, int shift)
{
    return int((pixel >> shift) & 0xFFu);
}

// Bilinear blend of four ARGB8888 pixels, tx and ty their weights towards the second column and row.
Uint32 blend(Uint32 p00, Uint32 p10, Uint32 p01, Uint32 p11, float tx, float ty)
{
    Uint32 result = 0;
    // Each of the four bytes is blended in turn, alpha like the colour channels, then clamped to
    // 0..255, rounded and shifted back into place.
    for (int shift = 0; shift < 32; shift += 8) {
        const float top = float(channel(p00, shift)) + (float(channel(p10, shift)) - float(channel(p00, shift))) * tx;
        const float bottom =
            float(channel(p01, shift)) + (float(channel(p11, shift)) - float(channel(p01, shift))) * tx;
        const float value = top + (bottom - top) * ty;
        result |= Uint32(std::lround(std::clamp(value, 0.0f, 255.0f))) << shift;
    }
    return result;
}

} // namespace

bool mappedBounds(const CopyMapping& map, const SDL_Rect& within, SDL_Rect& bounds)
{
    if (!finite(map) || within.w <= 0 || within.h <= 0)
        return false;
    const Turn turn = turnOf(map);
    // The turned corners (the inverse turn by -angle is the turn itself with sin negated).
    const double cornersX[4] = {map.dstX, map.dstX + map.dstW, map.dstX, map.dstX + map.dstW};
    const double cornersY[4] = {map.dstY, map.dstY, map.dstY + map.dstH, map.dstY + map.dstH};
    const Turn forward{turn.cos, -turn.sin, turn.pivotX, turn.pivotY};
    double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        double x = 0.0, y = 0.0;
        unturn(forward, cornersX[i], cornersY[i], x, y);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // The box of the turned corners is widened to whole pixels and clamped to within, each end
    // held no lower than its start. Example: a 10x4 destination at (0,0) turned 90 degrees about
    // (5,2) spans x 3..7 and y -3..7, so within (0,0,100,100) gives bounds (3,0,4,7).
    const int x0 = clampedFloor(left, within.x, within.x + within.w);
    const int x1 = int(std::clamp(std::ceil(right), double(x0), double(within.x + within.w)));
    const int y0 = clampedFloor(top, within.y, within.y + within.h);
    const int y1 = int(std::clamp(std::ceil(bottom), double(y0), double(within.y + within.h)));
    bounds = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    return bounds.w > 0 && bounds.h > 0;
}

bool mappedTexels(const CopyMapping& map, const SDL_Rect& bounds, SDL_Rect& texels)
{
    if (!finite(map) || bounds.w <= 0 || bounds.h <= 0)
        return false;
    const Turn turn = turnOf(map);
    // Only the four corners of bounds are mapped: the turn and the scale are affine, so every
    // pixel of bounds maps inside the box of the corners' images.
    double low[2] = {HUGE_VAL, HUGE_VAL}, high[2] = {-HUGE_VAL, -HUGE_VAL};
    const double xs[2] = {double(bounds.x), double(bounds.x) + bounds.w};
    const double ys[2] = {double(bounds.y), double(bounds.y) + bounds.h};
    for (double x : xs) {
        for (double y : ys) {
            double lx = 0.0, ly = 0.0;
            unturn(turn, x, y, lx, ly);
            double fx = (lx - map.dstX) / map.dstW, fy = (ly - map.dstY) / map.dstH;
            // A flip mirrors the fraction, so the same corner lands at the opposite end of the
            // source.
            fx = map.flipX ? 1.0 - fx : fx;
            fy = map.flipY ? 1.0 - fy : fy;
            const double u = map.srcX + fx * map.srcW, v = map.srcY + fy * map.srcH;
            low[0] = std::min(low[0], u);
            high[0] = std::max(high[0], u);
            low[1] = std::min(low[1], v);
            high[1] = std::max(high[1], v);
        }
    }
    int firstX = 0, endX = 0, firstY = 0, endY = 0;
    // The result is held to the source rectangle's whole texels, not the whole picture, so nothing
    // outside the copied part is sampled.
    wholeTexels(map.srcX, map.srcW, map.pictureW, firstX, endX);
    wholeTexels(map.srcY, map.srcH, map.pictureH, firstY, endY);
    // A texel to spare on each side: the neighbour linear filtering reads, and rounding.
    const int x0 = clampedFloor(low[0] - 1.0, firstX, endX);
    // Flooring high + 2 gives an exclusive end past the neighbour of the texel holding high; max
    // keeps the width from going negative when the range collapses at an edge.
    const int x1 = std::max(x0, clampedFloor(high[0] + 2.0, firstX, endX));
    const int y0 = clampedFloor(low[1] - 1.0, firstY, endY);
    const int y1 = std::max(y0, clampedFloor(high[1] + 2.0, firstY, endY));
    texels = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    return texels.w > 0 && texels.h > 0;
}

void mapCopy(const CopyMapping& map, const Uint32* texelPixels, int texelPitch, const SDL_Rect& texels,
    const SDL_Rect& bounds, Uint32* out, int outPitch, std::vector<CoveredRow>& rows)
{
    // The rows are reset before any check, so even an invalid mapping leaves one empty entry for
    // each row of bounds.
    rows.assign(size_t(std::max(bounds.h, 0)), CoveredRow{});
    if (!finite(map) || texels.w <= 0 || texels.h <= 0)
        return;
    const Turn turn = turnOf(map);
    const int lastX = texels.x + texels.w - 1, lastY = texels.y + texels.h - 1;
    // texelPixels starts at the corner of texels; a coordinate outside that rectangle reads the
    // nearest edge texel.
    auto texel = [&](int x, int y) {
        x = std::clamp(x, texels.x, lastX);
        y = std::clamp(y, texels.y, lastY);
        return texelPixels[size_t(y - texels.y) * size_t(texelPitch) + size_t(x - texels.x)];
    };
    // Source units per unit of the unturned destination, with the flips.
    const double perX = (map.flipX ? -map.srcW : map.srcW) / map.dstW;
    const double perY = (map.flipY ? -map.srcH : map.srcH) / map.dstH;
    // A flip walks the source from its far edge. Example: srcX 0, srcW 10 and dstW 20, flipped,
    // give perX -0.5 and origin 10, so the centre 0.5 into the destination samples u 9.75.
    const double originX = map.flipX ? map.srcX + map.srcW : map.srcX;
    const double originY = map.flipY ? map.srcY + map.srcH : map.srcY;
    for (int row = 0; row < bounds.h; ++row) {
        // Sampling is at pixel centres; only the first centre of the row is unturned, and later
        // columns step from it.
        const double centreY = double(bounds.y + row) + 0.5;
        double lx = 0.0, ly = 0.0;
        unturn(turn, double(bounds.x) + 0.5, centreY, lx, ly);
        // One pixel to the right moves the unturned point by (cos, -sin).
        Uint32* line = out + size_t(row) * size_t(outPitch);
        CoveredRow covered{bounds.x, bounds.x};
        bool any = false;
        for (int col = 0; col < bounds.w; ++col, lx += turn.cos, ly -= turn.sin) {
            const double fx = (lx - map.dstX) / map.dstW, fy = (ly - map.dstY) / map.dstH;
            // The negated form also skips a NaN fraction; pixels outside the destination are
            // neither written nor recorded.
            if (!(fx >= 0.0 && fx < 1.0 && fy >= 0.0 && fy < 1.0))
                continue;
            const double u = originX + (lx - map.dstX) * perX, v = originY + (ly - map.dstY) * perY;
            Uint32 pixel = 0;
            if (map.linear) {
                // Subtracting 0.5 puts texel centres on whole numbers, so the fraction is the
                // weight towards the next texel: u 3.75 gives x 3 and tx 0.25, three quarters of
                // texel 3 and a quarter of texel 4.
                const double sx = u - 0.5, sy = v - 0.5;
                const double ix = std::floor(sx), iy = std::floor(sy);
                // The lower bound one below the first texel lets the pair straddle the left or top
                // edge, where texel() then reads the edge texel twice.
                const int x = clampedFloor(ix, texels.x - 1, lastX), y = clampedFloor(iy, texels.y - 1, lastY);
                pixel = blend(texel(x, y), texel(x + 1, y), texel(x, y + 1), texel(x + 1, y + 1), float(sx - ix),
                    float(sy - iy));
            } else {
                pixel = texel(clampedFloor(u, texels.x, lastX), clampedFloor(v, texels.y, lastY));
            }
            line[col] = pixel;
            // A row with nothing written keeps first equal to end, which forEachRun skips.
            if (!any)
                covered.first = bounds.x + col;
            covered.end = bounds.x + col + 1;
            any = true;
        }
        rows[size_t(row)] = covered;
    }
}

void scaleNearest(const Uint32* texelPixels, int texelPitch, const SDL_Rect& src, int w, int h, bool flipX,
    bool flipY, Uint32* out)
{
    if (w <= 0 || h <= 0 || src.w <= 0 || src.h <= 0)
        return;
    // Pixel i's centre lies (2i + 1) / 2w of the way across: texel floor((2i + 1) * size / 2w).
    auto texelOf = [](int i, int pixels, int size) {
        // Wide integers keep (2i + 1) * size from overflowing. Example: one pixel from two texels
        // gives 2 / 2 = 1, the centre on the edge taking the second texel; four pixels from two
        // texels give 0, 0, 1, 1.
        return int((2 * (long long)i + 1) * size / (2 * (long long)pixels));
    };
    // Column texels are worked out once and reused by every row; a horizontal flip stores them
    // mirrored.
    std::vector<int> columns(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
        columns[size_t(flipX ? w - 1 - i : i)] = src.x + texelOf(i, w, src.w);
    for (int row = 0; row < h; ++row) {
        const int texelRow = src.y + texelOf(flipY ? h - 1 - row : row, h, src.h);
        const Uint32* line = texelPixels + size_t(texelRow) * size_t(texelPitch);
        Uint32* to = out + size_t(row) * size_t(w);
        for (int i = 0; i < w; ++i)
            to[i] = line[columns[size_t(i)]];
    }
}

} // namespace sdl3
