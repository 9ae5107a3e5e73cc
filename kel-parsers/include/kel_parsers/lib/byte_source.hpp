// Byte sources the readers parse from: a file, memory, or a window onto either.
//
// Grammars and side-file decoders read through this interface so tests can run in memory,
// split input anywhere and inject read faults; only entry points open files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to into.size() bytes; 0 means the end of the input.
  [[nodiscard]] virtual std::expected<std::size_t, kel_geometry::ErrorReport> read(
      std::span<std::byte> into) = 0;
  // Moves to an absolute byte position; a position past the end reads as the end.
  [[nodiscard]] virtual std::expected<void, kel_geometry::ErrorReport> seek(
      std::uint64_t offset) = 0;
};

// Reads until `into` is full or the input ends; returns how many bytes arrived. Decoders of
// fixed-size elements use it so that a short read in the middle of a file never splits one.
[[nodiscard]] std::expected<std::size_t, kel_geometry::ErrorReport> read_full(
    ByteSource& source, std::span<std::byte> into);

// One read of at most `most` bytes appended to `text`, without clearing the new room first;
// returns how many bytes arrived (0 at the end of the input).
[[nodiscard]] std::expected<std::size_t, kel_geometry::ErrorReport> append_read(ByteSource& source,
                                                                                std::string& text,
                                                                                std::size_t most);

// A source over bytes the caller keeps alive.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override;
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t offset) override;

 private:
  std::span<const std::byte> bytes_;
  std::size_t position_ = 0;
};

// At most `allowance` bytes of another source; reads beyond deliver nothing.
class LimitedSource final : public ByteSource {
 public:
  LimitedSource(ByteSource& inner, std::uint64_t allowance)
      : inner_(inner), remaining_(allowance) {}

  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override;
  // Positions are those of the inner source; the allowance is not reset.
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t offset) override;

  std::uint64_t remaining() const { return remaining_; }

 private:
  ByteSource& inner_;
  std::uint64_t remaining_;
};

}  // namespace kel_parsers
