// Sizes and offsets of the fixed parts of a SEG-Y file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace segy {

inline constexpr std::size_t kTapeLabelSize = 128;
inline constexpr std::size_t kTextHeaderSize = 3200;
inline constexpr std::size_t kBinHeaderSize = 400;
inline constexpr std::size_t kTraceHeaderSize = 240;

// Binary-header offsets consulted before the record is decoded.
inline constexpr std::size_t kByteOrderConstantOffset = 96;
inline constexpr std::size_t kSampleFormatOffset = 24;
inline constexpr std::size_t kExtendedHeaderCountOffset = 304;
// Revision 2: the 4-byte count of additional trace headers, and the 2-byte count that the first
// of them (trace header extension 1) gives for its own trace.
inline constexpr std::size_t kAdditionalTraceHeadersOffset = 306;
inline constexpr std::size_t kTraceExtensionCountOffset = 156;
inline constexpr std::uint8_t kFirstRevisionWithAdditionalTraceHeaders = 2;

// The letter C that starts every card of a textual header, in ASCII and EBCDIC.
inline constexpr std::uint8_t kAsciiC = 0x43;
inline constexpr std::uint8_t kEbcdicC = 0xC3;

// The smallest file that holds the fixed headers, one trace header and one more byte.
inline constexpr std::uint64_t kMinimumFileSize =
    kTextHeaderSize + kBinHeaderSize + kTraceHeaderSize + 1;

}  // namespace segy
