// Keyboard over SDL2: scan codes and key codes in SDL3's numbering, the bool key state, key names
// and text input per window.
#include "sdl3/Input.h"
#include "sdl3/Video.h"
#include <PlatformTestHooks.h>

#include "sdl3/EventsNative.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_keyboard.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// SDL2 and SDL3 number scan codes alike below this; above it SDL3 renumbered the media keys.
constexpr int kSharedScancodeEnd = 258;
constexpr int kSdl2ScancodeCount = 512;

struct ScancodePair {
    int native;
    SDL_Scancode scancode;
};
// SDL2's media and application keys that SDL3 still has; SDL2's others (mail, calculator,
// brightness, ...) are unknown to SDL3.
constexpr ScancodePair kRenumbered[] = {
    { sdl2::SDL_SCANCODE_AUDIONEXT, SDL_SCANCODE_MEDIA_NEXT_TRACK },
    { sdl2::SDL_SCANCODE_AUDIOPREV, SDL_SCANCODE_MEDIA_PREVIOUS_TRACK },
    { sdl2::SDL_SCANCODE_AUDIOSTOP, SDL_SCANCODE_MEDIA_STOP },
    { sdl2::SDL_SCANCODE_AUDIOPLAY, SDL_SCANCODE_MEDIA_PLAY },
    { sdl2::SDL_SCANCODE_AUDIOMUTE, SDL_SCANCODE_MUTE },
    { sdl2::SDL_SCANCODE_MEDIASELECT, SDL_SCANCODE_MEDIA_SELECT },
    { sdl2::SDL_SCANCODE_AC_SEARCH, SDL_SCANCODE_AC_SEARCH },
    { sdl2::SDL_SCANCODE_AC_HOME, SDL_SCANCODE_AC_HOME },
    { sdl2::SDL_SCANCODE_AC_BACK, SDL_SCANCODE_AC_BACK },
    { sdl2::SDL_SCANCODE_AC_FORWARD, SDL_SCANCODE_AC_FORWARD },
    { sdl2::SDL_SCANCODE_AC_STOP, SDL_SCANCODE_AC_STOP },
    { sdl2::SDL_SCANCODE_AC_REFRESH, SDL_SCANCODE_AC_REFRESH },
    { sdl2::SDL_SCANCODE_AC_BOOKMARKS, SDL_SCANCODE_AC_BOOKMARKS },
    { sdl2::SDL_SCANCODE_EJECT, SDL_SCANCODE_MEDIA_EJECT },
    { sdl2::SDL_SCANCODE_SLEEP, SDL_SCANCODE_SLEEP },
    { sdl2::SDL_SCANCODE_AUDIOREWIND, SDL_SCANCODE_MEDIA_REWIND },
    { sdl2::SDL_SCANCODE_AUDIOFASTFORWARD, SDL_SCANCODE_MEDIA_FAST_FORWARD },
    { sdl2::SDL_SCANCODE_SOFTLEFT, SDL_SCANCODE_SOFTLEFT },
    { sdl2::SDL_SCANCODE_SOFTRIGHT, SDL_SCANCODE_SOFTRIGHT },
    { sdl2::SDL_SCANCODE_CALL, SDL_SCANCODE_CALL },
    { sdl2::SDL_SCANCODE_ENDCALL, SDL_SCANCODE_ENDCALL },
};

// SDL3's names of the keys it numbers from kSharedScancodeEnd on; below that SDL2's names are SDL3's.
constexpr const char* kSdl3Names[] = {
    "Sleep",
    "Wake",
    "ChannelUp",
    "ChannelDown",
    "MediaPlay",
    "MediaPause",
    "MediaRecord",
    "MediaFastForward",
    "MediaRewind",
    "MediaTrackNext",
    "MediaTrackPrevious",
    "MediaStop",
    "Eject",
    "MediaPlayPause",
    "MediaSelect",
    "AC New",
    "AC Open",
    "AC Close",
    "AC Exit",
    "AC Save",
    "AC Print",
    "AC Properties",
    "AC Search",
    "AC Home",
    "AC Back",
    "AC Forward",
    "AC Stop",
    "AC Refresh",
    "AC Bookmarks",
    "SoftLeft",
    "SoftRight",
    "Call",
    "EndCall",
};
static_assert(kSharedScancodeEnd + int(sizeof(kSdl3Names) / sizeof(kSdl3Names[0])) == SDL_SCANCODE_ENDCALL + 1);

