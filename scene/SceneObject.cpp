// Scene objects: shapes, world bounds with rotation, the exact point test, properties and drawing.
#include "scene/ScenePrivate.h"

#include "Font.h"
#include "GFX.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Main.h"
#include "Tile.h"
#include "Tool.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Tolvanex {

namespace {
constexpr const char* kTextOutOfMemory = "Out of memory for SceneObject allocation.";
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kUnrotated = 0.0001f; // smaller angles count as none
constexpr float kPointTolerance = 0.001f; // a point object contains points this close
constexpr float kPolylineReachSq = 4.0f; // a polyline contains points within 2 pixels
constexpr float kFullTurn = 6.2831855f;
constexpr int kEllipseSegments = 24;
constexpr float kCrossHalf = 3.0f;

// Min/max that only strictly smaller or larger values replace, so NaN coordinates change nothing.
struct Bounds {
    float minX = std::numeric_limits<float>::max(), minY = std::numeric_limits<float>::max();
    float maxX = -std::numeric_limits<float>::max(), maxY = -std::numeric_limits<float>::max();
    void add(float x, float y)
    {
        if (x < minX)
            minX = x;
        if (x > maxX)
            maxX = x;
        if (y < minY)
            minY = y;
        if (y > maxY)
            maxY = y;
    }
    Physics::AABB box() const { return { minX, minY, maxX, maxY }; }
};

// The number at the start of the text as the C locale reads it, whatever locale the game set:
// leading blanks and a '+' are skipped, "0.5abc" reads 0.5, text that is no number 0.
float parseFloatC(const string& text)
{
    // The scan runs on a pointer range that stops at the string's size, so embedded or missing
    // terminators play no part.
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // std::from_chars takes no leading '+', so one is stepped over here; a lone "+" leaves p at
    // end, from_chars then fails, and the result is 0.
    if (p < end && *p == '+' && ++p < end && *p == '-')
        return 0.0f; // one sign only
    double value = 0;
    const auto result = std::from_chars(p, end, value);
    // A failed parse gives 0 and never the caller's default, so getPropertyFloat returns 0 for a
    // property that is present but not a number.
    return result.ec == std::errc() ? float(value) : 0.0f;
}

bool hasPoints(const SceneShapeData& shape)
{
    // Only the two point-list kinds count: a point object with a list still has no points here.
    return (shape.kind == SSK_POLYGON || shape.kind == SSK_POLYLINE) && !shape.points.empty();
}
} // namespace

// ---- geometry shared with the collision tests ----

SceneRotation::SceneRotation(float degrees, int kind, float height)
{
    // fmod keeps the sign, so -370 becomes -10 and 725 becomes 5; both forward and inverse use the
    // same sine and cosine, so the sign needs no normalising.
    const float a = std::fmod(degrees, 360.0f);
    // Tiles turn about the bottom-left corner, which lies `height` below the position; every other
    // kind turns about the position itself.
    pivotY = kind == SSK_TILE ? height : 0.0f;
    if (!(std::fabs(a) >= kUnrotated))
        return; // also for NaN: an angle that is no number turns nothing
    rotated = true;
    s = std::sin(a * kDegreesToRadians);
    c = std::cos(a * kDegreesToRadians);
}

SDL_FPoint SceneRotation::forward(float ox, float oy) const
{
    if (!rotated)
        return { ox, oy };
    // Rotates the offset about (0, pivotY) by the stored angle. At 90 degrees (s=1, c=0, pivot 0)
    // the offset (1,0) maps to (0,1): positive angles turn clockwise on a y-down screen.
    return { ox * c - (oy - pivotY) * s, pivotY + ox * s + (oy - pivotY) * c };
}

SDL_FPoint SceneRotation::inverse(float lx, float ly) const
{
    if (!rotated)
        return { lx, ly };
    // The transpose of forward's matrix, so inverse(forward(p)) gives p back up to float rounding.
    return { lx * c + (ly - pivotY) * s, pivotY - lx * s + (ly - pivotY) * c };
}

