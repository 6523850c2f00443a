// Drawing a scaled, flipped or turned copy pixel by pixel over the part of the target it shows: each
// shown pixel's centre is mapped back onto the source and sampled there. Serves copies far larger
// than their target, which SDL2 would first stretch whole into a scratch surface the size of the
// destination; here the work and memory follow the pixels shown.
#pragma once
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_stdinc.h>

#include <vector>

namespace sdl3 {

// Where a copy puts its source, all in one unit of target pixels.
struct CopyMapping {
    double srcX = 0, srcY = 0, srcW = 0, srcH = 0;  // in texels of the source picture
    int pictureW = 0, pictureH = 0;                 // the picture's size in texels
    double dstX = 0, dstY = 0, dstW = 0, dstH = 0;  // in target pixels
    double angle = 0;                               // degrees, clockwise
    double centerX = 0, centerY = 0;                // the pivot, relative to the destination's corner
    bool flipX = false, flipY = false;
    bool linear = false;  // bilinear between texel centres; else the texel under the pixel centre
};

// The pixels of one row that the copy covers: [first, end), in target pixels.
struct CoveredRow {
    int first = 0, end = 0;
};

// The target pixels the copy may cover, within `within`; false when none (or the mapping holds a value
// that is no finite number, or an empty source or destination).
bool mappedBounds(const CopyMapping& map, const SDL_Rect& within, SDL_Rect& bounds);

// The texels of the picture the pixels of `bounds` sample (the neighbours linear filtering needs
// included), within the source's whole texels. False when none.
bool mappedTexels(const CopyMapping& map, const SDL_Rect& bounds, SDL_Rect& texels);

// Fills the ARGB8888 pixels of `bounds` (row by row, `outPitch` pixels apart) from the ARGB8888 texels
// of the picture's part `texels` (`texelPitch` pixels apart), and records for each row of `bounds`
// the pixels the copy covers; pixels it does not cover are left as they are.
void mapCopy(const CopyMapping& map, const Uint32* texelPixels, int texelPitch, const SDL_Rect& texels,
    const SDL_Rect& bounds, Uint32* out, int outPitch, std::vector<CoveredRow>& rows);

// Scales the ARGB8888 texels of `src` (whole texels of a picture whose rows lie `texelPitch` pixels
// apart) to w x h pixels in `out` (row by row, w pixels apart): each pixel takes the texel under its
// centre, worked out in whole numbers so that a centre on a texel edge takes the texel after it. A
// flip mirrors the scaled picture.
void scaleNearest(const Uint32* texelPixels, int texelPitch, const SDL_Rect& src, int w, int h, bool flipX,
    bool flipY, Uint32* out);

// Calls draw(first, end, row, count) once for each run of `count` rows from `row` (an index into rows)
// that cover the same pixels [first, end), skipping rows that cover none; stops at the first false.
template <typename Draw> bool forEachRun(const std::vector<CoveredRow>& rows, Draw draw)
{
    const size_t count = rows.size();
    for (size_t row = 0; row < count;) {
        size_t end = row + 1;
        while (end < count && rows[end].first == rows[row].first && rows[end].end == rows[row].end)
            ++end;
        if (rows[row].end > rows[row].first && !draw(rows[row].first, rows[row].end, int(row), int(end - row)))
            return false;
        row = end;
    }
    return true;
}

} // namespace sdl3
