// Header keywords of GOCAD objects.
#include "kel_parsers/gocad/geom_info.hpp"

#include <fmt/format.h>

#include <array>
#include <tuple>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;
using records::PropertyEntry;
using records::PropertyMap;

// The name rules of a HEADER block.
std::expected<void, ErrorReport> apply_header_block(const PropertyMap& map, GocadGeomInfo& info) {
  // A HEADER block without a name fails the import at once, even if an earlier block already
  // supplied one.
  const auto found = map.entries.find("name");
  if (found == map.entries.end())
    return std::unexpected(ErrorReport::message("no name in header found"));
  if (!is_valid_utf8(found->second)) {
    return std::unexpected(
        ErrorReport::message("name is no valid UTF-8 sequence: " + byte_list(found->second)));
  }
  // The first non-empty name wins; later HEADER blocks are still checked but do not rename the
  // object. An empty name leaves the field empty, which build_header_info reports at the end.
  if (info.name.empty()) info.name = std::string(found->second);
  return {};
}

// Shares the conflict check with apply_axis_unit: the two lines may come in either order, and
// whichever is read second sees what the first one stored and reports the contradiction.
std::expected<void, ErrorReport> apply_zpositive(const PropertyEntry& entry, ZAxisChoice choice,
                                                 GocadGeomInfo& info) {
  // A quoted empty value has no first byte to decide on; the line is ignored.
  if (entry.values.empty() || entry.values[0].empty()) return {};
  // One letter decides: "Elevation" and "e" mean upwards, while "Depth" or a word with another
  // first letter means downwards.
  const char first = entry.values[0][0];
  // Remembers that the direction was stated in the file, so that apply_axis_unit does not reject a
  // temporal axis because of a mere default.
  info.z_positive_given = true;
  if (first != 'E' && first != 'e') {
    // Depth is no error: the flag stays false and import_grid passes it on as z_up, where the z
    // components and heights are negated.
    info.z_positive_elevation = false;
    kel_helper::tracing::event(kel_helper::tracing::Level::info, trace_target,
                               "ZPOSITIVE Depth mode not supported yet, inverting Z-Axis instead.");
    return {};
  }
  info.z_positive_elevation = true;
  if (info.z_temporal) {
    return std::unexpected(ErrorReport::message(
        "Feature z-axis unit is \"ms\" therefore ZPOSITIVE should be \"Depth\", but is not."));
  }
  if (choice == ZAxisChoice::Temporal) {
    return std::unexpected(
        ErrorReport::message("Temporal z-axis is required for this feature class, therefore "
                             "ZPOSITIVE should be \"Depth\", but is not."));
  }
  return {};
}

// Works on the third unit, the one of the z axis; the first two are not looked at.
std::expected<void, ErrorReport> apply_axis_unit(const PropertyEntry& entry, ZAxisChoice choice,
                                                 GocadGeomInfo& info) {
  if (entry.values.size() < 3) {
    return std::unexpected(ErrorReport::message("The geometry contains fewer than 3 axis units."));
  }
  const std::string_view unit = entry.values[2];
  // The unit is quoted in the message below, so it must be valid text before it goes further.
  if (const auto error = utf8_error(unit)) {
    return std::unexpected(ErrorReport::message(display_text(*error)));
  }
  // The match is exact, so "MS" does not make the axis temporal. A different unit leaves the flag
  // as it was.
  if (unit == "ms") info.z_temporal = true;
  // The caller's choice must agree with the file: Temporal demands "ms" and NotTemporal forbids
  // it. Another choice accepts both.
  if ((choice == ZAxisChoice::NotTemporal && info.z_temporal) ||
      (choice == ZAxisChoice::Temporal && !info.z_temporal)) {
    return std::unexpected(ErrorReport::message(
        fmt::format("Feature z-axis unit ({}) is incompatible with feature class.", unit)));
  }
  // The counterpart of the test in apply_zpositive, for files where ZPOSITIVE comes before
  // AXIS_UNIT.
  if (info.z_temporal && info.z_positive_given && info.z_positive_elevation) {
    return std::unexpected(
        ErrorReport::message("Feature ZPOSITIVE is \"Elevation\". This is incompatible with "
                             "feature classes with temporal z-axis"));
  }
  return {};
}

// Expects a name and a number, as in "REGION upper 3". A line with too few values, a name that is
// not UTF-8 or an unreadable number is passed over without an error.
void apply_region(const PropertyEntry& entry, GocadGeomInfo& info) {
  if (entry.values.size() < 2) return;
  auto region_name = utf8_text(entry.values[0]);
  const auto number = parse_optional_integer(entry.values[1]);
  if (!region_name || !number) return;
  info.regions.push_back(Region{*number, std::move(*region_name)});
}