bool scenePolygonContains(const vector<SDL_FPoint>& points, float x, float y)
{
    // Fewer than three vertices enclose no area, so such a list contains nothing.
    if (points.size() < 3)
        return false;
    bool inside = false;
    // Even-odd ray cast: j trails i, so each edge, including the closing edge from last to first,
    // is tested once against a ray to the right of the point.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const SDL_FPoint& a = points[i];
        const SDL_FPoint& b = points[j];
        // Only edges that straddle the ray's y reach the division, so a horizontal edge (a.y ==
        // b.y) never divides by zero.
        if ((a.y > y) != (b.y > y)) {
            const float crossing = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x < crossing)
                inside = !inside;
        }
    }
    return inside;
}

bool scenePolylineNear(const vector<SDL_FPoint>& points, float x, float y)
{
    if (points.size() < 2)
        return false;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const SDL_FPoint& a = points[i];
        const SDL_FPoint& b = points[i + 1];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float lengthSq = ex * ex + ey * ey;
        // Projects the point onto the segment; a zero-length segment uses t=0, which measures to
        // its single point.
        float t = lengthSq > 0 ? ((x - a.x) * ex + (y - a.y) * ey) / lengthSq : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float dx = x - (a.x + t * ex), dy = y - (a.y + t * ey);
        // Example: segment (0,0)-(10,0) and point (5,1.5) give t=0.5 and a squared distance of
        // 2.25, which is within 4, so the point counts as near.
        if (dx * dx + dy * dy <= kPolylineReachSq)
            return true;
    }
    return false;
}

void SceneShapeData::calculateAABB(float x, float y, float w, float h)
{
    if (kind == SSK_POLYGON || kind == SSK_POLYLINE || kind == SSK_POINT) {
        if (!hasPoints(*this)) {
            // A point object, and a list kind without points, both collapse to a zero-size box at
            // the position.
            aabb = { x, y, x, y };
            return;
        }
        Bounds b;
        for (const SDL_FPoint& p : points)
            b.add(x + p.x, y + p.y);
        aabb = b.box();
        return;
    }
    // Rectangles, ellipses and tiles use the unrotated box from the position; width and height are
    // not checked for sign here.
    aabb = { x, y, x + w, y + h };
}

// ---- SceneObject ----

SceneObject::SceneObject()
    : m_priv(new (std::nothrow) PIMPL)
{
    // The allocation uses nothrow, so failure is reported through fatalError rather than an
    // exception.
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
    // The back-pointer lets the private state name its object, for example when it tells the layer
    // about a move.
    m_priv->owner = this;
}

SceneObject::~SceneObject() { delete m_priv; }

void SceneObject::update(Scene*, SceneLayerContext&) { }

void SceneObject::render(Scene* scene, SceneLayerContext& ctx)
{
    PIMPL& p = *m_priv;
    // A non-zero gid selects tile drawing whatever the shape kind; a tile-kind object without a
    // gid draws nothing.
    if (p.gid != 0)
        p.renderTile(scene, ctx);
    else if (p.shape.kind != SSK_TILE)
        p.renderShape(scene, ctx, 0);
}

void SceneObject::setPosition(float x, float y)
{
    PIMPL& p = *m_priv;
    // The old box is saved before computeBounds overwrites it, so that notifyMoved can refile the
    // object from the cells it occupied.
    p.previousBounds = p.shape.aabb;
    p.x = x;
    p.y = y;
    p.computeBounds();
    p.notifyMoved();
}

void SceneObject::setSize(float w, float h)
{
    PIMPL& p = *m_priv;
    p.previousBounds = p.shape.aabb;
    // Any positive size turns a point into a rectangle; two zero or negative values keep it a
    // point.
    if (p.shape.kind == SSK_POINT && (w > 0 || h > 0))
        p.shape.kind = SSK_RECTANGLE;
    p.width = w;
    p.height = h;
    p.computeBounds();
    p.notifyMoved();
}

void SceneObject::setVisible(bool visible) { m_priv->visible = visible; }

float SceneObject::getX() const { return m_priv->x; }

