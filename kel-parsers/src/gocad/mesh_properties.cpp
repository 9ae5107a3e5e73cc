// Mesh property declarations and the vertex table.
#include "kel_parsers/gocad/mesh_properties.hpp"

#include <fmt/format.h>

#include "kel_parsers/gocad/property_setup.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;

// Gathers the property declarations of a mesh object into parallel lists, one entry per property,
// and holds the hash and lookup of the vertex table. Records are applied one by one, and the lists
// are then checked for equal length, which also fills in default storage flags. Descriptors expand
// each property into its components. Code that indexes across the lists relies on that check or
// takes the shortest length.
constexpr std::string_view data_count_message =
    "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!";

// Accepts digits after at most one '+': "+3" gives 3, while "", "+", "-1" and "256" give nothing.
std::optional<std::uint8_t> parse_esize(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so value never exceeds 255 * 10 + 9 = 2559 and cannot wrap, however
    // long the text.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Names are appended, so a second PROPERTIES record extends the list instead of replacing it.
std::expected<void, ErrorReport> read_names(const records::PropertyEntry& entry,
                                            MeshPropertyDecls& decls) {
  for (const auto value : entry.values) {
    if (!is_valid_utf8(value)) {
      return std::unexpected(ErrorReport::message("non-utf8 property-name found"));
    }
    decls.names.emplace_back(value);
  }
  return {};
}

std::expected<void, ErrorReport> read_esizes(const records::PropertyEntry& entry,
                                             MeshPropertyDecls& decls) {
  for (const auto value : entry.values) {
    if (!is_valid_utf8(value)) {
      return std::unexpected(ErrorReport::message("non-utf8 property-esizes found"));
    }
    const auto esize = parse_esize(value);
    if (!esize)
      return std::unexpected(ErrorReport::message("value after ESIZE is no unsigned integer"));
    decls.esizes.push_back(*esize);
  }
  return {};
}

std::expected<void, ErrorReport> read_no_data_values(const records::PropertyEntry& entry,
                                                     MeshPropertyDecls& decls) {
  for (const auto value : entry.values) {
    const auto number = complete_float(value);
    if (!number) return std::unexpected(ErrorReport::message("Failed to parse nodata value"));
    decls.no_data_values.push_back(number->value);
  }
  return {};
}

}  // namespace

std::expected<void, ErrorReport> apply_mesh_property_record(const GocadRecord& record,
                                                            MeshPropertyDecls& decls) {
  // Other record types are no error, so a caller can pass every record of a header.
  const auto* entry = std::get_if<records::PropertyEntry>(&record);
  if (entry == nullptr) return {};
  if (entry->name == "PROPERTIES") return read_names(*entry, decls);
  if (entry->name == "ESIZES") return read_esizes(*entry, decls);
  if (entry->name == "NO_DATA_VALUES") return read_no_data_values(*entry, decls);
  if (entry->name == "PROP_STORAGE_TYPES") {
    // A later storage record replaces an earlier one, whereas the other three lists accumulate.
    decls.float_flags.clear();
    for (const auto value : entry->values) {
      // Only the exact words "Short" and "Long" mean integer; any other spelling counts as float.
      decls.float_flags.push_back(value != "Short" && value != "Long");
    }
  }
  return {};
}

std::expected<MeshPropertyDecls, ErrorReport> read_mesh_property_declarations(
    std::span<const GocadRecord> records) {
  MeshPropertyDecls decls;
  for (const auto& record : records) {
    if (auto applied = apply_mesh_property_record(record, decls); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
    // Stops once the three required lists have entries, so storage types are taken only from
    // records read up to that point.
    if (!decls.names.empty() && !decls.esizes.empty() && !decls.no_data_values.empty()) break;
  }
  if (auto checked = check_mesh_property_declarations(decls); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return decls;
}

// Takes the declarations as mutable because it fills in absent storage flags. No properties at all
// passes, since all lengths are then 0.
std::expected<void, ErrorReport> check_mesh_property_declarations(MeshPropertyDecls& decls) {
  const std::size_t n = decls.names.size();
  if (decls.esizes.size() != n || decls.no_data_values.size() != n) {
    return std::unexpected(ErrorReport::message(std::string(data_count_message)));
  }
  // Without storage types, every property is taken as float.
  if (decls.float_flags.empty()) decls.float_flags.assign(n, true);
  if (decls.float_flags.size() != n) {
    return std::unexpected(ErrorReport::message(std::string(data_count_message)));
  }
  return {};
}

std::vector<HeaderProperty> mesh_property_descriptors(const MeshPropertyDecls& decls) {
  std::vector<HeaderProperty> descriptors;
  // The shortest list bounds the loop, so this may run on unchecked declarations; absent flags
  // then give no descriptors.
  const std::size_t n =
      std::min({decls.names.size(), decls.float_flags.size(), decls.esizes.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const PropertyType type = decls.float_flags[i] ? PropertyType::Float64 : PropertyType::Int64;
    // One descriptor per component: "v" with size 3 gives "v", "v_1" and "v_2", and size 0 gives
    // none.
    for (std::size_t c = 0; c < decls.esizes[i]; ++c) {
      descriptors.push_back(HeaderProperty{component_name(decls.names[i], c), type, false});
    }
  }
  return descriptors;
}

// An FNV-1a style hash over the eight bytes of the id. Shifting takes them lowest first on any
// machine, and the unsigned multiplication wraps by definition.
std::size_t VertexIdHash::operator()(std::uint64_t id) const {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (int i = 0; i < 8; ++i) {
    hash ^= (id >> (8 * i)) & 0xFF;
    hash *= 0x100000001b3ULL;
  }
  return static_cast<std::size_t>(hash);
}

// Returns a copy of the entry, so the result stays valid when the table changes. Callers cast
// signed file ids the same way for storing and finding, so negative ids match too.
std::expected<VertexEntry, ErrorReport> lookup_vertex(const VertexMap& vertices, std::uint64_t id) {
  const auto found = vertices.find(id);
  if (found == vertices.end()) {
    return std::unexpected(ErrorReport::message(fmt::format("Vertexindex {} not found", id)));
  }
  return found->second;
}

}  // namespace kel_parsers::gocad
