/*
 * Checks the SDL3 calls the engine relies on. It covers property sets and how their values convert
 * and expire, hint priorities, integer and float rectangle tests, display queries and window
 * creation from properties. It also covers fullscreen sizing and the restored windowed size,
 * window surfaces and icons, and how null or destroyed windows are refused. The PlatformVideo
 * tests run on VideoTest and destroy every window they create, so a window id checked afterwards
 * resolves to null. The last test runs without the fixture and shuts the video subsystem down
 * itself.
 */
#include "VideoFixture.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_video.h>

#include <cstring>
#include <utility>

namespace {

using namespace TvzTest;

// Each getter's default differs from the stored value, so a returned default shows a miss. The
// float 1.5 read as a number gives 1.
TEST(PlatformProperties, ValuesConvertBetweenTypesAndVanishWithTheirSet)
{
    const SDL_PropertiesID props = SDL_CreateProperties();
    // Zero is never a valid set id; the end of the test checks that writes to it are refused.
    ASSERT_NE(props, 0u);
    ASSERT_TRUE(SDL_SetStringProperty(props, "title", "Tolvanex"));
    ASSERT_TRUE(SDL_SetNumberProperty(props, "width", 640));
    ASSERT_TRUE(SDL_SetFloatProperty(props, "ratio", 1.5f));
    ASSERT_TRUE(SDL_SetBooleanProperty(props, "hidden", true));
    int marker = 0;
    // The set stores the address of marker, and the getter must hand back that same address.
    ASSERT_TRUE(SDL_SetPointerProperty(props, "owner", &marker));

    EXPECT_STREQ(SDL_GetStringProperty(props, "title", ""), "Tolvanex");
    EXPECT_EQ(SDL_GetNumberProperty(props, "width", 0), 640);
    // 1.5 is exact in binary floating point, so EXPECT_EQ can compare it directly.
    EXPECT_EQ(SDL_GetFloatProperty(props, "ratio", 0.0f), 1.5f);
    EXPECT_TRUE(SDL_GetBooleanProperty(props, "hidden", false));
    EXPECT_EQ(SDL_GetPointerProperty(props, "owner", nullptr), &marker);
    EXPECT_EQ(SDL_GetPropertyType(props, "width"), SDL_PROPERTY_TYPE_NUMBER);
    // conversions SDL3 makes, and defaults for absent names or unconvertible types
    EXPECT_EQ(SDL_GetNumberProperty(props, "ratio", 0), 1);
    // The number 640 reads as 640.0f here and as the string "640" next.
    EXPECT_EQ(SDL_GetFloatProperty(props, "width", 0.0f), 640.0f);
    EXPECT_STREQ(SDL_GetStringProperty(props, "width", ""), "640");
    EXPECT_EQ(SDL_GetNumberProperty(props, "missing", -7), -7);
    // A string property is not turned into a pointer, so the non-null default &marker comes back
    // and shows the miss.
    EXPECT_EQ(SDL_GetPointerProperty(props, "title", &marker), &marker);

    ASSERT_TRUE(SDL_SetStringProperty(props, "title", nullptr));  // removes it
    EXPECT_FALSE(SDL_HasProperty(props, "title"));
    // Once destroyed, the id is dead: reads return the caller's default 3 and writes fail, even
    // for a name the set held.
    SDL_DestroyProperties(props);
    EXPECT_EQ(SDL_GetNumberProperty(props, "width", 3), 3);
    EXPECT_FALSE(SDL_SetNumberProperty(props, "width", 1));  // a destroyed set takes nothing
    EXPECT_NE(SDL_CreateProperties(), props);  // ids are not reused
    // Id 0 names no set, so writes to it fail.
    EXPECT_FALSE(SDL_SetNumberProperty(0, "x", 1));
}

// SDL_SetHint sets at normal priority, so it cannot replace a value set with SDL_HINT_OVERRIDE;
// only SDL_ResetHint lifts the override. Hints are process wide, so each hint touched here is
// reset before the test ends.
TEST(PlatformHints, PriorityDecidesAndSdl3NamesReachSdl2)
{
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_RENDER_VSYNC, "1", SDL_HINT_OVERRIDE));
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_VSYNC), "1");
    EXPECT_FALSE(SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0"));  // a lower priority is refused
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_VSYNC), "1");
    EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_RENDER_VSYNC, false));
    // Resetting drops the override, after which the normal-priority set of "0" is accepted.
    ASSERT_TRUE(SDL_ResetHint(SDL_HINT_RENDER_VSYNC));
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0"));
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_VSYNC), "0");
    SDL_ResetHint(SDL_HINT_RENDER_VSYNC);

    // The audio driver hint is checked the same way, with the "dummy" driver name.
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIO_DRIVER), "dummy");
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    // A null hint name is refused.
    EXPECT_FALSE(SDL_SetHint(nullptr, "1"));
}

