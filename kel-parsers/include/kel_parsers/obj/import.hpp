// Import of a Wavefront OBJ file as one collection holding one TIN part.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/mesh_surface.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "obj/byte_source.hpp"
#include "obj/loader.hpp"

namespace kel_parsers::obj {

// The collection is named kTinCollectionName (the file name does not appear in it) and every
// imported mesh is shown in kDefaultMeshColour: OBJ materials are not carried over.

// Loads the OBJ text of `source` (64-bit coordinates, triangle lists) and streams the models that
// `options.feature_name` selects (all of them when absent) into the TIN part created last in
// `collection`. Each model's triangles go out before its points, and the triangles of a later
// model are numbered after the points of the models before it, so every triangle names points of
// its own model. `options.swap_yz` exchanges y and z, `options.shift` is then added. "l"
// elements are skipped, with one warning event that counts them.
// Fails with InvalidGeometry { f_type "OBJ", msg the loader's case name } when the text cannot be
// loaded, with InvalidGeometry { "OBJ", "the file holds no faces" } when no model of the file has
// a face, and with "Desired model is "<name>", but it was not found in the file." when no model
// bears the wanted name; nothing is pushed in these cases. Material libraries play no part.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> stream_obj_models(
    ::obj::ByteSource& source, const ::obj::MaterialLoader& material_loader,
    const ReaderImportOptions& options, kel_geometry::GeometryCollection& collection);

// The import body: opens the file, opens the collection "Tin-Metadata" with the opaque green
// colour attribute, creates its TIN part and streams the file's models into it.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_obj(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

// The import as the driver holds it: nothing runs until it is waited on.
inline constexpr ReaderEntry<import_obj> parse_file{};

}  // namespace kel_parsers::obj
