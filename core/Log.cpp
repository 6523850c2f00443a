// Logs and the log manager.
#include "core/LogPrivate.h"

#include "Main.h"
#include "Timer.h"
#include "Tool.h"
#include "core/Version.h"

#include <SDL3/SDL_cpuinfo.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace Tolvanex {

namespace {
// Used both as the Log constructor's fatal-error text and as the out-of-memory text that
// LogMgr::create hands to storeNew.
constexpr const char* kTextOutOfMemory = "Out of memory for Log allocation.";
// Carries one %s for the refused name and goes to checkNewName together with the codes -1 and -2.
constexpr const char* kTextNameInUse = "\n[LogMgr] Warning: couldn't create new log '%s' as its name is already in use.\n";
constexpr const char* kTextRenameInUse = "\n[LogMgr] Warning: couldn't modify the log name to '%s' as it is already in use.\n";
constexpr const char* kTextFileFailed = "[Log] Warning: file output backend requested but could not be enabled. "
                                        "Continuing with available log modes.\n";
constexpr const char* kTextBannerRule = "==============================================================\n";
constexpr const char* kDefaultLogName = "default";
// Blanks added after the "|" prefix in the banner's system block and in info, so those lines begin
// with "|  ".
constexpr int kInfoIndent = 2;

constexpr const char* kColourReset = "\x1b[0m";

// Returns the terminal colour code for a level, or null for LL_INFO and any level not listed, so
// those lines stay uncoloured.
const char* levelColour(int level)
{
    switch (level) {
    case LL_CRITICAL: return "\x1b[1;35m";
    case LL_ERROR: return "\x1b[31m";
    case LL_WARNING: return "\x1b[33m";
    case LL_DEBUG: return "\x1b[36m";
    case LL_TRACE: return "\x1b[90m";
    default: return nullptr;
    }
}

// Indexes the table by the level value itself, so the names must follow the level values from
// LL_OFF to LL_TRACE in order; any value outside that range gives "UNKNOWN".
const char* levelName(int level)
{
    static const char* const names[] = { "LL_OFF", "LL_CRITICAL", "LL_ERROR", "LL_WARNING", "LL_INFO", "LL_DEBUG",
        "LL_TRACE" };
    return level >= LL_OFF && level <= LL_TRACE ? names[level] : "UNKNOWN";
}

const char* statusName(int status)
{
    switch (status) {
    case kLogDisabled: return "disabled";
    case kLogEnabled: return "enabled";
    case kLogPaused: return "enabled but is paused";
    default: return "unknown";
    }
}

// Joins the name of each set bit, each followed by a blank. For example, LM_FILE | LM_STDOUT gives
// "LM_FILE LM_STDOUT ", and a nonzero mode with none of these bits gives an empty text.
string modeName(int mode)
{
    if (mode == LM_NULL)
        return "LM_NULL";
    string text;
    if (mode & LM_FILE)
        text += "LM_FILE ";
    if (mode & LM_FILEAPPEND)
        text += "LM_FILEAPPEND ";
    if (mode & LM_STDOUT)
        text += "LM_STDOUT ";
    if (mode & LM_CONSOLE)
        text += "LM_CONSOLE ";
    return text;
}

// Milliseconds since the timer started; 0 without an engine or before Timer::init.
uint64_t ticksNow()
{
    if (!Main::isInit())
        return 0;
    const Timer* timer = Main::Instance()->ITimer();
    return timer ? timer->getTicksNow() : 0;
}

} // namespace

// --- Log::PIMPL ---------------------------------------------------------------------------------

Log::PIMPL::~PIMPL()
{
    if (file)
        std::fclose(file);
    file = nullptr;
}

// Example: prefix "|" with indent 2 gives "|  "; an indent of zero or less leaves only the prefix.
void Log::PIMPL::rebuildLinePrefix()
{
    linePrefix = prefix;
    if (indent > 0)
        linePrefix.append(size_t(indent), ' ');
}

