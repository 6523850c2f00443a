// The SDL3 event queue over SDL2's. The layer keeps its own queue of 128-byte SDL3 events: SDL2's
// events are translated into it in arrival order (window events split into SDL3's separate types,
// float mouse coordinates, SDL3 key codes, nanosecond time stamps), and pushed events join it with
// every field as given. Text that events point to is owned here and stays valid until the next poll.
#include "sdl3/Input.h"
#include "sdl3/Video.h"

#include "sdl3/EventsNative.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include "TvzSaturate.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int kDrainBatch = 64;
constexpr size_t kMaxQueued = 65535; // past this, input is dropped and pushes fail
constexpr Uint32 kTypeCount = 0x10000;

// A queued event and the text it points to, if the layer owns that text.
struct Pending {
    SDL_Event event;
    std::string text;
    bool ownsText = false;
};

std::mutex g_mutex;
std::deque<Pending> g_queue; // guarded by g_mutex
std::deque<std::string> g_polledTexts; // the texts of the events last taken; guarded by g_mutex
bool g_disabled[kTypeCount]; // guarded by g_mutex
Uint32 g_nextUserType = SDL_EVENT_USER;
// The thread that pumps: SDL2's queue is translated only there, since translation looks at windows
// and keyboard focus, which belong to that thread.
std::atomic<std::thread::id> g_pumpThread;

