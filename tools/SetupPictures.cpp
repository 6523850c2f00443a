// The setup dialog's pictures: window icon, logo, panel backgrounds and the five widget sprites.
// A widget sprite holds one frame per row, in the widget states' order: normal, hovered, pressed,
// action (a checked box's mark, a slider's thumb) and deactivated.
#include "ResourceGen.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Colour {
    int r, g, b, a;
};

constexpr int kStates = 5;
// Fill colours of the five states of buttons and tabs.
constexpr Colour kFace[kStates] = {
    { 52, 74, 118, 255 }, // normal
    { 74, 102, 156, 255 }, // hovered
    { 34, 50, 84, 255 }, // pressed
    { 214, 150, 48, 255 }, // action: a checked tab
    { 92, 92, 96, 255 }, // deactivated
};
constexpr Colour kEdge = { 18, 24, 38, 255 };
constexpr Colour kLight = { 236, 240, 248, 255 };

// Source-over compositing in straight alpha: the new alpha is a + under x (1 - a), and the colours
// are weighted by their alphas and divided by it. Half coverage of opaque white over a transparent
// pixel gives white at alpha 128; off-canvas pixels and coverage at or below zero are skipped, so
// shapes may run past the edges.
void blend(Picture& p, int x, int y, Colour c, float coverage = 1.0f)
{
    if (x < 0 || y < 0 || x >= p.w || y >= p.h || coverage <= 0.0f)
        return;
    unsigned char* px = p.at(x, y);
    const float a = float(c.a) / 255.0f * std::min(coverage, 1.0f);
    const float under = float(px[3]) / 255.0f;
    const float out = a + under * (1.0f - a);
    // Zero alpha on both sides would divide by zero below, so the pixel is left as it is.
    if (out <= 0.0f)
        return;
    const int channel[3] = { c.r, c.g, c.b };
    for (int i = 0; i < 3; ++i)
        px[i] = static_cast<unsigned char>((float(channel[i]) * a + float(px[i]) * under * (1.0f - a)) / out + 0.5f);
    px[3] = static_cast<unsigned char>(out * 255.0f + 0.5f);
}

// A rectangle with rounded corners (radius r), filled, with a one-pixel edge when asked.
void roundedRect(Picture& p, int x0, int y0, int w, int h, int r, Colour fill, const Colour* edge)
{
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            // Distance past the straight part on each axis, zero in the middle: with x0 = 0, w =
            // 20, r = 5, x = 1 gives dx = 4 and x = 10 gives 0, so only the corners measure a real
            // distance from the corner centre.
            const int dx = std::max({ x0 + r - x, 0, x - (x0 + w - 1 - r) });
            const int dy = std::max({ y0 + r - y, 0, y - (y0 + h - 1 - r) });
            const float d = std::sqrt(float(dx * dx + dy * dy));
            if (d > float(r) + 0.5f)
                continue;
            // The edge is the outer row and column on every side plus the outer half pixel of each
            // rounded corner.
            const bool onEdge
                = edge && (x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1 || d > float(r) - 0.5f);
            // A light top half gives the faces some depth.
            Colour c = onEdge ? *edge : fill;
            if (!onEdge && y - y0 < h / 2)
                c = { std::min(255, c.r + 14), std::min(255, c.g + 14), std::min(255, c.b + 14), c.a };
            // Coverage r + 1 - d is full up to d = r and 0.5 at d = r + 0.5, the farthest point
            // kept.
            blend(p, x, y, c, std::min(1.0f, float(r) + 0.5f - d + 0.5f));
        }
    }
}

// Coverage falls from full to none across the pixel either side of the radius, measured from pixel
// centres; the box is padded by a pixel, and blend drops what lies off the canvas.
void disc(Picture& p, float cx, float cy, float radius, Colour c)
{
    for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y)
        for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            blend(p, x, y, c, radius + 0.5f - d);
        }
}

// A round-ended stroke: each pixel's centre is projected onto the segment, t is clamped to its
// ends, and coverage falls off around half the width; a zero-length segment becomes a dot at its
// start.
void line(Picture& p, float x0, float y0, float x1, float y1, float width, Colour c)
{
    const float len = std::hypot(x1 - x0, y1 - y0);
    for (int y = int(std::min(y0, y1) - width) - 1; y <= int(std::max(y0, y1) + width) + 1; ++y)
        for (int x = int(std::min(x0, x1) - width) - 1; x <= int(std::max(x0, x1) + width) + 1; ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            float t = len > 0.0f ? ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (len * len) : 0.0f;
            t = std::clamp(t, 0.0f, 1.0f);
            const float d = std::hypot(px - (x0 + t * (x1 - x0)), py - (y0 + t * (y1 - y0)));
            blend(p, x, y, c, width * 0.5f + 0.5f - d);
        }
}

