// The calling thread's watch over what the library switches refused.
#include "kel_parsers/confinement/refused_access.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::confinement {
namespace {
thread_local RefusedAccessWatch* innermost_refused_access_watch = nullptr;
}  // namespace

RefusedAccessWatch::RefusedAccessWatch() noexcept : outer_(innermost_refused_access_watch) {
  innermost_refused_access_watch = this;
}

RefusedAccessWatch::~RefusedAccessWatch() {
  innermost_refused_access_watch = outer_;
}

kel_geometry::ErrorReport refused_access_error(std::string_view naming,
                                               const RefusedAccess& refused,
                                               std::source_location where) {
  const std::string name = utf8_lossy(refused.name);
  return kel_geometry::ErrorReport::message(
      refused.kind == RefusedAccess::Kind::File
          ? fmt::format("{} names the file {}, which is not read", naming, name)
          : fmt::format("{} names the address {}, which is not fetched", naming, name),
      where);
}

void note_refused_access(RefusedAccess::Kind kind, std::string_view name) noexcept {
  RefusedAccessWatch* watch = innermost_refused_access_watch;
  if (watch == nullptr) return;
  const auto same = [&](const RefusedAccess& noted) {
    return noted.kind == kind && noted.name == name;
  };
  try {
    if (std::ranges::none_of(watch->refused_, same)) {
      watch->refused_.push_back({kind, std::string(name)});
    }
  } catch (...) {
    // Out of memory: the refusal itself stands, only its mention is lost.
  }
}

}  // namespace kel_parsers::confinement
