// SFS and SFSPLUS files streamed through the upload collection to the Kel test server over TLS
// arrive as the files describe them, as the same reader builds them in memory.
#include <gtest/gtest.h>

#include "kel_parsers/sfs/sfs.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "reader_upload.hpp"
#include "sfs_samples.hpp"
#include "uploaded_parts.hpp"

namespace kel_parsers::sfs {
namespace {

using namespace testing;

TEST(SfsUpload, LargePartsAndTheirValuesArriveInSeveralBatches) {
  auto folder = kel_testing::TemporaryDirectory::create("sfs-upload");
  ASSERT_TRUE(folder.has_value());
  // Two lines of 5,000 and 3,000 vertices: more than one batch of points and of segments.
  Sample file = join({multipoint(line_points(3, 0), true),
                      multilinestring({line_points(5000, 1), line_points(3000, 2)}, false)});
  SideColumn depth{"depth", "float", {}, kel_geometry::NumericColumn<double>{}};
  SideColumn seen{"seen", "bool", {}, kel_geometry::OptionalColumn<bool>{}};
  auto& depths = std::get<kel_geometry::NumericColumn<double>>(depth.values);
  auto& flags = std::get<kel_geometry::OptionalColumn<bool>>(seen.values);
  for (int i = 0; i < 8000; ++i) {
    depth.fields.push_back(i % 10 == 0 ? "" : fmt::format("{}", i * 0.5));
    depths.values.push_back(i % 10 == 0 ? 0.0 : i * 0.5);
    depths.missing.push_back(i % 10 == 0);
    seen.fields.push_back(i % 3 == 0 ? "1" : "0");
    flags.emplace_back(i % 3 == 0);
  }
  add_properties(file.parts, {depth, seen});
  write_file(folder->path() / "lines.sfs", file.text);
  write_file(folder->path() / "lines_property.sfs", side_file_text({depth, seen}));

  auto in_memory = parse_file(folder->path(), "lines.sfs", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  EXPECT_EQ(parts_of(*in_memory), file.parts);

  const auto feature = kel_parsers::testing::stream_to_test_server(
      [&](auto target) {
        return parse_file(folder->path(), "lines.sfs", std::nullopt, std::move(target));
      },
      {1, 2});
  EXPECT_EQ(parts_of(feature), file.parts);
  ASSERT_EQ(feature.parts.size(), 2u);
  EXPECT_GT(feature.parts[1].point_batches, 1u);
  EXPECT_GT(feature.parts[1].primitive_batches, 1u);
  EXPECT_GT(feature.parts[1].properties[0].batches, 1u);
  for (const auto& part : feature.parts) EXPECT_TRUE(part.footer_received);
  EXPECT_TRUE(feature.collection.footer_received);
}

}  // namespace
}  // namespace kel_parsers::sfs
