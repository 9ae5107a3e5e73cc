// Mesh export at a model cut: face walking, triangulation and vertex de-duplication.
#include "mesh_export.hpp"

#include <cstdio>
#include <limits>
#include <span>

#include "index_map.hpp"

namespace obj {
namespace {

// Copies one entry without a bounds check, so callers test the index with names_entry first or
// know that entry 0 exists. Index 2 at width 3 copies elements 6, 7 and 8.
template <class T>
void append_values(std::vector<T>& to, const std::vector<T>& from, std::uint64_t index,
                   std::size_t width) {
  const auto* first = from.data() + index * width;
  to.insert(to.end(), first, first + width);
}

// Whether `index` names a whole entry of `width` values; `index * width` is never formed
// for an out-of-range index, so huge indices cannot overflow.
template <class T>
bool names_entry(const std::vector<T>& values, std::uint64_t index, std::size_t width) noexcept {
  // The division rounds down, so an incomplete entry at the end does not count: 7 values of width
  // 3 allow the indices 0 and 1.
  return index < values.size() / width;
}

// What both builders share: the value lists they read, the mesh they fill and the vertex limit.
// The lists and the scratch are held by reference and must outlive the builder.
template <ObjFloat F>
class MeshBuilder {
 public:
  MeshBuilder(const ValueLists<F>& lists, ExportScratch& scratch, std::uint64_t max_vertices)
      : lists_(lists), scratch_(scratch), max_vertices_(max_vertices) {}

  ObjMesh<F>& mesh() noexcept { return mesh_; }

 protected:
  // One colour for every vertex when the file coloured a single "v", otherwise the colour at
  // the vertex's position in the colour list.
  std::expected<void, ObjLoadError> add_color(std::uint64_t position) {
    const std::vector<float>& colors = lists_.colors;
    if (colors.empty()) return {};
    if (colors.size() == 3) {
      append_values(mesh_.vertex_colors, colors, 0, 3);
      return {};
    }
    // Only vertices that carry a colour add to this list, so it can be shorter than the positions,
    // and a position past its end stops the export.
    if (!names_entry(colors, position, 3)) {
      std::printf("add_vertex v_color.len=%zu\n", colors.size());
      std::printf("add_vertex pos.len=%zu\n", lists_.positions.size());
      return std::unexpected(ObjLoadError::FaceColorOutOfBounds);
    }
    append_values(mesh_.vertex_colors, colors, position, 3);
    return {};
  }

  // Takes the number of entries before the new one is added: with a limit of 3, the counts 0, 1
  // and 2 pass and become the new indices. The casts to 32-bit indices rely on this limit.
  [[nodiscard]] bool has_room(std::size_t entries) const noexcept {
    return entries < max_vertices_;
  }

  const ValueLists<F>& lists_;
  ExportScratch& scratch_;
  std::uint64_t max_vertices_;
  ObjMesh<F> mesh_;
};

// One output vertex per distinct reference triple.
template <ObjFloat F>
class SharedIndexBuilder : public MeshBuilder<F> {
 public:
  SharedIndexBuilder(const ValueLists<F>& lists, ExportScratch& scratch, std::uint64_t max_vertices)
      : MeshBuilder<F>(lists, scratch, max_vertices), position_count_(lists.positions.size() / 3) {
    // Makes the slots of earlier cuts stale and ensures there is one for every position, which the
    // unchecked at() in add() needs.
    scratch.positions.start_cut(position_count_);
  }

