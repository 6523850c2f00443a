// The pixels the software renderer lights for a rectangle outline at render scale 1, shared by the
// layer (its SDL_RenderRect) and the engine (whose shapes light those pixels on every renderer).
// Header-only, on the rectangle types and the saturating conversions alone.
#pragma once
#include <SDL3/SDL_rect.h>

#include "TvzSaturate.h"

namespace Tolvanex {

// At scale 1 the software renderer walks an outline as lines: the closed polyline through its
// corners, the far ones a unit in (x + w - 1 and y + h - 1, in float), each corner cut toward 0 to a
// whole pixel before the walk. Each side then lights the pixels from its first end up to, not over,
// its last; a side whose ends meet on one pixel lights that pixel. The corners' pixels always share a
// row or a column with the next, so every side is a run along one. `run(x, y, w, h)` gets each side's
// pixels as a rectangle of whole pixels, in the box's own coordinates (a pixel may come twice, where
// sides meet on it). Corners beyond +-kPixelLimit are held there.
template <class Run> void walkOutline(const SDL_FRect& box, Run&& run)
{
    const float right = box.x + box.w - 1.0f, bottom = box.y + box.h - 1.0f;
    const int x0 = pixelCoord(box.x), x1 = pixelCoord(right), y0 = pixelCoord(box.y), y1 = pixelCoord(bottom);
    const int xs[5] = { x0, x1, x1, x0, x0 }, ys[5] = { y0, y0, y1, y1, y0 };
    for (int i = 0; i < 4; ++i) {
        const int ax = xs[i], ay = ys[i], bx = xs[i + 1], by = ys[i + 1];
        if (ax == bx && ay == by)
            run(ax, ay, 1, 1);
        else if (ay == by)
            run(ax < bx ? ax : bx + 1, ay, ax < bx ? bx - ax : ax - bx, 1);
        else
            run(ax, ay < by ? ay : by + 1, 1, ay < by ? by - ay : ay - by);
    }
}

} // namespace Tolvanex
