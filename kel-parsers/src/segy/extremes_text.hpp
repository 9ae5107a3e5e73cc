// How the traces show a survey's first and last line numbers, if it has any: "None" or
// "Some((first, last))".
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace kel_parsers::segy {

inline std::string extremes_debug_text(
    const std::optional<std::pair<std::size_t, std::size_t>>& pair) {
  if (!pair) return "None";
  return fmt::format("Some(({}, {}))", pair->first, pair->second);
}

}  // namespace kel_parsers::segy
