// Whether the tests run under AddressSanitizer (TVZ_TEST_ASAN), whichever compiler says so.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TVZ_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVZ_TEST_ASAN 1
#endif
#endif

#ifdef TVZ_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace TvzTest {

// Leaves the leak check blind on this thread while it lasts, for GPU drivers: once loaded, the
// system's OpenGL drivers keep blocks of their own past their unloading, which are not the engine's
// leaks. The same tests on the software renderer still check for the engine's own.
class DriverBlocksIgnored
{
public:
    explicit DriverBlocksIgnored(bool gpu) : m_gpu(gpu)
    {
#ifdef TVZ_TEST_ASAN
        if (m_gpu)
            __lsan_disable();
#endif
    }
    ~DriverBlocksIgnored()
    {
#ifdef TVZ_TEST_ASAN
        if (m_gpu)
            __lsan_enable();
#endif
    }
    DriverBlocksIgnored(const DriverBlocksIgnored&) = delete;
    DriverBlocksIgnored& operator=(const DriverBlocksIgnored&) = delete;

private:
    [[maybe_unused]] bool m_gpu; // read only where the leak check is built in
};

} // namespace TvzTest
