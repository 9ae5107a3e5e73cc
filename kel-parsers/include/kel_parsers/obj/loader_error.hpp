// The OBJ loader's error as the readers report it.
#pragma once

#include <source_location>
#include <string>

#include "kel_geometry/error.hpp"
#include "obj/load_error.hpp"

namespace kel_parsers::obj {

// Carries the loader's case so callers can tell which one it was; it reads as the loader's own
// display text, e.g. "open file failed".
struct ObjLoaderError {
  ::obj::ObjLoadError error = ::obj::ObjLoadError::GenericFailure;
  bool operator==(const ObjLoaderError&) const = default;
};

std::string display_text(const ObjLoaderError& error);
// The case name, e.g. "FaceVertexOutOfBounds".
std::string debug_text(const ObjLoaderError& error);

[[nodiscard]] kel_geometry::ErrorReport loader_error_report(
    ::obj::ObjLoadError error, std::source_location where = std::source_location::current());

}  // namespace kel_parsers::obj
