#pragma once

// Whether this test program is built with AddressSanitizer, which changes
// what some checks can see (its allocator's memory use; mlock made a no-op).
namespace zifran::test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIFRAN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZIFRAN_UNDER_ASAN)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

} // namespace zifran::test
