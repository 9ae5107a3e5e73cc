// Reading SFS text in windows.
#include "kel_parsers/sfs/text_window.hpp"

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::sfs {

// Uses just the length of rest, which must be a tail of the current text: with checked_ at 100 and
// 30 bytes left, consumed_ becomes 70.
void TextWindow::consume_to(std::string_view rest) {
  consumed_ = checked_ - rest.size();
}

std::expected<void, kel_geometry::ErrorReport> TextWindow::read_more() {
  // Only the unconsumed rest moves to the front, a few bytes between productions.
  buffer_.erase(0, consumed_);
  checked_ -= consumed_;
  consumed_ = 0;
  const std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + read_size);
  auto got = source_->read(std::as_writable_bytes(std::span(buffer_.data() + old_size, read_size)));
  if (!got) {
    // Drops the bytes added for the failed read.
    buffer_.resize(old_size);
    return std::unexpected(std::move(got.error()));
  }
  buffer_.resize(old_size + *got);
  // Set before the UTF-8 check, since a character cut by the end of input is an error.
  if (*got == 0) end_seen_ = true;
  const auto error = utf8_error(std::string_view(buffer_).substr(checked_));
  if (!error) {
    checked_ = buffer_.size();
  } else if (error->error_len || end_seen_) {
    return std::unexpected(kel_geometry::ErrorReport::message(std::string(kInvalidUtf8)));
  } else {
    // A character cut by the read stays unchecked until its remaining bytes arrive.
    checked_ += error->valid_up_to;
  }
  return {};
}

// May succeed with fewer bytes when the input ends.
std::expected<void, kel_geometry::ErrorReport> TextWindow::read_at_least(std::size_t bytes) {
  while (text().size() < bytes && !end_seen_) {
    if (auto read = read_more(); !read) return read;
  }
  return {};
}

}  // namespace kel_parsers::sfs
