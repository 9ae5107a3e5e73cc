// What the libraries under the readers were refused while a file was opened: a file outside the
// data they may read, or an address they tried to fetch.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"

namespace kel_parsers::confinement {

struct RefusedAccess {
  enum class Kind : std::uint8_t { File, Address };
  Kind kind = Kind::File;
  // The name as the library asked for it: a path, or a URL.
  std::string name;
  bool operator==(const RefusedAccess&) const = default;
};

// Collects the refusals of the calling thread while it lives. A library refused a file or an
// address only because a file's content named it, and the reference system or side file it would
// have given is then missing; the reader that opened the file tells the user which name it was
// instead of going on without it. The innermost watch of a thread collects; others see nothing
// until it ends.
class RefusedAccessWatch {
 public:
  RefusedAccessWatch() noexcept;
  ~RefusedAccessWatch();
  RefusedAccessWatch(const RefusedAccessWatch&) = delete;
  RefusedAccessWatch& operator=(const RefusedAccessWatch&) = delete;

  // Each refused name once, in the order of its first refusal.
  [[nodiscard]] const std::vector<RefusedAccess>& refused() const { return refused_; }

 private:
  friend void note_refused_access(RefusedAccess::Kind kind, std::string_view name) noexcept;
  RefusedAccessWatch* outer_ = nullptr;
  std::vector<RefusedAccess> refused_;
};

// The refusal of a file whose content named what was `refused`, by `naming` (who named it, e.g.
// "the `crs` of x.geojson"): "<naming> names the file /elsewhere/init, which is not read" or
// "<naming> names the address http://host/x, which is not fetched".
[[nodiscard]] kel_geometry::ErrorReport refused_access_error(
    std::string_view naming, const RefusedAccess& refused,
    std::source_location where = std::source_location::current());

// Called by a switch that refused `name`: notes it in the calling thread's watch, if there is one.
// Safe to call from a library's callback: it never throws.
void note_refused_access(RefusedAccess::Kind kind, std::string_view name) noexcept;

}  // namespace kel_parsers::confinement
