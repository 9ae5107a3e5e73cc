// The reader's refusals of chunks its filters cannot decode, each naming the dataset as `path`
// gives it, with its file: "/g/Points in model.h5".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// The stored settings of `filter` ask for a form of it that the reader does not decode: `what`.
[[nodiscard]] kel_geometry::ErrorReport unread_settings(const std::string& path,
                                                        std::string_view filter,
                                                        std::string_view what);

// A chunk of `bytes` where its `part` (e.g. "n-bit packed values") needs `needed`: nothing past a
// chunk's stored bytes is read.
[[nodiscard]] kel_geometry::ErrorReport chunk_too_short(const std::string& path,
                                                        std::uint64_t bytes, std::string_view part,
                                                        std::uint64_t needed);

// A compressed chunk that would decompress to more than the `bound` bytes its pipeline can take.
[[nodiscard]] kel_geometry::ErrorReport decompresses_past(const std::string& path,
                                                          std::uint64_t bound);

// A compressed chunk whose data its decoder rejects, for `reason`.
[[nodiscard]] kel_geometry::ErrorReport cannot_decompress(const std::string& path,
                                                          std::string_view reason);

}  // namespace kel_parsers::resqml::detail
