// The message sequence of each part kind, drained straight from the upload channel: header at
// construction, full batches while the reader pushes, and the flush order of the kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_network/sending_geometry/grids.hpp"
#include "kel_network/sending_geometry/mesh.hpp"
#include "kel_network/sending_geometry/points.hpp"
#include "kel_network/sending_geometry/s_grids.hpp"
#include "sequence_support.hpp"

namespace kel_network::sending_geometry {
namespace {

using namespace test_support;
using kel_geometry::PropertyAlignment;
using kel_geometry::PropertyType;
using testing::ElementsAreArray;

// The id 200 gives the property a buffer. The alignment can be chosen because an SGrid compares it
// with its own.
std::vector<UploadProperty> one_property(
    PropertyAlignment alignment = PropertyAlignment::PointAligned) {
  return {{kel_geometry::new_geometry_property("depth", PropertyType::Float64, alignment), 200}};
}

kel_geometry::GridBound bound() {
  return kel_geometry::new_grid_bound({0, 0, 0}, {4, 4, 4});
}

kel_geometry::GridOrientation orientation() {
  return kel_geometry::new_grid_orientation({1, 0, 0}, {0, 1, 0}, {0, 0, 1}).value();
}

// With 0 bytes the flags still have a name, so the grid declares them in its header but sends no
// flag message.
kel_geometry::RegionFlags region_flags(std::size_t bytes) {
  auto flags = kel_geometry::new_region_flags({"fault"}, 1).value();
  if (bytes > 0) {
    // An EXPECT, as the function returns a value and gtest's ASSERT cannot be used in it.
    EXPECT_TRUE(kel_geometry::push_region_flag_data(flags, std::vector<std::uint8_t>(bytes, 7)));
  }
  return flags;
}

TEST(PointsSender, StreamsHeaderBatchesRemaindersAndFooterInOrder) {
  struct Case {
    std::size_t points;
    std::vector<Entry> expected;
  };
  // Two property values are added in every case, so that batch waits for the flush and always
  // holds 2. No points means no point message, 4096 leave during the pushes with nothing over, and
  // 4097 leave one for the flush, ahead of the properties.
  const Case cases[] = {
      {0, {{kHeader, 0}, {kProperty, 2}, {kFooter, 0}}},
      {4095, {{kHeader, 0}, {kPoints, 4095}, {kProperty, 2}, {kFooter, 0}}},
      {4096, {{kHeader, 0}, {kPoints, 4096}, {kProperty, 2}, {kFooter, 0}}},
      {4097, {{kHeader, 0}, {kPoints, 4096}, {kPoints, 1}, {kProperty, 2}, {kFooter, 0}}},
  };
  const PartId owner = new_part_id();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    DrainedChannel drained;
    const auto properties = one_property();
    auto sender = PointsSender::new_with_existing_sink(std::nullopt, test_options(), properties,
                                                       drained.channel.sink, owner);
    ASSERT_TRUE(sender);
    for (std::size_t i = 0; i < c.points; ++i) ASSERT_EQ(sender->push_point({}), i);
    ASSERT_TRUE(sender->add_property_value(0, kel_geometry::property_value_float64(1.0)));
    ASSERT_TRUE(sender->add_property_value(0, kel_geometry::property_value_float64(std::nullopt)));
    // The sender has one property, so index 1 is refused. The property batch staying at 2 shows
    // that this value was not kept elsewhere.
    EXPECT_FALSE(sender->add_property_value(1, kel_geometry::property_value_float64(1.0)));
    // Read before the flush takes the sender by move.
    const PartId id = sender->id();
    ASSERT_TRUE(flush(std::move(*sender)));
    const auto sent = drained.take();
    EXPECT_EQ(entries(sent), c.expected) << describe(entries(sent));
    EXPECT_EQ(sent.front().header().feature_type(), proto::PointSet);
    EXPECT_EQ(sent.front().header().belongs_to_collection(), uuid_bytes(owner));
    // Header, batches and footer all carry the sender's id, which ties them together in a stream
    // that several parts may share.
    for (const auto& message : sent) EXPECT_EQ(message_id(message), uuid_bytes(id));
  }
}

TEST(MeshSender, EachKindDeclaresItsTypeAndFlushesPointsBeforePrimitives) {
  DrainedChannel drained;
  // The three senders share one channel and are flushed in turn, so their streams lie one behind
  // another in the drained list.
  auto line = MultiLineSender::new_with_existing_sink(
      std::nullopt, test_options(), {}, proto::MultiLine, drained.channel.sink, std::nullopt);
  ASSERT_TRUE(line);
  // The indices name points that have not been pushed yet. The sender accepts them without
  // checking, as a reader may deliver the primitives first.
  ASSERT_EQ(line->push_primitive({0, 1}),
            0u);  // primitives first: the flush still sends points first
  ASSERT_EQ(line->push_primitive({1, 2}), 1u);
  for (std::uint64_t i = 0; i < 3; ++i) ASSERT_EQ(line->push_point({double(i), 0, 0}), i);
  ASSERT_TRUE(flush(std::move(*line)));
  auto tin = TinSender::new_with_existing_sink(std::nullopt, test_options(), {}, proto::Tin,
                                               drained.channel.sink, std::nullopt);
  ASSERT_TRUE(tin);
  // Nothing was pushed, so the Tin leaves just its header and footer, at 4 and 5.
  ASSERT_TRUE(flush(std::move(*tin)));
  auto mesh = TetrahedralSender::new_with_existing_sink(
      std::nullopt, test_options(), {}, proto::Tetrahedral, drained.channel.sink, std::nullopt);
  ASSERT_TRUE(mesh);
  // One more than a batch: 4096 go out during the loop and the last one at the flush.
  for (std::size_t i = 0; i < 4097; ++i) ASSERT_EQ(mesh->push_primitive({0, 1, 2, 3}), i);
  ASSERT_TRUE(flush(std::move(*mesh)));
  const auto sent = drained.take();
  EXPECT_THAT(entries(sent), ElementsAreArray(std::vector<Entry>{{kHeader, 0},
                                                                 {kPoints, 3},
                                                                 {kPrimitives, 2},
                                                                 {kFooter, 0},
                                                                 {kHeader, 0},
                                                                 {kFooter, 0},
                                                                 {kHeader, 0},
                                                                 {kPrimitives, 4096},
                                                                 {kPrimitives, 1},
                                                                 {kFooter, 0}}));
  EXPECT_EQ(sent[0].header().feature_type(), proto::MultiLine);
  EXPECT_EQ(sent[4].header().feature_type(), proto::Tin);
  EXPECT_EQ(sent[6].header().feature_type(), proto::Tetrahedral);
  // Index 8 is the batch of one left for the flush. Its four indices show that a tetrahedron is
  // written whole.
  EXPECT_THAT(sent[8].primitive_buffer().primitives(0).indices(), ElementsAreArray({0, 1, 2, 3}));
  EXPECT_NE(message_id(sent[0]), message_id(sent[4]));
}

TEST(GridSender, SendsHeightsIn512sAndFlushesPropertiesFlagsHeightsThenFooter) {
  struct Case {
    std::size_t heights;
    std::size_t flag_bytes;
    std::vector<Entry> expected;
  };
  // Heights go out in 512s and flags in 4096s. At 511 nothing is full, so the heights follow the
  // properties. At 512 they leave during the pushes, ahead of the properties. At 513 with 4097
  // flag bytes both have one left over, and the last height comes after the last flag.
  const Case cases[] = {
      {511, 0, {{kHeader, 0}, {kProperty, 1}, {kElevation, 511}, {kFooter, 0}}},
      {512, 4096, {{kHeader, 0}, {kElevation, 512}, {kProperty, 1}, {kFlags, 4096}, {kFooter, 0}}},
      {513,
       4097,
       {{kHeader, 0},
        {kElevation, 512},
        {kProperty, 1},
        {kFlags, 4096},
        {kFlags, 1},
        {kElevation, 1},
        {kFooter, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heights);
    DrainedChannel drained;
    const auto properties = one_property();
    // The empty ElevationGrid is not the same as nullopt: it says that the grid has heights, which
    // are still to come.
    auto grid = GridSender::new_with_existing_sink(
        std::nullopt, test_options(), properties, bound(), orientation(),
        region_flags(c.flag_bytes), kel_geometry::ElevationGrid{}, drained.channel.sink,
        std::nullopt);
    ASSERT_TRUE(grid);
    for (std::size_t i = 0; i < c.heights; ++i) {
      // The height at index 3 is missing, which keeps its index and its place in the batch.
      const auto height = i == 3 ? std::nullopt : std::optional<double>(double(i));
      ASSERT_EQ(grid->push_elevation_value(height).value(), std::optional<std::uint64_t>(i));
    }
    ASSERT_TRUE(grid->add_property_value(0, kel_geometry::property_value_float64(2.0)));
    ASSERT_TRUE(flush(std::move(*grid)));
    const auto sent = drained.take();
    EXPECT_EQ(entries(sent), c.expected) << describe(entries(sent));
    const auto& extras = sent.front().header().grid_extras();
    EXPECT_TRUE(extras.has_elevation());
    EXPECT_EQ(extras.region_flags_header().flag_names(0), "fault");
    EXPECT_EQ(extras.bounds().upper().u(), 4);
    // With 511 heights the property batch comes first and the heights are at 2. In the other cases
    // the full batch of 512 is at 1.
    const auto& heights = sent[1].msg_case() == kElevation ? sent[1] : sent[2];
    // A missing height is written as 0 with its flag set, as missing property values are.
    EXPECT_EQ(heights.elevation_buffer().data().floats(3), 0.0);
    EXPECT_TRUE(heights.elevation_buffer().data().missing(3));
    for (const auto& message : sent) {
      if (message.msg_case() == kFlags) {
        // This sender has no node flags, so a flag message from it can only hold region flags.
        EXPECT_EQ(message.flags_buffer().flag_kind(), proto::RegionFlags);
      }
    }
  }
}

TEST(GridSender, AVoxetWithoutHeightsTakesNoneAndSaysSo) {
  DrainedChannel drained;
  // The two nullopts before the sink are the region flags and the heights, so the header announces
  // neither.
  auto grid = GridSender::new_with_existing_sink(std::nullopt, test_options(), {}, bound(),
                                                 orientation(), std::nullopt, std::nullopt,
                                                 drained.channel.sink, std::nullopt);
  ASSERT_TRUE(grid);
  // The call succeeds with an empty index. A caller must tell this from an error, since the height
  // was not taken.
  EXPECT_EQ(grid->push_elevation_value(1.0).value(), std::optional<std::uint64_t>());
  ASSERT_TRUE(flush(std::move(*grid)));
  const auto sent = drained.take();
  EXPECT_EQ(entries(sent), (std::vector<Entry>{{kHeader, 0}, {kFooter, 0}}));
  EXPECT_FALSE(sent[0].header().grid_extras().has_elevation());
  EXPECT_FALSE(sent[0].header().grid_extras().has_region_flags_header());
}

TEST(GridSender, HeightsGatheredBeforeThePartGoOutFirst) {
  DrainedChannel drained;
  // Three heights read before the part existed, the middle one missing, with its zero and its flag
  // already in place.
  kel_geometry::ElevationGrid gathered{{1.0, 0.0, 3.0}, {false, true, false}};
  auto grid = GridSender::new_with_existing_sink(std::nullopt, test_options(), {}, bound(),
                                                 orientation(), std::nullopt, gathered,
                                                 drained.channel.sink, std::nullopt);
  ASSERT_TRUE(grid);
  // Numbering goes on after the gathered heights, so the first pushed one is 3.
  EXPECT_EQ(grid->push_elevation_value(4.0).value(), std::optional<std::uint64_t>(3));
  ASSERT_TRUE(flush(std::move(*grid)));
  const auto sent = drained.take();
  // The gathered heights are not sent on their own. They fill the same buffer as the pushed one,
  // and the four leave as one message.
  ASSERT_EQ(entries(sent), (std::vector<Entry>{{kHeader, 0}, {kElevation, 4}, {kFooter, 0}}));
  EXPECT_THAT(sent[1].elevation_buffer().data().floats(), ElementsAreArray({1.0, 0.0, 3.0, 4.0}));
  EXPECT_THAT(sent[1].elevation_buffer().data().missing(),
              ElementsAreArray({false, true, false, false}));
}

TEST(SGridSender, AnEmptyGridSendsHeaderAndFooterOnly) {
  DrainedChannel drained;
  // The false turns node flags off for this grid, which decides both the result of the push below
  // and the element size in the header.
  auto grid = SGridSender::new_with_existing_sink(std::nullopt, test_options(), {}, bound(),
                                                  std::nullopt, false, drained.channel.sink,
                                                  std::nullopt, {}, PropertyAlignment::CellAligned);
  ASSERT_TRUE(grid);
  // Four bytes would be the right size for a grid with node flags. Here they are passed over with
  // an empty index and no error.
  EXPECT_EQ(grid->push_node_flags(std::vector<std::uint8_t>{1, 2, 3, 4}).value(),
            std::optional<std::uint64_t>());
  ASSERT_TRUE(flush(std::move(*grid)));
  const auto sent = drained.take();
  EXPECT_EQ(entries(sent), (std::vector<Entry>{{kHeader, 0}, {kFooter, 0}}));
  const auto& extras = sent[0].header().grid_extras();
  EXPECT_EQ(sent[0].header().feature_type(), proto::SGrid);
  // An element size of 0 is how the header says that no node flags will follow.
  EXPECT_EQ(extras.node_flags_esize(), 0u);
  EXPECT_EQ(extras.sgrid_prop_alignment(), proto::CellAligned);
  EXPECT_FALSE(extras.has_orientation());
}

TEST(SGridSender, AMisalignedPropertyRefusesTheGridBeforeAnythingIsSent) {
  DrainedChannel drained;
  // Point aligned against a grid that asks for cell aligned, which is the one mismatch in these
  // arguments.
  const auto properties = one_property(PropertyAlignment::PointAligned);
  auto grid = SGridSender::new_with_existing_sink(std::nullopt, test_options(), properties, bound(),
                                                  std::nullopt, true, drained.channel.sink,
                                                  std::nullopt, {}, PropertyAlignment::CellAligned);
  ASSERT_FALSE(grid);
  EXPECT_EQ(grid.error().text(),
            "Expected SGrid property alignment does not match property alignments.");
  // The alignment is checked before the header goes out, so the channel stays empty and there is
  // no part to close.
  EXPECT_TRUE(drained.take().empty());
}

TEST(SGridSender, StreamsEveryItemKindAndFlushesInItsOrder) {
  DrainedChannel drained;
  // The name F1 is given to the faces at 0 and 3, to pin which of them a lookup by name returns.
  const std::vector<kel_geometry::SplitFaceHeader> faces{
      kel_geometry::new_split_face_header(false, "F1", 2),
      kel_geometry::new_split_face_header(true, "F2", 0),
      kel_geometry::new_split_face_header(false, "F3", 1),
      kel_geometry::new_split_face_header(true, "F1", 5)};
  const auto properties = one_property();
  auto grid = SGridSender::new_with_existing_sink(
      std::nullopt, test_options(), properties, bound(), region_flags(3), true,
      drained.channel.sink, std::nullopt, faces, PropertyAlignment::PointAligned);
  ASSERT_TRUE(grid);
  // Each node has 4 bytes of flags, so 1024 nodes make a full batch of 4096 and the 1025th leaves
  // 4 bytes for the flush.
  for (std::uint64_t node = 0; node < 1025; ++node) {
    ASSERT_EQ(grid->push_node_flags(std::vector<std::uint8_t>{1, 0, 0, 2}).value(),
              std::optional<std::uint64_t>(node));
  }
  // One byte too few and one too many. Neither may leave anything behind, or the last flag batch
  // would hold more than 4 bytes.
  for (const std::size_t size : {3u, 5u}) {
    auto refused = grid->push_node_flags(std::vector<std::uint8_t>(size, 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Wrong size of flag data");
  }
  ASSERT_EQ(grid->push_point({1, 2, 3}), 0u);
  ASSERT_TRUE(grid->add_property_value(0, kel_geometry::property_value_float64(5.0)));
  const kel_geometry::SplitData data{
      {7, 8, 9}, 3, {true, false, false, false, true, false, false, false}};
  // The first number of the pair is the vertex index as passed in, 12.
  EXPECT_EQ(grid->push_split_node({12, data}), (std::pair<std::uint64_t, std::uint64_t>(12, 0)));
  EXPECT_EQ(grid->split_face_number("F1"), 0u);  // the first of two faces named F1
  EXPECT_EQ(grid->split_face_number("F3"), 2u);
  // An unknown name is an error that quotes it, unlike an unknown face number further down.
  auto unknown = grid->split_face_number("F9");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Unknown SplitFace (F9) added to sending geometry.");
  // Cells are numbered within their face: face 2 starts at 0, and so does face 0, whose second
  // cell then gets 1.
  ASSERT_EQ(grid->push_split_face_cell({kel_geometry::FaceOrientation::UPlus, 4}, 2).value(),
            std::optional<std::uint64_t>(0));
  ASSERT_EQ(grid->push_split_face_cell({kel_geometry::FaceOrientation::VMinus, 5}, 0).value(),
            std::optional<std::uint64_t>(0));
  ASSERT_EQ(grid->push_split_face_cell({kel_geometry::FaceOrientation::VMinus, 6}, 0).value(),
            std::optional<std::uint64_t>(1));
  // There are four faces, so 9 names none. The cell is passed over with an empty index and no
  // error, and it adds no message to the stream.
  EXPECT_EQ(grid->push_split_face_cell({}, 9).value(), std::optional<std::uint64_t>());
  ASSERT_TRUE(flush(std::move(*grid)));
  const auto sent = drained.take();
  // Only the full flag batch leaves before the flush. Then come points, properties, region flags,
  // the last node's flags, split nodes and cell faces. The faces go by number and not by push
  // order, so face 0 with 2 cells precedes face 2 with 1. Faces 1 and 3 got no cells and send
  // nothing.
  EXPECT_THAT(entries(sent),
              ElementsAreArray(std::vector<Entry>{{kHeader, 0},
                                                  {kFlags, 4096},  // 1024 nodes' flags
                                                  {kPoints, 1},
                                                  {kProperty, 1},
                                                  {kFlags, 3},  // region flags
                                                  {kFlags, 4},  // the 1025th node's flags
                                                  {kSplitNodes, 1},
                                                  {kCellFaces, 2},
                                                  {kCellFaces, 1},
                                                  {kFooter, 0}}))
      << describe(entries(sent));
  // The size of 4 is the number of flag bytes per node, which is also the length the pushes are
  // checked against.
  EXPECT_EQ(sent[0].header().grid_extras().node_flags_esize(), 4u);
  EXPECT_EQ(sent[0].header().grid_extras().split_faces_metadata_size(), 4);
  // Both sorts of flags use the same message type, so the kind is what separates the region flags
  // at 4 from the node flags at 1 and 5.
  EXPECT_EQ(sent[1].flags_buffer().flag_kind(), proto::NodeFlags);
  EXPECT_EQ(sent[4].flags_buffer().flag_kind(), proto::RegionFlags);
  EXPECT_EQ(sent[5].flags_buffer().flag_kind(), proto::NodeFlags);
  const auto& node = sent[6].split_nodes_buffer().split_nodes(0);
  EXPECT_EQ(node.vertex_index(), 12u);
  EXPECT_EQ(node.destination().z(), 9.0);
  EXPECT_THAT(node.shifted_cells(), ElementsAreArray(data.shifted_cells));
  // The face number tells the two cell batches apart, as the part's id is the same on both.
  EXPECT_EQ(sent[7].cell_faces_buffer().face_number(), 0u);
  EXPECT_EQ(sent[8].cell_faces_buffer().face_number(), 2u);
}

}  // namespace
}  // namespace kel_network::sending_geometry
