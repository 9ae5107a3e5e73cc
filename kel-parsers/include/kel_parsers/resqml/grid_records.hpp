// The records of an IJK grid part and its geometry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "kel_parsers/resqml/array_records.hpp"
#include "kel_parsers/resqml/common_records.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

// Node coordinates: x, y, z triples in one HDF5 dataset.
struct Point3dHdf5Dataset {
  Hdf5Dataset coordinates;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Coordinates", &Point3dHdf5Dataset::coordinates)};
  }
  bool operator==(const Point3dHdf5Dataset&) const = default;
};

// A list of lists held as the items of all lists and the running total of their lengths.
struct ResqmlJaggedArray {
  Hdf5Array elements;
  Hdf5Array cumulative_length;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Elements", &ResqmlJaggedArray::elements),
                      xml_member("CumulativeLength", &ResqmlJaggedArray::cumulative_length)};
  }
  bool operator==(const ResqmlJaggedArray&) const = default;
};

struct SplitCoordinateLines {
  std::uint64_t count = 0;
  Hdf5Array pillar_indices;
  ResqmlJaggedArray columns_per_split_coordinate_line;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Count", &SplitCoordinateLines::count),
                      xml_member("PillarIndices", &SplitCoordinateLines::pillar_indices),
                      xml_member("ColumnsPerSplitCoordinateLine",
                                 &SplitCoordinateLines::columns_per_split_coordinate_line)};
  }
  bool operator==(const SplitCoordinateLines&) const = default;
};

struct IjkGridGeometry {
  std::optional<bool> grid_is_righthanded;
  DataObjectReference local_crs;
  Point3dHdf5Dataset points;
  std::optional<std::string> k_direction;  // as written
  ConstantOrHdf5BooleanArray pillar_geometry_is_defined;
  std::optional<std::string> pillar_shape;  // as written
  std::optional<Hdf5OrConstantBooleanArray> cell_geometry_is_defined;
  std::optional<SplitCoordinateLines> split_coordinate_lines;

  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("GridIsRighthanded", &IjkGridGeometry::grid_is_righthanded),
        xml_member("LocalCrs", &IjkGridGeometry::local_crs),
        xml_member("Points", &IjkGridGeometry::points),
        xml_member("KDirection", &IjkGridGeometry::k_direction),
        xml_member("PillarGeometryIsDefined", &IjkGridGeometry::pillar_geometry_is_defined),
        xml_member("PillarShape", &IjkGridGeometry::pillar_shape),
        xml_member("CellGeometryIsDefined", &IjkGridGeometry::cell_geometry_is_defined),
        xml_member("SplitCoordinateLines", &IjkGridGeometry::split_coordinate_lines)};
  }
  bool operator==(const IjkGridGeometry&) const = default;
};

// Gaps between layers: a grid with gaps stores Nk + 1 + Count node layers, the bottom of the
// layer before a gap and the top of the layer after it being layers of their own. Which layers
// the gaps follow (GapAfterLayer) is not read: no grid with gaps is imported.
struct KGaps {
  std::uint64_t count = 0;

  static constexpr auto xml_members() { return std::tuple{xml_member("Count", &KGaps::count)}; }
  bool operator==(const KGaps&) const = default;
};

// Ni, Nj and Nk count cells; the grid has one node more along each axis.
struct IjkGridRepresentation {
  Citation citation;
  Uuid uuid;
  std::optional<DataObjectReference> represented_interpretation;
  std::uint64_t ni = 0;
  std::uint64_t nj = 0;
  std::uint64_t nk = 0;
  std::optional<KGaps> k_gaps;
  std::optional<IjkGridGeometry> geometry;

  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("Citation", &IjkGridRepresentation::citation),
        xml_member("@uuid", &IjkGridRepresentation::uuid),
        xml_member("RepresentedInterpretation", &IjkGridRepresentation::represented_interpretation),
        xml_member("Ni", &IjkGridRepresentation::ni),
        xml_member("Nj", &IjkGridRepresentation::nj),
        xml_member("Nk", &IjkGridRepresentation::nk),
        xml_member("KGaps", &IjkGridRepresentation::k_gaps),
        xml_member("Geometry", &IjkGridRepresentation::geometry)};
  }
  bool operator==(const IjkGridRepresentation&) const = default;
};

}  // namespace kel_parsers::resqml
