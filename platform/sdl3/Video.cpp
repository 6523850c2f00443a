// Video drivers and displays. SDL3 names displays by ids that start at 1; here display id n is SDL2's
// display index n - 1.
#include "sdl3/Video.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns an SDL3 display id into SDL2's index, or returns -1 with the SDL3 error set. With two
// displays, id 1 gives index 0 and id 2 gives index 1, while ids 0 and 3 are refused. A negative
// count means SDL2's own query failed, and its error text is carried over.
int displayIndex(SDL_DisplayID displayID)
{
    const int count = sdl2::SDL_GetNumVideoDisplays();
    if (count < 0) {
        sdl3::setErrorFromSdl2();
        return -1;
    }
    if (displayID == 0 || int(displayID) > count) {
        SDL_SetError("Invalid display");
        return -1;
    }
    return int(displayID) - 1;
}

// Pixel density is always 1, and SDL2's whole-number refresh rate becomes a fraction over 1: 60
// gives 60.0f and 60/1. A rate of 0 gives 0/0 rather than 0/1.
SDL_DisplayMode fromSdl2(const sdl2::SDL_DisplayMode& mode, SDL_DisplayID displayID)
{
    SDL_DisplayMode result{};
    result.displayID = displayID;
    result.format = static_cast<SDL_PixelFormat>(mode.format);
    result.w = mode.w;
    result.h = mode.h;
    result.pixel_density = 1.0f;
    result.refresh_rate = float(mode.refresh_rate);
    result.refresh_rate_numerator = mode.refresh_rate;
    result.refresh_rate_denominator = mode.refresh_rate ? 1 : 0;
    return result;
}

// Lists a display's modes in SDL2's order, skipping any that SDL2 fails to return or that have no
// area. An invalid id gives an empty list, with the error already set by displayIndex.
std::vector<SDL_DisplayMode> fullscreenModes(SDL_DisplayID displayID)
{
    std::vector<SDL_DisplayMode> modes;
    const int index = displayIndex(displayID);
    if (index < 0)
        return modes;
    const int count = sdl2::SDL_GetNumDisplayModes(index);
    // A negative count from SDL2 runs the loop zero times, which leaves the desktop fallback below
    // to supply a mode.
    for (int i = 0; i < count; ++i) {
        sdl2::SDL_DisplayMode mode;
        if (sdl2::SDL_GetDisplayMode(index, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
            modes.push_back(fromSdl2(mode, displayID));
    }
    // Drivers that list no real modes (offscreen lists one of 0x0) can still go fullscreen at the desktop's.
    sdl2::SDL_DisplayMode desktop;
    if (modes.empty() && sdl2::SDL_GetDesktopDisplayMode(index, &desktop) == 0)
        modes.push_back(fromSdl2(desktop, displayID));
    return modes;
}

// Storage for the modes SDL3 hands out by pointer; a display's entry is rewritten on each query.
struct ModeSlots {
    std::vector<SDL_DisplayMode> desktop;
    std::vector<SDL_DisplayMode> current;
};

// Allocated on first use and never deleted, so mode pointers handed out are not torn down by
// static destruction at exit.
ModeSlots& modeSlots()
{
    static ModeSlots* slots = new ModeSlots;
    return *slots;
}

// Grows the list so that slot displayID - 1 exists, then overwrites it. Callers pass ids already
// checked by displayIndex, so displayID is at least 1. For id 3 and a list of size 1, the list
// becomes size 3 and slot 2 is written.
const SDL_DisplayMode* storeMode(std::vector<SDL_DisplayMode>& slots, SDL_DisplayID displayID,
    const sdl2::SDL_DisplayMode& mode)
{
    if (slots.size() < displayID)
        slots.resize(displayID);
    slots[displayID - 1] = fromSdl2(mode, displayID);
    return &slots[displayID - 1];
}

} // namespace

namespace sdl3 {

// SDL2's text goes in as a %s argument, so any percent signs in it are not read as format
// directives. A null or empty text is replaced by a fixed message. SDL_SetError's result, false,
// is passed back.
bool setErrorFromSdl2()
{
    const char* text = sdl2::SDL_GetError();
    return SDL_SetError("%s", text && *text ? text : "Unknown SDL2 error");
}

// Only the offscreen and dummy drivers get the hint. With no current driver, SDL2 returns null and
// nothing is set.
void preferPlainFramebuffer()
{
    const char* driver = sdl2::SDL_GetCurrentVideoDriver();
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0))
        sdl2::SDL_SetHintWithPriority("SDL_FRAMEBUFFER_ACCELERATION", "0", sdl2::SDL_HINT_DEFAULT);
}

} // namespace sdl3

