// The tracing target of the window's shell.
#pragma once

#include <string_view>

namespace quenby {

inline constexpr std::string_view shell_trace_target = "quenby::shell";

}  // namespace quenby
