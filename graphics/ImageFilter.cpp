// Image filters: in-place effects on an image's surface, shown on every screen after a rebuild.
#include "graphics/GFXPrivate.h"
#include "graphics/ImagePrivate.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Tolvanex {

namespace {

// The blur's neighbourhood; index 4 is the pixel itself.
constexpr int kBlurKernelX[9] = { -1, 0, 1, -1, 0, 1, -1, 0, 1 };
constexpr int kBlurKernelY[9] = { -1, -1, -1, 0, 0, 0, 1, 1, 1 };
constexpr int kBlurSelf = 4;
constexpr int kNoiseMaxSpread = 100;
constexpr int kNoiseLow = 31; // channels outside 31..219 keep their value
constexpr int kNoiseHigh = 219;
constexpr int kBlackWhiteThreshold = 384;
constexpr float kWaveAmplitude = 20.0f;
constexpr float kWavePi = 3.1415927f;

struct Rgba {
    Uint8 r = 0, g = 0, b = 0, a = 0;
};

// Reads and writes pixels of one surface through the raw pixel access, in its format and palette.
class Pixels
{
public:
    explicit Pixels(SDL_Surface* surface)
        : m_surface(surface)
        , m_details(SDL_GetPixelFormatDetails(surface->format))
        , m_palette(SDL_GetSurfacePalette(surface))
    {
    }
    int width() const { return m_surface->w; }
    int height() const { return m_surface->h; }
    Uint32 raw(int x, int y) const { return Internal::getSurfacePixel(float(x), float(y), m_surface); }
    void setRaw(int x, int y, Uint32 value) { Internal::setSurfacePixel(float(x), float(y), value, m_surface); }
    Rgba get(int x, int y) const
    {
        Rgba c;
        SDL_GetRGBA(raw(x, y), m_details, m_palette, &c.r, &c.g, &c.b, &c.a);
        return c;
    }
    void set(int x, int y, const Rgba& c) { setRaw(x, y, SDL_MapRGBA(m_details, m_palette, c.r, c.g, c.b, c.a)); }
    // Calls change(colour) for every pixel, rows from the top; it answers whether to write.
    template <class Change> void each(Change change)
    {
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                Rgba c = get(x, y);
                if (change(c))
                    set(x, y, c);
            }
        }
    }

private:
    SDL_Surface* m_surface;
    const SDL_PixelFormatDetails* m_details;
    const SDL_Palette* m_palette;
};

void noise(Pixels& pixels, int amount)
{
    // rand() % 0 would divide by zero: an amount of 0 leaves the image as it is.
    if (amount == 0)
        return;
    const int spread = (amount >= 1 && amount < kNoiseMaxSpread) ? amount : kNoiseMaxSpread;
    const int offset = amount >= 0 ? spread / 2 : 0;
    auto jitter = [&](Uint8& channel) {
        if (channel >= kNoiseLow && channel <= kNoiseHigh)
            channel = Uint8(std::clamp(int(channel) + std::rand() % spread - offset, 0, 255));
    };
    pixels.each([&](Rgba& c) {
        if (c.a == 0)
            return false;
        jitter(c.r);
        jitter(c.g);
        jitter(c.b);
        return true;
    });
}

void blur(Pixels& pixels, int amount)
{
    const int share = std::clamp(amount, 0, 100);
    const int neighbourWeight = share >> 3, ownWeight = 100 - share;
    const int w = pixels.width(), h = pixels.height();
    // In place: neighbours above and to the left are read already blurred.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sumR = 0, sumG = 0, sumB = 0;
            Rgba own;
            for (int k = 0; k < 9; ++k) {
                const Rgba c
                    = pixels.get(std::clamp(x + kBlurKernelX[k], 0, w - 1), std::clamp(y + kBlurKernelY[k], 0, h - 1));
                if (k == kBlurSelf) {
                    own = c;
                    continue;
                }
                sumR += c.r;
                sumG += c.g;
                sumB += c.b;
            }
            Rgba out = own;
            out.r = Uint8((neighbourWeight * sumR + ownWeight * own.r) / 100);
            out.g = Uint8((neighbourWeight * sumG + ownWeight * own.g) / 100);
            out.b = Uint8((neighbourWeight * sumB + ownWeight * own.b) / 100);
            pixels.set(x, y, out);
        }
    }
}

