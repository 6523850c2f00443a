// The memory manager: booking per module, the live-block map, the verbose time series and size
// histograms, the shut-down report with its CSV files, and the allocation hooks of the libraries.
#include "CMemoryManager.h"

#include "Main.h"
#include "core/Internal.h"
#include "core/ltalloc.h"

#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_map>
#include <vector>

#if defined(TVZ_SANITIZE)
#include <malloc.h>
#endif

namespace Tolvanex {
namespace {

// ---- Messages ---------------------------------------------------------------------------------

constexpr const char* kTextDebugFallback =
    "CMem: MSL_DEBUG is only available in Debug builds. Falling back to MSL_VERBOSE.\n";
// Printed by setLogLevel when any counter, block record or verbose series already holds data; the
// new level is still applied.
constexpr const char* kTextLateLevel =
    "\n CMem::setLogLevel() was called after using CMem: memory stats will show incorrect results.\n";
constexpr const char* kTextBadLevel = "CMem: %d is not a memory stats level (0, 2, 4, 8 or 16); level unchanged.\n";
// Printed by destroy when Main::isInit() is still true at that point; the report and backend
// teardown still follow.
constexpr const char* kTextInvalidShutdown =
    "\n ****************************** CRITICAL ERROR *******************************\n"
    " * Invalid shutdown sequence detected.                                       *\n"
    " * CMem::destroy() was invoked before Main::Terminate().                     *\n"
    " * Program execution beyond this point is undefined and may crash.           *\n"
    " *****************************************************************************\n";
constexpr const char* kTextReportHead = "\n========================== CMem Report ==========================\n";
constexpr const char* kTextReportTail = "================================================================\n";
constexpr const char* kTextRule = "  --------------------------------------------------------\n";
constexpr const char* kTextUntracked =
    "  Not booked: tinyXML2, libsndfile, libxmp and libcrypto allocate from the C heap.\n";

// Sizes aMemNormal and g_ModuleNames. bookAlloc rebooks an index outside [0, kModuleCount) to
// MM_TVZ, and getModuleName names it "Unknown".
constexpr int kModuleCount = MM_COUNT;
constexpr int kNameSize = 32;
constexpr int kMessageSize = 512;
constexpr int kFallbackFileSize = 512;
// Bucket 0 holds sizes up to 8 bytes, and bucket b from 1 to 19 holds sizes up to 2^(b+3). Bucket
// 20 takes anything above 2^22 = 4 MB. For example, 100 bytes falls in bucket 4 (at most 128).
constexpr int kHistogramBuckets = 21;
// Upper clamp for setVerboseSampleInterval. The lower clamp of 1 keeps the interval nonzero,
// because bookSample divides by it.
constexpr int kMaxSampleIntervalMs = 30000;
// alloc_aligned rejects larger alignments, which also bounds its doubling loop.
constexpr size_t kMaxAlignment = size_t(1) << 20;

using Internal::SpinC11;
using Internal::SpinGuard;

// ---- Statistics -------------------------------------------------------------------------------

struct MemNormal {
    // Net booked bytes are signed because, at NORMAL, releases are booked to SDL3 with the usable
    // size. Their module then drifts from its allocations, so a row can go below zero.
    uint32_t allocs;
    uint32_t deallocs;
    int64_t size;
};

// Per-block record kept at HIGH and above, so a release can recover the module and the requested
// size it was booked with.
struct MemHigh {
    int module;
    uint64_t size;
};

struct MemVerbose {
    std::vector<int64_t> samples;  // byte change per sample slot
    // Indexed by getSizeToHistogram. Only allocations count here; releases do not.
    uint32_t histogram[kHistogramBuckets] = {};
};

// These maps live on the system heap so booking never re-enters the manager. Their storage is
// never destroyed: engine objects with static lifetime may still free blocks at process exit.
using HighMap = std::unordered_map<void*, MemHigh>;
using VerboseMap = std::unordered_map<int, MemVerbose>;

// Placement-new into static storage registers no destructor, so the map outlives every static
// object that frees at exit. The function-local static makes construction happen once, on first
// use.
template <class T>
T& neverDestroyed()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* object = [] {
        T* made = new (storage) T();
        made->max_load_factor(1.0f);
        return made;
    }();
    return *object;
}

HighMap& highMap() { return neverDestroyed<HighMap>(); }
VerboseMap& verboseMap() { return neverDestroyed<VerboseMap>(); }

// Everything else is constant-initialised, so it is ready before any constructor runs.
int memStatsLevel = CMem::MSL_DISABLED;
// Once true, alloc, realloc and alloc_aligned return null and free returns at once. Blocks
// released after destroy therefore never reach the backend that lt_destroy tears down.
bool s_bIsSystemActive = false;  // set when destroy begins
SpinC11 lockMemNormal;
SpinC11 lockMemHigh;
SpinC11 lockMemVerbose;
MemNormal aMemNormal[kModuleCount];
// One slot clock shared by all modules and guarded by lockMemVerbose. A module's series only grows
// when that module itself books in a new slot.
uint32_t iMemVerboseTime = 0;  // ms; start of the current sample slot, 0 = none yet
// Zero means no reading yet; the first millisecondsSinceStart call stores its own time here.
std::atomic<uint64_t> iStartTime{0};
int iMemVerboseSampleInterval = 500;
void (*g_pLogCallback)(const char*) = nullptr;
// Used by msg when no callback is set. Bit 8 writes to standard output, and bits 2 or 4 append to
// g_szFallbackFile.
int g_iFallbackLogMode = 0;
char g_szFallbackFile[kFallbackFileSize] = {};
// User module slots start empty and read as "User" through getModuleName until setModuleName fills
// them.
char g_ModuleNames[kModuleCount][kNameSize] = {
    "TVZ", "TVZ-Net", "TVZ-STL", "tinyXML2", "SDL3", "libxmp", "stb-vorbis", "libpng", "zlib-ng", "dr_flac", "dr_mp3",
};

// ---- Helpers ----------------------------------------------------------------------------------

uint64_t counterNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
constexpr uint64_t kCounterFrequency = 1000000000u;

// The compare-exchange lets the first caller set the start and get 0. Later callers fail it and
// receive the stored start in `start`. For example, 1,500,000,000 ns after the start gives 1500
// ms.
uint64_t millisecondsSinceStart()
{
    const uint64_t now = counterNow();
    uint64_t start = 0;
    if (iStartTime.compare_exchange_strong(start, now))
        start = now;
    return (now - start) * 1000 / kCounterFrequency;
}

// The blocks: the backend, or the C heap in sanitizer builds so that AddressSanitizer sees every
// heap error. The booking is the same either way.
#if defined(TVZ_SANITIZE)
void* blockAlloc(size_t size) { return ::malloc(size ? size : 1); }
// posix_memalign needs a power-of-two alignment that is a multiple of sizeof(void*); alloc_aligned
// only passes powers of two of at least 8.
void* blockAllocAligned(size_t size, size_t alignment)
{
    void* p = nullptr;
    return ::posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}
void blockFree(void* p) { ::free(p); }
// The usable size can exceed the requested size; realloc and NORMAL-level releases rely on it.
size_t blockSize(void* p) { return p ? ::malloc_usable_size(p) : 0; }
#else
void* blockAlloc(size_t size) { return ltmalloc(size); }
void* blockAllocAligned(size_t size, size_t alignment) { return ltmemalign(alignment, size); }
void blockFree(void* p) { ltfree(p); }
size_t blockSize(void* p) { return ltmsize(p); }
#endif

bool isLevel(int level)
{
    return level == CMem::MSL_DISABLED || level == CMem::MSL_NORMAL || level == CMem::MSL_HIGH ||
           level == CMem::MSL_VERBOSE || level == CMem::MSL_DEBUG;
}

const char* levelName(int level)
{
    switch (level) {
    case CMem::MSL_NORMAL: return "NORMAL";
    case CMem::MSL_HIGH: return "HIGH";
    case CMem::MSL_VERBOSE: return "VERBOSE";
    case CMem::MSL_DEBUG: return "DEBUG";
    default: return "UNKNOWN";
    }
}

// "512 B", "1.50 KB": the engine's human-readable size with two decimals.
void formatSize(int64_t bytes, char* buf, size_t bufSize)
{
    // A decimals flag of 1 gives two decimals: 1536 becomes "1.50 KB", while 512 stays "512 B".
    Internal::getHumanReadableSize(long(bytes), buf, int(bufSize), 1);
}

// Appends `value` for a slot that starts after the current one, with zero samples for the slots
// skipped in between. Caller holds lockMemVerbose.
void bookSample(std::vector<int64_t>& samples, int64_t value, uint32_t t, bool appendOnly)
{
    // A slot covers the times up to iMemVerboseTime + interval. Within it, the value joins the
    // last sample. An empty series only gets a sample for an allocation (appendOnly), so a release
    // in a module with no samples is dropped.
    const uint32_t interval = uint32_t(iMemVerboseSampleInterval);
    if (t <= iMemVerboseTime + interval) {
        if (!samples.empty())
            samples.back() += value;
        else if (appendOnly)
            samples.push_back(value);
        return;
    }
    // n counts whole intervals since the slot start; the first booking ever counts 1. For example,
    // with an interval of 500, a slot start of 1000 and t = 2700, n is 3. The value is pushed,
    // then two zeros, and the slot restarts at 2700.
    const uint32_t n = iMemVerboseTime == 0 ? 1 : (t - iMemVerboseTime) / interval;
    samples.push_back(value);
    samples.insert(samples.end(), n > 0 ? n - 1 : 0, 0);
    iMemVerboseTime = t;
}

// Each of the three locks is taken and dropped on its own, never nested, so bookFree and
// setLogLevel can take them in their own order.
void bookAlloc(void* p, size_t size, int module)
{
    const int level = memStatsLevel;
    if (module < 0 || module >= kModuleCount)
        module = MM_TVZ;
    // DISABLED and DEBUG book nothing; setLogLevel never stores DEBUG.
    if (level != CMem::MSL_NORMAL && level != CMem::MSL_HIGH && level != CMem::MSL_VERBOSE)
        return;
    if (level == CMem::MSL_VERBOSE) {
        const uint32_t t = uint32_t(millisecondsSinceStart());
        SpinGuard guard(lockMemVerbose);
        MemVerbose& entry = verboseMap()[module];
        entry.histogram[CMem::getSizeToHistogram(size)]++;
        bookSample(entry.samples, int64_t(size), t, true);
    }
    // The record is overwritten if the same address is booked again.
    if (level >= CMem::MSL_HIGH) {
        SpinGuard guard(lockMemHigh);
        highMap()[p] = MemHigh{module, size};
    }
    // Counts are kept at every booking level, and the report's rows come from them.
    SpinGuard guard(lockMemNormal);
    aMemNormal[module].allocs++;
    aMemNormal[module].size += int64_t(size);
}

// Books the release of p; false when the block is not the manager's to book (release it unbooked).
void bookFree(void* p)
{
    // Called only when the level is not DISABLED.
    const int level = memStatsLevel;
    int module = MM_SDL;
    uint64_t size = 0;
    // At NORMAL there is no per-block record, so a block with no usable size is not booked at all.
    if (level < CMem::MSL_HIGH) {
        // The module is not known below HIGH: the release is booked to SDL3 with the usable size.
        size = blockSize(p);
        if (size == 0)
            return;
    } else {
        SpinGuard guard(lockMemHigh);
        HighMap& map = highMap();
        auto it = map.find(p);
        if (it == map.end())
            return;  // allocated before the level was set
        module = it->second.module;
        size = it->second.size;
        map.erase(it);
    }
    {
        SpinGuard guard(lockMemNormal);
        aMemNormal[module].deallocs++;
        aMemNormal[module].size -= int64_t(size);
    }
    // Only releases that were booked above reach the verbose series, as negative byte changes.
    if (level == CMem::MSL_VERBOSE) {
        const uint32_t t = uint32_t(millisecondsSinceStart());
        SpinGuard guard(lockMemVerbose);
        bookSample(verboseMap()[module].samples, -int64_t(size), t, false);
    }
}

// Terminal colours around parts of the report. They go to standard output only when the report
// does (the log mode's standard-output bit): a program that logs to a file writes nothing there.
constexpr int kStdoutModeBit = 8;
constexpr const char* kColourCritical = "\33[1;35m";
constexpr const char* kColourLeak = "\33[33m";
constexpr const char* kColourReset = "\33[0m";

// Writes escape codes only when the report goes to standard output and that is a terminal, so logs
// and pipes stay free of them.
void terminalColour(const char* code)
{
    if (!(g_iFallbackLogMode & kStdoutModeBit) || !Internal::stdoutIsTerminal())
        return;
    fputs(code, stdout);
    fflush(stdout);
}

// Modules with no activity are skipped. NORMAL shows no per-module size, because releases there
// are booked to SDL3 rather than to their own module.
void reportRows(const MemNormal (&normal)[kModuleCount], int level)
{
    int64_t allocs = 0, deallocs = 0, size = 0;
    char sizeText[64];
    for (int module = 0; module < kModuleCount; ++module) {
        const MemNormal& row = normal[module];
        if (row.allocs == 0 && row.deallocs == 0)
            continue;
        allocs += row.allocs;
        deallocs += row.deallocs;
        size += row.size;
        if (level == CMem::MSL_NORMAL) {
            CMem::msg("%12s  %8d                -                -\n", CMem::getModuleName(module), int(row.allocs));
        } else {
            formatSize(row.size, sizeText, sizeof sizeText);
            CMem::msg("%12s  %8d         %8d         %8s\n", CMem::getModuleName(module), int(row.allocs),
                int(row.deallocs), sizeText);
        }
    }
    CMem::msg("%s", kTextRule);
    // At NORMAL, the total size is shown only when counts balance, and then clamped at zero.
    // Usable sizes booked on release can exceed the requested sizes.
    if (level == CMem::MSL_NORMAL && allocs != deallocs)
        snprintf(sizeText, sizeof sizeText, "?");
    else
        formatSize(level == CMem::MSL_NORMAL ? std::max<int64_t>(size, 0) : size, sizeText, sizeof sizeText);
    CMem::msg("%12s  %8d         %8d         %8s\n", "Total:", int(allocs), int(deallocs), sizeText);

    // The leak section only appears once destroy has set the flag, so runtime reports never list
    // leaks.
    if (!s_bIsSystemActive || allocs == deallocs)
        return;
    int64_t remaining = allocs - deallocs;
    CMem::msg("\n  %d active allocation(s) at shutdown:\n", int(remaining));
    // At HIGH and above, outstanding TVZ-STL blocks are set apart. For example, 5 remaining blocks
    // with 3 from TVZ-STL reports 2 potential leaks.
    const int64_t containers = int64_t(normal[MM_STL].allocs) - int64_t(normal[MM_STL].deallocs);
    if (level >= CMem::MSL_HIGH && containers > 0) {
        CMem::msg("    %d from 'TVZ-STL': expected behavior when global or static STL\n", int(containers));
        CMem::msg("    objects are in use. They will be destroyed after this report.\n");
        remaining -= containers;
    }
    if (remaining > 0) {
        terminalColour(kColourLeak);
        CMem::msg("    %d potential leak(s)%s\n", int(remaining),
            level == CMem::MSL_NORMAL ? ": increase the memory stats level\n    to HIGH, VERBOSE or DEBUG to get more information."
                                      : ".");
        terminalColour(kColourReset);
    }
}

// Module columns of both CSV files, in module order. Caller holds lockMemVerbose.
std::vector<int> csvModules()
{
    std::vector<int> modules;
    for (const auto& entry : verboseMap())
        modules.push_back(entry.first);
    // unordered_map iteration has no order; sorting gives both files the same columns in module
    // order.
    std::sort(modules.begin(), modules.end());
    if (modules.size() > size_t(kModuleCount))
        modules.resize(kModuleCount);
    return modules;
}

// Opens one of the report's CSV files and writes its first two lines: the separator and the module
// columns. Null when the file cannot be made. Caller holds lockMemVerbose.
FILE* beginCsv(const char* name, const std::vector<int>& modules)
{
    // Opened by a relative name, so it lands in the working directory and is overwritten on each
    // VERBOSE report.
    FILE* file = fopen(name, "wt");
    if (!file)
        return nullptr;
    // The "sep=," line declares the separator. The leading comma leaves the first header cell
    // empty above the time or size labels.
    fputs("sep=,\n,", file);
    for (int module : modules)
        fprintf(file, "%s-Module,", CMem::getModuleName(module));
    fputs("\n", file);
    return file;
}

// Runs with lockMemVerbose held for the whole write, so bookings at VERBOSE on other threads wait
// until the file is closed.
void writeEvolutionCsv()
{
    SpinGuard guard(lockMemVerbose);
    const std::vector<int> modules = csvModules();
    FILE* file = beginCsv("CMem-Evolution.csv", modules);
    if (!file)
        return;
    size_t rows = 0;
    for (int module : modules)
        rows = std::max(rows, verboseMap()[module].samples.size());
    // Samples are byte changes, so each cell is a running sum: the module's net booked bytes at
    // that slot.
    std::vector<int64_t> running(modules.size(), 0);
    for (size_t i = 0; i < rows; ++i) {
        // Row i is labelled in seconds; with 500 ms slots, row 3 reads 1.50.
        fprintf(file, "%.2f,", double(i) * iMemVerboseSampleInterval / 1000.0);
        for (size_t m = 0; m < modules.size(); ++m) {
            const std::vector<int64_t>& samples = verboseMap()[modules[m]].samples;
            // A shorter series keeps its last running sum: the module's use did not change.
            if (i < samples.size())
                running[m] += samples[i];
            fprintf(file, "%zd,", ssize_t(running[m]));
        }
        fputs("\n", file);
    }
    fclose(file);
}

// One row per bucket, labelled with its upper bound, plus one column of allocation counts per
// module.
void writeHistogramCsv()
{
    SpinGuard guard(lockMemVerbose);
    const std::vector<int> modules = csvModules();
    FILE* file = beginCsv("CMem-Histogram.csv", modules);
    if (!file)
        return;
    char label[64];
    for (int bucket = 0; bucket < kHistogramBuckets; ++bucket) {
        // Buckets 17 to 20, sizes above 512 KB, get this prefix.
        if (bucket >= 17)
            fputs("(Direct OS Call) ", file);
        if (bucket == 0)
            fputs("<=", file);
        if (bucket == kHistogramBuckets - 1)
            fputs(">", file);
        // The last bucket reuses bucket 19's bound with ">", so bucket 0 reads "<=8 B" and bucket
        // 20 "(Direct OS Call) >4.00 MB".
        const int labelBucket = std::min(bucket, kHistogramBuckets - 2);
        formatSize(int64_t(1) << (labelBucket + 3), label, sizeof label);
        fprintf(file, "%s,", label);
        for (int module : modules)
            fprintf(file, "%d,", int(verboseMap()[module].histogram[bucket]));
        fputs("\n", file);
    }
    fclose(file);
}

// Printf-style adaptor for lt_info. Text beyond 511 characters is cut, while the return value
// still reports the full length vsnprintf computed.
int printForBackend(const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CMem::msg("%s", text);
    return written;
}

} // namespace

