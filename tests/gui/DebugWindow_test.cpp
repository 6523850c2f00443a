// Debug windows: watch lines, refresh timing from the first period on, validation, the "dw" command,
// and a window that takes the cursor from the panels below without consuming input.
#include "GUIFixture.h"

#include "Console.h"
#include "DebugWindow.h"
#include "Timer.h"
#include "gui/ConsolePrivate.h"
#include "gui/DebugWindowPrivate.h"
#include "gui/WidgetPrivate.h"

using namespace Tolvanex;
using namespace TvzTest;

namespace {

class DebugWindowTest : public GUITest
{
protected:
    // Creates the window through the GUI manager and checks that the masked bits of the returned
    // id carry the debug-window class code. It then shows the window so that later ticks and mouse
    // events reach it.
    DebugWindow& makeWindow(const char* name)
    {
        const int id = gui().create(name, kGUIKindDebugWindow);
        EXPECT_EQ(uint32_t(id) & kIdClassMask, kDebugWindowClassCode);
        DebugWindow& window = *gui().getDebugWindow(id);
        window.baseWidget()->show();
        return window;
    }
    // Copies the window's displayed lines out of its private state into std::string, so gtest can
    // compare and print them.
    static std::vector<std::string> lines(const DebugWindow& window)
    {
        std::vector<std::string> out;
        for (const string& line : window.impl().lines)
            out.emplace_back(line.c_str());
        return out;
    }
};

// The clock starts at 0, and the first refresh is expected only once 1000 ms have passed.
// Advancing 100 and then 899 ms reaches 999 ms, where the lines are still empty; one more
// millisecond fills them.
TEST_F(DebugWindowTest, LinesRefreshOnlyAfterTheirInterval)
{
    Main::Instance()->ITimer()->init(TS_INIT); // the clock at 0, below the first period's mark
    DebugWindow& window = makeWindow("watches");
    int hp = 42;
    float speed = 2.5f;
    const std::string longName(200, 'n');
    ASSERT_EQ(window.addWatch("hp", &hp, nullptr), 0);
    ASSERT_EQ(window.addWatch("speed", nullptr, &speed), 0);
    ASSERT_EQ(window.addWatch("both", &hp, &speed), 0);
    // A 200-character name checks that an over-long line is cut to kWatchLineMax rather than
    // refused.
    ASSERT_EQ(window.addWatch(longName.c_str(), &hp, nullptr), 0);

    // The two steps are 100 and 899 ms, so the checks run at 100 and 999 ms elapsed.
    for (Uint64 at : { 100, 899 }) {
        advanceMs(at == 100 ? 100 : 899);
        tick();
        EXPECT_TRUE(lines(window).empty()) << "nothing before 1000 ms, at " << at;
    }
    advanceMs(1);
    tick();
    const auto shown = lines(window);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "hp 42");
    // A float watch prints with two decimals, so 2.5f shows as "2.50". A watch given both pointers
    // prints the int and then the float.
    EXPECT_EQ(shown[1], "speed 2.50");
    EXPECT_EQ(shown[2], "both 42 2.50");
    EXPECT_EQ(shown[3].size(), kWatchLineMax);

    // The change is made after the last refresh, so it must stay hidden until the next interval
    // ends. The interval reads back as 500 ms below, so "hp 42" still shows at 499 ms and "hp 7"
    // shows at 500.
    hp = 7;
    tick(); // starts the next period
    advanceMs(499);
    tick();
    EXPECT_EQ(lines(window)[0], "hp 42");
    advanceMs(1);
    tick();
    EXPECT_EQ(lines(window)[0], "hp 7");

    // A negative interval is refused with -511 and leaves the interval at 500. An interval of 0
    // then refreshes on the very next tick, so hp = 8 shows at once.
    EXPECT_EQ(window.setRefreshInterval(-5), -511);
    EXPECT_EQ(window.getRefreshInterval(), 500);
    window.setRefreshInterval(0);
    hp = 8;
    tick();
    EXPECT_EQ(lines(window)[0], "hp 8");
}

