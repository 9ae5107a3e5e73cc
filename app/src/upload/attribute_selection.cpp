// Decoding the page's attribute selection.
#include "quenby/upload/attribute_selection.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace quenby::upload {
namespace {

using json = nlohmann::json;

// The parser stores non-negative integers as unsigned, so these need the upper bound:
// 9223372036854775808 is refused, while -1 passes through the last line.
bool is_int64(const json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

// The sign is tested only for values held as signed; fractions such as 2.0 are refused.
bool is_count(const json& value) {
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The two levels of optional differ: an empty outer one means malformed input, an empty inner one
// means that the page sent null, so the class has no such attribute yet. Otherwise the value is
// `[id, kind]`, where the kind is a string or null.
std::optional<std::optional<ClassAttributeRef>> read_class_attribute(const json& value) {
  if (value.is_null()) return std::optional<ClassAttributeRef>{};
  if (!value.is_array() || value.size() != 2 || !is_int64(value[0])) return std::nullopt;
  ClassAttributeRef ref{.id = value[0].get<std::int64_t>(), .kind_name = std::nullopt};
  if (value[1].is_string()) {
    ref.kind_name = value[1].get<std::string>();
  } else if (!value[1].is_null()) {
    return std::nullopt;
  }
  return std::optional<ClassAttributeRef>{std::move(ref)};
}

// An entry has the form `[name, [count, class attribute, datatype]]`, with exactly these lengths.
// The count is checked but not kept.
std::optional<SelectedAttribute> read_entry(const json& entry) {
  if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()) return std::nullopt;
  const json& summary = entry[1];
  if (!summary.is_array() || summary.size() != 3 || !is_count(summary[0])) return std::nullopt;
  auto class_attribute = read_class_attribute(summary[1]);
  if (!class_attribute) return std::nullopt;
  // Only the variant name is a datatype here, not the reader's other accepted forms.
  if (!summary[2].is_string()) return std::nullopt;
  auto datatype = attribute_datatype_from_json(summary[2]);
  if (!datatype) return std::nullopt;
  return SelectedAttribute{.name = entry[0].get<std::string>(),
                           .class_attribute = std::move(*class_attribute),
                           .datatype = *datatype};
}

// A list's position is its kind, which `prepare_attribute_bindings` relies on, so an empty list
// still takes its place. One malformed entry rejects the whole selection rather than shifting or
// dropping anything.
std::optional<AttributeSelection> read_selection(const json& value) {
  if (!value.is_array()) return std::nullopt;
  AttributeSelection selection;
  selection.reserve(value.size());
  for (const json& kind_list : value) {
    if (!kind_list.is_array()) return std::nullopt;
    auto& entries = selection.emplace_back();
    entries.reserve(kind_list.size());
    for (const json& entry : kind_list) {
      auto selected = read_entry(entry);
      if (!selected) return std::nullopt;
      entries.push_back(std::move(*selected));
    }
  }
  return selection;
}

}  // namespace

std::expected<AttributeSelection, kel_helper::ErrorReport> decode_selected_attributes(
    std::string_view text) {
  // With exceptions off, text that is not JSON gives a discarded value instead of a throw; it gets
  // the same message as JSON of the wrong shape.
  const json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::unexpected(kel_helper::ErrorReport::message(std::string(kBadSelectionText)));
  }
  auto selection = read_selection(value);
  if (!selection) {
    return std::unexpected(kel_helper::ErrorReport::message(std::string(kBadSelectionText)));
  }
  return std::move(*selection);
}

}  // namespace quenby::upload
