// Shared internal helpers: the fatal-error routine, size and text formatting, positions.
#include "core/Internal.h"

#include <PlatformExtras.h>
#include <SDL3/SDL_messagebox.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolvanex::Internal {

namespace {
constexpr int kFatalBufferSize = 1024;
constexpr const char* kFatalTitle = "Tolvanex Fatal Error";
constexpr const char* kStarLine = "************************************************\n";
constexpr const char* kSizeUnits[] = { " B", " KB", " MB", " GB", " TB" };
constexpr int kLastSizeUnit = 4;
} // namespace

// Does not return. A null message prints as empty, and a null location drops the location line.
void fatalError(const char* msg, const char* location, int line)
{
    char text[kFatalBufferSize];
    if (location)
        std::snprintf(text, sizeof text, "FATAL ERROR: %s\n\nLocation: %s:%d", msg ? msg : "", location, line);
    else
        std::snprintf(text, sizeof text, "FATAL ERROR: %s", msg ? msg : "");
    // Standard error first: the message box may fail (no display) or block.
    std::fprintf(stderr, "\n%s%s\n%s\n", kStarLine, text, kStarLine);
    std::fflush(stderr);
    // No parent window. The call's result is ignored, since the process exits next anyway.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kFatalTitle, text, nullptr);
    std::exit(1);
}

const char* getErrorCodeString(int) { return "Unknown"; }

// Divides by 1024 until below 1024 or at TB, then reapplies the sign. For example, -1536 gives
// "-1.50 KB" with decimals and "-1 KB" without. Returns the snprintf count, or 0 for a missing
// buffer.
int getHumanReadableSize(long bytes, char* buf, int bufSize, int decimals)
{
    if (!buf || bufSize <= 0)
        return 0;
    double magnitude = std::fabs(double(bytes));
    if (magnitude < 1024.0)
        return std::snprintf(buf, size_t(bufSize), "%td%s", ptrdiff_t(bytes), kSizeUnits[0]);
    int unit = 1;
    magnitude /= 1024.0;
    while (magnitude >= 1024.0 && unit < kLastSizeUnit) {
        magnitude /= 1024.0;
        ++unit;
    }
    // The division worked on the absolute value, so the sign is restored here.
    const double quotient = bytes < 0 ? -magnitude : magnitude;
    if (decimals)
        return std::snprintf(buf, size_t(bufSize), "%.2f%s", quotient, kSizeUnits[unit]);
    return std::snprintf(buf, size_t(bufSize), "%td%s", ptrdiff_t(quotient), kSizeUnits[unit]);
}

// Trims in place and returns a pointer into s. An all-space string returns a pointer to its
// terminator.
char* trimWhitespace(char* s)
{
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (*s == '\0')
        return s;
    // The string is not empty here, so end points at its last character.
    char* end = s + std::strlen(s) - 1;
    while (end > s && std::isspace(static_cast<unsigned char>(*end)))
        --end;
    end[1] = '\0';
    return s;
}

string getCPUNameString()
{
    // The platform layer knows how each system tells the name (CPUID, /proc/cpuinfo, ...).
    char name[256] = {};
    std::snprintf(name, sizeof name, "%s", TvzPlatform::getCPUName());
    return string(trimWhitespace(name));
}

// For example, a value of 10, an object of 100 and an available size of 300 gives 110 when centred
// and 210 for bottom or right.
float resolvePosition(const Position& pos, float objectSize, float availableSize)
{
    switch (pos.helper) {
    case PH_CENTER:
        return pos.value + (availableSize - objectSize) * 0.5f;
    case PH_BOTTOM:
    case PH_RIGHT:
        return pos.value + (availableSize - objectSize);
    default:
        return pos.value;
    }
}

// isatty returns 1 only for a terminal.
bool stdoutIsTerminal() { return isatty(fileno(stdout)) == 1; }

} // namespace Tolvanex::Internal

// Returns -1 when fstat fails, otherwise the size in bytes.
long _filelength(int fd)
{
    struct stat status {
    };
    if (fstat(fd, &status) != 0)
        return -1;
    return long(status.st_size);
}
