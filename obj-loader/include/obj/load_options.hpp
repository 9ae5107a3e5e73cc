// How the loader shapes the meshes it builds; every combination of the flags is valid.
#pragma once

namespace obj {

struct ObjLoadOptions {
  // One output vertex per distinct (position, texcoord, normal) triple and one index list
  // for all attributes; when clear each attribute is de-duplicated and indexed on its own.
  bool shared_index = false;
  // Faces come out as triangle fans and `face_sizes` stays empty.
  bool triangulate = false;
  bool skip_points = false;
  bool skip_lines = false;
  // "l" statements are counted (ObjLoadResult::skipped_line_elements) and otherwise passed over
  // unread, instead of being read exactly as "f": for callers that want surfaces only.
  bool skip_line_elements = false;
};

// Triangle lists over shared vertices, every face statement read.
inline constexpr ObjLoadOptions kTriangleMeshOptions{
    .shared_index = true, .triangulate = true, .skip_points = false, .skip_lines = false};

}  // namespace obj
