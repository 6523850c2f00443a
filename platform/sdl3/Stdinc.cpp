#include <SDL3/SDL_stdinc.h>

size_t SDL_strlcpy(char* dst, const char* src, size_t maxlen)
{
    const size_t length = strlen(src);
    if (maxlen > 0) {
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
