// Diagnostic forms of the feature upload entry's records.
#include "kel_api/feature_api.hpp"

#include <fmt/format.h>

#include <kel_network/debug_form.hpp>

namespace kel3_api {

// Turns feature records into one-line texts for diagnostics: a selector prints whichever of its
// two alternatives it holds, as in Class(7) or Feature(7), and an attribute mapping prints its
// fields by name.
std::string debug_text(const ClassSelector& selector) {
  if (const auto* of_class = std::get_if<ClassSelector::Class>(&selector.selected)) {
    return fmt::format("Class({})", of_class->feature_class_id);
  }
  return fmt::format("Feature({})", std::get<ClassSelector::Feature>(selector.selected).feature_id);
}

std::string debug_text(const AttributeMapping& mapping) {
  // An absent subfeature_kind prints as None, which keeps it apart from an empty one, shown inside
  // Some(...).
  return fmt::format("AttributeMapping {{ name: {}, id: {}, subfeature_kind: {} }}",
                     kel_network::debug_quoted(mapping.name), mapping.id,
                     mapping.subfeature_kind
                         ? "Some(" + kel_network::debug_quoted(*mapping.subfeature_kind) + ")"
                         : std::string("None"));
}

}  // namespace kel3_api