  // Looks for the triple in the position's slot, then in others_, and only then makes a vertex.
  // For "1/1 1/2 1/2" the first reference claims the slot of position 0, the second goes into
  // others_ as a new vertex, and the third is found there, giving the indices 0, 1, 1.
  std::expected<void, ObjLoadError> add(const ObjFaceVertex& reference) {
    auto& mesh = this->mesh_;
    const ValueLists<F>& lists = this->lists_;
    // A position beyond the list was never entered, so only known positions are looked up.
    PositionSlots::Slot* slot = nullptr;
    if (reference.position < position_count_) {
      slot = &this->scratch_.positions.at(reference.position);
      // A different stamp means that this cut has not used the position yet. others_ need not be
      // searched then, because a triple goes there only once its position's slot is taken; the
      // slot is claimed below.
      if (slot->stamp == this->scratch_.positions.stamp()) {
        if (slot->texcoord == reference.texcoord && slot->normal == reference.normal) {
          mesh.indices.push_back(slot->index);
          return {};
        }
        if (const auto known = others_.find(reference)) {
          mesh.indices.push_back(*known);
          return {};
        }
        slot = nullptr;  // the position's slot is taken by another combination
      }
    }
    if (!names_entry(lists.positions, reference.position, 3)) {
      return std::unexpected(ObjLoadError::FaceVertexOutOfBounds);
    }
    append_values(mesh.positions, lists.positions, reference.position, 3);
    // While the file has given no texture coordinates, an index to them is ignored rather than
    // rejected; the normals below follow the same rule.
    if (!lists.texcoords.empty() && reference.texcoord != kAbsentIndex) {
      if (!names_entry(lists.texcoords, reference.texcoord, 2)) {
        return std::unexpected(ObjLoadError::FaceTexCoordOutOfBounds);
      }
      append_values(mesh.texcoords, lists.texcoords, reference.texcoord, 2);
    }
    if (!lists.normals.empty() && reference.normal != kAbsentIndex) {
      if (!names_entry(lists.normals, reference.normal, 3)) {
        return std::unexpected(ObjLoadError::FaceNormalOutOfBounds);
      }
      append_values(mesh.normals, lists.normals, reference.normal, 3);
    }
    if (auto colored = this->add_color(reference.position); !colored) return colored;
    if (!this->has_room(vertex_count_)) {
      return std::unexpected(ObjLoadError::FaceVertexOutOfBounds);
    }
    // Vertices are counted apart from the maps, since others_ holds only those that found their
    // position's slot taken.
    const auto index = static_cast<std::uint32_t>(vertex_count_++);
    mesh.indices.push_back(index);
    if (slot != nullptr) {
      *slot = {this->scratch_.positions.stamp(), index, reference.texcoord, reference.normal};
    } else {
      // Reached only after the search in others_ has missed, which meets insert()'s condition that
      // the key is new.
      others_.insert(reference, index);
    }
    return {};
  }

 private:
  std::uint64_t position_count_;
  std::uint64_t vertex_count_ = 0;
  IndexMap<ObjFaceVertex> others_;
};

// Positions, texture coordinates and normals each de-duplicated and indexed on their own.
template <ObjFloat F>
class SeparateIndexBuilder : public MeshBuilder<F> {
 public:
  using MeshBuilder<F>::MeshBuilder;

  // Each attribute has its own map, whose size is the next free output index. With texture
  // coordinates in the file and no normals, "1/1 2/1" gives the indices 0, 1 and the
  // texcoord_indices 0, 0.
  std::expected<void, ObjLoadError> add(const ObjFaceVertex& reference) {
    auto& mesh = this->mesh_;
    const ValueLists<F>& lists = this->lists_;
    if (const auto known = positions_.find(reference.position)) {
      mesh.indices.push_back(*known);
    } else {
      if (!names_entry(lists.positions, reference.position, 3) ||
          !this->has_room(positions_.size())) {
        return std::unexpected(ObjLoadError::FaceVertexOutOfBounds);
      }
      append_values(mesh.positions, lists.positions, reference.position, 3);
      // Read before the insert below, which raises the size.
      const auto index = static_cast<std::uint32_t>(positions_.size());
      mesh.indices.push_back(index);
      positions_.insert(reference.position, index);
      // Colours are added only along with a new position, so the two output lists stay in step.
      if (auto colored = this->add_color(reference.position); !colored) return colored;
    }
    // Once the file has texture coordinates, each successful add pushes exactly one texcoord
    // index, so that list runs parallel to `indices`. The same holds for normals.
    if (!lists.texcoords.empty()) {
      auto added = add_attribute(reference.texcoord, lists.texcoords, 2, texcoords_, mesh.texcoords,
                                 mesh.texcoord_indices, ObjLoadError::FaceTexCoordOutOfBounds);
      if (!added) return added;
    }
    if (!lists.normals.empty()) {
      return add_attribute(reference.normal, lists.normals, 3, normals_, mesh.normals,
                           mesh.normal_indices, ObjLoadError::FaceNormalOutOfBounds);
    }
    return {};
  }