// ---- CMem -------------------------------------------------------------------------------------

void* CMem::alloc(size_t size, eMemoryModule module)
{
    // Set by destroy: no new blocks after shutdown begins.
    if (s_bIsSystemActive)
        return nullptr;
    void* p = blockAlloc(size);
    if (memStatsLevel == MSL_DISABLED || !p)
        return p;
    bookAlloc(p, size, module);
    return p;
}

void CMem::free(void* p)
{
    // A null pointer is ignored, and so is every pointer after destroy.
    if (!p || s_bIsSystemActive)
        return;
    if (memStatsLevel != MSL_DISABLED)
        bookFree(p);
    blockFree(p);
}

void* CMem::calloc(size_t count, size_t size, eMemoryModule module)
{
    // Rejects products that would wrap size_t, e.g. size 16 with count above SIZE_MAX / 16. A size
    // of 0 goes on to alloc(0).
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* p = alloc(count * size, module);
    if (p)
        memset(p, 0, count * size);
    return p;
}

// A null pointer allocates and a size of 0 frees and returns null, in that order, so
// realloc(nullptr, 0) allocates.
void* CMem::realloc(void* p, size_t size, eMemoryModule module)
{
    if (!p)
        return alloc(size, module);
    if (size == 0) {
        free(p);
        return nullptr;
    }
    if (s_bIsSystemActive)
        return nullptr;
    const size_t usable = blockSize(p);
    // The block already fits and is returned unchanged. Its booking keeps the size first
    // requested.
    if (usable >= size)
        return p;
    void* grown = alloc(size, module);
    if (!grown)
        return nullptr;
    // usable is below size here, so the copy fits in the new block.
    memcpy(grown, p, usable);
    free(p);
    return grown;
}

