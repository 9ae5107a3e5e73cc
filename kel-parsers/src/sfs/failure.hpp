// How the SFS grammars fail: with an error report of one message.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers::sfs {

inline std::unexpected<kel_geometry::ErrorReport> fail(std::string_view message) {
  return std::unexpected(kel_geometry::ErrorReport::message(std::string(message)));
}

}  // namespace kel_parsers::sfs
