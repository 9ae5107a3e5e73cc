// Packages whose entries are compressed: the public sample package repacked by the test with
// each method a package may use (stored, Deflate and bzip2 through libzip, Zstandard written byte
// by byte), and damaged Zstandard entries.
#include <gtest/gtest.h>
#include <zip.h>

#include <memory>

#include "folder_test.hpp"
#include "kel_parsers/resqml/package.hpp"
#include "kel_parsers/resqml/resqml.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

using test::RawZipEntry;
using test::ZipEntry;

// Reads the entries of the sample package, writes them out again in one folder per compression
// method, imports each copy with parse_file and compares the resulting grid with nodes obtained
// apart from any package. A second test takes one Zstandard entry, changes its data or its listed
// checksum or length, and compares the outcome of from_epc with the expected text. Both tests
// write below folder_, which comes from the base fixture. The helper that lists compression
// methods ties the two ends together: it shows that a package really holds the method under test
// before the import is judged.
class ResqmlCompression : public test::FolderTest {
 protected:
};

// The compression method of every entry of an archive, as libzip reads the central directory.
std::vector<zip_int32_t> methods_of(const std::filesystem::path& path) {
  int error = 0;
  // zip_discard closes the archive without writing anything back. The unique_ptr does not call it
  // on null, so a failed open needs no special case here.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error),
                                                         &zip_discard);
  std::vector<zip_int32_t> methods;
  // An archive that does not open gives an empty list. That can't equal the caller's list of 15
  // methods, so the failure shows in the comparison.
  if (!archive) return methods;
  for (zip_int64_t n = 0; n < zip_get_num_entries(archive.get(), 0); ++n) {
    zip_stat_t stat;
    // An entry without a readable record is left out, which makes the list too short and fails the
    // comparison as well.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(n), 0, &stat) == 0) {
      methods.push_back(stat.comp_method);
    }
  }
  return methods;
}

TEST_F(ResqmlCompression, TheSamplePackageImportsToTheSameGridWithEveryMethod) {
  const auto entries =
      test::read_zip(std::filesystem::path(test::kSampleFolder) / std::string(test::kSampleFile));
  ASSERT_EQ(entries.size(), 15u);
  const auto nodes = test::sample_grid_nodes();
  auto options = default_reader_options();
  options.sub_feature_id = parse_uuid(test::kSampleGridUuid)->bytes;

  const std::pair<const char*, zip_int32_t> methods[] = {
      {"stored", ZIP_CM_STORE},
      {"deflate", ZIP_CM_DEFLATE},
      {"bzip2", ZIP_CM_BZIP2},
      {"zstd", test::kZipZstd},
  };
  for (const auto& [name, method] : methods) {
    SCOPED_TRACE(name);
    // A folder for each method keeps the copies apart: copy_file without options reports an error
    // when its target exists, so a second sample.h5 in one folder would end the test.
    const std::filesystem::path folder = folder_->path() / name;
    std::filesystem::create_directory(folder);
    if (method == test::kZipZstd) {
      std::vector<RawZipEntry> raw;
      for (const auto& entry : entries) raw.push_back(test::zstd_entry(entry));
      test::write_raw_zip(folder / "sample.epc", raw);
    } else {
      test::write_zip(folder / "sample.epc", entries, method);
    }
    // Without this check, a writer that fell back to another method would still import well, and
    // the case would pass without testing its method.
    EXPECT_EQ(methods_of(folder / "sample.epc"), std::vector<zip_int32_t>(entries.size(), method));
    // The HDF5 file is copied under the stem of the package, sample.h5 beside sample.epc, and not
    // under its own name.
    std::filesystem::copy_file(std::filesystem::path(test::kSampleFolder) / "tic_tac_toe.h5",
                               folder / "sample.h5");

    const auto collection = parse_file(folder, "sample.epc", options, InMemoryTarget{}).get();
    ASSERT_TRUE(collection) << collection.error().text();
    EXPECT_EQ(collection->header.name, "ROOT");
    const auto& grid = std::get<kel_geometry::SGrid>(collection->parts.at(0).kind);
    // This must stop the test on a difference, since the loop below indexes both lists with the
    // same n.
    ASSERT_EQ(grid.points.size(), nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      // Compared without a tolerance: every method here is lossless, so the coordinates may not
      // differ at all.
      EXPECT_EQ(grid.points[n], (kel_geometry::Point{nodes[n][0], nodes[n][1], nodes[n][2]})) << n;
    }
    // Three constant properties of one value per cell, every cell defined.
    ASSERT_EQ(grid.header.properties.size(), 3u);
    for (const auto& property : grid.header.properties) {
      EXPECT_EQ(std::get<kel_geometry::NumericColumn<double>>(property.data).values.size(), 9u);
    }
    const auto flags = kel_geometry::words_from_be_bytes(grid.node_flags->flag_data());
    // Counts the zero words only; the total number of flag words is not checked.
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0u), 9);
  }
}

TEST_F(ResqmlCompression, DamagedZstandardEntriesFailTheirPackage) {
  const ZipEntry listing{"[Content_Types].xml", test::content_types({})};
  const auto good = test::zstd_entry(listing);
  struct Case {
    const char* name;
    std::function<void(RawZipEntry&)> damage;
    std::string error;  // empty: fails with some text
  };
  // An error text is compared in full, except for two markers: an empty string asks for the
  // corrupt-data message, and "changed" for any error that names the entry.
  const std::vector<Case> cases = {
      {"intact", [](RawZipEntry&) {}, "ok"},
      {"checksum differs", [](RawZipEntry& e) { e.crc ^= 1; }, "[Content_Types].xml: CRC error"},
      {"length differs", [](RawZipEntry& e) { e.size += 1; },
       "[Content_Types].xml: " + std::to_string(listing.bytes.size()) +
           " bytes decompressed where the archive lists " +
           std::to_string(listing.bytes.size() + 1)},
      {"frame cut short", [](RawZipEntry& e) { e.data.resize(e.data.size() - 4); },
       "[Content_Types].xml: Zstandard data ends inside a frame"},
      {"not Zstandard", [](RawZipEntry& e) { e.data = "not a frame"; }, ""},
      // A frame without checksum may decode a changed byte without complaint; the archive's
      // CRC-32 catches it.
      {"a byte changed", [](RawZipEntry& e) { e.data[e.data.size() / 2] ^= 0x5A; }, "changed"},
      {"data after the frame", [](RawZipEntry& e) { e.data += "junk"; }, ""},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy, so damages do not add up from one case to the next.
    RawZipEntry entry = good;
    c.damage(entry);
    test::write_raw_zip(folder_->path() / "p.epc", {entry});
    const auto map = from_epc(folder_->path(), "p.epc");
    // Success becomes the text "ok", so the intact entry goes through the same comparison as the
    // failures.
    const std::string got = map ? "ok" : map.error().text();
    if (c.error.empty()) {
      EXPECT_TRUE(got.starts_with("[Content_Types].xml: Zstandard data is corrupt")) << got;
    } else if (c.error == "changed") {
      // Either the decoder or the CRC-32 may notice the changed byte, so only the entry name at
      // the start of the message is fixed.
      EXPECT_TRUE(got.starts_with("[Content_Types].xml: ")) << got;
    } else {
      EXPECT_EQ(got, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
