// Basic types, the memory functions and small helpers of the SDL3 API.
#pragma once
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <math.h>

#define SDL_DECLSPEC __attribute__((visibility("default")))
#define SDLCALL

typedef int8_t Sint8;
typedef uint8_t Uint8;
typedef int16_t Sint16;
typedef uint16_t Uint16;
typedef int32_t Sint32;
typedef uint32_t Uint32;
typedef int64_t Sint64;
typedef uint64_t Uint64;
typedef Sint64 SDL_Time;

#define SDL_MAX_SINT32 ((Sint32)0x7FFFFFFF)
#define SDL_MIN_SINT32 ((Sint32)(~0x7FFFFFFF))
#define SDL_MAX_UINT32 ((Uint32)0xFFFFFFFFu)
#define SDL_MAX_SINT64 ((Sint64)0x7FFFFFFFFFFFFFFFll)
#define SDL_MAX_UINT64 ((Uint64)0xFFFFFFFFFFFFFFFFull)

#define SDL_FOURCC(A, B, C, D) \
    ((((Uint32)(Uint8)(A)) << 0) | (((Uint32)(Uint8)(B)) << 8) | (((Uint32)(Uint8)(C)) << 16) | \
     (((Uint32)(Uint8)(D)) << 24))

#define SDL_arraysize(array) (sizeof(array) / sizeof(array[0]))
#define SDL_zero(x) SDL_memset(&(x), 0, sizeof((x)))
#define SDL_zerop(x) SDL_memset((x), 0, sizeof(*(x)))
#define SDL_min(x, y) (((x) < (y)) ? (x) : (y))
#define SDL_max(x, y) (((x) > (y)) ? (x) : (y))
#define SDL_clamp(x, a, b) (((x) < (a)) ? (a) : (((x) > (b)) ? (b) : (x)))

typedef void (*SDL_FunctionPointer)(void);

typedef void*(SDLCALL* SDL_malloc_func)(size_t size);
typedef void*(SDLCALL* SDL_calloc_func)(size_t nmemb, size_t size);
typedef void*(SDLCALL* SDL_realloc_func)(void* mem, size_t size);
typedef void(SDLCALL* SDL_free_func)(void* mem);

// The memory functions every SDL allocation goes through. The engine's memory manager defines them
// (books them to its SDL module); SDL2's own allocations are routed here too.
extern SDL_DECLSPEC void* SDLCALL SDL_malloc(size_t size);
extern SDL_DECLSPEC void* SDLCALL SDL_calloc(size_t nmemb, size_t size);
extern SDL_DECLSPEC void* SDLCALL SDL_realloc(void* mem, size_t size);
extern SDL_DECLSPEC void SDLCALL SDL_free(void* mem);
extern SDL_DECLSPEC void SDLCALL SDL_GetOriginalMemoryFunctions(SDL_malloc_func* malloc_func,
    SDL_calloc_func* calloc_func, SDL_realloc_func* realloc_func, SDL_free_func* free_func);
extern SDL_DECLSPEC void SDLCALL SDL_GetMemoryFunctions(SDL_malloc_func* malloc_func, SDL_calloc_func* calloc_func,
    SDL_realloc_func* realloc_func, SDL_free_func* free_func);
extern SDL_DECLSPEC bool SDLCALL SDL_SetMemoryFunctions(SDL_malloc_func malloc_func, SDL_calloc_func calloc_func,
    SDL_realloc_func realloc_func, SDL_free_func free_func);
extern SDL_DECLSPEC int SDLCALL SDL_GetNumAllocations(void);

inline void* SDL_memset(void* dst, int c, size_t len) { return memset(dst, c, len); }
inline void* SDL_memcpy(void* dst, const void* src, size_t len) { return memcpy(dst, src, len); }
inline void* SDL_memmove(void* dst, const void* src, size_t len) { return memmove(dst, src, len); }
inline int SDL_memcmp(const void* a, const void* b, size_t len) { return memcmp(a, b, len); }
inline size_t SDL_strlen(const char* str) { return strlen(str); }
inline int SDL_strcmp(const char* a, const char* b) { return strcmp(a, b); }
inline float SDL_roundf(float x) { return roundf(x); }
inline float SDL_sqrtf(float x) { return sqrtf(x); }
inline double SDL_sqrt(double x) { return sqrt(x); }
inline float SDL_floorf(float x) { return floorf(x); }
inline float SDL_ceilf(float x) { return ceilf(x); }
inline float SDL_fabsf(float x) { return fabsf(x); }

// Copies at most maxlen - 1 bytes and always terminates; returns the length of src.
extern SDL_DECLSPEC size_t SDLCALL SDL_strlcpy(char* dst, const char* src, size_t maxlen);
// A copy of str from SDL_malloc, freed with SDL_free.
extern SDL_DECLSPEC char* SDLCALL SDL_strdup(const char* str);
// Compare ignoring the case of ASCII letters (the locale plays no part); <0, 0 or >0 like strcmp.
extern SDL_DECLSPEC int SDLCALL SDL_strcasecmp(const char* str1, const char* str2);
// Compares at most maxlen bytes.
extern SDL_DECLSPEC int SDLCALL SDL_strncasecmp(const char* str1, const char* str2, size_t maxlen);
