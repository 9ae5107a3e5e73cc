// How the OBJ reader loads a file, for the header inspection and the import alike.
#pragma once

#include "obj/load_options.hpp"

namespace kel_parsers::obj {

// Triangle lists over shared vertices. "l" elements are polylines, not faces: read as faces they
// would become triangles the file never described, so they are passed over and counted. The
// inspection loads the same way, so it lists exactly the models the import can find.
inline constexpr ::obj::ObjLoadOptions kTinLoadOptions = [] {
  ::obj::ObjLoadOptions options = ::obj::kTriangleMeshOptions;
  options.skip_line_elements = true;
  return options;
}();

}  // namespace kel_parsers::obj
