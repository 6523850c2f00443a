// SDL2's walk of a slanted segment between whole ends, the reference the line tests compare what a
// renderer lights with: one point a step along the major axis, a step across it whenever the
// decision value is not negative; the last end only when asked.
#pragma once

#include <cstdlib>

namespace TvzTest {

// Calls visit(x, y) for each point of the walk from (x1, y1) to (x2, y2), in order.
template <class Visit> void walkSegment(long long x1, long long y1, long long x2, long long y2, bool last, Visit visit)
{
    const long long dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
    const bool alongX = dx >= dy;
    const long long major = alongX ? dx : dy, minor = alongX ? dy : dx;
    const long long sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    long long d = 2 * minor - major, x = x1, y = y1;
    for (long long i = 0; i < major + (last ? 1 : 0); ++i) {
        visit(x, y);
        if (d < 0) {
            d += 2 * minor;
            (alongX ? x : y) += alongX ? sx : sy;
        } else {
            d += 2 * (minor - major);
            x += sx;
            y += sy;
        }
    }
}

} // namespace TvzTest
