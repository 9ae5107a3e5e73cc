// Writing trace events to standard error.
#include "quenby/shell/stderr_log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "kel_helper/tracing.hpp"

namespace quenby {

void log_to_standard_error() {
  using kel_helper::tracing::Event;
  using kel_helper::tracing::Level;
  kel_helper::tracing::set_recorder([](const Event& event) {
    if (event.level < Level::warn) return;
    // One write a line, so that lines of several threads do not interleave.
    const std::string line = fmt::format(
        "{} {}: {}\n", kel_helper::tracing::level_name(event.level), event.target, event.message);
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
}

}  // namespace quenby