// Text drawn with FreeType at a pixel size, its baseline at `baseline`; false when the face fails.
bool text(Picture& p, FT_Face face, int pixelSize, int x, int baseline, const char* s, Colour c)
{
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)))
        return false;
    for (; *s; ++s) {
        if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(*s)), FT_LOAD_RENDER))
            return false;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (int row = 0; row < int(bitmap.rows); ++row)
            for (int col = 0; col < int(bitmap.width); ++col)
                blend(p, x + slot->bitmap_left + col, baseline - slot->bitmap_top + row, c,
                    float(bitmap.buffer[row * bitmap.pitch + col]) / 255.0f);
        // Advances are in 26.6 fixed point; adding 32 before the shift rounds to the nearest
        // pixel, so an advance of 672 (10.5 pixels) gives (672 + 32) >> 6 = 11.
        x += int((slot->advance.x + 32) >> 6);
    }
    return true;
}

// Sums the rounded advances without rendering, matching how text moves its pen; a character that
// fails to load adds nothing, and a size that can't be set gives 0.
int textWidth(FT_Face face, int pixelSize, const char* s)
{
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)))
        return 0;
    int w = 0;
    for (; *s; ++s)
        if (!FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(*s)), FT_LOAD_DEFAULT))
            w += int((face->glyph->advance.x + 32) >> 6);
    return w;
}

// A vertical gradient from `top` to `bottom` inside a frame of `edge`.
Picture background(int w, int h, Colour top, Colour bottom, Colour edge)
{
    // The outer two pixels on each side take the edge colour; t runs from 0 on the top row to 1 on
    // the bottom row, and a one-row picture uses top.
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
        const Colour c = { int(float(top.r) + (float(bottom.r) - float(top.r)) * t),
            int(float(top.g) + (float(bottom.g) - float(top.g)) * t),
            int(float(top.b) + (float(bottom.b) - float(top.b)) * t), 255 };
        for (int x = 0; x < w; ++x)
            blend(p, x, y, (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) ? edge : c);
    }
    return p;
}

// Returns an empty picture for an unknown kind, which makeSetupPicture reports with result 2.
Picture widgetSprite(const char* kind)
{
    if (std::strcmp(kind, "tab") == 0 || std::strcmp(kind, "button") == 0) {
        const bool tab = kind[0] == 't';
        const int w = tab ? 65 : 73;
        const int h = tab ? 18 : 21;
        Picture p(w, h * kStates);
        for (int s = 0; s < kStates; ++s)
            roundedRect(p, 0, s * h, w, h, tab ? 3 : 5, kFace[s], &kEdge);
        return p;
    }
    if (std::strcmp(kind, "checkbox") == 0) {
        constexpr int kSide = 13;
        Picture p(kSide, kSide * kStates);
        for (int s = 0; s < kStates; ++s) {
            const int y = s * kSide;
            if (s == 3) { // the mark, drawn over the box of the current state
                // Two 2-pixel strokes form a tick, from the left down to the turn at (5.5, 9.5)
                // and on up to the right.
                line(p, 3.0f, float(y) + 6.5f, 5.5f, float(y) + 9.5f, 2.0f, { 30, 140, 60, 255 });
                line(p, 5.5f, float(y) + 9.5f, 10.0f, float(y) + 3.0f, 2.0f, { 30, 140, 60, 255 });
                continue;
            }
            const Colour fill
                = s == 4 ? Colour { 150, 150, 154, 255 } : (s == 1 ? Colour { 226, 234, 250, 255 } : kLight);
            roundedRect(p, 0, y, kSide, kSide, 2, s == 2 ? Colour { 190, 200, 220, 255 } : fill, &kEdge);
        }
        return p;
    }
    if (std::strcmp(kind, "radio") == 0) {
        constexpr int kSide = 12;
        Picture p(kSide, kSide * kStates);
        for (int s = 0; s < kStates; ++s) {
            const float cy = float(s * kSide) + 6.0f;
            if (s == 3) {
                disc(p, 6.0f, cy, 2.6f, { 30, 140, 60, 255 });
                continue;
            }
            disc(p, 6.0f, cy, 5.5f, kEdge);
            const Colour fill
                = s == 4 ? Colour { 150, 150, 154, 255 } : (s == 1 ? Colour { 226, 234, 250, 255 } : kLight);
            disc(p, 6.0f, cy, 4.5f, s == 2 ? Colour { 190, 200, 220, 255 } : fill);
        }
        return p;
    }
    if (std::strcmp(kind, "hslider") == 0) {
        // The track runs between the two 30-pixel step zones, whose arrows step by one.
        constexpr int kW = 249;
        constexpr int kH = 21;
        Picture p(kW, kH * kStates);
        for (int s = 0; s < kStates; ++s) {
            const int y = s * kH;
            if (s == 3) { // the thumb, centred in a frame as wide as the track
                roundedRect(p, kW / 2 - 5, y + 2, 11, kH - 4, 3, kFace[3], &kEdge);
                continue;
            }
            const Colour face = kFace[s];
            // The track spans x = 32 to 216, 185 pixels wide and 5 tall, just inside the step
            // zones.
            roundedRect(p, 32, y + 8, kW - 64, 5, 2, { 30, 36, 50, 255 }, &kEdge);
            for (int side = 0; side < 2; ++side) {
                const float tip = side == 0 ? 8.0f : float(kW) - 8.0f;
                const float base = side == 0 ? 22.0f : float(kW) - 22.0f;
                // Thirteen vertical strokes from the tip at 8 (or 241) towards the base at 22 (or
                // 227), each one pixel taller than the last, form an arrow pointing outward; the
                // last spans 12 pixels around y + 10.5.
                for (int row = 0; row < 13; ++row) {
                    const float half = float(row) * 0.5f;
                    line(p, tip + (base - tip) * float(row) / 12.0f, float(y) + 10.5f - half,
                        tip + (base - tip) * float(row) / 12.0f, float(y) + 10.5f + half, 1.0f, face);
                }
            }
        }
        return p;
    }
    return Picture(0, 0);
}

