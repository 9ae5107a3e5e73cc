// Inspection of a Wavefront OBJ file: one TIN header per model the loader cuts.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "obj/byte_source.hpp"
#include "obj/loader.hpp"

namespace kel_parsers::obj {

// One header per model, in load order: the model's name, kind Tin, the properties "tex_u" and
// "tex_v" (Float64) when its mesh has texture coordinates, and the colour of its material when
// that is one of `materials`: alpha from the dissolve, red, green and blue from the diffuse
// colour for `expected_kind` Tin and from the ambient colour otherwise.
[[nodiscard]] std::vector<FileHeader> headers_of_models(
    const std::vector<::obj::ObjModel<float>>& models,
    const std::vector<::obj::ObjMaterial>& materials, GeometryKind expected_kind);

// Loads the OBJ text of `source` (32-bit coordinates, triangle lists) and lists its models. A load
// that fails, or whose material libraries all failed, fails with the loader's error.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> headers_from_source(
    ::obj::ByteSource& source, const ::obj::MaterialLoader& material_loader,
    GeometryKind expected_kind);

// Lists the models of the file `file_name` in `folder`; "mtllib" libraries are looked up in that
// folder. The file is opened first, so a missing file fails with the system's message even when
// `expected_kind` is neither Undefined nor Tin, which lists nothing.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind);

}  // namespace kel_parsers::obj
