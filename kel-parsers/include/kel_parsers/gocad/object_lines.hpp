// Where the text of a GOCAD object was cut off: its lines counted as they are read, and the error
// for an object whose END line never came.
#pragma once

#include <cstdint>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gocad/file_type.hpp"

namespace kel_parsers::gocad {

// Counts the lines of the bytes handed to it, in reading order.
class LineCount {
 public:
  void add(std::string_view bytes);
  // The number of the line the last byte belongs to; 0 before any byte.
  std::uint64_t last_line() const { return line_ends_ + (open_line_ ? 1 : 0); }

 private:
  std::uint64_t line_ends_ = 0;
  bool open_line_ = false;
};

// A file that ends inside an object is cut off, not complete: the error names the object and the
// last line read. `lines_from_object` says the lines were counted from the object's type line (a
// byte range was given) rather than from the start of the file.
kel_geometry::ErrorReport unterminated_object(GocadFileType type, std::string_view name,
                                              std::uint64_t last_line, bool lines_from_object);

}  // namespace kel_parsers::gocad
