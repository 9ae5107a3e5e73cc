// Flattening the Pirk element tree, including lists that are not a forest.
#include "quenby/pirk_listing.hpp"

#include <gtest/gtest.h>

namespace quenby {
namespace {

using kel3_api::pirk_api::NodeLink;
using kel3_api::pirk_api::PirkElement;
using Lines = std::vector<PirkTreeLine>;

// One level of depth is two U+2800 characters. They look blank but are not ordinary spaces, so an
// expectation typed with spaces would fail.
const std::string kIndent = "\u2800\u2800";

NodeLink link(std::int64_t id, std::int64_t ref_id, std::int64_t parent_id, std::int64_t rank = 0) {
  return {.id = id, .ref_id = ref_id, .parent_id = parent_id, .sibling_rank = rank};
}

// Id 1 occurs twice on purpose: "A2" must not appear in an expected line, because the earlier "A"
// wins.
const std::vector<PirkElement> kElements = {{1, "A", 0}, {2, "B", 0}, {3, "C", 0}, {1, "A2", 0}};

struct TraceCase {
  std::string label;
  std::vector<NodeLink> links;
  Lines lines;
};

TEST(TracePirkElements, WalksTheTreeAsTheTableSays) {
  // A parent_id names another link's id, with 0 for the top level. In the cycle case link 1 leads
  // to link 2, under which a link with id 1 comes again; it is dropped without a line, so "C" is
  // not expected. A link with id 0 would otherwise find the top level again as its own children.
  const std::vector<TraceCase> cases = {
      {"no links", {}, {}},
      {"ranks order siblings, children follow their parent",
       {link(1, 1, 0, 2), link(2, 2, 0, 1), link(3, 3, 2)},
       {{"B", 2}, {kIndent + "C", 3}, {"A", 1}}},
      {"equal ranks keep the listed order", {link(5, 2, 0), link(4, 1, 0)}, {{"B", 5}, {"A", 4}}},
      {"depth two is two units",
       {link(1, 1, 0), link(2, 2, 1), link(3, 3, 2)},
       {{"A", 1}, {kIndent + "B", 2}, {kIndent + kIndent + "C", 3}}},
      {"one element under two parents",
       {link(1, 1, 0), link(2, 2, 0), link(3, 3, 1), link(4, 3, 2)},
       {{"A", 1}, {kIndent + "C", 3}, {"B", 2}, {kIndent + "C", 4}}},
      {"a link under an unlisted parent is never reached",
       {link(1, 1, 0), link(2, 2, 99)},
       {{"A", 1}}},
      {"the first element with the id gives the label", {link(1, 1, 0)}, {{"A", 1}}},
      {"a link to an unknown element is left out with its subtree",
       {link(1, 42, 0), link(2, 2, 1), link(3, 3, 0)},
       {{"C", 3}}},
      {"a cycle ends",
       {link(1, 1, 0), link(2, 2, 1), link(1, 3, 2)},
       {{"A", 1}, {kIndent + "B", 2}}},
      {"a link with id 0 has no children of its own",
       {link(0, 1, 0), link(2, 2, 0, 1)},
       {{"A", 0}, {"B", 2}}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    const auto lines = trace_pirk_elements(one.links, 0, 0, kElements);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(lines.size(), one.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, one.lines[i].text) << i;
      EXPECT_EQ(lines[i].link_id, one.lines[i].link_id) << i;
    }
  }
}

TEST(TracePirkElements, StartsAtTheGivenDepthAndParent) {
  // Link 1 is the starting parent, so it gets no line itself; its child "B" carries one indent
  // because the depth starts at 1, not 0.
  const auto lines = trace_pirk_elements({link(1, 1, 0), link(2, 2, 1)}, 1, 1, kElements);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, kIndent + "B");
}

}  // namespace
}  // namespace quenby
