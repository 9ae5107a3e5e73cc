// The reply's parts in the order the protocol gives them, each bounded before it is taken.
#include "dataset_description.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace kel_parsers::resqml::detail {
namespace {

using namespace hdf5_reader;

// The product of `lengths`, none where it overflows.
std::optional<std::uint64_t> product(std::span<const std::uint64_t> lengths) {
  std::uint64_t result = 1;
  for (const std::uint64_t length : lengths) {
    // The division asks whether the next product would pass 64 bits before it is made, since
    // unsigned overflow would wrap silently. A zero length cannot overflow and must not be divided
    // by.
    if (length != 0 && result > std::numeric_limits<std::uint64_t>::max() / length) {
      return std::nullopt;
    }
    result *= length;
  }
  return result;
}

// Appends the filters in the order the reply lists them. On failure the description keeps those
// already added, so the caller must drop it, as describe_dataset does.
bool take_filters(BodyReader& reader, std::uint32_t count, DatasetDescription& description) {
  for (std::uint32_t n = 0; n < count; ++n) {
    // Both counts are bounded before either is used to take anything from the body.
    const auto head = reader.take<FilterHead>();
    if (!head || head->parameter_count > kMostFilterParameters ||
        head->name_bytes > kMostFilterNameBytes) {
      return false;
    }
    const auto parameters = reader.take_all<std::uint32_t>(head->parameter_count);
    const auto name = reader.take_bytes(head->name_bytes);
    if (!parameters || !name) return false;
    description.filters.push_back(
        {head->id, std::vector<unsigned>(parameters->begin(), parameters->end()),
         std::string(reinterpret_cast<const char*>(name->data()), name->size()),
         (head->flags & kOptionalFilter) != 0});
  }
  return true;
}

}  // namespace

std::optional<DatasetDescription> describe_dataset(std::span<const std::byte> body) {
  BodyReader reader(body);
  const auto head = reader.take<DatasetHead>();
  if (!head || head->rank > kMostRank || head->filter_count > kMostFilters) return std::nullopt;
  // The layout comes from the reply's raw bytes, so it can hold a value that names no enumerator.
  if (head->layout != Layout::compact && head->layout != Layout::contiguous &&
      head->layout != Layout::chunked) {
    return std::nullopt;
  }
  DatasetDescription description;
  description.handle = head->handle;
  description.element_count = head->element_count;
  description.type = head->type;
  description.layout = head->layout;
  description.edge_chunks_unfiltered = (head->chunk_options & kEdgeChunksUnfiltered) != 0;
  description.data_address = head->data_address;
  description.data_bytes = head->data_bytes;

  auto shape = reader.take_all<std::uint64_t>(head->rank);
  if (!shape) return std::nullopt;
  description.shape = std::move(*shape);
  // A scalar holds one element, and a dataspace without any none.
  const auto count = product(description.shape);
  // The empty product is 1, so an empty shape is tested by itself to admit a count of 0 as well.
  // Otherwise {3, 4} must come with 12, and an overflowed product equals no count.
  if (description.shape.empty() ? head->element_count > 1 : count != head->element_count) {
    return std::nullopt;
  }
  // Every read multiplies the elements by their size.
  const std::uint64_t element_bytes = head->type.size;
  // Only the overflow matters here: 2^61 elements of 8 bytes make 2^64 and are refused.
  if (!product(std::array{head->element_count, element_bytes})) return std::nullopt;
  if (head->layout == Layout::chunked) {
    // Chunk lengths are taken for this layout alone; taking them for another would shift the parts
    // that follow.
    auto chunk = reader.take_all<std::uint64_t>(head->rank);
    // A chunk without extent holds nothing and would make every chunk index a division by zero.
    if (!chunk || head->rank == 0 || std::ranges::find(*chunk, 0u) != chunk->end()) {
      return std::nullopt;
    }
    description.chunk_shape = std::move(*chunk);
  }
  if (!take_filters(reader, head->filter_count, description)) return std::nullopt;
  if (head->fill_bytes != 0 &&
      (head->fill_bytes != element_bytes || element_bytes > kMostElementBytes)) {
    return std::nullopt;
  }
  const auto fill = reader.take_bytes(head->fill_bytes);
  if (!fill) return std::nullopt;
  description.fill.assign(fill->begin(), fill->end());
  // Having no compact bytes is accepted for every layout. Otherwise they must be exactly the
  // elements' bytes: 10 elements of 8 bytes need 80.
  if (head->compact_bytes != 0 &&
      (head->layout != Layout::compact || head->compact_bytes > kMostCompactBytes ||
       element_bytes == 0 || head->element_count > kMostCompactBytes ||
       head->compact_bytes != head->element_count * element_bytes)) {
    return std::nullopt;
  }
  const auto compact = reader.take_bytes(head->compact_bytes);
  // Bytes left after the last part mean the reply was not laid out as it was read here, so it is
  // refused whole.
  if (!compact || !reader.finished()) return std::nullopt;
  description.compact.assign(compact->begin(), compact->end());
  return description;
}

}  // namespace kel_parsers::resqml::detail
