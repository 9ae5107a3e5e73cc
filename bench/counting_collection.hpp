// A geometry collection that counts what a reader streams into it and keeps nothing: what the
// readers' benchmarks measure imports against without the cost of storing or sending.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kel_geometry/geometry_collection.hpp"

namespace bench_support {

class CountingCollection final : public kel_geometry::GeometryCollection {
 public:
  using ErrorReport = kel_geometry::ErrorReport;

  std::uint64_t points = 0;
  std::uint64_t segments = 0;
  std::uint64_t part_points = 0;
  std::uint64_t values = 0;

  std::expected<void, ErrorReport> create_pointset(kel_geometry::AttributeList) override {
    return {};
  }
  std::expected<void, ErrorReport> create_multi_line(
      kel_geometry::AttributeList attributes) override {
    benchmark::DoNotOptimize(attributes);
    part_points = 0;
    return {};
  }
  std::expected<void, ErrorReport> create_tin(kel_geometry::AttributeList) override { return {}; }
  std::expected<void, ErrorReport> create_tetrahedral(kel_geometry::AttributeList) override {
    return {};
  }
  std::expected<void, ErrorReport> create_voxet(kel_geometry::GridBound,
                                                kel_geometry::GridOrientation,
                                                std::optional<kel_geometry::RegionFlags>,
                                                std::optional<kel_geometry::ElevationGrid>,
                                                kel_geometry::AttributeList) override {
    return {};
  }
  std::expected<void, ErrorReport> create_sgrid(kel_geometry::GridBound,
                                                std::optional<kel_geometry::RegionFlags>, bool,
                                                std::vector<kel_geometry::SplitFaceHeader>,
                                                kel_geometry::PropertyAlignment,
                                                kel_geometry::AttributeList) override {
    return {};
  }
  std::expected<std::uint64_t, ErrorReport> push_point(const kel_geometry::Point& point) override {
    benchmark::DoNotOptimize(point);
    ++points;
    return part_points++;
  }
  std::expected<std::uint64_t, ErrorReport> push_segment(const kel_geometry::Segment&) override {
    return segments++;
  }
  std::expected<std::uint64_t, ErrorReport> push_triangle(const kel_geometry::Triangle&) override {
    return 0;
  }
  std::expected<std::uint64_t, ErrorReport> push_tetrahedron(
      const kel_geometry::Tetrahedron&) override {
    return 0;
  }
  std::expected<std::uint64_t, ErrorReport> add_property_value(
      std::size_t, kel_geometry::PropertyValue value) override {
    benchmark::DoNotOptimize(value);
    return values++;
  }
  std::expected<void, ErrorReport> add_float32_values(std::size_t,
                                                      std::span<const float> run) override {
    benchmark::DoNotOptimize(run.data());
    values += run.size();
    return {};
  }
  std::expected<void, ErrorReport> reserve_elevations(std::uint64_t) override { return {}; }
  std::expected<std::optional<std::uint64_t>, ErrorReport> push_elevation(
      std::optional<double>) override {
    return std::nullopt;
  }
  std::expected<std::uint64_t, ErrorReport> push_sgrid_point(const kel_geometry::Point&) override {
    return 0;
  }
  std::expected<kel_geometry::SplitNodeAdded, ErrorReport> add_sgrid_split_node(
      kel_geometry::IndexedSplitNode) override {
    return std::unexpected(ErrorReport::message("not a grid"));
  }
  std::expected<std::uint64_t, ErrorReport> split_face_index(std::uint64_t, bool,
                                                             std::string) override {
    return 0;
  }
  std::expected<bool, ErrorReport> add_sgrid_cell_face(std::uint64_t, std::uint64_t,
                                                       kel_geometry::FaceOrientation) override {
    return false;
  }
  std::expected<std::optional<std::uint64_t>, ErrorReport> add_sgrid_node_flags(
      std::span<const std::uint8_t>) override {
    return std::nullopt;
  }
};

}  // namespace bench_support
