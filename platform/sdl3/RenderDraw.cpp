// Drawing through an SDL3 renderer: colours, primitives, geometry and textures with float source
// rectangles.
#include "sdl3/RenderPrivate.h"
#include "sdl3/SurfacePrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kWholePixelEpsilon = 1e-4f;

bool isWhole(float value)
{
    return std::fabs(value - std::round(value)) < kWholePixelEpsilon;
}

Uint8 toByte(float value)
{
    return Uint8(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Checks the renderer and brings SDL2's view up to date.
bool ready(SDL_Renderer* renderer)
{
    return sdl3::liveRenderer(renderer) && sdl3::prepareToDraw(renderer);
}

bool result(int sdl2Result)
{
    return sdl2Result == 0 || sdl3::setErrorFromSdl2();
}

// A fractional source rectangle, drawn exactly: SDL2 copies whole-texel source rectangles only (and its
// software renderer turns geometry back into such copies), so the source grows to whole texels, the
// destination grows with it at the same scale, and a clip rectangle keeps the drawing to the
// destination asked for. Sampling then falls where a float source would put it, with no half-texel
// shift. Works in pixels, at SDL2 scale 1, so the clip is exact.
bool renderTextureFractional(SDL_Renderer* renderer, sdl3::TextureImpl* texture, const SDL_FRect& src,
    const SDL_FRect& dst, SDL_FlipMode flip)
{
    float scaleX = 1.0f, scaleY = 1.0f;
    sdl2::SDL_RenderGetScale(renderer->native, &scaleX, &scaleY);
    const SDL_FRect pixels{dst.x * scaleX, dst.y * scaleY, dst.w * scaleX, dst.h * scaleY};
    const float left = std::floor(src.x), top = std::floor(src.y);
    const float right = std::min(std::ceil(src.x + src.w), float(texture->w));
    const float bottom = std::min(std::ceil(src.y + src.h), float(texture->h));
    const float perTexelX = pixels.w / src.w, perTexelY = pixels.h / src.h;
    // How far the grown source reaches before the asked one, on the side it is drawn.
    const float leadX = (flip & SDL_FLIP_HORIZONTAL) ? right - (src.x + src.w) : src.x - left;
    const float leadY = (flip & SDL_FLIP_VERTICAL) ? bottom - (src.y + src.h) : src.y - top;
    const float grownX = pixels.x - leadX * perTexelX, grownY = pixels.y - leadY * perTexelY;
    const int grownLeft = int(std::lround(grownX)), grownTop = int(std::lround(grownY));
    const sdl2::SDL_Rect grown{grownLeft, grownTop, int(std::lround(grownX + (right - left) * perTexelX)) - grownLeft,
        int(std::lround(grownY + (bottom - top) * perTexelY)) - grownTop};
    const int clipLeft = int(std::lround(pixels.x)), clipTop = int(std::lround(pixels.y));
    SDL_Rect clip{clipLeft, clipTop, int(std::lround(pixels.x + pixels.w)) - clipLeft,
        int(std::lround(pixels.y + pixels.h)) - clipTop};
    const sdl3::RenderView& view = sdl3::currentView(renderer);
    if (view.clipEnabled) {
        const int userLeft = int(std::lround(float(view.clip.x) * scaleX));
        const int userTop = int(std::lround(float(view.clip.y) * scaleY));
        const SDL_Rect user{userLeft, userTop, int(std::lround(float(view.clip.x + view.clip.w) * scaleX)) - userLeft,
            int(std::lround(float(view.clip.y + view.clip.h) * scaleY)) - userTop};
        if (!SDL_GetRectIntersection(&clip, &user, &clip))
            return true;  // wholly clipped away
    }
    if (SDL_RectEmpty(&clip) || grown.w <= 0 || grown.h <= 0)
        return true;
    const sdl2::SDL_Rect source{int(left), int(top), int(right - left), int(bottom - top)};
    renderer->viewApplied = false;  // the next draw restores the scale and clip
    bool ok = sdl2::SDL_RenderSetScale(renderer->native, 1.0f, 1.0f) == 0 &&
              sdl2::SDL_RenderSetClipRect(renderer->native, sdl3::toSdl2(&clip)) == 0;
    ok = ok && sdl2::SDL_RenderCopyEx(renderer->native, texture->native, &source, &grown, 0.0, nullptr,
                   static_cast<sdl2::SDL_RendererFlip>(flip)) == 0;
    return ok || sdl3::setErrorFromSdl2();
}

bool renderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect, const SDL_FRect* dstrect,
    double angle, const SDL_FPoint* center, SDL_FlipMode flip)
{
    if (!ready(renderer))
        return false;
    sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
    if (!impl)
        return false;
    if (impl->renderer != renderer)
        return SDL_SetError("Texture was not created with this renderer");
    if (flip & ~SDL_FLIP_HORIZONTAL_AND_VERTICAL)
        return SDL_InvalidParamError("flip");
    if (!srcrect && angle == 0.0 && flip == SDL_FLIP_NONE) {
        // The whole texture, unturned (most draws): SDL2's copy as it stands, with nothing to round.
        const SDL_FRect dst = dstrect ? *dstrect : sdl3::renderArea(renderer);
        if (dst.w <= 0.0f || dst.h <= 0.0f)
            return true;
        return result(sdl2::SDL_RenderCopyF(renderer->native, impl->native, nullptr, sdl3::toSdl2(&dst)));
    }
    SDL_FRect src{0.0f, 0.0f, float(impl->w), float(impl->h)};
    if (srcrect && !SDL_GetRectIntersectionFloat(srcrect, &src, &src))
        return true;  // nothing of the texture to draw
    const SDL_FRect dst = dstrect ? *dstrect : sdl3::renderArea(renderer);
    if (dst.w <= 0.0f || dst.h <= 0.0f)
        return true;
    const SDL_FPoint pivot = center ? *center : SDL_FPoint{dst.w / 2.0f, dst.h / 2.0f};
    const bool wholeTexels = isWhole(src.x) && isWhole(src.y) && isWhole(src.w) && isWhole(src.h);
    if (!wholeTexels && angle == 0.0)
        return renderTextureFractional(renderer, impl, src, dst, flip);
    // Turned pictures cannot be clipped to their rectangle; their source snaps to the nearest texels.
    const sdl2::SDL_Rect source{int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)),
        int(std::lround(src.h))};
    if (angle == 0.0 && flip == SDL_FLIP_NONE)
        return result(sdl2::SDL_RenderCopyF(renderer->native, impl->native, &source, sdl3::toSdl2(&dst)));
    const sdl2::SDL_FPoint nativeCenter{pivot.x, pivot.y};
    return result(sdl2::SDL_RenderCopyExF(renderer->native, impl->native, &source, sdl3::toSdl2(&dst), angle,
        &nativeCenter, static_cast<sdl2::SDL_RendererFlip>(flip)));
}

} // namespace

