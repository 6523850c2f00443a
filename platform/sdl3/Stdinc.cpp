/*
 * SDL3's string helpers over the C library: a bounded copy, duplication into SDL_malloc'd memory,
 * and case-insensitive comparison that folds only ASCII letters.
 */
#include <SDL3/SDL_stdinc.h>

size_t SDL_strlcpy(char* dst, const char* src, size_t maxlen)
{
    const size_t length = strlen(src);
    if (maxlen > 0) {
        // Copies at most maxlen - 1 bytes and always terminates, yet returns the full source
        // length, so "hello" with maxlen 3 gives "he" and 5.
        const size_t n = length < maxlen - 1 ? length : maxlen - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return length;
}

char* SDL_strdup(const char* str)
{
    const size_t size = strlen(str) + 1;
    char* copy = static_cast<char*>(SDL_malloc(size));
    if (copy)
        memcpy(copy, str, size);
    return copy;
}

namespace {

int asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

} // namespace

int SDL_strcasecmp(const char* str1, const char* str2)
{
    return SDL_strncasecmp(str1, str2, SIZE_MAX);
}

int SDL_strncasecmp(const char* str1, const char* str2, size_t maxlen)
{
    for (size_t i = 0; i < maxlen; ++i) {
        const int a = asciiLower(static_cast<unsigned char>(str1[i]));
        const int b = asciiLower(static_cast<unsigned char>(str2[i]));
        // Stops at the first lowered difference or at a terminator both strings share.
        if (a != b || a == 0)
            return a - b;
    }
    return 0;
}
