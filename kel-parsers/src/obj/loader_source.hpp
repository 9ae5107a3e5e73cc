// The readers' byte sources as the OBJ loader reads them.
#pragma once

#include <optional>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/byte_source.hpp"
#include "obj/byte_source.hpp"

namespace kel_parsers::obj {

// The loader only knows that a read failed; the reader's own report of the failure is kept here
// so that it can be traced.
class LoaderSource final : public ::obj::ByteSource {
 public:
  explicit LoaderSource(kel_parsers::ByteSource& inner) : inner_(inner) {}

  std::expected<std::size_t, std::error_code> read(std::span<char> buffer) override;

  [[nodiscard]] const std::optional<kel_geometry::ErrorReport>& failure() const { return failure_; }

 private:
  kel_parsers::ByteSource& inner_;
  std::optional<kel_geometry::ErrorReport> failure_;
};

}  // namespace kel_parsers::obj
