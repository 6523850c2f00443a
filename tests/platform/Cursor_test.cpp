/*
 * Tests SDL3 mouse cursors on the offscreen video that the VideoTest fixture starts. System,
 * colour and monochrome cursors are created, set and destroyed, and the default cursor is followed
 * through a video restart. The sdl3 helpers are also checked: one maps SDL3 system cursor ids onto
 * SDL2's, and one draws those SDL2 cursors as images. PlatformCursor opens one window per test
 * after VideoTest's setup and closes it before its teardown. The map and drawing tests are plain
 * TESTs that start no video.
 */
#include "VideoFixture.h"

#include "sdl3/CursorShapes.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_mouse.h>

#include <string>
#include <vector>

namespace {

using namespace TvzTest;

class PlatformCursor : public VideoTest
{
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        window = SDL_CreateWindow("cursor", 32, 32, 0);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // Reverse of SetUp: the window is closed before the fixture's own teardown runs.
        SDL_DestroyWindow(window);
        VideoTest::TearDown();
    }
    SDL_Window* window = nullptr;
};

TEST_F(PlatformCursor, EverySystemCursorCanBeMadeAndSet)
{
    // Each SDL3 system cursor id in turn is created, made current and destroyed.
    for (int id = 0; id < SDL_SYSTEM_CURSOR_COUNT; ++id) {
        SCOPED_TRACE(id);
        SDL_Cursor* cursor = SDL_CreateSystemCursor(SDL_SystemCursor(id));
        ASSERT_NE(cursor, nullptr) << SDL_GetError();
        ASSERT_TRUE(SDL_SetCursor(cursor));
        EXPECT_EQ(SDL_GetCursor(), cursor);
        SDL_DestroyCursor(cursor);
        // Destroying the current cursor leaves some other cursor current, never the freed one.
        EXPECT_NE(SDL_GetCursor(), cursor);
    }
    // The count itself is not a valid id, so creation fails.
    EXPECT_EQ(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_COUNT), nullptr);
}

TEST(PlatformCursorMap, EdgeResizesFallBackToTheTwoWayArrowOfTheirDirection)
{
    // SDL2's ids: 5 size NW-SE, 6 size NE-SW, 7 size W-E, 8 size N-S
    struct Case {
        SDL_SystemCursor id;
        int sdl2;
    };
    // Each corner resize shares the two-way arrow of its diagonal, and each edge resize the arrow
    // of its axis, e.g. both NW and SE give 5.
    const Case cases[] = {
        {SDL_SYSTEM_CURSOR_DEFAULT, 0},
        {SDL_SYSTEM_CURSOR_POINTER, 11},
        {SDL_SYSTEM_CURSOR_NW_RESIZE, 5},
        {SDL_SYSTEM_CURSOR_SE_RESIZE, 5},
        {SDL_SYSTEM_CURSOR_NE_RESIZE, 6},
        {SDL_SYSTEM_CURSOR_SW_RESIZE, 6},
        {SDL_SYSTEM_CURSOR_E_RESIZE, 7},
        {SDL_SYSTEM_CURSOR_W_RESIZE, 7},
        {SDL_SYSTEM_CURSOR_N_RESIZE, 8},
        {SDL_SYSTEM_CURSOR_S_RESIZE, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdl3::sdl2SystemCursorFor(c.id), c.sdl2) << "cursor " << int(c.id);
    // Every SDL3 id, not only the listed ones, must map into the SDL2 id range.
    for (int id = 0; id < SDL_SYSTEM_CURSOR_COUNT; ++id) {
        const int mapped = sdl3::sdl2SystemCursorFor(id);
        EXPECT_TRUE(mapped >= 0 && mapped < sdl3::kSdl2SystemCursorCount) << id;
    }
    // An id out of range gives -1.
    EXPECT_EQ(sdl3::sdl2SystemCursorFor(SDL_SYSTEM_CURSOR_COUNT), -1);
}

TEST(PlatformCursorMap, DrawnSystemCursorsAreDistinctOutlinedShapes)
{
    std::vector<std::string> drawings;
    for (int id = 0; id < sdl3::kSdl2SystemCursorCount; ++id) {
        SCOPED_TRACE(id);
        int hotX = -1, hotY = -1;
        SDL_Surface* image = sdl3::drawSystemCursor(id, &hotX, &hotY);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->format, SDL_PIXELFORMAT_ARGB8888);
        // The hot spot must lie inside the image and on a pixel that is not fully transparent.
        ASSERT_TRUE(hotX >= 0 && hotX < image->w && hotY >= 0 && hotY < image->h);
        EXPECT_GT(pixelAt(image, hotX, hotY).a, 0) << "the hot spot lies on the shape";
        // Counts exact white pixels, exact black pixels and fully transparent ones; each drawing
        // needs enough of all three.
        int white = 0, black = 0, clear = 0;
        for (int y = 0; y < image->h; ++y) {
            for (int x = 0; x < image->w; ++x) {
                const Rgba c = pixelAt(image, x, y);
                white += c == kWhite;
                black += c == kBlack;
                clear += c.a == 0;
            }
        }
        EXPECT_GT(white, 10);
        EXPECT_GT(black, 10);
        EXPECT_GT(clear, 100);
        if (id != 4)  // the busy arrow is drawn as the arrow
            drawings.emplace_back(static_cast<const char*>(image->pixels), size_t(image->pitch) * size_t(image->h));
        SDL_DestroySurface(image);
    }
    // Every pair of kept drawings must differ in at least one byte.
    for (size_t i = 0; i < drawings.size(); ++i) {
        for (size_t j = i + 1; j < drawings.size(); ++j)
            EXPECT_NE(drawings[i], drawings[j]) << i << " and " << j;
    }
    // Id 12 gets no drawing, even when both hot-spot outputs are null.
    EXPECT_EQ(sdl3::drawSystemCursor(12, nullptr, nullptr), nullptr);
}