// Where a flag keyword stores its first value, per object type.
enum class Field : std::uint8_t {
  // For a Voxet this comes from FLAGS_FILE, for an SGrid from REGION_FLAGS_FILE.
  region_flags_file,
  // Set for an SGrid, where plain FLAGS_FILE names the node flags instead of the region flags.
  node_flags_file,
  flags_esize,
  flags_offset,
  node_flags_offset,
  flags_bit_length,
  flags_array_length,
};

struct FlagKeyword {
  std::string_view name;
  GocadFileType type;
  Field field;
};

// Name and type together form the key, because the same keyword means different things:
// FLAGS_OFFSET fills flags_offset for a Voxet but node_flags_offset for an SGrid. A keyword
// without a row for the object's type is ignored.
constexpr std::array<FlagKeyword, 12> flag_keywords = {{
    {"FLAGS_FILE", GocadFileType::Voxet, Field::region_flags_file},
    {"FLAGS_FILE", GocadFileType::SGrid, Field::node_flags_file},
    {"FLAGS_ESIZE", GocadFileType::Voxet, Field::flags_esize},
    {"FLAGS_OFFSET", GocadFileType::Voxet, Field::flags_offset},
    {"FLAGS_OFFSET", GocadFileType::SGrid, Field::node_flags_offset},
    {"FLAGS_BIT_LENGTH", GocadFileType::Voxet, Field::flags_bit_length},
    {"FLAGS_ARRAY_LENGTH", GocadFileType::Voxet, Field::flags_array_length},
    {"REGION_FLAGS_FILE", GocadFileType::SGrid, Field::region_flags_file},
    {"REGION_FLAGS_ESIZE", GocadFileType::SGrid, Field::flags_esize},
    {"REGION_FLAGS_OFFSET", GocadFileType::SGrid, Field::flags_offset},
    {"REGION_FLAGS_BIT_LENGTH", GocadFileType::SGrid, Field::flags_bit_length},
    {"REGION_FLAGS_ARRAY_LENGTH", GocadFileType::SGrid, Field::flags_array_length},
}};

// A repeated keyword overwrites the earlier value. If the new text cannot be converted, the field
// ends up empty, as if the keyword had been missing.
void store(Field field, std::string_view value, GocadGeomInfo& info) {
  switch (field) {
    case Field::region_flags_file:
      info.region_flags_file = utf8_text(value);
      return;
    case Field::node_flags_file:
      info.node_flags_file = utf8_text(value);
      return;
    case Field::flags_esize:
      info.flags_esize = parse_optional_integer(value);
      return;
    case Field::flags_offset:
      info.flags_offset = parse_optional_integer(value);
      return;
    case Field::node_flags_offset:
      info.node_flags_offset = parse_optional_integer(value);
      return;
    case Field::flags_bit_length:
      info.flags_bit_length = parse_optional_integer(value);
      return;
    case Field::flags_array_length:
      info.flags_array_length = parse_optional_integer(value);
      return;
  }
}

// The keywords with their own rules for missing values come first: an AXIS_UNIT line without
// values must reach apply_axis_unit and fail there, not be skipped by the general test for empty
// lines.
std::expected<void, ErrorReport> apply_entry(const PropertyEntry& entry, ZAxisChoice choice,
                                             GocadGeomInfo& info) {
  if (entry.name == "ZPOSITIVE") return apply_zpositive(entry, choice, info);
  if (entry.name == "AXIS_UNIT") return apply_axis_unit(entry, choice, info);
  if (entry.name == "REGION") {
    apply_region(entry, info);
    return {};
  }
  // Alignment counts for an SGrid alone, and a word other than POINTS or CELLS leaves the earlier
  // setting in place.
  if (entry.name == "PROP_ALIGNMENT") {
    if (info.file_type == GocadFileType::SGrid && !entry.values.empty()) {
      if (entry.values[0] == "POINTS") info.prop_alignment = PropAlignment::Points;
      if (entry.values[0] == "CELLS") info.prop_alignment = PropAlignment::Cells;
    }
    return {};
  }
  // From here on the first value is read without a further check.
  if (entry.values.empty()) return {};
  if (entry.name == "ASCII_DATA_FILE") {
    info.ascii_data_file = std::string(entry.values[0]);
    return {};
  }
  for (const auto& keyword : flag_keywords) {
    if (keyword.name == entry.name && keyword.type == info.file_type) {
      store(keyword.field, entry.values[0], info);
      break;
    }
  }
  return {};
}

}  // namespace

