// Feeds arbitrary bytes to the OBJ header listing and to the import into an in-memory TIN. The
// import must leave a part whose every triangle names one of its points, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/obj/header.hpp"
#include "kel_parsers/obj/import.hpp"

namespace {

void import_into_memory(std::string_view text, const kel_parsers::ReaderImportOptions& options) {
  kel_geometry::GeometryDescription description;
  kel_geometry::SubdividedGeometry collection(description, {});
  if (!collection.create_tin({})) __builtin_trap();
  obj::MemorySource source(text);
  // The in-memory TIN refuses, once the part is complete, a triangle that names a point it does
  // not hold, so a numbering fault shows as an error here; the loader's errors (and a file
  // without faces) are the only ones a text may cause.
  const auto streamed = kel_parsers::obj::stream_obj_models(source, {}, options, collection);
  if (streamed) {
    if (!collection.complete_last_part()) __builtin_trap();
    return;
  }
  if (streamed.error().error_as<kel_parsers::ParserError>() != nullptr) return;
  if (streamed.error().text() != "Desired model is \"A\", but it was not found in the file.") {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  obj::MemorySource header_source(text);
  (void)kel_parsers::obj::headers_from_source(header_source, {}, kel_parsers::GeometryKind::Tin);

  kel_parsers::ReaderImportOptions options;
  import_into_memory(text, options);
  options.feature_name = std::string("A");
  options.swap_yz = true;
  options.shift = std::array{1.0, 2.0, 3.0};
  import_into_memory(text, options);
  return 0;
}
