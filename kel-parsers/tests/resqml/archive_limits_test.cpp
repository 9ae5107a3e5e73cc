// What a package may make the reader decompress: archives written byte by byte whose central
// directory lists more than the limits allow, and entries whose data decompresses to more than
// the directory lists.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folder_test.hpp"
#include "kel_parsers/resqml/package.hpp"
#include "kel_testing/peak_memory.hpp"
#include "kel_testing/sanitizers.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

using test::RawZipEntry;
using test::ZipEntry;

constexpr std::uint32_t kMiB = 1u << 20;

class ArchiveLimits : public test::FolderTest {
 protected:
  std::string outcome(const std::vector<RawZipEntry>& entries) {
    test::write_raw_zip(folder_->path() / "p.epc", entries);
    const auto map = from_epc(folder_->path(), "p.epc");
    return map ? "ok" : map.error().text();
  }
};

// An entry whose data is no deflate stream at all: decompressing it would fail at its first byte.
RawZipEntry garbage(std::string name, std::uint32_t listed_size) {
  return {std::move(name), test::kZipDeflate, "\xff\xff not deflate data", 0, listed_size};
}

TEST_F(ArchiveLimits, ADirectoryListingMoreThanTheLimitsIsRefusedBeforeAnyDecompression) {
  struct Case {
    const char* name;
    std::vector<RawZipEntry> entries;
    std::string error;
  };
  std::vector<RawZipEntry> six_parts{garbage("[Content_Types].xml", 1000)};
  for (int n = 0; n < 6; ++n)
    six_parts.push_back(garbage(fmt::format("part{}.xml", n), 200 * kMiB));
  const std::vector<Case> cases = {
      {"six parts of 200 MiB", six_parts,
       "The package's parts are larger than 1073741824 bytes when decompressed"},
      {"one part of 257 MiB",
       {garbage("[Content_Types].xml", 1000), garbage("big.xml", 257 * kMiB)},
       "Entry big.xml is larger than 268435456 bytes when decompressed"},
      // The same garbage within the limits is decompressed, and fails as what it is.
      {"within the limits",
       {garbage("[Content_Types].xml", 1000), garbage("part.xml", 200 * kMiB)},
       "[Content_Types].xml: Deflate data is corrupt: invalid block type"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.entries), c.error) << c.name;
}

TEST_F(ArchiveLimits, DataThatDecompressesPastWhatTheDirectoryListsIsRefusedAsItDoes) {
  const ZipEntry listing{"[Content_Types].xml", test::content_types({})};
  // 32 MiB of zeros in a few tens of kilobytes, listed as the 1,000 bytes of a small part.
  const ZipEntry zeros{"zeros.xml", std::string(32 * kMiB, '\0')};
  std::vector<RawZipEntry> bombs{test::deflate_entry(zeros), test::zstd_entry(zeros)};
  for (auto& bomb : bombs) bomb.size = 1000;

  for (const auto& bomb : bombs) {
    SCOPED_TRACE(bomb.method);
    // The listing names no part: only the walk's own reading of every entry reads the bomb, so
    // it is read here through the archive directly.
    test::write_raw_zip(folder_->path() / "p.epc", {test::deflate_entry(listing), bomb});
    const kel_testing::PeakMemory memory;
    auto archive = EpcArchive::open(folder_->path(), "p.epc");
    ASSERT_TRUE(archive) << archive.error().text();
    const auto read = archive->read_entry("zeros.xml");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(),
              "zeros.xml: decompresses to more than the 1000 bytes the archive lists");
    // Under AddressSanitizer the peak counts what the sanitizer keeps besides.
    if (!kel_testing::kAddressSanitizer) {
      EXPECT_LT(memory.growth_bytes(), std::uint64_t{16} * kMiB);
    }
  }
}

TEST_F(ArchiveLimits, EntriesWrittenAsTheDirectoryListsThemRead) {
  const std::string xml = test::content_types({});
  for (const auto& entry : {test::deflate_entry({"[Content_Types].xml", xml}),
                            test::zstd_entry({"[Content_Types].xml", xml})}) {
    EXPECT_EQ(outcome({entry}), "ok") << entry.method;
    RawZipEntry shorter = entry;
    shorter.size += 1;
    EXPECT_EQ(outcome({shorter}), fmt::format("[Content_Types].xml: {} bytes decompressed where "
                                              "the archive lists {}",
                                              xml.size(), xml.size() + 1))
        << entry.method;
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
