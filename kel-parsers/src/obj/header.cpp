// The OBJ header inspection.
#include "kel_parsers/obj/header.hpp"

#include <cerrno>

#include "kel_parsers/lib/io_error.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/obj/loader_error.hpp"
#include "kel_parsers/obj/material_files.hpp"
#include "load_options.hpp"
#include "trace_target.hpp"

namespace kel_parsers::obj {
namespace {

using Headers = std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>;

// Gives no colour where the mesh names no material or an index past the end of the list: with two
// materials, indices 0 and 1 yield a colour and 2 yields none. The bound must be tested before the
// lookup below, which is unchecked.
std::optional<kel_geometry::Color> material_color(const ::obj::ObjMesh<float>& mesh,
                                                  const std::vector<::obj::ObjMaterial>& materials,
                                                  GeometryKind expected_kind) {
  if (!mesh.material_id || *mesh.material_id >= materials.size()) return std::nullopt;
  const ::obj::ObjMaterial& material = materials[*mesh.material_id];
  // A TIN feature class shows the surface lit, any other the colour it has in shadow.
  const auto& rgb = expected_kind == GeometryKind::Tin ? material.diffuse : material.ambient;
  // The material's dissolve serves as alpha, 1.0 being opaque.
  return kel_geometry::Color{.a = material.dissolve, .r = rgb[0], .g = rgb[1], .b = rgb[2]};
}

Headers list_models(const std::filesystem::path& folder, const std::string& file_name,
                    GeometryKind expected_kind) {
  // Opened before the kind is compared, so a file that cannot be opened is an error whatever kind
  // was asked for.
  auto file = ::obj::FileSource::open(folder / file_name);
  if (!file) return std::unexpected(io_error_report(file.error().value()));
  // Opening a folder succeeds on this platform; reading it would only say "read error".
  if (std::filesystem::is_directory(folder / file_name)) {
    return std::unexpected(io_error_report(EISDIR));
  }
  // A kind that does not match a TIN gives an empty list, not an error, and the file is never
  // parsed.
  if (!geometry_kinds_match(expected_kind, GeometryKind::Tin)) return {};
  return headers_from_source(*file, folder_material_loader(folder), expected_kind);
}

}  // namespace

// Gives one header per model, in the loader's order; a model without faces is listed too.
std::vector<FileHeader> headers_of_models(const std::vector<::obj::ObjModel<float>>& models,
                                          const std::vector<::obj::ObjMaterial>& materials,
                                          GeometryKind expected_kind) {
  std::vector<FileHeader> headers;
  headers.reserve(models.size());
  for (const auto& model : models) {
    FileHeader header;
    header.name = model.name;
    header.geometry_kind = GeometryKind::Tin;
    // The two texture properties are declared only for a model that has texture coordinates, so
    // headers of one file may differ.
    if (!model.mesh.texcoords.empty()) {
      header.properties = {{"tex_u", PropertyType::Float64}, {"tex_v", PropertyType::Float64}};
    }
    header.color = material_color(model.mesh, materials, expected_kind);
    headers.push_back(std::move(header));
  }
  return headers;
}

Headers headers_from_source(::obj::ByteSource& source, const ::obj::MaterialLoader& material_loader,
                            GeometryKind expected_kind) {
  auto loaded = ::obj::load_obj_models<float>(source, kTinLoadOptions, material_loader);
  if (!loaded) return std::unexpected(loader_error_report(loaded.error()));
  // Materials carry a result of their own, so models may load while their materials fail. That
  // fails the whole inspection, because the colours come from them.
  if (!loaded->materials) return std::unexpected(loader_error_report(loaded->materials.error()));
  return headers_of_models(loaded->models, *loaded->materials, expected_kind);
}

Headers parse_header(std::filesystem::path folder, const std::string& file_name,
                     GeometryKind expected_kind) {
  return traced_reader_call(kTraceTarget, "parse_header", file_name,
                            [&] { return list_models(folder, file_name, expected_kind); });
}

}  // namespace kel_parsers::obj
