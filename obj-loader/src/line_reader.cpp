// Line splitting over a chunked source, or directly over bytes already in memory.
#include "line_reader.hpp"

#include <cstring>

namespace obj {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

// The length is tested before the carriage return goes, so that byte counts towards the limit. An
// empty line comes back as an engaged, empty view, which callers can tell from the nullopt at the
// end.
std::expected<std::optional<std::string_view>, ObjLoadError> checked_line(std::string_view line) {
  if (line.size() >= kMaxLineBytes) return std::unexpected(ObjLoadError::LineTooLong);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// A source already in memory is sliced in place, so no buffer is allocated for it.
LineReader::LineReader(ByteSource& source) : source_(source), whole_(source.contiguous()) {
  if (!whole_) buffer_.resize(kChunkBytes);
}

std::expected<std::optional<std::string_view>, ObjLoadError> LineReader::next() {
  if (whole_) {
    std::string_view& rest = *whole_;
    // A final line feed opens no further line: "a\nb\n" gives "a", "b" and then the end.
    if (rest.empty()) return std::nullopt;
    const auto* feed = static_cast<const char*>(std::memchr(rest.data(), '\n', rest.size()));
    const std::size_t length = feed ? static_cast<std::size_t>(feed - rest.data()) : rest.size();
    const std::string_view line = rest.substr(0, length);
    rest.remove_prefix(feed ? length + 1 : length);
    return checked_line(line);
  }
  std::size_t searched = begin_;
  for (;;) {
    const auto* feed =
        static_cast<const char*>(std::memchr(buffer_.data() + searched, '\n', end_ - searched));
    if (feed) {
      const auto length = static_cast<std::size_t>(feed - (buffer_.data() + begin_));
      const std::string_view line(buffer_.data() + begin_, length);
      begin_ += length + 1;
      return checked_line(line);
    }
    // Bytes left behind the last line feed still form a line.
    if (at_end_) {
      if (begin_ == end_) return std::nullopt;
      const std::string_view line(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return checked_line(line);
    }
    // Taken before refill() changes both offsets; the next search starts behind these bytes
    // instead of scanning them again.
    const std::size_t unread = end_ - begin_;
    auto more = refill();
    if (!more) return std::unexpected(more.error());
    // refill() moved the unread bytes to the front; they hold no line feed.
    searched = unread;
  }
}

std::expected<void, ObjLoadError> LineReader::refill() {
  // This move overwrites the bytes of lines already handed out, which is why a view lasts only
  // until the next call.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A line longer than the buffer grows it, up to the longest line there may be.
  if (end_ == buffer_.size()) {
    // The buffer is now one unfinished line. Doubling takes it from 2^16 bytes to 2^26, exactly
    // kMaxLineBytes, where it stops.
    if (end_ >= kMaxLineBytes) return std::unexpected(ObjLoadError::LineTooLong);
    buffer_.resize(buffer_.size() * 2);
  }
  const std::size_t room = buffer_.size() - end_;
  auto count = source_.read(std::span<char>(buffer_.data() + end_, room));
  // A source that reports more than it was offered would push end_ past the buffer.
  if (!count || *count > room) return std::unexpected(ObjLoadError::ReadError);
  // There is always room here, so a count of zero can only mean the end.
  if (*count == 0) at_end_ = true;
  end_ += *count;
  return {};
}

}  // namespace obj
