// The memory manager: booking per module, the report, the CSV files and the library hooks.
// The manager is process-wide and its level and destroy are final, so every test that sets a
// level or destroys runs in a child process.
#include "CMemoryManager.h"
#include "Main.h"

#include "support/HeadlessEngine.h"
#include "support/TempDir.h"
#include "support/TerminalStdout.h"

#include <SDL3/SDL_stdinc.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Tolvanex::CMem;

namespace {

// One mebibyte (1 << 20 = 1048576 bytes), used for the large reallocation, the 5 MiB block and the
// alignment limits.
constexpr size_t kMiB = size_t(1) << 20;

// Text collected from the manager's log callback; each child process starts with its own empty
// copy, so no test sees another's messages.
std::string g_report;

// Appends rather than replaces, so several messages join into one report; tests clear g_report to
// start a fresh section.
void capture(const char* text) { g_report += text; }

// Runs body in a death-test child and passes only if the child exits with 0; the body returns an
// empty string on success or the failure text, which is printed to stderr together with the
// captured report.
template <class Body>
void inChild(Body body)
{
    // The threadsafe style re-executes the test binary for the child instead of forking the
    // running process, which keeps tests that start threads sound; _exit in the child then skips
    // static destructors and atexit handlers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = body();
            if (!failure.empty())
                fprintf(stderr, "%s\n--- report ---\n%s\n", failure.c_str(), g_report.c_str());
            fflush(stderr);
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Usable only inside a body that returns std::string: a failed condition returns "line N: cond",
// which inChild turns into exit code 1; the do/while makes it one statement for unbraced if/else
// chains.
#define CHILD_CHECK(cond)                                                                                        \
    do {                                                                                                         \
        if (!(cond))                                                                                             \
            return std::string("line ") + std::to_string(__LINE__) + ": " #cond;                                 \
    } while (0)

// Plain substring search in the captured report, so a row or line passes wherever it appears.
bool has(const std::string& text) { return g_report.find(text) != std::string::npos; }

// Rebuilds a report row in the report's own layout: name right-aligned in 12 columns, then the two
// counts and the size text in 8-wide fields, with fixed gaps between them. For example, row("TVZ",
// 10, 4, "600 B") must match the report byte for byte, trailing newline included.
std::string row(const char* name, int allocs, int deallocs, const char* size)
{
    char line[128];
    snprintf(line, sizeof line, "%12s  %8d         %8d         %8s\n", name, allocs, deallocs, size);
    return line;
}

// Allocations, deallocations and the size text of a module's report row; allocs -1 when absent.
struct Row {
    // Stays -1 when the row is missing, so "allocs > 0" also fails for an absent module.
    int allocs = -1;
    int deallocs = -1;
    // Left empty when the row has fewer than four fields, such as the dashes printed at NORMAL
    // level.
    std::string size;
};

// Finds a row by a newline, the name padded to 12 columns and two spaces, so only a whole name
// field at a line start matches, never part of a longer name.
Row rowOf(const char* name)
{
    char head[32];
    snprintf(head, sizeof head, "\n%12s  ", name);
    Row r;
    const size_t at = g_report.find(head);
    if (at == std::string::npos)
        return r;
    // Cuts out that one line; if it is the last line and has no newline, find gives npos and
    // substr takes the rest of the report.
    const std::string line = g_report.substr(at + 1, g_report.find('\n', at + 1) - at - 1);
    char size[32] = {};
    char unit[8] = {};
    // Skips the 12-column name, then reads both counts, the size number and its unit as separate
    // tokens and joins the last two, so "0" and "B" become "0 B".
    if (sscanf(line.c_str() + 12, "%d %d %31s %7s", &r.allocs, &r.deallocs, size, unit) == 4)
        r.size = std::string(size) + " " + unit;
    return r;
}

// Reads a whole file as lines; a missing file yields an empty vector, so the size checks fail
// before any line is indexed.
std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Turns any integer into a module value, including ones with no named enumerator, such as 16, 20
// and 40 in the tests below.
eMemoryModule module(int n) { return static_cast<eMemoryModule>(n); }

} // namespace

// At HIGH level: 10 TVZ blocks of 100 bytes with 4 freed leave 600 B; the network block comes and
// goes (0 B); the container's 200 characters plus terminator book 201 B; totals are 12
// allocations, 5 frees and 600 + 201 = 801 B.
TEST(Memory, HighLevelRowsTotalsAndLeaksAtShutdown)
{
    inChild([]() -> std::string {
        // Sends every manager message into g_report through capture; the second and third
        // arguments select no other output and no file.
        CMem::setLogCallback(capture, -1, nullptr);
        CMem::setLogLevel(CMem::MSL_HIGH);
        std::vector<void*> blocks;
        for (int i = 0; i < 10; ++i)
            blocks.push_back(CMem::alloc(100, MM_TVZ));
        for (int i = 0; i < 4; ++i)
            CMem::free(blocks[i]);
        void* net = CMem::alloc(3000, MM_NET);
        CMem::free(net);
        auto* text = new Tolvanex::string(200, 'x');  // a static container alive at shutdown

        // A report at run time: it must not list active allocations or allocator details, which
        // appear only in the shutdown report.
        CMem::info(0);
        CHILD_CHECK(has("  Level: HIGH   |   Phase: Runtime\n"));
        CHILD_CHECK(has(row("TVZ", 10, 4, "600 B")));
        CHILD_CHECK(has(row("TVZ-Net", 1, 1, "0 B")));
        CHILD_CHECK(has(row("TVZ-STL", 1, 0, "201 B")));
        CHILD_CHECK(has(row("Total:", 12, 5, "801 B")));
        CHILD_CHECK(!has("active allocation"));
        CHILD_CHECK(!has("Low-level allocator info"));

        // Cleared so the checks below see only the shutdown report that destroy prints.
        g_report.clear();
        CMem::destroy();
        CHILD_CHECK(has("Phase: Shutdown"));
        // Seven blocks are live at shutdown: the 6 TVZ blocks still held plus the one container
        // buffer, which the report sets apart from the 6 potential leaks.
        CHILD_CHECK(has("\n  7 active allocation(s) at shutdown:\n"));
        CHILD_CHECK(has("    1 from 'TVZ-STL': expected behavior when global or static STL\n"));
        CHILD_CHECK(has("    6 potential leak(s).\n"));
        CHILD_CHECK(has("\n  Low-level allocator info:\n  - Backend                : ltalloc 2.0.2-TVZ\n"));
        CHILD_CHECK(has("CRITICAL ERROR") == false);
        // After destroy the manager refuses new blocks.
        CHILD_CHECK(CMem::alloc(10, MM_TVZ) == nullptr);
        delete text;  // after destroy the free does nothing and must not crash
        // A free after destroy of a block that was booked before it must also be ignored.
        CMem::free(blocks[5]);
        return "";
    });
}

// At NORMAL level module rows show only their allocation count; the Total row gives frees too, and
// its size reads "0 B" when all is freed but "?" when blocks remain.
TEST(Memory, NormalLevelTotals)
{
    struct Case {
        const char* label;
        bool freeAll;
        const char* totalSize;
    };
    const Case cases[] = {{"all freed", true, "0 B"}, {"blocks left", false, "?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        inChild([&]() -> std::string {
            CMem::setLogCallback(capture, -1, nullptr);
            CMem::setLogLevel(CMem::MSL_NORMAL);
            void* a = CMem::alloc(100, MM_TVZ);
            void* b = CMem::alloc(20, MM_PNG);
            CMem::free(a);
            if (c.freeAll)
                CMem::free(b);
            CMem::info(0);
            char tvz[128];
            // The TVZ row at this level: one allocation and dashes for the frees and size columns.
            snprintf(tvz, sizeof tvz, "%12s  %8d                -                -\n", "TVZ", 1);
            CHILD_CHECK(has(tvz));
            // Two allocations in all, with two frees or one depending on the case.
            CHILD_CHECK(has(row("Total:", 2, c.freeAll ? 2 : 1, c.totalSize)));
            g_report.clear();
            CMem::destroy();
            if (!c.freeAll) {
                // The one block left is counted at shutdown, and the line points to the higher
                // levels.
                CHILD_CHECK(has("    1 potential leak(s): increase the memory stats level\n    to HIGH, VERBOSE or DEBUG"));
            } else {
                CHILD_CHECK(!has("potential leak"));
            }
            return "";
        });
    }
}

