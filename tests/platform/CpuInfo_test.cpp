/*
 * Checks SDL's CPU and memory queries against this machine: the logical core count must match
 * sysconf's online processors, RAM and cache line size must be positive, x86-64 must report SSE2
 * and no NEON, and the CPU name must be non-empty, trimmed and the same on every call.
 */
#include <PlatformExtras.h>
#include <SDL3/SDL_cpuinfo.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

TEST(PlatformCpuInfo, ReportsThisMachine)
{
    EXPECT_EQ(SDL_GetNumLogicalCPUCores(), int(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GT(SDL_GetSystemRAM(), 0);
    EXPECT_GT(SDL_GetCPUCacheLineSize(), 0);
#if defined(__x86_64__)
    EXPECT_TRUE(SDL_HasSSE2()); // part of the x86-64 base
    EXPECT_FALSE(SDL_HasNEON());
#endif
    // the name is trimmed and stable
    const std::string name = TvzPlatform::getCPUName();
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
    EXPECT_EQ(TvzPlatform::getCPUName(), TvzPlatform::getCPUName());
}

} // namespace
