// What a console keeps from games: output, input line, history, commands and completion state.
#pragma once
#include "Console.h"
#include "core/ManagerPrivate.h"

#include <SDL3/SDL_events.h>

namespace Tolvanex {

// Output and history are capped: with log lines going to the console, an unbounded output would
// grow for the life of the process. The oldest lines go first.
constexpr size_t kConsoleMaxOutputLines = 1000;
constexpr size_t kConsoleMaxHistory = 200;

class Console::PIMPL final : public PIMPL_O
{
public:
    struct sParamInfo {
        string name;
        string usage;
    };
    struct sCmd {
        string name;
        string description;
        ConsoleHandler handler = nullptr; // null for the built-in "con", "dw" and "cur"
        vector<sParamInfo> params;
    };

    PIMPL(unsigned consoleId, const string& consoleName)
        : PIMPL_O(consoleId, consoleName)
    {
    }
    ~PIMPL() override;

    // Replaces the parameter list of a registered command; -1 when none has that name.
    int setCmdParams(const string& command, const vector<sParamInfo>& list);
    void feed(const char* text, size_t length);
    void resetCompletion();
    void complete(Console& console);
    // Empties the output; the console's name becomes its first line again.
    void clearOutput();
    void addHistory(const string& line);

    Widget* base = nullptr; // owned: the window
    int version = 10;
    int screen = 0;
    SDL_Event nullEvent {};
    int lineOpen = 0; // 0 while the last output line continues with the next text
    int caretShown = 0;
    vector<string> history;
    vector<sCmd> commands;
    vector<string> output;
    string input = ">";
    int caret = 1;
    int historyIndex = 0;
    vector<string> candidates;
    int candidateIndex = -1;
    string completionBase;
};

} // namespace Tolvanex
