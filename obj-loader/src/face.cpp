// Face operands: "p", "p/t", "p//n", "p/t/n", with one-based or negative (relative) indices.
#include "obj/face.hpp"

#include "numbers.hpp"

namespace obj {
namespace {

// One-based references count from the front; negative ones count back from the values read
// so far. The arithmetic is modulo 2^64 on purpose: a reference before the first value lands
// on a huge index that no bounds check lets through.
std::uint64_t resolve(std::int64_t reference, std::uint64_t count) noexcept {
  const auto bits = static_cast<std::uint64_t>(reference);
  return reference >= 0 ? bits - 1 : count + bits;
}

}  // namespace

ObjFaceKind ObjFace::kind() const noexcept {
  switch (vertices.size()) {
    case 1:
      return ObjFaceKind::PointFace;
    case 2:
      return ObjFaceKind::LineFace;
    case 3:
      return ObjFaceKind::TriangleFace;
    case 4:
      return ObjFaceKind::QuadFace;
    default:
      return ObjFaceKind::PolygonFace;
  }
}

std::expected<ObjFaceVertex, ObjLoadError> parse_face_vertex(std::string_view token,
                                                             const ValueCounts& counts) noexcept {
  ObjFaceVertex vertex;
  std::uint64_t* const slots[] = {&vertex.position, &vertex.texcoord, &vertex.normal};
  const std::uint64_t limits[] = {counts.positions, counts.texcoords, counts.normals};
  std::size_t part = 0;
  for (;;) {
    const std::size_t slash = token.find('/');
    const std::string_view text = token.substr(0, slash);
    if (!text.empty()) {
      if (part >= 3) return std::unexpected(ObjLoadError::FaceParseError);
      const auto reference = numbers::parse_signed(text);
      if (!reference) return std::unexpected(ObjLoadError::FaceParseError);
      *slots[part] = resolve(*reference, limits[part]);
    }
    if (slash == std::string_view::npos) break;
    token.remove_prefix(slash + 1);
    ++part;
  }
  return vertex;
}

}  // namespace obj