// Orders by length first, then name, then sidedness, so a face set "b" of length 2 sorts before
// "a" of length 3. Headers that differ in one of the three fields count as different keys.
bool SplitFaceHeaderLess::operator()(const kel_geometry::SplitFaceHeader& a,
                                     const kel_geometry::SplitFaceHeader& b) const {
  return std::tie(a.len, a.face_name, a.sided) < std::tie(b.len, b.face_name, b.sided);
}

// The type has to be set before records are applied, since the flag keywords and PROP_ALIGNMENT
// are interpreted by it.
GocadGeomInfo GocadGeomInfo::create(GocadFileType type) {
  GocadGeomInfo info;
  info.file_type = type;
  return info;
}

// Has three outcomes: an error for impossible sizes, false when there are no usable regions, and
// true when the flags should be read. The sizes are checked even if no region is declared.
std::expected<bool, ErrorReport> GocadGeomInfo::has_regions() const {
  if (flags_bit_length && *flags_bit_length < 7) {
    return std::unexpected(ErrorReport::message(fmt::format(
        "Invalid file: Gocad FLAGS_BIT_LENGTH must be at least 7, but is {}", *flags_bit_length)));
  }
  // One-byte elements are accepted: the reading only needs a positive size.
  if (flags_esize && *flags_esize <= 0) {
    return std::unexpected(ErrorReport::message(fmt::format(
        "Invalid file: Gocad FLAGS_ESIZE must be at least 2 if present but is {}", *flags_esize)));
  }
  // The optionals are tested for presence, so an offset of 0 counts as given. The flags file and
  // element size are left out on purpose of this test: read_object_region_flags reports them as
  // missing, where false would drop the regions silently.
  return flags_bit_length && flags_offset && flags_array_length && !regions.empty();
}

// Takes a single record, so a caller can feed records one at a time. Property maps not named
// HEADER and record kinds other than the two tested here are accepted without effect.
std::expected<void, ErrorReport> apply_header_record(const GocadRecord& record, ZAxisChoice choice,
                                                     GocadGeomInfo& info) {
  if (const auto* map = std::get_if<PropertyMap>(&record)) {
    if (map->name == "HEADER") return apply_header_block(*map, info);
    return {};
  }
  if (const auto* entry = std::get_if<PropertyEntry>(&record))
    return apply_entry(*entry, choice, info);
  return {};
}

// Applies the records in file order and stops at the first error. The info is returned only once a
// non-empty name has been found.
std::expected<GocadGeomInfo, ErrorReport> build_header_info(std::span<const GocadRecord> records,
                                                            GocadFileType type,
                                                            ZAxisChoice choice) {
  auto info = GocadGeomInfo::create(type);
  for (const auto& record : records) {
    if (auto applied = apply_header_record(record, choice, info); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
  }
  if (info.name.empty()) return std::unexpected(ErrorReport::message("No Header found"));
  return info;
}

// The origin is not filled in here; import_grid adds it after the geometry is computed.
kel_geometry::GeometryDescription collection_description(const GocadGeomInfo& info) {
  kel_geometry::GeometryDescription description;
  description.description_name = info.name;
  description.description_attributes = info.attributes;
  description.description_z_axis_type =
      info.is_temporal() ? kel_geometry::ZAxisType::Temporal : kel_geometry::ZAxisType::Spatial;
  return description;
}

// Both the key's kind and the value's type must be Color. A Color key holding another type is
// skipped and the search goes on.
std::optional<kel_geometry::Color> find_color_attribute(const GocadGeomInfo& info) {
  for (const auto& [key, value] : info.attributes) {
    if (key.kind() != kel_geometry::AttributeKey::Kind::Color) continue;
    if (const auto* color = std::get_if<kel_geometry::Color>(&value)) return *color;
  }
  return std::nullopt;
}

std::expected<kel_geometry::SplitFaceHeader, ErrorReport> split_face_header_of(
    const GocadRecord& record) {
  const records::SplitFaceFields* fields = std::get_if<records::SplitFace>(&record);
  // Provisional: a null pointer here means "not the unsided kind", and the next lookup decides
  // whether the record is a split face at all.
  const bool sided = fields == nullptr;
  if (sided) fields = std::get_if<records::SidedSplitFace>(&record);
  if (fields == nullptr) return std::unexpected(ErrorReport::message("Not a split face line."));
  // The count is cast to an unsigned type below, where -1 would turn into 18446744073709551615.
  if (fields->count < 0) {
    return std::unexpected(ErrorReport::message(fmt::format(
        "FACE_SET {} declares a negative count {}", utf8_lossy(fields->name), fields->count)));
  }
  return kel_geometry::new_split_face_header(sided, utf8_lossy(fields->name),
                                             static_cast<std::uint64_t>(fields->count));
}

}  // namespace kel_parsers::gocad
