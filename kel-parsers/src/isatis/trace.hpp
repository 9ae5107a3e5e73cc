// The tracing target of the Isatis reader.
#pragma once

#include <string_view>

namespace kel_parsers::isatis {

inline constexpr std::string_view trace_target = "kel_parsers::isatis";

}  // namespace kel_parsers::isatis
