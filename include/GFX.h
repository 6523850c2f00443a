// Immediate drawing: primitives on screens and into images, raw surface pixels and colour
// conversions. The engine object owns the one GFX interface (Main::IGFX()).
//
// Every primitive takes its colour either as four bytes or packed as 0xRRGGBBAA (red in the top
// byte), and a target as its last argument: 0 the default screen, a screen id or an image id. A
// screen is drawn on at once through its renderer, blending when alpha is below 255. An image gets
// the colour written (not blended) into its surface and the same draw in every texture it already
// has, so that it looks alike on every screen. Coordinates are floats; surfaces round them.
// Coordinates and radii must be finite and within +-kGFXMaxCoordinate, else the call answers false.
// Game thread only.
#pragma once
#include "Base.h"

#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_surface.h>

namespace Tolvanex {

// The largest coordinate or radius a primitive accepts; beyond it the work of a curve would
// grow without limit for nothing that any target can show.
constexpr float kGFXMaxCoordinate = 1048576.0f;

// getPixel's answers that are not pixel values.
enum eGFXPixelResult : int {
    GFX_PIXEL_NO_IMAGE = -1790,
    GFX_PIXEL_NO_SCREEN = -1791,
};

class TVZ_API GFX final : public Base
{
public:
    class PIMPL;

    GFX();
    ~GFX();
    GFX(const GFX&) = delete;
    GFX& operator=(const GFX&) = delete;

    bool info(int mode) override;

    // The packed form of setPixel alone is 0xAABBGGRR (red in the low byte).
    bool setPixel(float x, float y, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool setPixel(float x, float y, Uint32 abgr, int target);
    // The pixel in the target's own pixel format (an image's surface; a shown screen's frame so
    // far), not packed RGBA. 0 outside the target, for an image without pixels, a screen that is
    // not shown or any other target; GFX_PIXEL_NO_IMAGE and GFX_PIXEL_NO_SCREEN for unknown ids.
    // The codes are negative and so never collide with a pixel value.
    Sint64 getPixel(float x, float y, int target);

    bool lineH(float x1, float x2, float y, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool lineH(float x1, float x2, float y, Uint32 rgba, int target);
    bool lineV(float x, float y1, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool lineV(float x, float y1, float y2, Uint32 rgba, int target);
    // Into an image, an end outside the surface is moved onto its edge (the slope may change).
    bool line(float x1, float y1, float x2, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool line(float x1, float y1, float x2, float y2, Uint32 rgba, int target);

    // Rectangles between two corners in any order; equal corners draw a point, an equal x or y a line.
    bool rect(float x1, float y1, float x2, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool rect(float x1, float y1, float x2, float y2, Uint32 rgba, int target);
    bool rectFilled(float x1, float y1, float x2, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool rectFilled(float x1, float y1, float x2, float y2, Uint32 rgba, int target);
    // A radius of 1 or less gives the plain rectangle; one too large for the sides is reduced.
    bool rectRound(
        float x1, float y1, float x2, float y2, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool rectRound(float x1, float y1, float x2, float y2, float radius, Uint32 rgba, int target);
    bool rectFilledRound(
        float x1, float y1, float x2, float y2, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool rectFilledRound(float x1, float y1, float x2, float y2, float radius, Uint32 rgba, int target);

    // Angles in degrees from the +x axis towards +y (downwards); a start past the end wraps through 0.
    bool arc(float x, float y, float radius, float start, float end, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool arc(float x, float y, float radius, float start, float end, Uint32 rgba, int target);
    bool circle(float x, float y, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool circle(float x, float y, float radius, Uint32 rgba, int target);
    bool circleFilled(float x, float y, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool circleFilled(float x, float y, float radius, Uint32 rgba, int target);
    // A zero radius draws the line along the other axis.
    bool ellipse(float x, float y, float rx, float ry, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool ellipse(float x, float y, float rx, float ry, Uint32 rgba, int target);
    bool ellipseFilled(float x, float y, float rx, float ry, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool ellipseFilled(float x, float y, float rx, float ry, Uint32 rgba, int target);

    // Polygons have 3 to kGFXMaxPolygonVertices vertices; the filled form uses the even-odd rule.
    static constexpr int kGFXMaxPolygonVertices = 31;
    bool polygon(const float* xs, const float* ys, int n, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool polygon(const float* xs, const float* ys, int n, Uint32 rgba, int target);
    bool polygonFilled(const float* xs, const float* ys, int n, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target);
    bool polygonFilled(const float* xs, const float* ys, int n, Uint32 rgba, int target);

    // Raw pixel values of a surface of 1 to 4 bytes per pixel, at rounded coordinates. Writing
    // outside the surface answers false; reading outside it gives 0.
    bool setSurfacePixel(float x, float y, Uint32 pixel, SDL_Surface* surface);
    Uint32 getSurfacePixel(float x, float y, SDL_Surface* surface) const;

    // Colour conversions; all answer true. RGBtoCMYK gives percentages 0..100 while CMYKtoRGB
    // reads its inputs as fractions of 255, so the two are not each other's inverse. A grey has
    // the hue 0, black the hue -1; YUV and YCC are ITU-R BT.601 in the 8-bit studio range.
    bool RGBtoHSV(Uint8 r, Uint8 g, Uint8 b, float* h, float* s, float* v);
    bool HSVtoRGB(float h, float s, float v, Uint8* r, Uint8* g, Uint8* b);
    bool RGBtoYUV(Uint8 r, Uint8 g, Uint8 b, Uint8* y, Uint8* u, Uint8* v);
    bool YUVtoRGB(Uint8 y, Uint8 u, Uint8 v, Uint8* r, Uint8* g, Uint8* b);
    bool RGBtoCMYK(Uint8 r, Uint8 g, Uint8 b, Uint8* c, Uint8* m, Uint8* y, Uint8* k);
    bool CMYKtoRGB(Uint8 c, Uint8 m, Uint8 y, Uint8 k, Uint8* r, Uint8* g, Uint8* b);
    bool RGBtoYCC(Uint8 r, Uint8 g, Uint8 b, Uint8* y, Uint8* cb, Uint8* cr);
    bool YCCtoRGB(Uint8 y, Uint8 cb, Uint8 cr, Uint8* r, Uint8* g, Uint8* b);

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