float SceneObject::getY() const { return m_priv->y; }

float SceneObject::getWidth() const { return m_priv->width; }

float SceneObject::getHeight() const { return m_priv->height; }

float SceneObject::getRotationDeg() const { return m_priv->rotation; }

bool SceneObject::isVisible() const { return m_priv->visible; }

int SceneObject::getID() const { return m_priv->id; }

const string& SceneObject::getType() const { return m_priv->type; }

const string& SceneObject::getName() const { return m_priv->name; }

const SceneShapeData& SceneObject::getShape() const { return m_priv->shape; }

// The acquire load pairs with a release store of the flag made elsewhere, so a caller that sees
// true also sees the writes made before it was set.
bool SceneObject::isPendingDestruction() const { return m_priv->pendingDestruction.load(std::memory_order_acquire); }

void SceneObject::recalculateBounds()
{
    PIMPL& p = *m_priv;
    // The old box is passed straight to the layer instead of going through previousBounds, which
    // setPosition and setSize own.
    const Physics::AABB before = p.shape.aabb;
    p.computeBounds();
    // A game that changed fields directly refiles the object here, or the grid would keep it in
    // cells its box has left.
    if (p.ownerLayer)
        p.ownerLayer->implObject().onObjectMoved(this, before);
}

void SceneObject::PIMPL::computeBounds()
{
    PIMPL& p = *this;
    SceneShapeData& shape = p.shape;
    const SceneRotation turn(p.rotation, shape.kind, p.height);
    // Without rotation the shape's own box rule applies unchanged.
    if (!turn.rotated) {
        shape.calculateAABB(p.x, p.y, p.width, p.height);
        return;
    }
    if (shape.kind == SSK_POINT
        || ((shape.kind == SSK_POLYGON || shape.kind == SSK_POLYLINE) && shape.points.empty())) {
        // A point, or a list kind with no points, stays a zero-size box at the position whatever
        // the angle.
        shape.aabb = { p.x, p.y, p.x, p.y };
        return;
    }
    Bounds b;
    if (shape.kind == SSK_POLYGON || shape.kind == SSK_POLYLINE) {
        for (const SDL_FPoint& point : shape.points) {
            const SDL_FPoint w = turn.forward(point.x, point.y);
            b.add(p.x + w.x, p.y + w.y);
        }
    } else {
        // Example: a 10x20 rectangle at (0,0) turned 90 degrees about the position maps its
        // corners to (0,0), (0,10), (-20,10) and (-20,0), giving the box -20..0 by 0..10.
        const SDL_FPoint corners[4] = { { 0, 0 }, { p.width, 0 }, { p.width, p.height }, { 0, p.height } };
        for (const SDL_FPoint& corner : corners) {
            const SDL_FPoint w = turn.forward(corner.x, corner.y);
            b.add(p.x + w.x, p.y + w.y);
        }
    }
    shape.aabb = b.box();
}

bool SceneObject::containsPoint(float px, float py) const
{
    const PIMPL& p = *m_priv;
    const int kind = p.shape.kind;
    // The world box is a quick reject only for kinds whose hits lie inside it; point tolerance and
    // polyline reach extend beyond the box, so those two kinds skip it.
    if ((kind == SSK_RECTANGLE || kind == SSK_ELLIPSE || kind == SSK_POLYGON || kind == SSK_TILE)
        && !Physics::containsPoint(p.shape.aabb, px, py))
        return false;
    // The query point is turned back into the shape's frame, so each test below works on an
    // unrotated shape whose origin is the position.
    const SDL_FPoint local = SceneRotation(p.rotation, kind, p.height).inverse(px - p.x, py - p.y);
    switch (kind) {
    case SSK_RECTANGLE:
    case SSK_TILE:
        // The range is half-open: a point on the right or bottom edge is outside, and an empty or
        // negative size contains nothing.
        return p.width > 0 && p.height > 0 && local.x >= 0 && local.x < p.width && local.y >= 0 && local.y < p.height;
    case SSK_ELLIPSE: {
        const float rx = 0.5f * p.width, ry = 0.5f * p.height;
        if (rx <= 0 || ry <= 0)
            return false;
        const float nx = (local.x - rx) / rx, ny = (local.y - ry) / ry;
        // Example: with width 10 and height 4 (rx=5, ry=2), the centre (5,2) gives 0 and (10,2)
        // gives exactly 1, so both are inside.
        return nx * nx + ny * ny <= 1.0f;
    }
    case SSK_POINT:
        return std::fabs(local.x) <= kPointTolerance && std::fabs(local.y) <= kPointTolerance;
    case SSK_POLYGON:
        return scenePolygonContains(p.shape.points, local.x, local.y);
    case SSK_POLYLINE:
        return scenePolylineNear(p.shape.points, local.x, local.y);
    default:
        return false;
    }
}

