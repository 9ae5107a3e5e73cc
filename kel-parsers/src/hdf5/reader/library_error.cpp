// The library's error stack, outermost and innermost entries.
#include "library_error.hpp"

#include <hdf5.h>

#include <vector>

namespace kel_parsers::resqml::hdf5_reader {
namespace {

// Copies each description, since the entries belong to the library's stack, and skips missing or
// empty ones, so no text collected is blank.
herr_t collect_description(unsigned, const H5E_error2_t* entry, void* texts) {
  auto& collected = *static_cast<std::vector<std::string>*>(texts);
  if (entry->desc != nullptr && *entry->desc != '\0') collected.emplace_back(entry->desc);
  // Zero lets the walk go on; another value would end it before the innermost entry.
  return 0;
}

}  // namespace

std::string library_error(std::string_view fallback) {
  std::vector<std::string> texts;
  // Downward starts at the call the program made, so the front is outermost and the back
  // innermost.
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, &collect_description, &texts);
  H5Eclear2(H5E_DEFAULT);
  if (texts.empty()) return std::string(fallback);
  // Equal ends are given once: "a", "b", "a" yields "a", while "a", "b", "c" yields "a: c".
  if (texts.size() == 1 || texts.front() == texts.back()) return texts.front();
  return texts.front() + ": " + texts.back();
}

}  // namespace kel_parsers::resqml::hdf5_reader