// What Shift makes of the unshifted keys of the US layout: SDL2 reports only the unshifted key, so
// shifted punctuation follows this layout.
struct ShiftPair {
    char plain;
    char shifted;
};
constexpr ShiftPair kUsShift[] = {
    { '1', '!' },
    { '2', '@' },
    { '3', '#' },
    { '4', '$' },
    { '5', '%' },
    { '6', '^' },
    { '7', '&' },
    { '8', '*' },
    { '9', '(' },
    { '0', ')' },
    { '-', '_' },
    { '=', '+' },
    { '[', '{' },
    { ']', '}' },
    { '\\', '|' },
    { ';', ':' },
    { '\'', '"' },
    { '`', '~' },
    { ',', '<' },
    { '.', '>' },
    { '/', '?' },
};

// Both directions of the scan code translation as direct tables, built at compile time: key state and
// key events translate codes at every event, so no lookup may search.
struct ScancodeTables {
    SDL_Scancode fromSdl2[kSdl2ScancodeCount] {};
    Sint16 toSdl2[SDL_SCANCODE_COUNT] {};
};

constexpr ScancodeTables makeScancodeTables()
{
    ScancodeTables tables;
    for (int i = 0; i < kSharedScancodeEnd; ++i) {
        tables.fromSdl2[i] = SDL_Scancode(i);
        tables.toSdl2[i] = Sint16(i);
    }
    for (const ScancodePair& pair : kRenumbered) {
        tables.fromSdl2[pair.native] = pair.scancode;
        // SDL2's media mute joins SDL3's one mute key, which goes back to SDL2's own mute
        if (pair.scancode >= kSharedScancodeEnd && tables.toSdl2[pair.scancode] == 0)
            tables.toSdl2[pair.scancode] = Sint16(pair.native);
    }
    return tables;
}
constexpr ScancodeTables kScancodes = makeScancodeTables();

// SDL3's key state: changed by each key event as SDL2's queue is drained, and read from SDL2 whole
// only where SDL2 may have changed its own without a key event for each key (focus loss, a reset, a
// restart). Written by the pumping thread.
bool g_keyState[SDL_SCANCODE_COUNT];

// Key and scan code names, kept for the life of the program (SDL2 reuses one buffer for them).
std::mutex g_namesMutex;
std::unordered_map<Uint64, std::string> g_names;

const char* keepName(Uint64 key, const char* name)
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    auto it = g_names.find(key);
    if (it == g_names.end() || it->second != name)
        it = g_names.insert_or_assign(key, std::string(name ? name : "")).first;
    return it->second.c_str();
}

Sint32 keyToSdl2(SDL_Keycode key)
{
    if (!(key & SDLK_SCANCODE_MASK))
        return Sint32(key);
    const Uint32 scancode = key & ~SDLK_SCANCODE_MASK;
    if (scancode >= SDL_SCANCODE_COUNT)
        return 0;
    return Sint32(SDLK_SCANCODE_MASK | Uint32(sdl3::scancodeToSdl2(SDL_Scancode(scancode))));
}

SDL_Keycode applyModifiers(SDL_Keycode key, SDL_Keymod modstate)
{
    const bool shift = (modstate & SDL_KMOD_SHIFT) != 0;
    if (key >= 'a' && key <= 'z')
        return shift != ((modstate & SDL_KMOD_CAPS) != 0) ? key - 'a' + 'A' : key;
    if (shift) {
        for (const ShiftPair& pair : kUsShift) {
            if (key == SDL_Keycode(Uint8(pair.plain)))
                return SDL_Keycode(Uint8(pair.shifted));
        }
    }
    return key;
}

// False, with SDL3's error, for a scan code outside SDL3's table; SDL_SCANCODE_UNKNOWN is in it.
bool validScancode(SDL_Scancode scancode)
{
    if (int(scancode) < SDL_SCANCODE_UNKNOWN || scancode >= SDL_SCANCODE_COUNT) {
        SDL_InvalidParamError("scancode");
        return false;
    }
    return true;
}

// Whether a name is one UTF-8 character, which names the key that types it.
bool singleCharacter(const char* name)
{
    const auto lead = static_cast<unsigned char>(name[0]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return SDL_strlen(name) == length;
}

SDL_Window* liveWindow(SDL_Window* window)
{
    if (!window) {
        SDL_InvalidParamError("window");
        return nullptr;
    }
    return sdl3::nativeWindow(window) ? window : nullptr;
}

} // namespace