 private:
  // A vertex without the attribute repeats the previous one; the very first falls back to the
  // file's first value.
  std::expected<void, ObjLoadError> add_attribute(std::uint64_t reference,
                                                  const std::vector<F>& values, std::size_t width,
                                                  IndexMap<std::uint64_t>& map, std::vector<F>& out,
                                                  std::vector<std::uint32_t>& out_indices,
                                                  ObjLoadError out_of_bounds) {
    if (reference == kAbsentIndex) {
      if (!out_indices.empty()) {
        out_indices.push_back(out_indices.back());
      } else {
        // Needs no bounds check, because add() calls this only with a non-empty value list.
        append_values(out, values, 0, width);
        out_indices.push_back(0);
        // Enters the fallback under reference 0, so that a later explicit reference to the first
        // value reuses it and the map's size still equals the number of output entries.
        map.insert(0, 0);
      }
      return {};
    }
    if (const auto known = map.find(reference)) {
      out_indices.push_back(*known);
      return {};
    }
    // The limit applies to each attribute's own count, and a full list gives the same error as a
    // bad index.
    if (!names_entry(values, reference, width) || !this->has_room(map.size())) {
      return std::unexpected(out_of_bounds);
    }
    append_values(out, values, reference, width);
    const auto index = static_cast<std::uint32_t>(map.size());
    out_indices.push_back(index);
    map.insert(reference, index);
    return {};
  }

  IndexMap<std::uint64_t> positions_;
  IndexMap<std::uint64_t> texcoords_;
  IndexMap<std::uint64_t> normals_;
};

// Walks the faces in file order; the adds of a face stop at the first failing one.
template <class Builder>
class FaceWalker {
 public:
  FaceWalker(Builder& builder, const ObjLoadOptions& options)
      : builder_(builder), options_(options) {}

  std::expected<void, ObjLoadError> walk(const PendingFaces& faces) {
    // Only a starting size: triangulating a quad turns 4 references into 6 indices, and skipped
    // faces use none.
    builder_.mesh().indices.reserve(faces.references.size());
    std::size_t offset = 0;
    // The faces lie end to end in `references`. The spans are not checked, so the lengths must
    // never add up to more than the references held.
    for (const std::size_t length : faces.lengths) {
      const std::span<const ObjFaceVertex> face(faces.references.data() + offset, length);
      offset += length;
      if (auto added = add_face(face); !added) return added;
    }
    // An empty face_sizes therefore stands for a plain triangle list. Skipped points and lines do
    // not count against this.
    if (all_triangles_) builder_.mesh().face_sizes.clear();
    return {};
  }

 private:
  std::expected<void, ObjLoadError> add_face(std::span<const ObjFaceVertex> face) {
    // Only the number of references decides, not the keyword: an "l" with three operands is
    // handled as a triangle.
    switch (ObjFace{face}.kind()) {
      case ObjFaceKind::PointFace:
        if (options_.skip_points) return {};
        // Triangulated, a point becomes one degenerate triangle.
        return options_.triangulate ? add(face, {0, 0, 0}) : add_recorded(face);
      case ObjFaceKind::LineFace:
        if (options_.skip_lines) return {};
        // The line (a b) becomes the degenerate triangle (a b b), which keeps the index list in
        // groups of three.
        return options_.triangulate ? add(face, {0, 1, 1}) : add_recorded(face);
      default:
        if (!options_.triangulate) return add_recorded(face);
        // One and two references were handled above, so this rejects the empty face, such as an
        // "f" without operands. Without triangulation an empty face is recorded with size 0.
        if (face.size() < 2) return std::unexpected(ObjLoadError::InvalidPolygon);
        // A fan around the first reference: a triangle stays as it is, a quad gives (a b c)
        // and (a c d).
        for (std::size_t i = 2; i < face.size(); ++i) {
          // A face of n references gives n - 2 triangles: five give (0 1 2), (0 2 3) and (0 3 4).
          // The shape is not examined, so the fan follows the outline only where every corner can
          // be joined to the first one inside the face.
          if (auto added = add(face, {0, i - 1, i}); !added) return added;
        }
        return {};
    }
  }

