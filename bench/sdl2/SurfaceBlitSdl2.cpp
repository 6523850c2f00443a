// bench_SurfaceBlit's surfaces and blits made with plain SDL2.
#include "BlitScenes.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace TvzBench {

namespace {

// Makes a 32-bit ARGB8888 surface; a failure ends the process, so callers never see null.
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
    // Both statics are made on the first call: the sprite keeps that call's side, while later
    // calls with another side still place their draws by their own side.
    static SDL_Surface* target = makeSurface(kScreenW, kScreenH);
    static SDL_Surface* sprite = [side] {
        SDL_Surface* picture = makeSurface(side, side);
        for (int y = 0; y < side; ++y) {
            // Rows are found through the pitch, which may be wider than side * 4 bytes.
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
        // Positions are truncated toward zero; width and height stay 0 because SDL_BlitSurface
        // takes the size from the source and writes the clipped rectangle back.
        SDL_Rect at { int(x), int(y), 0, 0 };
        SDL_BlitSurface(sprite, nullptr, target, &at);
    }
}

namespace {

// The scene's sprite, made once, with its draw state.
SDL_Surface* sceneSprite(BlitScene scene)
{
    const int side = kSceneSide;
    SDL_Surface* sprite = nullptr;
    if (scene == kIndexedKeyed || scene == kIndexedKeyedHalf) {
        sprite = SDL_CreateRGBSurfaceWithFormat(0, side, side, 8, SDL_PIXELFORMAT_INDEX8);
        if (!sprite) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = sceneColour(i);
            // The colour's bits 16-23, 8-15 and 0-7 become red, green and blue, and every palette
            // entry is opaque.
            colours[i] = SDL_Color{Uint8(c >> 16), Uint8(c >> 8), Uint8(c), 255};
        }
        SDL_SetPaletteColors(sprite->format->palette, colours, 0, 256);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x)
                static_cast<Uint8*>(sprite->pixels)[y * sprite->pitch + x] = spriteIndex(side, x, y);
        }
        // Pixels holding kSceneKeyIndex are skipped by the blit.
        SDL_SetColorKey(sprite, SDL_TRUE, kSceneKeyIndex);
        if (scene == kIndexedKeyedHalf) {
            SDL_SetSurfaceAlphaMod(sprite, kSceneAlphaMod);
            SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_BLEND);
        } else {
            SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_NONE);  // SDL2 refuses keyed indexed blending
        }
        return sprite;
    }
    sprite = makeSurface(side, side);
    // The premultiplied scene only changes the pixels; its blend mode is the same BLEND as the
    // plain sprite's.
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(sprite->pixels) + y * sprite->pitch);
        for (int x = 0; x < side; ++x)
            row[x] = scene == kBlendPremultiplied ? premultipliedPixel(side, x, y) : spritePixel(side, x, y);
    }
    if (scene == kAddColourMod) {
        SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_ADD);
        SDL_SetSurfaceColorMod(sprite, kSceneColourMod[0], kSceneColourMod[1], kSceneColourMod[2]);
    } else {
        SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_BLEND);
    }
    return sprite;
}

} // namespace

void sdl2SceneBlits(BlitScene scene)
{
    static SDL_Surface* target = makeSurface(kScreenW, kScreenH);
    // Sprites are built per scene on first use and kept; scene is used as an index and must be
    // below kSceneCount.
    static SDL_Surface* sprites[kSceneCount] = {};
    if (!sprites[scene])
        sprites[scene] = sceneSprite(scene);
    for (int i = 0; i < kSceneBlits; ++i) {
        float x = 0.0f, y = 0.0f;
        drawPosition(i, kSceneSide, &x, &y);
        SDL_Rect at { int(x), int(y), 0, 0 };
        // Unlike sdl2BlendBlits, a refused blit ends the process here, so an unsupported state
        // combination cannot pass as a fast one.
        if (SDL_BlitSurface(sprites[scene], nullptr, target, &at) != 0) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
    }
}

} // namespace TvzBench
