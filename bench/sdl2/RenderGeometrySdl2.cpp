// The tilings of bench_RenderGeometry made with plain SDL2: the same 2x2 texture over a 640x480
// software screen as N x N quads whose texture coordinates stay in [0, 1], in one geometry call.
#include "Peer.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace TvzBench {

namespace {

// Holds the one window, software renderer and 2x2 texture that every frame here shares, plus the
// mesh of the last tiling built; repeats starts at 0, meaning no mesh yet.
struct Sdl2Tiles {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int repeats = 0;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;

    Sdl2Tiles()
    {
        // Without video nothing can be measured, so any failure here ends the process.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
        window = SDL_CreateWindow("plain SDL2", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kScreenW, kScreenH, 0);
        // Each object is made only when the one before it exists, so the single check below covers
        // all three and SDL_GetError reports whichever step failed.
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 2, 2)
                           : nullptr;
        if (!texture) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
        const Uint32 texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        // The pitch of 8 is the 2 texels of a row times 4 bytes of ARGB8888.
        SDL_UpdateTexture(texture, nullptr, texels, 8);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    }

    void tile(int n)
    {
        // The mesh is rebuilt only when the count changes; a first call with 0 returns here and
        // leaves both arrays empty.
        if (n == repeats)
            return;
        repeats = n;
        vertices.clear();
        indices.clear();
        const SDL_Color white{255, 255, 255, 255};
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                const int first = int(vertices.size());
                for (int corner = 0; corner < 4; ++corner) {
                    // Corners 0 to 3 give (dx, dy) = (0,0), (1,0), (1,1), (0,1), which are also
                    // the texture coordinates, so each quad shows the whole texture.
                    const int dx = corner == 1 || corner == 2, dy = corner >= 2;
                    // Each edge is computed from its grid index, not accumulated, so neighbouring
                    // quads share exact coordinates; for n = 4, column 1 and dx 1, x = 640 * 2 / 4
                    // = 320.
                    const float x = float(kScreenW) * float(column + dx) / float(n);
                    const float y = float(kScreenH) * float(row + dy) / float(n);
                    vertices.push_back({{x, y}, white, {float(dx), float(dy)}});
                }
                // Two triangles, 0-1-2 and 0-2-3, share the diagonal; n x n quads give 4n²
                // vertices and 6n² indices, so n = 10 draws 400 vertices and 600 indices.
                for (int k : {0, 1, 2, 0, 2, 3})
                    indices.push_back(first + k);
            }
        }
    }
};

Sdl2Tiles& tiles()
{
    static auto* made = new Sdl2Tiles; // the engine side quits SDL2 at exit
    return *made;
}

} // namespace

// The atlas sprites of bench_RenderGeometry with their coordinates brought into [0, 1].
void sdl2AtlasFrame(int sprites, int side)
{
    Sdl2Tiles& s = tiles();
    static SDL_Texture* atlas = [&] {  // made once, at the first frame's side
        SDL_Texture* made =
            SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, side, side);
        if (!made) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
        std::vector<Uint32> pixels(size_t(side) * side);
        // Each texel is its index times a constant, with unsigned wraparound, shifted right by 8
        // and given full alpha.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | Uint32(i * 2654435761u >> 8);
        SDL_UpdateTexture(made, nullptr, pixels.data(), side * 4);
        SDL_SetTextureScaleMode(made, SDL_ScaleModeNearest);
        return made;
    }();
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    const SDL_Color white{255, 255, 255, 255};
    for (int i = 0; i < sprites; ++i) {
        float x = 0, y = 0;
        drawPosition(i, 32, &x, &y);
        // The texture coordinates 0.375 to 0.625 sample the middle quarter of the atlas on each
        // axis; with side 64 that is texels 24 to 40, stretched over a 32x32 quad.
        const SDL_Vertex vertices[4] = {{{x, y}, white, {0.375f, 0.375f}}, {{x + 32, y}, white, {0.625f, 0.375f}},
            {{x + 32, y + 32}, white, {0.625f, 0.625f}}, {{x, y + 32}, white, {0.375f, 0.625f}}};
        const int indices[6] = {0, 1, 2, 0, 2, 3};
        SDL_RenderGeometry(s.renderer, atlas, vertices, 4, indices, 6);
    }
    SDL_RenderPresent(s.renderer);
}

void sdl2TilesFrame(int repeats)
{
    Sdl2Tiles& s = tiles();
    s.tile(repeats);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderGeometry(s.renderer, s.texture, s.vertices.data(), int(s.vertices.size()), s.indices.data(),
        int(s.indices.size()));
    SDL_RenderPresent(s.renderer);
}

} // namespace TvzBench
