// Consoles: GUI windows of output text over an input line where the player types commands.
#pragma once
#include "Base.h"
#include "Widget.h"

#include <cstdarg>

namespace Tolvanex {

class Console;

// A command handler: the words of the line, the command name first, and the console that runs it.
using ConsoleHandler = int (*)(vector<string>* words, Console* console);

class TVZ_API Console final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the GUI manager.
    Console(unsigned id, const string& name);
    ~Console() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // The window: show, hide, disable, size, position, skins. The default console starts disabled
    // (status 0): its hide() or show() enables it, and the grave key toggles it from then on.
    Widget* baseWidget() const;
    // 0 (the default screen) or a screen id; -1 for anything else.
    int attachTo(int screen);
    // printf-style text added to the output; a disabled console ignores it. Game thread only: log
    // text from other threads reaches the console through the log's queue.
    int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vPrint(const char* format, va_list args);
    // Registers a command (kept sorted by name). 0 or a negative code.
    int addCmdHandler(const string& name, const string& description, ConsoleHandler handler);
    // Runs one command line: the handler's result, 0 for "help", -1 when no command matches.
    int executeCmd(const string& line);
    // One routed event (the GUI manager's only).
    int update(SDL_Event* event, int avail);
    int render();

    PIMPL& impl() const { return *m_priv; }

private:
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