bool onPumpThread() { return g_pumpThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

// An SDL2 event filter that lets everything through. SDL2 drops its filter when its event loop
// stops, so a missing filter tells that SDL was quit and started again since the last drain: the
// queue goes with the old run, as SDL3 empties its queue on quit.
int SDLCALL acceptAll(void*, sdl2::SDL_Event*) { return 1; }
bool g_filterInstalled = false; // guarded by g_mutex

bool isEnabledLocked(Uint32 type) { return type >= kTypeCount || !g_disabled[type]; }

// SDL2's window event ids in order, starting at SDL_WINDOWEVENT_SHOWN, and SDL3's type for each
// (0: none).
constexpr Uint32 kWindowEventTypes[] = {
    SDL_EVENT_WINDOW_SHOWN,
    SDL_EVENT_WINDOW_HIDDEN,
    SDL_EVENT_WINDOW_EXPOSED,
    SDL_EVENT_WINDOW_MOVED,
    SDL_EVENT_WINDOW_RESIZED,
    SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
    SDL_EVENT_WINDOW_MINIMIZED,
    SDL_EVENT_WINDOW_MAXIMIZED,
    SDL_EVENT_WINDOW_RESTORED,
    SDL_EVENT_WINDOW_MOUSE_ENTER,
    SDL_EVENT_WINDOW_MOUSE_LEAVE,
    SDL_EVENT_WINDOW_FOCUS_GAINED,
    SDL_EVENT_WINDOW_FOCUS_LOST,
    SDL_EVENT_WINDOW_CLOSE_REQUESTED,
    0, // take focus: SDL3 has no such event
    SDL_EVENT_WINDOW_HIT_TEST,
    SDL_EVENT_WINDOW_ICCPROF_CHANGED,
    SDL_EVENT_WINDOW_DISPLAY_CHANGED,
};
static_assert(sdl2::SDL_WINDOWEVENT_DISPLAY_CHANGED - sdl2::SDL_WINDOWEVENT_SHOWN + 1
    == int(sizeof(kWindowEventTypes) / sizeof(kWindowEventTypes[0])));

void setHeader(SDL_Event& event, Uint32 type)
{
    event.common.type = type;
    event.common.reserved = 0;
    // SDL2 stamps events when it gathers them, at the last pump, so now is as close as it knew.
    event.common.timestamp = SDL_GetTicksNS();
}

// Takes over an SDL2 string that SDL2 allocated for its event (freed here).
void adoptSdl2Text(Pending& pending, char* text)
{
    if (!text)
        return;
    pending.text = text;
    pending.ownsText = true;
    sdl2::SDL_free(text);
}

// Translates one SDL2 event; false for an event SDL3 has no form of or that is not delivered. The
// caller holds g_mutex: the pointer entering a window may first queue the leaving of a warped one.
bool translate(sdl2::SDL_Event& native, Pending& out)
{
    SDL_Event& event = out.event;
    SDL_zero(event);
    const Uint32 type = native.type;
    if (type == sdl2::SDL_QUIT || (type >= sdl2::SDL_APP_TERMINATING && type <= sdl2::SDL_LOCALECHANGED)) {
        setHeader(event, type); // the same numbers in both
        return true;
    }
    if (type >= sdl2::SDL_USEREVENT) {
        setHeader(event, type);
        event.user.windowID = native.user.windowID;
        event.user.code = native.user.code;
        event.user.data1 = native.user.data1;
        event.user.data2 = native.user.data2;
        return true;
    }
    switch (type) {
    case sdl2::SDL_WINDOWEVENT: {
        const int index = int(native.window.event) - sdl2::SDL_WINDOWEVENT_SHOWN;
        if (index < 0 || index >= int(SDL_arraysize(kWindowEventTypes)) || kWindowEventTypes[index] == 0)
            return false;
        const Uint32 sdl3Type = kWindowEventTypes[index];
        if (sdl3Type == SDL_EVENT_WINDOW_MOUSE_ENTER || sdl3Type == SDL_EVENT_WINDOW_MOUSE_LEAVE) {
            if (sdl3::mouseOverridden())
                return false;
            const SDL_WindowID warped = sdl3::takeWarpedMouseWindow();
            if (sdl3Type == SDL_EVENT_WINDOW_MOUSE_ENTER && warped) {
                if (warped == native.window.windowID)
                    return false; // the warp reported this entry already
                // The pointer leaves the window the warp put it in before it enters this one.
                if (sdl3::windowFromId(warped) && isEnabledLocked(SDL_EVENT_WINDOW_MOUSE_LEAVE)
                    && g_queue.size() < kMaxQueued) {
                    Pending leave;
                    setHeader(leave.event, SDL_EVENT_WINDOW_MOUSE_LEAVE);
                    leave.event.window.windowID = warped;
                    g_queue.push_back(std::move(leave));
                }
            }
        }
        if (sdl3Type == SDL_EVENT_WINDOW_FOCUS_GAINED || sdl3Type == SDL_EVENT_WINDOW_FOCUS_LOST)
            sdl3::syncTextInput();
        if (sdl3Type == SDL_EVENT_WINDOW_FOCUS_LOST)
            sdl3::refreshKeyboardState(); // SDL2 lets go of every key when the focus leaves the program
        setHeader(event, sdl3Type);
        event.window.windowID = native.window.windowID;
        event.window.data1 = native.window.data1;
        event.window.data2 = native.window.data2;
        return true;
    }
    case sdl2::SDL_KEYDOWN:
    case sdl2::SDL_KEYUP:
        sdl3::keyChanged(native.key.keysym.scancode, native.key.state != 0); // even when the type is off
        setHeader(event, type == sdl2::SDL_KEYDOWN ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP);
        event.key.windowID = native.key.windowID;
        event.key.which = 0;
        event.key.scancode = sdl3::scancodeFromSdl2(native.key.keysym.scancode);
        event.key.key = sdl3::keyFromSdl2(native.key.keysym.sym, native.key.keysym.mod);
        event.key.mod = SDL_Keymod(native.key.keysym.mod);
        event.key.raw = 0;
        event.key.down = native.key.state != 0;
        event.key.repeat = native.key.repeat != 0;
        return true;
    case sdl2::SDL_TEXTEDITING:
    case sdl2::SDL_TEXTEDITING_EXT: {
        const bool ext = type == sdl2::SDL_TEXTEDITING_EXT;
        const SDL_WindowID windowId = ext ? native.editExt.windowID : native.edit.windowID;
        if (ext) {
            adoptSdl2Text(out, native.editExt.text);
        } else {
            out.text = native.edit.text;
            out.ownsText = true;
        }
        if (!sdl3::textInputWanted(windowId))
            return false;
        setHeader(event, SDL_EVENT_TEXT_EDITING);
        event.edit.windowID = windowId;
        event.edit.start = ext ? native.editExt.start : native.edit.start;
        event.edit.length = ext ? native.editExt.length : native.edit.length;
        return true;
    }
    case sdl2::SDL_TEXTINPUT:
        if (!sdl3::textInputWanted(native.text.windowID))
            return false;
        setHeader(event, SDL_EVENT_TEXT_INPUT);
        event.text.windowID = native.text.windowID;
        out.text = native.text.text;
        out.ownsText = true;
        return true;
    case sdl2::SDL_KEYMAPCHANGED:
        setHeader(event, SDL_EVENT_KEYMAP_CHANGED);
        return true;
    case sdl2::SDL_MOUSEMOTION:
        if (sdl3::mouseOverridden())
            return false;
        setHeader(event, SDL_EVENT_MOUSE_MOTION);
        event.motion.windowID = native.motion.windowID ? native.motion.windowID : sdl3::warpedMouseWindow();
        event.motion.which = native.motion.which;
        event.motion.state = native.motion.state; // the same button bits in both
        event.motion.x = float(native.motion.x);
        event.motion.y = float(native.motion.y);
        event.motion.xrel = float(native.motion.xrel);
        event.motion.yrel = float(native.motion.yrel);
        return true;
    case sdl2::SDL_MOUSEBUTTONDOWN:
    case sdl2::SDL_MOUSEBUTTONUP:
        if (sdl3::mouseOverridden())
            return false;
        setHeader(event, type == sdl2::SDL_MOUSEBUTTONDOWN ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP);
        event.button.windowID = native.button.windowID;
        event.button.which = native.button.which;
        event.button.button = native.button.button;
        event.button.down = native.button.state != 0;
        event.button.clicks = native.button.clicks;
        event.button.x = float(native.button.x);
        event.button.y = float(native.button.y);
        return true;
    case sdl2::SDL_MOUSEWHEEL:
        if (sdl3::mouseOverridden())
            return false;
        setHeader(event, SDL_EVENT_MOUSE_WHEEL);
        event.wheel.windowID = native.wheel.windowID;
        event.wheel.which = native.wheel.which;
        event.wheel.x = native.wheel.preciseX;
        event.wheel.y = native.wheel.preciseY;
        event.wheel.direction
            = native.wheel.direction == sdl2::SDL_MOUSEWHEEL_FLIPPED ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        event.wheel.mouse_x = float(native.wheel.mouseX);
        event.wheel.mouse_y = float(native.wheel.mouseY);
        event.wheel.integer_x = native.wheel.x;
        event.wheel.integer_y = native.wheel.y;
        return true;
    case sdl2::SDL_CLIPBOARDUPDATE:
        setHeader(event, SDL_EVENT_CLIPBOARD_UPDATE);
        return true;
    case sdl2::SDL_DROPFILE:
    case sdl2::SDL_DROPTEXT:
    case sdl2::SDL_DROPBEGIN:
    case sdl2::SDL_DROPCOMPLETE:
        adoptSdl2Text(out, native.drop.file);
        setHeader(event, SDL_EVENT_DROP_FILE + (type - sdl2::SDL_DROPFILE));
        event.drop.windowID = native.drop.windowID;
        return true;
    case sdl2::SDL_RENDER_TARGETS_RESET:
    case sdl2::SDL_RENDER_DEVICE_RESET:
        setHeader(event, SDL_EVENT_RENDER_TARGETS_RESET + (type - sdl2::SDL_RENDER_TARGETS_RESET));
        return true;
    default:
        return false; // devices the layer does not offer (joysticks, touch, sensors, audio hot-plug)
    }
}

// Moves everything SDL2 has queued into the layer's queue, translated, in order. Draining before
// each push keeps pushed events behind the input that arrived before them.
void drainSdl2Locked()
{
    if (!onPumpThread() || !sdl2::SDL_WasInit(sdl2c::kInitEvents))
        return;
    sdl2::SDL_EventFilter filter = nullptr;
    void* userdata = nullptr;
    const bool restarted = !sdl2::SDL_GetEventFilter(&filter, &userdata);
    if (restarted && g_filterInstalled)
        g_queue.clear();
    if (restarted)
        sdl3::refreshKeyboardState();
    sdl2::SDL_Event batch[kDrainBatch];
    int count;
    while ((count = sdl2::SDL_PeepEvents(
                batch, kDrainBatch, sdl2::SDL_GETEVENT, sdl2::SDL_FIRSTEVENT, sdl2::SDL_LASTEVENT))
        > 0) {
        for (int i = 0; i < count; ++i) {
            Pending pending;
            if (translate(batch[i], pending) && isEnabledLocked(pending.event.type) && g_queue.size() < kMaxQueued)
                g_queue.push_back(std::move(pending));
        }
    }
    if (restarted) {
        sdl2::SDL_SetEventFilter(acceptAll, nullptr); // also drops SDL2's queue, drained just now
        g_filterInstalled = true;
    }
}

bool inRange(Uint32 type, Uint32 minType, Uint32 maxType) { return type >= minType && type <= maxType; }

// Points an event handed out at its text, which `holder` keeps alive.
void attachText(SDL_Event& event, const std::string& holder)
{
    switch (event.type) {
    case SDL_EVENT_TEXT_INPUT:
        event.text.text = holder.c_str();
        break;
    case SDL_EVENT_TEXT_EDITING:
        event.edit.text = holder.c_str();
        break;
    default:
        event.drop.data = holder.c_str();
        break;
    }
}

} // namespace

