// The library's own words for a call that failed, as the import reports them.
#pragma once

#include <string>
#include <string_view>

namespace kel_parsers::resqml::hdf5_reader {

// The failing call's own description followed by the innermost cause, as the library recorded
// them (or `fallback` when it recorded none); called right after the failing call. Clears the
// library's error stack.
[[nodiscard]] std::string library_error(std::string_view fallback);

}  // namespace kel_parsers::resqml::hdf5_reader
