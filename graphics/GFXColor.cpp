// Colour conversions between RGB and HSV, YUV, CMYK and YCC.
#include "GFX.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tolvanex {

namespace {

// Tolerance for comparing channels scaled to 0..1; bytes divided by 255 differ by at least 1/255,
// so tests against it act as exact equality.
constexpr float kEpsilon = FLT_EPSILON;

template <class T> void store(T* out, T value)
{
    // Each output is a pointer and a null one is skipped, so a caller can ask for only the
    // components it needs.
    if (out)
        *out = value;
}

Uint8 clampByte(int value) { return Uint8(std::clamp(value, 0, 255)); }

// trunc(value * 255) for a channel that should lie in 0..1; out-of-range input saturates instead
// of overflowing the byte.
Uint8 unitToByte(float value)
{
    const float scaled = value * 255.0f;
    // The negated test also sends NaN to 0, since every comparison with NaN is false.
    if (!(scaled > 0.0f))
        return 0;
    // Example: 0.5 scales to 127.5 and truncates to 127; 1.2 scales to 306 and saturates to 255.
    return scaled >= 255.0f ? Uint8(255) : Uint8(scaled);
}

} // namespace

bool GFX::RGBtoHSV(Uint8 r, Uint8 g, Uint8 b, float* h, float* s, float* v)
{
    const float red = r / 255.0f, green = g / 255.0f, blue = b / 255.0f;
    const float maxValue = std::max({ red, green, blue });
    const float minValue = std::min({ red, green, blue });
    store(v, maxValue);
    // Black has no hue: saturation is 0 and hue is set to -1, outside the 0..360 range of every
    // other result.
    if (maxValue < kEpsilon) {
        store(s, 0.0f);
        store(h, -1.0f);
        return true;
    }
    const float delta = maxValue - minValue;
    store(s, delta / maxValue);
    if (delta < kEpsilon) { // a grey: the hue would be 0 / 0
        store(h, 0.0f);
        return true;
    }
    float hue = 0.0f;
    // Red is tested first, then green, so when two channels tie for the maximum the earlier one
    // picks the formula; pure blue gives 0 + 4 = 4, so 240 degrees.
    if (std::fabs(red - maxValue) < kEpsilon)
        hue = (green - blue) / delta;
    else if (std::fabs(green - maxValue) < kEpsilon)
        hue = (blue - red) / delta + 2.0f;
    else
        hue = (red - green) / delta + 4.0f;
    hue *= 60.0f;
    // Only the red branch can be negative: r=255, g=0, b=128 gives -0.502, times 60 is -30.1,
    // wrapped to 329.9.
    if (hue < 0.0f)
        hue += 360.0f;
    store(h, hue);
    return true;
}

bool GFX::HSVtoRGB(float h, float s, float v, Uint8* r, Uint8* g, Uint8* b)
{
    // Black from RGBtoHSV has s 0 and lands here whatever its hue, as does a NaN or infinite hue.
    if (std::fabs(s) < kEpsilon || !std::isfinite(h)) {
        const Uint8 grey = unitToByte(v);
        store(r, grey);
        store(g, grey);
        store(b, grey);
        return true;
    }
    // Any hue names a sector: 360 is 0 again and negative hues count back from 360.
    h = std::fmod(h, 360.0f);
    if (h < 0.0f)
        h += 360.0f;
    // Example: h = 200 gives sector 3 and f = 0.333, so red = p, green = q, blue = v.
    const float sector = std::floor(h / 60.0f);
    const float f = h / 60.0f - sector;
    const float p = (1.0f - s) * v, q = (1.0f - s * f) * v, t = (1.0f - s * (1.0f - f)) * v;
    // Sector 5 has no case: these initial values v, p, q are its result.
    float red = v, green = p, blue = q;
    switch (int(sector)) {
    case 0:
        red = v, green = t, blue = p;
        break;
    case 1:
        red = q, green = v, blue = p;
        break;
    case 2:
        red = p, green = v, blue = t;
        break;
    case 3:
        red = p, green = q, blue = v;
        break;
    case 4:
        red = t, green = p, blue = v;
        break;
    default:
        break;
    }
    store(r, unitToByte(red));
    store(g, unitToByte(green));
    store(b, unitToByte(blue));
    return true;
}

