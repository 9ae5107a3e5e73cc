// The attributes the user picked for the upload, as the page sends them back, and their
// bindings to attributes of the feature class.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_helper/error_report.hpp"
#include "quenby/attribute_datatype.hpp"

namespace quenby::upload {

// Only a faulty page sends a selection that does not decode.
inline constexpr std::string_view kBadSelectionText = "we know what we send";

// The sub-feature kind of each per-kind list of a selection, in list order.
inline constexpr std::array<std::string_view, 4> kSubFeatureKindNames = {"Position Line", "Horizon",
                                                                         "Fault", "Misc"};

struct ClassAttributeRef {
  std::int64_t id = 0;
  std::optional<std::string> kind_name;
  bool operator==(const ClassAttributeRef&) const = default;
};

struct SelectedAttribute {
  std::string name;
  std::optional<ClassAttributeRef> class_attribute;  // absent: the class lacks it
  AttributeDatatype datatype = AttributeDatatype::Int;
  bool operator==(const SelectedAttribute&) const = default;
};

// Per-kind lists (location, horizon, fault, misc), each in the page's order.
using AttributeSelection = std::vector<std::vector<SelectedAttribute>>;

// Reads the JSON text of `selectedAttributes`: `[[[name, [count, [id, kind|null]|null,
// datatype]], ...], ...]`. Only blanks, tabs and line ends may follow the value.
[[nodiscard]] std::expected<AttributeSelection, kel_helper::ErrorReport> decode_selected_attributes(
    std::string_view text);

// Ties one picked attribute to the id of a feature-class attribute.
struct AttributeBinding {
  std::int64_t attribute_id = 0;
  std::optional<std::string> kind_name;
  std::string attribute_name;
  bool operator==(const AttributeBinding&) const = default;
};

}  // namespace quenby::upload
