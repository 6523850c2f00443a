// The drawing interface: primitives on screens and into images.
#include "GFX.h"

#include "ConfigMgr.h"
#include "Image.h"
#include "Screen.h"
#include "core/ManagerPrivate.h"
#include "graphics/GFXCoverage.h"
#include "graphics/GFXPrivate.h"
#include "graphics/GFXWalk.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImagePrivate.h"
#include "graphics/ScreenPrivate.h"

#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace Tolvanex {

using Internal::coverage;
using Internal::DiscWalk;
using Internal::MidpointCurve;
using Internal::StepRanges;

namespace {

constexpr uint32_t kScreenTargetByte = kScreenClassCode >> 24;
constexpr uint32_t kImageTargetByte = kImageClassCode >> 24;
constexpr float kNoOffset = -999999.0f; // "nothing drawn yet" for the rotating-vector curves
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr int kOctants = 8;

uint32_t targetClass(int target) { return (static_cast<uint32_t>(target) >> 24) & 0xFFu; }

bool sane(float value) { return std::isfinite(value) && std::fabs(value) <= kGFXMaxCoordinate; }

template <class... Values> bool sane(float first, Values... rest) { return sane(first) && (sane(rest) && ...); }

// The truncation of a value toward zero, saturated: never undefined, whatever the caller passed.
int toInt(double value) { return saturateCast<int>(value); }

// Above this radius the stepping ellipse drifts off its curve (float error grows with the steps, a
// pixel near 100,000) and its steps cannot be skipped: larger ellipses are placed point by point.
constexpr float kSteppedEllipseLimit = 65536.0f;

using Internal::midpointStep;
using Internal::offsetsInside;
using Internal::ringMeetsBox;


struct Colour {
    Uint8 r, g, b, a;
};

// The longest slanted segment the renderer's own walk takes whole (every point, wherever the target
// is) before it cuts the walk to the target itself; the gathering steps from run to run and skips
// what the target does not show, for less on longer ones.
constexpr float kLongestWalk = 4096.0f;
// A run of at most this many pixels costs a GPU renderer less as points than as two triangles.
constexpr float kPointRun = 4.0f;

// Whether a slanted segment's runs are at most kPointRun pixels long: its points cost a renderer
// (a GPU one too) less than its runs as rectangles or triangles. (A longer one reaches the renderer cut to the part the target shows.)
bool shortRuns(float dx, float dy)
{
    dx = std::fabs(dx);
    dy = std::fabs(dy);
    const float major = std::max(dx, dy), minor = std::min(dx, dy);
    return minor > 0.0f && major <= kPointRun * minor;
}

// Whether the software renderer's own walk of a segment spanning dx by dy costs no more than the
// gathering: straight (one rectangle either way), or slanted and not longer than kLongestWalk (its
// points cost that renderer far less than rectangles, whatever the runs). A longer one of short runs
// costs it no more either when it is a line of its own; a polygon's long sides mostly miss the
// target, which the gathering skips for less.
bool walkedCheaply(float dx, float dy)
{
    return dx == 0.0f || dy == 0.0f || std::max(std::fabs(dx), std::fabs(dy)) <= kLongestWalk;
}

Colour unpackRGBA(Uint32 rgba) { return { Uint8(rgba >> 24), Uint8(rgba >> 16), Uint8(rgba >> 8), Uint8(rgba) }; }

// The box a shape's strokes stay within, in the target's coordinates: its corners, or its centre
// and radii, as given (the strokes' own rounding is left to the margin the gathering adds).
struct Extent {
    float minX, minY, maxX, maxY;
};

Extent cornersExtent(float x1, float y1, float x2, float y2)
{
    return { std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2) };
}

Extent radiiExtent(float x, float y, float rx, float ry) { return { x - rx, y - ry, x + rx, y + ry }; }

Extent verticesExtent(const float* xs, const float* ys, int n)
{
    Extent e { xs[0], ys[0], xs[0], ys[0] };
    for (int i = 1; i < n; ++i)
        e = { std::min(e.minX, xs[i]), std::min(e.minY, ys[i]), std::max(e.maxX, xs[i]), std::max(e.maxY, ys[i]) };
    return e;
}

} // namespace

// Where one primitive goes, resolved once for all the strokes it is made of: a screen's renderer,
// or an image's surface with its textures. Pieces that lie wholly outside the target's area are
// dropped, so the work of a shape is bounded by what the target can show.
class GFX::PIMPL final : public PIMPL_B
{
public:
    class Target
    {
    public:
        Target() = default;
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;
        ~Target();

        // What a shape's strokes may do to each other.
        enum class Strokes {
            Many, // filled shapes: their strokes meet and cross
            Curve, // an outline drawn point by point: its points meet again and again
            Outline, // a closed outline: its sides may cross (a polygon's)
            Line, // one line: its points share a pixel only under a scale below 1
            Rect, // one filled rectangle (one row or column included): no pixel twice at any scale
            Point, // one point
        };

        // False when there is nothing to draw on (unknown or unsupported target, image without
        // pixels, screen without a renderer). What goes to a renderer (a screen's, or those of an
        // image's textures) is gathered over the shape's extent as the pixels the strokes cover,
        // and drawn in done() as whole-pixel rectangles, which every renderer fills alike. A
        // translucent shape blends each of its pixels once, however many of its strokes (or, under
        // a scale below 1, of a line's points) land there. Where the renderer's own call lights
        // those very pixels (the software renderer at scale 1, whose placement the gathering
        // follows; a point, or a slanted line's points, at scale 1 on a renderer that places
        // points exactly) the stroke goes to it straight.
        bool open(int target, Colour colour, const Extent& shape, Strokes strokes = Strokes::Many);
        // Draws what the shape gathered; ok is the shape's own answer, passed on.
        bool done(bool ok);

        bool point(float x, float y);
        // On images a line's ends are moved onto the clip rectangle, so a line beyond it still draws
        // along its edge; piece() is a line that is part of a shape, dropped where it misses the area.
        bool line(float x1, float y1, float x2, float y2);
        bool piece(float x1, float y1, float x2, float y2)
        {
            return touches(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2))
                ? line(x1, y1, x2, y2)
                : true;
        }
        // The outline between ordered corners.
        bool rect(float minX, float minY, float maxX, float maxY);
        bool fillRect(float minX, float minY, float maxX, float maxY);
        // A filled rectangle of one row (y1 = y2) or one column (x1 = x2): the line between its ends.
        bool band(float x1, float y1, float x2, float y2);
        // A closed outline: points[count - 1] repeats points[0].
        bool lines(const SDL_FPoint* points, int count);
        // One row of a filled shape on a screen, drawn as is.
        void screenRow(float x1, float x2, float y)
        {
            if (m_gathering)
                coverage().line(x1, y, x2, y);
            else
                SDL_RenderLine(m_renderer, x1, y, x2, y);
        }

        // Whether a box can touch the area; strokes that can't are skipped. On an image a piece less
        // than a pixel beyond an edge still shows on the edge's row or column: the surface moves a
        // line's ends onto it, and a texture's renderer truncates the coordinate onto it. Whole
        // pixels beyond show on neither texture nor edge, and are dropped.
        bool touches(float minX, float minY, float maxX, float maxY) const
        {
            if (m_surface)
                return maxX > m_minX && minX < m_maxX && maxY > m_minY && minY < m_maxY;
            return maxX >= m_minX && minX <= m_maxX && maxY >= m_minY && minY <= m_maxY;
        }
        bool isScreen() const { return m_renderer != nullptr; }
        float areaLeft() const { return m_minX; }
        float areaRight() const { return m_maxX; }
        // The rows a filled shape may cover, for loops over scanlines.
        float areaTop() const { return m_minY; }
        float areaBottom() const { return m_maxY; }

    private:
        void prepare(SDL_Renderer* renderer) const;
        // Runs draw on every texture of the image, each made the render target for it. False
        // when a texture's screen is gone: the draw stops there.
        template <class Draw> bool eachTexture(Draw draw);