void* CMem::alloc_aligned(size_t size, size_t alignment, eMemoryModule module)
{
    // Alignment is raised to a power of two of at least 8: 0 or 5 gives 8, and 24 gives 32.
    if (alignment > kMaxAlignment)
        return nullptr;
    size_t align = 8;
    while (align < alignment)
        align <<= 1;
    // Guards the round-up below from wrapping.
    if (size > SIZE_MAX - (align - 1))
        return nullptr;
    // Rounds the size up to a multiple of align: 100 with align 32 gives 128, and 0 gives align
    // itself.
    size = size == 0 ? align : (size + align - 1) & ~(align - 1);
    if (s_bIsSystemActive)
        return nullptr;
#if defined(TVZ_SANITIZE)
    void* p = blockAllocAligned(size, align);
#else
    // Blocks of the backend are aligned to their size, so a multiple of the alignment suffices.
    (void)blockAllocAligned;
    void* p = blockAlloc(size);
#endif
    if (memStatsLevel == MSL_DISABLED || !p)
        return p;
    bookAlloc(p, size, module);
    return p;
}

// Aligned blocks come from the same allocator and booking as plain ones.
void CMem::free_aligned(void* p) { free(p); }

// An unknown value is rejected with a message, and DEBUG is stored as VERBOSE.
void CMem::setLogLevel(eMemStatsLevel level)
{
    if (!isLevel(level)) {
        msg(kTextBadLevel, int(level));
        return;
    }
    if (level == MSL_DEBUG) {
        msg("%s", kTextDebugFallback);
        level = MSL_VERBOSE;
    }
    // Any count, block record or verbose series means bookings already happened under the old
    // level, so earlier and later figures will not match.
    bool used = false;
    {
        SpinGuard guard(lockMemNormal);
        for (const MemNormal& row : aMemNormal)
            used = used || row.allocs != 0;
    }
    {
        SpinGuard guard(lockMemHigh);
        used = used || !highMap().empty();
    }
    {
        SpinGuard guard(lockMemVerbose);
        used = used || !verboseMap().empty();
    }
    if (used)
        msg("%s", kTextLateLevel);
    memStatsLevel = level;
}

