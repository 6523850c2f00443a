/*
 * Exercises the SDL3 event queue on the offscreen video driver. Events pushed with SDL_PushEvent
 * or SDL_PeepEvents, and input injected through the native push helpers, all come out of
 * SDL_PollEvent. The tests check field layout, time stamps, key and mouse translation, window
 * event types, text input gating, disabled types, queue bounds and teardown. Most tests build a
 * Video value: its constructor starts video, opens one window and drains the events that produced,
 * and its destructor quits SDL. The userEvent helper builds zeroed events so that comparing whole
 * events byte by byte is meaningful.
 */
#include <PlatformTestHooks.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include "sdl3/EventsNative.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string>
#include <vector>

namespace native = sdl3::native;

namespace {

// Fixes the event union's size and the offsets of the window id and time stamp, so the whole-event
// memcmp and the padding index below address the same bytes in every event kind.
static_assert(sizeof(SDL_Event) == 128);
// The window id sits after type, reserved and the 64-bit time stamp in every window-bound event.
static_assert(offsetof(SDL_Event, user.windowID) == 16);
static_assert(offsetof(SDL_Event, key.windowID) == 16);
static_assert(offsetof(SDL_Event, text.windowID) == 16);
static_assert(offsetof(SDL_Event, motion.windowID) == 16);
static_assert(offsetof(SDL_Event, common.timestamp) == 8);

// Event types the tests use as their own; neither comes from SDL_RegisterEvents.
constexpr Uint32 kEngineEvent = 0xE7D2;
constexpr Uint32 kNullEvent = 0xCFED;

// Video (offscreen) and events for one test, with one window.
struct Video {
    SDL_Window* window = nullptr;
    Video()
    {
        EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("events", 64, 48, 0);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        // Discards the events that opening the window queued, so each test sees only what it
        // pushes.
        drain();
    }
    ~Video()
    {
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    SDL_WindowID id() const { return SDL_GetWindowID(window); }
    static void drain()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event)) { }
    }
    // Every event polled now, of the given types only.
    static std::vector<SDL_Event> poll(std::vector<Uint32> types)
    {
        std::vector<SDL_Event> events;
        SDL_Event event;
        // Drains the whole queue, keeping matching events in arrival order and dropping all
        // others; a type listed twice would copy each matching event twice.
        while (SDL_PollEvent(&event)) {
            for (Uint32 type : types) {
                if (event.type == type)
                    events.push_back(event);
            }
        }
        return events;
    }
};

SDL_Event userEvent(Uint32 type, SDL_WindowID windowId, Sint32 code, void* data1, void* data2)
{
    SDL_Event event;
    // Zeroing first leaves every byte outside the set fields at zero, which the memcmp checks rely
    // on.
    SDL_zero(event);
    event.user.type = type;
    event.user.windowID = windowId;
    event.user.code = code;
    event.user.data1 = data1;
    event.user.data2 = data2;
    return event;
}

TEST(PlatformEvents, UserEventsPassThroughWithEveryField)
{
    Video video;
    int widgetId = 0x42000001;
    float value = 0.5f;
    SDL_Event action = userEvent(kEngineEvent, video.id(), 4, &widgetId, &value);
    // A non-zero stamp is set so the queue keeps it instead of stamping the push time.
    action.common.timestamp = 123456789;
    SDL_Event null;
    SDL_zero(null);
    null.type = kNullEvent;
    null.common.timestamp = 1; // every other byte zero, a non-zero stamp kept as given
    // bytes beyond the user fields travel too
    action.padding[100] = 0xAB;

    ASSERT_TRUE(SDL_PushEvent(&action));
    ASSERT_TRUE(SDL_PushEvent(&null));
    SDL_Event out;
    ASSERT_TRUE(SDL_PollEvent(&out));
    // Compares all 128 bytes, so the padding byte and the given stamp must both survive the queue.
    EXPECT_EQ(memcmp(&out, &action, sizeof(SDL_Event)), 0);
    EXPECT_EQ(out.user.data1, &widgetId);
    EXPECT_EQ(out.user.data2, &value);
    ASSERT_TRUE(SDL_PollEvent(&out));
    EXPECT_EQ(memcmp(&out, &null, sizeof(SDL_Event)), 0);
    // Only the two pushed events were queued.
    EXPECT_FALSE(SDL_PollEvent(&out));
}

