// Texts of chunk refusals.
#include "chunk_refusals.hpp"

#include <fmt/format.h>

#include "hdf5_errors.hpp"

namespace kel_parsers::resqml::detail {

// Only builds the report; the caller still has to return it as the error. `what` lands inside the
// parentheses, so it should be a short phrase, not a sentence.
kel_geometry::ErrorReport unread_settings(const std::string& path, std::string_view filter,
                                          std::string_view what) {
  return refusal(fmt::format(
      "Dataset {} is compressed with the {} filter in a form this reader does not read ({})", path,
      filter, what));
}

kel_geometry::ErrorReport chunk_too_short(const std::string& path, std::uint64_t bytes,
                                          std::string_view part, std::uint64_t needed) {
  // The arguments follow the sentence, not the parameter list: 10 bytes, part "header" and 16
  // needed read "a chunk of 10 bytes where it needs 16 for its header".
  return refusal(fmt::format("Dataset {} holds a chunk of {} bytes where it needs {} for its {}",
                             path, bytes, needed, part));
}

// `bound` is the limit that was passed, not the size the output reached.
kel_geometry::ErrorReport decompresses_past(const std::string& path, std::uint64_t bound) {
  return refusal(
      fmt::format("Dataset {} holds a compressed chunk that decompresses to more than its {} bytes",
                  path, bound));
}

// `reason` ends the message after the colon and is copied into it, so the view need only last for
// the call.
kel_geometry::ErrorReport cannot_decompress(const std::string& path, std::string_view reason) {
  return refusal(fmt::format("Dataset {} holds a compressed chunk that cannot be decompressed: {}",
                             path, reason));
}

}  // namespace kel_parsers::resqml::detail
