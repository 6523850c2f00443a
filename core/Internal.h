// Small helpers the whole engine shares, kept from games: the fatal-error routine, the one-byte spin
// lock, size and text formatting, and the way to the default log.
#pragma once
#include "Base.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace Tolvanex {

class Log;

namespace Internal {

// The one-byte lock of logs, the memory statistics, the network queues and scene object layers.
// It spins on an atomic exchange without back-off and is not re-entrant, so holders keep it only
// for short sections that never block and never write to a log that takes the same lock.
class SpinC11
{
public:
    void lock() noexcept
    {
        while (m_flag.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    bool try_lock() noexcept { return m_flag.exchange(1, std::memory_order_acquire) == 0; }
    void unlock() noexcept { m_flag.store(0, std::memory_order_release); }

private:
    std::atomic<uint8_t> m_flag { 0 };
};

// Holds a SpinC11 for the life of a scope.
class SpinGuard
{
public:
    explicit SpinGuard(SpinC11& lock) noexcept : m_lock(lock) { m_lock.lock(); }
    ~SpinGuard() { m_lock.unlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    SpinC11& m_lock;
};

// Ends the process after an unrecoverable failure (memory the engine cannot do without): writes the
// message to standard error framed by stars, shows it in a "Tolvanex Fatal Error" message box when
// one can be shown, and exits with status 1. `location` may be null.
[[noreturn]] TVZ_API void fatalError(const char* msg, const char* location = nullptr, int line = 0);

// A text for a result code; "Unknown" for every code so far.
const char* getErrorCodeString(int code);

// Prints a byte count as "1023 B", "1.50 KB" (decimals != 0) or "1 KB" (decimals == 0), up to TB.
// Returns what snprintf returns.
int getHumanReadableSize(long bytes, char* buf, int bufSize, int decimals);

// Skips leading white space and cuts trailing white space in place; returns the first kept
// character (the terminator when nothing is kept).
char* trimWhitespace(char* s);

// The processor's brand name, trimmed; empty when the processor does not report one.
string getCPUNameString();

// Resolves a Position against an object size and the size available to it.
float resolvePosition(const Position& pos, float objectSize, float availableSize);

// The default log while the engine object exists and its log manager lives; null otherwise (at
// start-up, before the engine object is published, and after the log manager is gone).
Log* defaultLog();

// The report of an interface that has one line to tell: `header`, then `line` under the prefix "|"
// and an indentation of 2, then a blank line, all at level 4 to the default log. Always true.
bool writeInterfaceInfo(const char* header, const char* line);

// Writes to the default log when there is one; does nothing otherwise.
void logMsg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logMsgV(int level, const char* format, va_list args);

// Whether standard output is a terminal: colour codes go there only then, never into a file or a pipe.
bool stdoutIsTerminal();

} // namespace Internal
} // namespace Tolvanex

// Size in bytes of an open file descriptor, from its file status; -1 when it cannot be read.
long _filelength(int fd);
