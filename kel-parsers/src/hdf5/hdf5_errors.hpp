// The errors of HDF5 reads: the library's own words as the reader process gave them, or the
// reader's refusal of what a file holds.
#pragma once

#include <source_location>
#include <string>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// What the reader refuses to read, in its own words, or what the library said of a file.
[[nodiscard]] kel_geometry::ErrorReport refusal(
    std::string message, std::source_location where = std::source_location::current());

}  // namespace kel_parsers::resqml::detail
