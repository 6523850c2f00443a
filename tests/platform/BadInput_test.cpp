// Bad arguments across the layer's public functions: each call is refused (false, null or an error
// value) with the error text set, and nothing crashes, under the sanitizers too.
#include "VideoFixture.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_misc.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_thread.h>

#include <functional>

namespace {

using TvzTest::RenderTest;

// Pairs a case's label with a check that runs one bad call. The lambdas capture the test's locals
// by reference, so a table of these must be run while those locals still exist.
struct Refusal {
    const char* label;
    std::function<bool()> refused; // true when the call answered with its failure value
};

// Runs each of the `count` cases in order. A case passes only if its call gave its failure value
// and the error text is non-empty afterwards.
void expectRefusedWithError(const Refusal* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Failures inside this iteration are reported under the case's label.
        SCOPED_TRACE(cases[i].label);
        // Without clearing first, error text left by an earlier case or by setup could satisfy the
        // non-empty check for a call that set none.
        SDL_ClearError();
        EXPECT_TRUE(cases[i].refused());
        EXPECT_STRNE(SDL_GetError(), "");
    }
}

// Inherits the fixture's `window` and `renderer`, which the cases below use unqualified.
class BadInput : public RenderTest
{
};

TEST_F(BadInput, VideoRenderAndTextureCallsRefuseNullsAndBadValues)
{
    // A static-access 4 x 4 texture: it is valid for the cases that need a good texture, and it is
    // also the subject of the lock case, which expects static textures to refuse locking.
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    // Stops before any case could run with a null texture, and shows why creation failed.
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    // `rect`, `w` and `h` are only output targets shared by several lambdas. Their values are
    // never checked.
    SDL_Rect rect{};
    // A valid 2 x 2 destination, so in the texture-drawing cases only the null renderer or texture
    // is at fault.
    SDL_FRect frect{0, 0, 2, 2};
    int w = 0, h = 0;
    // Every other argument in each entry is valid, so the refusal can only come from the one null,
    // out-of-range or unknown value the label names.
    const Refusal cases[] = {
        {"display 0 bounds", [&] { return !SDL_GetDisplayBounds(0, &rect); }},
        {"display 0 name", [] { return SDL_GetDisplayName(0) == nullptr; }},
        {"display 999 bounds", [&] { return !SDL_GetDisplayBounds(999, &rect); }},
        {"display null bounds", [&] { return !SDL_GetDisplayBounds(SDL_GetPrimaryDisplay(), nullptr); }},
        {"closest mode of display 0",
            [] {
                // Left uninitialised because the call is expected to fail for display 0 before it
                // fills anything.
                SDL_DisplayMode mode;
                return !SDL_GetClosestFullscreenDisplayMode(0, 640, 480, 0.0f, false, &mode);
            }},
        {"closest mode into null",
            [] { return !SDL_GetClosestFullscreenDisplayMode(SDL_GetPrimaryDisplay(), 640, 480, 0, false, nullptr); }},
        {"window size of null", [&] { return !SDL_GetWindowSize(nullptr, &w, &h); }},
        {"window position of null", [&] { return !SDL_GetWindowPosition(nullptr, &w, &h); }},
        {"null window icon", [&] { return !SDL_SetWindowIcon(window, nullptr); }},
        {"second renderer on a window", [&] { return SDL_CreateRenderer(window, nullptr) == nullptr; }},
        {"bad blend mode for drawing",
            [&] { return !SDL_SetRenderDrawBlendMode(renderer, SDL_BlendMode(0x12345)); }},
        {"bad texture blend mode", [&] { return !SDL_SetTextureBlendMode(texture, SDL_BlendMode(0x12345)); }},
        {"bad texture scale mode", [&] { return !SDL_SetTextureScaleMode(texture, SDL_ScaleMode(9)); }},
        {"bad logical mode",
            [&] { return !SDL_SetRenderLogicalPresentation(renderer, 8, 8, SDL_RendererLogicalPresentation(-1)); }},
        {"null points", [&] { return !SDL_RenderPoints(renderer, nullptr, 3); }},
        {"null line points", [&] { return !SDL_RenderLines(renderer, nullptr, 3); }},
        {"null rectangles", [&] { return !SDL_RenderFillRects(renderer, nullptr, 2); }},
        {"geometry without vertices", [&] { return !SDL_RenderGeometry(renderer, nullptr, nullptr, 3, nullptr, 0); }},
        {"texture to null renderer", [&] { return !SDL_RenderTexture(nullptr, texture, nullptr, &frect); }},
        {"rotated null texture",
            [&] { return !SDL_RenderTextureRotated(renderer, nullptr, nullptr, &frect, 0, nullptr, SDL_FLIP_NONE); }},
        {"texture of null renderer",
            [] { return SDL_CreateTexture(nullptr, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4) == nullptr; }},
        {"texture with unknown format",
            [&] {
                return SDL_CreateTexture(renderer, SDL_PixelFormat(0x7777), SDL_TEXTUREACCESS_STATIC, 4, 4) == nullptr;
            }},
        {"texture from null surface", [&] { return SDL_CreateTextureFromSurface(renderer, nullptr) == nullptr; }},
        {"update with null pixels", [&] { return !SDL_UpdateTexture(texture, nullptr, nullptr, 16); }},
        {"lock a static texture",
            [&] {
                // Valid output pointers. The refusal must come from the texture being static.
                void* pixels = nullptr;
                int pitch = 0;
                return !SDL_LockTexture(texture, nullptr, &pixels, &pitch);
            }},
        {"texture size of null", [&] { float fw, fh; return !SDL_GetTextureSize(nullptr, &fw, &fh); }},
        {"vsync of null", [] { return !SDL_SetRenderVSync(nullptr, 1); }},
        {"present null", [] { return !SDL_RenderPresent(nullptr); }},
        {"clip of null", [&] { return !SDL_GetRenderClipRect(nullptr, &rect); }},
        {"viewport of null", [&] { return !SDL_GetRenderViewport(nullptr, &rect); }},
        {"renderer name of null", [] { return SDL_GetRendererName(nullptr) == nullptr; }},
        {"render driver -1", [] { return SDL_GetRenderDriver(-1) == nullptr; }},
        {"render driver past the end", [] { return SDL_GetRenderDriver(SDL_GetNumRenderDrivers()) == nullptr; }},
    };
    // `std::size` gives the array's element count, so added cases are picked up without a separate
    // count.
    expectRefusedWithError(cases, std::size(cases));
    // Destroyed only after all cases have run, since several lambdas use it.
    SDL_DestroyTexture(texture);
}

