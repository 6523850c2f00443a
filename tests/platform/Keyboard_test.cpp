/*
 * Checks SDL's keyboard state array, the lookups between keys, scan codes and names, and the
 * parameter errors those lookups set. It also checks sdl3's translation of SDL2-numbered native
 * scan codes into SDL3's. Native key and window events are pushed through sdl3::native. The state
 * changes only when events are pumped, and focus loss, SDL_ResetKeyboard or quitting releases
 * every key.
 */
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

#include "sdl3/EventsNative.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Brings up video, and the keyboard with it, for one test, then quits SDL on scope exit. A failed
// start is reported, but the test goes on.
struct KeyboardReady {
    KeyboardReady() { EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    ~KeyboardReady() { SDL_Quit(); }
};

TEST(PlatformKeyboard, StateIsABoolPerScancode)
{
    KeyboardReady keyboard;
    int count = 0;
    const bool* state = SDL_GetKeyboardState(&count);
    ASSERT_NE(state, nullptr);
    // One bool for each SDL3 scan code.
    EXPECT_EQ(count, int(SDL_SCANCODE_COUNT));
    for (int i = 0; i < count; ++i)
        EXPECT_FALSE(state[i]) << i; // nothing is held on a headless machine
    // A null count pointer is allowed, and it returns the same array, which SDL updates in place.
    EXPECT_EQ(SDL_GetKeyboardState(nullptr), state); // the same live array every time
    // Num Lock is masked out, so only that modifier may be on at the start.
    EXPECT_EQ(SDL_GetModState() & ~SDL_KMOD_NUM, SDL_KMOD_NONE);
}

// Without SDL: the translation rewrites every entry of the SDL3 array from the SDL2-numbered
// native one.
TEST(PlatformKeyboard, StateTranslationRenumbersMediaKeys)
{
    Uint8 native[512] = {};
    native[SDL_SCANCODE_A] = 1;
    native[SDL_SCANCODE_LSHIFT] = 1;
    native[258] = 1; // SDL2's "next track"
    native[264] = 1; // SDL2's "WWW", which SDL3 lacks
    bool state[SDL_SCANCODE_COUNT] = {};
    // The native array has B at 0, so a true left here must be cleared.
    state[SDL_SCANCODE_B] = true; // released since the last pump
    // 512 is the native array's length.
    sdl3::native::keyStateFromNative(native, 512, state);
    EXPECT_TRUE(state[SDL_SCANCODE_A]);
    EXPECT_TRUE(state[SDL_SCANCODE_LSHIFT]);
    EXPECT_TRUE(state[SDL_SCANCODE_MEDIA_NEXT_TRACK]);
    EXPECT_FALSE(state[SDL_SCANCODE_B]);
    // Native 258 lands on next track, so SDL3's own 258 stays up.
    EXPECT_FALSE(state[SDL_SCANCODE_SLEEP]); // SDL3's 258
    int held = 0;
    for (bool down : state)
        held += down;
    // A, Left Shift and next track only: native 264 (WWW) has no SDL3 code and sets nothing.
    EXPECT_EQ(held, 3);
}

TEST(PlatformKeyboard, KeysScancodesAndNames)
{
    KeyboardReady keyboard;
    struct Case {
        const char* label;
        SDL_Keycode key;
        SDL_Scancode scancode;
        SDL_Keymod mod;
        const char* name;
    };
    const Case cases[] = {
        { "letter", SDLK_A, SDL_SCANCODE_A, SDL_KMOD_NONE, "A" },
        { "upper-case letter needs shift", 'A', SDL_SCANCODE_A, SDL_KMOD_SHIFT, "A" },
        { "grave accent", SDLK_GRAVE, SDL_SCANCODE_GRAVE, SDL_KMOD_NONE, "`" },
        { "shifted digit", SDLK_EXCLAIM, SDL_SCANCODE_1, SDL_KMOD_SHIFT, "!" },
        { "return", SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_NONE, "Return" },
        { "escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, SDL_KMOD_NONE, "Escape" },
        { "arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, SDL_KMOD_NONE, "Left" },
        { "keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, SDL_KMOD_NONE, "Keypad Enter" },
        { "left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, SDL_KMOD_NONE, "Left Shift" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Preset to a value no case expects, so a call that leaves `mod` unwritten fails.
        SDL_Keymod mod = 0xFFFF;
        EXPECT_EQ(SDL_GetScancodeFromKey(c.key, &mod), c.scancode);
        EXPECT_EQ(mod, c.mod);
        // Maps back: the scan code with the case's modifiers gives the same keycode.
        EXPECT_EQ(SDL_GetKeyFromScancode(c.scancode, c.mod, true), c.key);
        EXPECT_STREQ(SDL_GetKeyName(c.key), c.name);
    }
    // The modifier output may be null.
    EXPECT_EQ(SDL_GetScancodeFromKey(SDLK_B, nullptr), SDL_SCANCODE_B); // modstate may be NULL
    EXPECT_EQ(SDL_GetKeyFromName("A"), SDLK_A);
    EXPECT_EQ(SDL_GetKeyFromName("Escape"), SDLK_ESCAPE);
    EXPECT_EQ(SDL_GetKeyFromName("no such key"), SDLK_UNKNOWN);
    // Caps Lock alone also gives the upper-case letter.
    EXPECT_EQ(SDL_GetKeyFromScancode(SDL_SCANCODE_A, SDL_KMOD_CAPS, true), 'A');
    EXPECT_EQ(SDL_GetKeyFromScancode(SDL_SCANCODE_MEDIA_PLAY, SDL_KMOD_NONE, true), SDLK_MEDIA_PLAY);
    EXPECT_STREQ(SDL_GetScancodeName(SDL_SCANCODE_SPACE), "Space");
    EXPECT_EQ(SDL_GetScancodeFromName("Space"), SDL_SCANCODE_SPACE);

    // names stay valid after other names were asked for
    const char* first = SDL_GetKeyName(SDLK_Q);
    // A later name lookup must not overwrite the string `first` points to.
    SDL_GetKeyName(SDLK_W);
    EXPECT_STREQ(first, "Q");
}

TEST(PlatformKeyboard, MediaKeysGoBySdl3sNames)
{
    KeyboardReady keyboard;
    struct Case {
        SDL_Keycode key;
        const char* name;
    };
    const Case cases[] = {
        { SDLK_MEDIA_PLAY, "MediaPlay" },
        { SDLK_MEDIA_STOP, "MediaStop" },
        { SDLK_MEDIA_NEXT_TRACK, "MediaTrackNext" },
        { SDLK_MEDIA_PREVIOUS_TRACK, "MediaTrackPrevious" },
        { SDLK_MEDIA_PAUSE, "MediaPause" }, // a key SDL2 lacks
        { SDLK_MEDIA_EJECT, "Eject" },
        { SDLK_SLEEP, "Sleep" },
        { SDLK_AC_BACK, "AC Back" },
        { SDLK_CHANNEL_INCREMENT, "ChannelUp" },
        { SDLK_AC_PROPERTIES, "AC Properties" },
        { SDLK_ENDCALL, "EndCall" }, // the last key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These keycodes are scan codes with SDLK_SCANCODE_MASK set; clearing the mask gives the
        // scan code. For example, SDLK_MEDIA_PLAY becomes SDL_SCANCODE_MEDIA_PLAY.
        const SDL_Scancode scancode = SDL_Scancode(c.key & ~SDLK_SCANCODE_MASK);
        EXPECT_STREQ(SDL_GetKeyName(c.key), c.name);
        EXPECT_STREQ(SDL_GetScancodeName(scancode), c.name);
        EXPECT_EQ(SDL_GetKeyFromName(c.name), c.key);
        EXPECT_EQ(SDL_GetScancodeFromName(c.name), scancode);
    }
    // "mediastop" finds MediaStop.
    EXPECT_EQ(SDL_GetKeyFromName("mediastop"), SDLK_MEDIA_STOP); // names match in any case
    // SDL2's names for the same keys are not SDL3's
    EXPECT_EQ(SDL_GetKeyFromName("AudioPlay"), SDLK_UNKNOWN);
    // "AudioPlay" and "AudioNext" are SDL2's names and find nothing here.
    EXPECT_EQ(SDL_GetScancodeFromName("AudioNext"), SDL_SCANCODE_UNKNOWN);
}

TEST(PlatformKeyboard, OutOfRangeCodesAndUnknownNamesSetTheParameterError)
{
    KeyboardReady keyboard;
    const std::string scancodeError = "Parameter 'scancode' is invalid";
    const std::string nameError = "Parameter 'name' is invalid";
    struct Case {
        const char* label;
        // Captureless lambdas convert to this plain function pointer.
        bool (*call)(); // true when the call answered "nothing"
        // Refers to one of the two strings above, which outlive the table.
        const std::string& error;
    };
    // A negative keycode reports the scan code error, not a key error.
    const Case cases[] = {
        { "key of scan code -999",
            [] { return SDL_GetKeyFromScancode(SDL_Scancode(-999), SDL_KMOD_NONE, false) == SDLK_UNKNOWN; },
            scancodeError },
        { "key of scan code 999",
            [] { return SDL_GetKeyFromScancode(SDL_Scancode(999), SDL_KMOD_NONE, false) == SDLK_UNKNOWN; },
            scancodeError },
        { "name of scan code -999", [] { return *SDL_GetScancodeName(SDL_Scancode(-999)) == '\0'; }, scancodeError },
        { "name of scan code 999", [] { return *SDL_GetScancodeName(SDL_Scancode(999)) == '\0'; }, scancodeError },
        { "name of a negative key", [] { return *SDL_GetKeyName(SDL_Keycode(-42)) == '\0'; }, scancodeError },
        { "scan code of an unknown name",
            [] { return SDL_GetScancodeFromName("no such key") == SDL_SCANCODE_UNKNOWN; }, nameError },
        { "key of an unknown name", [] { return SDL_GetKeyFromName("no such key") == SDLK_UNKNOWN; }, nameError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared first, so the error compared is the one this call set.
        SDL_ClearError();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(SDL_GetError(), c.error);
    }
}

// SDL2's scan codes, as the system reports them.
constexpr int kNativeA = 4;
// SDL2 numbers next track 258; SDL3 numbers its sleep key 258.
constexpr int kNativeNextTrack = 258;
constexpr int kNativeWww = 264; // a key SDL3 lacks
// Native codes from 0 up to 511; -1 and 512 are out of range.
constexpr int kNativeCount = 512;

TEST(PlatformKeyboard, ScancodeTablesAgreeBothWaysForEveryCode)
{
    for (int native = 0; native < kNativeCount; ++native) {
        SCOPED_TRACE(native);
        const SDL_Scancode scancode = sdl3::scancodeFromSdl2(native);
        // Below 258 the two numberings agree, so both directions are the identity.
        if (native < kNativeNextTrack) {
            EXPECT_EQ(scancode, SDL_Scancode(native)); // numbered alike below the media keys
            EXPECT_EQ(sdl3::scancodeToSdl2(scancode), native);
        } else if (scancode != SDL_SCANCODE_UNKNOWN) {
            EXPECT_EQ(sdl3::scancodeFromSdl2(sdl3::scancodeToSdl2(scancode)), scancode);
        }
    }
    for (int code = 0; code < SDL_SCANCODE_COUNT; ++code) {
        SCOPED_TRACE(code);
        const int native = sdl3::scancodeToSdl2(SDL_Scancode(code));
        // scancodeToSdl2 answers 0 for SDL3 codes that SDL2 lacks.
        if (native != 0) {
            EXPECT_EQ(sdl3::scancodeFromSdl2(native), SDL_Scancode(code));
        }
    }
    struct Case {
        const char* label;
        int native;
        SDL_Scancode scancode;
    };
    // Native 262 and 127 both give MUTE, so MUTE maps back to 127 only.
    const Case cases[] = {
        { "next track moved", kNativeNextTrack, SDL_SCANCODE_MEDIA_NEXT_TRACK },
        { "media mute joins mute", 262, SDL_SCANCODE_MUTE },
        { "last renumbered", 290, SDL_SCANCODE_ENDCALL },
        { "a key SDL3 lacks", kNativeWww, SDL_SCANCODE_UNKNOWN },
        { "below the range", -1, SDL_SCANCODE_UNKNOWN },
        { "past the range", kNativeCount, SDL_SCANCODE_UNKNOWN },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sdl3::scancodeFromSdl2(c.native), c.scancode);
    }
    EXPECT_EQ(sdl3::scancodeToSdl2(SDL_SCANCODE_SLEEP), 282); // SDL3's 258 is SDL2's sleep key
    EXPECT_EQ(sdl3::scancodeToSdl2(SDL_SCANCODE_MUTE), 127);
    // One past the last SDL3 code gives 0.
    EXPECT_EQ(sdl3::scancodeToSdl2(SDL_Scancode(SDL_SCANCODE_COUNT)), 0);
}

// A window with the keyboard focus, for key events made as the system would send them.
struct FocusedWindow {
    // Declared before `window`, so SDL is up before the window is made. The window is destroyed in
    // the destructor's body, before SDL_Quit runs.
    KeyboardReady keyboard;
    SDL_Window* window = SDL_CreateWindow("keys", 32, 32, 0);
    FocusedWindow()
    {
        EXPECT_NE(window, nullptr) << SDL_GetError();
        // Discards the events from creating the window, so a test sees only its own.
        drain();
    }
    ~FocusedWindow() { SDL_DestroyWindow(window); }
    SDL_WindowID id() const { return SDL_GetWindowID(window); }
    static void drain()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event)) { }
    }
    // Queues a native key event, numbered as in SDL2, for this window. It returns whether the push
    // succeeded.
    bool key(int native, bool down) { return sdl3::native::pushKey(id(), native, 0, 0, down, false); }
};

TEST(PlatformKeyboard, StateFollowsKeyEventsAsTheyArrive)
{
    FocusedWindow focused;
    const bool* state = SDL_GetKeyboardState(nullptr);
    ASSERT_TRUE(focused.key(kNativeA, true));
    ASSERT_TRUE(focused.key(kNativeNextTrack, true));
    ASSERT_TRUE(focused.key(kNativeWww, true));
    // A pushed event does not touch the state until a pump handles it.
    EXPECT_FALSE(state[SDL_SCANCODE_A]); // nothing is seen before a pump
    SDL_PumpEvents();
    // Pumping, not polling, updates the state.
    EXPECT_TRUE(state[SDL_SCANCODE_A]); // held once pumped, before the events are polled
    EXPECT_TRUE(state[SDL_SCANCODE_MEDIA_NEXT_TRACK]);
    // Native 258 holds next track, not SDL3's sleep key.
    EXPECT_FALSE(state[SDL_SCANCODE_SLEEP]);
    FocusedWindow::drain();
    EXPECT_TRUE(state[SDL_SCANCODE_A]);

    // key events that are switched off still move the state
    SDL_SetEventEnabled(SDL_EVENT_KEY_UP, false);
    ASSERT_TRUE(focused.key(kNativeA, false));
    SDL_Event event;
    // Polling pumps: the key-up is handled, moving the state, but no event is queued.
    EXPECT_FALSE(SDL_PollEvent(&event));
    EXPECT_FALSE(state[SDL_SCANCODE_A]);
    EXPECT_TRUE(state[SDL_SCANCODE_MEDIA_NEXT_TRACK]);
    SDL_SetEventEnabled(SDL_EVENT_KEY_UP, true);

    // a press and a release in one pump leave the key up
    ASSERT_TRUE(focused.key(kNativeA, true));
    ASSERT_TRUE(focused.key(kNativeA, false));
    // Both events are handled in order in one pump, so A ends up released.
    SDL_PumpEvents();
    EXPECT_FALSE(state[SDL_SCANCODE_A]);
    ASSERT_TRUE(focused.key(kNativeNextTrack, false));
    // drain pumps while it polls, so this release is handled too.
    FocusedWindow::drain();
    EXPECT_FALSE(state[SDL_SCANCODE_MEDIA_NEXT_TRACK]);
}

TEST(PlatformKeyboard, LosingTheFocusLetsGoOfEveryKey)
{
    FocusedWindow focused;
    const bool* state = SDL_GetKeyboardState(nullptr);
    ASSERT_TRUE(focused.key(kNativeA, true));
    ASSERT_TRUE(focused.key(kNativeNextTrack, true));
    FocusedWindow::drain();
    ASSERT_TRUE(state[SDL_SCANCODE_A]);
    // Losing focus releases every held key, including keys not touched since.
    ASSERT_TRUE(sdl3::native::pushWindow(focused.id(), sdl3::native::WindowEvent::FocusLost, 0, 0));
    SDL_PumpEvents();
    EXPECT_FALSE(state[SDL_SCANCODE_A]);
    EXPECT_FALSE(state[SDL_SCANCODE_MEDIA_NEXT_TRACK]);
    // and a reset does too
    ASSERT_TRUE(focused.key(kNativeA, true));
    FocusedWindow::drain();
    ASSERT_TRUE(state[SDL_SCANCODE_A]);
    // Releases keys at once, with no pump needed.
    SDL_ResetKeyboard();
    EXPECT_FALSE(state[SDL_SCANCODE_A]);
}

TEST(PlatformKeyboard, QuittingLetsGoOfEveryKey)
{
    {
        FocusedWindow focused;
        ASSERT_TRUE(focused.key(kNativeA, true));
        FocusedWindow::drain();
        ASSERT_TRUE(SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_A]);
    } // the window goes, then SDL quits
    KeyboardReady again;
    // Checked before any pump, so a key still held from the last run would show here.
    EXPECT_FALSE(SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_A]); // before any pump of the new run
}

} // namespace