        SDL_Renderer* m_renderer = nullptr;
        Image* m_image = nullptr;
        SDL_Surface* m_surface = nullptr;
        Uint32 m_pixel = 0;
        Colour m_colour {};
        // The strokes go to coverage() for done() to draw, not to the renderers.
        bool m_gathering = false;
        // A screen at scale 1, where a point lights the pixel its coordinates truncate to.
        bool m_wholePoints = false;
        int m_placement = 0; // the screen renderer's Placement
        // The area with a pixel of margin, as renderers place float coordinates themselves (on
        // images the bounds are exclusive: see touches()).
        float m_minX = 0, m_minY = 0, m_maxX = 0, m_maxY = 0;
    };

    // Shapes made of strokes on an open target.
    static bool arc(Target& t, float x, float y, float radius, float start, float end);
    static bool ellipse(Target& t, float x, float y, float rx, float ry);
    static bool ellipseFilledImage(Target& t, float x, float y, float rx, float ry);
    static bool rectRound(Target& t, float x1, float y1, float x2, float y2, float radius);
    static bool rectFilledRound(Target& t, float x1, float y1, float x2, float y2, float radius);
    static bool circleFilled(Target& t, float x, float y, float radius);
    static bool polygonFilled(Target& t, const float* xs, const float* ys, int n);
    // The rules every rectangle shares: equal corners draw a point, an equal x or y a line.
    // True (with drawn set) when they applied.
    static bool degenerate(Target& t, float x1, float y1, float x2, float y2, bool& drawn);
    static bool rect(Target& t, float x1, float y1, float x2, float y2);
    static bool rectFilled(Target& t, float x1, float y1, float x2, float y2);
};

using Target = GFX::PIMPL::Target;

// --- Target --------------------------------------------------------------------------------------

namespace {

// Where the renderer's current target puts coordinates in its output pixels.
struct OutputView {
    // How many output pixels a coordinate unit spans: the render scale times the scale of the
    // logical presentation, multiplied in float as the renderer does.
    float scaleX = 1.0f, scaleY = 1.0f;
    // Where the logical presentation shows the view, in output pixels.
    float shownX = 0.0f, shownY = 0.0f;
    // The output pixels [left, right) x [top, bottom) that exist, counted from the viewport's corner.
    double left = -1e30, top = -1e30, right = 1e30, bottom = 1e30;

    bool unit() const { return scaleX == 1.0f && scaleY == 1.0f; }
};

// The view's scales (the output pixels are left unknown).
OutputView outputScale(SDL_Renderer* renderer)
{
    OutputView view;
    if (!SDL_GetRenderScale(renderer, &view.scaleX, &view.scaleY) || !(view.scaleX > 0.0f) || !(view.scaleY > 0.0f))
        view.scaleX = view.scaleY = 1.0f;
    int logicalW = 0, logicalH = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_FRect shown {};
    if (SDL_GetRenderLogicalPresentation(renderer, &logicalW, &logicalH, &mode)
        && mode != SDL_LOGICAL_PRESENTATION_DISABLED && logicalW > 0 && logicalH > 0
        && SDL_GetRenderLogicalPresentationRect(renderer, &shown) && shown.w > 0.0f && shown.h > 0.0f) {
        view.scaleX = shown.w / float(logicalW) * view.scaleX;
        view.scaleY = shown.h / float(logicalH) * view.scaleY;
        view.shownX = shown.x;
        view.shownY = shown.y;
    }
    return view;
}

// The output pixels that exist around a view with the viewport.
void findOutput(SDL_Renderer* renderer, const SDL_Rect& viewport, OutputView& view)
{
    int outputW = 0, outputH = 0;
    if (SDL_GetCurrentRenderOutputSize(renderer, &outputW, &outputH)) {
        const double cornerX = double(view.shownX) + double(viewport.x) * view.scaleX;
        const double cornerY = double(view.shownY) + double(viewport.y) * view.scaleY;
        view.left = -cornerX;
        view.top = -cornerY;
        view.right = double(outputW) - cornerX;
        view.bottom = double(outputH) - cornerY;
    }
}

// What a renderer's own calls light, as far as the drawing relies on it. Its line calls light what
// is said here only where they walk a line into points (the screen's pointLines).
enum class Placement {
    Software, // the placement the gathering follows: its own strokes light the same pixels
    Points, // a point at whole coordinates lights that pixel, within the viewport and clip
    PointsInView, // the same inside the viewport and clip rectangle, but a point a row past the
                  // bottom edge of either shows too
    Other, // rectangles and triangles only
};

// Whether a rectangle's corners lie on whole coordinates: a GPU renderer fills at scale 1 the very
// pixels the software renderer does.
bool wholeCorners(const Extent& e)
{
    return e.minX == std::floor(e.minX) && e.minY == std::floor(e.minY) && e.maxX == std::floor(e.maxX)
        && e.maxY == std::floor(e.maxY);
}

// Known once per renderer, by the screen that made it.
Placement placementOf(const Screen& screen)
{
    switch (screen.impl().driverInUse) {
    case CRD_SOFTWARE:
        return Placement::Software;
    case CRD_OPENGL:
        return Placement::Points;
    case CRD_OPENGLES2:
        return Placement::PointsInView;
    default:
        return Placement::Other;
    }
}

// Whether, on a renderer that lights points exactly only inside the viewport and clip rectangle, a
// stroke over shape (its ends rounded or truncated) stays where that holds: inside both, or anywhere
// when the viewport is the whole output at its corner and nothing is clipped, past whose edges there
// is nothing to show.
bool insideView(SDL_Renderer* renderer, const OutputView& view, const Extent& shape)
{
    SDL_Rect viewport {};
    if (!SDL_GetRenderViewport(renderer, &viewport))
        return false;
    float left = 0.0f, top = 0.0f, right = float(viewport.w), bottom = float(viewport.h);
    const bool clipped = SDL_RenderClipEnabled(renderer);
    if (clipped) {
        SDL_Rect clip {};
        if (!SDL_GetRenderClipRect(renderer, &clip))
            return false;
        left = std::max(left, float(clip.x));
        top = std::max(top, float(clip.y));
        right = std::min(right, float(clip.x) + float(clip.w));
        bottom = std::min(bottom, float(clip.y) + float(clip.h));
    }
    if (shape.minX >= left && shape.minY >= top && shape.maxX <= right - 1.0f && shape.maxY <= bottom - 1.0f)
        return true;
    int outputW = 0, outputH = 0;
    return !clipped && view.shownX == 0.0f && view.shownY == 0.0f && viewport.x == 0 && viewport.y == 0
        && SDL_GetCurrentRenderOutputSize(renderer, &outputW, &outputH) && viewport.w == outputW
        && viewport.h == outputH;
}

// Viewports up to this many pixels on a side every OpenGL renderer takes as they are.
constexpr int kSurelyHeldViewport = 4096;

// OpenGL and OpenGL ES cut a viewport down to their largest size (that of the largest texture, as
// far as the renderer tells) and squeeze what is drawn into it: points no longer land on a pixel
// each, and two may land on one. Under such a viewport the renderer gets rectangles only. Without
// a viewport set, the renderer's output is the viewport, which it holds, unless a logical
// presentation shows its logical size there (at a scale of 1 when it is larger than the output and
// kept to whole scales).
Placement heldPlacement(SDL_Renderer* renderer, Placement placement)
{
    if (placement != Placement::Points && placement != Placement::PointsInView)
        return placement;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    if (!SDL_RenderViewportSet(renderer)
        && (!SDL_GetRenderLogicalPresentation(renderer, nullptr, nullptr, &mode)
            || mode == SDL_LOGICAL_PRESENTATION_DISABLED))
        return placement;
    SDL_Rect viewport {};
    if (!SDL_GetRenderViewport(renderer, &viewport)
        || (viewport.w <= kSurelyHeldViewport && viewport.h <= kSurelyHeldViewport))
        return placement;
    const Sint64 largest
        = SDL_GetNumberProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
    return viewport.w <= largest && viewport.h <= largest ? placement : Placement::Other;
}

// Above this many rectangles a shape's geometry buffers are given back after it.
constexpr size_t kKeptGeometryRects = size_t(1) << 16;

// Up to this many rectangles a shape goes to a GPU renderer by its own fill, in one call, where its
// smallest rectangles as points and the others as triangles would take two.
constexpr int kFewRects = 8;

// Whole-pixel rectangles in one colour on a renderer, blended by its draw blend mode. The software
// renderer fills rectangles itself; any other gets them as one geometry batch, two triangles each,
// which it draws in one call where its own fill may draw them one by one. At scale 1 (whole), where
// a renderer places points exactly, the smallest rectangles go as points, all in one call. A shape
// of a few rectangles goes to the renderer's own fill.
void fillRects(SDL_Renderer* renderer, Placement placement, const SDL_FRect* rects, int count, Colour colour, bool whole)
{
    if (placement == Placement::Software || count <= kFewRects) {
        SDL_RenderFillRects(renderer, rects, count);
        return;
    }
    static std::vector<float> xy; // game thread only
    static std::vector<int> indices; // 0 1 2, 2 1 3 for each rectangle's four corners, kept
    static std::vector<SDL_FPoint> points;
    xy.clear();
    points.clear();
    const bool asPoints = whole && placement == Placement::Points;
    for (int i = 0; i < count; ++i) {
        const SDL_FRect& r = rects[i];
        if (asPoints && r.w * r.h <= kPointRun) {
            for (float y = r.y; y < r.y + r.h; y += 1.0f) {
                for (float x = r.x; x < r.x + r.w; x += 1.0f)
                    points.push_back({ x, y });
            }
        } else {
            const float right = r.x + r.w, bottom = r.y + r.h;
            xy.insert(xy.end(), { r.x, r.y, right, r.y, r.x, bottom, right, bottom });
        }
    }
    if (!points.empty())
        SDL_RenderPoints(renderer, points.data(), int(points.size()));
    const int quads = int(xy.size() / 8);
    if (quads > 0) {
        for (int i = int(indices.size() / 6); i < quads; ++i) {
            const int first = 4 * i;
            indices.insert(indices.end(), { first, first + 1, first + 2, first + 2, first + 1, first + 3 });
        }
        const SDL_FColor fill { colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f };
        SDL_RenderGeometryRaw(renderer, nullptr, xy.data(), int(2 * sizeof(float)), &fill, 0, nullptr, 0, 4 * quads,
            indices.data(), 6 * quads, int(sizeof(int)));
    }
    if (xy.capacity() > kKeptGeometryRects * 8 || points.capacity() > kKeptGeometryRects) {
        std::vector<float>().swap(xy);
        std::vector<int>().swap(indices);
        std::vector<SDL_FPoint>().swap(points);
    }
}

} // namespace

