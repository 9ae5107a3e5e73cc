// Memory and limited byte sources.
#include "kel_parsers/lib/byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace kel_parsers {

// Pulls bytes out of sources whose read may return less than asked, with 0 as the end. The two
// helpers work on any ByteSource: one loops until the span is full or the source ends, the other
// makes a single read onto the end of a string. SpanSource serves bytes from memory, and
// LimitedSource passes reads on to an inner source until its allowance is spent.
std::expected<std::size_t, kel_geometry::ErrorReport> read_full(ByteSource& source,
                                                                std::span<std::byte> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    auto got = source.read(into.subspan(filled));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

std::expected<std::size_t, kel_geometry::ErrorReport> append_read(ByteSource& source,
                                                                  std::string& text,
                                                                  std::size_t most) {
  const std::size_t kept = text.size();
  // Room first: when resize_and_overwrite has to grow the string itself, libstdc++ 12 hands the
  // operation the grown capacity instead of the size asked for, and the read would take more.
  text.reserve(kept + most);
  std::expected<std::size_t, kel_geometry::ErrorReport> got{0};
  // The string is cut to what arrived: with 5 characters kept, most 10 and 3 bytes read, it ends
  // at 8. On an error value_or(0) restores the old length.
  text.resize_and_overwrite(kept + most, [&](char* data, std::size_t size) {
    got = source.read(std::as_writable_bytes(std::span(data + kept, size - kept)));
    return kept + got.value_or(0);
  });
  return got;
}

std::expected<std::size_t, kel_geometry::ErrorReport> SpanSource::read(std::span<std::byte> into) {
  const std::size_t count = std::min(into.size(), bytes_.size() - position_);
  if (count > 0) std::memcpy(into.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

std::expected<void, kel_geometry::ErrorReport> SpanSource::seek(std::uint64_t offset) {
  // Offsets past the end are clamped to it, which keeps the subtraction in read from wrapping.
  position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  return {};
}

std::expected<std::size_t, kel_geometry::ErrorReport> LimitedSource::read(
    std::span<std::byte> into) {
  if (remaining_ == 0) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), remaining_));
  auto got = inner_.read(into.first(wanted));
  // Only bytes delivered are charged, so short reads and errors do not use up the allowance.
  if (got) remaining_ -= *got;
  return got;
}

std::expected<void, kel_geometry::ErrorReport> LimitedSource::seek(std::uint64_t offset) {
  return inner_.seek(offset);
}

}  // namespace kel_parsers
