// Decoding of the 128-byte tape label.
#include <algorithm>
#include <limits>

#include "../utf8.hpp"
#include "segy/headers.hpp"
#include "segy/layout.hpp"

namespace segy {
namespace {

// Copies N bytes starting at offset without checking the range. It relies on the size check at the
// top of decode_tape_label; the furthest read there ends at byte 104 + 14 = 118.
template <std::size_t N>
std::array<std::uint8_t, N> raw_bytes(std::span<const std::byte> label, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::transform(label.begin() + static_cast<std::ptrdiff_t>(offset),
                 label.begin() + static_cast<std::ptrdiff_t>(offset + N), out.begin(),
                 [](std::byte b) { return std::to_integer<std::uint8_t>(b); });
  return out;
}

// An unsigned decimal: an optional "+", then digits only.
std::expected<std::uint32_t, std::string> parse_unsigned_decimal(std::string_view text) {
  // Empty text and a lone "+" fail with different messages: the second counts as an invalid digit.
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected("invalid digit found in string");
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps value below 2^32 before the next multiplication by ten, so
    // the 64-bit sum cannot overflow however long the text is. 4294967295 passes, while 4294967296
    // fails on its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected("number too large to fit in target type");
    }
  }
  return static_cast<std::uint32_t>(value);
}

// The block size fills bytes 19 to 28, between binding_number and producing_organisation_code.
constexpr std::size_t kMaxBlockSizeOffset = 19;
constexpr std::size_t kMaxBlockSizeLength = 10;

}  // namespace

SegyResult<TapeLabel> decode_tape_label(std::span<const std::byte> bytes) {
  // Longer input is accepted, and what follows the label is ignored.
  if (bytes.size() < kTapeLabelSize) return std::unexpected(SegyError(errors::FileTooShort{}));
  TapeLabel label;
  label.storage_unit_seq_no = raw_bytes<4>(bytes, 0);
  label.segy_revision_no = raw_bytes<5>(bytes, 4);
  label.storage_unit_structure = raw_bytes<6>(bytes, 9);
  label.binding_number = raw_bytes<4>(bytes, 15);
  label.producing_organisation_code = raw_bytes<10>(bytes, 29);
  label.creation_date = raw_bytes<11>(bytes, 39);
  label.serial_number = raw_bytes<12>(bytes, 50);
  // Bytes 62 to 67, between the serial number and this field, are not kept.
  label.external_label = raw_bytes<12>(bytes, 68);
  label.recording_entity = raw_bytes<24>(bytes, 80);
  label.extra = raw_bytes<14>(bytes, 104);

  const auto block_size = raw_bytes<kMaxBlockSizeLength>(bytes, kMaxBlockSizeOffset);
  // Checked before parsing so that malformed UTF-8 is reported as TryFromUtf8 and not as an
  // invalid digit.
  if (const auto error = detail::find_utf8_error(block_size)) {
    return std::unexpected(SegyError(errors::TryFromUtf8{error->message()}));
  }
  // All ten bytes take part, so "0000032760" gives 32760, while a blank anywhere fails as an
  // invalid digit.
  const auto parsed = parse_unsigned_decimal(
      std::string_view(reinterpret_cast<const char*>(block_size.data()), block_size.size()));
  if (!parsed) return std::unexpected(SegyError(errors::InvalidHeader{parsed.error()}));
  label.max_block_size = *parsed;
  return label;
}

}  // namespace segy