Target::~Target()
{
    if (m_gathering)
        coverage().flush([](const SDL_FRect*, int) {});
}

bool Target::open(int target, Colour colour, const Extent& shape, Strokes strokes)
{
    m_colour = colour;
    float width = 0.0f, height = 0.0f;
    SDL_Rect viewport {};
    OutputView view;
    if (target == 0 || targetClass(target) == kScreenTargetByte) {
        Screen* screen = Internal::findScreen(target);
        m_renderer = screen ? screen->getRenderer() : nullptr;
        if (!m_renderer)
            return false;
        prepare(m_renderer);
        view = outputScale(m_renderer);
        m_wholePoints = view.unit();
        const Placement placement = heldPlacement(m_renderer, placementOf(*screen));
        m_placement = int(placement);
        // At scale 1 the software renderer places its own strokes where the gathering would, and a
        // renderer that places points exactly a point at the pixel its coordinates truncate to, and
        // a slanted line's points along the walk between the rounded ends, and a GPU renderer a
        // rectangle with whole corners on the pixels it covers. Lines and outlines are
        // so placed only where the renderer walks its lines into points (SDL's line method may
        // have it draw them otherwise). An outline's sides may meet: only an opaque one goes
        // straight (opened as an outline only when its sides are walked cheaply). The renderer's
        // clipping is all such strokes need.
        const bool pointLines = screen->impl().pointLines;
        const float dx = shape.maxX - shape.minX, dy = shape.maxY - shape.minY;
        bool straight = placement == Placement::Software
            ? strokes == Strokes::Point || strokes == Strokes::Rect
                || (pointLines
                    && ((strokes == Strokes::Line && (walkedCheaply(dx, dy) || shortRuns(dx, dy)))
                        || (strokes == Strokes::Outline && colour.a == 255)))
            : (placement == Placement::Points || placement == Placement::PointsInView)
                && (strokes == Strokes::Point || (pointLines && strokes == Strokes::Line && shortRuns(dx, dy))
                    || (strokes == Strokes::Rect && wholeCorners(shape)));
        if (m_wholePoints && straight && placement == Placement::PointsInView && strokes != Strokes::Rect)
            straight = insideView(m_renderer, view, shape);
        if (m_wholePoints && straight) {
            m_minX = m_minY = -kGFXMaxCoordinate - 1.0f;
            m_maxX = m_maxY = kGFXMaxCoordinate + 1.0f;
            return true;
        }
        if (SDL_GetRenderViewport(m_renderer, &viewport)) {
            width = float(viewport.w);
            height = float(viewport.h);
        } else {
            width = height = 2.0f * kGFXMaxCoordinate; // unknown: nothing is skipped
        }
    } else if (targetClass(target) == kImageTargetByte) {
        ImageMgr* images = Internal::imageManager();
        m_image = images ? images->get(target) : nullptr;
        m_surface = m_image ? m_image->impl().surface : nullptr;
        if (!m_surface)
            return false;
        m_pixel = SDL_MapRGBA(SDL_GetPixelFormatDetails(m_surface->format), SDL_GetSurfacePalette(m_surface), colour.r,
            colour.g, colour.b, colour.a);
        width = float(m_surface->w);
        height = float(m_surface->h);
    } else {
        return false;
    }
    const float scaleX = view.scaleX, scaleY = view.scaleY;
    // The area the target shows, in its coordinates: the viewport (or image), cut to a screen's clip
    // rectangle (relative to the viewport, as are the coordinates).
    float left = 0.0f, top = 0.0f, right = width, bottom = height;
    SDL_Rect clip {};
    if (m_renderer && SDL_RenderClipEnabled(m_renderer) && SDL_GetRenderClipRect(m_renderer, &clip) && clip.w > 0
        && clip.h > 0) {
        // Under a scale the renderer places the clip rectangle, as a viewport, at its scaled position
        // rounded down and over its scaled size rounded up, each rounded on its own: its near edges
        // show coordinates up to a pixel (1/scale) before.
        left = std::max(left, scaleX != 1.0f ? float(clip.x) - 1.0f / scaleX : float(clip.x));
        top = std::max(top, scaleY != 1.0f ? float(clip.y) - 1.0f / scaleY : float(clip.y));
        right = std::min(right, float(clip.x) + float(clip.w));
        bottom = std::min(bottom, float(clip.y) + float(clip.h));
    }
    // A renderer truncates scaled coordinates toward zero, so a stroke up to a pixel before the
    // area still lands on its first pixel, and under a scale below 1 (where a pixel spans 1/scale
    // coordinates) one up to 1/scale before it, or beyond its far side. Under a scale the far sides
    // of the viewport and the clip rectangle end where their rounded-down position and rounded-up
    // size put them, less than a pixel (1/scale) either side of their scaled edges: the area takes
    // in coordinates up to a pixel beyond them.
    const auto margin = [](float scale) { return scale >= 1.0f ? 1.0f : 1.0f / scale + 1.0f; };
    if (m_renderer && scaleX != 1.0f)
        right += 1.0f / scaleX;
    if (m_renderer && scaleY != 1.0f)
        bottom += 1.0f / scaleY;
    const float marginX = margin(scaleX), marginY = margin(scaleY);
    m_minX = left - marginX;
    m_minY = top - marginY;
    m_maxX = right + marginX - 1.0f;
    m_maxY = bottom + marginY - 1.0f;
    // Pixels for renderers are gathered over the output pixels the target shows and the shape may
    // reach, with a pixel to spare on each side (two units around the shape, for the strokes'
    // rounding): the renderer's own clipping cuts what lies beyond. A screen's output bounds the
    // gathering, an image's size where a screen's is not known.
    int iter = 0, screenId = -1;
    SDL_Texture* texture = nullptr;
    const bool rendered = m_renderer || m_image->findTex(iter, texture, screenId) == 0;
    if (m_renderer)
        findOutput(m_renderer, viewport, view);
    const bool bounded = view.right < 1e30 || (width <= kGFXMaxCoordinate && height <= kGFXMaxCoordinate);
    if (rendered && bounded) {
        // (a viewport may reach beyond the output)
        const double boxLeft = std::max(std::max(double(left), double(shape.minX) - 2.0) * scaleX, view.left);
        const double boxTop = std::max(std::max(double(top), double(shape.minY) - 2.0) * scaleY, view.top);
        const double boxRight = std::min(std::min(double(right), double(shape.maxX) + 2.0) * scaleX, view.right);
        const double boxBottom = std::min(std::min(double(bottom), double(shape.maxY) + 2.0) * scaleY, view.bottom);
        // One point, one rectangle, and one line whose points stay a pixel apart or more, light no
        // pixel twice: they need no mask. An opaque curve wholly inside the area goes to the mask
        // too (where the mask stays of the size kept between shapes): its arms pass the same pixels
        // again and again, and the mask keeps each once and gives back each row's runs for less
        // than joining the points as they come. What a larger curve shows are its arms crossing
        // the area, whose points join as they come.
        const bool blendOnce = colour.a != 255 && strokes != Strokes::Point && strokes != Strokes::Rect
            && !(strokes == Strokes::Line && scaleX >= 1.0f && scaleY >= 1.0f);
        const int boxX0 = std::max(0, toInt(std::floor(boxLeft) - 1.0)),
                  boxY0 = std::max(0, toInt(std::floor(boxTop) - 1.0));
        const int boxX1 = toInt(std::ceil(boxRight) + 1.0), boxY1 = toInt(std::ceil(boxBottom) + 1.0);
        const bool inside = shape.minX >= left && shape.maxX < right && shape.minY >= top && shape.maxY < bottom
            && double(boxX1 - boxX0) * double(boxY1 - boxY0) <= double(Internal::Coverage::kKeptMaskPixels);
        coverage().begin(boxX0, boxY0, boxX1, boxY1, scaleX, scaleY, blendOnce || (strokes == Strokes::Curve && inside));
        m_gathering = true;
    }
    return true;
}

