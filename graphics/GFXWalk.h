// The walks the curved shapes are drawn with, and the step ranges that let a walk skip the steps
// whose pieces cannot show: a walk's state at any step follows from the step alone, so a shape far
// larger than its target costs what the target shows of it.
#pragma once

#include <algorithm>
#include <cmath>

namespace Tolvanex::Internal {

// Sorted, merged ranges of a curve's step counter: the steps at which some piece of the shape can
// fall inside the target. A curve walks these alone, so its work follows what the target shows.
class StepRanges
{
public:
    struct Range {
        long long first, last;
    };
    // Adds [first, last] cut to [0, limit]; empty ranges are dropped.
    void add(double first, double last, long long limit);
    void add(const Range& r, long long limit) { add(double(r.first), double(r.last), limit); }
    // Sorts and merges; then ranges()/count() list them.
    void finish();
    int count() const { return m_count; }
    const Range& operator[](int i) const { return m_ranges[i]; }

private:
    static constexpr int kMax = 16;
    Range m_ranges[kMax] {};
    int m_count = 0;
};

// The offsets o >= 0 that put base + sign * o inside [low, high], widened by a pixel each side
// (float sums may round either way; each piece is still tested against the target when drawn).
void offsetsInside(float base, int sign, float low, float high, double& first, double& last);

// Whether a ring of radius r about (x, y), give or take margin, can cross the box: its nearest
// point is not beyond r + margin and its farthest not within r - margin. A filled disc passes
// whenever the nearest point is close enough.
bool ringMeetsBox(
    double x, double y, double r, double margin, bool filled, double minX, double minY, double maxX, double maxY);

// One step of the midpoint circle walk along x: the decision value and its two increments move on,
// and y steps down when the decision says the curve has left the row. Inline: every step of every
// curve runs it.
inline void midpointStep(int& df, int& dE, int& dSE, int& cy)
{
    if (df < 0) {
        df += dE;
        dE += 2;
        dSE += 2;
    } else {
        df += dSE;
        dE += 2;
        dSE += 4;
        cy -= 1;
    }
}

// Searches over a curve walk whose cy at step cx is y(cx) and never grows with the step.
// The last step at or after from that the walk reaches (cx <= cy), or from - 1.
template <class Y> long long lastStepOf(const Y& y, long long from, long long upTo)
{
    if (double(from) > y(from))
        return from - 1;
    long long lo = from, hi = upTo; // y(lo) >= lo holds
    while (lo < hi) {
        const long long mid = lo + (hi - lo + 1) / 2;
        if (double(mid) <= y(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The steps in [from, to] whose cy lies in [low, high].
template <class Y> StepRanges::Range stepsWithYOf(const Y& y, double low, double high, long long from, long long to)
{
    // First step with y <= high.
    long long lo = from, hi = to + 1;
    while (lo < hi) {
        const long long mid = lo + (hi - lo) / 2;
        if (y(mid) <= high)
            hi = mid;
        else
            lo = mid + 1;
    }
    const long long first = lo;
    // Last step with y >= low.
    lo = from - 1;
    hi = to;
    while (lo < hi) {
        const long long mid = lo + (hi - lo + 1) / 2;
        if (y(mid) >= low)
            lo = mid;
        else
            hi = mid - 1;
    }
    return { first, lo };
}

// The integer midpoint curves: at step cx the walk's cy is the largest y with y * y + b * y < c - cx * cx,
// less a shift, for every step the walk draws (its decision value is that inequality's slack).
// Lets a walk start at any step with the very state it would have reached.
struct MidpointCurve {
    long long b = 0, c = 0, shift = 0;

    long long y(long long cx) const;
    long long lastStep(long long from, long long upTo) const
    {
        return lastStepOf([this](long long cx) { return double(y(cx)); }, from, upTo);
    }
    StepRanges::Range stepsWithY(double low, double high, long long from, long long to) const
    {
        return stepsWithYOf([this](long long cx) { return double(y(cx)); }, low, high, from, to);
    }
};

// The filled circle's walk for any radius r >= 1 (whole or not): at step cx its column half-height is
// r - k, k the least whole number with (r - k)^2 + 3 (r - k) < r^2 + 4 r + 1 - cx^2, and its decision
// value cx^2 + 2 cx + k^2 - 2 r k - 3 k - r. A float radius is a whole number over a power of two, so
// both are worked out exactly in integers; the walk itself then runs exactly in doubles.
class DiscWalk
{
public:
    explicit DiscWalk(float radius);

    // k at step cx.
    long long rowsDown(long long cx) const;
    double decision(long long cx, long long k) const;
    double y(long long cx) const { return m_r - double(rowsDown(cx)); }
    // The last step the walk draws (cx <= cy; a radius of 1 or more draws step 1).
    long long lastStep() const
    {
        return lastStepOf([this](long long cx) { return y(cx); }, 1, static_cast<long long>(m_r));
    }
    // The steps in [1, to] whose y lies in [low, high].
    StepRanges::Range stepsWithY(double low, double high, long long to) const
    {
        return stepsWithYOf([this](long long cx) { return y(cx); }, low, high, 1, to);
    }

private:
    __extension__ typedef __int128 Wide;

    // Whether k satisfies the inequality at step cx, in integers scaled by 2^shift.
    bool below(long long cx, long long k) const;

    double m_r;
    Wide m_one = 1, m_scaled = 0;
};

} // namespace Tolvanex::Internal