int CMem::getLogLevel() { return memStatsLevel; }

// Held under lockMemVerbose because bookSample and the evolution file read it. For example, 0
// becomes 1 and 60000 becomes 30000.
void CMem::setVerboseSampleInterval(int ms)
{
    SpinGuard guard(lockMemVerbose);
    iMemVerboseSampleInterval = std::clamp(ms, 1, kMaxSampleIntervalMs);
}

// Only the user range can be renamed, and -1 reports any other module.
int CMem::setModuleName(eMemoryModule module, const char* name)
{
    if (module < MM_USER_FIRST || module > MM_USER_LAST)
        return -1;
    // Names are cut to 31 characters. A null name stores an empty one, which reads as "User".
    snprintf(g_ModuleNames[module], kNameSize, "%s", name ? name : "");
    return 0;
}

const char* CMem::getModuleName(int module)
{
    if (module < 0 || module >= kModuleCount)
        return "Unknown";
    return g_ModuleNames[module][0] ? g_ModuleNames[module] : "User";
}

// A fallbackMode of -1 or a null file keeps the current setting.
void CMem::setLogCallback(void (*callback)(const char*), int fallbackMode, const char* fallbackFile)
{
    g_pLogCallback = callback;
    if (fallbackMode != -1)
        g_iFallbackLogMode = fallbackMode;
    if (fallbackFile)
        snprintf(g_szFallbackFile, sizeof g_szFallbackFile, "%s", fallbackFile);
}