bool GFX::RGBtoYUV(Uint8 r, Uint8 g, Uint8 b, Uint8* y, Uint8* u, Uint8* v)
{
    // 16.16 fixed point; the shifts of negative sums are arithmetic.
    store(y, Uint8(((16829 * r + 33039 * g + 6416 * b + 32768) >> 16) + 16));
    // Adding 32768 rounds the 16.16 product; black gives y = 16 and u = v = 128.
    store(u, Uint8(((-9714 * r - 19071 * g + 28784 * b + 32768) >> 16) + 128));
    store(v, Uint8(((28784 * r - 24103 * g - 4681 * b + 32768) >> 16) + 128));
    return true;
}

bool GFX::YUVtoRGB(Uint8 y, Uint8 u, Uint8 v, Uint8* r, Uint8* g, Uint8* b)
{
    const int cu = int(u) - 128, cv = int(v) - 128;
    // 1188176 is 16 * 76309 minus 32768, removing the luma offset and rounding in one step; y=16,
    // u=v=128 gives 32768 >> 16 = 0.
    store(r, clampByte((76309 * y + 104597 * cv - 1188176) >> 16));
    store(g, clampByte((76309 * y - 25675 * cu - 53279 * cv - 1188176) >> 16));
    store(b, clampByte((76309 * y + 132201 * cu - 1188176) >> 16));
    return true;
}

bool GFX::RGBtoCMYK(Uint8 r, Uint8 g, Uint8 b, Uint8* c, Uint8* m, Uint8* y, Uint8* k)
{
    const double cyan = 1.0 - r / 255.0, magenta = 1.0 - g / 255.0, yellow = 1.0 - b / 255.0;
    const double key = std::min({ cyan, magenta, yellow });
    // The minimum reaches 1 only when r, g and b are all 0.
    if (key >= 1.0) { // black: the colour parts would be 0 / 0
        store(c, Uint8(0));
        store(m, Uint8(0));
        store(y, Uint8(0));
        store(k, Uint8(100));
        return true;
    }
    // Results are rounded percentages: r=255, g=128, b=0 gives key 0 and c 0, m 50, y 100.
    auto percent = [key](double part) { return Uint8((part - key) / (1.0 - key) * 100.0 + 0.5); };
    store(c, percent(cyan));
    store(m, percent(magenta));
    store(y, percent(yellow));
    store(k, Uint8(key * 100.0 + 0.5));
    return true;
}

bool GFX::CMYKtoRGB(Uint8 c, Uint8 m, Uint8 y, Uint8 k, Uint8* r, Uint8* g, Uint8* b)
{
    const double key = k / 255.0;
    // The expression equals (1 - key)(1 - part/255) scaled to 255 and rounded, so c=0, k=0 gives
    // 255.
    auto channel = [key](Uint8 part) { return Uint8((1.0 - (part / 255.0 * (1.0 - key) + key)) * 255.0 + 0.5); };
    store(r, channel(c));
    store(g, channel(m));
    store(b, channel(y));
    return true;
}

bool GFX::RGBtoYCC(Uint8 r, Uint8 g, Uint8 b, Uint8* y, Uint8* cb, Uint8* cr)
{
    // Values truncate toward zero; luma clamps to 16..235 and chroma to 16..240. White sums
    // 219.859 * 255 / 256 = 219.0, so y = 235.
    const int luma = int((65.738f * r + 129.057f * g + 25.064f * b) / 256.0f);
    const int blue = int((-37.945f * r - 74.494f * g + 112.439f * b) / 256.0f);
    const int red = int((112.439f * r - 94.154f * g - 18.285f * b) / 256.0f);
    store(y, Uint8(std::clamp(luma, 0, 219) + 16));
    store(cb, Uint8(std::clamp(blue, -112, 112) + 128));
    store(cr, Uint8(std::clamp(red, -112, 112) + 128));
    return true;
}

bool GFX::YCCtoRGB(Uint8 y, Uint8 cb, Uint8 cr, Uint8* r, Uint8* g, Uint8* b)
{
    // The constant terms fold in the 16 and 128 biases; y=235, cb=cr=128 gives red 477.9 - 222.9 =
    // 255.
    const float luma = 298.082f * y;
    store(r, clampByte(int((luma + 408.583f * cr) / 256.0f - 222.921f)));
    store(g, clampByte(int((luma - 100.291f * cb - 208.12f * cr) / 256.0f + 135.576f)));
    store(b, clampByte(int((luma + 516.412f * cb) / 256.0f - 276.836f)));
    return true;
}

} // namespace Tolvanex
