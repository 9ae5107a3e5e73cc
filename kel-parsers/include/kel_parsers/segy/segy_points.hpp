// A seismic file as one point set, one point per trace carrying the trace's samples as a vector
// of the property "trace_data"; and the pieces the line import shares with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/segy/segy_import.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// The traces whose inline number lies between `first` and `last`, both included, in file order;
// none when `first` lies above `last`.
std::vector<const ::segy::Trace*> filter_traces_by_inline(const ::segy::SegyFile& segy,
                                                          std::int32_t first, std::int32_t last);

// The same between the smallest and the largest inline of the file's line map.
std::vector<const ::segy::Trace*> filter_traces_by_inline(const ::segy::SegyFile& segy);

// Points spaced evenly along a navigation line, the first on its first vertex and the file's last
// trace on its last vertex, produced one after the other.
class NavigationLinePositions {
 public:
  std::size_t size() const { return count_; }
  kel_geometry::Point next();

 private:
  friend std::expected<NavigationLinePositions, kel_geometry::ErrorReport>
  create_points_with_navline(const ::segy::SegyFile&, std::span<const kel_geometry::Point>);
  NavigationLinePositions() = default;

  std::vector<kel_geometry::Point> vertices_;
  // cumulative_[k]: the length of the line from vertex 0 to vertex k + 1.
  std::vector<double> cumulative_;
  double trace_count_ = 0.0;
  std::size_t count_ = 0;
  std::size_t next_index_ = 0;
  // Distances only grow, so the segment search resumes where it stopped.
  std::size_t segment_ = 0;
};

// One position per trace that filter_traces_by_inline keeps; needs two or more vertices.
[[nodiscard]] std::expected<NavigationLinePositions, kel_geometry::ErrorReport>
create_points_with_navline(const ::segy::SegyFile& segy,
                           std::span<const kel_geometry::Point> navigation_points);

// Where the points of a point set or the vertices of a line go: along the navigation line when
// it has two or more points, else where each trace's header puts it.
class TracePositions {
 public:
  [[nodiscard]] static std::expected<TracePositions, kel_geometry::ErrorReport> choose(
      const SegyImport& import);
  std::size_t size() const;
  kel_geometry::Point next();

 private:
  TracePositions(const SegyImport& import, std::optional<NavigationLinePositions> line)
      : import_(&import), line_(std::move(line)) {}

  const SegyImport* import_;
  std::optional<NavigationLinePositions> line_;
  std::size_t next_trace_ = 0;
};

// The attributes of a point set or line collection: the metadata, the sample step and the
// longest trace in samples of four bytes.
[[nodiscard]] std::expected<kel_geometry::AttributeList, kel_geometry::ErrorReport>
trace_vector_attributes(const SegyImport& import);

// Opens the collection of a point set or line with its one vector property "trace_data".
[[nodiscard]] std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport>
open_trace_vector_collection(const SegyImport& import, const CollectionOpener& open);

[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> build_segy_points(
    const SegyImport& import, const CollectionOpener& open);

}  // namespace kel_parsers::segy