// A full engine start and stop at both levels must leave nothing live for the shutdown report.
TEST(Memory, ACleanEngineRunReportsNoLeak)
{
    for (const CMem::eMemStatsLevel level : {CMem::MSL_NORMAL, CMem::MSL_HIGH}) {
        SCOPED_TRACE(int(level));
        inChild([&]() -> std::string {
            CMem::setLogLevel(level);
            {
                // Scoped so the engine is gone before destroy.
                TvzTest::HeadlessEngine engine;
                engine.defaultLog().msg(Tolvanex::LL_INFO, "a line through every log path\n");
            }
            CMem::setLogCallback(capture, -1, nullptr); // the engine's log is gone by now
            CMem::destroy();
            CHILD_CHECK(has("Phase: Shutdown"));
            CHILD_CHECK(!has("active allocation"));
            CHILD_CHECK(!has("potential leak"));
            return "";
        });
    }
}

// First child: with no level ever set the report is only the framed "DISABLED" header. Second
// child: a block made at level 0 and a level set afterwards.
TEST(Memory, DisabledReportAndUnbookedFrees)
{
    inChild([]() -> std::string {
        CMem::setLogCallback(capture, -1, nullptr);
        void* early = CMem::alloc(64, MM_TVZ);  // before any level: never booked
        // Destroy at DISABLED prints exactly this header and nothing else.
        CMem::destroy();
        CHILD_CHECK(g_report ==
                    "\n========================== CMem Report ==========================\n"
                    "  Level: DISABLED\n"
                    "================================================================\n");
        // Freeing after destroy a block that was never booked must not crash.
        CMem::free(early);
        return "";
    });
    inChild([]() -> std::string {
        CMem::setLogCallback(capture, -1, nullptr);
        void* early = CMem::alloc(64, MM_TVZ);
        CMem::setLogLevel(CMem::MSL_HIGH);
        CHILD_CHECK(g_report.empty());  // nothing was booked at level 0: no warning
        CMem::free(early);               // unknown to the live-block map: released unbooked
        // Module 40 has no row of its own: the report below books it under TVZ, and since the
        // early block was never booked, the TVZ row's 1 and 1 come from this block alone.
        void* late = CMem::alloc(8, module(40));
        CMem::free(late);
        CMem::info(0);
        CHILD_CHECK(has(row("TVZ", 1, 1, "0 B")));
        CHILD_CHECK(has(row("Total:", 1, 1, "0 B")));
        return "";
    });
}