TEST(PlatformEvents, PushStampsAZeroTimestampInNanoseconds)
{
    Video video;
    // With the manual clock the push time is exactly 3 * 10^9 + 5 = 3000000005 ns, so both the
    // zero-stamped user event and the translated key event must carry that value.
    TvzPlatform::setManualClock(true);
    TvzPlatform::setClockNs(3 * SDL_NS_PER_SECOND + 5);
    SDL_Event event = userEvent(kEngineEvent, 0, 2, nullptr, nullptr);
    ASSERT_TRUE(SDL_PushEvent(&event));
    ASSERT_TRUE(native::pushKey(video.id(), 4, 'a', 0, true, false));
    SDL_Event out;
    ASSERT_TRUE(SDL_PollEvent(&out));
    EXPECT_EQ(out.common.timestamp, Uint64(3 * SDL_NS_PER_SECOND + 5));
    ASSERT_TRUE(SDL_PollEvent(&out));
    EXPECT_EQ(out.type, Uint32(SDL_EVENT_KEY_DOWN));
    EXPECT_EQ(out.common.timestamp, Uint64(3 * SDL_NS_PER_SECOND + 5)); // translated input too
    TvzPlatform::setManualClock(false);
}

TEST(PlatformEvents, KeyEventsCarrySdl3KeyCodes)
{
    Video video;
    struct Case {
        const char* label;
        int scancode;
        Sint32 sym;
        Uint16 mod;
        SDL_Scancode scancodeOut;
        SDL_Keycode key;
    };
    // Shift and caps lock each give the upper-case letter but cancel each other back to lower
    // case; control does not change the key, and a shifted digit gives its symbol.
    const Case cases[] = {
        { "letter", 6, 'c', 0, SDL_SCANCODE_C, SDLK_C },
        { "shift makes it upper-case", 6, 'c', SDL_KMOD_LSHIFT, SDL_SCANCODE_C, 'C' },
        { "caps lock too", 6, 'c', SDL_KMOD_CAPS, SDL_SCANCODE_C, 'C' },
        { "shift with caps lock", 6, 'c', SDL_KMOD_RSHIFT | SDL_KMOD_CAPS, SDL_SCANCODE_C, SDLK_C },
        { "control leaves it", 6, 'c', SDL_KMOD_LCTRL, SDL_SCANCODE_C, SDLK_C },
        { "shifted digit", 30, '1', SDL_KMOD_LSHIFT, SDL_SCANCODE_1, SDLK_EXCLAIM },
        { "console key", 53, '`', 0, SDL_SCANCODE_GRAVE, 0x60 },
        { "escape", 41, 0x1B, 0, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE },
        { "return", 40, 0x0D, 0, SDL_SCANCODE_RETURN, SDLK_RETURN },
        { "home", 74, 0x4000004A, 0, SDL_SCANCODE_HOME, 0x4000004A },
        { "keypad enter", 88, 0x40000058, 0, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER },
        { "renumbered media key", 258, 0x40000102, 0, SDL_SCANCODE_MEDIA_NEXT_TRACK, SDLK_MEDIA_NEXT_TRACK },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The arguments are window, scancode, keysym, modifiers, pressed and repeat: a repeated
        // press, then a non-repeated release of the same key, which must report the same key code.
        ASSERT_TRUE(native::pushKey(video.id(), c.scancode, c.sym, c.mod, true, true));
        ASSERT_TRUE(native::pushKey(video.id(), c.scancode, c.sym, c.mod, false, false));
        const std::vector<SDL_Event> events = Video::poll({ SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_UP });
        ASSERT_EQ(events.size(), 2u);
        const SDL_KeyboardEvent& down = events[0].key;
        EXPECT_EQ(down.type, SDL_EVENT_KEY_DOWN);
        EXPECT_EQ(down.windowID, video.id());
        EXPECT_EQ(down.scancode, c.scancodeOut);
        EXPECT_EQ(down.key, c.key);
        // The modifier state passes through unchanged, whichever key it chose.
        EXPECT_EQ(down.mod, c.mod);
        EXPECT_TRUE(down.down);
        EXPECT_TRUE(down.repeat);
        EXPECT_EQ(events[1].key.type, SDL_EVENT_KEY_UP);
        EXPECT_FALSE(events[1].key.down);
        EXPECT_FALSE(events[1].key.repeat);
        EXPECT_EQ(events[1].key.key, c.key);
    }
}

