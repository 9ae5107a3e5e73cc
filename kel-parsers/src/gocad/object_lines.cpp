// Line counts and the error for a GOCAD object without its END line.
#include "kel_parsers/gocad/object_lines.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gocad {

// Counts line ends across successive chunks of input and words the error for an object whose END
// line never came.
void LineCount::add(std::string_view bytes) {
  // An empty chunk must leave open_line_ as it was, and back() on it would be undefined.
  if (bytes.empty()) return;
  line_ends_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  open_line_ = bytes.back() != '\n';
}

kel_geometry::ErrorReport unterminated_object(GocadFileType type, std::string_view name,
                                              std::uint64_t last_line, bool lines_from_object) {
  // An unnamed object is described by its type alone; bytes of a name that are not UTF-8 are
  // replaced for the message.
  const std::string object = name.empty()
                                 ? fmt::format("GOCAD {}", name_of(type))
                                 : fmt::format("GOCAD {} \"{}\"", name_of(type), utf8_lossy(name));
  return kel_geometry::ErrorReport::message(
      fmt::format("{} has no END line: the input ends in line {}{}.", object, last_line,
                  lines_from_object ? " of the object" : ""));
}

}  // namespace kel_parsers::gocad
