// The OBJ import: the loader's models streamed into one TIN part.
#include "kel_parsers/obj/import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/obj/material_files.hpp"
#include "load_options.hpp"
#include "loader_source.hpp"
#include "obj/load_error.hpp"
#include "trace_target.hpp"

namespace kel_parsers::obj {
namespace {

using Done = std::expected<void, kel_geometry::ErrorReport>;

// How positions of the file become points of the part.
struct PointPlacement {
  // The swap is applied before the shift, so the shift is given in the axes of the part, not those
  // of the file.
  bool swap_yz = false;
  std::array<double, 3> shift{0.0, 0.0, 0.0};

  // With the swap on and a shift of {10, 20, 30}, the position (1, 2, 3) becomes (11, 23, 32): 3
  // moves to y and gains 20, 2 moves to z and gains 30.
  kel_geometry::Point place(double p0, double p1, double p2) const {
    const double y = swap_yz ? p2 : p1;
    const double z = swap_yz ? p1 : p2;
    return {p0 + shift[0], y + shift[1], z + shift[2]};
  }
};

// A model's triangles go out before its points, the order in which the server takes a TIN.
Done stream_mesh(const ::obj::ObjMesh<double>& mesh, const PointPlacement& placement,
                 std::uint64_t first_point, kel_geometry::GeometryCollection& collection) {
  const std::vector<std::uint32_t>& v = mesh.indices;
  // Comparing i + 2 with the size, rather than subtracting from it, keeps an empty list from
  // wrapping around. An incomplete last triple is left out: seven indices give two triangles.
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
    // The file's indices are used relative to the model's own first vertex, while the collection
    // numbers points across all models. After a first model of 4 points, the second one's triangle
    // 0, 1, 2 goes out as 4, 5, 6.
    auto pushed = collection.push_triangle(kel_geometry::new_triangle(
        first_point + v[i], first_point + v[i + 1], first_point + v[i + 2]));
    if (!pushed) return std::unexpected(std::move(pushed.error()));
  }
  const std::vector<double>& p = mesh.positions;
  for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
    auto pushed = collection.push_point(placement.place(p[i], p[i + 1], p[i + 2]));
    if (!pushed) return std::unexpected(std::move(pushed.error()));
  }
  return {};
}

// One model with faces is enough.
bool holds_faces(const std::vector<::obj::ObjModel<double>>& models) {
  return std::ranges::any_of(models, [](const auto& model) { return !model.mesh.indices.empty(); });
}

Done import(const std::filesystem::path& folder, const std::string& file_name,
            const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  // The file is opened before the collection, so an unreadable path returns its error without the
  // opener being called.
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  auto collection = open_tin_collection(open, std::string(kTinCollectionName), kDefaultMeshColour);
  if (!collection) return std::unexpected(std::move(collection.error()));
  // The source keeps a reference to the opened file, which must therefore outlive it.
  LoaderSource source(*file);
  Done streamed = stream_obj_models(source, folder_material_loader(folder),
                                    options.value_or(default_reader_options()), **collection);
  // The caller receives the loader's general error; the reader's own report of the failed read
  // goes only to the trace.
  if (!streamed && source.failure()) {
    kel_helper::tracing::event(kel_helper::tracing::Level::error, kTraceTarget, "read failure={}",
                               source.failure()->text());
  }
  return streamed;
}

}  // namespace

// The whole file is loaded and checked for faces before anything is pushed, so a parse error
// leaves the collection untouched. A push that fails midway ends the import with the earlier
// triangles and points already handed over.
Done stream_obj_models(::obj::ByteSource& source, const ::obj::MaterialLoader& material_loader,
                       const ReaderImportOptions& options,
                       kel_geometry::GeometryCollection& collection) {
  auto loaded = ::obj::load_obj_models<double>(source, kTinLoadOptions, material_loader);
  if (!loaded) {
    return std::unexpected(report_from_parser_error(parser_errors::InvalidGeometry{
        .f_type = "OBJ", .msg = std::string(::obj::debug_name(loaded.error()))}));
  }
  if (loaded->skipped_line_elements > 0) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                               "Skipped {} line elements (\"l\"): a TIN holds faces only",
                               loaded->skipped_line_elements);
  }
  // Points or lines alone would arrive as an empty surface.
  if (!holds_faces(loaded->models)) {
    return std::unexpected(report_from_parser_error(
        parser_errors::InvalidGeometry{.f_type = "OBJ", .msg = "the file holds no faces"}));
  }
  const PointPlacement placement{.swap_yz = options.swap_yz.value_or(false),
                                 .shift = options.shift.value_or(std::array{0.0, 0.0, 0.0})};
  const std::optional<std::string>& wanted = options.feature_name;
  bool any_selected = false;
  // Counts pushed points only. A model passed over by name must not advance it, or the triangles
  // of later models would refer to points that were never sent.
  std::uint64_t points_pushed = 0;
  for (auto& model : loaded->models) {
    // Each model is released as soon as it is done with, so a large file frees as it goes.
    const ::obj::ObjModel<double> taken = std::exchange(model, {});
    // Names must match exactly. Several models may share the wanted name, and all of them are
    // streamed; without a wanted name, every model is.
    if (wanted && taken.name != *wanted) continue;
    any_selected = true;
    if (auto streamed = stream_mesh(taken.mesh, placement, points_pushed, collection); !streamed) {
      return streamed;
    }
    // Three coordinates make a point, so 12 values add 4. This comes after streaming, since the
    // model's triangles need the count as it stood before its own points.
    points_pushed += taken.mesh.positions.size() / 3;
  }
  if (wanted && !any_selected) {
    return std::unexpected(kel_geometry::ErrorReport::message(
        fmt::format("Desired model is \"{}\", but it was not found in the file.", *wanted)));
  }
  return {};
}

std::expected<void, kel_geometry::ErrorReport> import_obj(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  return traced_reader_call(kTraceTarget, "parse_file", file_name,
                            [&] { return import(folder, file_name, options, open); });
}

}  // namespace kel_parsers::obj