// Each case sets an optional first level, makes and frees one block, sets a second level, and
// checks the message and the level that results.
TEST(Memory, LevelChanges)
{
    struct Case {
        const char* label;
        int first;         // level before allocating (-1: none)
        int second;        // level set after allocating
        const char* text;  // expected in the messages
        int finalLevel;
    };
    // The fallback case expects MSL_DEBUG to be refused in the build under test and replaced by
    // VERBOSE; in the last case the level stays DISABLED because nothing before it set one.
    const Case cases[] = {
        {"debug falls back", -1, CMem::MSL_DEBUG,
            "CMem: MSL_DEBUG is only available in Debug builds. Falling back to MSL_VERBOSE.\n", CMem::MSL_VERBOSE},
        {"late change warns", CMem::MSL_NORMAL, CMem::MSL_HIGH,
            "\n CMem::setLogLevel() was called after using CMem: memory stats will show incorrect results.\n",
            CMem::MSL_HIGH},
        {"invalid level refused", CMem::MSL_NORMAL, 3, "CMem: 3 is not a memory stats level", CMem::MSL_NORMAL},
        {"negative level refused", -1, -8, "is not a memory stats level", CMem::MSL_DISABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        inChild([&]() -> std::string {
            CMem::setLogCallback(capture, -1, nullptr);
            if (c.first >= 0)
                CMem::setLogLevel(CMem::eMemStatsLevel(c.first));
            // One block made and freed, so a level set afterwards counts as coming after use; with
            // no first level nothing is booked, and no late-change warning is expected.
            CMem::free(CMem::alloc(10, MM_TVZ));
            CMem::setLogLevel(CMem::eMemStatsLevel(c.second));
            CHILD_CHECK(has(c.text));
            CHILD_CHECK(CMem::getLogLevel() == c.finalLevel);
            // Only the fallback case prints a report, to see VERBOSE in its header.
            if (c.finalLevel == CMem::MSL_VERBOSE) {
                CMem::info(0);
                CHILD_CHECK(has("  Level: VERBOSE   |"));
            }
            return "";
        });
    }
}

// Runs in the test process itself, not in a child. Modules 15 and 32 are refused with -1 while 16
// and 17 accept names; unnamed modules 11 and 20 read "User", 40 reads "Unknown", and 4 and 8 keep
// their library names.
TEST(Memory, ModuleNames)
{
    char forty[41];
    memset(forty, 'n', 40);
    forty[40] = 0;
    EXPECT_EQ(CMem::setModuleName(module(15), "x"), -1);
    EXPECT_EQ(CMem::setModuleName(module(32), "x"), -1);
    EXPECT_EQ(CMem::setModuleName(module(16), "Physics"), 0);
    EXPECT_STREQ(CMem::getModuleName(16), "Physics");
    EXPECT_EQ(CMem::setModuleName(module(17), forty), 0);
    // A 40-character name is cut to 31 characters.
    EXPECT_EQ(std::string(CMem::getModuleName(17)), std::string(31, 'n'));
    EXPECT_STREQ(CMem::getModuleName(20), "User");
    EXPECT_STREQ(CMem::getModuleName(11), "User");
    EXPECT_STREQ(CMem::getModuleName(40), "Unknown");
    EXPECT_STREQ(CMem::getModuleName(4), "SDL3");
    EXPECT_STREQ(CMem::getModuleName(8), "zlib-ng");
}

// Bucket b holds sizes up to 8 << b: 8 is in 0, 9 to 16 in 1, 17 in 2, 524288 (8 << 16) in 16, one
// byte more in 17, 4194304 (8 << 19) in 19, and everything larger, up to SIZE_MAX, stays in the
// last bucket, 20.
TEST(Memory, HistogramBuckets)
{
    struct Case {
        size_t size;
        int bucket;
    };
    const Case cases[] = {{0, 0}, {8, 0}, {9, 1}, {16, 1}, {17, 2}, {524288, 16}, {524289, 17},
        {4194304, 19}, {4194305, 20}, {SIZE_MAX, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(CMem::getSizeToHistogram(c.size), c.bucket) << c.size;
}

TEST(Memory, ReallocAndAlignedBlocks)
{
    auto* p = static_cast<char*>(CMem::alloc(20, MM_TVZ));
    ASSERT_NE(p, nullptr);
    memcpy(p, "0123456789abcdefghi", 20);
    // Resizing to the same size keeps the block.
    EXPECT_EQ(CMem::realloc(p, 20, MM_TVZ), p);
#if !defined(TVZ_SANITIZE)
    // 30 bytes still fit the 32-byte block, so the pointer stays; this check is skipped when
    // TVZ_SANITIZE is defined.
    EXPECT_EQ(CMem::realloc(p, 30, MM_TVZ), p) << "the 32-byte block already holds 30 bytes";
#endif
    // Growing to 3 MiB must keep the 19 characters and the terminator.
    auto* grown = static_cast<char*>(CMem::realloc(p, 3 * kMiB, MM_TVZ));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "0123456789abcdefghi");
    // Reallocating to zero bytes returns nullptr.
    EXPECT_EQ(CMem::realloc(grown, 0, MM_TVZ), nullptr);
    // A null pointer makes realloc act as a fresh allocation; free of nullptr must do nothing.
    void* fresh = CMem::realloc(nullptr, 5, MM_TVZ);
    EXPECT_NE(fresh, nullptr);
    CMem::free(fresh);
    CMem::free(nullptr);

    // (SIZE_MAX / 4) * 8 overflows size_t, so calloc must refuse rather than hand back a small
    // block.
    EXPECT_EQ(CMem::calloc(SIZE_MAX / 4, 8, MM_TVZ), nullptr);
    auto* zeroed = static_cast<unsigned char*>(CMem::calloc(10, 10, MM_TVZ));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(zeroed[i], 0);
    CMem::free(zeroed);

    struct Case {
        size_t alignment;
        size_t expected;  // 0: refused
    };
    // An alignment of 0 or 1 still gives 8, 24 is rounded up to the next power of two (32),
    // anything up to 1 MiB is honoured, and 2 MiB is refused with nullptr.
    const Case cases[] = {{0, 8}, {1, 8}, {24, 32}, {64, 64}, {4096, 4096}, {kMiB, kMiB}, {2 * kMiB, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        void* empty = CMem::alloc_aligned(0, c.alignment, MM_TVZ);
        // For a refused alignment the modulus is 1, so any result passes, nullptr included;
        // free_aligned must then accept that result.
        EXPECT_EQ(uintptr_t(empty) % (c.expected ? c.expected : 1), 0u);
        CMem::free_aligned(empty);
        void* a = CMem::alloc_aligned(10, c.alignment, MM_TVZ);
        if (c.expected == 0) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(uintptr_t(a) % c.expected, 0u);
        memset(a, 1, 10);
        CMem::free_aligned(a);
    }
}

// Eight threads each make 2000 blocks of 1 to 5000 bytes (1 + i * 37 % 5000). Even threads book
// module 0 and odd ones module 16, so each row gets 4 × 2000 = 8000 blocks.
TEST(Memory, ThreadsBalanceToZero)
{
    inChild([]() -> std::string {
        CMem::setLogCallback(capture, -1, nullptr);
        CMem::setLogLevel(CMem::MSL_VERBOSE);
        constexpr int kThreads = 8;
        // One vector per thread, so the allocating threads never share a vector; the frees read
        // them only after every join.
        std::vector<std::vector<void*>> made(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 2000; ++i)
                    made[t].push_back(CMem::alloc(size_t(1) + size_t(i * 37 % 5000), module(t % 2 ? 16 : 0)));
            });
        for (auto& thread : threads)
            thread.join();
        threads.clear();
        // Thread t frees the blocks of thread t + 1 (wrapping), so each block is freed once, by a
        // thread other than the one that made it.
        for (int t = 0; t < kThreads; ++t)  // each thread frees another's blocks
            threads.emplace_back([&, t] {
                for (void* p : made[(t + 1) % kThreads])
                    CMem::free(p);
            });
        for (auto& thread : threads)
            thread.join();
        CMem::info(0);
        // Rows and totals balance only if bookings from different threads are neither lost nor
        // counted twice.
        CHILD_CHECK(has(row("TVZ", 8000, 8000, "0 B")));
        CHILD_CHECK(has(row("User", 8000, 8000, "0 B")));
        CHILD_CHECK(has(row("Total:", 16000, 16000, "0 B")));
        return "";
    });
}

// VERBOSE writes both CSV files when destroy runs; the relative names read below show that they
// are looked for in the current directory.
TEST(Memory, VerboseWritesTheCsvFiles)
{
    inChild([]() -> std::string {
        TvzTest::TempDir dir;
        // Moves into the temporary directory so the files land there.
        CHILD_CHECK(chdir(dir.path().c_str()) == 0);
        CMem::setLogCallback(capture, -1, nullptr);
        CMem::setLogLevel(CMem::MSL_VERBOSE);
        CMem::setModuleName(module(20), "Game");
        // Each size lands in a known bucket: 8 in "<=8 B", 9 and 16 in "16 B", 100 in "128 B",
        // 600000 in the 1 MB bucket (17) and 5 MiB in the last; the 20-byte Game block goes to "32
        // B".
        const size_t sizes[] = {8, 9, 16, 100, 600000, 5 * kMiB};
        std::vector<void*> blocks;
        for (size_t size : sizes)
            blocks.push_back(CMem::alloc(size, MM_TVZ));
        blocks.push_back(CMem::alloc(20, module(20)));
        for (void* p : blocks)
            CMem::free(p);
        CMem::destroy();

        const auto histogram = lines("CMem-Histogram.csv");
        CHILD_CHECK(histogram.size() == 2 + 21);
        CHILD_CHECK(histogram[0] == "sep=,");
        // Only the two modules that allocated here get a column.
        CHILD_CHECK(histogram[1] == ",TVZ-Module,Game-Module,");
        CHILD_CHECK(histogram[2] == "<=8 B,1,0,");
        CHILD_CHECK(histogram[3] == "16 B,2,0,");
        CHILD_CHECK(histogram[4] == "32 B,0,1,");
        CHILD_CHECK(histogram[6] == "128 B,1,0,");
        CHILD_CHECK(histogram[18] == "512.00 KB,0,0,");
        // From bucket 17 up the labels read "(Direct OS Call)"; bucket 16 (512 KB) stays at zero.
        CHILD_CHECK(histogram[19] == "(Direct OS Call) 1.00 MB,1,0,");
        CHILD_CHECK(histogram[22] == "(Direct OS Call) >4.00 MB,1,0,");

        const auto evolution = lines("CMem-Evolution.csv");
        CHILD_CHECK(evolution.size() >= 3);
        CHILD_CHECK(evolution[0] == "sep=,");
        CHILD_CHECK(evolution[1] == ",TVZ-Module,Game-Module,");
        // The first data row starts with "0.00,".
        CHILD_CHECK(evolution[2].rfind("0.00,", 0) == 0);
        // Everything was freed: the last row of every module is back to zero.
        CHILD_CHECK(evolution.back().find(",0,0,") != std::string::npos);
        return "";
    });
}

// With no callback, mode 4 and a path, messages go to that file; a 700-character message arrives
// cut to 511 characters.
TEST(Memory, MessagesGoToTheFallbackFile)
{
    inChild([]() -> std::string {
        TvzTest::TempDir dir;
        const std::string file = dir.file("mem.log");
        CMem::setLogCallback(nullptr, 4, file.c_str());
        CMem::msg("first %d\n", 1);
        CMem::msg("%s", std::string(700, 'y').c_str());
        const std::string text = TvzTest::readFile(file);
        CHILD_CHECK(text == "first 1\n" + std::string(511, 'y'));
        // Once a callback is set, the file receives nothing more and the text reaches the callback
        // alone.
        CMem::setLogCallback(capture, -1, nullptr);
        CMem::msg("to the callback");
        CHILD_CHECK(TvzTest::readFile(file) == text);
        CHILD_CHECK(g_report == "to the callback");
        return "";
    });
}

// Mode 2 writes to the file only; adding 8 also writes to standard output, with colour codes only
// when standard output is a terminal.
TEST(Memory, TerminalColoursGoToStandardOutputOnlyOnATerminal)
{
    struct Case {
        const char* label;
        int mode;
        bool terminal;
        bool coloured;
    };
    const Case cases[] = {
        { "file only", 2, true, false },
        { "file and standard output into a file", 2 | 8, false, false },
        { "file and standard output on a terminal", 2 | 8, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        inChild([&]() -> std::string {
            TvzTest::TempDir dir;
            const std::string out = dir.file("stdout.txt");
            const std::string file = dir.file("mem.log");
            TvzTest::TerminalStdout* terminal = nullptr;
            // Flushed first, so nothing printed earlier lands in the captured output.
            fflush(stdout);
            // Either standard output is taken over by TerminalStdout, whose finish() returns what
            // reached it, or it is reopened onto a plain file.
            if (c.terminal) {
                terminal = new TvzTest::TerminalStdout;
            } else {
                FILE* redirected = freopen(out.c_str(), "w", stdout);
                CHILD_CHECK(redirected != nullptr);
            }
            CMem::setLogCallback(nullptr, c.mode, file.c_str());
            CMem::setLogLevel(CMem::MSL_NORMAL);
            // A 32-byte block is left allocated so the shutdown report has exactly one leak to
            // print.
            CHILD_CHECK(CMem::alloc(32, MM_TVZ) != nullptr); // left for the report to find
            CMem::destroy(); // the leak line is coloured on a terminal
            fflush(stdout);
            const std::string printed = terminal ? terminal->finish() : TvzTest::readFile(out);
            CHILD_CHECK(TvzTest::readFile(file).find("    1 potential leak(s)") != std::string::npos);
            // No colour pair around nothing (the shut-down warning is not due here).
            CHILD_CHECK(printed.find("\33[1;35m") == std::string::npos);
            // On a terminal the leak line must start with the yellow code; into a file it must
            // appear with no escape byte at all; with file output only, nothing may reach standard
            // output.
            if (c.coloured)
                CHILD_CHECK(printed.find("\33[33m    1 potential leak(s)") != std::string::npos);
            else if (c.mode & 8)
                CHILD_CHECK(printed.find("    1 potential leak(s)") != std::string::npos
                    && printed.find('\33') == std::string::npos);
            else
                CHILD_CHECK(printed.empty());
            return "";
        });
    }
}

// SDL, libpng and zlib-ng allocations must each be booked to their own module and balance out.
TEST(Memory, LibraryHooksBookTheirModules)
{
    inChild([]() -> std::string {
        CMem::setLogCallback(capture, -1, nullptr);
        CMem::setLogLevel(CMem::MSL_HIGH);

        SDL_malloc_func m = nullptr;
        SDL_calloc_func c = nullptr;
        SDL_realloc_func r = nullptr;
        SDL_free_func f = nullptr;
        SDL_GetMemoryFunctions(&m, &c, &r, &f);
        // SDL's memory functions read back as SDL's own entry points, and replacing them with null
        // functions is accepted.
        CHILD_CHECK(m == SDL_malloc && c == SDL_calloc && r == SDL_realloc && f == SDL_free);
        CHILD_CHECK(SDL_SetMemoryFunctions(nullptr, nullptr, nullptr, nullptr));
        CHILD_CHECK(SDL_GetNumAllocations() == -1);
        // SDL3 counts 3 allocations (malloc, realloc, calloc) and 3 frees for only two SDL_free
        // calls, so the realloc books both a free of the old block and a new allocation.
        void* s = SDL_malloc(0);
        CHILD_CHECK(s != nullptr);
        s = SDL_realloc(s, 5000);
        auto* z = static_cast<unsigned char*>(SDL_calloc(3, 7));
        CHILD_CHECK(z && z[20] == 0);
        SDL_free(s);
        SDL_free(z);

        png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
            PNG_malloc, PNG_free);
        CHILD_CHECK(png != nullptr);
        png_infop pngInfo = png_create_info_struct(png);
        png_destroy_write_struct(&png, &pngInfo);

        z_stream stream{};
        stream.zalloc = zng_alloc;
        stream.zfree = zng_free;
        CHILD_CHECK(deflateInit(&stream, 6) == Z_OK);
        deflateEnd(&stream);

        CMem::info(0);
        CHILD_CHECK(has(row("SDL3", 3, 3, "0 B")));
        // Counts inside these libraries are not fixed, so they are only checked for being nonzero
        // and balanced.
        for (const char* name : {"libpng", "zlib-ng"}) {
            const Row r = rowOf(name);
            CHILD_CHECK(r.allocs > 0);
            CHILD_CHECK(r.allocs == r.deallocs);
            CHILD_CHECK(r.size == "0 B");
        }
        // The report must name the libraries whose memory it cannot see.
        CHILD_CHECK(has("  Not booked: tinyXML2, libsndfile, libxmp and libcrypto allocate from the C heap.\n"));
        return "";
    });
}

// Classes derived from CMemAllocator book their new and delete under TVZ: the single, plain, array
// and over-aligned objects make 4 allocations, so the array of three is one block.
TEST(Memory, EngineStringsAndObjectsAreBooked)
{
    inChild([]() -> std::string {
        CMem::setLogCallback(capture, -1, nullptr);
        CMem::setLogLevel(CMem::MSL_HIGH);
        struct Thing : Tolvanex::CMemAllocator {
            char payload[40];
        };
        // alignas(256) checks that aligned new through the base class honours the alignment.
        struct alignas(256) Wide : Tolvanex::CMemAllocator {
            char payload[8];
        };
        {
            // Scoped so every container is released before the report.
            Tolvanex::vector<Tolvanex::string> words;
            for (int i = 0; i < 20; ++i)
                words.push_back(Tolvanex::string(40, char('a' + i)));
            Thing* thing = new (std::nothrow) Thing;
            Thing* plain = new Thing;
            Thing* many = new (std::nothrow) Thing[3];
            CHILD_CHECK(thing && many && words.back() == Tolvanex::string(40, 't'));
            Wide* wide = new Wide;
            CHILD_CHECK(uintptr_t(wide) % 256 == 0);
            delete thing;
            delete plain;
            delete[] many;
            delete wide;
        }
        CMem::info(0);
        CHILD_CHECK(has(row("TVZ", 4, 4, "0 B")));
        const Row containers = rowOf("TVZ-STL");
        // 20 strings of 40 characters each need their own buffer, plus however many times the
        // vector grows, so only a lower bound is fixed.
        CHILD_CHECK(containers.allocs >= 20);
        CHILD_CHECK(containers.allocs == containers.deallocs);
        CHILD_CHECK(containers.size == "0 B");
        return "";
    });
}

// 8 * (SIZE_MAX / 4) bytes overflows, and the container allocator ends the process with code 1 and
// "Out of memory" instead of returning; no child body is needed since the process dies anyway.
TEST(Memory, ContainerSizeOverflowIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Tolvanex::stl_allocator<uint64_t> allocator;
    EXPECT_EXIT(allocator.allocate(SIZE_MAX / 4), ::testing::ExitedWithCode(1), "Out of memory");
}

// First child: destroy while the engine is live must print the framed warning before the report
// and then refuse allocations. Second child: with Terminate called first, destroy prints no
// critical error.
TEST(Memory, DestroyWhileTheEngineLivesIsAnInvalidShutdown)
{
    inChild([]() -> std::string {
        CMem::setLogLevel(CMem::MSL_HIGH);
        CHILD_CHECK(Tolvanex::Main::Instance() != nullptr);
        CMem::setLogCallback(capture, -1, nullptr);  // after start-up, which installs the log's bridge
        CMem::destroy();
        const size_t box = g_report.find(
            " * Invalid shutdown sequence detected.                                       *\n"
            " * CMem::destroy() was invoked before Main::Terminate().                     *\n");
        CHILD_CHECK(box != std::string::npos);
        CHILD_CHECK(g_report.find("  Level: HIGH   |   Phase: Shutdown\n") > box);  // the box comes first
        // The manager is down even though the engine still runs.
        CHILD_CHECK(CMem::alloc(16, MM_TVZ) == nullptr);
        return "";  // leaves without Terminate: the engine's memory is no longer the manager's
    });
    inChild([]() -> std::string {
        CHILD_CHECK(Tolvanex::Main::Instance() != nullptr);
        Tolvanex::Main::Terminate();
        CMem::setLogCallback(capture, -1, nullptr);
        CMem::destroy();
        CHILD_CHECK(g_report.find("CRITICAL ERROR") == std::string::npos);
        return "";
    });
}
