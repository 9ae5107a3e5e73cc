// The OBJ loader's entry: a whole OBJ text in, a list of models and the material outcome out.
#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "obj/byte_source.hpp"
#include "obj/load_error.hpp"
#include "obj/load_options.hpp"
#include "obj/material.hpp"
#include "obj/model.hpp"

namespace obj {

// Called once per "mtllib" statement with its first operand, in file order, and never kept.
using MaterialLoader =
    std::function<std::expected<MaterialLibrary, ObjLoadError>(std::string_view library_name)>;

template <ObjFloat F>
struct ObjLoadResult {
  std::vector<ObjModel<F>> models;
  // All materials of all libraries in load order; or, when none loaded, the error of the last
  // library that failed. A failing library never fails the load itself.
  std::expected<std::vector<ObjMaterial>, ObjLoadError> materials;
  // "l" statements passed over under ObjLoadOptions::skip_line_elements.
  std::size_t skipped_line_elements = 0;
};

// Reads `source` to its end. The first malformed statement fails the whole load; there is
// always at least one model (the end of the text cuts one, possibly empty). An empty
// `material_loader` answers every "mtllib" with OpenFileFailed.
template <ObjFloat F>
[[nodiscard]] std::expected<ObjLoadResult<F>, ObjLoadError> load_obj_models(
    ByteSource& source, const ObjLoadOptions& options, const MaterialLoader& material_loader);

template <ObjFloat F>
[[nodiscard]] std::expected<ObjLoadResult<F>, ObjLoadError> load_obj_models(
    std::string_view text, const ObjLoadOptions& options, const MaterialLoader& material_loader) {
  MemorySource source(text);
  return load_obj_models<F>(source, options, material_loader);
}

extern template std::expected<ObjLoadResult<float>, ObjLoadError> load_obj_models<float>(
    ByteSource&, const ObjLoadOptions&, const MaterialLoader&);
extern template std::expected<ObjLoadResult<double>, ObjLoadError> load_obj_models<double>(
    ByteSource&, const ObjLoadOptions&, const MaterialLoader&);

}  // namespace obj
