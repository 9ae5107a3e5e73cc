// Name tables of the wire enumerations, with the numbers the protocol fixes.
#include "wire_enum_names.hpp"

#include <array>

namespace kel_testing::wire_enums {
namespace {

// Maps the names that scenario files may use to the numbers sent on the wire, one constant array
// per enumeration. The Table constants below pair each array with a readable label, and find scans
// a single table for a name. Since every lookup is given its table, the same number can stand for
// different names in different enumerations: 1 is Read among the rights and Tin among the geometry
// types. The array sizes are deduced from the entries, so a new name needs no count changed.
constexpr std::array kRights{Entry{"Blacklist", 0}, Entry{"Read", 1}, Entry{"Write", 2},
                             Entry{"Admin", 4}};
constexpr std::array kGeometryTypes{Entry{"PointSet", 0},  Entry{"Tin", 1},
                                    Entry{"MultiLine", 2}, Entry{"Tetrahedral", 3},
                                    Entry{"Voxet", 4},     Entry{"SubdividedGeometry", 5},
                                    Entry{"SGrid", 6},     Entry{"Profile", 7}};
constexpr std::array kFeatureClassTags{Entry{"Default", 0},       Entry{"Segy2D", 1},
                                       Entry{"Segy3D", 2},        Entry{"TexturedGeometry", 3},
                                       Entry{"ElevationGrid", 4}, Entry{"ShpCollection", 5}};
constexpr std::array kAttributeTypes{Entry{"Integer", 0},        Entry{"Double", 1},
                                     Entry{"Boolean", 2},        Entry{"Text", 3},
                                     Entry{"ColorAttribute", 4}, Entry{"Constrained", 5}};
constexpr std::array kConstrainedInfos{Entry{"NoInfo", 0}, Entry{"ColorR", 1},
                                       Entry{"ColorG", 2}, Entry{"ColorB", 3},
                                       Entry{"ColorA", 4}, Entry{"ColorHex", 5}};
constexpr std::array kPropertyDatatypes{
    Entry{"Int", 0},        Entry{"Float64", 1}, Entry{"Bool", 2},
    Entry{"String", 3},     Entry{"Float32", 4}, Entry{"VecInt", 5},
    Entry{"VecFloat64", 6}, Entry{"VecBool", 7}, Entry{"VecFloat32", 8}};
constexpr std::array kPropertyLocations{Entry{"Vertex", 0}, Entry{"Primitive", 1}};
constexpr std::array kLinkTargetTypes{Entry{"Element", 0}, Entry{"Geometry", 1}};

}  // namespace

// Compares names exactly, case included: "Admin" in kRight gives 4, "admin" gives nullopt. Zero is
// a real result, as for "Blacklist", so test the optional itself and not the number in it.
std::optional<std::int32_t> find(const Table& table, std::string_view name) {
  for (const auto& entry : table.entries) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// A Table holds only a span, so its array must live as long as it does; the namespace-scope arrays
// last for the whole program.
const Table kRight{"right", kRights};
const Table kGeometryType{"geometry type", kGeometryTypes};
const Table kFeatureClassTag{"feature class tag", kFeatureClassTags};
const Table kAttributeType{"attribute type", kAttributeTypes};
const Table kConstrainedInfo{"constrained info", kConstrainedInfos};
const Table kPropertyDatatype{"property data type", kPropertyDatatypes};
const Table kPropertyLocation{"property location", kPropertyLocations};
const Table kLinkTargetType{"link target type", kLinkTargetTypes};

}  // namespace kel_testing::wire_enums