void CMem::setBreakOnAlloc(unsigned int) {}

// Text is cut to 511 characters.
void CMem::msg(const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A callback replaces both fallbacks, so nothing goes to standard output or the file.
    if (void (*callback)(const char*) = g_pLogCallback) {
        callback(text);
        return;
    }
    if (g_iFallbackLogMode & kStdoutModeBit) {
        fputs(text, stdout);
        fflush(stdout);
    }
    // The file is reopened in append mode for each message, and is skipped when no file name is
    // set.
    if ((g_iFallbackLogMode & (2 | 4)) && g_szFallbackFile[0]) {
        if (FILE* file = fopen(g_szFallbackFile, "at")) {
            fputs(text, file);
            fclose(file);
        }
    }
}

// Always returns 0.
int CMem::info(int withBackend)
{
    msg("%s", kTextReportHead);
    const int level = memStatsLevel;
    if (level == MSL_DISABLED) {
        msg("  Level: DISABLED\n");
        msg("%s", kTextReportTail);
        return 0;
    }
    // Counters are copied under the lock and printed from the copy, so concurrent bookings do not
    // change rows midway through the report.
    MemNormal normal[kModuleCount];
    {
        SpinGuard guard(lockMemNormal);
        memcpy(normal, aMemNormal, sizeof normal);
    }
    msg("  Level: %s   |   Phase: %s\n", levelName(level), s_bIsSystemActive ? "Shutdown" : "Runtime");
    msg(" ---------------------------------------------------------------\n\n");
    msg("       Module    Allocs         DeAllocs        AllocSize\n");
    msg("%s", kTextRule);
    reportRows(normal, level);
    msg("%s", kTextUntracked);
    // Both CSV files are rewritten on every report at VERBOSE.
    if (level == MSL_VERBOSE) {
        writeEvolutionCsv();
        writeHistogramCsv();
    }
    if (withBackend) {
        msg("\n  Low-level allocator info:\n");
        lt_info(printForBackend);
    }
    msg("%s", kTextReportTail);
    return 0;
}

