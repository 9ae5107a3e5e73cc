// The grid conversion: checks, array reads, then points, split nodes, properties, node flags.
#include "kel_parsers/resqml/ijk_grid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "grid_arrays.hpp"
#include "grid_properties.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_parsers/resqml/grid_layout.hpp"
#include "local_frame.hpp"
#include "split_lines.hpp"

namespace kel_parsers::resqml {
namespace {

using kel_geometry::ErrorReport;
using Done = std::expected<void, ErrorReport>;

// `dataset` holds a value only when the grid names an HDF5 array of flags. Otherwise the answer is
// one flag for all cells: 0 when the constant is false, 1 when it is true or no flags are given.
std::expected<detail::CellValues<std::uint8_t>, ErrorReport> cell_flags(
    const std::optional<OpenDataset>& dataset, const IjkGridGeometry& geometry,
    const GridLayout& layout) {
  if (dataset)
    return detail::CellValues<std::uint8_t>::read(*dataset, layout, "Cell geometry flags");
  // Without the flags every cell's geometry is defined; a constant gives all cells one flag.
  const auto* constant = geometry.cell_geometry_is_defined
                             ? std::get_if<ConstantArray>(&*geometry.cell_geometry_is_defined)
                             : nullptr;
  return detail::CellValues<std::uint8_t>::constant(
      constant == nullptr || constant->value ? std::uint8_t{1} : std::uint8_t{0});
}

// Pillars with geometry come first in the rows of the point array; split lines follow them.
// An HDF5 flag array gives no count, and then every pillar has its row.
std::uint64_t first_split_row(const IjkGridGeometry& geometry, const GridLayout& layout) {
  // A constant with a count of 9 fills rows 0 to 8, so the split lines start at row 9.
  const auto* constant = std::get_if<ConstantArray>(&geometry.pillar_geometry_is_defined);
  return constant != nullptr ? constant->count : layout.pillar_count;
}

// Pushes the points with i running fastest, then j, then k, and marks in the same order the nodes
// without a defined cell. `node_flags` needs a word for each of the (ni + 1)(nj + 1)(nk + 1)
// nodes, since `n` indexes it unchecked.
Done push_points(kel_geometry::GeometryCollection& collection,
                 const detail::NodeCoordinates& coordinates,
                 const detail::CellValues<std::uint8_t>& flags, const GridLayout& layout,
                 std::span<std::uint32_t> node_flags) {
  // The place of the current point in the push order. With ni = 2 and nj = 1 a row holds 3 nodes
  // and a layer 6, so node (1, 1, 1) has n = 6 + 3 + 1 = 10.
  std::uint64_t n = 0;
  for (std::int64_t k = 0; k <= layout.nk; ++k) {
    for (std::int64_t j = 0; j <= layout.nj; ++j) {
      for (std::int64_t i = 0; i <= layout.ni; ++i, ++n) {
        if (auto pushed = collection.push_sgrid_point(coordinates.node(i, j, k)); !pushed) {
          return std::unexpected(std::move(pushed.error()));
        }
        // Each axis has one node more than it has cells, so its last node shares its indices with
        // no cell: with ni = 2, that is node i = 2.
        const bool corner = kel_geometry::grid_bound_contains(layout.cell_bound, {i, j, k});
        // The bound is tested first because flags are kept per cell and such a node has none to
        // look up. OR leaves the word's other bits as they were.
        if (!corner || flags.at(i, j, k) == 0) node_flags[n] |= node_flag_bits::cell_undefined;
      }
    }
  }
  return {};
}

Done push_node_flags(kel_geometry::GeometryCollection& collection,
                     std::span<const std::uint32_t> node_flags) {
  for (const std::uint32_t word : node_flags) {
    // Shifting puts the highest byte first on any host: the word 0x00000102 goes out as 0, 0, 1,
    // 2.
    const std::array<std::uint8_t, 4> bytes{
        static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
        static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    if (auto added = collection.add_sgrid_node_flags(bytes); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

// A trace is read a piece at a time: its length is the file's to declare, and a step between
// pillars that are no neighbours ends it wherever it stands.
constexpr std::uint64_t kTracePiece = std::uint64_t{1} << 20;

Done mark_trace(const OpenDataset& pillars, const GridLayout& layout,
                std::span<std::uint32_t> node_flags) {
  std::optional<std::int64_t> last;  // of the previous piece, the first step of this one
  // With 2^20 + 3 elements the pieces hold 1048576 and 3. An empty dataset skips the loop and
  // marks nothing, so a piece that is read has at least one element for `steps.back()`.
  for (std::uint64_t first = 0; first < pillars.element_count(); first += kTracePiece) {
    auto piece = pillars.read_range<std::int64_t>(
        first, std::min(kTracePiece, pillars.element_count() - first));
    if (!piece) return std::unexpected(std::move(piece.error()));
    auto& steps = piece->elements;
    // Marked alone, two pieces would lose the step that joins them. With the carried pillar in
    // front, a second piece of 3 is marked as 4 pillars.
    if (last) steps.insert(steps.begin(), *last);
    if (auto marked = mark_split_face_trace(steps, layout.node_bound, node_flags); !marked) {
      return marked;
    }
    last = steps.back();
  }
  return {};
}

// Each list of indices is a trace of its own: `mark_trace` starts afresh, so no step is made from
// the end of one list to the start of the next.
Done mark_split_faces(const SubRepresentation& faults, const Hdf5File& file,
                      const GridLayout& layout, std::span<std::uint32_t> node_flags) {
  for (const auto& patch : faults.sub_representation_patch) {
    for (const auto& indices : patch.element_indices) {
      // Lists over interval edges or other elements are passed over without an error, and their
      // arrays are not opened.
      if (!std::holds_alternative<IndexableElementKind::Pillars>(indices.indexable_element.value)) {
        continue;
      }
      auto pillars = open_integer_hdf5_array(indices.indices, file);
      if (!pillars) return std::unexpected(std::move(pillars.error()));
      if (auto marked = mark_trace(*pillars, layout, node_flags); !marked) return marked;
    }
  }
  return {};
}

}  // namespace

// The collection is opened only once the checks have passed and the points and cell flags are
// read, so a grid refused up to there opens none. A failure after that, in a split node or a
// property, returns with the collection open and partly filled.
Done read_ijk_grid(const IjkGridRepresentation& grid, std::span<const Relationship> relationships,
                   const ResqmlObjectMap& objects, const Hdf5File& file,
                   const CollectionOpener& open) {
  if (!grid.geometry) return std::unexpected(ErrorReport::message("Grid has no geometry"));
  const IjkGridGeometry& geometry = *grid.geometry;
  if (geometry.grid_is_righthanded == true) {
    return std::unexpected(ErrorReport::message("Only non-right-handed grids are supported?"));
  }
  // A KGaps record with a count of zero passes.
  if (grid.k_gaps && grid.k_gaps->count > 0) {
    return std::unexpected(ErrorReport::message(fmt::format(
        "Grid \"{}\" has {} gaps between its layers (KGaps), which a stratigraphic grid upload "
        "cannot represent",
        grid.citation.title, grid.k_gaps->count)));
  }
  auto layout = grid_layout(grid.ni, grid.nj, grid.nk);
  if (!layout) return std::unexpected(std::move(layout.error()));
  auto frame = detail::grid_frame(geometry, objects);
  if (!frame) return std::unexpected(std::move(frame.error()));

  // Both paths are checked before either array is read.
  auto points_dataset = OpenDataset::open(file, geometry.points.coordinates.path_in_hdf_file);
  if (!points_dataset) return std::unexpected(std::move(points_dataset.error()));
  // Stays empty when the flags are absent or constant, which tells `cell_flags` to use one value
  // for all cells.
  std::optional<OpenDataset> flags_dataset;
  if (geometry.cell_geometry_is_defined) {
    if (const auto* array = std::get_if<Hdf5Array>(&*geometry.cell_geometry_is_defined)) {
      auto opened = OpenDataset::open(file, array->values.path_in_hdf_file);
      if (!opened) return std::unexpected(std::move(opened.error()));
      flags_dataset.emplace(std::move(*opened));
    }
  }
  // Every array's shape is compared with the grid before any data is read.
  if (auto checked = detail::check_point_shape(points_dataset->shape(), *layout); !checked) {
    return checked;
  }
  // Stays empty for a grid without split lines; the points are then read with a row end of 0 and
  // no split nodes are added.
  std::optional<detail::SplitLineArrays> split_lines;
  if (geometry.split_coordinate_lines) {
    auto opened =
        detail::SplitLineArrays::open(*geometry.split_coordinate_lines, file,
                                      points_dataset->shape(), first_split_row(geometry, *layout));
    if (!opened) return std::unexpected(std::move(opened.error()));
    split_lines.emplace(std::move(*opened));
  }
  // The point array covers every node, so the flag words below are backed by the file's data.
  auto coordinates = detail::NodeCoordinates::read(
      *points_dataset, *layout, split_lines ? split_lines->rows_end() : 0, *frame);
  if (!coordinates) return std::unexpected(std::move(coordinates.error()));
  auto flags = cell_flags(flags_dataset, geometry, *layout);
  if (!flags) return std::unexpected(std::move(flags.error()));

  // Both the columns declared at opening and the values added later come from this one selection,
  // which keeps the two in step.
  const detail::RelatedObjects related = detail::related_objects(relationships, objects);
  kel_geometry::GeometryDescription description;
  description.description_name = grid.citation.title;
  auto collection = open(description, detail::property_columns(related, objects));
  if (!collection) return std::unexpected(std::move(collection.error()));
  kel_geometry::GeometryCollection& part = **collection;
  if (auto created = part.create_sgrid(layout->node_bound, std::nullopt, true, {},
                                       kel_geometry::PropertyAlignment::CellAligned, {});
      !created) {
    return created;
  }

  // One word per node, in push order, shared by the steps below: `push_points` marks undefined
  // cells, `split_nodes` is handed the words next, and `mark_split_faces` adds the traces of the
  // faults.
  std::vector<std::uint32_t> node_flags(layout->node_count, 0);
  if (auto pushed = push_points(part, *coordinates, *flags, *layout, node_flags); !pushed) {
    return pushed;
  }
  if (split_lines) {
    auto split = split_lines->split_nodes(*coordinates, *layout, node_flags);
    if (!split) return std::unexpected(std::move(split.error()));
    for (auto& node : *split) {
      if (auto added = part.add_sgrid_split_node(std::move(node)); !added) {
        return std::unexpected(std::move(added.error()));
      }
    }
  }
  if (auto added = detail::add_property_values(part, related, objects, file, *layout); !added) {
    return added;
  }
  for (const SubRepresentation* faults : related.sub_representations) {
    if (auto marked = mark_split_faces(*faults, file, *layout, node_flags); !marked) return marked;
  }
  // The words go out last: a bit set after its word was pushed would not reach the collection.
  return push_node_flags(part, node_flags);
}

}  // namespace kel_parsers::resqml