int SDL_GetNumVideoDrivers(void)
{
    return sdl2::SDL_GetNumVideoDrivers();
}

const char* SDL_GetVideoDriver(int index)
{
    const char* name = sdl2::SDL_GetVideoDriver(index);
    if (!name)
        sdl3::setErrorFromSdl2();
    return name;
}

const char* SDL_GetCurrentVideoDriver(void)
{
    return sdl2::SDL_GetCurrentVideoDriver();
}

// The count is zeroed first so that every failure leaves 0 in it. The SDL_malloc array holds one
// id per display plus a terminating 0: with two displays it is {1, 2, 0}.
SDL_DisplayID* SDL_GetDisplays(int* count)
{
    if (count)
        *count = 0;
    const int displays = sdl2::SDL_GetNumVideoDisplays();
    if (displays < 0) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    auto* ids = static_cast<SDL_DisplayID*>(SDL_malloc(sizeof(SDL_DisplayID) * size_t(displays + 1)));
    if (!ids) {
        SDL_OutOfMemory();
        return nullptr;
    }
    for (int i = 0; i < displays; ++i)
        ids[i] = SDL_DisplayID(i + 1);
    ids[displays] = 0;
    if (count)
        *count = displays;
    return ids;
}

// The display at SDL2 index 0 is reported as primary, and that is id 1 whenever any display
// exists.
SDL_DisplayID SDL_GetPrimaryDisplay(void)
{
    const int displays = sdl2::SDL_GetNumVideoDisplays();
    if (displays < 0) {
        sdl3::setErrorFromSdl2();
        return 0;
    }
    if (displays == 0) {
        SDL_SetError("No displays available");
        return 0;
    }
    return 1;
}

const char* SDL_GetDisplayName(SDL_DisplayID displayID)
{
    const int index = displayIndex(displayID);
    if (index < 0)
        return nullptr;
    const char* name = sdl2::SDL_GetDisplayName(index);
    if (!name)
        sdl3::setErrorFromSdl2();
    return name;
}

namespace {

// A display's rectangle as one of SDL2's bounds queries gives it.
bool displayRect(SDL_DisplayID displayID, SDL_Rect* rect, int (*query)(int, sdl2::SDL_Rect*))
{
    if (!rect)
        return SDL_InvalidParamError("rect");
    const int index = displayIndex(displayID);
    if (index < 0)
        return false;
    sdl2::SDL_Rect bounds;
    // query is SDL2's bounds or usable-bounds call; a nonzero return is its failure.
    if (query(index, &bounds) != 0)
        return sdl3::setErrorFromSdl2();
    *rect = SDL_Rect{bounds.x, bounds.y, bounds.w, bounds.h};
    return true;
}

} // namespace

bool SDL_GetDisplayBounds(SDL_DisplayID displayID, SDL_Rect* rect)
{
    return displayRect(displayID, rect, sdl2::SDL_GetDisplayBounds);
}

bool SDL_GetDisplayUsableBounds(SDL_DisplayID displayID, SDL_Rect* rect)
{
    return displayRect(displayID, rect, sdl2::SDL_GetDisplayUsableBounds);
}

// The id is checked before anything is allocated. The pointers and the modes share one SDL_malloc
// block, so one SDL_free releases both. With two modes, the block is three pointers followed by
// two modes, and the first two pointers aim into its tail. With no modes, the block is a lone null
// pointer and the count is 0.
static SDL_DisplayMode** getFullscreenDisplayModes(SDL_DisplayID displayID, int* count)
{
    if (count)
        *count = 0;
    if (displayIndex(displayID) < 0)
        return nullptr;
    const std::vector<SDL_DisplayMode> modes = fullscreenModes(displayID);
    // One block: the pointer array (null-terminated) followed by the modes it points to.
    const size_t pointerBytes = sizeof(SDL_DisplayMode*) * (modes.size() + 1);
    auto* block = static_cast<Uint8*>(SDL_malloc(pointerBytes + sizeof(SDL_DisplayMode) * modes.size()));
    if (!block) {
        SDL_OutOfMemory();
        return nullptr;
    }
    auto** pointers = reinterpret_cast<SDL_DisplayMode**>(block);
    auto* entries = reinterpret_cast<SDL_DisplayMode*>(block + pointerBytes);
    for (size_t i = 0; i < modes.size(); ++i) {
        entries[i] = modes[i];
        pointers[i] = &entries[i];
    }
    pointers[modes.size()] = nullptr;
    if (count)
        *count = int(modes.size());
    return pointers;
}

