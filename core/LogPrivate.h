// What Log and LogMgr keep from games, and the hand-off of log text to the in-game console.
#pragma once
#include "Log.h"
#include "core/ManagerPrivate.h"

#include <atomic>
#include <cstdio>

namespace Tolvanex {

class Log::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t id, const string& name) : PIMPL_O(id, name) {}
    ~PIMPL() override;

    // Rebuilds the line prefix: the prefix followed by `indent` blanks. Call with the lock held.
    void rebuildLinePrefix();
    // Opens the stored file name with "wt" (truncate) or "at" (append).
    bool openFile(bool truncate);

    // Read without the lock by any thread.
    std::atomic<int> status { kLogDisabled };
    std::atomic<int> level { LL_INFO };
    std::atomic<int> mode { LM_NULL };
    std::atomic<int> timeStamps { 0 };

    std::FILE* file = nullptr;
    Internal::SpinC11 lock; // guards output, prefix and indentation
    string fileName;        // kept for the log's life once named
    vector<int> indentStack;
    int indent = 0;
    string prefix;
    string linePrefix;
};

class LogMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL() : PIMPL_M(kLogClassCode) {}
    Log* find(int id) const;

    // The default log, set once at construction and never closed before the manager: any thread
    // reaches it without walking the table, which the game's thread may change meanwhile.
    std::atomic<Log*> defaultLog { nullptr };
};

namespace Internal {

// Console output of logs. The GUI manager installs the sink that prints to its default console.
// Text written on the game thread goes straight to the sink; text from any other thread waits in a
// queue until the game thread drains it (each pass of the frame loop), because the console is GUI
// state that only the game thread may touch. The sink must not write to a log.
using ConsoleSink = void (*)(const char* text, void* user);
void setConsoleSink(ConsoleSink sink, void* user);
// Marks the calling thread as the game thread (the engine object does it at start-up).
void setGameThread();
bool isGameThread();
// Hands the text to the console, or queues it when not on the game thread; drops it without a sink.
void consoleWrite(const char* text);
// Prints the queued text on the game thread; returns how many texts were printed.
int drainConsoleQueue();
// Most texts kept waiting for the game thread; older ones are dropped first.
constexpr size_t kConsoleQueueLimit = 1024;

} // namespace Internal
} // namespace Tolvanex