// The cases run in order against one window. "same name" meets the "x" added by the case before
// it, and "removed" removes that same watch, so reordering the table changes the expected codes.
TEST_F(DebugWindowTest, WatchesAreValidated)
{
    DebugWindow& window = makeWindow("w");
    int v = 0;
    struct Case {
        const char* label;
        int code;
        int (*call)(DebugWindow&, int*);
    };
    const Case cases[] = {
        { "empty name", -511, [](DebugWindow& w, int* p) { return w.addWatch("", p, nullptr); } },
        { "no pointer", -510, [](DebugWindow& w, int*) { return w.addWatch("x", nullptr, nullptr); } },
        { "added", 0, [](DebugWindow& w, int* p) { return w.addWatch("x", p, nullptr); } },
        { "same name", -255,
            [](DebugWindow& w, int*) {
                // The variable is static because a captureless lambda, which is needed to convert
                // to a function pointer, cannot hold a local. Its address stays valid after the
                // call.
                static float other = 1.0f;
                return w.addWatch("x", nullptr, &other);
            } },
        { "remove empty name", -511, [](DebugWindow& w, int*) { return w.removeWatch(""); } },
        { "remove unknown", -1, [](DebugWindow& w, int*) { return w.removeWatch("y"); } },
        { "removed", 0, [](DebugWindow& w, int*) { return w.removeWatch("x"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call(window, &v), c.code);
    }
    // A disabled window still returns 0 from addWatch, but its watch list stays empty.
    window.baseWidget()->disable();
    EXPECT_EQ(window.addWatch("z", &v, nullptr), 0);
    EXPECT_TRUE(window.impl().watches.empty()) << "a disabled window adds nothing";
}

// The panel below accepts drags, and the debug window sits over it at the origin. The press at
// (50,50) and the motion to (60,60) move the window's x from 0 to 10, while the panel's x stays 0.
TEST_F(DebugWindowTest, TakesTheCursorButNeverTheInput)
{
    Panel& panel = makePanel("p", 0, 0, 200, 200);
    panel.baseWidget()->setFeatures(WF_DRAGDROP, true);
    DebugWindow& window = makeWindow("over");
    window.baseWidget()->setPosition({ 0, 0 }, { 0, 0 });
    // The press is not consumed, so mouse() returns 0 even though the window took the cursor.
    EXPECT_EQ(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 50, 50), 0);
    mouse(SDL_EVENT_MOUSE_MOTION, 60, 60);
    EXPECT_EQ(panel.baseWidget()->impl().x, 0) << "the panel below gets avail 0: no drag starts";
    EXPECT_EQ(window.baseWidget()->impl().x, 10) << "the debug window itself is dragged";
}

// Runs console lines starting with "dw" against one window and compares only the text that each
// line adds to the console output.
TEST_F(DebugWindowTest, DwCommand)
{
    Console& console = *gui().getConsole(int(kConsoleClassCode));
    console.baseWidget()->show();
    DebugWindow& window = makeWindow("dbg");
    // The number the command takes is the window id minus the class code. The last check rebuilds
    // the id by OR-ing the class code back in.
    const int number = int(window.getID() - kDebugWindowClassCode);
    int hp = 3;
    window.addWatch("hp", &hp, nullptr);
    const std::string n = std::to_string(number);
    struct Case {
        std::string line;
        std::string printed;
    };
    // The cases share one window and run in order. "watch" with no name lists the watches. An
    // unknown name prints a not-found line and then the list. A known name removes that watch.
    // Unlike setRefreshInterval(-5), "refresh -4" is expected to report 0ms.
    const Case cases[] = {
        { "dw list", " id " + n + " - 'dbg'\n" },
        { "dw " + n + " refresh -4", " Refresh interval: 0ms\n" },
        { "dw " + n + " watch", " hp 3\n" },
        { "dw " + n + " watch mp", " Watch 'mp' not found\n hp 3\n" },
        { "dw " + n + " watch hp", " Watch 'hp' removed\n" },
        { "dw " + n + " status hide", " Object status: hidden\n" },
        { "dw 99 close", " Parameter or object not found\n" },
        { "dw " + n + " close", " Object closed\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& out = console.impl();
        // When lineOpen is 0, the new text is expected to go into the last existing output entry,
        // so collection starts there; otherwise it starts one past the end.
        const size_t from = out.lineOpen == 0 ? out.output.size() - 1 : out.output.size(); // where text lands
        console.executeCmd(c.line.c_str());
        std::string printed;
        for (size_t i = from; i < console.impl().output.size(); ++i)
            printed += std::string(console.impl().output[i].c_str()) + "\n";
        EXPECT_EQ(printed, c.printed);
    }
    // After "close", the rebuilt id no longer resolves to a window.
    EXPECT_EQ(gui().getDebugWindow(number | int(kDebugWindowClassCode)), nullptr);
}

} // namespace