namespace sdl3 {

void queueEvent(const SDL_Event& event)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    drainSdl2Locked();
    if (isEnabledLocked(event.type) && g_queue.size() < kMaxQueued)
        g_queue.push_back(Pending { event, std::string(), false });
}

} // namespace sdl3

namespace {

// Lets SDL2 gather input and moves it into the layer's queue; the caller holds g_mutex.
void pumpLocked()
{
    g_pumpThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (sdl2::SDL_WasInit(sdl2c::kInitEvents))
        sdl2::SDL_PumpEvents();
    sdl3::syncTextInput();
    drainSdl2Locked();
}

} // namespace

static void pumpEvents(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    pumpLocked();
}

void SDL_PumpEvents(void)
{
    sdl3::noThrowVoid(pumpEvents);
}

static bool pollEvent(SDL_Event* event)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    pumpLocked();
    if (!event)
        return !g_queue.empty();
    if (g_queue.empty())
        return false;
    Pending& front = g_queue.front();
    *event = front.event;
    g_polledTexts.clear(); // the previous poll's text ends here
    if (front.ownsText) {
        g_polledTexts.push_back(std::move(front.text));
        attachText(*event, g_polledTexts.back());
    }
    g_queue.pop_front();
    return true;
}

bool SDL_PollEvent(SDL_Event* event)
{
    return sdl3::noThrow(false, pollEvent, event);
}