bool SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    return result(sdl2::SDL_SetRenderDrawColor(renderer->native, r, g, b, a));
}

bool SDL_SetRenderDrawColorFloat(SDL_Renderer* renderer, float r, float g, float b, float a)
{
    return SDL_SetRenderDrawColor(renderer, toByte(r), toByte(g), toByte(b), toByte(a));
}

bool SDL_GetRenderDrawColor(SDL_Renderer* renderer, Uint8* r, Uint8* g, Uint8* b, Uint8* a)
{
    Uint8 red = 0, green = 0, blue = 0, alpha = 0;
    const bool ok = sdl3::liveRenderer(renderer) &&
                    result(sdl2::SDL_GetRenderDrawColor(renderer->native, &red, &green, &blue, &alpha));
    if (r)
        *r = red;
    if (g)
        *g = green;
    if (b)
        *b = blue;
    if (a)
        *a = alpha;
    return ok;
}

bool SDL_SetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode blendMode)
{
    if (!sdl3::liveRenderer(renderer))
        return false;
    sdl2::SDL_BlendMode native;
    if (!sdl3::blendModeToSdl2(blendMode, &native))
        return SDL_InvalidParamError("blendMode");
    return result(sdl2::SDL_SetRenderDrawBlendMode(renderer->native, native));
}

bool SDL_GetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode* blendMode)
{
    if (blendMode)
        *blendMode = SDL_BLENDMODE_INVALID;
    if (!sdl3::liveRenderer(renderer))
        return false;
    sdl2::SDL_BlendMode native = sdl3::kSdl2BlendNone;
    if (sdl2::SDL_GetRenderDrawBlendMode(renderer->native, &native) != 0)
        return sdl3::setErrorFromSdl2();
    if (blendMode)
        *blendMode = sdl3::blendModeFromSdl2(native);
    return true;
}

bool SDL_RenderClear(SDL_Renderer* renderer)
{
    return ready(renderer) && result(sdl2::SDL_RenderClear(renderer->native));
}

