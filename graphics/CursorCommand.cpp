// The console command "cur": lists, selects, shows and moves cursors and reports the mouse.
#include "graphics/CursorPrivate.h"

#include "Log.h"
#include "Screen.h"
#include "graphics/GraphicsInternal.h"

#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

namespace Tolvanex {

namespace {

// Cursors and screens can be named by their index below these.
constexpr int kCursorIndexLimit = 999;
constexpr int kScreenIndexLimit = 1000;
// Returned for a subcommand cmdCur does not know and for a hotspot on a cursor that does not
// exist; every other path returns 0, its error messages included.
constexpr int kUnknownCommand = -1;

// The format attribute lets the compiler check each print call's arguments against its format
// string, as it does for printf.
void print(Console*, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What the command answers goes to the default log.
void print(Console*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The console argument is unused; the argument list already started here is handed to logMsgV
    // at info level.
    Internal::logMsgV(LL_INFO, format, args);
    va_end(args);
}

int cursorNumber(const string& word)
{
    // atoi yields 0 for text that is not a number, so "cur select abc" names cursor index 0.
    // Numbers 0 to 999 get the cursor class code OR-ed in, so 7 becomes the class code plus 7.
    // Anything else, such as a full id typed in decimal, passes unchanged.
    const int n = std::atoi(word.c_str());
    return n <= kCursorIndexLimit && n >= 0 ? int(uint32_t(n) | kCursorClassCode) : n;
}

int screenNumber(const string& word)
{
    // Works like cursorNumber, but the screen limit is exclusive: 0 to 999 become screen ids,
    // while 1000 and up, or negatives, pass through unchanged.
    const int n = std::atoi(word.c_str());
    return n < kScreenIndexLimit && n >= 0 ? int(uint32_t(n) | kScreenClassCode) : n;
}

// Turns an id back into an index for printing: the class code plus 3 prints as 3.
int cursorIndex(uint32_t id) { return int(id - kCursorClassCode); }

const char* kindText(const Cursor& cursor)
{
    // System cursors are reported before the share count is looked at, because build gives them a
    // count of 1 that would otherwise read as Standalone.
    if (cursor.isSystem())
        return "System";
    // The share count gives the sharing state: 1 means alone, 0 a child, -1 not set up, and any
    // other value a parent shared by children.
    switch (cursor.impl().shareCount) {
    case 1:
        return "Standalone";
    case 0:
        return "Child";
    case -1:
        return "Uninit";
    default:
        return "Parent";
    }
}

void printUsage(Console* console)
{
    print(console, " usage: cur [list|status|select|show|hide|pos|mouse|hotspot|focus]\n");
    print(console, "  list     - List all cursors\n");
    print(console, "  status   - Show quick status summary\n");
    print(console, "  select   - Select a cursor by ID\n");
    print(console, "  show     - Show cursor\n");
    print(console, "  hide     - Hide cursor\n");
    print(console, "  pos      - Show or set cursor position\n");
    print(console, "  mouse    - Show detailed mouse state\n");
    print(console, "  hotspot  - Set cursor hotspot\n");
    print(console, "  focus    - Show screen with mouse focus\n");
}

Position hotSpotWord(const string& word)
{
    const int n = std::atoi(word.c_str());
    // Any other number, for example 12, is a plain pixel value with no helper.
    if (n == -2)
        return { 0.0f, PH_SIZE };
    if (n == -1)
        return { 0.0f, PH_CENTER };
    return { float(n), 0 };
}

} // namespace

int CursorMgr::cmdCur(vector<string>* words, Console* console)
{
    // A null word list counts as empty. words[0] is passed over, so the subcommand is the second
    // word, and fewer than two words only prints the usage.
    const size_t count = words ? words->size() : 0;
    if (count < 2) {
        printUsage(console);
        return 0;
    }
    const vector<string>& w = *words;
    const string& sub = w[1];
    PIMPL& mgr = *m_priv;

    if (sub == "list") {
        // Ids grow with creation, so their order is the table's.
        vector<uint32_t> ids = mgr.snapshotIds();
        std::sort(ids.begin(), ids.end());
        for (uint32_t id : ids) {
            // The line of the selected cursor ends with an asterisk.
            const Cursor* cursor = get(int(id));
            print(console, " id %d - %s - '%s'%s\n", cursorIndex(id), kindText(*cursor), cursor->getName().c_str(),
                id == mgr.selected ? " *" : "");
        }
        return 0;
    }
    if (sub == "status") {
        // get yields null when the selected id no longer names a cursor, and that case prints as
        // Unknown.
        const Cursor* selected = get(int(mgr.selected));
        print(console, " Cursor: %s - Selected: %s (id %d)\n", SDL_CursorVisible() ? "Shown" : "Hidden",
            selected ? selected->getName().c_str() : "Unknown", cursorIndex(mgr.selected));
        print(console, " Position: (%.1f, %.1f) - Buttons: 0x%x\n", double(mgr.mouseX), double(mgr.mouseY),
            unsigned(mgr.buttons));
        return 0;
    }
    if (sub == "select") {
        if (count < 3) {
            print(console, " usage: cur select <id>\n");
            return 0;
        }
        const int id = cursorNumber(w[2]);
        if (select(id) != 0) {
            // select returns before changing anything when the build fails, so the previous cursor
            // stays selected and shown.
            print(console, " Error: Could not select cursor id %d\n", cursorIndex(uint32_t(id)));
            return 0;
        }
        print(console, " Cursor '%s' selected\n", get(id)->getName().c_str());
        return 0;
    }
    if (sub == "show") {
        SDL_ShowCursor();
        print(console, " Cursor shown\n");
        return 0;
    }
    if (sub == "hide") {
        SDL_HideCursor();
        print(console, " Cursor hidden\n");
        return 0;
    }
    if (sub == "pos") {
        // Two words print the position from the last update. Three words make an incomplete pair
        // and only print the usage. Four or more words warp the cursor.
        if (count == 2) {
            print(console, " Current position: (%.1f, %.1f)\n", double(mgr.mouseX), double(mgr.mouseY));
        } else if (count == 3) {
            print(console, " usage: cur pos [x y [screen]]\n");
        } else {
            const float x = float(std::atof(w[2].c_str()));
            const float y = float(std::atof(w[3].c_str()));
            // Without a fifth word the screen is 0, which setPosition turns into a null window, so
            // SDL warps within the window that has mouse focus.
            setPosition(x, y, count > 4 ? screenNumber(w[4]) : 0);
            print(console, " Cursor warped to (%.1f, %.1f)\n", double(x), double(y));
        }
        return 0;
    }
    if (sub == "mouse") {
        print(console, " Position: (%.1f, %.1f)\n", double(mgr.mouseX), double(mgr.mouseY));
        // Each of SDL's left, middle and right masks that is set adds its name after the hex
        // value; for example 0x5 prints (LEFT) (RIGHT).
        print(console, " Buttons: 0x%x%s%s%s\n", unsigned(mgr.buttons),
            (mgr.buttons & SDL_BUTTON_LMASK) ? " (LEFT)" : "", (mgr.buttons & SDL_BUTTON_MMASK) ? " (MIDDLE)" : "",
            (mgr.buttons & SDL_BUTTON_RMASK) ? " (RIGHT)" : "");
        // These are the buttons from before the last update, so comparing the two lines shows
        // presses and releases.
        print(console, " Buttons(prev): 0x%x\n", unsigned(mgr.previousButtons));
        const int focus = getFocus();
        // A negative focus, which getFocus gives when no window has mouse focus, prints None.
        if (focus < 0)
            print(console, " Focus: None\n");
        else
            print(console, " Focus: Screen id %#6x\n", unsigned(focus));
        return 0;
    }
    if (sub == "hotspot") {
        // The command needs an id, x and y. Each coordinate word goes through hotSpotWord, so -1
        // and -2 choose the centre and size helpers.
        if (count < 5) {
            print(console, " usage: cur hotspot <id> <x> <y>\n");
            print(console, "  Special values: -1 for PH_CENTER, -2 for PH_SIZE\n");
            return 0;
        }
        const int id = cursorNumber(w[2]);
        Cursor* cursor = get(id);
        if (!cursor) {
            print(console, " Error: Cursor id %d not found\n", cursorIndex(uint32_t(id)));
            return kUnknownCommand;
        }
        // setHotSpot would also refuse a system cursor, but this gives the more specific message.
        if (cursor->isSystem()) {
            print(console, " Error: Cannot modify system cursor hotspot\n");
            return 0;
        }
        // setHotSpot fails for a coordinate it cannot take, or for a built cursor whose rebuild
        // fails.
        if (cursor->setHotSpot(hotSpotWord(w[3]), hotSpotWord(w[4])))
            print(console, " Hotspot set for cursor '%s'\n", cursor->getName().c_str());
        else
            print(console, " Error: Could not set hotspot\n");
        return 0;
    }
    if (sub == "focus") {
        const int focus = getFocus();
        if (focus < 0)
            print(console, " Mouse focus: None\n");
        else
            print(console, " Mouse focus: Screen id %#6x (%d)\n", unsigned(focus),
                int(uint32_t(focus) - kScreenClassCode));
        return 0;
    }
    return kUnknownCommand;
}

} // namespace Tolvanex