TEST(PlatformEvents, MouseEventsHaveFloatCoordinates)
{
    Video video;
    // Integer positions, deltas and the wheel amount must arrive as floats. Motion takes window,
    // position, relative motion and button mask; a button takes button, pressed, clicks and
    // position; the wheel takes x, y and pointer position.
    ASSERT_TRUE(native::pushMotion(video.id(), 10, 20, -3, 4, SDL_BUTTON_RMASK));
    ASSERT_TRUE(native::pushButton(video.id(), SDL_BUTTON_LEFT, true, 2, 11, 21));
    ASSERT_TRUE(native::pushButton(video.id(), SDL_BUTTON_LEFT, false, 2, 12, 22));
    ASSERT_TRUE(native::pushWheel(video.id(), 0.0f, -1.5f, 13, 23));
    const std::vector<SDL_Event> events = Video::poll(
        { SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP, SDL_EVENT_MOUSE_WHEEL });
    ASSERT_EQ(events.size(), 4u);

    const SDL_MouseMotionEvent& motion = events[0].motion;
    EXPECT_EQ(motion.windowID, video.id());
    EXPECT_EQ(motion.x, 10.0f);
    EXPECT_EQ(motion.y, 20.0f);
    EXPECT_EQ(motion.xrel, -3.0f);
    EXPECT_EQ(motion.yrel, 4.0f);
    EXPECT_EQ(motion.state, SDL_BUTTON_RMASK);

    const SDL_MouseButtonEvent& press = events[1].button;
    EXPECT_EQ(press.type, SDL_EVENT_MOUSE_BUTTON_DOWN);
    EXPECT_EQ(press.button, SDL_BUTTON_LEFT);
    EXPECT_TRUE(press.down);
    EXPECT_EQ(press.clicks, 2);
    EXPECT_EQ(press.x, 11.0f);
    EXPECT_EQ(press.y, 21.0f);
    EXPECT_EQ(events[2].button.type, SDL_EVENT_MOUSE_BUTTON_UP);
    EXPECT_FALSE(events[2].button.down);

    const SDL_MouseWheelEvent& wheel = events[3].wheel;
    EXPECT_EQ(wheel.y, -1.5f);
    EXPECT_EQ(wheel.x, 0.0f);
    EXPECT_EQ(wheel.mouse_x, 13.0f);
    EXPECT_EQ(wheel.mouse_y, 23.0f);
    // No flipped direction is pushed, so the wheel reads as normal.
    EXPECT_EQ(wheel.direction, SDL_MOUSEWHEEL_NORMAL);
}

