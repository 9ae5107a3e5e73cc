// An operating-system error of a read, seek or open, as readers report it.
#pragma once

#include <string>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

struct IoError {
  int code = 0;  // errno value
  bool operator==(const IoError&) const = default;
};

// The system's text with the code, e.g. "No such file or directory (os error 2)".
std::string display_text(const IoError& error);

[[nodiscard]] kel_geometry::ErrorReport io_error_report(
    int code, std::source_location where = std::source_location::current());

}  // namespace kel_parsers