// Integer rectangles stop short of x + w: a point at x 10 lies outside {0, 0, 10, 10}. The overlap
// of a and b runs from max(0, 5) = 5 to min(10, 15) = 10 on each axis, giving {5, 5, 5, 5}. far
// starts at 20, past a's end at 10.
TEST(PlatformRect, IntersectionsAndPoints)
{
    const SDL_Rect a{0, 0, 10, 10}, b{5, 5, 10, 10}, far{20, 20, 2, 2};
    SDL_Rect result{};
    EXPECT_TRUE(SDL_HasRectIntersection(&a, &b));
    ASSERT_TRUE(SDL_GetRectIntersection(&a, &b, &result));
    // The cast binds the temporary to a const reference so that its address can be taken.
    EXPECT_TRUE(SDL_RectsEqual(&result, &(const SDL_Rect&)SDL_Rect{5, 5, 5, 5}));
    EXPECT_FALSE(SDL_HasRectIntersection(&a, &far));
    EXPECT_FALSE(SDL_GetRectIntersection(&a, &far, &result));
    const SDL_Point inside{9, 9}, edge{10, 9};
    EXPECT_TRUE(SDL_PointInRect(&inside, &a));
    EXPECT_FALSE(SDL_PointInRect(&edge, &a));

    const SDL_FRect fa{0, 0, 1.5f, 1.5f}, fb{1.0f, 1.0f, 2, 2};
    SDL_FRect fresult{};
    // fa spans 0 to 1.5 and fb spans 1 to 3, so the overlap is 1.5 - 1 = 0.5 wide.
    ASSERT_TRUE(SDL_GetRectIntersectionFloat(&fa, &fb, &fresult));
    EXPECT_FLOAT_EQ(fresult.w, 0.5f);
    EXPECT_TRUE(SDL_HasRectIntersectionFloat(&fa, &fb));
    const SDL_FPoint onEdge{1.5f, 0.5f};
    // Unlike the integer test, the float test counts the right edge: x 1.5 equals fa.x + fa.w and
    // is inside.
    EXPECT_TRUE(SDL_PointInRectFloat(&onEdge, &fa));
    // A null rectangle counts as empty, and a null input makes the intersection fail.
    EXPECT_TRUE(SDL_RectEmptyFloat(nullptr));
    EXPECT_FALSE(SDL_GetRectIntersection(nullptr, &a, &result));
}

// Adds nothing to VideoTest; it gives the display and window tests their own suite name.
class PlatformVideo : public VideoTest
{
};

TEST_F(PlatformVideo, DisplaysAreListedWithModes)
{
    int count = 0;
    SDL_DisplayID* displays = SDL_GetDisplays(&count);
    ASSERT_NE(displays, nullptr) << SDL_GetError();
    ASSERT_GE(count, 1);
    // The returned array ends with a 0 entry at index count, after the count valid ids.
    EXPECT_EQ(displays[count], 0u);
    EXPECT_EQ(SDL_GetPrimaryDisplay(), displays[0]);
    const SDL_DisplayID primary = displays[0];
    // The array belongs to the caller and is released with SDL_free, so the primary id is copied
    // out first.
    SDL_free(displays);

    EXPECT_NE(SDL_GetDisplayName(primary), nullptr);
    SDL_Rect bounds{};
    ASSERT_TRUE(SDL_GetDisplayBounds(primary, &bounds));
    EXPECT_GT(bounds.w, 0);
    const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(primary);
    ASSERT_NE(desktop, nullptr);
    // The desktop mode describes the same display as its bounds, so the widths agree.
    EXPECT_EQ(desktop->w, bounds.w);
    EXPECT_EQ(desktop->displayID, primary);

    SDL_DisplayMode mode{};
    // A refresh rate of 0 and false for high-density modes ask for the closest mode of at least
    // 320 x 200, at any rate.
    ASSERT_TRUE(SDL_GetClosestFullscreenDisplayMode(primary, 320, 200, 0.0f, false, &mode)) << SDL_GetError();
    EXPECT_GE(mode.w, 320);
    EXPECT_GE(mode.h, 200);
    // No mode is 100000 pixels wide, so the call fails and leaves mode zeroed, as the width check
    // shows.
    EXPECT_FALSE(SDL_GetClosestFullscreenDisplayMode(primary, 100000, 100000, 0.0f, false, &mode));
    EXPECT_EQ(mode.w, 0);

    // Display 0 is never valid, and primary + 100 is taken to name no display.
    EXPECT_EQ(SDL_GetDisplayName(0), nullptr);
    EXPECT_FALSE(SDL_GetDisplayBounds(primary + 100, &bounds));
}

