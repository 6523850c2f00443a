// Cursors: SDL3's twenty system cursors mapped onto SDL2's twelve, colour cursors from SDL3 surfaces,
// and showing and hiding. When the video driver has no system cursors of its own (offscreen, KMSDRM),
// the layer draws them and makes colour cursors of them.
#include "sdl3/SurfacePrivate.h"  // first: SDL2 goes in before the SDL3 headers
#include "sdl3/CursorShapes.h"
#include "sdl3/Input.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <cmath>
#include <vector>

struct SDL_Cursor {
    sdl2::SDL_Cursor* native = nullptr;  // owned; null where the video driver has no cursors
};

namespace {

// SDL2's system cursor ids, in its own order.
enum Sdl2Cursor {
    kArrow,
    kIBeam,
    kWait,
    kCrosshair,
    kWaitArrow,
    kSizeNwse,
    kSizeNesw,
    kSizeWe,
    kSizeNs,
    kSizeAll,
    kNo,
    kHand,
};

// Indexed by SDL3's SDL_SystemCursor. The eight edge and corner resizes fall back to the two-way
// arrow along the same direction.
constexpr int kSdl2ForSdl3[sdl3::kSystemCursorCount] = {
    kArrow, kIBeam, kWait, kCrosshair, kWaitArrow, kSizeNwse, kSizeNesw, kSizeWe, kSizeNs, kSizeAll, kNo, kHand,
    kSizeNwse,  // NW resize
    kSizeNs,    // N resize
    kSizeNesw,  // NE resize
    kSizeWe,    // E resize
    kSizeNwse,  // SE resize
    kSizeNs,    // S resize
    kSizeNesw,  // SW resize
    kSizeWe,    // W resize
};

constexpr int kShapeSize = 24;
constexpr float kCentre = 12.0f;

struct Point {
    float x, y;
};

// A cursor shape: filled polygons (even-odd) and rings; drawn white with a one-pixel black border.
struct Shape {
    std::vector<std::vector<Point>> polygons;
    struct Ring {
        float radiusIn, radiusOut;
    };
    std::vector<Ring> rings;  // around the centre
    int hotX = 12, hotY = 12;
};

bool insidePolygon(const std::vector<Point>& polygon, float x, float y)
{
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

std::vector<Point> rotated(std::vector<Point> polygon, float degrees)
{
    const float radians = degrees * float(M_PI) / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    for (Point& p : polygon) {
        const float dx = p.x - kCentre, dy = p.y - kCentre;
        p = Point{kCentre + dx * c - dy * s, kCentre + dx * s + dy * c};
    }
    return polygon;
}

std::vector<Point> box(float left, float top, float right, float bottom)
{
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

// A two-way arrow through the centre, horizontal before rotation.
void addDoubleArrow(Shape& shape, float degrees)
{
    shape.polygons.push_back(rotated(box(6, 11, 18, 13), degrees));
    shape.polygons.push_back(rotated({{2, 12}, {7, 7}, {7, 17}}, degrees));
    shape.polygons.push_back(rotated({{22, 12}, {17, 7}, {17, 17}}, degrees));
}

Shape arrowShape()
{
    Shape shape;
    shape.polygons.push_back({{1, 1}, {1, 18}, {5.5f, 14}, {8.5f, 20.5f}, {11, 19.5f}, {8, 13}, {13, 13}});
    shape.hotX = 1;
    shape.hotY = 1;
    return shape;
}

Shape shapeFor(int sdl2Cursor)
{
    Shape shape;
    switch (sdl2Cursor) {
    case kIBeam:
        shape.polygons = {box(11, 4, 13, 20), box(8, 3, 16, 5), box(8, 19, 16, 21)};
        break;
    case kWait:
        shape.polygons = {{{5, 2}, {19, 2}, {12, 12}}, {{12, 12}, {19, 22}, {5, 22}}};
        break;
    case kCrosshair:
        shape.polygons = {box(11, 2, 13, 22), box(2, 11, 22, 13)};
        break;
    case kSizeNwse:
        addDoubleArrow(shape, 45.0f);
        break;
    case kSizeNesw:
        addDoubleArrow(shape, -45.0f);
        break;
    case kSizeWe:
        addDoubleArrow(shape, 0.0f);
        break;
    case kSizeNs:
        addDoubleArrow(shape, 90.0f);
        break;
    case kSizeAll:
        addDoubleArrow(shape, 0.0f);
        addDoubleArrow(shape, 90.0f);
        break;
    case kNo:
        shape.rings.push_back({6.0f, 9.0f});
        shape.polygons.push_back(rotated(box(4, 11, 20, 13), 45.0f));
        break;
    case kHand:  // a pointing finger over a fist
        shape.polygons = {box(9, 2, 12, 12), box(6, 11, 18, 21)};
        shape.hotX = 10;
        shape.hotY = 2;
        break;
    default:  // arrow, busy arrow
        return arrowShape();
    }
    return shape;
}

bool shapeCovers(const Shape& shape, int x, int y)
{
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    for (const auto& polygon : shape.polygons) {
        if (insidePolygon(polygon, px, py))
            return true;
    }
    const float distance = std::hypot(px - kCentre, py - kCentre);
    for (const Shape::Ring& ring : shape.rings) {
        if (distance >= ring.radiusIn && distance <= ring.radiusOut)
            return true;
    }
    return false;
}

sdl2::SDL_Cursor* drawnSystemCursor(int sdl2Cursor)
{
    int hotX = 0, hotY = 0;
    SDL_Surface* image = sdl3::drawSystemCursor(sdl2Cursor, &hotX, &hotY);
    if (!image)
        return nullptr;
    sdl2::SDL_Cursor* cursor = sdl2::SDL_CreateColorCursor(sdl3::nativeSurface(image), hotX, hotY);
    SDL_DestroySurface(image);
    return cursor;
}

SDL_Cursor* g_current = nullptr;  // the SDL3 cursor last set; game thread only
SDL_Cursor g_default;  // wraps SDL2's default cursor, which SDL2 owns

} // namespace

namespace sdl3 {

int sdl2SystemCursorFor(int id)
{
    return id >= 0 && id < kSystemCursorCount ? kSdl2ForSdl3[id] : -1;
}

SDL_Surface* drawSystemCursor(int sdl2Cursor, int* hotX, int* hotY)
{
    if (sdl2Cursor < 0 || sdl2Cursor >= kSdl2SystemCursorCount) {
        SDL_InvalidParamError("sdl2Cursor");
        return nullptr;
    }
    const Shape shape = shapeFor(sdl2Cursor);
    SDL_Surface* image = SDL_CreateSurface(kShapeSize, kShapeSize, SDL_PIXELFORMAT_ARGB8888);
    if (!image)
        return nullptr;
    bool covered[kShapeSize][kShapeSize];
    for (int y = 0; y < kShapeSize; ++y) {
        for (int x = 0; x < kShapeSize; ++x)
            covered[y][x] = shapeCovers(shape, x, y);
    }
    for (int y = 0; y < kShapeSize; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < kShapeSize; ++x) {
            bool border = false;
            for (int dy = -1; dy <= 1 && !border; ++dy) {
                for (int dx = -1; dx <= 1 && !border; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    border = nx >= 0 && ny >= 0 && nx < kShapeSize && ny < kShapeSize && covered[ny][nx];
                }
            }
            row[x] = covered[y][x] ? 0xFFFFFFFFu : (border ? 0xFF000000u : 0u);
        }
    }
    if (hotX)
        *hotX = shape.hotX;
    if (hotY)
        *hotY = shape.hotY;
    return image;
}

} // namespace sdl3

static SDL_Cursor* createSystemCursor(SDL_SystemCursor id)
{
    const int native = sdl3::sdl2SystemCursorFor(id);
    if (native < 0) {
        SDL_InvalidParamError("id");
        return nullptr;
    }
    sdl2::SDL_Cursor* cursor = sdl2::SDL_CreateSystemCursor(static_cast<sdl2::SDL_SystemCursor>(native));
    if (!cursor)
        cursor = drawnSystemCursor(native);
    return new SDL_Cursor{cursor};  // without one, as for colour cursors on drivers without cursors
}

SDL_Cursor* SDL_CreateSystemCursor(SDL_SystemCursor id)
{
    return sdl3::noThrow(nullptr, createSystemCursor, id);
}

static SDL_Cursor* createColorCursor(SDL_Surface* surface, int hot_x, int hot_y)
{
    sdl2::SDL_Surface* native = sdl3::nativeSurface(surface);
    if (!native)
        return nullptr;
    if (hot_x < 0 || hot_y < 0 || hot_x >= surface->w || hot_y >= surface->h) {
        SDL_SetError("Cursor hot spot doesn't lie within cursor");
        return nullptr;
    }
    // A driver without cursors (offscreen, dummy) still gets a cursor object that can be set, as
    // SDL3 gives it; there is no screen to show it on.
    return new SDL_Cursor{sdl2::SDL_CreateColorCursor(native, hot_x, hot_y)};
}

SDL_Cursor* SDL_CreateColorCursor(SDL_Surface* surface, int hot_x, int hot_y)
{
    return sdl3::noThrow(nullptr, createColorCursor, surface, hot_x, hot_y);
}

static SDL_Cursor* createCursor(const Uint8* data, const Uint8* mask, int w, int h, int hot_x, int hot_y)
{
    if (!data || !mask) {
        SDL_InvalidParamError(!data ? "data" : "mask");
        return nullptr;
    }
    // The bits become a colour image, so a driver without cursors gets an object as colour cursors do.
    const int rowBytes = w > 0 ? (w + 7) / 8 : 0;
    SDL_Surface* image = SDL_CreateSurface(w > 0 ? rowBytes * 8 : w, h, SDL_PIXELFORMAT_ARGB8888);
    if (!image)
        return nullptr;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < image->w; ++x) {
            const size_t at = size_t(y) * size_t(rowBytes) + size_t(x / 8);
            const Uint8 bit = Uint8(0x80 >> (x % 8));
            const bool black = (data[at] & bit) != 0;  // where the mask is clear, black stands in for inverted
            const bool shown = (mask[at] & bit) != 0;
            row[x] = black ? 0xFF000000u : (shown ? 0xFFFFFFFFu : 0u);
        }
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(image, hot_x, hot_y);
    SDL_DestroySurface(image);
    return cursor;
}

