// Whether this build runs under AddressSanitizer, whose shadow memory takes terabytes of address
// space before the program starts: no limit of address space can be set, nor tested, under it.
#pragma once

namespace kel_parsers::reader_process {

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

}  // namespace kel_parsers::reader_process