namespace sdl3 {

SDL_Scancode scancodeFromSdl2(int native)
{
    return native >= 0 && native < kSdl2ScancodeCount ? kScancodes.fromSdl2[native] : SDL_SCANCODE_UNKNOWN;
}

int scancodeToSdl2(SDL_Scancode scancode)
{
    return scancode >= 0 && scancode < SDL_SCANCODE_COUNT ? kScancodes.toSdl2[scancode] : int(sdl2::SDL_SCANCODE_UNKNOWN);
}

SDL_Keycode keyFromSdl2(Sint32 sym, Uint16 mod)
{
    const Uint32 native = Uint32(sym);
    if (native & SDLK_SCANCODE_MASK)
        return SDL_SCANCODE_TO_KEYCODE(scancodeFromSdl2(int(native & ~SDLK_SCANCODE_MASK)));
    return applyModifiers(native, mod);
}

void keyChanged(int native, bool down)
{
    const SDL_Scancode scancode = scancodeFromSdl2(native);
    if (scancode != SDL_SCANCODE_UNKNOWN)
        g_keyState[scancode] = down;
}

void clearKeyboardState() { SDL_memset(g_keyState, 0, sizeof(g_keyState)); }

// Keys the tests hold down (PlatformTestHooks.h).
bool g_keyHeld[SDL_SCANCODE_COUNT];

void refreshKeyboardState()
{
    int count = 0;
    const Uint8* native = sdl2::SDL_GetKeyboardState(&count);
    native::keyStateFromNative(native, count, g_keyState);
    for (int i = 0; i < SDL_SCANCODE_COUNT; ++i)
        g_keyState[i] = g_keyState[i] || g_keyHeld[i];
}

bool textInputWanted(SDL_WindowID windowId)
{
    const SDL_Window* window = windowFromId(windowId);
    return window && window->textInputActive;
}

void syncTextInput()
{
    if (!sdl2::SDL_WasInit(sdl2c::kInitVideo))
        return;
    const SDL_Window* focus = windowFromNative(sdl2::SDL_GetKeyboardFocus());
    const bool wanted = focus && focus->textInputActive;
    if (wanted != (sdl2::SDL_IsTextInputActive() == sdl2::SDL_TRUE)) {
        if (wanted)
            sdl2::SDL_StartTextInput();
        else
            sdl2::SDL_StopTextInput();
    }
}

} // namespace sdl3

namespace sdl3::native {

bool textInputOn() { return sdl2::SDL_IsTextInputActive() == sdl2::SDL_TRUE; }

void keyStateFromNative(const Uint8* native, int count, bool* state)
{
    if (count > kSdl2ScancodeCount)
        count = kSdl2ScancodeCount;
    for (int i = 0; i < count; ++i) {
        const SDL_Scancode scancode = scancodeFromSdl2(i);
        if (scancode != SDL_SCANCODE_UNKNOWN)
            state[scancode] = native[i] != 0;
    }
}

} // namespace sdl3::native

bool SDL_HasKeyboard(void) { return true; }

SDL_Window* SDL_GetKeyboardFocus(void) { return sdl3::windowFromNative(sdl2::SDL_GetKeyboardFocus()); }

const bool* SDL_GetKeyboardState(int* numkeys)
{
    if (numkeys)
        *numkeys = SDL_SCANCODE_COUNT;
    return g_keyState;
}

void SDL_ResetKeyboard(void)
{
    sdl2::SDL_ResetKeyboard();
    sdl3::refreshKeyboardState();
}

SDL_Keymod SDL_GetModState(void)
{
    return SDL_Keymod(sdl2::SDL_GetModState()); // the same bits in both
}

void SDL_SetModState(SDL_Keymod modstate) { sdl2::SDL_SetModState(sdl2::SDL_Keymod(modstate)); }

SDL_Keycode SDL_GetKeyFromScancode(SDL_Scancode scancode, SDL_Keymod modstate, bool)
{
    if (!validScancode(scancode))
        return SDLK_UNKNOWN;
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return SDLK_UNKNOWN;
    const Sint32 native = sdl2::SDL_GetKeyFromScancode(sdl2::SDL_Scancode(sdl3::scancodeToSdl2(scancode)));
    if (native == 0 && scancode >= kSharedScancodeEnd)
        return SDL_SCANCODE_TO_KEYCODE(scancode);
    return sdl3::keyFromSdl2(native, modstate);
}

