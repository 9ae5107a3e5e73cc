// The Pirk element tree as the main view's choice list: indented lines in tree order, each with
// the link it stands for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kel_api/api_client.hpp"
#include "kel_api/pirk_api.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

struct PirkTreeLine {
  std::string text;  // two U+2800 per level of depth, then the element's label
  std::int64_t link_id = 0;
  bool operator==(const PirkTreeLine&) const = default;
};

// Pre-order walk from the links whose parent is `parent_id`, siblings in ascending rank (equal
// ranks keep the listed order). The server's list is not trusted to be a forest: a link is
// visited at most once, so a cycle ends; a link with id 0 gets no children, since 0 names the
// top; a link whose element is not listed is left out with its subtree. The walk keeps its
// own stack, so a deep chain cannot exhaust the thread's stack.
[[nodiscard]] std::vector<PirkTreeLine> trace_pirk_elements(
    const std::vector<kel3_api::pirk_api::NodeLink>& links, std::uint64_t depth,
    std::int64_t parent_id, const std::vector<kel3_api::pirk_api::PirkElement>& elements);

// Fetches all elements, then all links, and flattens them from the top of the tree.
[[nodiscard]] WorkflowResult<std::vector<PirkTreeLine>> list_pirk_elements(
    kel3_api::ApiClient& client);

}  // namespace quenby