bool Log::PIMPL::openFile(bool truncate)
{
    // The file is opened before the lock is taken, so only storing the pointer happens inside the
    // short locked section. On failure nothing is stored and the log keeps whatever file it had.
    std::FILE* opened = std::fopen(fileName.c_str(), truncate ? "wt" : "at");
    if (!opened)
        return false;
    Internal::SpinGuard guard(lock);
    file = opened;
    return true;
}

// --- Log ----------------------------------------------------------------------------------------

Log::Log(uint32_t id, const string& name) : m_priv(new (std::nothrow) PIMPL(id, name))
{
    // A constructor cannot report failure, so without its private data the process ends.
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Log::~Log()
{
    CMem::setLogCallback(nullptr, -1, nullptr);
    delete m_priv;
}

bool Log::init(const string& appName, eLogLevel level, eLogMode mode, const string& fileName, const string& author,
    const string& email, const string& website)
{
    PIMPL& p = *m_priv;
    // A log is initialised only once. A second call on an enabled or paused log, or a call with an
    // empty application name, returns false and changes nothing.
    if (p.status.load() != kLogDisabled || appName.empty())
        return false;
    p.level = level;
    // The status must already be enabled here because setLogMode refuses a disabled log with -1.
    p.status = kLogEnabled;
    if (setLogMode(mode, fileName) < 0) {
        // Going back to disabled lets a failed init be tried again with another mode.
        p.status = kLogDisabled;
        return false;
    }
    // The banner and the system block are written only when a file output survived setLogMode. A
    // log that lost its file, or never asked for one, starts without them.
    if (!(p.mode.load() & kLogFileBits))
        return true;

    // Written through msg, so the banner reaches every active output and is filtered by the log
    // level like any other message.
    msg(LL_INFO, "%s", kTextBannerRule);
    msg(LL_INFO, "  %s\n", kVersionText);
    msg(LL_INFO, "  %s\n", kCopyrightText);
    msg(LL_INFO, "%s", kTextBannerRule);
    msg(LL_INFO, "\n");
    msg(LL_INFO, "Application: %s\n", appName.c_str());
    if (!author.empty()) {
        msg(LL_INFO, "Author:      %s", author.c_str());
        if (!email.empty())
            msg(LL_INFO, " <%s>", email.c_str());
        msg(LL_INFO, "\n");
    }
    if (!website.empty())
        msg(LL_INFO, "Website:     %s\n", website.c_str());
    msg(LL_INFO, "\n");
    msg(LL_INFO, "System Information:\n");
    setPrefix("|");
    pushIndent(kInfoIndent);
    string date;
    // Without an engine or its Tool, the date stays empty and the line reads just "Date: ".
    if (Main::isInit() && Main::Instance()->ITool())
        Main::Instance()->ITool()->getDateStamp(date);
    msg(LL_INFO, "Date: %s\n", date.c_str());
    msg(LL_INFO, "CPU: %s (%d cores)\n", Internal::getCPUNameString().c_str(), SDL_GetNumLogicalCPUCores());
    string features = "Instructions:";
    // One entry per instruction set the platform layer reports; each one present appends its name
    // after a leading blank.
    const struct {
        bool present;
        const char* name;
    } simd[] = { { SDL_HasSSE3(), " SSE3" }, { SDL_HasSSE41(), " SSE4.1" }, { SDL_HasSSE42(), " SSE4.2" },
        { SDL_HasAVX(), " AVX" }, { SDL_HasAVX2(), " AVX2" }, { SDL_HasAVX512F(), " AVX-512F" },
        { SDL_HasARMSIMD(), " ARM-SIMD" }, { SDL_HasNEON(), " NEON" } };
    bool any = false;
    for (const auto& feature : simd) {
        if (feature.present) {
            features += feature.name;
            any = true;
        }
    }
    // Example: with no entry present, the line reads "Instructions: None detected".
    if (!any)
        features += " None detected";
    msg(LL_INFO, "%s\n", features.c_str());
    msg(LL_INFO, "Memory: %d MB\n", SDL_GetSystemRAM());
    // Undoes the indent pushed above. clearPrefix then empties the prefix instead of restoring one
    // set before init.
    popIndent();
    clearPrefix();
    msg(LL_INFO, "\n");
    return true;
}

// Returns 0 on success, -1 for a disabled log, -2 when no known mode bit is asked for, and -4 when
// no output remains. On -2 and -4 the previous mode stays.
int Log::setLogMode(eLogMode mode, const string& fileName)
{
    PIMPL& p = *m_priv;
    if (p.status.load() == kLogDisabled)
        return -1;
    if (mode == LM_NULL) {
        // The file pointer is detached under the lock and closed after it, so no writer holding
        // the lock sees a closed file. fileName is kept, so a later file mode reopens the same
        // path.
        std::FILE* closing = nullptr;
        {
            Internal::SpinGuard guard(p.lock);
            closing = p.file;
            p.file = nullptr;
            p.mode = LM_NULL;
        }
        if (closing)
            std::fclose(closing);
        CMem::setLogCallback(nullptr, 0, nullptr);
        return 0;
    }
    const int asked = mode & kLogModeBits;
    if (asked == 0)
        return -2;

    const bool wantFile = (asked & kLogFileBits) != 0;
    const bool truncate = (asked & LM_FILE) != 0;
    // An open file is reused as it is, so asking for LM_FILE after LM_FILEAPPEND does not truncate
    // it. Once a name is stored it wins, and the fileName argument is ignored.
    if (wantFile && !p.file) {
        if (!p.fileName.empty()) {
            p.openFile(truncate);
        } else if (!fileName.empty()) {
            // Backslashes become slashes before the directories are made; for example,
            // "logs\\game.txt" becomes "logs/game.txt".
            string path = fileName;
            for (char& c : path) {
                if (c == '\\')
                    c = '/';
            }
            Tool* tool = Main::isInit() ? Main::Instance()->ITool() : nullptr;
            // No file is opened without an engine and its Tool, or when the directories cannot be
            // made. realpath stores the absolute path when it resolves; otherwise the converted
            // path is stored.
            if (tool && tool->dirCreate(path)) {
                char resolved[PATH_MAX];
                p.fileName = realpath(path.c_str(), resolved) ? string(resolved) : path;
                p.openFile(truncate);
            }
        }
    }
    // File bits survive only when a file is open. For example, LM_FILE | LM_STDOUT whose file
    // failed becomes LM_STDOUT, while LM_FILE alone becomes LM_NULL and ends with -4.
    const int newMode = p.file ? asked : (asked & (LM_STDOUT | LM_CONSOLE));
    if (newMode == LM_NULL)
        return -4;
    CMem::setLogCallback(CMemBridge, newMode, (newMode & kLogFileBits) ? p.fileName.c_str() : nullptr);
    p.mode = newMode;
    // Written after the new mode is set, so the warning reaches the outputs that remain.
    if (wantFile && !p.file)
        msg(LL_WARNING, "%s", kTextFileFailed);
    return 0;
}

bool Log::msg(eLogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool written = vmsg(level, format, args);
    va_end(args);
    return written;
}

// Returns false only when the log is not enabled or writes nowhere; a message dropped by the level
// still counts as written.
bool Log::vmsg(eLogLevel level, const char* format, va_list args)
{
    PIMPL& p = *m_priv;
    // The mode is read once, so each message goes to one fixed set of outputs even if setLogMode
    // runs meanwhile.
    const int mode = p.mode.load(std::memory_order_relaxed);
    if (p.status.load(std::memory_order_relaxed) != kLogEnabled || mode == LM_NULL)
        return false;
    const int threshold = p.level.load(std::memory_order_relaxed);
    // LL_OFF silences the log. Otherwise, a message whose level value is above the threshold is
    // skipped.
    if (threshold == LL_OFF || threshold < level)
        return true;

    // One lock over every output keeps messages from different threads from interleaving and keeps
    // the prefix steady while it is written.
    Internal::SpinGuard guard(p.lock);
    if (mode & LM_STDOUT) {
        const char* colour = Internal::stdoutIsTerminal() ? levelColour(level) : nullptr;
        if (colour)
            std::fputs(colour, stdout);
        if (!p.linePrefix.empty())
            std::fputs(p.linePrefix.c_str(), stdout);
        va_list copy;
        // Each output takes its own copy because a va_list can be walked only once.
        va_copy(copy, args);
        std::vfprintf(stdout, format, copy);
        va_end(copy);
        if (colour)
            std::fputs(kColourReset, stdout);
    }
    if ((mode & kLogFileBits) && p.file) {
        // Time stamps go only to the file and never on LL_INFO lines. Example: 1234 ticks print
        // "{1.234s}", and before the timer runs they print "{0.000s}".
        if (level != LL_INFO && p.timeStamps.load(std::memory_order_relaxed))
            std::fprintf(p.file, "{%.3fs}", double(float(ticksNow()) / 1000.0f));
        if (!p.linePrefix.empty())
            std::fputs(p.linePrefix.c_str(), p.file);
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(p.file, format, copy);
        va_end(copy);
        // Flushed after every message so the file holds everything written so far, even when
        // fatalError ends the process.
        std::fflush(p.file);
    }
    if (mode & LM_CONSOLE) {
        va_list copy;
        va_copy(copy, args);
        // A first pass with no buffer measures the text. Example: a prefix "|  " of 3 bytes and a
        // 10-character text need 14 bytes including the terminator.
        const int textLen = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (textLen >= 0) {
            const size_t size = p.linePrefix.size() + size_t(textLen) + 1;
            // When the allocation fails, the console simply misses this message.
            if (char* text = static_cast<char*>(CMem::alloc(size, MM_TVZ))) {
                std::memcpy(text, p.linePrefix.data(), p.linePrefix.size());
                va_copy(copy, args);
                std::vsnprintf(text + p.linePrefix.size(), size_t(textLen) + 1, format, copy);
                va_end(copy);
                // Called with the log's lock held. consoleWrite either hands the text to the sink
                // or queues it, which is why the sink must not write to a log.
                Internal::consoleWrite(text);
                CMem::free(text);
            }
        }
    }
    return true;
}

// Each push is remembered so popIndent removes exactly that amount. Example: pushing 2 then 4
// gives 6, and one pop gives 2 again.
bool Log::pushIndent(int n)
{
    PIMPL& p = *m_priv;
    Internal::SpinGuard guard(p.lock);
    p.indentStack.push_back(n);
    p.indent += n;
    p.rebuildLinePrefix();
    return true;
}

bool Log::popIndent()
{
    PIMPL& p = *m_priv;
    Internal::SpinGuard guard(p.lock);
    // Popping more than was pushed returns false and leaves the indentation alone.
    if (p.indentStack.empty())
        return false;
    p.indent -= p.indentStack.back();
    p.indentStack.pop_back();
    p.rebuildLinePrefix();
    return true;
}

bool Log::resetIndent()
{
    PIMPL& p = *m_priv;
    Internal::SpinGuard guard(p.lock);
    p.indentStack.clear();
    p.indent = 0;
    p.rebuildLinePrefix();
    return true;
}

int Log::getIndent() const
{
    Internal::SpinGuard guard(m_priv->lock);
    return m_priv->indent;
}

bool Log::setPrefix(const char* text)
{
    PIMPL& p = *m_priv;
    Internal::SpinGuard guard(p.lock);
    p.prefix = text ? text : "";
    p.rebuildLinePrefix();
    return true;
}

bool Log::clearPrefix()
{
    return setPrefix("");
}

// Only an enabled log pauses and only a paused log resumes, so a disabled log stays disabled, yet
// both calls return true. While paused, vmsg writes nothing.
bool Log::pause()
{
    int expected = kLogEnabled;
    m_priv->status.compare_exchange_strong(expected, kLogPaused);
    return true;
}

bool Log::resume()
{
    int expected = kLogPaused;
    m_priv->status.compare_exchange_strong(expected, kLogEnabled);
    return true;
}

int Log::status() const
{
    return m_priv->status.load();
}

eLogLevel Log::getLogLevel() const
{
    return eLogLevel(m_priv->level.load());
}

eLogMode Log::getLogMode() const
{
    return eLogMode(m_priv->mode.load());
}

const string& Log::getFilename() const
{
    return m_priv->fileName;
}

bool Log::setTimeStamp(bool on)
{
    m_priv->timeStamps = on ? 1 : 0;
    return true;
}

bool Log::getTimeStamp() const
{
    return m_priv->timeStamps.load() != 0;
}

// Describes this log on the default log, not on itself. The argument is ignored, and without a
// default log nothing is written.
bool Log::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Log id %#6x '%s': \n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "LogMode: %s - LogLevel: %s\n", modeName(p.mode.load()).c_str(), levelName(p.level.load()));
    log->msg(LL_INFO, "Status: %s - TimeStamp: %s\n", statusName(p.status.load()),
        p.timeStamps.load() ? "enabled" : "disabled");
    log->msg(LL_INFO, "File '%s'\n", p.fileName.c_str());
    log->popIndent();
    return true;
}

