// Image layers: drawn once or repeated, scrolled by the layer position, read back from the screen.
#include "Scene.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"

using namespace Tolvanex;
using namespace TvzTest;

namespace {

constexpr int kImageWidth = 10;
constexpr int kImageHeight = 6;

// Column i of the picture is (20 * i, 100, 0): a pixel read back names the image column it shows.
SDL_Surface* makeColumns()
{
    SDL_Surface* s = SDL_CreateSurface(kImageWidth, kImageHeight, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
            SDL_WriteSurfacePixel(s, x, y, Uint8(20 * x), 100, 0, 255);
    return s;
}

int columnShown(const RGB& c) { return c.g == 100 && c.b == 0 && c.r % 20 == 0 ? c.r / 20 : -1; }

class SceneLayerImageTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Image* image = imageFrom(makeColumns(), "columns");
        ASSERT_NE(image, nullptr);
        imageId = int(image->getID());
    }
    // One pass of the layer on a cleared screen, the context as a scene would build it.
    int draw(SceneLayerImage& layer, float x, float y, int features)
    {
        layer.impl().features = features;
        SceneLayerContext ctx {};
        ctx.viewport = { 4, 2, 32, 20 };
        ctx.x = ctx.originX = x;
        ctx.y = ctx.originY = y;
        ctx.alpha = 255;
        ctx.screenId = 0;
        screen->clear(0, 0, 0, 255);
        return layer.render(nullptr, ctx);
    }

    int imageId = 0;
};

TEST_F(SceneLayerImageTest, RepeatedAndSingleImagesScroll)
{
    SceneLayerImage layer("sky");
    ASSERT_TRUE(layer.setImage(imageId));
    EXPECT_EQ(layer.getTotalWidth(), 10.0f);

    struct Case {
        const char* label;
        float x;
        int features;
    };
    const Case cases[] = {
        { "looped at 3", 3, SLF_LOOPX },
        { "looped at -12", -12, SLF_LOOPX },
        { "looped at 27.0", 27, SLF_LOOPX | SLF_LOOPY },
        { "single at 0", 0, 0 },
        { "single at 4", 4, 0 },
        { "single at -5", -5, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(draw(layer, c.x, 0, c.features), 0);
        SDL_Surface* frame = screen->getSnapshot();
        ASSERT_NE(frame, nullptr);
        for (int sx = 4; sx < 4 + 32; ++sx) {
            const int world = sx - 4 + int(c.x);
            int expected = -1;
            if (c.features & SLF_LOOPX)
                expected = ((world % kImageWidth) + kImageWidth) % kImageWidth;
            else if (world >= 0 && world < kImageWidth)
                expected = world;
            const RGB shown = pixelAt(frame, sx, 3);
            if (expected < 0)
                EXPECT_EQ(shown, kBlack) << "x " << sx;
            else
                EXPECT_EQ(columnShown(shown), expected) << "x " << sx << " shows " << shown;
        }
        SDL_DestroySurface(frame);
    }
}

TEST_F(SceneLayerImageTest, NothingToDraw)
{
    SceneLayerImage layer("none");
    EXPECT_EQ(draw(layer, 0, 0, 0), -1);
    EXPECT_FALSE(layer.setImage(0x10000099));
    EXPECT_EQ(layer.getImageID(), 0);

    static int calls = 0;
    calls = 0;
    layer.setOnRenderCallback([](const SceneLayerContext&) { ++calls; });
    ASSERT_TRUE(layer.setImage(imageId));
    // Scrolled past the image's far edge without looping: drawn nothing, no callback, no failure
    EXPECT_EQ(draw(layer, 10, 0, 0), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(screenPixel(screen, 4, 3), kBlack);
    EXPECT_EQ(draw(layer, 9, 0, 0), 0);
    EXPECT_EQ(calls, 1);

    // The layer's alpha stays on the image afterwards
    SceneLayerContext ctx {};
    ctx.viewport = { 0, 0, 32, 20 };
    ctx.alpha = 77;
    EXPECT_EQ(layer.render(nullptr, ctx), 0);
    EXPECT_EQ(images().get(imageId)->getAlphaMod(), 77);

    // An image closed elsewhere leaves the layer with nothing to draw
    images().close(imageId);
    EXPECT_EQ(draw(layer, 0, 0, 0), -1);
}

TEST_F(SceneLayerImageTest, TheLayerClosesItsImage)
{
    auto* layer = new SceneLayerImage("owned");
    ASSERT_TRUE(layer->setImage(imageId));
    layer->setSource("sky.png", "", "maps", SSM_DISK);
    string file, archive, path;
    eSceneStorageMode mode = SSM_INTERNAL;
    layer->getSource(file, archive, path, mode);
    EXPECT_EQ(file, "sky.png");
    EXPECT_EQ(path, "maps");
    EXPECT_EQ(mode, SSM_DISK);
    delete layer;
    EXPECT_EQ(images().get(imageId), nullptr);
}

} // namespace
