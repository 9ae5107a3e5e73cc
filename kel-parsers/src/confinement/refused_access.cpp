// The calling thread's watch over what the library switches refused.
#include "kel_parsers/confinement/refused_access.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::confinement {
namespace {
thread_local RefusedAccessWatch* innermost_watch = nullptr;

// The drivers whose files give their reference system in a member named `crs`, the only place in
// them that names another resource.
constexpr std::array<std::string_view, 2> kCrsMemberDrivers = {"GeoJSON", "GeoJSONSeq"};
}  // namespace

RefusedAccessWatch::RefusedAccessWatch() noexcept : outer_(innermost_watch) {
  innermost_watch = this;
}

RefusedAccessWatch::~RefusedAccessWatch() {
  innermost_watch = outer_;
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

std::string opened_file_naming(std::string_view file, std::string_view driver) {
  if (std::ranges::find(kCrsMemberDrivers, driver) == kCrsMemberDrivers.end()) {
    return std::string(file);
  }
  return fmt::format("the `crs` of {}", file);
}

std::string feature_naming(std::string_view file, std::optional<std::int64_t> feature) {
  if (!feature) return fmt::format("the `crs` of a feature of {}", file);
  return fmt::format("the `crs` of feature {} of {}", *feature, file);
}

void note_refused_access(RefusedAccess::Kind kind, std::string_view name) noexcept {
  RefusedAccessWatch* watch = innermost_watch;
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
