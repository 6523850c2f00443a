// Integer and float points and rectangles, and the tests on them.
#pragma once
#include <SDL3/SDL_stdinc.h>

typedef struct SDL_Point {
    int x;
    int y;
} SDL_Point;

typedef struct SDL_FPoint {
    float x;
    float y;
} SDL_FPoint;

// Covers columns x to x+w-1 and rows y to y+h-1; a width or height of zero or less makes it empty.
typedef struct SDL_Rect {
    int x, y;
    int w, h;
} SDL_Rect;

typedef struct SDL_FRect {
    float x;
    float y;
    float w;
    float h;
} SDL_FRect;

#define SDL_FLT_EPSILON 1.1920928955078125e-07F

inline void SDL_RectToFRect(const SDL_Rect* rect, SDL_FRect* frect)
{
    frect->x = (float)rect->x;
    frect->y = (float)rect->y;
    frect->w = (float)rect->w;
    frect->h = (float)rect->h;
}

inline bool SDL_PointInRect(const SDL_Point* p, const SDL_Rect* r)
{
    // Right and bottom edges are outside: for r = {0, 0, 10, 10}, x = 9 is inside and x = 10 is
    // not. A null point or rectangle gives false.
    return p && r && p->x >= r->x && p->x < r->x + r->w && p->y >= r->y && p->y < r->y + r->h;
}

inline bool SDL_RectEmpty(const SDL_Rect* r)
{
    // Null counts as empty, as does a zero width or height.
    return !r || r->w <= 0 || r->h <= 0;
}

inline bool SDL_RectsEqual(const SDL_Rect* a, const SDL_Rect* b)
{
    return a && b && a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h;
}

// Float points on the right or bottom edge count as inside, as in SDL3.
inline bool SDL_PointInRectFloat(const SDL_FPoint* p, const SDL_FRect* r)
{
    return p && r && p->x >= r->x && p->x <= r->x + r->w && p->y >= r->y && p->y <= r->y + r->h;
}

inline bool SDL_RectEmptyFloat(const SDL_FRect* r)
{
    // Unlike SDL_RectEmpty, a zero width or height is not empty here; only a negative one is.
    return !r || r->w < 0.0f || r->h < 0.0f;
}

inline bool SDL_RectsEqualEpsilon(const SDL_FRect* a, const SDL_FRect* b, float epsilon)
{
    // Each field is compared with an absolute tolerance; the same pointer passed twice is equal
    // without any comparing.
    return a && b &&
           (a == b || (SDL_fabsf(a->x - b->x) <= epsilon && SDL_fabsf(a->y - b->y) <= epsilon &&
                          SDL_fabsf(a->w - b->w) <= epsilon && SDL_fabsf(a->h - b->h) <= epsilon));
}

inline bool SDL_RectsEqualFloat(const SDL_FRect* a, const SDL_FRect* b)
{
    // The tolerance is absolute, so near 1000.0f, where neighbouring floats lie about 6e-5 apart,
    // only identical values compare equal.
    return SDL_RectsEqualEpsilon(a, b, SDL_FLT_EPSILON);
}

extern SDL_DECLSPEC bool SDLCALL SDL_HasRectIntersection(const SDL_Rect* a, const SDL_Rect* b);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRectIntersection(const SDL_Rect* a, const SDL_Rect* b, SDL_Rect* result);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRectUnion(const SDL_Rect* a, const SDL_Rect* b, SDL_Rect* result);
extern SDL_DECLSPEC bool SDLCALL SDL_HasRectIntersectionFloat(const SDL_FRect* a, const SDL_FRect* b);
extern SDL_DECLSPEC bool SDLCALL SDL_GetRectIntersectionFloat(const SDL_FRect* a, const SDL_FRect* b, SDL_FRect* result);
