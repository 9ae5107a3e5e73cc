// The stored-credentials file as anything may have left it (an older version, a hand edit, a
// half-written disk): a record read from it must write back and read again as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quenby/credentials.hpp"
#include "quenby/credentials_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = quenby::parse_credentials_toml(text);
  if (!record) return 0;
  (void)quenby::credentials_json_text(*record);
  const auto written = quenby::credentials_toml_text(*record);
  if (!written) __builtin_trap();
  const auto again = quenby::parse_credentials_toml(*written);
  if (!again || *again != *record) __builtin_trap();
  return 0;
}