static bool pushEvent(SDL_Event* event)
{
    if (!event)
        return SDL_InvalidParamError("event");
    SDL_Event copy = *event;
    if (copy.common.timestamp == 0)
        copy.common.timestamp = SDL_GetTicksNS();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!isEnabledLocked(copy.type))
        return false; // filtered, as a disabled type is
    drainSdl2Locked();
    if (g_queue.size() >= kMaxQueued)
        return SDL_SetError("Event queue is full");
    g_queue.push_back(Pending { copy, std::string(), false });
    return true;
}

bool SDL_PushEvent(SDL_Event* event)
{
    return sdl3::noThrow(false, pushEvent, event);
}

static int peepEvents(SDL_Event* events, int numevents, SDL_EventAction action, Uint32 minType, Uint32 maxType)
{
    if (numevents < 0 || (numevents > 0 && !events && action == SDL_ADDEVENT))
        return SDL_InvalidParamError("events"), -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    drainSdl2Locked();
    if (action == SDL_ADDEVENT) {
        if (g_queue.size() + size_t(numevents) > kMaxQueued)
            return SDL_SetError("Event queue is full"), -1;
        for (int i = 0; i < numevents; ++i) {
            SDL_Event copy = events[i];
            if (copy.common.timestamp == 0)
                copy.common.timestamp = SDL_GetTicksNS();
            g_queue.push_back(Pending { copy, std::string(), false });
        }
        return numevents;
    }
    if (action != SDL_PEEKEVENT && action != SDL_GETEVENT)
        return SDL_InvalidParamError("action"), -1;
    const bool taking = action == SDL_GETEVENT && events;
    if (taking)
        g_polledTexts.clear(); // as a poll does
    int found = 0;
    for (auto it = g_queue.begin(); it != g_queue.end() && (!events || found < numevents);) {
        if (!inRange(it->event.type, minType, maxType)) {
            ++it;
            continue;
        }
        if (events) {
            events[found] = it->event;
            if (it->ownsText && taking) {
                g_polledTexts.push_back(std::move(it->text));
                attachText(events[found], g_polledTexts.back());
            } else if (it->ownsText) {
                attachText(events[found], it->text); // valid while the event stays queued
            }
        }
        ++found;
        it = taking ? g_queue.erase(it) : std::next(it);
    }
    return found;
}

