// The validated header of an Isatis grid export, with its file left open at the first value
// line.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/isatis/buffered_reader.hpp"
#include "kel_parsers/isatis/header_records.hpp"
#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::isatis {

struct IsatisHeader {
  // At the first byte of the first line that does not begin with "#".
  BufferedReader reader;
  // In header order; ffff is always present (empty when the block gave none).
  std::vector<FieldDefinition> fields;
  // Every file block merged into the empty one, in header order.
  FileDefinition file;
  // The last grid block, whole.
  GridDefinition grid;
};

// Opens folder / file_name and reads its header. Fails with the opening or reading error, or
// with the first rule the header breaks: "missing or unparsable grid-infos", "at least one axis
// cellcount missing", "missing or unparsable field-infos", "missing at least one grid sorting
// dimension", "grid sorting dimensions incorrect (only Sorting = +X +Y +Z is allowed)", or
// InvalidSyntax "f_type=Free - this mode not supported". A header without a file block is
// accepted with a warning event.
[[nodiscard]] std::expected<IsatisHeader, kel_geometry::ErrorReport> read_isatis_header(
    std::filesystem::path folder, std::string_view file_name);

// The same over an input that is already open.
[[nodiscard]] std::expected<IsatisHeader, kel_geometry::ErrorReport> read_isatis_header(
    std::unique_ptr<ByteSource> source);

}  // namespace kel_parsers::isatis
