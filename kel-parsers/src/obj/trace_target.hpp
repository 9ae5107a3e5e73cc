// Where the OBJ reader's trace events are filed.
#pragma once

#include <string_view>

namespace kel_parsers::obj {

inline constexpr std::string_view kTraceTarget = "kel_parsers::obj";

}  // namespace kel_parsers::obj
