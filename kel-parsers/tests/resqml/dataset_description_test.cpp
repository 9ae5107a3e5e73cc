// The reader process is untrusted: a description of a dataset that does not hold together is
// none, whatever the reader sends.
#include "dataset_description.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kel_parsers::resqml::detail {
namespace {

using namespace hdf5_reader;

// A 4 x 6 array of 4-byte little-endian integers in 2 x 3 chunks, one deflate filter.
struct Reply {
  // The fields depend on each other: 24 elements are 4 x 6, and rank 2 is the length of both shape
  // and chunk. A test that changes one must change the others too, unless the mismatch is its
  // purpose.
  DatasetHead head{.element_count = 24,
                   .type = {.type_class = TypeClass::integer,
                            .order = ByteOrder::little,
                            .size = 4,
                            .is_signed = 1,
                            .precision = 32},
                   .layout = Layout::chunked,
                   .rank = 2,
                   .filter_count = 1};
  std::vector<std::uint64_t> shape{4, 6};
  std::vector<std::uint64_t> chunk{2, 3};
  // The counts describe the members below: one parameter, and the 7 letters of "deflate" without a
  // terminator.
  FilterHead filter{.id = 1, .parameter_count = 1, .name_bytes = 7};
  std::vector<std::uint32_t> parameters{6};
  std::string name = "deflate";
  std::size_t extra_bytes = 0;

  // Lays the parts end to end without padding: the head, the shape, the chunk, then for each
  // filter its head, parameters and name.
  std::vector<std::byte> body() const {
    std::vector<std::byte> bytes;
    const auto put = [&bytes](const void* from, std::size_t size) {
      const auto* first = static_cast<const std::byte*>(from);
      bytes.insert(bytes.end(), first, first + size);
    };
    put(&head, sizeof head);
    put(shape.data(), shape.size() * sizeof(std::uint64_t));
    put(chunk.data(), chunk.size() * sizeof(std::uint64_t));
    // The one filter is repeated as often as the head says, so a changed filter_count still gives
    // a body of matching length.
    for (std::uint32_t n = 0; n < head.filter_count; ++n) {
      put(&filter, sizeof filter);
      put(parameters.data(), parameters.size() * sizeof(std::uint32_t));
      put(name.data(), name.size());
    }
    // Appends zero bytes after the last filter, none by default.
    bytes.resize(bytes.size() + extra_bytes);
    return bytes;
  }
};

TEST(DatasetDescription, AReplyThatDoesNotHoldTogetherIsNone) {
  // The undamaged reply has to be accepted first; otherwise the refusals below would say nothing
  // about the damages.
  const auto sound = describe_dataset(Reply{}.body());
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->shape, (std::vector<std::uint64_t>{4, 6}));
  EXPECT_EQ(sound->chunk_shape, (std::vector<std::uint64_t>{2, 3}));
  ASSERT_EQ(sound->filters.size(), 1u);
  EXPECT_EQ(sound->filters[0].name, "deflate");

  // Each damage breaks one rule. A name_bytes of 8, for example, asks for one byte more than the 7
  // that end the body.
  const std::vector<std::pair<const char*, std::function<void(Reply&)>>> damages = {
      {"a chunk dimension of zero", [](Reply& r) { r.chunk[1] = 0; }},
      {"an element count the shape does not give", [](Reply& r) { r.head.element_count = 25; }},
      {"a byte left over", [](Reply& r) { r.extra_bytes = 1; }},
      {"a filter name longer than the body", [](Reply& r) { r.filter.name_bytes = 8; }},
      // Each whole, but for its count.
      {"more filters than the protocol allows",
       [](Reply& r) { r.head.filter_count = kMostFilters + 1; }},
      {"a rank beyond the protocol's",
       [](Reply& r) {
         // Shape and chunk grow with the rank, and a product of ones is 1, so the rank is the only
         // thing out of bounds.
         r.head.rank = kMostRank + 1;
         r.head.element_count = 1;
         r.shape.assign(r.head.rank, 1);
         r.chunk.assign(r.head.rank, 1);
       }},
      {"more bytes than a 64-bit count holds",
       [](Reply& r) {
         // 2^31 x 2^31 is 2^62 elements, which a 64-bit count holds, but at 4 bytes each they take
         // 2^64 bytes, one more than its largest value.
         r.shape = {std::uint64_t{1} << 31, std::uint64_t{1} << 31};
         r.head.element_count = std::uint64_t{1} << 62;
       }},
  };
  // The protocol's largest, whole.
  Reply most;
  // Together with the cases one above each limit, this shows that the limits themselves are
  // allowed.
  most.head.filter_count = kMostFilters;
  most.head.rank = kMostRank;
  most.head.element_count = 1;
  most.shape.assign(kMostRank, 1);
  most.chunk.assign(kMostRank, 1);
  EXPECT_TRUE(describe_dataset(most.body()));
  for (const auto& [what, damage] : damages) {
    // A new reply for each case, so that one damage can't hide behind another.
    Reply reply;
    damage(reply);
    EXPECT_FALSE(describe_dataset(reply.body())) << what;
  }
}

}  // namespace
}  // namespace kel_parsers::resqml::detail