const string& Log::getName() const
{
    return m_priv->name;
}

uint32_t Log::getID() const
{
    return m_priv->id;
}

// --- LogMgr -------------------------------------------------------------------------------------

Log* LogMgr::PIMPL::find(int id) const
{
    return static_cast<Log*>(PIMPL_M::find(uint32_t(id)));
}

LogMgr::LogMgr() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for LogMgr allocation.");
    // The default pointer is found by the id kLogClassCode, so the manager's first log must carry
    // that id. Otherwise every later default lookup yields null.
    create(kDefaultLogName, 0);
    m_priv->defaultLog = m_priv->find(int(kLogClassCode));
}

LogMgr::~LogMgr()
{
    // The default log is the manager's own: only the others count as left open.
    m_priv->warnLeftOpen("[LogMgr]", getCount() - 1, *this);
    delete m_priv;
}

// Returns the checkNewName code when the name is refused, -3 when memory runs out, and otherwise
// what storeNew gives back. The unsigned argument is ignored.
int LogMgr::create(const string& name, unsigned)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (const int code = mgr.checkNewName(clean, kTextNameInUse, -1, -2))
        return code;
    return mgr.storeNew<Log>(clean, -3, kTextOutOfMemory);
}

Log* LogMgr::get(int id) const
{
    // Both 0 and the class code return the cached default pointer without searching the table.
    if (id == 0 || uint32_t(id) == kLogClassCode)
        return m_priv->defaultLog;
    return m_priv->find(id);
}

