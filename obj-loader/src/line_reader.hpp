// Splits a byte source into checked UTF-8 lines for the OBJ and MTL grammars.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "obj/byte_source.hpp"
#include "obj/load_error.hpp"

namespace obj {

class LineReader {
 public:
  explicit LineReader(ByteSource& source);

  // The next line without its line feed and one carriage return before it; nullopt at the
  // end. A failing source or a line that is not UTF-8 gives ReadError. The view stays valid
  // until the next call.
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
// of either.
template <typename Grammar>
[[nodiscard]] std::expected<void, ObjLoadError> read_statements(ByteSource& source,
                                                                Grammar& grammar) {
  LineReader lines(source);
  for (;;) {
    auto line = lines.next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return {};
    if (auto done = grammar.statement(**line); !done) return std::unexpected(done.error());
  }
}

}  // namespace obj
