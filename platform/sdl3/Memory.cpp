// Default SDL memory functions over the C heap. The engine's memory manager defines strong versions
// of the same functions that replace these at link time; a program built from the platform layer
// alone keeps these. Either way SDL2's own allocations are routed through them, set up before SDL2
// can allocate anything, so memory SDL2 hands out is freed with SDL_free.
#include "sdl3/Sdl2.h"

#include <SDL3/SDL_stdinc.h>

#include <stdlib.h>

__attribute__((weak)) void* SDL_malloc(size_t size)
{
    return malloc(size ? size : 1);
}

__attribute__((weak)) void* SDL_calloc(size_t nmemb, size_t size)
{
    if (nmemb == 0 || size == 0)
        return calloc(1, 1);
    return calloc(nmemb, size);
}

__attribute__((weak)) void* SDL_realloc(void* mem, size_t size)
{
    return realloc(mem, size ? size : 1);
}

__attribute__((weak)) void SDL_free(void* mem)
{
    free(mem);
}

__attribute__((weak)) void SDL_GetOriginalMemoryFunctions(SDL_malloc_func* malloc_func, SDL_calloc_func* calloc_func,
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

__attribute__((weak)) void SDL_GetMemoryFunctions(SDL_malloc_func* malloc_func, SDL_calloc_func* calloc_func,
    SDL_realloc_func* realloc_func, SDL_free_func* free_func)
{
    SDL_GetOriginalMemoryFunctions(malloc_func, calloc_func, realloc_func, free_func);
}

// The hooks are fixed: replacing them would strand blocks already booked elsewhere.
__attribute__((weak)) bool SDL_SetMemoryFunctions(SDL_malloc_func, SDL_calloc_func, SDL_realloc_func, SDL_free_func)
{
    return true;
}

__attribute__((weak)) int SDL_GetNumAllocations(void)
{
    return -1;
}

namespace {

// SDL2 calls these C functions; they forward to whichever SDL_malloc family the program linked.
extern "C" void* routeMalloc(size_t size) { return SDL_malloc(size); }
extern "C" void* routeCalloc(size_t nmemb, size_t size) { return SDL_calloc(nmemb, size); }
extern "C" void* routeRealloc(void* mem, size_t size) { return SDL_realloc(mem, size); }
extern "C" void routeFree(void* mem) { SDL_free(mem); }

// Runs at load, before anything can call into SDL2.
struct RouteSdl2Memory {
    RouteSdl2Memory() { sdl2::SDL_SetMemoryFunctions(routeMalloc, routeCalloc, routeRealloc, routeFree); }
};
[[maybe_unused]] RouteSdl2Memory g_routeSdl2Memory;

} // namespace
