// Provisional backend over the C heap.
#include "core/ltalloc.h"
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
const char* const kLtallocVersion = "2.0.2-TVZ";
void* ltmalloc(size_t n) { return malloc(n ? n : 1); }
void ltfree(void* p) { free(p); }
size_t ltmsize(void* p) { return p ? malloc_usable_size(p) : 0; }
void* ltcalloc(size_t c, size_t s) { return calloc(c, s); }
void* ltrealloc(void* p, size_t n) { if (!n) { free(p); return nullptr; } return realloc(p, n); }
void* ltmemalign(size_t a, size_t n) { void* p = nullptr; return posix_memalign(&p, a < 8 ? 8 : a, n) ? nullptr : p; }
void ltsqueeze(size_t) {}
void ltonthreadexit() {}
void lt_info(int (*print)(const char*, ...)) { print("  - Backend                : ltalloc %s\n", kLtallocVersion); }
void lt_destroy() {}
