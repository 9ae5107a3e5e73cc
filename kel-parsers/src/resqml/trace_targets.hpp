// The tracing target of the RESQML reader.
#pragma once

#include <string_view>

namespace kel_parsers::resqml {

inline constexpr std::string_view kTraceTarget = "kel_parsers::resqml";

}  // namespace kel_parsers::resqml
