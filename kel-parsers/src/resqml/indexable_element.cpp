// Element kinds of sub-representation indices.
#include "kel_parsers/resqml/indexable_element.hpp"

namespace kel_parsers::resqml {

// Matching is exact, case included. Any other text, even an empty one, is kept in `Other`, so
// reading cannot fail.
IndexableElementKind read_indexable_element(std::string_view text) {
  if (text == "pillars") return {IndexableElementKind::Pillars{}};
  if (text == "interval edges") return {IndexableElementKind::IntervalEdges{}};
  return {IndexableElementKind::Other{std::string(text)}};
}

}  // namespace kel_parsers::resqml
