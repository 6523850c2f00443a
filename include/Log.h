// Logging: named channels that write printf-formatted text to the terminal (coloured by level), a
// log file (optionally time-stamped) and the in-game console. Every engine component writes to the
// default log, LogMgr::get(0); a log writes nothing until the game initialises it with Log::init.
// Until then every message is dropped, the kit's own errors included (an archive or a map that does
// not load fails silently): initialise the default log first thing after Main::Instance().
#pragma once
#include "Base.h"

#include <cstdarg>

namespace Tolvanex {

// A message is written when its level is at most the log's level; LL_OFF silences a log.
enum eLogLevel : int {
    LL_OFF = 0,
    LL_CRITICAL = 1,
    LL_ERROR = 2,
    LL_WARNING = 3,
    LL_INFO = 4,
    LL_DEBUG = 5,
    LL_TRACE = 6,
};

// Output bits; they combine. 1 is not a mode.
enum eLogMode : int {
    LM_NULL = 0,
    LM_FILE = 2,        // a file, truncated when opened
    LM_FILEAPPEND = 4,  // a file, appended to
    LM_STDOUT = 8,      // the terminal, with ANSI colours by level
    LM_CONSOLE = 16,    // the default in-game console
};

constexpr int kLogFileBits = LM_FILE | LM_FILEAPPEND;
constexpr int kLogModeBits = LM_FILE | LM_FILEAPPEND | LM_STDOUT | LM_CONSOLE;

// Log::status() values.
constexpr int kLogDisabled = 0;
constexpr int kLogEnabled = 1;
constexpr int kLogPaused = 2;

// A log channel. Any thread may write to it; lines of concurrent writers never interleave.
class TVZ_API Log final : public ObjectBase
{
public:
    class PIMPL;

    // Made by LogMgr; a failed allocation of its private state is fatal.
    Log(uint32_t id, const string& name);
    ~Log() override;

    // Enables the log once: sets its level and outputs and, when a file is written, a start banner.
    // False when already initialised, for an empty application name or when no output could be set.
    bool init(const string& appName, eLogLevel level, eLogMode mode, const string& fileName,
        const string& author = "", const string& email = "", const string& website = "");
    // Changes the outputs. A file once named is kept for the log's life: later calls reopen that file
    // and ignore the name passed. -1 not initialised, -2 no valid mode bit, -4 nothing could be
    // enabled (the mode stays as it was); 0 otherwise, with a warning when the file could not open.
    int setLogMode(eLogMode mode, const string& fileName);
    // False (and nothing written) while disabled, paused or without outputs; true otherwise, also
    // when the level filters the message out. Messages carry their own line ends.
    bool msg(eLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool vmsg(eLogLevel level, const char* format, va_list args);

    // Indentation: blanks written after the prefix at the start of every message.
    bool pushIndent(int n);
    bool popIndent(); // false when nothing was pushed
    bool resetIndent();
    int getIndent() const;
    bool setPrefix(const char* text);
    bool clearPrefix();

    // Output stops while paused; status 1 (enabled) and 2 (paused) swap, other statuses stay.
    bool pause();
    bool resume();
    int status() const;
    eLogLevel getLogLevel() const;
    eLogMode getLogMode() const;
    // The resolved absolute path of the log file, or the name as given when it could not be
    // resolved; empty until a file was named.
    const string& getFilename() const;
    // Stamps file lines "{seconds.milliseconds s}" (not the level-4 ones).
    bool setTimeStamp(bool on);
    bool getTimeStamp() const;

    bool info(int mode) override; // written to the default log
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

// The log manager. Its first log, "default" (id 0x03000000), lives as long as the manager.
class TVZ_API LogMgr final : public ManagerBase
{
public:
    LogMgr();
    ~LogMgr() override;

    // The new log's id; -1 bad name, -2 name in use, -3 not stored. The version is not looked at.
    int create(const string& name, unsigned version = 0) override;
    // 0 gives the default log; null when no log has the id.
    Log* get(int id) const;
    // 0 closes every log but the default one; the default log is never closed.
    bool close(int id) override;
    int getCount() const override;
    // 0; -1 bad name, -2 name in use, -3 no such log.
    int setName(int id, const string& name) override;
    bool info(int mode) override;

private:
    class PIMPL;
    PIMPL* m_priv;
};

// The message function logs give to the memory manager: writes the text to the default log at level
// 4 while the engine object exists.
TVZ_API void CMemBridge(const char* text);

} // namespace Tolvanex
