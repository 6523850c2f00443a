// How GUI code reaches the engine's other managers. Each answers null while the engine object is
// not published (start-up, shut-down), so GUI constructors and destructors may run at any time.
#pragma once
#include "Base.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_rect.h>

#include <optional>

namespace Tolvanex {

class ConfigMgr;
class CursorMgr;
class Font;
class FontMgr;
class GFX;
class GUIMgr;
class ImageMgr;
class Screen;
class SpriteMgr;
class Widget;

namespace GUIInternal {

GUIMgr* gui();
FontMgr* fonts();
ImageMgr* images();
SpriteMgr* sprites();
CursorMgr* cursors();
GFX* gfx();
ConfigMgr* screens();
// The screen of an id (0: the default screen); null when there is none.
Screen* findScreen(int id);
// The timer's milliseconds; 0 without an engine.
uint64_t ticksMs();
// The GUI's default font; -1 when it cannot be had.
int defaultFont();
// The font a window draws its lines with: its own normal-state font, else the default one; null
// when neither exists.
Font* windowFont(const Widget& window);

// Whether an id may be given to attachTo: 0 (the default screen) or an id of the screen class.
bool isScreenAttachable(int screen);

// Byte lengths of whole UTF-8 characters, so text editing never splits one: the character that
// ends just before byte `at`, and the one that starts at byte `at` (1 for a plain byte).
size_t previousCharLength(const string& text, size_t at);
size_t nextCharLength(const string& text, size_t at);

// A screen's clip rectangle set for the life of the scope; the previous one (or none) comes back.
class ClipScope
{
public:
    ClipScope(Screen& screen, const SDL_Rect& area);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Screen& m_screen;
    SDL_Rect m_saved {};
    bool m_had;
};

// --- What consoles and debug windows share: a window widget with no panel, on a screen of their own.

// The window widget of a console or debug window: no parent, the given features, alpha 128, the
// background colour and an opaque border colour in every state.
Widget* makeWindow(unsigned id, const string& name, const char* outOfMemoryText, uint32_t features,
    const unsigned char (&background)[3], const unsigned char (&border)[3]);

// The first steps of their update. When `routed` is false the call is over and `result` is what it
// returns (-1 the window is not shown, 0 its screen is missing or not shown). Otherwise `event` is
// what the window took (its null event for an event of another window) and `result` the window
// widget's update result.
struct WindowPass {
    bool routed = false;
    int result = 0;
    SDL_Event* event = nullptr;
};
WindowPass routeToWindow(Widget& window, int screenId, SDL_Event* event, SDL_Event& nullEvent, int avail);

// Their drawing: the window widget first; when it drew, the font is tinted with the window's alpha
// and `clipLines` clips the screen to the window less its margins for the lines that follow (the
// previous clip comes back with the scope). When `ready` is false, `result` is what render returns.
class WindowDraw
{
public:
    WindowDraw(Widget& window, int screenId);
    bool ready() const { return m_ready; }
    int result() const { return m_result; }
    Font& font() const { return *m_font; }
    // Clips the lines' area, `skip` pixels below the top margin (the height stays), and returns it.
    SDL_Rect clipLines(int skip);

private:
    const Widget& m_window;
    Font* m_font = nullptr;
    Screen* m_screen = nullptr;
    bool m_ready = false;
    int m_result = 0;
    std::optional<ClipScope> m_clip;
};

// Their report: "\n", the header (with the id and name), then, indented by 2, the kind's own line
// and the window widget's report.
bool windowInfo(const char* header, unsigned id, const string& name, const string& line, Widget& window);

} // namespace GUIInternal
} // namespace Tolvanex
