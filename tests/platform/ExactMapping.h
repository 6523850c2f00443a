// What a scaled, flipped or turned copy shows at each target pixel by the exact mapping of the pixel's
// centre back onto the source, worked out here on its own for checking far copies pixel by pixel.
#pragma once
#include "VideoFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace TvzTest {

// A picture's ARGB8888 texels, row by row.
struct Picture {
    int w = 0, h = 0;
    std::vector<Uint32> argb;
    Rgba at(int x, int y) const
    {
        const Uint32 p = argb[size_t(y) * size_t(w) + size_t(x)];
        return Rgba{Uint8(p >> 16), Uint8(p >> 8), Uint8(p), Uint8(p >> 24)};
    }
};

// A copy in target pixels; it turns `angle` degrees clockwise about the destination's centre.
struct Copy {
    double srcX, srcY, srcW, srcH;
    double dstX, dstY, dstW, dstH;
    double angle = 0.0;
    bool flipX = false, flipY = false;
    bool linear = true;
};

// What pixel (x, y) shows: `covered` when its centre lies on the copy, `colour` what the copy gives
// there; `sure` is false within one pixel of the copy's edge, and for nearest sampling where the
// centre falls on a texel edge (within rounding), where either texel is right. A centre half a pixel
// off, at the pixel's corner, picks another texel wherever a texel edge lies in between.
struct Expected {
    bool covered = false, sure = true;
    Rgba colour{};
};

inline Expected exactPixel(const Picture& picture, const Copy& copy, int x, int y)
{
    const double radians = copy.angle * M_PI / 180.0, c = std::cos(radians), s = std::sin(radians);
    const double pivotX = copy.dstX + copy.dstW / 2.0, pivotY = copy.dstY + copy.dstH / 2.0;
    const double dx = x + 0.5 - pivotX, dy = y + 0.5 - pivotY;
    // Turning back by the angle puts the centre on the unturned copy.
    const double localX = pivotX + c * dx + s * dy - copy.dstX, localY = pivotY - s * dx + c * dy - copy.dstY;
    Expected e;
    e.covered = localX >= 0 && localX < copy.dstW && localY >= 0 && localY < copy.dstH;
    const double edge = std::min({localX, copy.dstW - localX, localY, copy.dstH - localY});
    e.sure = std::fabs(edge) >= 1.0;
    if (!e.covered)
        return e;
    const double fx = copy.flipX ? 1.0 - localX / copy.dstW : localX / copy.dstW;
    const double fy = copy.flipY ? 1.0 - localY / copy.dstH : localY / copy.dstH;
    const double u = copy.srcX + fx * copy.srcW, v = copy.srcY + fy * copy.srcH;
    // The source's whole texels bound the sampling.
    const int firstX = int(std::floor(copy.srcX)), lastX = int(std::ceil(copy.srcX + copy.srcW)) - 1;
    const int firstY = int(std::floor(copy.srcY)), lastY = int(std::ceil(copy.srcY + copy.srcH)) - 1;
    auto texel = [&](double tx, double ty) {
        return picture.at(std::clamp(int(tx), firstX, lastX), std::clamp(int(ty), firstY, lastY));
    };
    if (!copy.linear) {
        // Rounding in the mapping moves a centre by far less than this many texels.
        const double roundingX = 1e-6 * std::max(1.0, std::fabs(u)), roundingY = 1e-6 * std::max(1.0, std::fabs(v));
        e.sure = e.sure && std::fabs(u - std::round(u)) >= roundingX && std::fabs(v - std::round(v)) >= roundingY;
        e.colour = texel(std::floor(u), std::floor(v));
        return e;
    }
    const double sx = u - 0.5, sy = v - 0.5, ix = std::floor(sx), iy = std::floor(sy), tx = sx - ix, ty = sy - iy;
    const Rgba p00 = texel(ix, iy), p10 = texel(ix + 1, iy), p01 = texel(ix, iy + 1), p11 = texel(ix + 1, iy + 1);
    auto mix = [&](Uint8 a, Uint8 b, Uint8 c2, Uint8 d) {
        const double top = a + (b - a) * tx, bottom = c2 + (d - c2) * tx;
        return Uint8(std::lround(top + (bottom - top) * ty));
    };
    e.colour = Rgba{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
        mix(p00.a, p10.a, p01.a, p11.a)};
    return e;
}

// The pixels of `shot` that differ from the exact mapping (covered ones by more than `tolerance` per
// channel, uncovered ones and those outside `clip`, when given, from `background`), the first few
// described; empty when all agree.
inline std::string mappingMismatches(SDL_Surface* shot, const Picture& picture, const Copy& copy,
    const Rgba& background, int tolerance, const SDL_Rect* clip = nullptr)
{
    std::string report;
    int wrong = 0;
    for (int y = 0; y < shot->h; ++y) {
        for (int x = 0; x < shot->w; ++x) {
            Expected e = exactPixel(picture, copy, x, y);
            if (clip && !(x >= clip->x && x < clip->x + clip->w && y >= clip->y && y < clip->y + clip->h))
                e = Expected{};
            if (!e.sure)
                continue;
            Rgba want = e.covered ? e.colour : background;
            want.a = 255;
            const Rgba got = rgbAt(shot, x, y);
            if (near(got, want, e.covered ? tolerance : 0))
                continue;
            if (++wrong <= 5) {
                report += "(" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(got.r) + " " +
                          std::to_string(got.g) + " " + std::to_string(got.b) + " expected " + std::to_string(want.r) +
                          " " + std::to_string(want.g) + " " + std::to_string(want.b) + "; ";
            }
        }
    }
    return wrong == 0 ? std::string() : std::to_string(wrong) + " pixels differ: " + report;
}

} // namespace TvzTest
