// Placeholder art for the first game, drawn pixel by pixel into SDL surfaces and saved through the
// kit's images. Nothing here is needed once the game has art of its own.
#include "art.h"

#include <Tolvanex/Tolvanex.h>

#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <cmath>

namespace FirstGame {

namespace {

constexpr int kTile = 32;
constexpr int kHeroW = 24, kHeroH = 32, kHeroFrames = 4;

// A little grain so that the tiles don't look flat: 0..15 from the pixel's place.
int grain(int x, int y) { return (x * 73 + y * 151 + (x * y) % 7 * 29) % 16; }

// Saves the surface as a PNG file through an image of the kit, then destroys it.
bool savePng(SDL_Surface* surface, const std::string& path)
{
    Tolvanex::ImageMgr& images = *Tolvanex::Main::Instance()->IImageMgr();
    const int image = surface ? images.loadFromSurface(surface, "placeholder art") : -1;
    SDL_DestroySurface(surface);
    const bool saved = image > 0 && images.get(image)->saveToPNG(path.c_str());
    images.close(image);
    return saved;
}

} // namespace

bool drawTileSheet(const std::string& path)
{
    SDL_Surface* sheet = SDL_CreateSurface(4 * kTile, kTile, SDL_PIXELFORMAT_ARGB8888);
    if (!sheet)
        return false;
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            const int g = grain(x, y);
            // 1 grass, 2 grass with flowers, 3 water with ripples, 4 sand.
            SDL_WriteSurfacePixel(sheet, x, y, Uint8(60 + g), Uint8(150 + g), Uint8(60), 255);
            // Three flowers on the grass: pink petals round a yellow middle.
            int nearest = 99;
            for (const SDL_Point centre : { SDL_Point { 8, 9 }, SDL_Point { 23, 6 }, SDL_Point { 19, 24 } })
                nearest = std::min(nearest, (x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y));
            if (nearest < 2)
                SDL_WriteSurfacePixel(sheet, kTile + x, y, 250, 220, 60, 255);
            else if (nearest < 8)
                SDL_WriteSurfacePixel(sheet, kTile + x, y, 240, Uint8(110 + 4 * g), 190, 255);
            else
                SDL_WriteSurfacePixel(sheet, kTile + x, y, Uint8(60 + g), Uint8(150 + g), Uint8(60), 255);
            const bool ripple = y % 8 == 3 && (x + 2 * (y / 8)) % 12 < 6;
            SDL_WriteSurfacePixel(sheet, 2 * kTile + x, y, Uint8(ripple ? 150 : 40), Uint8(ripple ? 200 : 90 + g),
                Uint8(ripple ? 255 : 200), 255);
            SDL_WriteSurfacePixel(sheet, 3 * kTile + x, y, Uint8(220 - g), Uint8(196 - g), Uint8(140 - g), 255);
        }
    }
    return savePng(sheet, path);
}

bool drawHeroSheet(const std::string& path)
{
    SDL_Surface* sheet = SDL_CreateSurface(kHeroW * kHeroFrames, kHeroH, SDL_PIXELFORMAT_ARGB8888);
    if (!sheet)
        return false;
    SDL_FillSurfaceRect(sheet, nullptr, 0); // clear: the meadow shows around the hero
    for (int frame = 0; frame < kHeroFrames; ++frame) {
        const int x0 = frame * kHeroW;
        const int swing = frame == 0 ? 3 : frame == 2 ? -3 : 0; // legs apart, together, apart, together
        const SDL_Rect parts[] = {
            { x0 + 8, 1, 8, 8 }, // head
            { x0 + 6, 9, 12, 13 }, // tunic
            { x0 + 8 + swing, 22, 3, 10 }, // left leg
            { x0 + 13 - swing, 22, 3, 10 }, // right leg
        };
        const Uint32 colours[] = {
            SDL_MapSurfaceRGBA(sheet, 240, 200, 160, 255),
            SDL_MapSurfaceRGBA(sheet, 190, 40, 40, 255),
            SDL_MapSurfaceRGBA(sheet, 60, 40, 30, 255),
            SDL_MapSurfaceRGBA(sheet, 60, 40, 30, 255),
        };
        for (int i = 0; i < 4; ++i)
            SDL_FillSurfaceRect(sheet, &parts[i], colours[i]);
    }
    return savePng(sheet, path);
}

std::vector<unsigned char> makeChime()
{
    constexpr unsigned kRate = 22050;
    constexpr unsigned kFrames = kRate * 3 / 10; // 0.3 s
    std::vector<unsigned char> wav;
    const auto put = [&wav](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    wav.insert(wav.end(), { 'R', 'I', 'F', 'F' });
    put(36 + kFrames * 2, 4);
    wav.insert(wav.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put(16, 4); // the format chunk: PCM, mono, kRate Hz, 16 bits
    put(1, 2);
    put(1, 2);
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav.insert(wav.end(), { 'd', 'a', 't', 'a' });
    put(kFrames * 2, 4);
    for (unsigned i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        const bool second = t >= 0.1; // E6 for 0.1 s, then A6, each fading from its start
        const double note = second ? 1760.0 : 1318.5;
        const double sample = 0.4 * std::sin(6.2831853 * note * t) * std::exp(-12.0 * (second ? t - 0.1 : t));
        put(static_cast<unsigned>(static_cast<short>(std::lround(32000.0 * sample))) & 0xFFFFu, 2);
    }
    return wav;
}

} // namespace FirstGame
