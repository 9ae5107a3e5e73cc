// Collecting the leading "#" lines of an Isatis export.
#include "kel_parsers/isatis/header_reader.hpp"

namespace kel_parsers::isatis {

std::expected<std::string, kel_geometry::ErrorReport> read_header_text(BufferedReader& reader) {
  std::string text;
  text.reserve(8);
  bool inside_line = false;
  for (;;) {
    if (inside_line) {
      auto byte = reader.next();
      if (!byte) return std::unexpected(std::move(byte.error()));
      if (!*byte) return text;
      text.push_back(**byte);
      inside_line = **byte != '\n';
      continue;
    }
    // A line's first byte is only looked at, so that the first value line stays whole.
    auto byte = reader.peek();
    if (!byte) return std::unexpected(std::move(byte.error()));
    if (!*byte || **byte != '#') return text;
    (void)reader.next();
    text.push_back('#');
    inside_line = true;
  }
}

}  // namespace kel_parsers::isatis
