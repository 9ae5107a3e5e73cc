// The kind of element that a list of indices of a sub-representation counts.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace kel_parsers::resqml {

struct IndexableElementKind {
  struct Pillars {
    bool operator==(const Pillars&) const = default;
  };
  struct IntervalEdges {
    bool operator==(const IntervalEdges&) const = default;
  };
  struct Other {
    std::string text;
    bool operator==(const Other&) const = default;
  };

  std::variant<Pillars, IntervalEdges, Other> value;

  bool operator==(const IndexableElementKind&) const = default;
};

// Exact, case-sensitive comparison; any text that is not a known kind is kept as Other.
[[nodiscard]] IndexableElementKind read_indexable_element(std::string_view text);

}  // namespace kel_parsers::resqml
