// The hand-off of log text to the in-game console: direct on the game thread, queued from others.
#include "core/LogPrivate.h"

#include <list>
#include <thread>

namespace Tolvanex::Internal {

namespace {

struct ConsoleHandOff {
    SpinC11 lock; // guards everything below
    ConsoleSink sink = nullptr;
    void* user = nullptr;
    std::thread::id gameThread;
    // A list holds no memory while it is empty (a deque keeps blocks even then), so a run that
    // never queues, or whose queue was drained, leaves nothing for the memory report to count.
    std::list<string, stl_allocator<string>> queue;
};

ConsoleHandOff& handOff()
{
    // Never destroyed: a thread may still log while the process exits.
    static ConsoleHandOff* const instance = new ConsoleHandOff;
    return *instance;
}

} // namespace

void setConsoleSink(ConsoleSink sink, void* user)
{
    ConsoleHandOff& h = handOff();
    SpinGuard guard(h.lock);
    h.sink = sink;
    h.user = user;
    if (!sink)
        h.queue.clear();
}

void setGameThread()
{
    ConsoleHandOff& h = handOff();
    SpinGuard guard(h.lock);
    h.gameThread = std::this_thread::get_id();
}

bool isGameThread()
{
    ConsoleHandOff& h = handOff();
    SpinGuard guard(h.lock);
    return h.gameThread == std::this_thread::get_id();
}

void consoleWrite(const char* text)
{
    ConsoleHandOff& h = handOff();
    ConsoleSink sink = nullptr;
    void* user = nullptr;
    {
        SpinGuard guard(h.lock);
        if (!h.sink)
            return;
        if (h.gameThread != std::this_thread::get_id()) {
            if (h.queue.size() >= kConsoleQueueLimit)
                h.queue.pop_front();
            h.queue.emplace_back(text);
            return;
        }
        sink = h.sink;
        user = h.user;
    }
    sink(text, user);
}

int drainConsoleQueue()
{
    ConsoleHandOff& h = handOff();
    int printed = 0;
    for (;;) {
        string text;
        ConsoleSink sink = nullptr;
        void* user = nullptr;
        {
            SpinGuard guard(h.lock);
            if (h.queue.empty() || !h.sink || h.gameThread != std::this_thread::get_id())
                return printed;
            text = std::move(h.queue.front());
            h.queue.pop_front();
            sink = h.sink;
            user = h.user;
        }
        sink(text.c_str(), user);
        ++printed;
    }
}

} // namespace Tolvanex::Internal