bool SceneObject::overlapsObject(const SceneObject* other, SDL_FRect* out) const
{
    // The test compares world boxes only, not exact shapes; a null other object gives false.
    return other && Physics::overlapsAABB(m_priv->shape.aabb, other->m_priv->shape.aabb, out);
}

bool SceneObject::hasProperty(const string& name) const { return m_priv->properties.count(name) != 0; }

string SceneObject::getPropertyString(const string& name, const string& def) const
{
    const auto it = m_priv->properties.find(name);
    return it == m_priv->properties.end() ? def : it->second;
}

int SceneObject::getPropertyInt(const string& name, int def) const
{
    const auto it = m_priv->properties.find(name);
    // The text is converted with strDecToInt, so a value that is not a number gets whatever that
    // conversion returns, not the default.
    return it == m_priv->properties.end() ? def : Main::Instance()->ITool()->strDecToInt(it->second);
}

bool SceneObject::getPropertyBool(const string& name, bool def) const
{
    const auto it = m_priv->properties.find(name);
    if (it == m_priv->properties.end())
        return def;
    const string& value = it->second;
    if (value == "1")
        return true;
    Tool& tool = *Main::Instance()->ITool();
    // A property that is present but matches none of these gives false, not the default.
    return tool.strCompare(value, "true") || tool.strCompare(value, "yes");
}

float SceneObject::getPropertyFloat(const string& name, float def) const
{
    const auto it = m_priv->properties.find(name);
    if (it == m_priv->properties.end())
        return def;
    return parseFloatC(it->second);
}

// ---- private ----

void SceneObject::PIMPL::snapshotFrameStart()
{
    // The values at the start of the frame are stored beside the live fields, so the movement made
    // during a step can be measured against them later.
    frameStartBounds = shape.aabb;
    frameStartX = x;
    frameStartY = y;
    frameStartWidth = width;
    frameStartHeight = height;
    frameStartRotation = rotation;
}

// ---- drawing ----

namespace {
// Where and how large an object is drawn: the layer's interpolated record during its draw pass, the
// object's own fields otherwise.
struct DrawGeometry {
    float x, y, width, height, rotation;
    float screenX, screenY; // of (x, y)
};

// Outside the pass the screen point comes from `origin`, the world point drawn at the viewport's
// top-left corner `view`.
DrawGeometry drawGeometry(const SceneObject::PIMPL& o, const SceneLayerContext& ctx, SDL_FPoint origin, SDL_FPoint view)
{
    // While the layer's draw pass has filled a record, that record is used as given; no pixel snap
    // is applied to it here.
    if (ctx.object.objectValid != 0)
        return { ctx.object.objectX, ctx.object.objectY, ctx.object.objectWidth, ctx.object.objectHeight,
            ctx.object.objectRotation, ctx.object.objectScreenX, ctx.object.objectScreenY };
    // Example: world x 100, origin 40 and viewport left 8 give screen x 68.
    float sx = o.x - origin.x + view.x;
    float sy = o.y - origin.y + view.y;
    if (ctx.pixelSnap == 1) {
        sx = std::floor(sx);
        sy = std::floor(sy);
    }
    return { o.x, o.y, o.width, o.height, o.rotation, sx, sy };
}

// Sets an image's alpha modulation for one draw and puts the old one back afterwards.
class AlphaScope
{
public:
    // At full alpha, or with no image, nothing is saved or changed.
    AlphaScope(Image* image, int alpha)
        : m_image(alpha != 255 ? image : nullptr)
    {
        if (m_image) {
            m_saved = m_image->getAlphaMod();
            m_image->setAlphaMod(alpha);
        }
    }
    ~AlphaScope()
    {
        if (m_image)
            m_image->setAlphaMod(m_saved);
    }
    // Copying is deleted so the saved alpha is put back once, by a single destructor.
    AlphaScope(const AlphaScope&) = delete;
    AlphaScope& operator=(const AlphaScope&) = delete;

private:
    Image* m_image;
    int m_saved = 255;
};
} // namespace

