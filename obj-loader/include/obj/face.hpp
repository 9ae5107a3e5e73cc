// Vertex references of "f" and "l" statements, before they are checked against the value lists.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string_view>

#include "obj/load_error.hpp"

namespace obj {

// An index the reference does not give; also what a reference to "0" or "-count-1" becomes.
inline constexpr std::uint64_t kAbsentIndex = std::numeric_limits<std::uint64_t>::max();

struct ObjFaceVertex {
  std::uint64_t position = kAbsentIndex;
  std::uint64_t texcoord = kAbsentIndex;
  std::uint64_t normal = kAbsentIndex;

  bool operator==(const ObjFaceVertex&) const = default;
};

enum class ObjFaceKind { PointFace, LineFace, TriangleFace, QuadFace, PolygonFace };

// One face statement: its references in operand order.
struct ObjFace {
  std::span<const ObjFaceVertex> vertices;

  [[nodiscard]] ObjFaceKind kind() const noexcept;
};

// How many "v", "vt" and "vn" statements were read so far: negative references count back
// from these.
struct ValueCounts {
  std::uint64_t positions = 0;
  std::uint64_t texcoords = 0;
  std::uint64_t normals = 0;
};

// Reads one face operand such as "3", "3/1", "3//2", "-1/-1/-1". Indices come out zero-based
// and are not compared with the lists here; a reference before the first value wraps to a
// huge index, which the bounds check of the export rejects.
[[nodiscard]] std::expected<ObjFaceVertex, ObjLoadError> parse_face_vertex(
    std::string_view token, const ValueCounts& counts) noexcept;

}  // namespace obj
