// Holding a child process's address space to what it maps now plus some room, so that a test can show
// that an allocation past that room is refused, or never asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace TvzTest {

// Limits this process's address space to what it maps now plus `spareBytes`. False when the mapped
// size cannot be read or the limit cannot be set. Meant for a forked child or a death test's process:
// the limit stays for the rest of the process's life.
inline bool limitAddressSpace(uint64_t spareBytes)
{
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm && std::fscanf(statm, "%ld", &pages) == 1;
    if (statm)
        std::fclose(statm);
    if (!read)
        return false;
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(spareBytes);
    const rlimit limit { room, room };
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace TvzTest
