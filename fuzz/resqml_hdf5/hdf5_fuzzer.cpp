// The input is the HDF5 file of a fixed package, imported as the user would import it, so that
// every array read of the import meets the fuzzer's bytes: dataset layouts, chunk indexes and the
// sizes they list, filters and their masks, stored types and fill values. The library parses the
// file in the import's reader process, whose crash is a refusal like any other; what this process
// does with the bytes (chunk decoding, conversion, the reader's replies) is fuzzed here. Every
// reader process an import starts must have ended, and been reaped, when the import ends.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "kel_parsers/resqml/resqml.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_testing/child_processes.hpp"

namespace {

constexpr std::string_view kGridUuid = "aaaaaaaa-0000-0000-0000-000000000001";

// The private folder holding the package, removed when the process ends.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::filesystem::path make_folder() {
  // Memory-backed where the system offers it: every run writes one file.
  std::error_code error;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? "/dev/shm"
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "resqml-hdf5-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path folder(pattern);
  if (!std::filesystem::copy_file(KQ_FUZZ_PACKAGE, folder / "model.epc", error)) return {};
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch{make_folder()};
  if (scratch.path.empty()) __builtin_trap();
  {
    std::ofstream out(scratch.path / "model.h5", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return 0;
  }
  auto options = kel_parsers::default_reader_options();
  options.sub_feature_id = kel_parsers::resqml::parse_uuid(kGridUuid)->bytes;
  (void)kel_parsers::resqml::parse_file(scratch.path, "model.epc", options,
                                        kel_parsers::InMemoryTarget{})
      .get();
  if (!kel_testing::child_processes_named("kel-hdf5-reader").empty()) __builtin_trap();
  return 0;
}