SDL_Scancode SDL_GetScancodeFromKey(SDL_Keycode key, SDL_Keymod* modstate)
{
    SDL_Keymod mods = SDL_KMOD_NONE;
    SDL_Keycode plain = key;
    if (key >= 'A' && key <= 'Z') {
        plain = key - 'A' + 'a';
        mods = SDL_KMOD_SHIFT;
    } else {
        for (const ShiftPair& pair : kUsShift) {
            if (key == SDL_Keycode(Uint8(pair.shifted))) {
                plain = Uint8(pair.plain);
                mods = SDL_KMOD_SHIFT;
            }
        }
    }
    const SDL_Scancode scancode = sdl3::scancodeFromSdl2(sdl2::SDL_GetScancodeFromKey(keyToSdl2(plain)));
    if (modstate)
        *modstate = scancode == SDL_SCANCODE_UNKNOWN ? SDL_KMOD_NONE : mods;
    return scancode;
}

static const char* getScancodeName(SDL_Scancode scancode)
{
    if (!validScancode(scancode))
        return "";
    if (scancode >= kSharedScancodeEnd)
        return scancode <= SDL_SCANCODE_ENDCALL ? kSdl3Names[scancode - kSharedScancodeEnd] : "";
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return "";
    return keepName(Uint64(scancode) << 32, sdl2::SDL_GetScancodeName(sdl2::SDL_Scancode(scancode)));
}

const char* SDL_GetScancodeName(SDL_Scancode scancode)
{
    return sdl3::noThrow("", getScancodeName, scancode);  // SDL3 answers a string, never null
}

SDL_Scancode SDL_GetScancodeFromName(const char* name)
{
    if (!name || !*name) {
        SDL_InvalidParamError("name");
        return SDL_SCANCODE_UNKNOWN;
    }
    for (int i = 0; i < int(SDL_arraysize(kSdl3Names)); ++i) {
        if (SDL_strcasecmp(name, kSdl3Names[i]) == 0)
            return SDL_Scancode(kSharedScancodeEnd + i);
    }
    // SDL2 knows the names below the renumbered keys; its names above them are not SDL3's.
    const int native = sdl2::SDL_GetScancodeFromName(name);
    if (native <= sdl2::SDL_SCANCODE_UNKNOWN || native >= kSharedScancodeEnd) {
        SDL_InvalidParamError("name");
        return SDL_SCANCODE_UNKNOWN;
    }
    return SDL_Scancode(native);
}

static const char* getKeyName(SDL_Keycode key)
{
    if (key & SDLK_SCANCODE_MASK)
        return SDL_GetScancodeName(SDL_Scancode(int(key & ~SDLK_SCANCODE_MASK)));
    return keepName(key, sdl2::SDL_GetKeyName(Sint32(key)));  // a character: its own name
}

const char* SDL_GetKeyName(SDL_Keycode key)
{
    return sdl3::noThrow("", getKeyName, key);
}

SDL_Keycode SDL_GetKeyFromName(const char* name)
{
    if (!name || !*name) {
        SDL_InvalidParamError("name");
        return SDLK_UNKNOWN;
    }
    if (singleCharacter(name))
        return sdl3::keyFromSdl2(sdl2::SDL_GetKeyFromName(name), SDL_KMOD_NONE);
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name);
    return scancode == SDL_SCANCODE_UNKNOWN ? SDLK_UNKNOWN : SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
}

bool SDL_StartTextInput(SDL_Window* window)
{
    if (!liveWindow(window))
        return false;
    window->textInputActive = true;
    sdl3::syncTextInput();
    return true;
}

bool SDL_TextInputActive(SDL_Window* window) { return liveWindow(window) && window->textInputActive; }

bool SDL_StopTextInput(SDL_Window* window)
{
    if (!liveWindow(window))
        return false;
    window->textInputActive = false;
    sdl3::syncTextInput();
    return true;
}

bool SDL_ClearComposition(SDL_Window* window)
{
    if (!liveWindow(window))
        return false;
    if (window->textInputActive && SDL_GetKeyboardFocus() == window) {
        // SDL2 clears the composition by restarting text input.
        sdl2::SDL_StopTextInput();
        sdl2::SDL_StartTextInput();
    }
    return true;
}

bool SDL_HasScreenKeyboardSupport(void) { return sdl2::SDL_HasScreenKeyboardSupport() == sdl2::SDL_TRUE; }

namespace TvzPlatform {

void setKeyHeld(int scancode, bool held)
{
    if (scancode > 0 && scancode < SDL_SCANCODE_COUNT) {
        sdl3::g_keyHeld[scancode] = held;
        g_keyState[scancode] = held; // the state follows events, not SDL2's own array
    }
}

} // namespace TvzPlatform
