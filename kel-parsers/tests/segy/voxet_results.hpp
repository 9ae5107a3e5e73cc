// A fixture imported as a voxet into memory, and the voxet read back: its part, its values and
// where it puts a trace's node.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <expected>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/segy/segy.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy::testing {

inline std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import_voxet(
    const SegyFixture& fixture, SegyImportSettings options = {}) {
  SegyFolder folder;
  const auto name = folder.write("survey.sgy", write_fixture(fixture));
  return parse_file<SegyLayout::Voxet>(folder.path(), name, options, InMemoryTarget{}).get();
}

inline const kel_geometry::Voxet& only_voxet(const kel_geometry::SubdividedGeometry& geometry) {
  EXPECT_EQ(geometry.parts.size(), 1u);
  return std::get<kel_geometry::Voxet>(geometry.parts.at(0).kind);
}

inline const kel_geometry::NumericColumn<float>& trace_data(const kel_geometry::Voxet& voxet) {
  EXPECT_EQ(voxet.header.properties.at(0).name, "trace_data");
  return std::get<kel_geometry::NumericColumn<float>>(voxet.header.properties.at(0).data);
}

// Where the voxet puts the grid node of (crossline, inline).
inline std::array<double, 2> node_of(const kel_geometry::SubdividedGeometry& geometry,
                                     std::int32_t xline, std::int32_t inline_no) {
  const auto& orientation = only_voxet(geometry).orientation;
  const kel_geometry::Point& origin = geometry.header.origin;
  return {origin.x + xline * orientation.u_direction().u + inline_no * orientation.v_direction().u,
          origin.y + xline * orientation.u_direction().v + inline_no * orientation.v_direction().v};
}

}  // namespace kel_parsers::segy::testing
