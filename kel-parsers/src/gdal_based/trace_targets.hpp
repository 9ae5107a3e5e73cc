// The tracing targets of the GDAL readers: the readers' own and the profiles' placement.
#pragma once

#include <string_view>

namespace kel_parsers::gdal_based {

inline constexpr std::string_view reader_trace_target = "kel_parsers::gdal_based";
inline constexpr std::string_view profiles_trace_target = "kel_parsers::gdal_based::profiles";

}  // namespace kel_parsers::gdal_based