// A second call does nothing.
void CMem::destroy()
{
    if (s_bIsSystemActive)
        return;
    // Set before the report so it shows the Shutdown phase and the leak section, and so no block
    // reaches the backend after lt_destroy.
    s_bIsSystemActive = true;
    if (Main::isInit()) {
        terminalColour(kColourCritical);
        msg("%s", kTextInvalidShutdown);
        terminalColour(kColourReset);
    }
    // The report includes the backend's own info.
    info(1);
    lt_destroy();
}

uint64_t CMem::getTicks() { return millisecondsSinceStart(); }

// For example, 9 bytes gives bucket 1 (at most 16), 4 MB exactly gives 19, and one byte more gives
// 20.
int CMem::getSizeToHistogram(size_t size)
{
    if (size <= 8)
        return 0;
    for (int bucket = 1; bucket < kHistogramBuckets - 1; ++bucket) {
        if (size <= (size_t(1) << (bucket + 3)))
            return bucket;
    }
    return kHistogramBuckets - 1;
}

// Does not return: fatalError exits the process.
void CMem::outOfMemory(size_t size, const char* what)
{
    char text[256];
    snprintf(text, sizeof text, "Out of memory: %zu bytes for %s.", size, what);
    Internal::fatalError(text);
}

} // namespace Tolvanex