TEST_F(PlatformCursor, ColourCursorsComeFromSurfaces)
{
    SDL_Surface* image = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(image, nullptr);
    SDL_FillSurfaceRect(image, nullptr, 0xFFFF0000u);
    SDL_Cursor* cursor = SDL_CreateColorCursor(image, 3, 4);
    ASSERT_NE(cursor, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetCursor(cursor));
    EXPECT_EQ(SDL_GetCursor(), cursor);
    EXPECT_TRUE(SDL_SetCursor(nullptr));  // redraws, keeps the cursor
    EXPECT_EQ(SDL_GetCursor(), cursor);
    SDL_DestroyCursor(cursor);

    SDL_ClearError();
    // In an 8-pixel-wide image x may run from 0 to 7, so 8 lies outside.
    EXPECT_EQ(SDL_CreateColorCursor(image, 8, 0), nullptr);  // hot spot outside
    EXPECT_STRNE(SDL_GetError(), "");
    // A null surface is refused.
    EXPECT_EQ(SDL_CreateColorCursor(nullptr, 0, 0), nullptr);
    SDL_DestroySurface(image);
}

// The offscreen driver has no cursors of its own; SDL3 still hands out cursor objects there.
TEST_F(PlatformCursor, MonochromeAndDefaultCursorsExistWithoutDriverCursors)
{
    // A 16x16 monochrome cursor uses one bit per pixel, so two bytes per row over sixteen rows: 32
    // bytes each for data and mask.
    Uint8 data[2 * 16] = {};
    Uint8 mask[2 * 16] = {};
    for (int i = 0; i < 32; ++i) {
        // Multiplying by 37 gives each byte a different bit pattern; the mask sets the high four
        // bits of every byte.
        data[i] = Uint8(i * 37);
        mask[i] = 0xF0;
    }
    // Hot spot (15, 15) is the last pixel still inside a 16x16 image.
    SDL_Cursor* cursor = SDL_CreateCursor(data, mask, 16, 16, 15, 15);
    ASSERT_NE(cursor, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetCursor(cursor));
    EXPECT_EQ(SDL_GetCursor(), cursor);
    SDL_DestroyCursor(cursor);

    SDL_ClearError();
    EXPECT_EQ(SDL_CreateCursor(data, mask, 16, 16, 16, 0), nullptr); // hot spot outside
    EXPECT_STREQ(SDL_GetError(), "Cursor hot spot doesn't lie within cursor");

    SDL_Cursor* standard = SDL_GetDefaultCursor();
    ASSERT_NE(standard, nullptr) << SDL_GetError();
    // The default cursor is a single object, returned by every call.
    EXPECT_EQ(SDL_GetDefaultCursor(), standard);
    ASSERT_TRUE(SDL_SetCursor(standard));
    EXPECT_EQ(SDL_GetCursor(), standard);
    SDL_DestroyCursor(standard); // SDL owns it: nothing happens
    EXPECT_EQ(SDL_GetDefaultCursor(), standard);
}

// SDL3 shows its default cursor from the start of video on, and again once the cursor set is destroyed;
// without video there is no cursor, and a new start begins on the default again.
TEST_F(VideoTest, TheDefaultCursorIsCurrentUntilAnotherIsSet)
{
    SDL_Cursor* standard = SDL_GetDefaultCursor();
    ASSERT_NE(standard, nullptr) << SDL_GetError();
    EXPECT_EQ(SDL_GetCursor(), standard);
    SDL_Cursor* cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    ASSERT_NE(cross, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetCursor(cross));
    EXPECT_EQ(SDL_GetCursor(), cross);
    SDL_DestroyCursor(cross);
    // Destroying the current cursor falls back to the default.
    EXPECT_EQ(SDL_GetCursor(), standard);

    SDL_Cursor* hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_POINTER);
    ASSERT_NE(hand, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetCursor(hand));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(SDL_GetCursor(), nullptr);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    // After video restarts, the cursor set before the quit is not current; the new default is.
    EXPECT_NE(SDL_GetCursor(), hand);
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    EXPECT_NE(SDL_GetCursor(), nullptr);
    SDL_DestroyCursor(hand);
}

TEST_F(PlatformCursor, ShowAndHideReportSuccessAndState)
{
    ASSERT_TRUE(SDL_HideCursor());
    EXPECT_FALSE(SDL_CursorVisible());
    ASSERT_TRUE(SDL_ShowCursor());
    EXPECT_TRUE(SDL_CursorVisible());
}

} // namespace
