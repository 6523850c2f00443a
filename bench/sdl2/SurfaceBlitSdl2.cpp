// bench_SurfaceBlit's surfaces and blits made with plain SDL2.
#include "Peer.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace TvzBench {

namespace {

SDL_Surface* makeSurface(int w, int h)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        fprintf(stderr, "SDL2: %s\n", SDL_GetError());
        exit(1);
    }
    return surface;
}

} // namespace

void sdl2BlendBlits(int side)
{
    static SDL_Surface* target = makeSurface(kScreenW, kScreenH);
    static SDL_Surface* sprite = [side] {
        SDL_Surface* picture = makeSurface(side, side);
        for (int y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(picture->pixels) + y * picture->pitch);
            for (int x = 0; x < side; ++x)
                row[x] = spritePixel(side, x, y);
        }
        SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_BLEND);
        return picture;
    }();
    for (int i = 0; i < kDraws; ++i) {
        float x = 0.0f, y = 0.0f;
        drawPosition(i, side, &x, &y);
        SDL_Rect at { int(x), int(y), 0, 0 };
        SDL_BlitSurface(sprite, nullptr, target, &at);
    }
}

} // namespace TvzBench