// ---- Allocation hooks -------------------------------------------------------------------------

using Tolvanex::CMem;

// SDL allocates 0 bytes as 1 and never frees through realloc: keep that contract for its callers.
void* SDL_malloc(size_t size) { return CMem::alloc(size ? size : 1, MM_SDL); }

// A zero count or size yields a zeroed one-byte block, never null for that reason.
void* SDL_calloc(size_t nmemb, size_t size)
{
    if (nmemb == 0 || size == 0)
        return CMem::calloc(1, 1, MM_SDL);
    return CMem::calloc(nmemb, size, MM_SDL);
}

// A zero size becomes 1, so SDL's realloc never takes the free path of CMem::realloc.
void* SDL_realloc(void* mem, size_t size) { return CMem::realloc(mem, size ? size : 1, MM_SDL); }

void SDL_free(void* mem) { CMem::free(mem); }

// Both getters hand out these hooks, so SDL callers always reach the memory manager.
void SDL_GetOriginalMemoryFunctions(SDL_malloc_func* malloc_func, SDL_calloc_func* calloc_func,
    SDL_realloc_func* realloc_func, SDL_free_func* free_func)
{
    if (malloc_func)
        *malloc_func = SDL_malloc;
    if (calloc_func)
        *calloc_func = SDL_calloc;
    if (realloc_func)
        *realloc_func = SDL_realloc;
    if (free_func)
        *free_func = SDL_free;
}

void SDL_GetMemoryFunctions(SDL_malloc_func* malloc_func, SDL_calloc_func* calloc_func,
    SDL_realloc_func* realloc_func, SDL_free_func* free_func)
{
    SDL_GetOriginalMemoryFunctions(malloc_func, calloc_func, realloc_func, free_func);
}

// The hooks are fixed: replacing them would strand blocks already booked here.
bool SDL_SetMemoryFunctions(SDL_malloc_func, SDL_calloc_func, SDL_realloc_func, SDL_free_func) { return true; }

// Allocations are counted by the memory manager, not here.
int SDL_GetNumAllocations(void) { return -1; }

// The png struct argument is not used; blocks are booked to MM_PNG.
void* PNG_malloc(png_struct_def*, size_t size) { return CMem::alloc(size, MM_PNG); }

void PNG_free(png_struct_def*, void* p) { CMem::free(p); }

// Widened before multiplying, so two unsigned int factors cannot wrap where size_t has 64 bits.
void* zng_alloc(void*, unsigned int items, unsigned int size)
{
    return CMem::alloc(size_t(items) * size, MM_ZLIB);
}

void zng_free(void*, void* p) { CMem::free(p); }
