// What several benchmarks share: the engine started headless, the process's resident memory read
// from /proc (Linux) for the benchmarks that measure peaks instead of time, and a free loopback port
// for the network ones.
#pragma once

#include "Main.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BenchSupport {

// The engine, started once for the whole program with offscreen video and the dummy audio driver
// unless the environment names others.
inline Tolvanex::Main& headlessEngine()
{
    static Tolvanex::Main* main = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return Tolvanex::Main::Instance();
    }();
    return *main;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in KiB; -1 when it cannot be read.
inline long statusKiB(const char* field)
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    const size_t length = std::strlen(field);
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(file);
    return value;
}

// Sets the high-water mark of resident memory back to what is resident now; false where the
// kernel does not offer that.
inline bool resetPeakResident()
{
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file)
        return false;
    const bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

// A loopback port nobody listens on right now (the kernel's choice for port 0, released again).
inline uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t length = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace BenchSupport