// Rows shifted by 20 * cos of a phase that advances two degrees per row.
bool wave(SDL_Surface* surface, int amount)
{
    SDL_Surface* shifted = SDL_CreateSurface(surface->w, surface->h, surface->format);
    if (!shifted)
        return false;
    if (SDL_Palette* palette = SDL_GetSurfacePalette(surface))
        SDL_SetSurfacePalette(shifted, palette);
    SDL_FillSurfaceRect(shifted, nullptr, 0);
    SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
    // The rows move as they are: the modulation and colour key the image's draws put on its
    // surface would otherwise be burnt into the pixels or leave keyed pixels behind.
    Uint8 red = 255, green = 255, blue = 255, alpha = 255;
    SDL_GetSurfaceColorMod(surface, &red, &green, &blue);
    SDL_GetSurfaceAlphaMod(surface, &alpha);
    Uint32 key = 0;
    const bool keyed = SDL_GetSurfaceColorKey(surface, &key);
    SDL_SetSurfaceColorMod(surface, 255, 255, 255);
    SDL_SetSurfaceAlphaMod(surface, 255);
    if (keyed)
        SDL_SetSurfaceColorKey(surface, false, 0);
    const float phase = 4.0f * float(amount);
    for (int y = 0; y < surface->h; ++y) {
        const float angle = ((float(y) + phase) * 2.0f / 180.0f) * kWavePi;
        const int dx = int(kWaveAmplitude * std::cos(angle));
        const SDL_Rect row { 0, y, surface->w, 1 };
        const SDL_Rect to { dx, y, surface->w, 1 };
        SDL_BlitSurface(surface, &row, shifted, &to);
    }
    SDL_SetSurfaceColorMod(surface, red, green, blue);
    SDL_SetSurfaceAlphaMod(surface, alpha);
    if (keyed)
        SDL_SetSurfaceColorKey(surface, true, key);
    // Copied back, not blended: the uncovered ends of each row take the cleared value, and
    // translucent pixels keep their alpha instead of being laid over their old place.
    SDL_SetSurfaceBlendMode(shifted, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(shifted, nullptr, surface, nullptr);
    SDL_DestroySurface(shifted);
    return true;
}

void pixelate(Pixels& pixels, int amount)
{
    const long long block = amount >= 2 ? amount : 1;
    if (block == 1)
        return;
    const long long w = pixels.width(), h = pixels.height();
    for (long long top = 0; top < h; top += block) {
        for (long long left = 0; left < w; left += block) {
            const Uint32 value = pixels.raw(int(left), int(top));
            const long long bottom = std::min(top + block, h), right = std::min(left + block, w);
            for (long long y = top; y < bottom; ++y) {
                for (long long x = left; x < right; ++x)
                    pixels.setRaw(int(x), int(y), value);
            }
        }
    }
}

} // namespace

int Image::applyFilter(eImageFilter filter, int amount)
{
    PIMPL& image = *m_priv;
    if (!image.surface)
        return IMG_NO_SURFACE;
    if (image.shareCount < kShareAlone)
        return IMG_REFUSED;
    if (filter < IF_NOISE || filter > IF_PIXELATE)
        return IMG_OK;

    SDL_Surface* surface = image.surface;
    if (filter == IF_WAVE) {
        // The blits lock the surface themselves.
        if (!wave(surface, amount))
            return IMG_OK;
    } else {
        Internal::SurfaceLock lock(surface);
        if (!lock.locked())
            return IMG_OK;
        Pixels pixels(surface);
        switch (filter) {
        case IF_NOISE:
            noise(pixels, amount);
            break;
        case IF_BLUR:
            blur(pixels, amount);
            break;
        case IF_NEGATIVE:
            pixels.each([](Rgba& c) {
                if (c.a == 0)
                    return false;
                c.r = Uint8(255 - c.r);
                c.g = Uint8(255 - c.g);
                c.b = Uint8(255 - c.b);
                return true;
            });
            break;
        case IF_GREYSCALE:
            pixels.each([](Rgba& c) {
                if (c.a == 0)
                    return false;
                const Uint8 grey = Uint8((61 * c.r + 174 * c.g + 21 * c.b) >> 8);
                c.r = c.g = c.b = grey;
                return true;
            });
            break;
        case IF_BLACKWHITE:
            pixels.each([](Rgba& c) {
                if (c.a == 0)
                    return false;
                const Uint8 level = (c.r + c.g + c.b) < kBlackWhiteThreshold ? 0 : 255;
                c.r = c.g = c.b = level;
                return true;
            });
            break;
        case IF_PIXELATE:
            pixelate(pixels, amount);
            break;
        default:
            break;
        }
    }
    rebuild(); // a texture that could not be remade reports itself
    return IMG_OK;
}

} // namespace Tolvanex
