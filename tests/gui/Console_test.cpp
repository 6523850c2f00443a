// Consoles: output feeding, commands and "help", completion, history, editing, the "con" command
// with its file commands, closes from commands, log text from other threads, and the grave key.
#include "GUIFixture.h"

#include "Console.h"
#include "Log.h"
#include "gui/ConsolePrivate.h"
#include "gui/GUIMgrPrivate.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <thread>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Console tests run on the GUI fixture. The default console is the one found under
// kConsoleClassCode.
class ConsoleTest : public GUITest
{
protected:
    Console& defaultConsole() { return *gui().getConsole(int(kConsoleClassCode)); }

    // The default console shown under the mouse, its fade done.
    Console& openConsole()
    {
        Console& console = defaultConsole();
        // Showing, then ticking before and after the 501 ms advance, lets the fade start and then
        // end. Moving the mouse to (10,10) puts the cursor over the console, which is what makes
        // it take typed input.
        console.baseWidget()->show();
        tick();
        advanceMs(501);
        tick();
        moveMouse(10, 10);
        return console;
    }

    static std::vector<std::string> lines(const Console& console)
    {
        std::vector<std::string> out;
        // Copies the console's strings into std::string so whole vectors can be compared in one
        // EXPECT.
        for (const string& line : console.impl().output)
            out.emplace_back(line.c_str());
        return out;
    }
    // Where the next text lands: the open last line, or a new one.
    static size_t mark(const Console& console)
    {
        const auto& c = console.impl();
        // A lineOpen of 0 means the last line has no newline yet. With output {"Tolvanex DAD
        // Console", "AB", "C"} the mark is 2, so text that carries on "C" is included.
        return c.lineOpen == 0 && !c.output.empty() ? c.output.size() - 1 : c.output.size();
    }
    // What the console printed from a mark on, each line followed by "\n".
    static std::string printedSince(const Console& console, size_t from)
    {
        std::string text;
        const auto& output = console.impl().output;
        for (size_t i = from; i < output.size(); ++i)
            text += std::string(output[i].c_str()) + "\n";
        return text;
    }
    static std::string input(const Console& console) { return console.impl().input.c_str(); }

    // Sends an SDL text input event for the test window through the GUI manager and returns its
    // result: 1 when the console took the input, 0 when it did not.
    int type(const char* text)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = SDL_GetWindowID(window);
        e.text.text = text;
        return gui().update(&e);
    }
    int press(SDL_Keycode code) { return key(SDL_EVENT_KEY_DOWN, code); }
    void enter(const char* line)
    {
        type(line);
        press(SDLK_RETURN);
    }
};

TEST_F(ConsoleTest, PrintFeedsLinesAndADisabledConsoleStoresNothing)
{
    // The default console starts disabled, so print keeps only the banner and an empty line.
    // Hiding it enables it.
    Console& console = defaultConsole();
    console.print("ignored\n");
    EXPECT_EQ(lines(console), (std::vector<std::string> { "Tolvanex DAD Console", "" })) << "disabled";

    console.baseWidget()->hide();
    // "A" and "B\n" join into "AB", while "C" stays open. The next formatted "D\n" therefore
    // completes it as "CD", and "E\n" starts a new line.
    console.print("A");
    console.print("B\n");
    console.print("C");
    EXPECT_EQ(lines(console), (std::vector<std::string> { "Tolvanex DAD Console", "AB", "C" }));
    EXPECT_EQ(console.impl().lineOpen, 0);
    console.print("%s\n", "D");
    EXPECT_EQ(lines(console).back(), "CD");
    console.print("%s\n", "E");
    EXPECT_EQ(lines(console).back(), "E");

    // Past kConsoleMaxOutputLines the oldest lines are dropped, so the last line is number max +
    // 49.
    for (int i = 0; i < int(kConsoleMaxOutputLines) + 50; ++i)
        console.print("line %d\n", i);
    EXPECT_EQ(console.impl().output.size(), kConsoleMaxOutputLines) << "the oldest lines go";
    EXPECT_EQ(lines(console).back(), "line " + std::to_string(kConsoleMaxOutputLines + 49));
}