bool SceneObject::PIMPL::renderTile(Scene* scene, const SceneLayerContext& ctx)
{
    if (gid == 0 || !scene || !ownerLayer)
        return false;
    int tileObjectId = 0;
    unsigned tileIndex = 0;
    // A non-zero result means the gid resolves to no tile, and nothing is drawn.
    if (scene->impl().getTileResource(gid, tileObjectId, tileIndex) != 0)
        return false;
    Main& main = *Main::Instance();
    Tile* tile = main.ITileMgr()->get(tileObjectId);
    if (!tile)
        return false;
    // Drawn outside the layer's pass, a tile sits where the layer last drew.
    const SceneLayerObject::PIMPL_Object& layer = ownerLayer->implObject();
    const DrawGeometry g = drawGeometry(*this, ctx, { layer.lastRenderX, layer.lastRenderY },
        { float(layer.lastViewport.x), float(layer.lastViewport.y) });
    AlphaScope alpha(main.IImageMgr()->get(tile->getImage()), ctx.alpha);
    tile->setPosition(g.screenX, g.screenY);
    int tw = 0, th = 0;
    tile->getOffset(&tw, &th);
    float sx = 1, sy = 1;
    // The two values from getOffset serve as the tile's native size. Example: a 64-wide object
    // over a 32-wide tile scales by 2; a zero size on either side leaves a scale of 1.
    if (tw > 0 && th > 0) {
        sx = (g.width > 0 ? g.width : float(tw)) / float(tw);
        sy = (g.height > 0 ? g.height : float(th)) / float(th);
    }
    int flip = SDL_FLIP_NONE;
    // A diagonal flip is drawn as both flips together; otherwise the horizontal and vertical bits
    // map one to one.
    if (tileIndex & kCellFlagMask) {
        if (tileIndex & kCellFlipDiagonal)
            flip = SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL;
        else
            flip = ((tileIndex & kCellFlipHorizontal) ? SDL_FLIP_HORIZONTAL : 0)
                | ((tileIndex & kCellFlipVertical) ? SDL_FLIP_VERTICAL : 0);
    }
    // Tile objects turn about their bottom-left corner; other kinds about the drawing's default.
    SDL_FPoint centre = { 0, g.height > 0 ? g.height : float(th) };
    // The flag bits are masked off the cell value before it goes to renderEx.
    tile->renderEx(int(tileIndex & kCellGidMask) + 1, sx, sy, g.rotation, shape.kind == SSK_TILE ? &centre : nullptr,
        SDL_FlipMode(flip), ctx.screenId);
    return true;
}

