/*
 * Checks the small building blocks of grid data: reading face tokens, collecting split faces and
 * split nodes, and storing node flags as fixed-size byte elements. Each test builds its own table
 * or flag store, feeds it good and bad input, and looks at both the result and what remains
 * stored. The flag tests also fix the order of use: create with an element size, push whole
 * elements, then count.
 */
#include "kel_geometry/cell_faces.hpp"

#include <gtest/gtest.h>

#include "kel_geometry/node_flags.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_geometry {
namespace {

// The digit is the axis and the sign the side, and the numeric value is 2 * axis, plus 1 for
// minus: "1-" gives 2 * 1 + 1 = 3. Without a sign the plus side is meant.
TEST(FaceTokens, ReadAxisAndSide) {
  const std::pair<std::string, FaceOrientation> cases[] = {
      {"0+", FaceOrientation::UPlus}, {"0-", FaceOrientation::UMinus},
      {"1+", FaceOrientation::VPlus}, {"1-", FaceOrientation::VMinus},
      {"2+", FaceOrientation::WPlus}, {"2-", FaceOrientation::WMinus},
      {"0", FaceOrientation::UPlus},  {"1", FaceOrientation::VPlus},
      {"2", FaceOrientation::WPlus},
  };
  // Runs parallel to cases; the last three repeat 0, 2, 4 because a bare digit equals its plus
  // form.
  std::uint8_t expected_value[] = {0, 1, 2, 3, 4, 5, 0, 2, 4};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto face = parse_face_orientation(cases[i].first);
    ASSERT_TRUE(face) << cases[i].first;
    EXPECT_EQ(*face, cases[i].second);
    EXPECT_EQ(static_cast<std::uint8_t>(*face), expected_value[i]);
  }
}

// The token must match as a whole: no spaces, no sign in front, no axis above 2. The message
// quotes it unchanged, so the empty token leaves just the prefix.
TEST(FaceTokens, AnythingElseFailsWithTheToken) {
  const std::string tokens[] = {"3+", "0*", "+0", "00", "x", "0+ ", "", " 0", "3"};
  for (const auto& token : tokens) {
    const auto face = parse_face_orientation(token);
    ASSERT_FALSE(face) << token;
    EXPECT_EQ(face.error().text(), "Invalid Face number: " + token);
    EXPECT_TRUE(face.error().is_message());
  }
}

TEST(CellFace, DebugTextListsTheOrientationFirst) {
  EXPECT_EQ(debug_text(CellFace{FaceOrientation::VMinus, 12}),
            "CellFace { face_orientation: VMinus, cell_index: 12 }");
}

TEST(SplitFaces, TheAnnouncedLengthIsOnlyAHint) {
  // A length of 0 does not close the list to later pushes.
  auto empty = new_split_face(true, "fault", 0);
  empty.cell_indices.push_back(1);
  EXPECT_EQ(empty.cell_indices.size(), 1u);
  // The largest 64-bit length must neither throw nor create entries, so it cannot be passed on to
  // an allocation as it is.
  const auto huge = new_split_face(false, "fault", std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(huge.cell_indices.empty());
  // The header stores length, name, sidedness, while the function takes them in the opposite
  // order.
  EXPECT_EQ(new_split_face_header(true, "F1", 7), (SplitFaceHeader{7, "F1", true}));
}

// Two entries for the node {1, 1, 1} both survive in the order added; the table does not merge by
// position.
TEST(SplitNodes, KeepEveryEntryInOrderAndIndexThemAgainstTheBound) {
  auto table = new_split_nodes();
  const SplitData first{{1, 2, 3}, 10, {true, false, false, false, false, false, false, true}};
  const SplitData second{{4, 5, 6}, 11, {}};
  add_split_node(table, {{1, 1, 1}, first});
  add_split_node(table, {{1, 1, 1}, second});
  add_split_node(table, {{2, 0, 0}, second});
  const auto entries = into_split_node_iter(std::move(table));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].data, first);
  EXPECT_EQ(entries[1].data, second);

  // The upper corner is exclusive, so each axis has 2 nodes. Node {1, 1, 1} gets 1 + 2 * 1 + 2 * 2
  // * 1 = 7, and {2, 0, 0} lies outside and has no index.
  const GridBound bound{{0, 0, 0}, {2, 2, 2}};
  EXPECT_EQ(to_indexed_node(entries[0], bound), (IndexedSplitNode{7, first}));
  EXPECT_EQ(to_indexed_node(entries[2], bound), std::nullopt);
}

TEST(NodeFlags, TakeExactlyOneElementPerPush) {
  auto flags = new_node_flags(4).value();
  EXPECT_TRUE(push_node_flag_data(flags, std::vector<std::uint8_t>{0, 0, 0, 1}));
  // With an element size of 4, a short push, two elements at once and an empty push are all
  // refused. The stored size of 4 bytes below shows that refused data leaves no trace.
  for (const std::size_t size : {3u, 8u, 0u}) {
    const auto pushed = push_node_flag_data(flags, std::vector<std::uint8_t>(size, 7));
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().text(), "Voxet Region Flags data is corrupt.");
  }
  EXPECT_EQ(flags.flag_data().size(), 4u);
  // An element size of 0 is refused at creation, as no count could be derived from it.
  EXPECT_FALSE(new_node_flags(0));
}

TEST(NodeFlags, CountWholeElementsAndSayHowInTheTrace) {
  auto flags = new_node_flags(4).value();
  ASSERT_TRUE(push_node_flag_data(flags, std::vector<std::uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(push_node_flag_data(flags, std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The capture starts after the pushes, so the single event comes from node_flag_count alone. The
  // count is 8 bytes / 4 = 2.
  kel_helper::tracing::ScopedCapture capture;
  EXPECT_EQ(node_flag_count(flags), 2u);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, kel_helper::tracing::Level::debug);
  EXPECT_EQ(events[0].target, "kel_geometry::s_grids::node_flags");
  EXPECT_EQ(events[0].message, "self.flag_data.len()=8, self.flag_esize=4");
}

// The first four bytes give 1 * 256 + 2 = 258; the fifth does not fill a word and is dropped.
TEST(NodeFlagWords, AreBigEndianAndDropAShortTail) {
  EXPECT_EQ(words_from_be_bytes(std::vector<std::uint8_t>{0, 0, 1, 2, 0xFF}),
            (std::vector<std::uint32_t>{258}));
  // The second word has its top bit set and four different bytes, so a wrong byte order or a sign
  // slip would show. Whole words survive the way there and back.
  const std::vector<std::uint32_t> words{1, 0xA0B0C0D0};
  const auto bytes = words_to_bytes(words);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 1, 0xA0, 0xB0, 0xC0, 0xD0}));
  EXPECT_EQ(words_from_be_bytes(bytes), words);
}

}  // namespace
}  // namespace kel_geometry
