// An STL file streamed to the Kel test server over TLS arrives as the surface read in memory.
#include <gtest/gtest.h>

#include <fstream>

#include "kel_parsers/stl/stl.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "reader_upload.hpp"
#include "stl_files.hpp"

namespace kel_parsers::stl {
namespace {

TEST(StlUpload, ManyFacetsArriveInSeveralBatches) {
  // A strip of 5,000 facets over 5,002 vertices: more than one batch of each.
  std::vector<Facet> strip;
  for (int i = 0; i < 5000; ++i) {
    const auto x = static_cast<float>(i / 2);
    strip.push_back(
        {{0, 0, 1}, {{{x, static_cast<float>(i % 2), 0}, {x + 1, 0, 1}, {x, 1, 0.5F}}}});
  }
  auto folder = kel_testing::TemporaryDirectory::create("stl-upload");
  ASSERT_TRUE(folder.has_value());
  std::ofstream(folder->path() / "strip.stl", std::ios::binary) << testing::binary_stl(strip);

  auto in_memory = parse_file(folder->path(), "strip.stl", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const auto feature = kel_parsers::testing::stream_to_test_server([&](auto target) {
    return parse_file(folder->path(), "strip.stl", std::nullopt, std::move(target));
  });
  kel_parsers::testing::expect_same_tin(*in_memory, feature);
  kel_parsers::testing::expect_triangles_before_points(feature);
  ASSERT_EQ(feature.parts.size(), 1u);
  EXPECT_GT(feature.parts[0].primitive_batches, 1u);
}

}  // namespace
}  // namespace kel_parsers::stl
