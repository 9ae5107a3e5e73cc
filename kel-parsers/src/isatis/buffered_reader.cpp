// Byte-wise reading with look-ahead over a buffered byte source.
#include "kel_parsers/isatis/buffered_reader.hpp"

#include <algorithm>
#include <span>

namespace kel_parsers::isatis {

// Hands out a source's bytes singly or line by line from one fixed buffer, where begin_ to end_
// marks the bytes not yet consumed. The reads all go through fill, which asks the source for more
// only once that range is empty, so peek, next and read_line can be mixed without losing bytes.
// End of input is no error: it comes back as an empty optional or as false.
BufferedReader::BufferedReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buffer_(std::make_unique<std::array<char, buffer_size>>()) {}

std::expected<bool, kel_geometry::ErrorReport> BufferedReader::fill() {
  if (begin_ < end_) return true;
  auto got = source_->read(std::as_writable_bytes(std::span(*buffer_)));
  if (!got) return std::unexpected(std::move(got.error()));
  begin_ = 0;
  // Keeps end_ inside the buffer whatever count the source reports.
  end_ = std::min(*got, buffer_size);
  return end_ > 0;
}

std::expected<std::optional<char>, kel_geometry::ErrorReport> BufferedReader::peek() {
  auto more = fill();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::nullopt;
  return (*buffer_)[begin_];
}

std::expected<std::optional<char>, kel_geometry::ErrorReport> BufferedReader::next() {
  auto byte = peek();
  if (byte && *byte) ++begin_;
  return byte;
}

std::expected<bool, kel_geometry::ErrorReport> BufferedReader::read_line(std::string& line) {
  bool any = false;
  for (;;) {
    auto more = fill();
    if (!more) return std::unexpected(std::move(more.error()));
    // False only if nothing was read at all; a last line without a line feed still counts as a
    // line.
    if (!*more) return any;
    any = true;
    const char* first = buffer_->data() + begin_;
    const char* last = buffer_->data() + end_;
    const char* feed = std::find(first, last, '\n');
    const char* stop = feed == last ? last : feed + 1;
    // Appends, line feed included, so a line longer than the buffer is put together over several
    // fills.
    line.append(first, stop);
    begin_ += static_cast<std::size_t>(stop - first);
    if (feed != last) return true;
  }
}

}  // namespace kel_parsers::isatis
