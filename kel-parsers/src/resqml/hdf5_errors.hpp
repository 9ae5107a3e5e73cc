// The errors of HDF5 reads: the library's own words, or the reader's refusal of what a file holds.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// The failing call's own description followed by the innermost cause, as the library recorded
// them (or `fallback` when it recorded none); called right after the failing call, still under
// the HDF5 lock. Clears the library's error stack.
[[nodiscard]] kel_geometry::ErrorReport library_error(
    std::string_view fallback, std::source_location where = std::source_location::current());

// What the reader refuses to read, in its own words.
[[nodiscard]] kel_geometry::ErrorReport refusal(
    std::string message, std::source_location where = std::source_location::current());

}  // namespace kel_parsers::resqml::detail