// Hidden and borderless come from the flags number, and resizable comes from the boolean. The
// properties are destroyed right after creation, yet the title and size read back afterwards, so
// the window kept its own values.
TEST_F(PlatformVideo, WindowsFromPropertiesUseSdl3Flags)
{
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "props window");
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, 10);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, 20);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 120);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 90);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER,
        Sint64(SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS));
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, true);
    SDL_Window* window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
    EXPECT_FALSE(flags & SDL_WINDOW_MODAL);  // SDL2's 0x1000 means something else
    EXPECT_STREQ(SDL_GetWindowTitle(window), "props window");
    int w = 0, h = 0;
    ASSERT_TRUE(SDL_GetWindowSize(window, &w, &h));
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 90);

    const SDL_WindowID id = SDL_GetWindowID(window);
    EXPECT_NE(id, 0u);
    // The id maps back to this window until the window is destroyed; after that the lookup gives
    // null.
    EXPECT_EQ(SDL_GetWindowFromID(id), window);
    ASSERT_TRUE(SDL_ShowWindow(window));
    // Showing clears the hidden flag the window was created with.
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(SDL_SetWindowBordered(window, true));
    ASSERT_TRUE(SDL_SetWindowTitle(window, "renamed"));
    EXPECT_STREQ(SDL_GetWindowTitle(window), "renamed");
    ASSERT_TRUE(SDL_SetWindowSize(window, 200, 150));
    ASSERT_TRUE(SDL_GetWindowSize(window, &w, &h));
    EXPECT_EQ(w, 200);
    // A zero width is refused, and the window keeps its 200 x 150 size.
    EXPECT_FALSE(SDL_SetWindowSize(window, 0, 150));
    ASSERT_TRUE(SDL_SetWindowPosition(window, 30, 40));
    int x = -1, y = -1;
    // Only the call's success is checked; the coordinates read back are not compared.
    EXPECT_TRUE(SDL_GetWindowPosition(window, &x, &y));
    ASSERT_TRUE(SDL_HideWindow(window));
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);

    SDL_DestroyWindow(window);
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
}

// With no fullscreen mode set, fullscreen uses the desktop mode and the window grows to the
// desktop width. Once a mode is set, SDL_GetWindowFullscreenMode reports it, and passing nullptr
// returns the window to desktop fullscreen.
TEST_F(PlatformVideo, FullscreenUsesTheDesktopUnlessAModeIsSet)
{
    SDL_Window* window = SDL_CreateWindow("full", 64, 48, 0);
    ASSERT_NE(window, nullptr);
    // A new window has no exclusive mode; nullptr here stands for desktop fullscreen.
    EXPECT_EQ(SDL_GetWindowFullscreenMode(window), nullptr);
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, true)) << SDL_GetError();
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
    ASSERT_NE(desktop, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, desktop->w);
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, false));
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);

    SDL_DisplayMode mode{};
    // Asking for 1 x 1 yields the closest real mode of the display that is at least that size.
    ASSERT_TRUE(SDL_GetClosestFullscreenDisplayMode(SDL_GetPrimaryDisplay(), 1, 1, 0.0f, false, &mode));
    ASSERT_TRUE(SDL_SetWindowFullscreenMode(window, &mode)) << SDL_GetError();
    ASSERT_NE(SDL_GetWindowFullscreenMode(window), nullptr);
    EXPECT_EQ(SDL_GetWindowFullscreenMode(window)->w, mode.w);
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, true)) << SDL_GetError();
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    // The mode can be cleared while the window is still fullscreen.
    ASSERT_TRUE(SDL_SetWindowFullscreenMode(window, nullptr));
    EXPECT_EQ(SDL_GetWindowFullscreenMode(window), nullptr);
    SDL_DestroyWindow(window);
}

