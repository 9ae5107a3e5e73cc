// The tracing target of the GOCAD reader.
#pragma once

#include <string_view>

namespace kel_parsers::gocad {

inline constexpr std::string_view trace_target = "kel_parsers::gocad";

}  // namespace kel_parsers::gocad
