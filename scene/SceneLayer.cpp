// The layer base and the image layer.
#include "scene/ScenePrivate.h"

#include "Image.h"
#include "Main.h"

#include <cmath>

namespace Tolvanex {

namespace {
constexpr const char* kTextImageLayerNoMemory = "Out of memory for SceneLayerImage allocation.";
constexpr const char* kTextLayerNoMemory = "Out of memory for SceneLayer allocation.";
// Upper bound on the pieces `loopCount` may add on one axis, so a tiny image or a huge view cannot
// make the draw loop run without limit.
constexpr int kMaxImagePieces = 8191; // columns (rows) of one looped image layer draw
// Returned by `render` when there is no drawable image; a scroll that leaves the image out of view
// returns 0 instead.
constexpr int kNothingToDraw = -1;

// Returns null when there is no `Main` instance, no image manager, or the id is zero or negative,
// so `get` is only asked for positive ids.
Image* findImage(int id)
{
    Main* main = Main::Instance();
    ImageMgr* images = main ? main->IImageMgr() : nullptr;
    return images && id > 0 ? images->get(id) : nullptr;
}

// Only a `pixelSnap` of exactly 1 floors the value (3.7 becomes 3); any other value leaves it
// untouched.
float snapped(float v, int pixelSnap) { return pixelSnap == 1 ? std::floor(v) : v; }

// Pieces of one axis of a looped image: at least `count` (never fewer than the first estimate), more
// while they end before the far side of the view; the first piece is `first` wide, the others `full`.
int loopCount(int count, float start, float first, float full, float viewSize, int pixelSnap)
{
    // The first loop replays the ends of the estimated pieces with the same snapping as the draw
    // loop in `render`, so both agree on where each piece ends.
    float end = snapped(start, pixelSnap) + first;
    for (int i = 1; i < count; ++i)
        end = snapped(end, pixelSnap) + full;
    while (end < start + viewSize && count < kMaxImagePieces) {
        end = snapped(end, pixelSnap) + full;
        ++count;
    }
    return count;
}
} // namespace

void SceneLayer::PIMPL::reset() { *this = PIMPL(string()); }

SceneLayer::SceneLayer(const string& name)
    : m_priv(new (std::nothrow) PIMPL(name))
{
    if (!m_priv)
        Internal::fatalError(kTextLayerNoMemory);
}

SceneLayer::~SceneLayer() { delete m_priv; }

float SceneLayer::getTotalWidth() const { return m_priv->totalWidth; }

float SceneLayer::getTotalHeight() const { return m_priv->totalHeight; }

SceneLayerImage::SceneLayerImage(const string& name)
    : SceneLayer(name)
    , m_image(new (std::nothrow) PIMPL_Image)
{
    if (!m_image)
        Internal::fatalError(kTextImageLayerNoMemory);
}

// The image is closed only when the id is positive and the manager still knows it; a layer that
// never got an image closes nothing.
SceneLayerImage::~SceneLayerImage()
{
    if (m_image->imageId > 0 && findImage(m_image->imageId))
        Main::Instance()->IImageMgr()->close(m_image->imageId);
    delete m_image;
}

// Only runs the update callback; the image layer itself has no per-frame state.
int SceneLayerImage::update(Scene*, SceneLayerContext& ctx)
{
    if (m_onUpdate)
        m_onUpdate(ctx);
    return 0;
}

// An id of 0 means no image; otherwise the size cached by `setImage` is reported, not the image's
// current size.
float SceneLayerImage::getTotalWidth() const { return m_image->imageId == 0 ? 0.0f : float(m_image->imageWidth); }

float SceneLayerImage::getTotalHeight() const { return m_image->imageId == 0 ? 0.0f : float(m_image->imageHeight); }

int SceneLayerImage::getImageID() const { return m_image->imageId; }

// On failure the layer keeps its previous id and size. Width and height are read once here and
// cached for `getTotalWidth`/`getTotalHeight`.
bool SceneLayerImage::setImage(int imageId)
{
    Image* image = findImage(imageId);
    if (!image || !image->getSurface())
        return false;
    m_image->imageId = imageId;
    m_image->imageWidth = image->getWidth();
    m_image->imageHeight = image->getHeight();
    return true;
}

void SceneLayerImage::getSource(string& fileName, string& archive, string& path, eSceneStorageMode& mode) const
{
    fileName = m_image->fileName;
    archive = m_image->archive;
    path = m_image->path;
    mode = m_image->storageMode;
}

// Only records where the image comes from; it loads nothing and leaves the image id and cached
// size as they are.
void SceneLayerImage::setSource(
    const string& fileName, const string& archive, const string& path, eSceneStorageMode mode)
{
    m_image->fileName = fileName;
    m_image->archive = archive;
    m_image->path = path;
    m_image->storageMode = mode;
}

int SceneLayerImage::render(Scene*, SceneLayerContext& ctx)
{
    Image* image = findImage(m_image->imageId);
    if (!image || !image->getSurface() || image->getWidth() <= 0 || image->getHeight() <= 0)
        return kNothingToDraw;
    const float w = float(image->getWidth());
    const float h = float(image->getHeight());
    const SDL_Rect& view = ctx.viewport;
    const int features = impl().features;

    // First estimate of the pieces: an image at least as wide as the view needs two (the cut first
    // piece plus the next), otherwise one more than fits, e.g. w 100 and view 250 gives ceil(2.5)
    // + 1 = 4.
    int columns = 1;
    if (features & SLF_LOOPX)
        columns = w >= float(view.w) ? 2 : int(std::ceil(float(view.w) / w)) + 1;
    int rows = 1;
    if (features & SLF_LOOPY)
        rows = h >= float(view.h) ? 2 : int(std::ceil(float(view.h) / h)) + 1;

    // The alpha is pushed to the image only when it differs from the image's current value.
    if (ctx.alpha != image->getAlphaMod())
        image->setAlphaMod(ctx.alpha);

    // Source offset into the image and destination offset into the view, per axis. Without looping
    // the image sits at world 0: a scroll past its far edge leaves nothing to draw.
    auto axis = [](float pos, float size, int count, float& src, float& dst) {
        // `fmod` keeps the sign of `pos`: for pos -30 and size 100, looping adds size to start 70
        // px into the image, while a single piece starts at source 0 and is placed 30 px into the
        // view.
        src = std::fmod(pos, size);
        dst = 0;
        if (pos < 0) {
            if (count == 1) {
                src = 0;
                dst = -pos;
            } else {
                src += size;
            }
        } else if (count == 1 && pos >= size) {
            return false;
        }
        return true;
    };
    float sx, dx, sy, dy;
    // A scroll that leaves the image out of view returns 0 before the render callback, so that
    // callback is not run for such a frame.
    if (!axis(ctx.x, w, columns, sx, dx) || !axis(ctx.y, h, rows, sy, dy))
        return 0;

    const float x0 = snapped(float(view.x) + dx, ctx.pixelSnap);
    const float y0 = snapped(float(view.y) + dy, ctx.pixelSnap);
    // `loopCount` may raise the estimate once the snapped start and the cut first piece are known.
    if (columns > 1)
        columns = loopCount(columns, x0, w - sx, w, float(view.w), ctx.pixelSnap);
    if (rows > 1)
        rows = loopCount(rows, y0, h - sy, h, float(view.h), ctx.pixelSnap);

    float y = y0;
    for (int r = 0; r < rows; ++r) {
        // Only the first row and column start part-way into the image; every later piece draws the
        // image from its edge.
        const float srcY = r == 0 ? sy : 0.0f;
        float x = x0;
        for (int c = 0; c < columns; ++c) {
            const float srcX = c == 0 ? sx : 0.0f;
            SDL_FRect src = { srcX, srcY, w - srcX, h - srcY };
            SDL_FRect dst = { snapped(x, ctx.pixelSnap), snapped(y, ctx.pixelSnap), src.w, src.h };
            image->render(ctx.screenId, &src, &dst);
            // The next column starts where the snapped piece ended, so pieces abut without gaps or
            // overlap.
            x = dst.x + src.w;
        }
        // Rows advance the same way `loopCount` computes them, so the refined row count covers
        // exactly what is drawn.
        y = snapped(y, ctx.pixelSnap) + (h - srcY);
    }
    if (m_onRender)
        m_onRender(ctx);
    return 0;
}

} // namespace Tolvanex
