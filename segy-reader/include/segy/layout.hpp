// Sizes and offsets of the fixed parts of a SEG-Y file.
#pragma once

#include <array>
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
// Revision 2: the count of additional trace headers (4 bytes in 2.0, 2 bytes from 2.1 on), and
// the 2-byte count that the first of them (trace header extension 1) gives for its own trace.
inline constexpr std::size_t kAdditionalTraceHeadersOffset = 306;
inline constexpr std::size_t kTraceExtensionCountOffset = 156;
inline constexpr std::uint8_t kFirstRevisionWithAdditionalTraceHeaders = 2;
inline constexpr std::array<std::uint8_t, 2> kFirstRevisionWithShortTraceHeaderCount = {2, 1};

// An extended-textual-header count of -1: the headers run up to and including the one that holds
// the end stanza.
inline constexpr std::uint16_t kExtendedHeadersUpToEndStanza = 0xFFFF;

// The letter C that starts every card of a textual header, in ASCII and EBCDIC.
inline constexpr std::uint8_t kAsciiC = 0x43;
inline constexpr std::uint8_t kEbcdicC = 0xC3;

// The smallest file that holds the fixed headers, one trace header and one more byte.
inline constexpr std::uint64_t kMinimumFileSize =
    kTextHeaderSize + kBinHeaderSize + kTraceHeaderSize + 1;

}  // namespace segy
