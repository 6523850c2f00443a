// Whether the tests run under AddressSanitizer (TVZ_TEST_ASAN), whichever compiler says so.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TVZ_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVZ_TEST_ASAN 1
#endif
#endif
