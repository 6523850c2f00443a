// The saturating float-to-integer conversions: every float, NaN and the infinities included, gives a
// defined value (the suite runs under UBSan, so an out-of-range cast here would stop it).
#include "TvzSaturate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Tolvanex;

namespace {

// Both constants are also widened to double in the cases below; infinity and NaN survive the
// widening, so the double and float paths see the same special values.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(Saturate, CastsTruncateInRangeAndHoldTheBoundsOutside)
{
    // Each case is checked against three targets, so one input shows saturation at different
    // bounds: -2.75 gives -2 as int and int16 but 0 as uint8, since no negative value fits a byte.
    struct Case {
        const char* label;
        double value;
        int asInt;
        int16_t asShort;
        uint8_t asByte;
    };
    // "just past the largest int" is 2^31, one above INT32_MAX, so it clamps to INT32_MAX; int16
    // and uint8 clamp at 32767 and 255 for every value of that size or more.
    const Case cases[] = {
        { "zero", 0.0, 0, 0, 0 },
        { "truncates toward zero", -2.75, -2, -2, 0 },
        { "positive fraction", 200.9, 200, 200, 200 },
        { "largest int", 2147483647.0, INT32_MAX, INT16_MAX, UINT8_MAX },
        { "just past the largest int", 2147483648.0, INT32_MAX, INT16_MAX, UINT8_MAX },
        { "lowest int", -2147483648.0, INT32_MIN, INT16_MIN, 0 },
        { "just below the lowest int", -2147483649.0, INT32_MIN, INT16_MIN, 0 },
        { "huge", 1e300, INT32_MAX, INT16_MAX, UINT8_MAX },
        { "infinity", double(kInf), INT32_MAX, INT16_MAX, UINT8_MAX },
        { "minus infinity", -double(kInf), INT32_MIN, INT16_MIN, 0 },
        { "no number", double(kNaN), 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(saturateCast<int>(c.value), c.asInt);
        EXPECT_EQ(saturateCast<int16_t>(c.value), c.asShort);
        EXPECT_EQ(saturateCast<uint8_t>(c.value), c.asByte);
        // A float holds 2^31 but not 2^31 - 1: the largest int rounds up to a value past the range.
        EXPECT_EQ(saturateCast<int>(float(c.value)), c.asInt);
    }
    // 9.3e18 exceeds INT64_MAX, which is about 9.22e18, so the 64-bit target saturates as well.
    EXPECT_EQ(saturateCast<int64_t>(9.3e18f), INT64_MAX);
    // -2.5 rounds away from zero to -3, not to the even -2.
    EXPECT_EQ(saturateRound<int>(-2.5f), -3);
    EXPECT_EQ(saturateRound<int>(kNaN), 0);
}

TEST(Saturate, PixelRectanglesKeepTheirVisiblePartAndSumsInRange)
{
    constexpr int kL = kPixelLimit;
    struct Case {
        const char* label;
        SDL_FRect in;
        SDL_Rect out;
    };
    // A NaN in one field, here only y, empties the whole rectangle; a huge negative width from x =
    // 4 becomes -kL - 4, so the left edge x + w sits exactly on -kL.
    const Case cases[] = {
        { "ordinary values truncate as casts do", { 0.5f, -2.7f, 1.5f, 3.9f }, { 0, -2, 1, 3 } },
        { "far right", { 1e30f, 0, 4, 4 }, { kL, 0, 0, 4 } },
        { "far left, small", { -1e30f, 0, 4, 4 }, { -kL, 0, 0, 4 } },
        { "2^31 down", { 0, 2147483648.0f, 4, 4 }, { 0, kL, 4, 0 } },
        { "huge size from the origin", { 0, 0, 1e30f, kInf }, { 0, 0, kL, kL } },
        { "from far left across the origin", { -1073741824.0f, 0, 2147483648.0f, 1 }, { -kL, 0, 2 * kL, 1 } },
        { "huge negative size", { 4, 0, -1e30f, 1 }, { 4, 0, -kL - 4, 1 } },
        { "minus infinity plus infinity", { -kInf, 0, kInf, 1 }, { -kL, 0, 0, 1 } },
        { "no number covers nothing", { 3, kNaN, 4, 4 }, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SDL_Rect r = pixelRect(c.in);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.w, c.out.w);
        EXPECT_EQ(r.h, c.out.h);
        // The right and bottom edges stay within the limit, so later sums cannot overflow.
        EXPECT_LE(int64_t(r.x) + r.w, kL);
        EXPECT_GE(int64_t(r.x) + r.w, -kL);
        EXPECT_LE(int64_t(r.y) + r.h, kL);
    }
}