bool Target::done(bool ok)
{
    if (!m_gathering)
        return ok;
    m_gathering = false;
    bool reached = true;
    coverage().flush([&](const SDL_FRect* rects, int count) {
        if (m_renderer)
            fillRects(m_renderer, Placement(m_placement), rects, count, m_colour, m_wholePoints);
        else
            reached = eachTexture([&](SDL_Renderer* renderer, const Screen& screen) {
                fillRects(renderer, heldPlacement(renderer, placementOf(screen)), rects, count, m_colour, true);
            });
    });
    return reached && ok;
}

void Target::prepare(SDL_Renderer* renderer) const
{
    SDL_SetRenderDrawBlendMode(renderer, m_colour.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, m_colour.r, m_colour.g, m_colour.b, m_colour.a);
}

template <class Draw> bool Target::eachTexture(Draw draw)
{
    int iter = 0, screenId = -1;
    SDL_Texture* texture = nullptr;
    while (m_image->findTex(iter, texture, screenId) == 0) {
        Screen* screen = Internal::findScreen(screenId);
        if (!screen)
            return false;
        SDL_Renderer* renderer = screen->getRenderer();
        if (!renderer || !texture)
            continue;
        SDL_SetRenderTarget(renderer, texture);
        prepare(renderer);
        if constexpr (std::is_invocable_v<Draw, SDL_Renderer*, const Screen&>)
            draw(renderer, *screen);
        else
            draw(renderer);
        SDL_SetRenderTarget(renderer, nullptr);
    }
    return true;
}

bool Target::point(float x, float y)
{
    if (!touches(x, y, x, y))
        return true;
    if (m_renderer) {
        if (m_gathering)
            coverage().point(x, y);
        else
            SDL_RenderPoint(m_renderer, m_wholePoints ? std::trunc(x) : x, m_wholePoints ? std::trunc(y) : y);
        return true;
    }
    if (m_gathering)
        coverage().point(x, y);
    {
        Internal::SurfaceLock lock(m_surface);
        if (lock.locked())
            Internal::setSurfacePixel(x, y, m_pixel, m_surface);
    }
    return m_gathering || eachTexture([&](SDL_Renderer* renderer) { SDL_RenderPoint(renderer, x, y); });
}

bool Target::line(float x1, float y1, float x2, float y2)
{
    if (m_renderer) {
        if (!touches(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)))
            return true;
        if (m_gathering)
            coverage().line(x1, y1, x2, y2);
        else
            SDL_RenderLine(m_renderer, x1, y1, x2, y2);
        return true;
    }
    Internal::lineSW(m_surface, x1, y1, x2, y2, m_pixel);
    if (m_gathering) {
        coverage().line(x1, y1, x2, y2);
        return true;
    }
    return eachTexture([&](SDL_Renderer* renderer) { SDL_RenderLine(renderer, x1, y1, x2, y2); });
}

bool Target::rect(float minX, float minY, float maxX, float maxY)
{
    // The renderer draws the far sides a unit in, at maxX - 1 and maxY - 1: on an outline thinner
    // than a unit they lie before the near sides, and may show where those do not.
    if (m_renderer && !touches(std::min(minX, maxX - 1.0f), std::min(minY, maxY - 1.0f), maxX, maxY))
        return true;
    const SDL_FRect box { minX, minY, maxX - minX, maxY - minY };
    if (m_gathering)
        coverage().outline(box);
    if (m_renderer) {
        if (!m_gathering)
            SDL_RenderRect(m_renderer, &box);
        return true;
    }
    Internal::lineSW(m_surface, minX, minY, maxX, minY, m_pixel);
    Internal::lineSW(m_surface, minX, maxY, maxX, maxY, m_pixel);
    Internal::lineSW(m_surface, minX, minY, minX, maxY, m_pixel);
    Internal::lineSW(m_surface, maxX, minY, maxX, maxY, m_pixel);
    return m_gathering || eachTexture([&](SDL_Renderer* renderer) { SDL_RenderRect(renderer, &box); });
}

bool Target::fillRect(float minX, float minY, float maxX, float maxY)
{
    if (!touches(minX, minY, maxX, maxY))
        return true;
    const SDL_FRect box { minX, minY, maxX - minX, maxY - minY };
    if (m_gathering)
        coverage().rect(box.x, box.y, box.w, box.h);
    if (m_renderer) {
        if (!m_gathering) {
            // Straight only at scale 1, where a width or height under a unit, which the renderer
            // fills with no pixel, covers the one its position truncates to, as gathered ones do.
            const SDL_FRect shown { box.x, box.y, std::max(box.w, 1.0f), std::max(box.h, 1.0f) };
            SDL_RenderFillRect(m_renderer, &shown);
        }
        return true;
    }
    const int left = toInt(SDL_roundf(minX)), top = toInt(SDL_roundf(minY));
    const SDL_Rect cells { left, top, toInt(SDL_roundf(maxX)) - left, toInt(SDL_roundf(maxY)) - top };
    SDL_FillSurfaceRect(m_surface, &cells, m_pixel);
    return m_gathering || eachTexture([&](SDL_Renderer* renderer) { SDL_RenderFillRect(renderer, &box); });
}

bool Target::band(float x1, float y1, float x2, float y2)
{
    if (!m_renderer || m_gathering)
        return line(x1, y1, x2, y2);
    // Straight to the renderer: the rectangle the software renderer's walk of the line fills, from
    // the first end over the last, which a GPU renderer fills alike where the ends are whole.
    const SDL_FRect box = x1 == x2 ? SDL_FRect { x1, std::min(y1, y2), 1.0f, std::fabs(y2 - y1) + 1.0f }
                                   : SDL_FRect { std::min(x1, x2), y1, std::fabs(x2 - x1) + 1.0f, 1.0f };
    SDL_RenderFillRect(m_renderer, &box);
    return true;
}

bool Target::lines(const SDL_FPoint* points, int count)
{
    if (m_gathering)
        coverage().lines(points, count);
    if (m_renderer) {
        if (!m_gathering)
            SDL_RenderLines(m_renderer, points, count);
        return true;
    }
    for (int i = 1; i < count; ++i)
        Internal::lineSW(m_surface, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, m_pixel);
    return m_gathering || eachTexture([&](SDL_Renderer* renderer) { SDL_RenderLines(renderer, points, count); });
}

