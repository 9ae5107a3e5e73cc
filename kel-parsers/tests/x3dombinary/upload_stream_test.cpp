// An X3DOM binary set streamed to the Kel test server over TLS arrives as the surface read in
// memory.
#include <gtest/gtest.h>

#include "kel_parsers/x3dombinary/x3dombinary.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "reader_upload.hpp"
#include "set_files.hpp"

namespace kel_parsers::x3dombinary {
namespace {

TEST(X3domUpload, OneVertexMoreThanABatchArrivesWhole) {
  // 4,097 vertices: one point batch goes out during the pass, the last point at the finish.
  std::vector<float> coordinates;
  std::vector<std::uint32_t> indexes;
  for (std::uint32_t i = 0; i < 4097; ++i) {
    coordinates.insert(coordinates.end(), {static_cast<float>(i), static_cast<float>(i % 3), 1.5F});
    if (i >= 2) indexes.insert(indexes.end(), {i - 2, i - 1, i});
  }
  auto folder = kel_testing::TemporaryDirectory::create("x3d-upload");
  ASSERT_TRUE(folder.has_value());
  testing::write_file(folder->path() / "mesh.coord", testing::floats(coordinates));
  testing::write_file(folder->path() / "mesh.indexes", testing::words(indexes));

  auto in_memory = parse_file(folder->path(), "mesh.coord", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const auto feature = kel_parsers::testing::stream_to_test_server([&](auto target) {
    return parse_file(folder->path(), "mesh.coord", std::nullopt, std::move(target));
  });
  kel_parsers::testing::expect_same_tin(*in_memory, feature);
  ASSERT_EQ(feature.parts.size(), 1u);
  EXPECT_EQ(feature.parts[0].point_batches, 2u);
}

}  // namespace
}  // namespace kel_parsers::x3dombinary
