// Reads through the reader's buffered file on behalf of the OBJ loader.
#include "loader_source.hpp"

#include <system_error>

namespace kel_parsers::obj {

std::expected<std::size_t, std::error_code> LoaderSource::read(std::span<char> buffer) {
  auto count = inner_.read(std::as_writable_bytes(buffer));
  if (count) return *count;
  failure_.emplace(std::move(count.error()));
  return std::unexpected(std::make_error_code(std::errc::io_error));
}

}  // namespace kel_parsers::obj
