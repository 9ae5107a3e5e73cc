// Lookup of methods by the names that scenario files and request paths use.
#include "kel_testing/methods.hpp"

#include <fmt/format.h>

namespace kel_testing {

std::optional<Method> method_from_name(std::string_view text) {
  for (const auto& info : kMethods) {
    if (text == info.name || text == fmt::format("/{}/{}", info.service, info.name)) {
      return info.method;
    }
  }
  return std::nullopt;
}

}  // namespace kel_testing
