// The property side file's header and value list.
#include "kel_parsers/sfs/property_run.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "failure.hpp"
#include "kel_parsers/lib/property_checks.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/sfs/property_values.hpp"
#include "kel_parsers/sfs/window_loop.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::ErrorReport;

// The value type's name as declared properties name it.
std::string_view type_name(kel_geometry::PropertyType type) {
  // Float64 shares the default branch, so a type without a case of its own is also shown as
  // Float64.
  switch (type) {
    case kel_geometry::PropertyType::Int:
      return "Int64";
    case kel_geometry::PropertyType::Float32:
      return "Float32";
    case kel_geometry::PropertyType::Bool:
      return "Bool";
    case kel_geometry::PropertyType::String:
      return "String";
    default:
      return "Float64";
  }
}

// The field as the user wrote it, up to its separator and at most 40 bytes.
std::string_view field_text(std::string_view at) {
  // With no separator in the text, find_first_of gives npos and substr keeps the whole rest.
  at = at.substr(0, at.find_first_of(";)"));
  while (!at.empty() && is_blank_text(at.front())) at.remove_prefix(1);
  while (!at.empty() && is_blank_text(at.back())) at.remove_suffix(1);
  return utf8_prefix(at, 40);
}

}  // namespace

// Grows the window until both header lines and the byte behind them are in view, since that byte
// must be the opening parenthesis. A file that ends sooner leaves the loop through end_seen and
// fails the check after it.
std::expected<std::vector<SideFileProperty>, ErrorReport> read_property_header(TextWindow& window) {
  std::size_t first_end = std::string_view::npos;
  std::size_t second_end = std::string_view::npos;
  while (true) {
    // Fetched anew on each pass, because read_more shifts and resizes the buffer and so
    // invalidates earlier views.
    const std::string_view text = window.text();
    first_end = text.find('\n');
    second_end = first_end == std::string_view::npos ? first_end : text.find('\n', first_end + 1);
    if (second_end != std::string_view::npos && second_end + 1 < text.size()) break;
    if (window.end_seen()) break;
    if (auto read = window.read_more(); !read) return std::unexpected(std::move(read.error()));
  }
  const std::string_view text = window.text();
  if (second_end == std::string_view::npos || second_end + 1 >= text.size() ||
      text[second_end + 1] != '(') {
    return fail(kMissingInitialLeftParen);
  }
  // Both lines are passed with their line feed. For "a;b\n1;2\n(" first_end is 3 and second_end is
  // 7, which gives 4 bytes from offset 0 and 4 bytes from offset 4.
  auto properties = side_file_properties(text.substr(0, first_end + 1),
                                         text.substr(first_end + 1, second_end - first_end));
  if (!properties) return std::unexpected(std::move(properties.error()));
  // Steps over the line feed and the parenthesis, so the window next starts at the first value.
  window.consume_to(text.substr(second_end + 2));
  return properties;
}

// Keeps the order of the side file, because values are later matched to properties by position. A
// declared property that the side file lacks is ignored here.
std::expected<std::vector<kel_geometry::GeometryProperty>, ErrorReport> make_properties(
    const std::vector<SideFileProperty>& side_file, const std::vector<DeclaredProperty>& declared) {
  std::vector<kel_geometry::GeometryProperty> properties;
  properties.reserve(side_file.size());
  for (const auto& property : side_file) {
    // Holds unless a declaration of the same name replaces it below.
    kel_geometry::PropertyType type = stored_value_type(property.type);
    const auto entry = std::ranges::find(declared, property.name, &DeclaredProperty::name);
    if (entry != declared.end()) {
      if (auto fits = check_property_type(*entry, compatibility_kind(property.type)); !fits) {
        return std::unexpected(std::move(fits.error()));
      }
      if (auto named = check_property_name(*entry, property.name); !named) {
        return std::unexpected(std::move(named.error()));
      }
      type = geometry_value_type(entry->property_type);
    }
    properties.push_back(kel_geometry::new_geometry_property(property.name, type));
  }
  return properties;
}

// Keeps a pointer to the collection, which must therefore outlive the run.
PropertyRun::PropertyRun(kel_geometry::GeometryCollection& collection,
                         std::vector<PropertyColumn> columns)
    : collection_(&collection), columns_(std::move(columns)) {}

// Stores as many whole records as the text holds and moves text past each one. It can be called
// again with more text, as codes_, closed_ and records_ carry the state between calls.
std::expected<RunProgress, ErrorReport> PropertyRun::advance(std::string_view& text,
                                                             bool end_seen) {
  // A record without columns would take up no text, so the loop below could not move forward.
  if (columns_.empty()) return fail(kNoProperties);
  if (codes_.empty()) {
    for (const auto& column : columns_) {
      const auto code = value_code(column.type);
      if (!code) return fail(kUnsupportedPropertyType);
      codes_.push_back(*code);
    }
  }
  while (!closed_) {
    auto record = parse_property_values(text, codes_);
    if (!record) {
      const RecordStop& stop = record.error();
      switch (stop.kind) {
        case RecordStopKind::incomplete:
          // The cut record is still whole in text, so the next call parses it again from its first
          // field.
          if (!end_seen) return RunProgress::need_more;
          return fail(kValueListUnclosed);
        case RecordStopKind::closed_early:
          return fail(kRecordClosedEarly);
        case RecordStopKind::unreadable_field:
          return std::unexpected(ErrorReport::message(fmt::format(
              "Property {} holds a value that is no {}: \"{}\"", columns_[stop.field].name,
              type_name(columns_[stop.field].type), field_text(stop.at))));
      }
    }
    if (auto added = add_property_record(*collection_, columns_, std::move(record->value.values));
        !added) {
      return std::unexpected(std::move(added.error()));
    }
    ++records_;
    // Moved on only once the record is stored; until then text still starts at that record.
    text = record->rest;
    closed_ = record->value.closes_list;
  }
  text = skip_blank_text(text);
  if (!text.empty()) return fail(kUnparsableAtEnd);
  // Even a closed list asks for more until the input ends, so that text arriving in a later window
  // is still caught as unparsable.
  return end_seen ? RunProgress::done : RunProgress::need_more;
}

std::expected<void, ErrorReport> add_property_record(
    kel_geometry::GeometryCollection& collection, std::span<const PropertyColumn> columns,
    std::vector<kel_geometry::PropertyValue> values) {
  // Value k goes to property k of the collection. Values before a mismatch have already been added
  // when the error is returned.
  for (std::size_t k = 0; k < values.size() && k < columns.size(); ++k) {
    if (kel_geometry::property_type(values[k]) != columns[k].type) return fail(kPropertyMismatch);
    if (auto added = collection.add_property_value(k, std::move(values[k])); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

std::expected<void, ErrorReport> read_property_values(TextWindow& window,
                                                      kel_geometry::GeometryCollection& collection,
                                                      std::vector<PropertyColumn> columns,
                                                      std::uint64_t vertices) {
  PropertyRun run(collection, std::move(columns));
  if (auto read = run_to_end(window, run, kPropertyInfiniteLoop); !read) return read;
  // The count is known only after the whole list is read, so by then the records are already in
  // the collection.
  if (run.records() != vertices) {
    return std::unexpected(ErrorReport::message(
        fmt::format("The property file holds values of {} vertices, but the last geometry has {}",
                    run.records(), vertices)));
  }
  return {};
}

}  // namespace kel_parsers::sfs