  // `order` holds positions within the face and may repeat them; a repeated reference is found
  // again by the builder and adds an index but no new vertex.
  std::expected<void, ObjLoadError> add(std::span<const ObjFaceVertex> face,
                                        std::initializer_list<std::size_t> order) {
    for (const std::size_t k : order) {
      if (auto added = builder_.add(face[k]); !added) return added;
    }
    return {};
  }

  std::expected<void, ObjLoadError> add_recorded(std::span<const ObjFaceVertex> face) {
    for (const ObjFaceVertex& reference : face) {
      if (auto added = builder_.add(reference); !added) return added;
    }
    // A face of 2^32 references would need a line of many gigabytes; refuse, never truncate.
    if (face.size() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(ObjLoadError::InvalidPolygon);
    }
    builder_.mesh().face_sizes.push_back(static_cast<std::uint32_t>(face.size()));
    // One face of another size is enough to keep the sizes of all faces in the mesh.
    if (face.size() != 3) all_triangles_ = false;
    return {};
  }

  Builder& builder_;
  const ObjLoadOptions& options_;
  bool all_triangles_ = true;
};

template <class Builder, ObjFloat F>
std::expected<ObjMesh<F>, ObjLoadError> build(const ValueLists<F>& lists, const PendingFaces& faces,
                                              const ObjLoadOptions& options,
                                              std::optional<std::size_t> material_id,
                                              ExportScratch& scratch, std::uint64_t max_vertices) {
  // A new builder for every call makes each mesh's indices start at 0. After an error its
  // half-filled mesh is dropped, and the scratch can be used again because the next cut takes a
  // new stamp.
  Builder builder(lists, scratch, max_vertices);
  if (auto walked = FaceWalker<Builder>(builder, options).walk(faces); !walked) {
    return std::unexpected(walked.error());
  }
  builder.mesh().material_id = material_id;
  return std::move(builder.mesh());
}

}  // namespace

template <ObjFloat F>
std::expected<ObjMesh<F>, ObjLoadError> export_mesh(
    const ValueLists<F>& lists, const PendingFaces& faces, const ObjLoadOptions& options,
    std::optional<std::size_t> material_id, ExportScratch& scratch, std::uint64_t max_vertices) {
  // The builder is chosen once as a type, so the face walk is compiled for each and does not test
  // the option per reference. Only the shared builder uses the position slots in the scratch.
  if (options.shared_index) {
    return build<SharedIndexBuilder<F>>(lists, faces, options, material_id, scratch, max_vertices);
  }
  return build<SeparateIndexBuilder<F>>(lists, faces, options, material_id, scratch, max_vertices);
}

// The template's body is in this source file, so these two instantiations, one for each type
// ObjFloat admits, are what other files link against.
template std::expected<ObjMesh<float>, ObjLoadError> export_mesh<float>(
    const ValueLists<float>&, const PendingFaces&, const ObjLoadOptions&,
    std::optional<std::size_t>, ExportScratch&, std::uint64_t);
template std::expected<ObjMesh<double>, ObjLoadError> export_mesh<double>(
    const ValueLists<double>&, const PendingFaces&, const ObjLoadOptions&,
    std::optional<std::size_t>, ExportScratch&, std::uint64_t);

}  // namespace obj