bool SceneObject::PIMPL::renderShape(Scene*, const SceneLayerContext& ctx, uint32_t colorOverride)
{
    // Kinds beyond the polyline, such as tiles, have no outline to draw.
    if (!ownerLayer || shape.kind > SSK_POLYLINE || shape.kind < 0)
        return false;
    // An override of 0 means "none", so pure black with zero alpha cannot be forced through the
    // override.
    uint32_t color = colorOverride ? colorOverride : shapeColor;
    if (ctx.alpha != 255) {
        // The low byte is alpha. Example: alpha 0xFF at layer alpha 128 gives 255*128/255 = 128.
        const uint32_t a = (color & 0xFFu) * uint32_t(std::clamp(ctx.alpha, 0, 255)) / 255u;
        color = (color & 0xFFFFFF00u) | a;
    }
    const DrawGeometry g
        = drawGeometry(*this, ctx, { ctx.originX, ctx.originY }, { float(ctx.viewport.x), float(ctx.viewport.y) });
    const SceneRotation turn(g.rotation, shape.kind, g.height);
    const float baseX = g.screenX, baseY = g.screenY;
    // Each vertex is rotated and then snapped on its own, so a rotated outline stays on whole
    // pixels just like the position does.
    auto screenPoint = [&](float ox, float oy) {
        const SDL_FPoint w = turn.forward(ox, oy);
        float sx = g.x + w.x - ctx.originX + float(ctx.viewport.x);
        float sy = g.y + w.y - ctx.originY + float(ctx.viewport.y);
        if (ctx.pixelSnap == 1) {
            sx = std::floor(sx);
            sy = std::floor(sy);
        }
        return SDL_FPoint { sx, sy };
    };
    GFX& gfx = *Main::Instance()->IGFX();
    auto line = [&](SDL_FPoint a, SDL_FPoint b) { gfx.line(a.x, a.y, b.x, b.y, color, ctx.screenId); };

    switch (shape.kind) {
    case SSK_RECTANGLE: {
        const SDL_FPoint c[4]
            = { screenPoint(0, 0), screenPoint(g.width, 0), screenPoint(g.width, g.height), screenPoint(0, g.height) };
        for (int i = 0; i < 4; ++i)
            line(c[i], c[(i + 1) % 4]);
        break;
    }
    case SSK_ELLIPSE: {
        const float rx = g.width / 2, ry = g.height / 2;
        if (!(rx > 0) || !(ry > 0))
            return false;
        auto at = [&](int i) {
            // Twenty-four points spaced 15 degrees apart; i = 24 lands back on the starting angle
            // and closes the loop.
            const float phi = float(i) * kFullTurn / float(kEllipseSegments);
            return screenPoint(rx + rx * std::cos(phi), ry + ry * std::sin(phi));
        };
        for (int i = 1; i <= kEllipseSegments; ++i)
            line(at(i - 1), at(i));
        break;
    }
    case SSK_POINT:
        // The cross is drawn at the untransformed screen position, so rotation does not affect it.
        gfx.line(baseX - kCrossHalf, baseY, baseX + kCrossHalf, baseY, color, ctx.screenId);
        gfx.line(baseX, baseY - kCrossHalf, baseX, baseY + kCrossHalf, color, ctx.screenId);
        break;
    case SSK_POLYGON:
    case SSK_POLYLINE: {
        if (shape.points.size() < 2)
            return false;
        for (size_t i = 0; i + 1 < shape.points.size(); ++i)
            line(screenPoint(shape.points[i].x, shape.points[i].y),
                screenPoint(shape.points[i + 1].x, shape.points[i + 1].y));
        // Only polygons get the closing edge from the last point back to the first.
        if (shape.kind == SSK_POLYGON)
            line(screenPoint(shape.points.back().x, shape.points.back().y),
                screenPoint(shape.points.front().x, shape.points.front().y));
        break;
    }
    default:
        return false;
    }
    // The name, in the GUI's built-in white font, beside the shape; without the font, no label.
    if (!name.empty()) {
        Main& main = *Main::Instance();
        GUIMgr* gui = main.IGUIMgr();
        const int fontId = gui ? gui->getFontWhiteAA() : -1;
        // Font ids below 1 count as no font.
        Font* font = fontId >= 1 && main.IFontMgr() ? main.IFontMgr()->get(fontId) : nullptr;
        if (font) {
            AlphaScope alpha(main.IImageMgr()->get(font->getImage()), ctx.alpha);
            // The label sits 2 pixels right of and below the object's screen position.
            font->setPosition(Position { baseX + 2, 0 }, Position { baseY + 2, 0 });
            font->render(name, 0, -1, ctx.screenId);
        }
    }
    return true;
}

} // namespace Tolvanex
