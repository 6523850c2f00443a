// Rectangle intersection and union.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_rect.h>

#include <algorithm>

bool SDL_HasRectIntersection(const SDL_Rect* a, const SDL_Rect* b)
{
    if (!a || !b)
        return SDL_InvalidParamError(!a ? "A" : "B");
    // The strict less-than counts only shared area, so rectangles that just touch do not
    // intersect: x spans 0..10 and 10..20 give max 10 < min 10, false.
    if (SDL_RectEmpty(a) || SDL_RectEmpty(b))
        return false;
    return std::max(a->x, b->x) < std::min(a->x + a->w, b->x + b->w) &&
           std::max(a->y, b->y) < std::min(a->y + a->h, b->y + b->h);
}

bool SDL_GetRectIntersection(const SDL_Rect* a, const SDL_Rect* b, SDL_Rect* result)
{
    if (!a || !b || !result)
        return SDL_InvalidParamError(!a ? "A" : (!b ? "B" : "result"));
    // Only the size is cleared here; the result's position is left as the caller had it.
    if (SDL_RectEmpty(a) || SDL_RectEmpty(b)) {
        result->w = result->h = 0;
        return false;
    }
    const int left = std::max(a->x, b->x);
    const int top = std::max(a->y, b->y);
    const int right = std::min(a->x + a->w, b->x + b->w);
    const int bottom = std::min(a->y + a->h, b->y + b->h);
    *result = SDL_Rect{left, top, right - left, bottom - top};
    // When the rectangles miss, the size comes out zero or negative and is kept: {0,0,5,5} with
    // {8,0,5,5} gives left 8, right 5, so w is -3 and the return is false.
    return !SDL_RectEmpty(result);
}

bool SDL_GetRectUnion(const SDL_Rect* a, const SDL_Rect* b, SDL_Rect* result)
{
    if (!a || !b || !result)
        return SDL_InvalidParamError(!a ? "A" : (!b ? "B" : "result"));
    // An empty input adds nothing, so the other is copied; two empty ones give an all-zero
    // rectangle, still with true.
    if (SDL_RectEmpty(a)) {
        *result = SDL_RectEmpty(b) ? SDL_Rect{} : *b;
        return true;
    }
    if (SDL_RectEmpty(b)) {
        *result = *a;
        return true;
    }
    // The bounding box of both: {0,0,5,5} with {8,2,5,5} gives left 0, top 0, right 13, bottom 7,
    // so {0,0,13,7}.
    const int left = std::min(a->x, b->x);
    const int top = std::min(a->y, b->y);
    const int right = std::max(a->x + a->w, b->x + b->w);
    const int bottom = std::max(a->y + a->h, b->y + b->h);
    *result = SDL_Rect{left, top, right - left, bottom - top};
    return true;
}

// Float rectangles of zero width or height still intersect along an edge, as in SDL3.
bool SDL_HasRectIntersectionFloat(const SDL_FRect* a, const SDL_FRect* b)
{
    if (!a || !b)
        return SDL_InvalidParamError(!a ? "A" : "B");
    if (SDL_RectEmptyFloat(a) || SDL_RectEmptyFloat(b))
        return false;
    // Less-or-equal, unlike the int version, so shared edges count.
    return std::max(a->x, b->x) <= std::min(a->x + a->w, b->x + b->w) &&
           std::max(a->y, b->y) <= std::min(a->y + a->h, b->y + b->h);
}

bool SDL_GetRectIntersectionFloat(const SDL_FRect* a, const SDL_FRect* b, SDL_FRect* result)
{
    if (!a || !b || !result)
        return SDL_InvalidParamError(!a ? "A" : (!b ? "B" : "result"));
    if (SDL_RectEmptyFloat(a) || SDL_RectEmptyFloat(b)) {
        // As in the int version, only the size is cleared.
        result->w = result->h = 0.0f;
        return false;
    }
    const float left = std::max(a->x, b->x);
    const float top = std::max(a->y, b->y);
    const float right = std::min(a->x + a->w, b->x + b->w);
    const float bottom = std::min(a->y + a->h, b->y + b->h);
    *result = SDL_FRect{left, top, right - left, bottom - top};
    return !SDL_RectEmptyFloat(result);
}
