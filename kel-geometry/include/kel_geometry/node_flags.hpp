// Fixed-size flag words of the nodes of a stratigraphic grid.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kel_geometry/error.hpp"

namespace kel_geometry {

class NodeFlags {
 public:
  std::uint64_t flag_esize() const { return flag_esize_; }
  const std::vector<std::uint8_t>& flag_data() const { return flag_data_; }
  bool operator==(const NodeFlags&) const = default;

 private:
  friend std::expected<NodeFlags, ErrorReport> new_node_flags(std::uint64_t);
  friend std::expected<void, ErrorReport> push_node_flag_data(NodeFlags&,
                                                              std::span<const std::uint8_t>);
  explicit NodeFlags(std::uint64_t esize) : flag_esize_(esize) {}

  std::uint64_t flag_esize_;
  std::vector<std::uint8_t> flag_data_;
};

// A stratigraphic grid's node flags have four-byte elements.
inline constexpr std::uint64_t node_flag_element_size = 4;

// An element size of 0 is refused (InvalidRegionFlags).
[[nodiscard]] std::expected<NodeFlags, ErrorReport> new_node_flags(std::uint64_t flag_esize);
// Exactly one element per call; any other length is InvalidRegionFlags and changes nothing.
[[nodiscard]] std::expected<void, ErrorReport> push_node_flag_data(
    NodeFlags& flags, std::span<const std::uint8_t> element);
// Whole elements held; emits a debug event with the byte length and element size.
std::uint64_t node_flag_count(const NodeFlags& flags);

// Big-endian 32-bit words; a tail of one to three bytes is dropped.
std::vector<std::uint32_t> words_from_be_bytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> words_to_bytes(std::span<const std::uint32_t> words);

}  // namespace kel_geometry