SDL_Cursor* SDL_CreateCursor(const Uint8* data, const Uint8* mask, int w, int h, int hot_x, int hot_y)
{
    return sdl3::noThrow(nullptr, createCursor, data, mask, w, h, hot_x, hot_y);
}

bool SDL_SetCursor(SDL_Cursor* cursor)
{
    if (!sdl2::SDL_WasInit(sdl2c::kInitVideo))
        return SDL_SetError("Video subsystem has not been initialized");
    if (cursor) {
        if (cursor->native)
            sdl2::SDL_SetCursor(cursor->native);
        g_current = cursor;
    } else {
        sdl2::SDL_SetCursor(nullptr);  // redraws the current one
    }
    return true;
}

// SDL3 shows its default cursor from the start of the video subsystem until one is set, and again
// when the one set is destroyed; without video there is no mouse and no cursor.
SDL_Cursor* SDL_GetCursor(void)
{
    if (!sdl2::SDL_WasInit(sdl2c::kInitVideo))
        return nullptr;
    return g_current ? g_current : SDL_GetDefaultCursor();
}

SDL_Cursor* SDL_GetDefaultCursor(void)
{
    if (!sdl2::SDL_WasInit(sdl2c::kInitVideo)) {
        SDL_SetError("Video subsystem has not been initialized");
        return nullptr;
    }
    g_default.native = sdl2::SDL_GetDefaultCursor();  // null where the driver has no cursors
    return &g_default;
}

void sdl3::forgetCurrentCursor()
{
    g_current = nullptr;
}

void SDL_DestroyCursor(SDL_Cursor* cursor)
{
    if (!cursor || cursor == &g_default)
        return;
    if (cursor == g_current)
        g_current = nullptr;  // SDL2 falls back to its default cursor itself, as SDL3 does
    if (cursor->native)
        sdl2::SDL_FreeCursor(cursor->native);
    delete cursor;
}

bool SDL_ShowCursor(void)
{
    if (sdl2::SDL_ShowCursor(sdl2c::kEnable) < 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_HideCursor(void)
{
    // SDL2 answers the new state, 0 for hidden; only a negative value is a failure.
    if (sdl2::SDL_ShowCursor(sdl2c::kDisable) < 0)
        return sdl3::setErrorFromSdl2();
    return true;
}

bool SDL_CursorVisible(void)
{
    return sdl2::SDL_ShowCursor(sdl2c::kQuery) == 1;
}
