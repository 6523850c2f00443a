// The engine's memory manager: every allocation of the engine and of the libraries built into it is
// booked to a memory module, counted at the chosen statistics level and reported at shut-down.
//
// The manager is ready when the library is loaded. A game that wants statistics chooses the level
// before anything else (even before Main::Instance()) and calls CMem::destroy() as its very last
// step, after Main::Terminate(). Any thread may allocate and free.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#if defined(TVZ_BUILDING_LIBRARY)
#define TVZ_MEM_API __attribute__((visibility("default")))
#else
#define TVZ_MEM_API
#endif

// The memory module an allocation is booked to: 0 to 31. A global name, like its MM_ constants: they
// stand outside the namespace Tolvanex. Numbers of 32 and more are booked to
// MM_TVZ. A game names its own modules 16 to 31 with CMem::setModuleName and passes them as
// static_cast<eMemoryModule>(n).
enum eMemoryModule : int {
    MM_TVZ = 0,        // engine classes and the engine's own buffers
    MM_NET = 1,        // networking
    MM_STL = 2,        // engine containers and strings (stl_allocator)
    MM_XML = 3,        // the XML library (CMemXML)
    MM_SDL = 4,        // everything that calls SDL's allocation functions
    MM_LIBXMP = 5,     // tracker-module decoding
    MM_VORBIS = 6,     // Ogg Vorbis decoding
    MM_PNG = 7,        // PNG reading and writing
    MM_ZLIB = 8,       // compression
    MM_FLAC = 9,       // FLAC decoding
    MM_MP3 = 10,       // MP3 decoding
    MM_USER_FIRST = 16, // first module a game may name
    MM_USER_LAST = 31,  // last module a game may name
    MM_COUNT = 32,
};

namespace Tolvanex {

// Static functions only; there are no instances.
class TVZ_MEM_API CMem
{
public:
    // The statistics level. Each level adds to the one below it.
    enum eMemStatsLevel : int {
        MSL_DISABLED = 0, // no statistics (the default)
        MSL_NORMAL = 2,   // per-module allocation counts and sizes
        MSL_HIGH = 4,     // adds the map of live blocks: exact frees and sizes per module
        MSL_VERBOSE = 8,  // adds time samples, size histograms and the two CSV files
        MSL_DEBUG = 16,   // accepted by setLogLevel and replaced by MSL_VERBOSE
    };

    // A block of at least `size` bytes booked to `module`; null when memory is exhausted or after
    // destroy(). Blocks are aligned to at least 8 bytes (to their size up to 512 KiB). Sanitizer
    // builds take the blocks from the C heap so that heap errors stay visible; booking is the same.
    static void* alloc(size_t size, eMemoryModule module);
    // Books and releases a block of this manager; null and calls after destroy() do nothing.
    static void free(void* p);
    // count × size zero-filled bytes; null when the product overflows.
    static void* calloc(size_t count, size_t size, eMemoryModule module);
    // Null p allocates; size 0 frees and returns null; a block whose usable size already holds
    // `size` comes back unchanged. On failure null is returned and p stays valid.
    static void* realloc(void* p, size_t size, eMemoryModule module);
    // A block aligned to `alignment` (raised to at least 8 and to a power of two); null for
    // alignments above 1 MiB, which cannot be given.
    static void* alloc_aligned(size_t size, size_t alignment, eMemoryModule module);
    static void free_aligned(void* p);

    // Choose the level before the first allocation; a later change warns that the statistics will
    // be wrong. Values other than the five levels are refused with a message.
    static void setLogLevel(eMemStatsLevel level);
    static int getLogLevel();
    // Length of a sample slot of the verbose time series, clamped to 1..30000 ms.
    static void setVerboseSampleInterval(int ms);
    // Names a game module (16 to 31, at most 31 characters kept). Returns 0, or -1 for another module.
    static int setModuleName(eMemoryModule module, const char* name);
    // "User" for an unnamed module, "Unknown" above 31.
    static const char* getModuleName(int module);
    // Where the manager's messages go. With a callback it receives every message alone; without,
    // fallbackMode bit 8 writes to standard output and bit 2 or 4 appends to fallbackFile.
    // A mode of -1 or a null file keeps the current one.
    static void setLogCallback(void (*callback)(const char*), int fallbackMode, const char* fallbackFile);
    // Accepted for compatibility; does nothing.
    static void setBreakOnAlloc(unsigned int n);
    // The manager's message output (at most 511 characters per message).
    static void msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Writes the report; with a non-zero argument it ends with the allocator backend's summary.
    static int info(int withBackend);
    // Final shut-down, after Main::Terminate(): the report (and the CSV files at MSL_VERBOSE), then
    // the backend returns the memory that no live block uses. From then on nothing is allocated or
    // freed (static containers destroyed later at exit free nothing). There is no way back.
    static void destroy();
    // Milliseconds since the first call.
    static uint64_t getTicks();
    // The histogram bucket of a size: 0 for up to 8 bytes, 20 above 4 MiB.
    static int getSizeToHistogram(size_t size);