// A plain test without the render fixture: the surface, pixel and palette calls here need no
// window or renderer.
TEST(PlatformBadInput, SurfacePixelAndPaletteCallsRefuseNullsAndBadValues)
{
    SDL_Surface* argb = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* indexed = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_INDEX8);
    ASSERT_NE(argb, nullptr);
    ASSERT_NE(indexed, nullptr);
    // Four entries. The "past the end" case asks for 2 colours starting at entry 3, which would
    // reach entry 4 of a palette whose last entry is 3.
    SDL_Palette* palette = SDL_CreatePalette(4);
    ASSERT_NE(palette, nullptr);
    // Two colours, matching the count of 2 the palette cases pass.
    const SDL_Color colours[2] = {{1, 2, 3, 255}, {4, 5, 6, 255}};
    // In the pitch case, a width of 1 << 30 at 4 bytes per ARGB8888 pixel gives a row of 2^32
    // bytes, beyond what an int pitch holds.
    const Refusal cases[] = {
        {"bad format enum", [] { return SDL_CreateSurface(4, 4, SDL_PixelFormat(0x7777)) == nullptr; }},
        {"size overflowing the pitch", [] { return SDL_CreateSurface(1 << 30, 1, SDL_PIXELFORMAT_ARGB8888) == nullptr; }},
        {"details of an unknown format", [] { return SDL_GetPixelFormatDetails(SDL_PixelFormat(0x7777)) == nullptr; }},
        {"masks into nulls",
            [] { return !SDL_GetMasksForPixelFormat(SDL_PIXELFORMAT_ARGB8888, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"palette of -1 colours", [] { return SDL_CreatePalette(-1) == nullptr; }},
        {"palette colours past the end", [&] { return !SDL_SetPaletteColors(palette, colours, 3, 2); }},
        {"palette colours from null", [&] { return !SDL_SetPaletteColors(palette, nullptr, 0, 2); }},
        {"palette for a direct-colour surface", [&] { return SDL_CreateSurfacePalette(argb) == nullptr; }},
        {"palette of null", [] { return SDL_CreateSurfacePalette(nullptr) == nullptr; }},
        {"convert to unknown", [&] { return SDL_ConvertSurface(argb, SDL_PIXELFORMAT_UNKNOWN) == nullptr; }},
        {"convert to a bad enum", [&] { return SDL_ConvertSurface(argb, SDL_PixelFormat(0x7777)) == nullptr; }},
        {"convert null", [] { return SDL_ConvertSurface(nullptr, SDL_PIXELFORMAT_ARGB8888) == nullptr; }},
        {"duplicate null", [] { return SDL_DuplicateSurface(nullptr) == nullptr; }},
        {"scaled blit with a bad mode",
            [&] { return !SDL_BlitSurfaceScaled(argb, nullptr, argb, nullptr, SDL_ScaleMode(9)); }},
        {"scaled blit to null", [&] { return !SDL_BlitSurfaceScaled(argb, nullptr, nullptr, nullptr, SDL_SCALEMODE_LINEAR); }},
        {"fill rectangles from null", [&] { return !SDL_FillSurfaceRects(argb, nullptr, 2, 0); }},
        {"colour key never set",
            [&] {
                // `argb` never had a colour key set, so reading one is expected to fail.
                Uint32 key = 0;
                // Writing at x = 4 on a 4-pixel-wide surface is one past the last column, 3.
                return !SDL_GetSurfaceColorKey(argb, &key);
            }},
        {"write pixel outside", [&] { return !SDL_WriteSurfacePixel(argb, 4, 0, 1, 2, 3, 4); }},
        {"lock null", [] { return !SDL_LockSurface(nullptr); }},
        {"clip rectangle into null", [&] { return !SDL_GetSurfaceClipRect(argb, nullptr); }},
        {"save null surface", [] { return !SDL_SaveBMP(nullptr, "never.bmp"); }},
        {"load null file", [] { return SDL_LoadBMP(nullptr) == nullptr; }},
        {"cursor from null surface", [] { return SDL_CreateColorCursor(nullptr, 0, 0) == nullptr; }},
        {"cursor with its hot spot outside", [&] { return SDL_CreateColorCursor(argb, 4, 0) == nullptr; }},
    };
    // Teardown runs after the cases because their lambdas use `argb` and `palette`.
    expectRefusedWithError(cases, std::size(cases));
    SDL_DestroyPalette(palette);
    SDL_DestroySurface(indexed);
    SDL_DestroySurface(argb);
}

// A plain test without the render fixture: these calls need no window or renderer.
TEST(PlatformBadInput, StreamEventKeyboardAndSystemCallsRefuseNullsAndBadValues)
{
    // Backing store for the memory stream. It must outlive `stream`, which is closed at the end of
    // the test.
    char bytes[8] = {};
    // A valid 8-byte stream, so the read, write and seek cases fail only on their null buffer or
    // bad whence.
    SDL_IOStream* stream = SDL_IOFromMem(bytes, sizeof bytes);
    ASSERT_NE(stream, nullptr);
    // A real properties ID, so the nameless case fails for its null name alone, unlike the ID 0
    // case.
    const SDL_PropertiesID props = SDL_CreateProperties();
    // Each check uses the failure form of its call: 0 bytes for read and write, a negative offset
    // for seek, an empty name for the scan code lookup (read through its first character), and
    // `SDL_SCANCODE_UNKNOWN` for the name lookup.
    const Refusal cases[] = {
        {"file with a null mode", [] { return SDL_IOFromFile("x.bin", nullptr) == nullptr; }},
        {"file with a bad mode", [] { return SDL_IOFromFile("x.bin", "q") == nullptr; }},
        {"read into null", [&] { return SDL_ReadIO(stream, nullptr, 4) == 0; }},
        {"write from null", [&] { return SDL_WriteIO(stream, nullptr, 4) == 0; }},
        {"seek with a bad whence", [&] { return SDL_SeekIO(stream, 0, SDL_IOWhence(9)) < 0; }},
        {"close null", [] { return !SDL_CloseIO(nullptr); }},
        {"load file from null", [] { return SDL_LoadFile_IO(nullptr, nullptr, false) == nullptr; }},
        {"glob of null", [] { return SDL_GlobDirectory(nullptr, "*", 0, nullptr) == nullptr; }},
        {"remove null", [] { return !SDL_RemovePath(nullptr); }},
        {"push null", [] { return !SDL_PushEvent(nullptr); }},
        {"scan code name out of range", [] { return *SDL_GetScancodeName(SDL_Scancode(-4)) == '\0'; }},
        {"scan code from null name", [] { return SDL_GetScancodeFromName(nullptr) == SDL_SCANCODE_UNKNOWN; }},
        {"stop text input on null", [] { return !SDL_StopTextInput(nullptr); }},
        {"system cursor past the end", [] { return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_COUNT) == nullptr; }},
        {"system cursor -1", [] { return SDL_CreateSystemCursor(SDL_SystemCursor(-1)) == nullptr; }},
        {"cursor from null bits", [] { return SDL_CreateCursor(nullptr, nullptr, 8, 8, 0, 0) == nullptr; }},
        {"hint without a name", [] { return !SDL_SetHint(nullptr, "1"); }},
        {"hint with a bad priority", [] { return !SDL_SetHintWithPriority("X", "1", SDL_HintPriority(9)); }},
        {"property on id 0", [] { return !SDL_SetNumberProperty(0, "n", 1); }},
        {"property without a name", [&] { return !SDL_SetNumberProperty(props, nullptr, 1); }},
        {"open a null URL", [] { return !SDL_OpenURL(nullptr); }},
        {"rectangle intersection into null",
            [] {
                // A valid 1 x 1 rectangle as both inputs, leaving the null result pointer as the
                // only bad argument.
                const SDL_FRect a{0, 0, 1, 1};
                return !SDL_GetRectIntersectionFloat(&a, &a, nullptr);
            }},
    };
    // The properties and stream are released only after the cases, which reference them.
    expectRefusedWithError(cases, std::size(cases));
    SDL_DestroyProperties(props);
    // Closing the stream after the cases keeps `stream` valid for every lambda that captured it.
    SDL_CloseIO(stream);
}

} // namespace

