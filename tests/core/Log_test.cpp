// Logs: what reaches the terminal and files, in which format, and how modes and files behave.
#include "core/LogPrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/Printers.h"
#include "support/TerminalStdout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

using namespace Tolvanex;
using TvzTest::countOf;
using TvzTest::HeadlessEngine;
using TvzTest::LogCapture;
using TvzTest::TempDir;

namespace {

// Before init the default log is disabled: msg returns false and prints nothing, and setLogMode
// refuses with -1 instead of switching outputs.
TEST(Log, FreshDefaultLogWritesNothingUntilInit)
{
    HeadlessEngine engine;
    Log& log = engine.defaultLog();
    // The default log's id is the bare class code; logs made through the manager add an index to
    // it (kLogClassCode | 1 in CreateCloseAndRename).
    EXPECT_EQ(log.getID(), kLogClassCode);
    EXPECT_EQ(log.status(), kLogDisabled);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(log.msg(LL_CRITICAL, "never\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.setLogMode(LM_STDOUT, ""), -1);
}

// A message is written when its level is at least as severe as the log's level. LL_OFF drops
// everything while msg still returns true; only a paused log makes msg return false.
TEST(Log, LevelThresholds)
{
    HeadlessEngine engine;
    Log& log = engine.defaultLog();
    LogCapture capture(log, LL_WARNING);
    struct Case {
        const char* label;
        eLogLevel logLevel;
        eLogLevel messageLevel;
        bool paused;
        bool result;
        bool written;
    };
    const Case cases[] = {
        { "info above warning level", LL_WARNING, LL_INFO, false, true, false },
        { "warning at warning level", LL_WARNING, LL_WARNING, false, true, true },
        { "critical at warning level", LL_WARNING, LL_CRITICAL, false, true, true },
        { "level off", LL_OFF, LL_CRITICAL, false, true, false },
        { "paused", LL_TRACE, LL_CRITICAL, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The level is set straight through impl(), so each case's threshold replaces the one the
        // capture was built with.
        log.impl().level = c.logLevel;
        if (c.paused)
            log.pause();
        // Comparing with the text before this case, rather than with fixed content, keeps earlier
        // cases' lines out of the check.
        const std::string before = capture.text();
        EXPECT_EQ(log.msg(c.messageLevel, "%s\n", c.label), c.result);
        EXPECT_EQ(capture.text() != before, c.written);
        // resume runs after every case, paused or not, so the next case starts enabled; the next
        // check shows that resuming a log that was never paused leaves it enabled.
        log.resume();
        EXPECT_EQ(log.status(), kLogEnabled);
    }
}

// The manager's notice carries its own blank line and bracketed tag, while a plain msg goes out
// exactly as formatted. create returns -2 here because the default log already holds the name
// "default".
TEST(Log, FileLinesKeepTheirOwnFormat)
{
    HeadlessEngine engine;
    Log& log = engine.defaultLog();
    LogCapture capture(log, LL_TRACE);
    // Managers name themselves, then the level, after a blank line.
    EXPECT_EQ(engine.logs().create("default", 0), -2);
    // The format is printf-style: "plain %d\n" with 7 becomes "plain 7\n".
    log.msg(LL_INFO, "plain %d\n", 7);
    EXPECT_EQ(capture.afterBanner(),
        "\n[LogMgr] Warning: couldn't create new log 'default' as its name is already in use.\nplain 7\n");
}

TEST(Log, BannerNamesTheApplicationAndPlatform)
{
    HeadlessEngine engine;
    TempDir dir;
    Log& log = engine.defaultLog();
    // The processor's name is the platform layer's, whatever the processor (trimmed here).
    TvzPlatform::setCPUNameOverride("  Test Core 9000 ");
    // Init in LM_FILE mode writes the banner into the named file, which is then read back whole.
    ASSERT_TRUE(log.init("Demo", LL_INFO, LM_FILE, dir.file("banner.log").c_str(), "", "nobody@example.org", "site"));
    // The override is cleared at once, so later tests see the platform's real processor name.
    TvzPlatform::setCPUNameOverride(nullptr);
    const std::string text = TvzTest::readFile(dir.file("banner.log"));
    EXPECT_NE(text.find("|  CPU: Test Core 9000 ("), std::string::npos);
    // The banner starts at offset 0 with a rule of 62 '=' characters, followed on the next line by
    // the version text.
    EXPECT_EQ(text.find(std::string(62, '=') + "\n  Tolvanex DAD v0.16.0 (build 2296) "), 0u);
    EXPECT_NE(text.find("Application: Demo\n"), std::string::npos);
    EXPECT_EQ(text.find("Author:"), std::string::npos) << "no author line without an author";
    EXPECT_NE(text.find("Website:     site\n"), std::string::npos);
    EXPECT_NE(text.find("|  Date: "), std::string::npos);
    EXPECT_NE(text.find("|  Instructions:"), std::string::npos);
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_NE(text.find("Linux x86-64"), std::string::npos);
#endif
    // A second init on a log that is already running returns false.
    EXPECT_FALSE(log.init("Again", LL_INFO, LM_FILE, ""));
}

TEST(Log, TimeStampsOnFileLinesButNotAtInfoLevel)
{
    HeadlessEngine engine;
    Log& log = engine.defaultLog();
    // The timer starts now, so stamps count from this point on the manual clock.
    engine.timer().init(TS_INIT);
    LogCapture capture(log, LL_TRACE, 0, true);
    // The manual clock moves exactly 1500 ms, so the stamp reads {1.500s}, in seconds with three
    // decimals. Only the LL_INFO line goes without one.
    HeadlessEngine::advanceMs(1500);
    log.msg(LL_WARNING, "late\n");
    log.msg(LL_INFO, "plain\n");
    log.msg(LL_DEBUG, "detail\n");
    EXPECT_EQ(capture.afterBanner(), "{1.500s}late\nplain\n{1.500s}detail\n");
}

TEST(Log, AppendModeKeepsAndReopensTheNamedFile)
{
    HeadlessEngine engine;
    TempDir dir;
    const std::string path = dir.file("sub/dir/game.log");
    Log& log = engine.defaultLog();
    ASSERT_TRUE(log.init("tests", LL_TRACE, LM_STDOUT, ""));
    TvzTest::writeFile(dir.file("old"), "");
    // The missing sub/dir folders under the temporary directory must exist after this call, or the
    // later read of path would find nothing.
    ASSERT_EQ(log.setLogMode(LM_FILEAPPEND, path.c_str()), 0); // makes the folders
    log.msg(LL_INFO, "one\n");
    EXPECT_EQ(log.setLogMode(LM_NULL, ""), 0); // closes the file
    EXPECT_EQ(log.getLogMode(), LM_NULL);
    // A second name is ignored: the first file is appended to again.
    ASSERT_EQ(log.setLogMode(LM_FILEAPPEND, dir.file("other.log").c_str()), 0);
    log.msg(LL_INFO, "two\n");
    // Terminal only: the file stays open but gets nothing; switching back writes to it unreopened.
    ASSERT_EQ(log.setLogMode(LM_STDOUT, ""), 0);
    testing::internal::CaptureStdout();
    log.msg(LL_INFO, "terminal\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "terminal\n");
    ASSERT_EQ(log.setLogMode(LM_FILEAPPEND, ""), 0);
    log.msg(LL_INFO, "three\n");
    // All three file lines sit in one file, in order; the terminal-only line never reached it.
    EXPECT_EQ(TvzTest::readFile(path), "one\ntwo\nthree\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.log")));
    // getFilename reports the canonical path. The expected path is canonicalised too, which only
    // works because the file now exists.
    EXPECT_EQ(std::string(log.getFilename()), std::filesystem::canonical(path).string());
    // LM_FILE truncates when the file is opened again.
    EXPECT_EQ(log.setLogMode(LM_NULL, ""), 0);
    ASSERT_EQ(log.setLogMode(LM_FILE, ""), 0);
    log.msg(LL_INFO, "fresh\n");
    EXPECT_EQ(TvzTest::readFile(path), "fresh\n");
}

// A path below a regular file can't get its folders. A file-only request fails with -4 and leaves
// the current mode untouched.
TEST(Log, FileThatCannotBeMadeLeavesOtherOutputs)
{
    HeadlessEngine engine;
    TempDir dir;
    TvzTest::writeFile(dir.file("plain"), "a file, not a folder");
    const std::string blocked = dir.file("plain/game.log");
    Log& log = engine.defaultLog();
    ASSERT_TRUE(log.init("tests", LL_TRACE, LM_STDOUT, ""));
    EXPECT_EQ(log.setLogMode(LM_FILE, blocked.c_str()), -4);
    EXPECT_EQ(log.getLogMode(), LM_STDOUT);
    // Raw mode values outside the named ones are refused as well, each with the code shown.
    EXPECT_EQ(log.setLogMode(eLogMode(6), ""), -4);
    EXPECT_EQ(log.setLogMode(eLogMode(1), ""), -2);
    testing::internal::CaptureStdout();
    // When the file part of a combined request fails, the call still returns 0. It prints one
    // warning on stdout and keeps only the terminal output.
    EXPECT_EQ(log.setLogMode(eLogMode(LM_FILE | LM_STDOUT), blocked.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "[Log] Warning: file output backend requested but could not be enabled. Continuing with available "
        "log modes.\n");
    EXPECT_EQ(log.getLogMode(), LM_STDOUT);
}

TEST(Log, TerminalColoursByLevel)
{
    HeadlessEngine engine;
    Log& log = engine.defaultLog();
    ASSERT_TRUE(log.init("tests", LL_TRACE, LM_STDOUT, ""));
    const struct {
        eLogLevel level;
        const char* expected;
    } cases[] = {
        { LL_CRITICAL, "\x1b[1;35mx\n\x1b[0m" },
        { LL_ERROR, "\x1b[31mx\n\x1b[0m" },
        { LL_WARNING, "\x1b[33mx\n\x1b[0m" },
        { LL_INFO, "x\n" },
        { LL_DEBUG, "\x1b[36mx\n\x1b[0m" },
        { LL_TRACE, "\x1b[90mx\n\x1b[0m" },
    };
    for (const auto& c : cases) {
        // finish() returns what the log wrote while this object was alive. Every level except
        // LL_INFO wraps the text, newline included, in an escape code and a reset.
        TvzTest::TerminalStdout terminal;
        log.msg(c.level, "x\n");
        EXPECT_EQ(terminal.finish(), c.expected) << c.level;
        // Into a file or a pipe the text goes without colour codes.
        testing::internal::CaptureStdout();
        log.msg(c.level, "x\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "x\n") << c.level;
    }
}

// Indents add up: two pushes of 2 give 4. The prefix goes before the indent, and both are written
// once at the start of a message, not after its inner newlines.
TEST(Log, PrefixAndIndentation)
{
    HeadlessEngine engine;
    Log& log = engine.defaultLog();
    LogCapture capture(log);
    log.pushIndent(2);
    log.pushIndent(2);
    log.setPrefix("|");
    EXPECT_EQ(log.getIndent(), 4);
    log.msg(LL_INFO, "\nindented\n");
    EXPECT_TRUE(log.popIndent());
    // After one pop the indent is 2, so the line reads "|  less".
    log.msg(LL_INFO, "less\n");
    EXPECT_TRUE(log.popIndent());
    // A pop with nothing left to pop returns false.
    EXPECT_FALSE(log.popIndent());
    log.clearPrefix();
    log.msg(LL_INFO, "flush\n");
    // The prefix comes first even when the message starts with its blank line.
    EXPECT_EQ(capture.afterBanner(), "|    \nindented\n|  less\nflush\n");
}

// Four threads each write 500 lines at once. The check passes only if msg writes every line as one
// unit.
TEST(Log, ConcurrentWritersNeverInterleave)
{
    HeadlessEngine engine;
    Log& log = engine.defaultLog();
    LogCapture capture(log);
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.msg(LL_INFO, "writer %d line %04d end\n", t, i);
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const std::string text = capture.afterBanner();
    // Every line is whole, and each writer's lines arrive complete and in its order.
    int next[kThreads] = {};
    int lines = 0;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string row = text.substr(start, end - start);
        int writer = -1;
        int index = -1;
        char tail[8] = {};
        const bool whole = std::sscanf(row.c_str(), "writer %d line %d %7s", &writer, &index, tail) == 3 &&
            std::string(tail) == "end" && writer >= 0 && writer < kThreads && row.size() == 22;
        ASSERT_TRUE(whole) << row;
        EXPECT_EQ(index, next[writer]++);
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST(Log, ConsoleTextFromOtherThreadsWaitsForTheGameThread)
{
    HeadlessEngine engine;
    engine.timer().init(TS_INIT);
    // The sink is a lambda with no captures, passed as a function pointer, so it records into
    // statics. They are cleared at the start so a rerun begins empty.
    static std::vector<std::string> printed;
    static std::thread::id printedOn;
    printed.clear();
    Internal::setConsoleSink(
        [](const char* text, void*) {
            printed.emplace_back(text);
            printedOn = std::this_thread::get_id();
        },
        nullptr);
    Log& log = engine.defaultLog();
    ASSERT_TRUE(log.init("tests", LL_TRACE, LM_CONSOLE, ""));
    log.setPrefix(">");
    // Text from the worker thread is queued, not printed, so nothing has reached the sink when the
    // thread is joined.
    std::thread([&log] { log.msg(LL_INFO, "from a worker\n"); }).join();
    EXPECT_TRUE(printed.empty());
    // Text from the test's own thread is printed at once, ahead of the queued worker line.
    log.msg(LL_INFO, "from the game\n");
    ASSERT_EQ(printed.size(), 1u);
    engine.main().update(nullptr); // each pass drains the queue
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], ">from the game\n");
    EXPECT_EQ(printed[1], ">from a worker\n");
    // The queued line was printed on the updating thread, not on the worker that wrote it.
    EXPECT_EQ(printedOn, std::this_thread::get_id());
    // Removing the sink stops later tests from writing into this test's statics.
    Internal::setConsoleSink(nullptr, nullptr);
}

// Created logs get the class code plus a counter. Empty names and names starting with '@' give -1,
// a rename to a taken name gives -2, and an unknown id gives -3.
TEST(LogMgr, CreateCloseAndRename)
{
    HeadlessEngine engine;
    LogMgr& logs = engine.logs();
    const int net = logs.create("net", 0);
    EXPECT_EQ(net, int(kLogClassCode | 1));
    EXPECT_EQ(logs.create("", 0), -1);
    EXPECT_EQ(logs.create("@reserved", 0), -1);
    EXPECT_EQ(logs.setName(net, "default"), -2);
    EXPECT_EQ(logs.setName(0x03000099, "free"), -3);
    EXPECT_EQ(logs.setName(net, "network"), 0);
    EXPECT_EQ(std::string(logs.get(net)->getName()), "network");
    // The default log can't be closed by its id. close(0) closes the created logs but keeps the
    // default, so the count drops to 1.
    EXPECT_FALSE(logs.close(int(kLogClassCode)));
    EXPECT_FALSE(logs.close(-5));
    EXPECT_TRUE(logs.close(0));
    EXPECT_EQ(logs.getCount(), 1);
    EXPECT_NE(logs.get(0), nullptr);
    EXPECT_EQ(logs.create("again", 0), int(kLogClassCode | 2)) << "ids are never reused";
}

// The totals count the default log too: 2 with "net". After the close, the total and maximum stay
// at 2 while the current count drops to 1.
TEST(LogMgr, InfoLayout)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog(), LL_INFO);
    LogMgr& logs = engine.logs();
    const int net = logs.create("net", 0);
    logs.info(net);
    logs.close(net);
    // With -1 only the counters are printed; no log is listed.
    logs.info(-1);
    EXPECT_EQ(capture.afterBanner(),
        "\n[Log Manager] Info:\n"
        "|  Total elements opened: 2\n"
        "|  Maximum elements opened: 2\n"
        "|  Current elements opened: 2\n"
        "|  \n"
        "|  - Log id 0x3000001 'net': \n"
        "|    LogMode: LM_NULL - LogLevel: LL_INFO\n"
        "|    Status: disabled - TimeStamp: disabled\n"
        "|    File ''\n"
        "\n"
        "\n[Log Manager] Info:\n"
        "|  Total elements opened: 2\n"
        "|  Maximum elements opened: 2\n"
        "|  Current elements opened: 1\n"
        "\n");
}

// CMem::msg lands in the default log as a plain line.
TEST(Log, MemoryManagerMessagesReachTheDefaultLog)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog(), LL_INFO);
    CMem::msg("memory says %d\n", 5);
    EXPECT_EQ(capture.afterBanner(), "memory says 5\n");
    // Without an engine object the bridge writes nowhere.
    engine.terminate();
    // After terminate there is no engine, so the bridge call leaves the captured text unchanged.
    CMemBridge("after the engine\n");
    EXPECT_EQ(TvzTest::countOf(capture.text(), "after the engine"), 0);
}

} // namespace
