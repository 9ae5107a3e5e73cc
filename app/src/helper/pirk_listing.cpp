// Flattening the Pirk element tree.
#include "quenby/pirk_listing.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quenby {
namespace {

using kel3_api::pirk_api::NodeLink;
using kel3_api::pirk_api::PirkElement;

// Two blanks of U+2800, three UTF-8 bytes each, so size() is 6 per level.
constexpr std::string_view kIndentUnit = "\u2800\u2800";

// The links under each parent id, siblings in ascending rank, equal ranks in listed order.
std::unordered_map<std::int64_t, std::vector<const NodeLink*>> children_by_parent(
    const std::vector<NodeLink>& links) {
  // The map holds pointers into the given links, which must outlive it unchanged.
  std::unordered_map<std::int64_t, std::vector<const NodeLink*>> children;
  for (const auto& link : links) children[link.parent_id].push_back(&link);
  for (auto& [parent, siblings] : children) {
    std::ranges::stable_sort(siblings, {}, &NodeLink::sibling_rank);
  }
  return children;
}

std::string indented(std::uint64_t depth, const std::string& label) {
  std::string text;
  text.reserve(depth * kIndentUnit.size() + label.size());
  for (std::uint64_t level = 0; level < depth; ++level) text += kIndentUnit;
  return text + label;
}

}  // namespace

// Walks the tree depth first with a stack of its own, so deep trees do not use up the call stack.
// Parent ids name links, not elements, so an element linked twice can appear twice. With links 1
// (rank 5) and 2 (rank 3) under the start and link 4 under link 2, the order is 2, 4, 1.
std::vector<PirkTreeLine> trace_pirk_elements(const std::vector<NodeLink>& links,
                                              std::uint64_t depth, std::int64_t parent_id,
                                              const std::vector<PirkElement>& elements) {
  std::unordered_map<std::int64_t, const PirkElement*> element_by_id;
  // When two elements share an id, emplace keeps the first.
  for (const auto& element : elements) element_by_id.emplace(element.id, &element);
  const auto children = children_by_parent(links);

  struct Pending {
    const NodeLink* link;
    std::uint64_t depth;
  };
  std::vector<Pending> stack;
  const auto push_children = [&](std::int64_t parent, std::uint64_t child_depth) {
    const auto found = children.find(parent);
    if (found == children.end()) return;
    // Pushed in reverse, so that the lowest rank is popped first.
    for (auto child = found->second.rbegin(); child != found->second.rend(); ++child) {
      stack.push_back({*child, child_depth});
    }
  };

  std::vector<PirkTreeLine> lines;
  std::unordered_set<std::int64_t> visited;
  push_children(parent_id, depth);
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    // Each link id is handled once, which also ends the walk when links form a cycle.
    if (!visited.insert(next.link->id).second) continue;
    const auto element = element_by_id.find(next.link->ref_id);
    // A link to an unknown element gives no line, and its children are not reached through it
    // either.
    if (element == element_by_id.end()) continue;
    lines.push_back({indented(next.depth, element->second->label), next.link->id});
    // The top level hangs under parent 0 in list_pirk_elements; descending from a link with id 0
    // would put the remaining top-level links beneath it.
    if (next.link->id != 0) push_children(next.link->id, next.depth + 1);
  }
  return lines;
}

WorkflowResult<std::vector<PirkTreeLine>> list_pirk_elements(kel3_api::ApiClient& client) {
  auto elements = kel3_api::pirk_api::kelr_list_all_elements(client);
  if (!elements) return std::unexpected(WorkflowError{display_text(elements.error())});
  auto links = kel3_api::pirk_api::kelr_list_all_element_links(client);
  if (!links) return std::unexpected(WorkflowError{display_text(links.error())});
  return trace_pirk_elements(*links, 0, 0, *elements);
}

}  // namespace quenby
