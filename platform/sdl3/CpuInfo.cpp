// Processor and memory facts, from SDL2, plus the processor's name, which SDL does not report.
#include "sdl3/Sdl2.h"
#include "sdl3/NoThrow.h"

#include <PlatformExtras.h>
#include <PlatformTestHooks.h>
#include <SDL3/SDL_cpuinfo.h>

#include <stdio.h>
#include <string.h>
#include <string>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// The three extended cpuid leaves from here to kBrandLeafLast each give 16 bytes of the
// processor's name, 48 in all.
constexpr unsigned kBrandLeafFirst = 0x80000002u;
constexpr unsigned kBrandLeafLast = 0x80000004u;
// A line longer than this is read by fgets in pieces, and each piece is searched for a colon on
// its own.
constexpr size_t kLineBytes = 512;

// Strips spaces, tabs, CR and LF from both ends; all-blank text gives "". For example, "  Foo \n"
// gives "Foo".
std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string brandFromCpuid()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // Leaf 0x80000000 answers the highest extended leaf in eax; when cpuid fails or that leaf is
    // below 0x80000004, there is no brand to read.
    if (!__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) || eax < kBrandLeafLast)
        return std::string();
    // 48 bytes come from the leaves, and the 49th stays zero, so the name is terminated even when
    // all 48 are used.
    char brand[49] = {};
    for (unsigned leaf = kBrandLeafFirst; leaf <= kBrandLeafLast; ++leaf) {
        unsigned regs[4];
        __get_cpuid(leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        // Leaf 0x80000002 fills bytes 0–15, 0x80000003 fills 16–31 and 0x80000004 fills 32–47,
        // each in eax, ebx, ecx, edx order.
        memcpy(brand + (leaf - kBrandLeafFirst) * sizeof(regs), regs, sizeof(regs));
    }
    return trimmed(brand);
#else
    return std::string();
#endif
}

// The first of the lines /proc/cpuinfo names the processor with, on any architecture.
std::string brandFromProc()
{
    FILE* file = fopen("/proc/cpuinfo", "r");
    if (!file)
        return std::string();
    // found keeps the first value seen for each key. The earliest key in this list with a value
    // wins, not the earliest line: a "Hardware" line before "model name" still loses.
    static const char* const kKeys[] = { "model name", "Model", "Hardware", "cpu model", "cpu" };
    std::string found[SDL_arraysize(kKeys)];
    char line[kLineBytes];
    while (fgets(line, sizeof(line), file)) {
        const char* colon = strchr(line, ':');
        if (!colon)
            continue;
        // The key is the text before the first colon; the value is everything after it, trimmed.
        const std::string key = trimmed(std::string(line, size_t(colon - line)));
        for (size_t i = 0; i < SDL_arraysize(kKeys); ++i) {
            if (found[i].empty() && key == kKeys[i])
                found[i] = trimmed(colon + 1);
        }
    }
    fclose(file);
    for (const std::string& name : found) {
        if (!name.empty())
            return name;
    }
    return std::string();
}

} // namespace

int SDL_GetNumLogicalCPUCores(void) { return sdl2::SDL_GetCPUCount(); }
int SDL_GetCPUCacheLineSize(void) { return sdl2::SDL_GetCPUCacheLineSize(); }
// SDL2 answers SDL_bool; only SDL_TRUE becomes true.
bool SDL_HasAltiVec(void) { return sdl2::SDL_HasAltiVec() == sdl2::SDL_TRUE; }
bool SDL_HasMMX(void) { return sdl2::SDL_HasMMX() == sdl2::SDL_TRUE; }
bool SDL_HasSSE(void) { return sdl2::SDL_HasSSE() == sdl2::SDL_TRUE; }
bool SDL_HasSSE2(void) { return sdl2::SDL_HasSSE2() == sdl2::SDL_TRUE; }
bool SDL_HasSSE3(void) { return sdl2::SDL_HasSSE3() == sdl2::SDL_TRUE; }
bool SDL_HasSSE41(void) { return sdl2::SDL_HasSSE41() == sdl2::SDL_TRUE; }
bool SDL_HasSSE42(void) { return sdl2::SDL_HasSSE42() == sdl2::SDL_TRUE; }
bool SDL_HasAVX(void) { return sdl2::SDL_HasAVX() == sdl2::SDL_TRUE; }
bool SDL_HasAVX2(void) { return sdl2::SDL_HasAVX2() == sdl2::SDL_TRUE; }
bool SDL_HasAVX512F(void) { return sdl2::SDL_HasAVX512F() == sdl2::SDL_TRUE; }
bool SDL_HasARMSIMD(void) { return sdl2::SDL_HasARMSIMD() == sdl2::SDL_TRUE; }
bool SDL_HasNEON(void) { return sdl2::SDL_HasNEON() == sdl2::SDL_TRUE; }
int SDL_GetSystemRAM(void) { return sdl2::SDL_GetSystemRAM(); }
size_t SDL_GetSIMDAlignment(void) { return sdl2::SDL_SIMDGetAlignment(); }

namespace TvzPlatform {

namespace {
std::string g_cpuNameOverride;
// A separate flag lets an empty override "" still take effect.
bool g_cpuNameOverridden = false;
} // namespace

const char* getCPUName()
{
    if (g_cpuNameOverridden)
        return g_cpuNameOverride.c_str();
    // read on first use; memory running out answers "" and leaves the reading for a later call
    return sdl3::noThrow("", [] {
        static const std::string s_name = [] {
            // /proc/cpuinfo is read only when cpuid gives nothing, as on other architectures.
            std::string name = brandFromCpuid();
            return name.empty() ? brandFromProc() : name;
        }();
        return s_name.c_str();
    });
}

void setCPUNameOverride(const char* name)
{
    // Null ends the override. Assigning to the string may invalidate a pointer that getCPUName
    // returned earlier.
    g_cpuNameOverridden = name != nullptr;
    g_cpuNameOverride = name ? name : "";
}

} // namespace TvzPlatform
