// The curve walks and their step ranges.
#include "graphics/GFXWalk.h"

namespace Tolvanex::Internal {

void StepRanges::add(double first, double last, long long limit)
{
    // The negated test drops reversed and NaN bounds alike. Once 16 ranges are held, further ones
    // are ignored.
    if (!(first <= last) || m_count == kMax)
        return;
    // first is floored and held at -1 before the cast so that a huge negative value cannot
    // overflow, then raised to 0. last is ceiled and capped at limit. For [-3.7, 2.2] with a limit
    // of 10, this gives [0, 3].
    const long long a = std::max(0LL, static_cast<long long>(std::max(std::floor(first), -1.0)));
    const long long b = static_cast<long long>(std::min(std::ceil(last), double(limit)));
    if (a <= b)
        m_ranges[m_count++] = { a, b };
}

void StepRanges::finish()
{
    // After sorting by start, ranges that overlap or merely touch are joined: [0,3] and [4,7]
    // become [0,7], while [0,3] and [5,6] stay apart.
    std::sort(m_ranges, m_ranges + m_count, [](const Range& a, const Range& b) { return a.first < b.first; });
    int merged = 0;
    for (int i = 0; i < m_count; ++i) {
        if (merged > 0 && m_ranges[i].first <= m_ranges[merged - 1].last + 1)
            m_ranges[merged - 1].last = std::max(m_ranges[merged - 1].last, m_ranges[i].last);
        else
            m_ranges[merged++] = m_ranges[i];
    }
    m_count = merged;
}

void offsetsInside(float base, int sign, float low, float high, double& first, double& last)
{
    // For sign 1, o runs from low - base to high - base; for sign -1, from base - high to base -
    // low. Base 10, sign -1 and [2,5] give [5,8], widened to [4,9].
    if (sign > 0) {
        first = double(low) - base - 1.0;
        last = double(high) - base + 1.0;
    } else {
        first = double(base) - high - 1.0;
        last = double(base) - low + 1.0;
    }
}

bool ringMeetsBox(
    double x, double y, double r, double margin, bool filled, double minX, double minY, double maxX, double maxY)
{
    const double nearX = std::max({ minX - x, 0.0, x - maxX }), nearY = std::max({ minY - y, 0.0, y - maxY });
    const double reach = r + margin;
    if (nearX * nearX + nearY * nearY > reach * reach)
        return false;
    // When the farthest box point still lies within r - margin, the whole box sits in the ring's
    // hole. When r <= margin there is no hole.
    if (filled || r <= margin)
        return true;
    const double farX = std::max(std::fabs(x - minX), std::fabs(x - maxX));
    const double farY = std::max(std::fabs(y - minY), std::fabs(y - maxY));
    const double inner = r - margin;
    return farX * farX + farY * farY >= inner * inner;
}

long long MidpointCurve::y(long long cx) const
{
    const long long k = c - cx * cx;
    // The quadratic formula's guess is corrected by up to four units each way, to the largest v
    // with v * v + b * v < k, since the double square root can be off for large values.
    const double root = (-double(b) + std::sqrt(std::max(0.0, double(b) * double(b) + 4.0 * double(k)))) / 2.0;
    long long v = static_cast<long long>(std::floor(root));
    for (int i = 0; i < 4 && v * v + b * v >= k; ++i)
        --v;
    for (int i = 0; i < 4 && (v + 1) * (v + 1) + b * (v + 1) < k; ++i)
        ++v;
    return v - shift;
}

DiscWalk::DiscWalk(float radius)
    : m_r(radius)
{
    int exponent = 0;
    std::frexp(radius, &exponent);
    // frexp gives radius = m * 2^exponent with m in [0.5, 1). For 2.5, exponent is 2 and shift is
    // 22, so m_scaled is 10485760 and m_one is 4194304.
    const int shift = std::max(0, 24 - exponent); // radius * 2^shift is whole: floats carry 24 bits
    m_one = Wide(1) << shift;
    m_scaled = Wide(std::ldexp(double(radius), shift));
}

long long DiscWalk::rowsDown(long long cx) const
{
    // The smaller root of k^2 - (2r + 3) k + cx^2 - r - 1, in the form that keeps its digits.
    const double b = 2.0 * m_r + 3.0, c = double(cx) * double(cx) - m_r - 1.0;
    // The 2c / (b + sqrt) form avoids the cancellation of b - sqrt. The guess is then moved by up
    // to four each way to the least k that below() accepts.
    const double root = 2.0 * c / (b + std::sqrt(std::max(0.0, b * b - 4.0 * c)));
    long long k = std::max(0LL, static_cast<long long>(std::floor(root)) + 1);
    for (int i = 0; i < 4 && k > 0 && below(cx, k - 1); ++i)
        --k;
    for (int i = 0; i < 4 && !below(cx, k); ++i)
        ++k;
    return k;
}

double DiscWalk::decision(long long cx, long long k) const
{
    const Wide whole = Wide(cx) * cx + 2 * Wide(cx) + Wide(k) * k - 3 * Wide(k);
    return double(whole * m_one - 2 * m_scaled * k - m_scaled) / double(m_one);
}

bool DiscWalk::below(long long cx, long long k) const
{
    const Wide kk = k;
    // The inequality is multiplied through by m_one, so each r term becomes the whole number
    // m_scaled and the test runs exactly in 128-bit integers.
    return m_one * kk * kk - (2 * m_scaled + 3 * m_one) * kk + m_one * Wide(cx) * cx - m_scaled - m_one < 0;
}

} // namespace Tolvanex::Internal