bool LogMgr::close(int id)
{
    PIMPL& mgr = *m_priv;
    // The default log and negative ids are refused. An id of 0 closes every other log and returns
    // true if at least one was erased.
    if (id < 0 || uint32_t(id) == kLogClassCode)
        return false;
    if (id > 0)
        return mgr.erase(uint32_t(id));
    bool closed = false;
    // The ids are taken as a snapshot first, so erasing entries does not disturb the walk.
    for (uint32_t each : mgr.snapshotIds()) {
        if (each != kLogClassCode)
            closed = mgr.erase(each) || closed;
    }
    return closed;
}

int LogMgr::getCount() const
{
    return int(m_priv->objects.size());
}

int LogMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (const int code = mgr.checkRename(clean, uint32_t(id), kTextRenameInUse, -1, -2))
        return code;
    // Looked up after the name check; an unknown id ends with -3 and no change.
    Log* log = mgr.find(id);
    if (!log)
        return -3;
    mgr.renameObject(log->impl(), clean);
    return 0;
}

bool LogMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Log Manager] Info:\n", "- There is not any log created.\n" };
    return m_priv->writeInfo(mode, text);
}

// Turns text from the memory module into LL_INFO lines on the default log; before the engine
// exists, the text is dropped.
void CMemBridge(const char* text)
{
    if (!Main::isInit())
        return;
    if (Log* log = Internal::defaultLog())
        log->msg(LL_INFO, "%s", text);
}

} // namespace Tolvanex
