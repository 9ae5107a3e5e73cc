// Whether this build runs under AddressSanitizer, which keeps freed memory in quarantine and maps
// terabytes of shadow memory before the program starts: no limit of address space can be set under
// it, and a process's peak resident memory counts every buffer a call ever held.
#pragma once

namespace kel_helper {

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

}  // namespace kel_helper
