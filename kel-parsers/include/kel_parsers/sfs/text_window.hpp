// The text of an SFS file (geometry or property side file) as it arrives in reads of 64 KiB: the
// part not yet consumed, checked to be UTF-8.
//
// A parser works on text(), consumes what it has read and asks for more when its production is
// incomplete; nothing depends on where a read ends. A UTF-8 character cut by a read stays out of
// text() until its rest has arrived.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::sfs {

inline constexpr std::string_view kInvalidUtf8 = "Invalid utf8";

class TextWindow {
 public:
  static constexpr std::size_t read_size = 65536;

  // `already_read`: bytes taken from the source before, which come first; they are checked with
  // the first read.
  explicit TextWindow(ByteSource& source, std::string already_read = {})
      : source_(&source), buffer_(std::move(already_read)) {}

  // The unconsumed text that has been read and checked.
  [[nodiscard]] std::string_view text() const {
    return std::string_view(buffer_).substr(consumed_, checked_ - consumed_);
  }
  // Consumes the text up to `rest`, which must be a suffix of text().
  void consume_to(std::string_view rest);
  // True once a read delivered nothing: text() then holds all that is left of the file.
  [[nodiscard]] bool end_seen() const { return end_seen_; }

  // One read of up to read_size bytes appended to the text. A failing read is returned; bytes that
  // are not UTF-8 fail with kInvalidUtf8, also a character still cut when the file ends.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_more();
  // Reads until text() holds at least `bytes` bytes or the file has ended.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_at_least(std::size_t bytes);

 private:
  ByteSource* source_;
  std::string buffer_;
  std::size_t consumed_ = 0;
  std::size_t checked_ = 0;  // end of the bytes known to be UTF-8
  bool end_seen_ = false;
};

}  // namespace kel_parsers::sfs
