// Float-to-integer conversions that stay defined for every value. A plain cast of NaN or of a float
// beyond the target type's range is undefined behaviour, and the coordinates, sizes and scales the
// kit converts come from files, archive blocks and games. Header-only, on the standard library and
// the rectangle types alone, so that the platform layer uses the same conversions.
#pragma once
#include <SDL3/SDL_rect.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace Tolvanex {

// Truncates toward zero as a cast does; NaN gives 0, a value beyond the type's range its nearest bound.
template <typename Int, typename Float> constexpr Int saturateCast(Float value) noexcept
{
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (value != value)
        return 0;
    // Both bounds are exact in Float or round up to the next power of two, so every value strictly
    // between them truncates into range.
    constexpr Float low = Float(std::numeric_limits<Int>::min());
    constexpr Float high = Float(std::numeric_limits<Int>::max());
    if (value <= low)
        return std::numeric_limits<Int>::min();
    if (value >= high)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// Rounds half away from zero (as lround does), saturating as saturateCast does.
template <typename Int, typename Float> Int saturateRound(Float value) noexcept
{
    return saturateCast<Int>(std::round(value));
}

// Truncated toward zero and held within [low, high]; NaN gives 0, or the bound nearer to it.
template <typename Float> constexpr int clampedInt(Float value, int low, int high) noexcept
{
    return std::clamp(saturateCast<int>(value), low, high);
}

// The largest pixel coordinate or size the kit keeps in an int. Far beyond any surface or screen,
// and small enough that a position plus a size, or the difference of two edges, still fits an int.
constexpr int kPixelLimit = 1 << 29;

// A pixel coordinate or size truncated toward zero and held within +-kPixelLimit (NaN gives 0).
template <typename Float> constexpr int pixelCoord(Float value) noexcept
{
    return clampedInt(value, -kPixelLimit, kPixelLimit);
}

// A pixel coordinate or size rounded half away from zero and held within +-kPixelLimit (NaN gives 0).
template <typename Float> int pixelRound(Float value) noexcept
{
    return std::clamp(saturateRound<int>(value), -kPixelLimit, kPixelLimit);
}

// One axis of pixelRect: a start and a size as casts give them while the start, the size and the end
// lie within +-kPixelLimit; otherwise both ends are cut at the limit, so that the part that can reach
// a surface keeps its place. An end that is no number (infinity minus infinity) gives size 0.
inline void pixelSpan(float at, float size, int& outAt, int& outSize) noexcept
{
    const double end = double(at) + double(size);
    const double limit = kPixelLimit;
    if (std::fabs(at) <= limit && std::fabs(size) <= limit && std::fabs(end) <= limit) {
        outAt = int(at);
        outSize = int(size);
        return;
    }
    outAt = pixelCoord(at);
    outSize = end == end ? pixelCoord(end) - outAt : 0;
}

// A whole-pixel rectangle of a float one, truncated toward zero as a cast does, with every edge held
// within +-kPixelLimit: x + w and the difference of two edges fit an int. A rectangle with a field
// that is no number covers nothing and comes back empty.
inline SDL_Rect pixelRect(const SDL_FRect& r) noexcept
{
    SDL_Rect out { 0, 0, 0, 0 };
    if (r.x != r.x || r.y != r.y || r.w != r.w || r.h != r.h)
        return out;
    pixelSpan(r.x, r.w, out.x, out.w);
    pixelSpan(r.y, r.h, out.y, out.h);
    return out;
}

} // namespace Tolvanex
