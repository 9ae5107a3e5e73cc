// Reading runs of bytes that follow one another through one larger read.
#include "segy/read_window.hpp"

#include <algorithm>

namespace segy {

SegyResult<void> ReadWindow::move_to(std::uint64_t offset, std::size_t length) {
  const std::uint64_t available = source_->size() > offset ? source_->size() - offset : 0;
  const auto wanted = static_cast<std::size_t>(
      std::max<std::uint64_t>(length, std::min<std::uint64_t>(size_, available)));
  const auto bytes = source_->read(offset, wanted, scratch_);
  if (!bytes) return std::unexpected(SegyError(errors::StdIoError{bytes.error()}));
  window_ = *bytes;
  start_ = offset;
  return {};
}

}  // namespace segy