Picture icon()
{
    // A rounded plate with a bold "T" cut by a slider notch.
    Picture p(32, 32);
    roundedRect(p, 1, 1, 30, 30, 6, kFace[0], &kEdge);
    for (int y = 7; y < 11; ++y)
        for (int x = 7; x < 25; ++x)
            blend(p, x, y, kLight);
    for (int y = 11; y < 26; ++y)
        for (int x = 14; x < 18; ++x)
            blend(p, x, y, kLight);
    // A small knob in the action colour sits to the right of the T's stem.
    roundedRect(p, 20, 17, 6, 6, 2, kFace[3], &kEdge);
    return p;
}

} // namespace

// Result 2 for an unknown picture name, 1 when the typeface can't be opened, the text can't be
// drawn or the file can't be written; the typeface is read only for the logo.
int makeSetupPicture(const char* what, const char* fontPath, const char* out)
{
    Picture picture(0, 0);
    if (std::strcmp(what, "icon") == 0) {
        picture = icon();
    } else if (std::strcmp(what, "main") == 0) {
        picture = background(430, 460, { 40, 52, 78, 255 }, { 16, 20, 32, 255 }, kEdge);
    } else if (std::strcmp(what, "panel") == 0) {
        picture = background(372, 277, { 62, 74, 100, 255 }, { 44, 52, 72, 255 }, { 120, 134, 166, 255 });
    } else if (std::strcmp(what, "logo") == 0) {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        if (FT_Init_FreeType(&library) || FT_New_Face(library, fontPath, 0, &face)) {
            std::fprintf(stderr, "cannot open %s\n", fontPath);
            return 1;
        }
        picture = Picture(302, 63);
        // The logo plate is edged in the widgets' action colour.
        roundedRect(picture, 0, 0, 302, 63, 10, { 28, 36, 58, 255 }, &kFace[3]);
        const char* name = "TOLVANEX";
        const char* tagline = "game setup";
        // Each line is centred by its measured width, for example (302 - 200) / 2 = 51; the
        // tagline is skipped when the name fails to draw.
        const bool drawn = text(picture, face, 34, (302 - textWidth(face, 34, name)) / 2, 38, name, kLight)
            && text(picture, face, 13, (302 - textWidth(face, 13, tagline)) / 2, 55, tagline, { 214, 150, 48, 255 });
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        if (!drawn)
            return 1;
    } else {
        picture = widgetSprite(what);
    }
    if (picture.w == 0)
        return 2;
    if (!writePng(picture, out)) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}
