// A dataset as the reader process described it, taken from its reply and checked: the reader is
// untrusted, and a reply that does not hold together is no description at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chunk_filters.hpp"
#include "reader/reader_protocol.hpp"

namespace kel_parsers::resqml::detail {

struct DatasetDescription {
  std::uint64_t handle = 0;
  std::vector<std::uint64_t> shape;  // slowest first; none for a scalar
  std::uint64_t element_count = 0;
  hdf5_reader::TypeFacts type;
  hdf5_reader::Layout layout = hdf5_reader::Layout::contiguous;
  std::vector<std::uint64_t> chunk_shape;  // chunked
  std::vector<ChunkFilter> filters;        // chunked, in the order they were applied
  bool edge_chunks_unfiltered = false;
  std::vector<std::byte> fill;  // one stored element chunks never written read as; none: zeros
  std::uint64_t data_address = hdf5_reader::kNoAddress;  // contiguous
  std::uint64_t data_bytes = 0;                          // contiguous and compact: as laid out
  std::vector<std::byte> compact;                        // compact: the data, where given
};

// The description an open_dataset reply's body gives; none where it is malformed: fields missing
// or left over, counts beyond the protocol's bounds, an element count its shape does not give or
// whose bytes no 64-bit count holds, a chunk dimension of zero, a fill value or compact data that
// are not whole elements.
[[nodiscard]] std::optional<DatasetDescription> describe_dataset(std::span<const std::byte> body);

}  // namespace kel_parsers::resqml::detail
