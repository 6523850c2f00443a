// bench_SurfaceBlit's scenes, drawn alike through the SDL layer and through plain SDL2: a side x side
// sprite blitted kSceneBlits times onto a 640x480 ARGB8888 surface at drawPosition().
#pragma once
#include "Peer.h"

#include <cstdint>

namespace TvzBench {

constexpr int kSceneBlits = 20000;
constexpr int kSceneSide = 32;

enum BlitScene : int {
    // An 8-bit indexed sprite of opaque colours with a colour key, blended: how games store sprites.
    // Plain SDL2 refuses blending an indexed sprite with a colour key; its keyed copy draws the same.
    kIndexedKeyed,
    // The same at an alpha modulation of 128; SDL2 blends it too.
    kIndexedKeyedHalf,
    // The ARGB8888 gradient sprite added with a colour modulation.
    kAddColourMod,
    // The ARGB8888 gradient sprite, premultiplied, blended premultiplied; SDL2 lacks the mode and
    // blends it plainly (the same work, other pixels).
    kBlendPremultiplied,
    kSceneCount
};

constexpr uint8_t kSceneColourMod[3] = {200, 160, 100};
constexpr uint8_t kSceneAlphaMod = 128;
constexpr uint8_t kSceneKeyIndex = 0;

// Index of the indexed sprite's pixel: the key in a ring near the border and in a cross, colours
// elsewhere.
inline uint8_t spriteIndex(int side, int x, int y)
{
    if (x == 1 || y == 1 || x == side - 2 || y == side - 2 || x == y)
        return kSceneKeyIndex;
    return uint8_t(1 + (x * 7 + y * 13) % 255);
}

// Palette entry i as 0xRRGGBB (all opaque).
inline uint32_t sceneColour(int i)
{
    return (uint32_t(i) * 2654435761u) >> 8 & 0xFFFFFFu;
}

// The gradient sprite's pixel premultiplied by its alpha, as 0xAARRGGBB.
inline uint32_t premultipliedPixel(int side, int x, int y)
{
    const uint32_t p = spritePixel(side, x, y), a = p >> 24;
    auto field = [&](int shift) { return ((p >> shift & 255u) * a / 255u) << shift; };
    return a << 24 | field(16) | field(8) | field(0);
}

// The plain SDL2 side of a scene: kSceneBlits blits.
void sdl2SceneBlits(BlitScene scene);

} // namespace TvzBench
