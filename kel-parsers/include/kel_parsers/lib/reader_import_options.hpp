// The options record every reader's import receives, and its default for readers called
// without options.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kel_parsers/lib/gate_kind.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/property_type.hpp"
#include "kel_parsers/lib/z_axis_type.hpp"

namespace kel_parsers {

// A property the import expects the file to carry, with the type its values are stored as.
struct DeclaredProperty {
  std::string name;
  PropertyType property_type = PropertyType::Int64;
  bool operator==(const DeclaredProperty&) const = default;
};

// One line file of a profile: its kind ("Horizon", "Fault", "Misc") and its full path.
struct ProfileLineFile {
  std::string kind;
  std::string path;
  bool operator==(const ProfileLineFile&) const = default;
};

struct ReaderImportOptions {
  // The feature (shapefile, GeoPackage), model (meshes, merged shapefiles) or profile to import.
  std::optional<std::string> feature_name;
  // The attribute field whose value names a feature.
  std::optional<std::string> name_attribute;
  // The kind of the profile's position line.
  std::optional<std::string> position_line_kind;
  std::vector<DeclaredProperty> declared_properties;
  // The profile's line files, in upload order.
  std::vector<ProfileLineFile> line_files;
  // The feature of a profile's location file that holds its position line.
  std::optional<std::uint64_t> feature_idx;
  // The factor applied to a profile's depths: 1 / vertical exaggeration.
  std::optional<double> profile_exaggeration_factor;
  // Byte range of one object of a multi-object file (GOCAD); the end is inclusive.
  std::optional<std::uint64_t> start_offset;
  std::optional<std::uint64_t> end_offset;
  // Added to every coordinate of a mesh.
  std::optional<std::array<double, 3>> shift;
  std::optional<bool> swap_yz;
  // The object of a package to import (RESQML), as the header inspection reports it.
  std::optional<std::array<std::uint8_t, 16>> sub_feature_id;
  // What the target feature class expects.
  GeometryKind geometry_kind = GeometryKind::Undefined;
  ZAxisType z_axis_type = ZAxisType::Any;
  GateKind gate_kind = default_gate_kind();

  bool operator==(const ReaderImportOptions&) const = default;
};

// Every optional field absent, every list empty, kind Undefined, z axis Any, gating
// ScaleWithMargin 0.05.
ReaderImportOptions default_reader_options();

}  // namespace kel_parsers