// The windowed size to come back to is recorded when fullscreen starts. A second fullscreen
// request or the desktop size does not overwrite it, but a size set while fullscreen does.
TEST_F(PlatformVideo, LeavingFullscreenRestoresTheWindowedSize)
{
    SDL_Window* window = SDL_CreateWindow("back", 300, 200, 0);
    ASSERT_NE(window, nullptr);
    const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
    ASSERT_NE(desktop, nullptr);
    ASSERT_NE(desktop->w, 300); // else the test shows nothing
    // The lambda captures window by reference, so it reads whichever window the variable holds
    // when called, including the one created later.
    const auto size = [&window] {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return std::pair(w, h);
    };

    ASSERT_TRUE(SDL_SetWindowFullscreen(window, true)) << SDL_GetError();
    // While fullscreen, the window reports the desktop size, not its 300 x 200.
    EXPECT_EQ(size(), std::pair(desktop->w, desktop->h));
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, true)); // asked again: the windowed size stays the one to restore
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, false)) << SDL_GetError();
    EXPECT_EQ(size(), std::pair(300, 200));

    // a size asked for while fullscreen is the one to come back to
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, true));
    // The size set here, while fullscreen, is the one the window takes on leaving fullscreen.
    ASSERT_TRUE(SDL_SetWindowSize(window, 320, 240));
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, false));
    EXPECT_EQ(size(), std::pair(320, 240));
    SDL_DestroyWindow(window);

    // a window made fullscreen comes back to the size it was made with
    window = SDL_CreateWindow("made full", 200, 150, SDL_WINDOW_FULLSCREEN);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(size(), std::pair(desktop->w, desktop->h));
    ASSERT_TRUE(SDL_SetWindowFullscreen(window, false));
    // A window created fullscreen still comes back to 200 x 150.
    EXPECT_EQ(size(), std::pair(200, 150));
    SDL_DestroyWindow(window);
}

// The surface matches the window's size, has a known pixel format and is the same object on each
// call until a resize replaces it.
TEST_F(PlatformVideo, WindowSurfaceAndIcon)
{
    SDL_Window* window = SDL_CreateWindow("surface", 40, 30, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_EQ(surface->w, 40);
    EXPECT_EQ(surface->h, 30);
    EXPECT_STRNE(SDL_GetPixelFormatName(surface->format), "SDL_PIXELFORMAT_UNKNOWN");
    EXPECT_EQ(SDL_GetWindowSurface(window), surface);  // owned by the window, made once
    ASSERT_TRUE(SDL_FillSurfaceRect(surface, nullptr, SDL_MapSurfaceRGB(surface, 255, 0, 0)));
    // (39, 29) is the last pixel of a 40 x 30 surface, so the fill with a null rectangle reached
    // the far corner.
    EXPECT_EQ(rgbAt(surface, 39, 29), kRed);
    EXPECT_TRUE(SDL_UpdateWindowSurface(window));
    SDL_DestroySurface(surface);  // a mistake SDL3 forgives: the window keeps its surface
    EXPECT_EQ(SDL_GetWindowSurface(window), surface);
    EXPECT_EQ(rgbAt(surface, 0, 0), kRed);
    // After a resize, SDL_GetWindowSurface returns a surface of the new size, and the old pointer
    // is not used again.
    ASSERT_TRUE(SDL_SetWindowSize(window, 50, 20));
    SDL_Surface* resized = SDL_GetWindowSurface(window);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->w, 50);
    EXPECT_EQ(resized->h, 20);

    SDL_Surface* icon = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(SDL_SetWindowIcon(window, icon));
    SDL_DestroySurface(icon);  // the window keeps a copy
    // A null icon is refused.
    EXPECT_FALSE(SDL_SetWindowIcon(window, nullptr));
    SDL_DestroyWindow(window);
}

// Calls given nullptr fail, set an error and zero their outputs. A destroyed window pointer is
// refused the same way.
TEST_F(PlatformVideo, NullAndDestroyedWindowsAreRefused)
{
    // Clearing first ensures the non-empty error below comes from the failing call.
    SDL_ClearError();
    EXPECT_FALSE(SDL_SetWindowTitle(nullptr, "x"));
    EXPECT_STRNE(SDL_GetError(), "");
    int w = 5, h = 5;
    EXPECT_FALSE(SDL_GetWindowSize(nullptr, &w, &h));
    // On failure the outputs are zeroed: w was 5 before the call.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(SDL_GetWindowFlags(nullptr), 0u);
    EXPECT_EQ(SDL_GetWindowID(nullptr), 0u);
    EXPECT_FALSE(SDL_SetWindowFullscreen(nullptr, true));
    EXPECT_EQ(SDL_GetWindowSurface(nullptr), nullptr);
    EXPECT_EQ(SDL_CreateRenderer(nullptr, nullptr), nullptr);
    SDL_Window* window = SDL_CreateWindow("gone", 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    SDL_DestroyWindow(window);
    // The pointer no longer names a window, so showing it fails.
    EXPECT_FALSE(SDL_ShowWindow(window));
    SDL_DestroyWindow(window);  // twice: ignored
}

// Runs without the fixture and shuts video down itself. Without the video subsystem,
// SDL_CreateWindow returns null and sets an error.
TEST(PlatformVideoOff, WindowsNeedTheVideoSubsystem)
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(SDL_CreateWindow("no video", 8, 8, 0), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
}

} // namespace
