// Whether this build runs under AddressSanitizer, for tests whose measurements it changes: it
// keeps freed memory in quarantine and maps shadow memory, so a process' peak resident memory
// counts every buffer a call ever held, not what it held at once.
#pragma once

namespace kel_testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace kel_testing