// Prints the parsed words joined with "|" and returns 7, so executeCmd can be seen to pass the
// handler's return value through. The first word is the command name itself.
int recordWords(vector<string>* words, Console* console)
{
    std::string all;
    for (const string& w : *words)
        all += std::string(w.c_str()) + "|";
    console->print("%s\n", all.c_str());
    return 7;
}

TEST_F(ConsoleTest, CommandsRegisterRunAndListThemselves)
{
    Console& console = openConsole();
    struct Case {
        const char* label;
        const char* name;
        const char* description;
        ConsoleHandler handler;
        int code;
    };
    const Case cases[] = {
        { "empty name", "", "d", recordWords, RC_BAD_NAME },
        { "empty description", "x", "", recordWords, -510 },
        { "help is built in", "help", "d", recordWords, -509 },
        { "no handler", "x", "d", nullptr, -508 },
        { "taken", "con", "d", recordWords, RC_NAME_IN_USE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(console.addCmdHandler(c.name, c.description, c.handler), c.code);
    }
    EXPECT_EQ(console.addCmdHandler("echo", "Echo words", recordWords), 0);
    size_t from = mark(console);
    // Extra spaces are dropped, so "  echo  a b " becomes the words echo, a, b.
    EXPECT_EQ(console.executeCmd("  echo  a b "), 7);
    EXPECT_EQ(printedSince(console, from), "echo|a|b|\n");
    // An unknown command and an all-blank line both return -1.
    EXPECT_EQ(console.executeCmd("nothing"), -1);
    EXPECT_EQ(console.executeCmd("   "), -1);

    from = mark(console);
    EXPECT_EQ(console.executeCmd("help"), 0);
    // help prints one " name - description" line per command, in name order, so echo falls between
    // dw and help.
    EXPECT_EQ(printedSince(console, from),
        " con - Console control commands\n cur - Cursor control commands\n dw - Debug Window control commands\n"
        " echo - Echo words\n help - List all registered commands\n");
}

TEST_F(ConsoleTest, TabCompletesCommandsAndParameters)
{
    Console& console = openConsole();
    struct Step {
        const char* typed;
        const char* input;
        const char* printed;
    };
    // Resets the input to the ">" prompt with the caret after it, types the text, marks the
    // output, and presses Tab. The mark is returned so the printed candidates can be read.
    auto run = [&](const char* typed) {
        console.impl().input = ">";
        console.impl().caret = 1;
        if (*typed)
            type(typed);
        const size_t from = mark(console);
        press(SDLK_TAB);
        return from;
    };
    // "he" matches only help, so Tab completes it in place.
    run("he");
    EXPECT_EQ(input(console), ">help");

    // "c" matches con and cur, so the input is left as it is and the matches are listed. Each
    // further Tab cycles through them and wraps back to con.
    size_t from = run("c");
    EXPECT_EQ(input(console), ">c");
    EXPECT_EQ(printedSince(console, from), "\n \n  con\n  cur\n");
    for (const char* next : { ">con", ">cur", ">con" }) {
        press(SDLK_TAB);
        EXPECT_EQ(input(console), next);
    }

    // Without this reset the next Tab would carry on the con/cur cycle instead of starting a new
    // completion.
    console.impl().resetCompletion();
    // After a full command and a space, Tab lists its sub-commands. "ho" completes to hotspot, and
    // after a full sub-command Tab prints its usage.
    from = run("cur ");
    EXPECT_EQ(input(console), ">cur ");
    EXPECT_EQ(printedSince(console, from),
        "\n \n  focus\n  hide\n  hotspot\n  list\n  mouse\n  pos\n  select\n  show\n  status\n");
    run("cur ho");
    EXPECT_EQ(input(console), ">cur hotspot");
    from = run("cur hotspot ");
    EXPECT_EQ(printedSince(console, from),
        "\n usage: cur hotspot <id> <x> <y>  Special values: -1 for PH_CENTER, -2 for PH_SIZE\n");
}

TEST_F(ConsoleTest, HistoryPromptAndEditing)
{
    Console& console = openConsole();
    // With no history, Up leaves the bare prompt.
    press(SDLK_UP);
    EXPECT_EQ(input(console), ">");
    press(SDLK_RETURN);
    EXPECT_TRUE(console.impl().history.empty()) << "the bare prompt runs nothing";
    enter("a");
    enter("b");
    // Up goes back from the newest entry and stops at the oldest. Down then returns through b to
    // an empty prompt.
    for (const char* expected : { ">b", ">a", ">a" }) {
        press(SDLK_UP);
        EXPECT_EQ(input(console), expected);
    }
    for (const char* expected : { ">b", ">" }) {
        press(SDLK_DOWN);
        EXPECT_EQ(input(console), expected);
    }
    const size_t from = mark(console);
    // A line of spaces is kept in history and reported as not found, even though executeCmd
    // returned -1 for one without printing.
    enter("   ");
    EXPECT_EQ(console.impl().history.back(), "   ");
    EXPECT_EQ(printedSince(console, from), "   \nCommand not found, type 'help' for further information\n");

    press(SDLK_HOME);
    press(SDLK_BACKSPACE);
    EXPECT_EQ(input(console), ">") << "the prompt stays";
    // The two bytes of one character move the caret from 1 to 3, and one Backspace removes both.
    type("\xC3\xA9"); // one two-byte character
    EXPECT_EQ(console.impl().caret, 3);
    press(SDLK_BACKSPACE);
    EXPECT_EQ(input(console), ">") << "the whole character goes";
    EXPECT_EQ(type("x"), 1) << "a console under the cursor consumes input";
    // Once the cursor is away from the console, typed text is not taken and "y" never reaches the
    // input.
    moveMouse(300, 230);
    EXPECT_EQ(type("y"), 0);
    EXPECT_EQ(input(console), ">x");
}

// Closes the console that runs it, from inside its own command handler.
int closeOwnConsole(vector<string>*, Console* console)
{
    Main::Instance()->IGUIMgr()->close(int(console->getID()));
    return 0;
}

TEST_F(ConsoleTest, ConCommandClosesClearsAndRefusesItself)
{
    Console& main = openConsole();
    const int other = gui().create("other", kGUIKindConsole);
    ASSERT_EQ(other, 0x44000001);
    struct Case {
        const char* line;
        const char* printed;
    };
    // con takes the index shown by "con list": 0 for the default console, 1 for "other".
    const Case cases[] = {
        { "con 0 close", " Default console can not be closed\n" },
        { "con 9 close", " Parameter or object not found\n" },
        { "con 0 bogus", " Parameter or object not found\n" },
        { "con list", " id 0 - 'Tolvanex DAD Console'\n id 1 - 'other'\n" },
        { "con 1 status show", " Object status: shown\n" },
        { "con 1 close", " Object closed\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t from = mark(main);
        EXPECT_EQ(main.executeCmd(c.line), 0);
        EXPECT_EQ(printedSince(main, from), c.printed);
    }
    EXPECT_EQ(gui().getConsole(other), nullptr);

    // This third console gets index 2, so "con 2 close" from inside it targets itself and is
    // refused.
    const int self = gui().create("self", kGUIKindConsole);
    Console& selfConsole = *gui().getConsole(self);
    selfConsole.baseWidget()->show();
    const size_t from = mark(selfConsole);
    selfConsole.executeCmd("con 2 close");
    EXPECT_EQ(printedSince(selfConsole, from), " Can not close to ourself\n");

    // A game command that closes its own console, typed and run inside the routing.
    main.baseWidget()->hide();
    tick();
    advanceMs(501);
    tick();
    ASSERT_EQ(selfConsole.addCmdHandler("bye", "Closes this console", closeOwnConsole), 0);
    selfConsole.baseWidget()->setSize(200, 100);
    moveMouse(10, 10);
    enter("bye");
    EXPECT_EQ(gui().getConsole(self), nullptr);
    EXPECT_TRUE(gui().impl().nameIndexAgrees()) << "its name went with it";
}

TEST_F(ConsoleTest, FileCommandsWriteBareNamesIntoTheirFolderOnly)
{
    TempDir dir;
    // The folder is set before the console opens, and "first" is entered so that history has
    // something to save.
    gui().impl().consoleFolder = (dir.path() / "out").string().c_str();
    Console& console = openConsole();
    enter("first");
    std::filesystem::create_directories(dir.path() / "out");
    writeFile(dir.file("out/keep.txt"), "precious\n");

    struct Case {
        const char* line;
        const char* printed;
    };
    // Bare names are written inside the folder, and saving the same file a second time succeeds.
    // Names with "..", absolute paths, and an existing file the console did not write are refused.
    const Case cases[] = {
        { "con 0 history save hist.txt", " Console history saved to 'hist.txt' file\n" },
        { "con 0 save text.txt", " Console text saved to 'text.txt' file\n" },
        { "con 0 save text.txt", " Console text saved to 'text.txt' file\n" }, // its own file again
        { "con 0 save ../escape.txt", " Error: could not write to '../escape.txt' file\n" },
        { "con 0 save /tmp/abs.txt", " Error: could not write to '/tmp/abs.txt' file\n" },
        { "con 0 history save keep.txt", " Error: could not write to 'keep.txt' file\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t from = mark(console);
        console.executeCmd(c.line);
        EXPECT_EQ(printedSince(console, from), c.printed);
    }
    EXPECT_EQ(readFile(dir.file("out/hist.txt")), "first\n");
    EXPECT_EQ(readFile(dir.file("out/text.txt")).rfind("Tolvanex DAD Console\n", 0), 0u);
    EXPECT_EQ(readFile(dir.file("out/keep.txt")), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.txt"));
}

TEST_F(ConsoleTest, LogTextFromAnotherThreadWaitsForTheGameThread)
{
    LogCapture capture(*Main::Instance()->ILogMgr()->get(0), LL_INFO, LM_CONSOLE);
    Console& console = openConsole();
    // join makes sure the worker has logged before the first check. The text shows up only after
    // Main::update runs on the test thread.
    std::thread([] { Internal::logMsg(LL_INFO, "from a worker\n"); }).join();
    EXPECT_EQ(printedSince(console, 0).find("from a worker"), std::string::npos);
    SDL_Event e;
    Main::Instance()->update(&e);
    EXPECT_NE(printedSince(console, 0).find("from a worker"), std::string::npos);
}

TEST_F(ConsoleTest, GraveKeyTogglesAnEnabledConsoleAndItDraws)
{
    Console& console = defaultConsole();
    // Pushes a key-up for the toggle key and pumps Main::update until that event comes back out,
    // so the toggle has been handled before the lambda returns.
    auto graveUp = [&] {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_KEY_UP;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.key = kConsoleToggleKey;
        SDL_PushEvent(&e);
        SDL_Event out;
        while (Main::Instance()->update(&out) && out.type != SDL_EVENT_KEY_UP) { }
    };
    // A console that is still disabled ignores the toggle.
    graveUp();
    EXPECT_EQ(console.baseWidget()->status(), WST_DISABLED) << "not enabled yet";
    console.baseWidget()->hide();
    graveUp();
    EXPECT_EQ(console.baseWidget()->status(), WST_SHOWN);
    EXPECT_EQ(console.baseWidget()->getWidth(), 320) << "sized by the default screen";
    EXPECT_EQ(console.baseWidget()->getHeight(), 180);
    tick();
    advanceMs(501);
    tick();
    drawFrame();
    const Pixel inside = renderedPixel(100, 100);
    EXPECT_EQ(inside.r, 0);
    EXPECT_NEAR(inside.b, 100, 2) << "blue at alpha 128 over black";
    // A third toggle hides the console again, and the ticks around 501 ms let its fade finish
    // before the status is checked.
    graveUp();
    tick();
    advanceMs(501);
    tick();
    EXPECT_EQ(console.baseWidget()->status(), WST_HIDDEN);
}

} // namespace
