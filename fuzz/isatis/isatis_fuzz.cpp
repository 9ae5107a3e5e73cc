// Feeds arbitrary bytes to the Isatis reader's untrusted paths: the header grammar on its own,
// the whole header read and check, and the CSV records after it with every cell converted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/isatis/cell_values.hpp"
#include "kel_parsers/isatis/csv_records.hpp"
#include "kel_parsers/isatis/grid_axes.hpp"
#include "kel_parsers/isatis/header.hpp"
#include "kel_parsers/isatis/header_reader.hpp"
#include "kel_parsers/isatis/inspection.hpp"

namespace {

using namespace kel_parsers;
using namespace kel_parsers::isatis;

// Every cell is converted to each of these types, whatever type the header declares for its
// column, so text also meets the numeric conversions.
constexpr PropertyType kCellTypes[] = {PropertyType::Int64, PropertyType::Float32,
                                       PropertyType::Float64, PropertyType::String};

// Takes the header by mutable reference because the records are read on through its own reader.
void read_values(IsatisHeader& header) {
  (void)grid_axes(header.grid);
  (void)header_field_properties(header.fields);
  (void)order_fields_by_id(header.fields);
  // A header that names no separator is read as comma-separated.
  CsvRecordReader records(header.reader, header.file.csv_separator.value_or(','));
  std::vector<std::string> record;
  // The cap bounds the time one input can take, however many records it yields.
  for (int guard = 0; guard < 100'000; ++guard) {
    auto more = records.next(record);
    // Ends on a failed read or on a false result; the first test must precede the dereference.
    if (!more || !*more) return;
    for (const std::string& cell : record) {
      for (const PropertyType type : kCellTypes) (void)cell_value(cell, "-999", type);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The grammar gets the input with the end mark appended, so an input without one is still tried
  // as an ended header, and then as it stands.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)parse_header_items(std::string(bytes) + std::string(header_end_mark));
  (void)parse_header_items(bytes);

  auto header =
      read_isatis_header(std::make_unique<SpanSource>(std::as_bytes(std::span(data, size))));
  if (header) read_values(*header);
  return 0;
}
