// The Isatis grid import: one export streamed as one voxet with one property per field.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::isatis {

// Reads the header, opens the collection named after the file with one property per field that
// has an id and a name (in ascending order of id), creates the voxet part and adds each CSV
// record's cells to the properties, record k to cell k (x fastest, then y, then z). Declared
// properties of a field's name give their type when it accepts the field's values. After the
// last record it fails with "Voxet cell count is zero. Empty voxet will not be uploaded" or
// "Found incorrect amount of data. <records> elements found but <cells> elements expected.".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_isatis(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_isatis> parse_file{};

}  // namespace kel_parsers::isatis
