// Display and debug texts of the loader's error, taken from the loader itself.
#include "kel_parsers/obj/loader_error.hpp"

namespace kel_parsers::obj {

std::string display_text(const ObjLoaderError& error) {
  return std::string(::obj::display_text(error.error));
}

std::string debug_text(const ObjLoaderError& error) {
  return std::string(::obj::debug_name(error.error));
}

kel_geometry::ErrorReport loader_error_report(::obj::ObjLoadError error,
                                              std::source_location where) {
  return kel_geometry::ErrorReport::wrap(ObjLoaderError{error}, where);
}

}  // namespace kel_parsers::obj