SDL_DisplayMode** SDL_GetFullscreenDisplayModes(SDL_DisplayID displayID, int* count)
{
    return sdl3::noThrow(nullptr, getFullscreenDisplayModes, displayID, count);
}

static bool getClosestFullscreenDisplayMode(SDL_DisplayID displayID, int w, int h, float refresh_rate,
    bool include_high_density_modes, SDL_DisplayMode* closest)
{
    (void)include_high_density_modes;  // every mode here has a pixel density of 1
    // A null output fails at once. Otherwise the output is cleared before any later check can
    // fail, so a failing call leaves a zeroed mode.
    if (!closest)
        return SDL_InvalidParamError("closest");
    *closest = SDL_DisplayMode{};
    if (displayIndex(displayID) < 0)
        return false;
    const SDL_DisplayMode* best = nullptr;
    const std::vector<SDL_DisplayMode> modes = fullscreenModes(displayID);
    // The smallest mode that holds the size; among equal sizes the refresh rate nearest to the one
    // asked for, or the highest when 0 was asked for.
    for (const SDL_DisplayMode& mode : modes) {
        // Modes narrower or shorter than asked for can never be chosen.
        if (mode.w < w || mode.h < h)
            continue;
        // Areas are compared in 64 bits, so large sizes cannot overflow int. Asking for 800x600
        // against 1024x768@60, 1024x768@75 and 1920x1080@60 keeps 1024x768, the smallest area that
        // fits.
        if (!best || Sint64(mode.w) * mode.h < Sint64(best->w) * best->h) {
            best = &mode;
            continue;
        }
        // Only a mode of exactly the best size competes on refresh rate. A different shape with
        // the same area, such as 1600x600 after 1200x800, leaves the earlier one.
        if (mode.w != best->w || mode.h != best->h)
            continue;
        // Continuing the example, asking for 70 compares |60 - 70| = 10 with |75 - 70| = 5 and
        // takes 75. Asking for 0 takes the highest, also 75. Ties keep the earlier mode because
        // both tests are strict.
        const bool better = refresh_rate <= 0.0f
                                ? mode.refresh_rate > best->refresh_rate
                                : std::abs(mode.refresh_rate - refresh_rate) < std::abs(best->refresh_rate - refresh_rate);
        if (better)
            best = &mode;
    }
    // No listed mode is at least w by h.
    if (!best)
        return SDL_SetError("Couldn't find any matching video modes");
    *closest = *best;
    return true;
}

bool SDL_GetClosestFullscreenDisplayMode(SDL_DisplayID displayID, int w, int h, float refresh_rate,
    bool include_high_density_modes, SDL_DisplayMode* closest)
{
    return sdl3::noThrow(false, getClosestFullscreenDisplayMode, displayID, w, h, refresh_rate, include_high_density_modes, closest);
}

// The returned pointer aims at the display's desktop slot, so the next call for the same display
// rewrites what it points to.
static const SDL_DisplayMode* getDesktopDisplayMode(SDL_DisplayID displayID)
{
    const int index = displayIndex(displayID);
    if (index < 0)
        return nullptr;
    sdl2::SDL_DisplayMode mode;
    if (sdl2::SDL_GetDesktopDisplayMode(index, &mode) != 0) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    return storeMode(modeSlots().desktop, displayID, mode);
}

const SDL_DisplayMode* SDL_GetDesktopDisplayMode(SDL_DisplayID displayID)
{
    return sdl3::noThrow(nullptr, getDesktopDisplayMode, displayID);
}

// Same as the desktop query but with its own slots, so a current-mode query never rewrites a
// desktop result.
static const SDL_DisplayMode* getCurrentDisplayMode(SDL_DisplayID displayID)
{
    const int index = displayIndex(displayID);
    if (index < 0)
        return nullptr;
    sdl2::SDL_DisplayMode mode;
    if (sdl2::SDL_GetCurrentDisplayMode(index, &mode) != 0) {
        sdl3::setErrorFromSdl2();
        return nullptr;
    }
    return storeMode(modeSlots().current, displayID, mode);
}

const SDL_DisplayMode* SDL_GetCurrentDisplayMode(SDL_DisplayID displayID)
{
    return sdl3::noThrow(nullptr, getCurrentDisplayMode, displayID);
}

// A null or destroyed window gives 0 with nativeWindow's error. Otherwise SDL2's index n is
// reported as display id n + 1.
SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window)
{
    sdl2::SDL_Window* native = sdl3::nativeWindow(window);
    if (!native)
        return 0;
    const int index = sdl2::SDL_GetWindowDisplayIndex(native);
    if (index < 0) {
        sdl3::setErrorFromSdl2();
        return 0;
    }
    return SDL_DisplayID(index + 1);
}
