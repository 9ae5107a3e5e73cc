// The header facts of one GOCAD object: name, regions, flag files, alignment and z axis.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/cell_faces.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/gocad/file_type.hpp"
#include "kel_parsers/gocad/records.hpp"

namespace kel_parsers::gocad {

// One REGION entry: the region's bit in the flags and its name.
struct Region {
  std::int64_t number = 0;
  std::string name;
  bool operator==(const Region&) const = default;
};

enum class PropAlignment : std::uint8_t { Points, Cells };

// What the target feature class requires of the z axis.
enum class ZAxisChoice : std::uint8_t { Temporal, NotTemporal, Unspecified };

struct SplitFaceHeaderLess {
  bool operator()(const kel_geometry::SplitFaceHeader& a,
                  const kel_geometry::SplitFaceHeader& b) const;
};
using SplitFaceHeaderSet = std::set<kel_geometry::SplitFaceHeader, SplitFaceHeaderLess>;

struct GocadGeomInfo {
  GocadFileType file_type = GocadFileType::TSurf;
  std::string name;
  kel_geometry::AttributeList attributes;
  kel_geometry::Point origin;
  std::vector<Region> regions;
  std::optional<std::string> region_flags_file;
  std::optional<std::string> node_flags_file;
  std::optional<std::int64_t> flags_array_length;
  std::optional<std::int64_t> flags_bit_length;
  std::optional<std::int64_t> flags_esize;
  std::optional<std::int64_t> flags_offset;
  std::optional<std::int64_t> node_flags_offset;
  std::optional<PropAlignment> prop_alignment;
  // The object's values live in one ASCII file (ASCII_DATA_FILE) instead of per-property files.
  std::optional<std::string> ascii_data_file;
  // GOCAD reads an object without a ZPOSITIVE line as Elevation, so only an explicit line other
  // than Elevation mirrors z.
  bool z_positive_elevation = true;
  bool z_positive_given = false;
  bool z_temporal = false;
  SplitFaceHeaderSet unsided_split_faces;
  SplitFaceHeaderSet sided_split_faces;

  static GocadGeomInfo create(GocadFileType type);

  // Checks the flag description; true when the object declares regions with the bit length,
  // offset and array length of their flags. The flags file and element size are not looked at
  // here: read_object_region_flags names the one that is missing.
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> has_regions() const;

  // The collection header reads name, origin and attributes directly and this flag.
  bool is_temporal() const { return z_temporal; }
};

// Reads one header record into `info`: the HEADER block's name and the keywords ZPOSITIVE,
// AXIS_UNIT, REGION, the flag keywords and PROP_ALIGNMENT. Other records change nothing.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> apply_header_record(
    const GocadRecord& record, ZAxisChoice choice, GocadGeomInfo& info);

// The header information of an object from its header records; "No Header found" when no
// HEADER block gave a name.
[[nodiscard]] std::expected<GocadGeomInfo, kel_geometry::ErrorReport> build_header_info(
    std::span<const GocadRecord> records, GocadFileType type, ZAxisChoice choice);

// What a collection of the object opens with: its name, attributes and z axis. The origin is
// left at zero for the grids, which know theirs, to set.
kel_geometry::GeometryDescription collection_description(const GocadGeomInfo& info);

// The first attribute with key Color and a colour value.
std::optional<kel_geometry::Color> find_color_attribute(const GocadGeomInfo& info);

// The header of a FACE_SET or SIDED_FACE_SET record; a negative count is refused.
[[nodiscard]] std::expected<kel_geometry::SplitFaceHeader, kel_geometry::ErrorReport>
split_face_header_of(const GocadRecord& record);

}  // namespace kel_parsers::gocad