// --- Shapes --------------------------------------------------------------------------------------

bool GFX::PIMPL::degenerate(Target& t, float x1, float y1, float x2, float y2, bool& drawn)
{
    if (x1 == x2 && y1 == y2)
        drawn = t.point(x1, y1);
    else if (x1 == x2)
        drawn = t.line(x1, y1, x1, y2);
    else if (y1 == y2)
        drawn = t.line(x1, y1, x2, y1);
    else
        return false;
    return true;
}

bool GFX::PIMPL::rect(Target& t, float x1, float y1, float x2, float y2)
{
    bool drawn = false;
    if (degenerate(t, x1, y1, x2, y2, drawn))
        return drawn;
    return t.rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

bool GFX::PIMPL::rectFilled(Target& t, float x1, float y1, float x2, float y2)
{
    if (x1 == x2 && y1 == y2)
        return t.point(x1, y1);
    if (x1 == x2 || y1 == y2)
        return t.band(x1, y1, x2, y2);
    return t.fillRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

bool GFX::PIMPL::arc(Target& t, float x, float y, float radius, float start, float end)
{
    if (radius < 0.0f)
        return false;
    if (radius == 0.0f)
        return t.point(x, y);
    auto normalise = [](float angle) {
        angle = std::fmod(angle, 360.0f);
        while (angle < 0.0f)
            angle += 360.0f;
        return std::fmod(angle, 360.0f);
    };
    start = normalise(start);
    end = normalise(end);
    const int startOctant = std::min(toInt(start / 45.0f), kOctants - 1);
    const int endOctant = std::min(toInt(end / 45.0f), kOctants - 1);
    // Where, counted in steps of the loop, an arc end crosses its octant.
    auto stopValue = [radius](int octant, float angle) {
        const double radians = angle * kDegreesToRadians;
        double f = 0.0;
        switch (octant) {
        case 0:
        case 3:
            f = std::sin(radians);
            break;
        case 1:
        case 6:
            f = std::cos(radians);
            break;
        case 2:
        case 5:
            f = -std::cos(radians);
            break;
        default:
            f = -std::sin(radians);
            break;
        }
        return int(radius * f);
    };
    const int startStop = stopValue(startOctant, start);
    const int endStop = stopValue(endOctant, end);

    // Octants run forwards with the angle; in odd ones the loop runs against it, so the start
    // octant begins drawn there and the end octant begins hidden.
    unsigned mask = 0;
    for (int octant = startOctant;; octant = (octant + 1) % kOctants) {
        const unsigned bit = 1u << octant;
        const bool odd = octant % 2 != 0;
        if (octant == startOctant)
            mask = odd ? (mask | bit) : (mask & ~bit);
        else if (octant == endOctant)
            mask = odd ? (mask & ~bit) : (mask | bit);
        else
            mask |= bit;
        if (octant == endOctant)
            break;
    }
    if (startOctant == endOctant)
        mask = start > end ? 0xFFu : (mask & ~(1u << startOctant));

    const int r = toInt(radius);
    // Every point of the walk lies within a pixel and a half of the circle of radius r.
    if (!ringMeetsBox(x, y, r, 3.0, false, t.areaLeft(), t.areaTop(), t.areaRight(), t.areaBottom()))
        return true;
    // Octants at (x +- cx, y +- cy) and at (x +- cy, y +- cx): the steps that can show are those whose
    // cx puts a point's one coordinate inside the area and whose cy the other.
    const MidpointCurve curve { -1, (long long)r * r, 0 };
    const long long last = r == 0 ? 0 : curve.lastStep(0, r); // a radius under 1 plots its centre step
    StepRanges steps;
    for (int swapped = 0; swapped < 2; ++swapped) {
        for (int sx = -1; sx <= 1; sx += 2) {
            for (int sy = -1; sy <= 1; sy += 2) {
                double cxFirst = 0, cxLast = 0, cyFirst = 0, cyLast = 0;
                const float cxBase = swapped ? y : x, cyBase = swapped ? x : y;
                offsetsInside(cxBase, swapped ? sy : sx, swapped ? t.areaTop() : t.areaLeft(),
                    swapped ? t.areaBottom() : t.areaRight(), cxFirst, cxLast);
                offsetsInside(cyBase, swapped ? sx : sy, swapped ? t.areaLeft() : t.areaTop(),
                    swapped ? t.areaRight() : t.areaBottom(), cyFirst, cyLast);
                const StepRanges::Range byY = curve.stepsWithY(cyFirst, cyLast, 0, last);
                steps.add(std::max(cxFirst, double(byY.first)), std::min(cxLast, double(byY.last)), last);
            }
        }
    }
    if (r == 0)
        steps.add(0.0, 0.0, 0);
    steps.finish();

    int cx = 0, cy = r, df = 1 - r, dE = 3, dSE = 5 - 2 * r;
    bool ok = true;
    auto plot = [&](int octant, float px, float py) {
        if ((mask & (1u << octant)) && t.touches(px, py, px, py))
            ok = t.point(px, py) && ok;
    };
    for (int range = 0; range < steps.count(); ++range) {
        const int first = int(steps[range].first), stop = int(steps[range].last);
        if (first > cx) {
            // Skipped steps still pass the arc's ends.
            if (startStop >= cx && startStop < first)
                mask ^= 1u << startOctant;
            if (endStop >= cx && endStop < first)
                mask ^= 1u << endOctant;
            cx = first;
            cy = int(curve.y(cx));
            df = int((long long)(cx + 1) * (cx + 1) + (long long)cy * cy - cy - (long long)r * r);
            dE = 2 * cx + 3;
            dSE = 2 * cx - 2 * cy + 5;
        }
        while (cx <= stop && cx <= cy) {
            if (cx > 0) {
                plot(2, x - cx, y + cy);
                plot(1, x + cx, y + cy);
                plot(5, x - cx, y - cy);
                plot(6, x + cx, y - cy);
                if (cx != cy) {
                    plot(3, x - cy, y + cx);
                    plot(0, x + cy, y + cx);
                    plot(4, x - cy, y - cx);
                    plot(7, x + cy, y - cx);
                }
            } else {
                auto plotEither = [&](int a, int b, float px, float py) {
                    if ((mask & ((1u << a) | (1u << b))) && t.touches(px, py, px, py))
                        ok = t.point(px, py) && ok;
                };
                plotEither(5, 6, x, y - cy);
                plotEither(1, 2, x, y + cy);
                plotEither(3, 4, x - cy, y);
                plotEither(0, 7, x + cy, y);
            }
            if (cx == startStop)
                mask ^= 1u << startOctant;
            if (cx == endStop)
                mask ^= 1u << endOctant;
            midpointStep(df, dE, dSE, cy);
            cx += 1;
        }
    }
    return ok;
}

bool GFX::PIMPL::ellipse(Target& t, float x, float y, float rx, float ry)
{
    if (rx < 0.0f || ry < 0.0f)
        return false;
    if (rx == 0.0f)
        return t.line(x, y - ry, x, y + ry);
    if (ry == 0.0f)
        return t.line(x - rx, y, x + rx, y);
    bool ok = true;
    auto plot = [&](float px, float py) {
        if (t.touches(px, py, px, py))
            ok = t.point(px, py) && ok;
    };
    // Four points at (x +- dx, y +- dy); the two rows are one when dy is not above 0.
    auto plot4 = [&](float dx, float dy) {
        if (dy > 0.0f) {
            plot(x + dx, y + dy);
            plot(x - dx, y + dy);
            plot(x + dx, y - dy);
            plot(x - dx, y - dy);
        } else {
            plot(x + dx, y);
            plot(x - dx, y);
        }
    };
    if (std::max(rx, ry) > kSteppedEllipseLimit) {
        // Point by point: one per column where the curve is flatter than 45 degrees, one per row
        // where it is steeper, for the columns and rows the area holds.
        const double a = rx, b = ry, diagonal = std::sqrt(a * a + b * b);
        const long long lastColumn = static_cast<long long>(a * a / diagonal);
        const long long lastRow = static_cast<long long>(b * b / diagonal);
        for (int steep = 0; steep < 2; ++steep) {
            StepRanges offsets;
            for (int sign = -1; sign <= 1; sign += 2) {
                double first = 0, last = 0;
                offsetsInside(steep ? y : x, sign, steep ? t.areaTop() : t.areaLeft(),
                    steep ? t.areaBottom() : t.areaRight(), first, last);
                offsets.add(first, last, steep ? lastRow : lastColumn);
            }
            offsets.finish();
            for (int i = 0; i < offsets.count(); ++i) {
                for (long long o = offsets[i].first; o <= offsets[i].last; ++o) {
                    const double along = double(o) / (steep ? b : a);
                    const double across = (steep ? a : b) * std::sqrt(std::max(0.0, 1.0 - along * along));
                    if (steep)
                        plot4(float(across), float(o));
                    else
                        plot4(float(o), float(across));
                }
            }
        }
        return ok;
    }
    int lastFirst = toInt(kNoOffset), lastSecond = toInt(kNoOffset);
    // A step whose rows were both drawn by the step before adds nothing.
    auto fresh = [&](float first, float second) {
        const int a = toInt(first), b = toInt(second);
        return !(a == b && (a == lastFirst || a == lastSecond));
    };
    if (rx > ry) {
        const float scale = ry / rx;
        float u = 0.0f, v = rx;
        for (;;) {
            const float a = u * scale, b = v * scale;
            if (fresh(b, a)) {
                plot4(u, b);
                plot4(v, a);
                lastFirst = toInt(b);
                lastSecond = toInt(a);
            }
            if (!(v > u))
                break;
            u += v / rx;
            v -= u / rx;
        }
    } else {
        const float scale = rx / ry;
        float s = 0.0f, tv = ry;
        for (;;) {
            if (fresh(tv, s)) {
                plot4(s * scale, tv);
                plot4(tv * scale, s);
                lastFirst = toInt(tv);
                lastSecond = toInt(s);
            }
            if (!(tv > s))
                break;
            s += tv / ry;
            tv -= s / ry;
        }
    }
    return ok;
}

bool GFX::PIMPL::ellipseFilledImage(Target& t, float x, float y, float rx, float ry)
{
    bool ok = true;
    // Rows at y +- dy from x - halfWidth to x + halfWidth; one row when dy is not above 0.
    auto rows = [&](float dy, float halfWidth) {
        auto row = [&](float ry0) {
            if (t.touches(x - halfWidth, ry0, x + halfWidth, ry0))
                ok = t.line(x - halfWidth, ry0, x + halfWidth, ry0) && ok;
        };
        if (dy > 0.0f) {
            row(y + dy);
            row(y - dy);
        } else {
            row(y);
        }
    };
    if (std::max(rx, ry) > kSteppedEllipseLimit) {
        // Row by row, as on screens, for the rows the area holds.
        StepRanges offsets;
        for (int sign = -1; sign <= 1; sign += 2) {
            double first = 0, last = 0;
            offsetsInside(y, sign, t.areaTop(), t.areaBottom(), first, last);
            offsets.add(first, last, static_cast<long long>(ry));
        }
        offsets.finish();
        for (int i = 0; i < offsets.count(); ++i) {
            for (long long o = offsets[i].first; o <= offsets[i].last; ++o) {
                const double along = double(o) / ry;
                rows(float(o), float(double(rx) * std::sqrt(std::max(0.0, 1.0 - along * along))));
            }
        }
        return ok;
    }
    const bool wide = rx > ry;
    const float major = wide ? rx : ry;
    const float scale = wide ? ry / rx : rx / ry;
    float tv = major, s = 0.0f, p = kNoOffset, q = kNoOffset;
    for (;;) {
        // Wide: the rows are scaled and the spans are not; tall: the other way round.
        // Rows sit at the whole offsets the steps are told apart by: placed at rounded offsets,
        // the rows a skipped step stands for would be left empty.
        const float w = wide ? tv * scale : tv;
        if (toInt(w) != toInt(p) && toInt(w) != toInt(q)) {
            rows(float(toInt(w)), wide ? s : s * scale);
            p = w;
        }
        const float c = wide ? s * scale : s;
        if (toInt(c) != toInt(w) && toInt(c) != toInt(q) && toInt(c) != toInt(p)) {
            rows(float(toInt(c)), wide ? tv : tv * scale);
            q = c;
        }
        if (!(tv > s))
            break;
        s += tv / major;
        tv -= s / major;
    }
    return ok;
}

bool GFX::PIMPL::rectRound(Target& t, float x1, float y1, float x2, float y2, float radius)
{
    if (radius <= 1.0f)
        return rect(t, x1, y1, x2, y2);
    bool drawn = false;
    if (degenerate(t, x1, y1, x2, y2, drawn))
        return drawn;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    float r = radius;
    if (maxX - minX < 2.0f * r)
        r = (maxX - minX) * 0.5f;
    if (maxY - minY < 2.0f * r)
        r = (maxY - minY) * 0.5f;
    const float cx1 = minX + r, cx2 = maxX - r - 1.0f, cy1 = minY + r, cy2 = maxY - r - 1.0f;
    bool ok = arc(t, cx1, cy1, r, 180.0f, 270.0f);
    ok = arc(t, cx2, cy1, r, 270.0f, 360.0f) && ok;
    ok = arc(t, cx1, cy2, r, 90.0f, 180.0f) && ok;
    ok = arc(t, cx2, cy2, r, 0.0f, 90.0f) && ok;
    if (cx1 <= cx2) {
        ok = t.piece(cx1, minY, cx2, minY) && ok;
        ok = t.piece(cx1, maxY - 1.0f, cx2, maxY - 1.0f) && ok;
    }
    if (cy1 <= cy2) {
        ok = t.piece(minX, cy1, minX, cy2) && ok;
        ok = t.piece(maxX - 1.0f, cy1, maxX - 1.0f, cy2) && ok;
    }
    return ok;
}

bool GFX::PIMPL::rectFilledRound(Target& t, float x1, float y1, float x2, float y2, float radius)
{
    if (radius <= 1.0f)
        return rectFilled(t, x1, y1, x2, y2);
    bool drawn = false;
    if (degenerate(t, x1, y1, x2, y2, drawn))
        return drawn;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const float w = maxX - minX + 1.0f, h = maxY - minY + 1.0f;
    float doubled = 2.0f * radius, r = radius;
    if (doubled > w) {
        r = w * 0.5f;
        doubled = w;
    }
    if (h < doubled)
        r = h * 0.5f;
    const float x = minX + r, y = minY + r;
    const float dx = (maxX - minX) - 2.0f * r - 1.0f, dy = (maxY - minY) - 2.0f * r - 1.0f;

    bool ok = true;
    auto row = [&](float left, float right, float rowY) {
        if (t.touches(left, rowY, right, rowY))
            ok = t.line(left, rowY, right, rowY) && ok;
    };
    // The corner curve steps as for the requested radius; the rows span the reduced one.
    const int requested = toInt(radius);
    int cx = 0, cy = toInt(r), lastCx = -1, lastCy = -1;
    int df = 1 - requested, dE = 3, dSE = 5 - 2 * requested;
    // Rows at y - cx and y + cx + dy, and (once per cy) at y - cy and y + cy + dy: the steps that can
    // show are those that put one of these rows inside the area.
    const MidpointCurve curve { -1, (long long)requested * requested, requested - cy };
    const long long last = curve.lastStep(0, requested);
    StepRanges steps;
    for (int sign = -1; sign <= 1; sign += 2) {
        double first = 0, lastOffset = 0;
        offsetsInside(sign < 0 ? y : y + dy, sign, t.areaTop(), t.areaBottom(), first, lastOffset);
        steps.add(first, lastOffset, last);
        const StepRanges::Range byY = curve.stepsWithY(first, lastOffset, 0, last);
        steps.add(byY, last);
    }
    steps.add(last, last, last); // the last step leaves cy where the middle band starts
    steps.finish();
    for (int range = 0; range < steps.count(); ++range) {
        const int first = int(steps[range].first), stop = int(steps[range].last);
        if (first > cx) {
            cx = first;
            cy = int(curve.y(cx));
            lastCy = int(curve.y(cx - 1));
            const long long walked = cy + curve.shift; // cy on the requested radius's curve
            df = int((long long)(cx + 1) * (cx + 1) + walked * walked - walked - (long long)requested * requested);
            dE = 2 * cx + 3;
            dSE = int(2LL * cx - 2 * walked + 5);
        }
        while (cx <= stop && cx <= cy) {
            if (cy != lastCy) {
                // A radius cut to the box's width leaves dx negative, and at cx = 0 these rows' right
                // end left of their left: they go in order (a row lights the same pixels either way).
                const float left = std::min(x - cx, x + cx + dx), right = std::max(x - cx, x + cx + dx);
                if (cy > 0) {
                    row(left, right, y + cy + dy);
                    row(left, right, y - cy);
                } else {
                    row(left, right, y);
                }
                lastCy = cy;
            }
            if (cx != lastCx) {
                if (cx != cy) {
                    if (cx > 0) {
                        row(x - cy, x + cy + dx, y - cx);
                        row(x - cy, x + cy + dx, y + cx + dy);
                    } else {
                        row(x - cy, x + cy + dx, y);
                    }
                }
                lastCx = cx;
            }
            midpointStep(df, dE, dSE, cy);
            cx += 1;
        }
    }
    if (dx > 0.0f && dy > 0.0f)
        ok = rectFilled(t, minX, minY + cy + 1.0f, maxX, maxY - cy) && ok;
    return ok;
}

bool GFX::PIMPL::circleFilled(Target& t, float x, float y, float radius)
{
    if (radius < 0.0f)
        return false;
    if (radius == 0.0f)
        return t.point(x, y);
    bool ok = true;
    auto column = [&](float columnX, float top, float bottom) {
        if (t.touches(columnX, top, columnX, bottom))
            ok = t.line(columnX, top, columnX, bottom) && ok;
    };
    if (!ringMeetsBox(x, y, radius, 3.0, true, t.areaLeft(), t.areaTop(), t.areaRight(), t.areaBottom()))
        return true;
    column(x, y - radius, y + radius);
    if (radius < 1.0f)
        return ok;
    // Columns at x +- cx and at x +- cy. The walk's state at any step follows from the step alone, so
    // it walks only the steps that put a column inside the area.
    const DiscWalk walk(radius);
    StepRanges steps;
    if (t.touches(x - radius - 1.0f, y - radius - 1.0f, x - radius - 1.0f, y - radius - 1.0f)
        && t.touches(x + radius + 1.0f, y + radius + 1.0f, x + radius + 1.0f, y + radius + 1.0f)) {
        // Wholly inside: every step shows, and the walk ends by itself.
        const auto everyStep = static_cast<long long>(kGFXMaxCoordinate) * 2;
        steps.add(1.0, double(everyStep), everyStep);
    } else {
        const long long last = walk.lastStep();
        for (int sign = -1; sign <= 1; sign += 2) {
            double first = 0, lastOffset = 0;
            offsetsInside(x, sign, t.areaLeft(), t.areaRight(), first, lastOffset);
            steps.add(std::max(first, 1.0), lastOffset, last);
            steps.add(walk.stepsWithY(first, lastOffset, last), last);
        }
    }
    steps.finish();
    // The columns at x +- cy repeat while cy stays, each a row longer at both ends than the one
    // before: of each such run only the last, which covers the others, is drawn.
    double pendingCy = -1.0;
    long long pendingLast = 0;
    auto flush = [&]() {
        if (pendingCy >= 0.0) {
            const float at = float(pendingCy);
            const float c = float(pendingLast);
            column(x - at, y - c, y + c);
            column(x + at, y - c, y + c);
        }
        pendingCy = -1.0;
    };
    double d = 3.0 - double(radius), cy = radius;
    long long cx = 1;
    bool done = false;
    for (int range = 0; range < steps.count() && !done; ++range) {
        const long long first = steps[range].first, stop = steps[range].last;
        if (first > cx) {
            flush();
            cx = first;
            const long long k = walk.rowsDown(cx);
            cy = double(radius) - double(k);
            d = walk.decision(cx, k);
        }
        for (;;) {
            column(x + float(cx), y - float(cy), y + float(cy));
            column(x - float(cx), y - float(cy), y + float(cy));
            if (pendingCy != cy) {
                flush();
                pendingCy = cy;
            }
            pendingLast = cx;
            if (d < 0.0) {
                d += 2.0 * double(cx) + 3.0;
            } else {
                d += 2.0 * double(cx) - 2.0 * cy + 1.0;
                cy -= 1.0;
            }
            cx += 1;
            if (!(cy >= double(cx))) {
                done = true;
                break;
            }
            if (cx > stop)
                break;
        }
    }
    flush();
    return ok;
}

bool GFX::PIMPL::polygonFilled(Target& t, const float* xs, const float* ys, int n)
{
    float minY = ys[0], maxY = ys[0];
    for (int i = 1; i < n; ++i) {
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    // Scanlines outside the target would only be drawn to be thrown away.
    const int first = std::max(toInt(minY), toInt(std::floor(t.areaTop())));
    const int last = std::min(toInt(maxY), toInt(std::ceil(t.areaBottom())));
    float crossings[kGFXMaxPolygonVertices + 1];
    bool ok = true;
    for (int row = first; row <= last; ++row) {
        const float scanY = float(row);
        int count = 0;
        for (int i = 0; i < n; ++i) {
            const int previous = i == 0 ? n - 1 : i - 1;
            float xa = xs[previous], ya = ys[previous], xb = xs[i], yb = ys[i];
            if (ya == yb)
                continue;
            if (ya > yb) {
                std::swap(xa, xb);
                std::swap(ya, yb);
            }
            if ((scanY >= ya && scanY < yb) || (scanY == maxY && scanY > ya && scanY <= yb))
                crossings[count++] = (xb - xa) * (scanY - ya) / (yb - ya) + xa;
        }
        std::sort(crossings, crossings + count);
        for (int j = 0; j + 1 < count; j += 2) {
            if (t.touches(crossings[j], scanY, crossings[j + 1], scanY))
                ok = t.line(crossings[j], scanY, crossings[j + 1], scanY) && ok;
        }
    }
    return ok;
}

// --- GFX -----------------------------------------------------------------------------------------

GFX::GFX()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for GFX allocation.");
}

GFX::~GFX() { delete m_priv; }

bool GFX::info(int) { return Internal::writeInterfaceInfo("\n[GFX Interface] Info:\n", "- Nothing to display\n"); }

bool GFX::setPixel(float x, float y, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    return sane(x, y) && t.open(target, { r, g, b, a }, { x, y, x, y }, Target::Strokes::Point)
        && t.done(t.point(x, y));
}

bool GFX::setPixel(float x, float y, Uint32 abgr, int target)
{
    return setPixel(x, y, Uint8(abgr), Uint8(abgr >> 8), Uint8(abgr >> 16), Uint8(abgr >> 24), target);
}

Sint64 GFX::getPixel(float x, float y, int target)
{
    if (targetClass(target) == kImageTargetByte) {
        ImageMgr* images = Internal::imageManager();
        Image* image = images ? images->get(target) : nullptr;
        if (!image)
            return GFX_PIXEL_NO_IMAGE;
        SDL_Surface* surface = image->impl().surface;
        Internal::SurfaceLock lock(surface);
        return lock.locked() ? Internal::getSurfacePixel(x, y, surface) : 0;
    }
    if (target != 0 && targetClass(target) != kScreenTargetByte)
        return 0;
    Screen* screen = Internal::findScreen(target);
    if (!screen)
        return GFX_PIXEL_NO_SCREEN;
    SDL_Surface* frame = screen->getSnapshot();
    if (!frame)
        return 0;
    Uint32 value = 0;
    {
        Internal::SurfaceLock lock(frame);
        if (lock.locked())
            value = Internal::getSurfacePixel(x, y, frame);
    }
    SDL_DestroySurface(frame);
    return value;
}

bool GFX::lineH(float x1, float x2, float y, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    return line(x1, y, x2, y, r, g, b, a, target);
}

bool GFX::lineH(float x1, float x2, float y, Uint32 rgba, int target) { return line(x1, y, x2, y, rgba, target); }

bool GFX::lineV(float x, float y1, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    return line(x, y1, x, y2, r, g, b, a, target);
}

bool GFX::lineV(float x, float y1, float y2, Uint32 rgba, int target) { return line(x, y1, x, y2, rgba, target); }

bool GFX::line(float x1, float y1, float x2, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    return sane(x1, y1, x2, y2) && t.open(target, { r, g, b, a }, cornersExtent(x1, y1, x2, y2), Target::Strokes::Line)
        && t.done(t.line(x1, y1, x2, y2));
}

bool GFX::line(float x1, float y1, float x2, float y2, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return line(x1, y1, x2, y2, c.r, c.g, c.b, c.a, target);
}

bool GFX::rect(float x1, float y1, float x2, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    const Extent shape = cornersExtent(x1, y1, x2, y2);
    return sane(x1, y1, x2, y2) && t.open(target, { r, g, b, a }, shape, Target::Strokes::Outline)
        && t.done(PIMPL::rect(t, x1, y1, x2, y2));
}

bool GFX::rect(float x1, float y1, float x2, float y2, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return rect(x1, y1, x2, y2, c.r, c.g, c.b, c.a, target);
}

bool GFX::rectFilled(float x1, float y1, float x2, float y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    // One row or one column is drawn as a line, never by the renderer's line call (PIMPL::rectFilled):
    // under SDL's line methods 2 and 3 that lights other pixels than the walk.
    Target t;
    return sane(x1, y1, x2, y2) && t.open(target, { r, g, b, a }, cornersExtent(x1, y1, x2, y2), Target::Strokes::Rect)
        && t.done(PIMPL::rectFilled(t, x1, y1, x2, y2));
}

bool GFX::rectFilled(float x1, float y1, float x2, float y2, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return rectFilled(x1, y1, x2, y2, c.r, c.g, c.b, c.a, target);
}

bool GFX::rectRound(
    float x1, float y1, float x2, float y2, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    const Extent shape = cornersExtent(x1, y1, x2, y2);
    return sane(x1, y1, x2, y2, radius) && t.open(target, { r, g, b, a }, shape, Target::Strokes::Curve)
        && t.done(PIMPL::rectRound(t, x1, y1, x2, y2, radius));
}

bool GFX::rectRound(float x1, float y1, float x2, float y2, float radius, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return rectRound(x1, y1, x2, y2, radius, c.r, c.g, c.b, c.a, target);
}

bool GFX::rectFilledRound(
    float x1, float y1, float x2, float y2, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    const Extent shape = cornersExtent(x1, y1, x2, y2);
    return sane(x1, y1, x2, y2, radius) && t.open(target, { r, g, b, a }, shape)
        && t.done(PIMPL::rectFilledRound(t, x1, y1, x2, y2, radius));
}

bool GFX::rectFilledRound(float x1, float y1, float x2, float y2, float radius, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return rectFilledRound(x1, y1, x2, y2, radius, c.r, c.g, c.b, c.a, target);
}

bool GFX::arc(float x, float y, float radius, float start, float end, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    const Extent shape = radiiExtent(x, y, radius, radius);
    return sane(x, y, radius) && std::isfinite(start) && std::isfinite(end) && radius >= 0.0f
        && t.open(target, { r, g, b, a }, shape, Target::Strokes::Curve) && t.done(PIMPL::arc(t, x, y, radius, start, end));
}

bool GFX::arc(float x, float y, float radius, float start, float end, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return arc(x, y, radius, start, end, c.r, c.g, c.b, c.a, target);
}

bool GFX::circle(float x, float y, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    return ellipse(x, y, radius, radius, r, g, b, a, target);
}

bool GFX::circle(float x, float y, float radius, Uint32 rgba, int target)
{
    return ellipse(x, y, radius, radius, rgba, target);
}

bool GFX::circleFilled(float x, float y, float radius, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    const Extent shape = radiiExtent(x, y, radius, radius);
    return sane(x, y, radius) && radius >= 0.0f && t.open(target, { r, g, b, a }, shape)
        && t.done(PIMPL::circleFilled(t, x, y, radius));
}

bool GFX::circleFilled(float x, float y, float radius, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return circleFilled(x, y, radius, c.r, c.g, c.b, c.a, target);
}

bool GFX::ellipse(float x, float y, float rx, float ry, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    const Extent shape = radiiExtent(x, y, rx, ry);
    return sane(x, y, rx, ry) && rx >= 0.0f && ry >= 0.0f && t.open(target, { r, g, b, a }, shape, Target::Strokes::Curve)
        && t.done(PIMPL::ellipse(t, x, y, rx, ry));
}

bool GFX::ellipse(float x, float y, float rx, float ry, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return ellipse(x, y, rx, ry, c.r, c.g, c.b, c.a, target);
}

bool GFX::ellipseFilled(float x, float y, float rx, float ry, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    Target t;
    const Extent shape = radiiExtent(x, y, rx, ry);
    if (!sane(x, y, rx, ry) || rx < 0.0f || ry < 0.0f || !t.open(target, { r, g, b, a }, shape))
        return false;
    if (rx == 0.0f || ry == 0.0f)
        return t.done(PIMPL::ellipse(t, x, y, rx, ry));
    if (!t.isScreen())
        return t.done(PIMPL::ellipseFilledImage(t, x, y, rx, ry));
    // One line per row, from the rows that can show to the last of them.
    const int firstRow = std::max(0, toInt(std::ceil(t.areaTop() - y + ry)));
    const int lastRow = std::min(toInt(2.0f * ry), toInt(std::floor(t.areaBottom() - y + ry)));
    for (int row = firstRow; row <= lastRow; ++row) {
        const float dy = -ry + float(row);
        const float v = dy * dy / (ry * ry);
        if (1.0f - v >= 0.0f) {
            const float w = SDL_sqrtf(1.0f - v);
            t.screenRow(x - w * rx, x + w * rx, y + dy);
        }
    }
    return t.done(true);
}

bool GFX::ellipseFilled(float x, float y, float rx, float ry, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return ellipseFilled(x, y, rx, ry, c.r, c.g, c.b, c.a, target);
}

bool GFX::polygon(const float* xs, const float* ys, int n, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    if (!xs || !ys || n < 3 || n > kGFXMaxPolygonVertices)
        return false;
    SDL_FPoint points[kGFXMaxPolygonVertices + 1];
    for (int i = 0; i < n; ++i) {
        if (!sane(xs[i], ys[i]))
            return false;
        points[i] = { xs[i], ys[i] };
    }
    points[n] = points[0];
    bool cheap = true;
    for (int i = 0; i < n && cheap; ++i)
        cheap = walkedCheaply(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
    Target t;
    const Extent shape = verticesExtent(xs, ys, n);
    return t.open(target, { r, g, b, a }, shape, cheap ? Target::Strokes::Outline : Target::Strokes::Many)
        && t.done(t.lines(points, n + 1));
}

bool GFX::polygon(const float* xs, const float* ys, int n, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return polygon(xs, ys, n, c.r, c.g, c.b, c.a, target);
}

bool GFX::polygonFilled(const float* xs, const float* ys, int n, Uint8 r, Uint8 g, Uint8 b, Uint8 a, int target)
{
    if (!xs || !ys || n < 3 || n > kGFXMaxPolygonVertices)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!sane(xs[i], ys[i]))
            return false;
    }
    Target t;
    const Extent shape = verticesExtent(xs, ys, n);
    return t.open(target, { r, g, b, a }, shape) && t.done(PIMPL::polygonFilled(t, xs, ys, n));
}

bool GFX::polygonFilled(const float* xs, const float* ys, int n, Uint32 rgba, int target)
{
    const Colour c = unpackRGBA(rgba);
    return polygonFilled(xs, ys, n, c.r, c.g, c.b, c.a, target);
}

bool GFX::setSurfacePixel(float x, float y, Uint32 pixel, SDL_Surface* surface)
{
    return Internal::setSurfacePixel(x, y, pixel, surface);
}

Uint32 GFX::getSurfacePixel(float x, float y, SDL_Surface* surface) const
{
    return Internal::getSurfacePixel(x, y, surface);
}

} // namespace Tolvanex
