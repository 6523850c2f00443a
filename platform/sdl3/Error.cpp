/*
 * Keeps SDL3's error message in a per-thread 1024-byte buffer, so messages longer than 1023
 * characters are cut short, and turns the exception being handled into that message.
 */
#include <SDL3/SDL_error.h>

#include "sdl3/NoThrow.h"

#include <exception>
#include <new>
#include <stdio.h>

namespace {
constexpr size_t kErrorCapacity = 1024;
thread_local char t_error[kErrorCapacity];
} // namespace

bool SDL_SetError(const char* fmt, ...)
{
    // A null format keeps the previous message.
    if (fmt) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(t_error, sizeof(t_error), fmt, args);
        va_end(args);
    }
    // Always false, so callers can `return SDL_SetError(...)` as their failure.
    return false;
}

const char* SDL_GetError(void)
{
    return t_error;
}

bool SDL_ClearError(void)
{
    t_error[0] = '\0';
    return true;
}

void sdl3::setErrorFromException() noexcept
{
    try {
        // Rethrows the current exception, so this must be called from inside a catch block.
        throw;
    } catch (const std::bad_alloc&) {
        SDL_OutOfMemory();
    } catch (const std::exception& error) {
        SDL_SetError("%s", error.what());
    } catch (...) {
        SDL_SetError("Unexpected failure");
    }
}