TEST(PlatformEvents, WindowEventsBecomeSeparateTypes)
{
    Video video;
    struct Case {
        native::WindowEvent id;
        Uint32 type;
    };
    // Each native window event maps to its own SDL3 event type, and data1 and data2 carry the two
    // pushed values unchanged.
    const Case cases[] = {
        { native::WindowEvent::Moved, SDL_EVENT_WINDOW_MOVED },
        { native::WindowEvent::Resized, SDL_EVENT_WINDOW_RESIZED },
        { native::WindowEvent::SizeChanged, SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED },
        { native::WindowEvent::Minimized, SDL_EVENT_WINDOW_MINIMIZED },
        { native::WindowEvent::Enter, SDL_EVENT_WINDOW_MOUSE_ENTER },
        { native::WindowEvent::FocusLost, SDL_EVENT_WINDOW_FOCUS_LOST },
        { native::WindowEvent::Close, SDL_EVENT_WINDOW_CLOSE_REQUESTED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(native::pushWindow(video.id(), c.id, 320, 200));
        SDL_Event out;
        ASSERT_TRUE(SDL_PollEvent(&out));
        EXPECT_EQ(out.type, c.type);
        EXPECT_EQ(out.window.windowID, video.id());
        EXPECT_EQ(out.window.data1, 320);
        EXPECT_EQ(out.window.data2, 200);
        // One push yields exactly one event.
        EXPECT_FALSE(SDL_PollEvent(&out));
    }
    ASSERT_TRUE(native::pushWindow(video.id(), native::WindowEvent::TakeFocus, 0, 0));
    SDL_Event out;
    EXPECT_FALSE(SDL_PollEvent(&out)); // SDL3 has no such event
}

TEST(PlatformEvents, PushedEventsKeepTheirPlaceAmongInput)
{
    Video video;
    ASSERT_TRUE(native::pushKey(video.id(), 4, 'a', 0, true, false));
    SDL_Event marker = userEvent(kEngineEvent, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(SDL_PushEvent(&marker));
    ASSERT_TRUE(native::pushKey(video.id(), 5, 'b', 0, true, false));
    std::vector<Uint32> order;
    SDL_Event out;
    while (SDL_PollEvent(&out))
        order.push_back(out.type == SDL_EVENT_KEY_DOWN ? out.key.key : out.type);
    EXPECT_EQ(order, (std::vector<Uint32> { 'a', kEngineEvent, 'b' }));
}

TEST(PlatformEvents, TextReachesOnlyWindowsWithTextInputOn)
{
    Video video;
    SDL_Window* other = SDL_CreateWindow("other", 32, 32, 0);
    ASSERT_NE(other, nullptr);
    // Opening the second window queues its own events; draining them makes the text the first
    // event polled below.
    Video::drain();
    EXPECT_FALSE(SDL_TextInputActive(video.window)); // off until asked for, unlike SDL2
    ASSERT_TRUE(SDL_StartTextInput(video.window));
    EXPECT_TRUE(SDL_TextInputActive(video.window));
    EXPECT_FALSE(SDL_TextInputActive(other));

    // The push still reports success, but text for a window without text input is dropped.
    ASSERT_TRUE(native::pushText(SDL_GetWindowID(other), "x"));
    ASSERT_TRUE(native::pushText(video.id(), "h\xC3\xA9"));
    SDL_Event out;
    ASSERT_TRUE(SDL_PollEvent(&out)); // the other window's text was dropped
    ASSERT_EQ(out.type, Uint32(SDL_EVENT_TEXT_INPUT));
    EXPECT_EQ(out.text.windowID, video.id());
    const SDL_Event copy = out; // copying copies the pointer only: valid until the next poll
    EXPECT_STREQ(copy.text.text, "h\xC3\xA9");
    EXPECT_FALSE(SDL_PollEvent(&out));

    // events taken together keep all their texts until the next poll
    ASSERT_TRUE(native::pushText(video.id(), "one"));
    ASSERT_TRUE(native::pushText(video.id(), "two"));
    SDL_Event both[2];
    // Both texts fetched in one call must stay readable side by side.
    ASSERT_EQ(SDL_PeepEvents(both, 2, SDL_GETEVENT, SDL_EVENT_TEXT_INPUT, SDL_EVENT_TEXT_INPUT), 2);
    EXPECT_STREQ(both[0].text.text, "one");
    EXPECT_STREQ(both[1].text.text, "two");

    ASSERT_TRUE(SDL_StopTextInput(video.window));
    EXPECT_FALSE(SDL_TextInputActive(video.window));
    // SDL3 keeps the event type enabled: only the window's switch gates text
    EXPECT_TRUE(SDL_EventEnabled(SDL_EVENT_TEXT_INPUT));
    ASSERT_TRUE(native::pushText(video.id(), "late"));
    // Text pushed after stopping is not delivered.
    EXPECT_TRUE(Video::poll({ SDL_EVENT_TEXT_INPUT }).empty());

    SDL_ClearError();
    // A null window is refused with an error.
    EXPECT_FALSE(SDL_StartTextInput(nullptr));
    EXPECT_STRNE(SDL_GetError(), "");
    SDL_DestroyWindow(other);
}

TEST(PlatformEvents, TextInputStaysOffUntilAWindowAsksForIt)
{
    // SDL2 switches its text input on as its video starts; until a window asks for text it must be off,
    // also before the first poll and again after the video subsystem is restarted.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "restart");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        EXPECT_FALSE(native::textInputOn());
        SDL_Window* window = SDL_CreateWindow("text", 32, 32, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        EXPECT_FALSE(native::textInputOn());
        EXPECT_FALSE(SDL_TextInputActive(window));
        ASSERT_TRUE(SDL_StartTextInput(window));
        // The test accepts either focus state, but the switch must be on exactly when the asking
        // window has keyboard focus.
        EXPECT_EQ(native::textInputOn(), SDL_GetKeyboardFocus() == window); // it follows the focused window
        ASSERT_TRUE(SDL_StopTextInput(window));
        EXPECT_FALSE(native::textInputOn());
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Final shutdown, as no Video value does it here.
    SDL_Quit();
}

TEST(PlatformEvents, DisabledTypesAreDroppedAndFlushed)
{
    Video video;
    SDL_Event event = userEvent(kEngineEvent, 0, 1, nullptr, nullptr);
    ASSERT_TRUE(SDL_PushEvent(&event));
    // Disabling a type also removes its queued events, and later pushes of that type fail.
    SDL_SetEventEnabled(kEngineEvent, false);
    EXPECT_FALSE(SDL_EventEnabled(kEngineEvent));
    EXPECT_FALSE(SDL_HasEvent(kEngineEvent)); // the queued one went too
    EXPECT_FALSE(SDL_PushEvent(&event));
    ASSERT_TRUE(native::pushKey(video.id(), 4, 'a', 0, true, false));
    // The key was queued before its type was disabled, and the poll finds nothing, so disabling
    // dropped the queued key event too.
    SDL_SetEventEnabled(SDL_EVENT_KEY_DOWN, false);
    EXPECT_TRUE(Video::poll({ SDL_EVENT_KEY_DOWN, kEngineEvent }).empty());
    SDL_SetEventEnabled(kEngineEvent, true);
    SDL_SetEventEnabled(SDL_EVENT_KEY_DOWN, true);
    EXPECT_TRUE(SDL_PushEvent(&event));
    EXPECT_TRUE(SDL_HasEvents(SDL_EVENT_USER, SDL_EVENT_LAST));
    // Flushing the whole user range removes the re-pushed event; PollEvent with null only reports
    // whether anything is pending.
    SDL_FlushEvents(SDL_EVENT_USER, SDL_EVENT_LAST);
    EXPECT_FALSE(SDL_PollEvent(nullptr));
}

TEST(PlatformEvents, PeepRegisterAndBadInput)
{
    Video video;
    SDL_Event events[3] = { userEvent(0x9000, 0, 1, nullptr, nullptr), userEvent(0x9001, 0, 2, nullptr, nullptr),
        userEvent(0x9000, 0, 3, nullptr, nullptr) };
    // For SDL_ADDEVENT the type range is not used; all three events are appended.
    EXPECT_EQ(SDL_PeepEvents(events, 3, SDL_ADDEVENT, 0, 0), 3);
    SDL_Event out[3];
    // Peeking counts the two 0x9000 events without removing them.
    EXPECT_EQ(SDL_PeepEvents(out, 3, SDL_PEEKEVENT, 0x9000, 0x9000), 2);
    // Taking only 0x9001 removes the middle event, code 2, and leaves both 0x9000 events in order.
    EXPECT_EQ(SDL_PeepEvents(out, 3, SDL_GETEVENT, 0x9001, 0x9001), 1);
    EXPECT_EQ(out[0].user.code, 2);
    // The range covers both types; the two remaining 0x9000 events come out in push order, so the
    // second holds code 3.
    EXPECT_EQ(SDL_PeepEvents(out, 3, SDL_GETEVENT, 0x9000, 0x9001), 2);
    EXPECT_EQ(out[1].user.code, 3);
    EXPECT_FALSE(SDL_PollEvent(nullptr));

    // Registered blocks are consecutive: two types start at first, the next three at first + 2. A
    // count of zero, or one larger than the user range, returns 0.
    const Uint32 first = SDL_RegisterEvents(2);
    EXPECT_GE(first, Uint32(SDL_EVENT_USER));
    EXPECT_EQ(SDL_RegisterEvents(3), first + 2);
    EXPECT_EQ(SDL_RegisterEvents(0), 0u);
    EXPECT_EQ(SDL_RegisterEvents(0x10000), 0u);

    SDL_ClearError();
    EXPECT_FALSE(SDL_PushEvent(nullptr));
    EXPECT_STRNE(SDL_GetError(), "");
    // Adding from a null array fails with -1.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 1, SDL_ADDEVENT, 0, 0), -1);
}

} // namespace

namespace {

TEST(PlatformEvents, TheQueueIsBounded)
{
    Video video;
    SDL_Event event = userEvent(kEngineEvent, 0, 0, nullptr, nullptr);
    int pushed = 0;
    // The 70000 cap ends the loop if the queue never fills; it must fill after exactly 65535
    // pushes and set an error.
    while (pushed < 70000 && SDL_PushEvent(&event))
        ++pushed;
    EXPECT_EQ(pushed, 65535);
    EXPECT_STRNE(SDL_GetError(), "");
    // Flushing the type frees room, so a push succeeds again.
    SDL_FlushEvent(kEngineEvent);
    EXPECT_TRUE(SDL_PushEvent(&event));
}

TEST(PlatformEvents, QuittingDropsTheQueue)
{
    {
        Video video;
        SDL_Event event = userEvent(kEngineEvent, 0, 7, nullptr, nullptr);
        ASSERT_TRUE(SDL_PushEvent(&event));
    }
    // Video's destructor quit SDL with an event still queued, so a fresh start of the events
    // subsystem must begin with an empty queue.
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
    SDL_Event out;
    EXPECT_FALSE(SDL_PollEvent(&out));
    SDL_Quit();
}

} // namespace
