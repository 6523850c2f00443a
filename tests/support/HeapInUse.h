// Bytes the C heap holds for the program now, for tests that bound what a load or a cache keeps:
// the sanitizer runtime's count under AddressSanitizer, glibc's otherwise. Untouched pages of a
// large block count too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "support/Sanitizer.h"

#ifdef TVZ_TEST_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace TvzTest {

inline int64_t heapInUse()
{
#ifdef TVZ_TEST_ASAN
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#endif
}

} // namespace TvzTest
