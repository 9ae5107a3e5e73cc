// Texts of operating-system errors.
#include "kel_parsers/lib/io_error.hpp"

#include <fmt/format.h>

#include <system_error>

namespace kel_parsers {

// Wraps an errno value in an error report and words it as the system's message plus the number, as
// in "No such file or directory (os error 2)".
std::string display_text(const IoError& error) {
  return fmt::format("{} (os error {})", std::generic_category().message(error.code), error.code);
}

kel_geometry::ErrorReport io_error_report(int code, std::source_location where) {
  return kel_geometry::ErrorReport::wrap(IoError{code}, where);
}

}  // namespace kel_parsers
