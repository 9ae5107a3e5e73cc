// HDF5 errors as the package reader reports them.
#include "hdf5_errors.hpp"

#include <hdf5.h>

#include <vector>

#include "kel_parsers/resqml/read_errors.hpp"

namespace kel_parsers::resqml::detail {
namespace {

// Turns the library's error stack, or the reader's own words, into an Hdf5Error report;
// library_error walks the stack with this callback, which skips empty descriptions and returns 0
// to keep the walk going.
herr_t collect_description(unsigned, const H5E_error2_t* entry, void* texts) {
  auto& collected = *static_cast<std::vector<std::string>*>(texts);
  if (entry->desc != nullptr && *entry->desc != '\0') collected.emplace_back(entry->desc);
  return 0;
}

}  // namespace

kel_geometry::ErrorReport library_error(std::string_view fallback, std::source_location where) {
  std::vector<std::string> texts;
  // Downward runs from the failing API call to the innermost cause, so front and back are the two
  // texts wanted.
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, &collect_description, &texts);
  H5Eclear2(H5E_DEFAULT);
  std::string message;
  if (texts.empty()) {
    message = std::string(fallback);
  } else if (texts.size() == 1 || texts.front() == texts.back()) {
    message = texts.front();
  } else {
    // Texts A, B and C give "A: C"; those between are dropped.
    message = texts.front() + ": " + texts.back();
  }
  return kel_geometry::ErrorReport::wrap(Hdf5Error{std::move(message)}, where);
}

kel_geometry::ErrorReport refusal(std::string message, std::source_location where) {
  return kel_geometry::ErrorReport::wrap(Hdf5Error{std::move(message)}, where);
}

}  // namespace kel_parsers::resqml::detail