    // Ends the process through the engine's fatal-error routine; used when memory that the engine
    // cannot do without is refused.
    [[noreturn]] static void outOfMemory(size_t size, const char* what);
};

// Base of every engine class: its objects are booked to MM_TVZ. Engine code creates objects with
// new (std::nothrow) and checks for null; the plain forms end the process when memory is refused.
class TVZ_MEM_API CMemAllocator
{
public:
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return CMem::alloc(size, MM_TVZ); }
    static void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CMem::alloc(size, MM_TVZ); }
    static void* operator new(size_t size) { return allocOrDie(size); }
    static void* operator new[](size_t size) { return allocOrDie(size); }

    // Over-aligned engine classes.
    static void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
    {
        return CMem::alloc_aligned(size, size_t(align), MM_TVZ);
    }
    static void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
    {
        return CMem::alloc_aligned(size, size_t(align), MM_TVZ);
    }
    static void* operator new(size_t size, std::align_val_t align) { return allocOrDie(size, size_t(align)); }
    static void* operator new[](size_t size, std::align_val_t align) { return allocOrDie(size, size_t(align)); }

    static void operator delete(void* p) noexcept { CMem::free(p); }
    static void operator delete[](void* p) noexcept { CMem::free(p); }
    static void operator delete(void* p, std::align_val_t) noexcept { CMem::free(p); }
    static void operator delete[](void* p, std::align_val_t) noexcept { CMem::free(p); }
    static void operator delete(void* p, size_t, std::align_val_t) noexcept { CMem::free(p); }
    static void operator delete[](void* p, size_t, std::align_val_t) noexcept { CMem::free(p); }
    static void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { CMem::free(p); }
    static void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { CMem::free(p); }
    static void operator delete(void* p, size_t) noexcept { CMem::free(p); }
    static void operator delete[](void* p, size_t) noexcept { CMem::free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { CMem::free(p); }
    static void operator delete[](void* p, const std::nothrow_t&) noexcept { CMem::free(p); }

private:
    static void* allocOrDie(size_t size, size_t align = 0)
    {
        void* p = align ? CMem::alloc_aligned(size, align, MM_TVZ) : CMem::alloc(size, MM_TVZ);
        if (!p)
            CMem::outOfMemory(size, "engine object");
        return p;
    }
};

// The allocator of every engine container and string, booked to MM_STL. It never returns null: a
// refused allocation (or a size that overflows) ends the process through the fatal-error routine.
template <class T>
struct stl_allocator {
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    stl_allocator() noexcept = default;
    template <class U>
    stl_allocator(const stl_allocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            CMem::outOfMemory(SIZE_MAX, "container (size overflow)");
        const size_t bytes = n * sizeof(T);
        void* p;
        // Blocks are aligned to their size, but the C heap used in sanitizer builds only gives 16.
        if constexpr (alignof(T) > 16)
            p = CMem::alloc_aligned(bytes, alignof(T), MM_STL);
        else
            p = CMem::alloc(bytes, MM_STL);
        if (!p)
            CMem::outOfMemory(bytes, "container");
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { CMem::free(p); }

    template <class U>
    bool operator==(const stl_allocator<U>&) const noexcept
    {
        return true;
    }
};

// Class-level operators and buffers of the XML library, booked to MM_XML.
class TVZ_MEM_API CMemXML
{
public:
    static void* operator new(size_t size) { return allocOrDie(size); }
    static void* operator new[](size_t size) { return allocOrDie(size); }
    static void operator delete(void* p) noexcept { CMem::free(p); }
    static void operator delete[](void* p) noexcept { CMem::free(p); }

    static void* alloc(size_t size) { return CMem::alloc(size, MM_XML); }
    static void free(void* p) { CMem::free(p); }

private:
    static void* allocOrDie(size_t size)
    {
        void* p = CMem::alloc(size, MM_XML);
        if (!p)
            CMem::outOfMemory(size, "XML node");
        return p;
    }
};

// The engine string and vector: standard containers over the engine's allocator. Tolvanex::string is
// not std::string and neither converts to the other implicitly, so a std::string passed where the kit
// takes a `const string&` does not compile: hand it s.c_str() (or Tolvanex::string(s)), and take a
// string back as std::string(t) or std::string(t.c_str(), t.size()). With both `using namespace std;`
// and `using namespace Tolvanex;` in force, `string` and `vector` are ambiguous: spell them out.
using string = std::basic_string<char, std::char_traits<char>, stl_allocator<char>>;
template <class T>
using vector = std::vector<T, stl_allocator<T>>;

} // namespace Tolvanex

// Allocation hooks of the libraries built into the engine, booked to their modules.
// libpng: the malloc_fn and free_fn of png_create_read_struct_2 / png_create_write_struct_2.
struct png_struct_def;
TVZ_MEM_API void* PNG_malloc(png_struct_def* png, size_t size);
TVZ_MEM_API void PNG_free(png_struct_def* png, void* p);
// zlib: a z_stream's zalloc and zfree (set them before deflateInit / inflateInit).
TVZ_MEM_API void* zng_alloc(void* opaque, unsigned int items, unsigned int size);
TVZ_MEM_API void zng_free(void* opaque, void* p);
