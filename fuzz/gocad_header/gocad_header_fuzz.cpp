// The header inspection of a GOCAD file on arbitrary bytes: the objects' ranges, each object's
// type line and header records, into the headers the driver shows. Nothing a file holds may
// crash it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kel_parsers/gocad/header.hpp"
#include "kel_parsers/lib/byte_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kel_parsers::SpanSource source(std::as_bytes(std::span(data, size)));
  (void)kel_parsers::gocad::inspect_headers(source, kel_parsers::GeometryKind::Undefined);
  return 0;
}
