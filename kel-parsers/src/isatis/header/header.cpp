// Gathering the header items of an Isatis export into one header and checking it.
#include "kel_parsers/isatis/header.hpp"

#include <utility>

#include "../trace.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/isatis/header_reader.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers::isatis {
namespace {

using kel_geometry::ErrorReport;

// Reads an export's header into one IsatisHeader and refuses grids and fields the import does not
// support. The header text is taken off the buffered reader and parsed into items, gather folds
// the items into one GatheredHeader, and check has to pass before its parts are moved into the
// result. The reader moves into the result too, with whatever it has buffered, so that reading can
// go on from there.
struct GatheredHeader {
  std::optional<GridDefinition> grid;
  bool file_seen = false;
  FileDefinition file;
  std::vector<FieldDefinition> fields;
};

// A later grid block replaces an earlier one whole, file blocks are merged key by key, and fields
// pile up in the order they come. Comments match no case and are dropped.
GatheredHeader gather(std::vector<IsatisHeaderItem> items) {
  GatheredHeader gathered;
  for (IsatisHeaderItem& item : items) {
    if (auto* grid = std::get_if<GridDefinition>(&item)) {
      gathered.grid = std::move(*grid);
    } else if (auto* file = std::get_if<FileDefinition>(&item)) {
      gathered.file.merge(*file);
      gathered.file_seen = true;
    } else if (auto* field = std::get_if<FieldDefinition>(&item)) {
      // From here on ffff is set for each gathered field, if only to an empty text.
      if (!field->ffff) field->ffff.emplace();
      gathered.fields.push_back(std::move(*field));
    }
  }
  return gathered;
}

// Indexes three entries without a test, so check looks at the size first. Entries after the third
// are not compared.
bool sorted_x_y_z(const std::vector<SortingDimension>& sorting) {
  return sorting[0] == SortingDimension{'+', Axis::X} &&
         sorting[1] == SortingDimension{'+', Axis::Y} &&
         sorting[2] == SortingDimension{'+', Axis::Z};
}

// The order of the tests matters: the grid must be known to exist before it is dereferenced, and
// its sorting to have three entries before they are compared. A header without a file block only
// draws a warning and keeps the defaults of FileDefinition.
std::expected<void, ErrorReport> check(const GatheredHeader& header) {
  if (!header.grid)
    return std::unexpected(ErrorReport::message("missing or unparsable grid-infos"));
  const GridDefinition& grid = *header.grid;
  if (!grid.nx || !grid.ny || !grid.nz) {
    return std::unexpected(ErrorReport::message("at least one axis cellcount missing"));
  }
  if (header.fields.empty()) {
    return std::unexpected(ErrorReport::message("missing or unparsable field-infos"));
  }
  if (!header.file_seen) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                               "missing or unparsable file-infos. Maybe missing csv_file=Y ?");
  }
  if (grid.sorting.size() < 3) {
    return std::unexpected(ErrorReport::message("missing at least one grid sorting dimension"));
  }
  if (!sorted_x_y_z(grid.sorting)) {
    return std::unexpected(ErrorReport::message(
        "grid sorting dimensions incorrect (only Sorting = +X +Y +Z is allowed)"));
  }
  for (const FieldDefinition& field : header.fields) {
    if (field.f_type == FieldFormat::Free) {
      return std::unexpected(report_from_parser_error(
          parser_errors::InvalidSyntax{"f_type=Free - this mode not supported"}));
    }
  }
  return {};
}

}  // namespace

void FileDefinition::merge(const FileDefinition& newer) {
  if (newer.csv_file) csv_file = true;
  // An optional the newer block leaves unset keeps its older value, so nskip from one block and
  // csv_separator from another add up.
  if (newer.nskip) nskip = newer.nskip;
  if (newer.directory) directory = newer.directory;
  if (newer.file) file = newer.file;
  if (newer.csv_separator) csv_separator = newer.csv_separator;
  if (newer.csv_decimal_symbol) csv_decimal_symbol = newer.csv_decimal_symbol;
}

std::expected<IsatisHeader, ErrorReport> read_isatis_header(std::unique_ptr<ByteSource> source) {
  BufferedReader reader(std::move(source));
  auto text = read_header_text(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  // Has to be appended before parsing: a last run of digits or whitespace that reached the end of
  // the text would make the parse give no items at all.
  text->append(header_end_mark);
  auto parsed = parse_header_items(*text);
  // A header that does not parse counts as one without items, so the caller gets the message about
  // missing or unparsable grid-infos from check.
  GatheredHeader gathered =
      gather(parsed ? std::move(parsed->items) : std::vector<IsatisHeaderItem>{});
  // Past this point the grid is known to be set, which the dereference below relies on.
  if (auto checked = check(gathered); !checked) return std::unexpected(std::move(checked.error()));
  return IsatisHeader{std::move(reader), std::move(gathered.fields), std::move(gathered.file),
                      std::move(*gathered.grid)};
}

std::expected<IsatisHeader, ErrorReport> read_isatis_header(std::filesystem::path folder,
                                                            std::string_view file_name) {
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_isatis_header(std::make_unique<BufferedFile>(std::move(*file)));
}

}  // namespace kel_parsers::isatis
