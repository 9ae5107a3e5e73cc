// The driver's entries into the readers: an allocation that fails inside a reader becomes that
// file's error, and the process goes on.
#include "allocation_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <vector>

#include "kel_api/driver/header_inspection.hpp"
#include "kel_testing/hostile_files.hpp"
#include "kel_testing/peak_memory.hpp"
#include "kel_testing/temporary_directory.hpp"

namespace kel3_api {
namespace {

using Result = std::expected<int, kel_geometry::ErrorReport>;

TEST(AllocationGuard, TurnsAFailedAllocationIntoTheFilesError) {
  const auto out_of_memory = guard_allocation([]() -> Result { throw std::bad_alloc(); });
  ASSERT_FALSE(out_of_memory.has_value());
  EXPECT_EQ(out_of_memory.error().text(), kel_parsers::kNotEnoughMemory);
  // A size no allocation can have, as a container reports it.
  const auto beyond = guard_allocation([]() -> Result {
    std::vector<double> values;
    values.reserve(values.max_size() + 1);
    return 0;
  });
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().text(), kel_parsers::kNotEnoughMemory);
  const auto read = guard_allocation([]() -> Result { return 7; });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, 7);
}

// Through the header inspection's entry: a file of one endless line (20 GB the disk does not
// hold) is refused by its reader in bounded memory.
TEST(ReaderEntries, TheHeaderInspectionOfAnEndlessLineEndsInAnError) {
  auto folder = kel_testing::TemporaryDirectory::create("driver-endless");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  ASSERT_TRUE(kel_testing::write_sparse_file(folder->path() / "endless.obj", "v ",
                                             std::uint64_t{20} << 30));
  const kel_testing::PeakMemory memory;
  constexpr std::int32_t kTin = 1;
  const auto headers = parse_file_header(InputFormat::OBJ, kTin, folder->path(), "endless.obj");
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().text(), "line too long");
  EXPECT_LT(memory.peak_bytes(), std::uint64_t{512} << 20);
}

}  // namespace
}  // namespace kel3_api
