// Node-flag words travel as big-endian bytes, exactly as the grid files store them.
#include "kel_geometry/node_flags.hpp"

#include "kel_helper/tracing.hpp"

namespace kel_geometry {

// Collects node flags as raw bytes and converts between big-endian bytes and 32-bit words. The
// element size set here is fixed before any data is pushed, and zero is refused because
// node_flag_count divides by it.
std::expected<NodeFlags, ErrorReport> new_node_flags(std::uint64_t flag_esize) {
  if (flag_esize == 0) return std::unexpected(ErrorReport(geometry_errors::InvalidRegionFlags{}));
  return NodeFlags(flag_esize);
}

std::expected<void, ErrorReport> push_node_flag_data(NodeFlags& flags,
                                                     std::span<const std::uint8_t> element) {
  // Takes exactly one element per call, unlike push_region_flag_data, so the byte count stays a
  // multiple of the element size.
  if (element.size() != flags.flag_esize_) {
    return std::unexpected(ErrorReport(geometry_errors::InvalidRegionFlags{}));
  }
  flags.flag_data_.insert(flags.flag_data_.end(), element.begin(), element.end());
  return {};
}

std::uint64_t node_flag_count(const NodeFlags& flags) {
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, "kel_geometry::s_grids::node_flags",
                             "self.flag_data.len()={}, self.flag_esize={}",
                             flags.flag_data().size(), flags.flag_esize());
  return flags.flag_data().size() / flags.flag_esize();
}

std::vector<std::uint32_t> words_from_be_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> words;
  words.reserve(bytes.size() / 4);
  // Only whole groups of four are read: 10 bytes give two words and the last 2 bytes are dropped.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    words.push_back(std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                    std::uint32_t{bytes[i + 2]} << 8 | std::uint32_t{bytes[i + 3]});
  }
  return words;
}

// The highest byte goes first, so 258 becomes 0, 0, 1, 2, and words_from_be_bytes turns that back
// into 258. Each cast keeps the low 8 bits of the shifted word.
std::vector<std::uint8_t> words_to_bytes(std::span<const std::uint32_t> words) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (const std::uint32_t word : words) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 24));
    bytes.push_back(static_cast<std::uint8_t>(word >> 16));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word));
  }
  return bytes;
}

}  // namespace kel_geometry
