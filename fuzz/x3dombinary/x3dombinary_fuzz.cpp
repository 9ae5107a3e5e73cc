// Any bytes as each file of an X3DOM binary set, and as a chosen file name.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kel_parsers/x3dombinary/file_set.hpp"
#include "kel_parsers/x3dombinary/records.hpp"

namespace {

using namespace kel_parsers;

// Reads records to the end of the input; only the end of the file may stop the run.
template <typename ReadRecord>
void read_to_end(std::span<const std::byte> bytes, ReadRecord read) {
  SpanSource source(bytes);
  std::size_t records = 0;
  for (;;) {
    auto record = read(source);
    if (!record) {
      if (!x3dombinary::is_end_of_file(record.error())) __builtin_trap();
      break;
    }
    ++records;
  }
  if (records != bytes.size() / 12) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  read_to_end(bytes, x3dombinary::read_coord_record);
  read_to_end(bytes, x3dombinary::read_index_record);
  SpanSource colours(bytes);
  if (x3dombinary::read_color_record(colours).has_value() != (size >= 16)) __builtin_trap();

  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto names = x3dombinary::file_set_names(name);
  // Derived names keep the chosen name's folder part.
  const auto folder_part =
      name.substr(0, name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  if (!names.indexes.starts_with(folder_part) || !names.colours.starts_with(folder_part)) {
    __builtin_trap();
  }
  (void)x3dombinary::header_name(name);
  return 0;
}
