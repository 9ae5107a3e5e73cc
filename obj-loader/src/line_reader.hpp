// Splits a byte source into lines for the OBJ and MTL grammars, which want them UTF-8.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "obj/byte_source.hpp"
#include "obj/load_error.hpp"
#include "text.hpp"

namespace obj {

// Far beyond any real statement (a face of a million corners is a few megabytes), and small
// enough that a file of one endless line cannot make the reader hold much of it.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

class LineReader {
 public:
  explicit LineReader(ByteSource& source);

  // The next line without its line feed and one carriage return before it; nullopt at the
  // end. A failing source gives ReadError, a line of kMaxLineBytes or more LineTooLong. The
  // view stays valid until the next call.
  [[nodiscard]] std::expected<std::optional<std::string_view>, ObjLoadError> next();

 private:
  // Moves the unread bytes to the front and reads more behind them.
  [[nodiscard]] std::expected<void, ObjLoadError> refill();

  ByteSource& source_;
  std::optional<std::string_view> whole_;  // the source's bytes when they are in memory
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread byte of buffer_
  std::size_t end_ = 0;    // end of the bytes read into buffer_
  bool at_end_ = false;
};

// Hands every line of the source to the grammar's statement(line), stopping at the first error
// of either. A line that is not UTF-8 is a ReadError unless the grammar's takes_any_bytes(line)
// accepts it.
template <typename Grammar>
[[nodiscard]] std::expected<void, ObjLoadError> read_statements(ByteSource& source,
                                                                Grammar& grammar) {
  LineReader lines(source);
  for (;;) {
    auto line = lines.next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return {};
    if (!text::is_valid_utf8(**line) && !Grammar::takes_any_bytes(**line)) {
      return std::unexpected(ObjLoadError::ReadError);
    }
    if (auto done = grammar.statement(**line); !done) return std::unexpected(done.error());
  }
}

}  // namespace obj