int SDL_PeepEvents(SDL_Event* events, int numevents, SDL_EventAction action, Uint32 minType, Uint32 maxType)
{
    return sdl3::noThrow(-1, peepEvents, events, numevents, action, minType, maxType);
}

bool SDL_HasEvent(Uint32 type) { return SDL_HasEvents(type, type); }

bool SDL_HasEvents(Uint32 minType, Uint32 maxType)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    drainSdl2Locked();
    for (const Pending& pending : g_queue) {
        if (inRange(pending.event.type, minType, maxType))
            return true;
    }
    return false;
}

void SDL_FlushEvent(Uint32 type) { SDL_FlushEvents(type, type); }

void SDL_FlushEvents(Uint32 minType, Uint32 maxType)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    drainSdl2Locked();
    std::erase_if(g_queue, [&](const Pending& pending) { return inRange(pending.event.type, minType, maxType); });
}

void SDL_SetEventEnabled(Uint32 type, bool enabled)
{
    if (type >= kTypeCount)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    drainSdl2Locked();
    g_disabled[type] = !enabled;
    if (!enabled)
        std::erase_if(g_queue, [&](const Pending& pending) { return pending.event.type == type; });
}

bool SDL_EventEnabled(Uint32 type)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return isEnabledLocked(type);
}

Uint32 SDL_RegisterEvents(int numevents)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (numevents <= 0 || g_nextUserType + Uint32(numevents) - 1 > SDL_EVENT_LAST)
        return 0;
    const Uint32 first = g_nextUserType;
    g_nextUserType += Uint32(numevents);
    return first;
}

namespace sdl3::native {

namespace {

bool pushNative(sdl2::SDL_Event& event)
{
    if (sdl2::SDL_PushEvent(&event) != 1)
        return sdl3::setErrorFromSdl2();
    return true;
}

} // namespace

bool pushKey(Uint32 windowId, int scancode, Sint32 sym, Uint16 mod, bool down, bool repeat)
{
    sdl2::SDL_Event event {};
    event.type = down ? sdl2::SDL_KEYDOWN : sdl2::SDL_KEYUP;
    event.key.windowID = windowId;
    event.key.state = down ? 1 : 0;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = sdl2::SDL_Scancode(scancode);
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    return pushNative(event);
}

bool pushText(Uint32 windowId, const char* text)
{
    sdl2::SDL_Event event {};
    event.type = sdl2::SDL_TEXTINPUT;
    event.text.windowID = windowId;
    SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
    return pushNative(event);
}

bool pushMotion(Uint32 windowId, int x, int y, int xrel, int yrel, Uint32 state)
{
    sdl2::SDL_Event event {};
    event.type = sdl2::SDL_MOUSEMOTION;
    event.motion.windowID = windowId;
    event.motion.state = state;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    return pushNative(event);
}

bool pushButton(Uint32 windowId, Uint8 button, bool down, Uint8 clicks, int x, int y)
{
    sdl2::SDL_Event event {};
    event.type = down ? sdl2::SDL_MOUSEBUTTONDOWN : sdl2::SDL_MOUSEBUTTONUP;
    event.button.windowID = windowId;
    event.button.button = button;
    event.button.state = down ? 1 : 0;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return pushNative(event);
}

bool pushWheel(Uint32 windowId, float preciseX, float preciseY, int mouseX, int mouseY)
{
    sdl2::SDL_Event event {};
    event.type = sdl2::SDL_MOUSEWHEEL;
    event.wheel.windowID = windowId;
    event.wheel.x = Tolvanex::saturateCast<Sint32>(preciseX);
    event.wheel.y = Tolvanex::saturateCast<Sint32>(preciseY);
    event.wheel.preciseX = preciseX;
    event.wheel.preciseY = preciseY;
    event.wheel.mouseX = mouseX;
    event.wheel.mouseY = mouseY;
    return pushNative(event);
}

bool pushWindow(Uint32 windowId, WindowEvent id, Sint32 data1, Sint32 data2)
{
    sdl2::SDL_Event event {};
    event.type = sdl2::SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = Uint8(id);
    event.window.data1 = data1;
    event.window.data2 = data2;
    return pushNative(event);
}

} // namespace sdl3::native