bool SDL_RenderPoint(SDL_Renderer* renderer, float x, float y)
{
    return ready(renderer) && result(sdl2::SDL_RenderDrawPointF(renderer->native, x, y));
}

bool SDL_RenderPoints(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (!ready(renderer))
        return false;
    if (!points || count < 0)
        return SDL_InvalidParamError("points");
    return count == 0 ||
           result(sdl2::SDL_RenderDrawPointsF(renderer->native, reinterpret_cast<const sdl2::SDL_FPoint*>(points), count));
}

bool SDL_RenderLine(SDL_Renderer* renderer, float x1, float y1, float x2, float y2)
{
    return ready(renderer) && result(sdl2::SDL_RenderDrawLineF(renderer->native, x1, y1, x2, y2));
}

bool SDL_RenderLines(SDL_Renderer* renderer, const SDL_FPoint* points, int count)
{
    if (!ready(renderer))
        return false;
    if (!points || count < 0)
        return SDL_InvalidParamError("points");
    if (count < 2)
        return true;
    return result(sdl2::SDL_RenderDrawLinesF(renderer->native, reinterpret_cast<const sdl2::SDL_FPoint*>(points), count));
}

bool SDL_RenderRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    if (!ready(renderer))
        return false;
    const SDL_FRect area = rect ? *rect : sdl3::renderArea(renderer);
    return result(sdl2::SDL_RenderDrawRectF(renderer->native, sdl3::toSdl2(&area)));
}

bool SDL_RenderRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    if (!ready(renderer))
        return false;
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    return count == 0 || result(sdl2::SDL_RenderDrawRectsF(renderer->native, sdl3::toSdl2(rects), count));
}

bool SDL_RenderFillRect(SDL_Renderer* renderer, const SDL_FRect* rect)
{
    if (!ready(renderer))
        return false;
    if (rect)
        return result(sdl2::SDL_RenderFillRectF(renderer->native, sdl3::toSdl2(rect)));
    const SDL_FRect area = sdl3::renderArea(renderer);
    return result(sdl2::SDL_RenderFillRectF(renderer->native, sdl3::toSdl2(&area)));
}

bool SDL_RenderFillRects(SDL_Renderer* renderer, const SDL_FRect* rects, int count)
{
    if (!ready(renderer))
        return false;
    if (!rects || count < 0)
        return SDL_InvalidParamError("rects");
    return count == 0 || result(sdl2::SDL_RenderFillRectsF(renderer->native, sdl3::toSdl2(rects), count));
}

bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect,
    const SDL_FRect* dstrect)
{
    return renderTexture(renderer, texture, srcrect, dstrect, 0.0, nullptr, SDL_FLIP_NONE);
}

bool SDL_RenderTextureRotated(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* srcrect,
    const SDL_FRect* dstrect, double angle, const SDL_FPoint* center, SDL_FlipMode flip)
{
    return renderTexture(renderer, texture, srcrect, dstrect, angle, center, flip);
}

bool SDL_RenderGeometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
    const int* indices, int num_indices)
{
    if (!ready(renderer))
        return false;
    sdl2::SDL_Texture* nativeTexture = nullptr;
    if (texture) {
        sdl3::TextureImpl* impl = sdl3::liveTexture(texture);
        if (!impl)
            return false;
        if (impl->renderer != renderer)
            return SDL_SetError("Texture was not created with this renderer");
        nativeTexture = impl->native;
    }
    if (!vertices || num_vertices < 0)
        return SDL_InvalidParamError("vertices");
    if (num_indices < 0 || (num_indices > 0 && !indices))
        return SDL_InvalidParamError("indices");
    for (int i = 0; i < num_indices; ++i) {
        if (indices[i] < 0 || indices[i] >= num_vertices)
            return SDL_InvalidParamError("indices");
    }
    if (num_vertices < 3)
        return true;
    std::vector<sdl2::SDL_Vertex> native(static_cast<size_t>(num_vertices));
    for (int i = 0; i < num_vertices; ++i) {
        const SDL_Vertex& v = vertices[i];
        native[size_t(i)].position = sdl2::SDL_FPoint{v.position.x, v.position.y};
        native[size_t(i)].color =
            sdl2::SDL_Color{toByte(v.color.r), toByte(v.color.g), toByte(v.color.b), toByte(v.color.a)};
        native[size_t(i)].tex_coord = sdl2::SDL_FPoint{v.tex_coord.x, v.tex_coord.y};
    }
    return result(sdl2::SDL_RenderGeometry(renderer->native, nativeTexture, native.data(), num_vertices, indices,
        num_indices));
}
