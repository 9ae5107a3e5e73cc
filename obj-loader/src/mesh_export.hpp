// Turns the faces pending at a model cut into that model's mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "index_map.hpp"
#include "obj/face.hpp"
#include "obj/load_error.hpp"
#include "obj/load_options.hpp"
#include "obj/model.hpp"

namespace obj {

// The file-wide value lists; they grow over the whole file and are never cut.
template <ObjFloat F>
struct ValueLists {
  std::vector<F> positions;
  std::vector<float> colors;
  std::vector<F> texcoords;
  std::vector<F> normals;

  [[nodiscard]] ValueCounts counts() const noexcept {
    return {positions.size() / 3, texcoords.size() / 2, normals.size() / 3};
  }
};

// Face statements since the last cut, kept flat: each face is a run of references.
struct PendingFaces {
  std::vector<ObjFaceVertex> references;
  std::vector<std::size_t> lengths;

  [[nodiscard]] bool empty() const noexcept { return lengths.empty(); }
  void clear() noexcept {
    references.clear();
    lengths.clear();
  }
};

// Working memory that one load reuses for all its cuts.
struct ExportScratch {
  PositionSlots positions;
};

// Output indices are 32-bit: a model may have at most this many output vertices.
inline constexpr std::uint64_t kMaxOutputVertices = std::uint64_t{1} << 32;

// Fails with the first reference that names a missing value, or when a model would need more
// than `max_vertices` output vertices (FaceVertexOutOfBounds; texcoord and normal cases for
// their own lists without shared indices). `max_vertices` is lowered only by tests.
template <ObjFloat F>
[[nodiscard]] std::expected<ObjMesh<F>, ObjLoadError> export_mesh(
    const ValueLists<F>& lists, const PendingFaces& faces, const ObjLoadOptions& options,
    std::optional<std::size_t> material_id, ExportScratch& scratch,
    std::uint64_t max_vertices = kMaxOutputVertices);

extern template std::expected<ObjMesh<float>, ObjLoadError> export_mesh<float>(
    const ValueLists<float>&, const PendingFaces&, const ObjLoadOptions&,
    std::optional<std::size_t>, ExportScratch&, std::uint64_t);
extern template std::expected<ObjMesh<double>, ObjLoadError> export_mesh<double>(
    const ValueLists<double>&, const PendingFaces&, const ObjLoadOptions&,
    std::optional<std::size_t>, ExportScratch&, std::uint64_t);

}  // namespace obj
