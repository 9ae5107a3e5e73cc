// Whole datasets read from HDF5 files that the tests write through the HDF5 library.
#include "kel_parsers/resqml/hdf5_arrays.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hdf5.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <latch>
#include <numeric>
#include <thread>

#include "folder_test.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// Consecutive values from `first`; `count` must not be negative, and 0 gives an empty vector.
// Written to /a/iota, each element equals its flat index, so the expected content of a range is
// again an iota: 13 elements from 5 are 5 to 17.
std::vector<std::int64_t> iota(std::int64_t count, std::int64_t first = 0) {
  std::vector<std::int64_t> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), first);
  return values;
}

// Gives each test a freshly written model.h5, already open in `file_`, with one dataset for each
// kind of element and shape that the tests need.
class Hdf5Arrays : public test::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    // A failed ASSERT in the base only returns from the base's SetUp; going on would use an empty
    // `folder_` in path().
    if (HasFatalFailure()) return;
    test::write_hdf5(path(), {
                                 {"/a/int32", {2, 3, 4}, std::vector<std::int32_t>(24, 7)},
                                 {"/a/doubles", {3}, std::vector<double>{1.5, -2.5, 3.0}},
                                 {"/a/flat", {24}, std::vector<std::int64_t>(24, 1)},
                                 {"/a/texts", {2}, std::vector<std::string>{"x", "y"}},
                                 {"/a/iota", {2, 3, 4}, iota(24)},
                             });
    auto file = Hdf5File::open(path());
    // Stopping here leaves `file_` empty, which no test sees, because GoogleTest skips the test
    // body after a fatal failure in SetUp.
    ASSERT_TRUE(file) << file.error().text();
    file_.emplace(std::move(*file));
  }
  // Valid only once the base's SetUp has filled `folder_`.
  std::filesystem::path path() const { return folder_->path() / "model.h5"; }
  // Describes an array as a package would, without looking at the file, so a test can name a wrong
  // type or a dataset that does not exist.
  static Hdf5Array array(std::string type, std::string path) {
    Hdf5Array array;
    array.type = std::move(type);
    array.values.path_in_hdf_file = std::move(path);
    return array;
  }

  // Optional because opening can fail and happens only in SetUp. As a member of the derived class
  // it is destroyed before the base's `folder_`, and so before the folder is removed.
  std::optional<Hdf5File> file_;
};

TEST_F(Hdf5Arrays, ReadsWholeDatasetsWithTheirShapes) {
  const auto block = read_integer_hdf5_array(array("resqml2:IntegerHdf5Array", "/a/int32"), *file_);
  ASSERT_TRUE(block) << block.error().text();
  // The elements come back flat and widened from 32 to 64 bits; the shape alone keeps the three
  // dimensions.
  EXPECT_EQ(block->shape, (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_THAT(block->elements, ElementsAreArray(std::vector<std::int64_t>(24, 7)));
  const auto flat = read_integer_hdf5_array(array("resqml2:IntegerHdf5Array", "/a/flat"), *file_);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->shape, std::vector<std::uint64_t>{24});

  // The library's own conversions decide: integers read as floats, floats as integers.
  const auto as_doubles = read_hdf5_dataset<double>(*file_, "/a/int32");
  ASSERT_TRUE(as_doubles);
  EXPECT_EQ(as_doubles->elements.front(), 7.0);
  const auto as_integers = read_hdf5_dataset<std::int64_t>(*file_, "/a/doubles");
  ASSERT_TRUE(as_integers);
  EXPECT_EQ(as_integers->elements.size(), 3u);
}

TEST_F(Hdf5Arrays, BlocksAndRangesInRowMajorOrder) {
  // /a/iota holds 0 to 23 in a (2, 3, 4) block: the element at [k][j][i] is 12 k + 4 j + i.
  auto dataset = OpenDataset::open(*file_, "/a/iota");
  ASSERT_TRUE(dataset) << dataset.error().text();
  EXPECT_EQ(dataset->shape(), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(dataset->element_count(), 24u);

  // Extents of blocks that start at the origin. {1, 2, 3} skips the end of each row and gives 0,
  // 1, 2, 4, 5, 6; {2, 1, 1} takes the first element of each slab, 0 and 12.
  const std::vector<std::vector<std::uint64_t>> blocks = {{2, 3, 4}, {1, 2, 3}, {2, 1, 1}};
  for (const auto& extent : blocks) {
    std::vector<std::int64_t> expected;
    for (std::uint64_t k = 0; k < extent[0]; ++k)
      for (std::uint64_t j = 0; j < extent[1]; ++j)
        for (std::uint64_t i = 0; i < extent[2]; ++i)
          expected.push_back(static_cast<std::int64_t>(12 * k + 4 * j + i));
    const auto block = dataset->read_block<std::int64_t>(extent);
    ASSERT_TRUE(block) << block.error().text();
    EXPECT_EQ(block->shape, extent);
    EXPECT_THAT(block->elements, ElementsAreArray(expected));
  }
  // The first is one element too long along the last dimension, the second has two dimensions
  // where the dataset has three.
  for (const auto& outside : std::vector<std::vector<std::uint64_t>>{{2, 3, 5}, {2, 3}}) {
    EXPECT_FALSE(dataset->read_block<std::int64_t>(outside));
  }

  // Ranges that start and end inside rows and slabs, and empty ones.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
      {0, 24}, {0, 5}, {5, 13}, {13, 11}, {23, 1}, {7, 0}, {24, 0}};
  // `first` counts elements in row-major order over the whole dataset. {5, 13} covers 5 to 17: it
  // starts inside the second row of the first slab and ends inside the second row of the other.
  for (const auto& [first, count] : ranges) {
    const auto range = dataset->read_range<std::int64_t>(first, count);
    ASSERT_TRUE(range) << first << "+" << count << ": " << range.error().text();
    EXPECT_EQ(range->shape, std::vector<std::uint64_t>{count});
    EXPECT_THAT(range->elements, ElementsAreArray(iota(static_cast<std::int64_t>(count),
                                                       static_cast<std::int64_t>(first))))
        << first << "+" << count;
  }
  // Elements 20 to 24 would be needed, and the last one is 23.
  EXPECT_FALSE(dataset->read_range<std::int64_t>(20, 5));
  // An empty range may start at the end, 24, as above, but not past it.
  EXPECT_FALSE(dataset->read_range<std::int64_t>(25, 0));
}

// Two limits act together: one on each read and one on the sum of all reads from the file. At 8
// bytes a double, 4000 bytes allow 500 elements in one read, and 12000 bytes allow three such
// reads.
TEST(Hdf5Files, WhatOneImportMayRead) {
  auto folder = kel_testing::TemporaryDirectory::create("resqml-hdf5-limits");
  ASSERT_TRUE(folder);
  const auto path = folder->path() / "model.h5";
  test::write_hdf5(path, {{"/a", {1000}, std::vector<double>(1000, 1.0)}});
  auto file = Hdf5File::open(path);
  ASSERT_TRUE(file) << file.error().text();
  file->set_read_limits({.dataset_bytes = 4000, .import_bytes = 12000});
  auto dataset = OpenDataset::open(*file, "/a");
  ASSERT_TRUE(dataset);
  // 1000 doubles are 8000 bytes, twice what one read may take.
  const auto whole = dataset->read<double>();
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().text(),
            "Dataset /a in model.h5 of 1000 elements exceeds the reader's limit of 4000 bytes");
  // All three succeed, 3 * 4000 = 12000 bytes, which also shows that the refused read above took
  // nothing from the import's total.
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(dataset->read_range<double>(0, 500)) << n;
  // This read keeps the limit for one dataset, but the total is used up, so the error names the
  // import's limit instead.
  const auto fourth = dataset->read_range<double>(500, 500);
  ASSERT_FALSE(fourth);
  EXPECT_EQ(
      fourth.error().text(),
      "The arrays of this import from model.h5 exceed the reader's limit of 12000 bytes together");

  // Elements count by their stored size where it is the larger: 600 stored doubles read as
  // bytes hold 4800 bytes on their way.
  file->set_read_limits({.dataset_bytes = 4000, .import_bytes = 12000});
  const auto as_bytes = dataset->read_range<std::uint8_t>(0, 600);
  ASSERT_FALSE(as_bytes);
  EXPECT_EQ(as_bytes.error().text(),
            "Dataset /a in model.h5 of 600 elements exceeds the reader's limit of 4000 bytes");
  // Each read returns 500 bytes but counts as 4000, so three use up the total. They succeed only
  // because setting the limits again restarted the count, which the reads of doubles had
  // exhausted.
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(dataset->read_range<std::uint8_t>(0, 500)) << n;
  const auto beyond = dataset->read_range<std::uint8_t>(0, 500);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(
      beyond.error().text(),
      "The arrays of this import from model.h5 exceed the reader's limit of 12000 bytes together");
}

TEST_F(Hdf5Arrays, ReadsOnSeveralThreadsTakeNoMoreThanTheImportMay) {
  // Each thread takes a byte at a time until the import's bytes are gone: together they take
  // exactly all of them, whatever the order their takes meet in.
  constexpr std::uint64_t kImportBytes = 2000000;
  constexpr int kThreads = 8;
  // Set before the threads start, so that they all draw on the same total.
  file_->set_read_limits({.import_bytes = kImportBytes});
  std::atomic<std::uint64_t> taken = 0;
  // Holds every thread until all eight have arrived; otherwise the first could take much of the
  // total before the others run, and few takes would meet.
  std::latch started(kThreads);
  {
    // Declared in an inner scope because a jthread joins when it is destroyed: past the closing
    // brace no thread runs, and `taken` is final.
    std::vector<std::jthread> threads;
    for (int n = 0; n < kThreads; ++n) {
      threads.emplace_back([&] {
        started.arrive_and_wait();
        while (file_->take_read_bytes(1)) ++taken;
      });
    }
  }
  // A larger sum would mean that two threads were granted the same byte, a smaller one that bytes
  // were lost.
  EXPECT_EQ(taken, kImportBytes);
  // The total stays used up after the failed take that ended each thread's loop.
  EXPECT_FALSE(file_->take_read_bytes(1));
}

TEST_F(Hdf5Arrays, RefusesWhatCannotBeRead) {
  struct Case {
    const char* name;
    Hdf5Array array;
    // Chooses the function that reads the array: the integer one if true, the double one if false.
    bool integer;
    std::string error;  // empty: any library error
  };
  // The first three name a dataset that exists and holds integers, so only the declared type can
  // cause the refusal: it must match in letter case, in prefix and in the kind of number asked
  // for. The strings carry a fitting type and are refused for what the dataset holds.
  const std::vector<Case> cases = {
      {"type letter case", array("resqml2:integerHdf5Array", "/a/int32"), true,
       "Incompatible dataset"},
      {"type prefix", array("resqml20:IntegerHdf5Array", "/a/int32"), true, "Incompatible dataset"},
      {"integer array read as doubles", array("resqml2:IntegerHdf5Array", "/a/int32"), false,
       "Incompatible dataset"},
      {"strings read as integers", array("resqml2:IntegerHdf5Array", "/a/texts"), true,
       "Dataset /a/texts in model.h5 holds 8-byte elements that are no integers or "
       "floating-point numbers of at most 16 bytes, which this reader does not convert"},
      {"missing dataset", array("resqml2:DoubleHdf5Array", "/a/none"), false, ""},
  };
  for (const auto& c : cases) {
    // The two functions return different types, so each lambda is called on the spot and turns its
    // result into text, with "ok" for a read that succeeded.
    const std::string text = c.integer ? [&] {
      auto read = read_integer_hdf5_array(c.array, *file_);
      return read ? std::string("ok") : read.error().text();
    }()
                                       : [&] {
      auto read = read_double_hdf5_array(c.array, *file_);
      return read ? std::string("ok") : read.error().text();
    }();
    if (c.error.empty()) {
      // The words come from the library here, so the test asks only that the read failed and said
      // something.
      EXPECT_NE(text, "ok") << c.name;
      EXPECT_FALSE(text.empty()) << c.name;
    } else {
      EXPECT_EQ(text, c.error) << c.name;
    }
  }
}

TEST(Hdf5Files, LinksAndStorageOutsideTheFileAreRefused) {
  auto folder = kel_testing::TemporaryDirectory::create("resqml-hdf5-links");
  ASSERT_TRUE(folder);
  // The link's target exists and holds a readable double, so a missing file cannot be the reason
  // for the refusal.
  test::write_hdf5(folder->path() / "other.h5", {{"/x", {1}, std::vector<double>{1.0}}});
  const auto path = folder->path() / "model.h5";
  {
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    H5Lcreate_external("other.h5", "/x", file, "/linked", H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t dims[1] = {1};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    // The test never writes raw.bin. The exact text expected below shows that the reader refuses
    // the declared storage, not a failed attempt to read the data.
    H5Pset_external(creation, (folder->path() / "raw.bin").c_str(), 0, sizeof(double));
    const hid_t set =
        H5Dcreate2(file, "/external", H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    ASSERT_GE(set, 0);
    // HDF5 by default keeps a file open until the last identifier into it is closed, so all of
    // them are released before the reader opens it.
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
  }
  auto file = Hdf5File::open(path);
  ASSERT_TRUE(file) << file.error().text();
  const auto linked = read_hdf5_dataset<double>(*file, "/linked");
  ASSERT_FALSE(linked);
  // Only the reader's own prefix is compared; the library's message follows it. The text for
  // /external is the reader's alone and is compared whole.
  EXPECT_THAT(linked.error().text(), StartsWith("reading /linked in model.h5: "));
  const auto external = read_hdf5_dataset<double>(*file, "/external");
  ASSERT_FALSE(external);
  EXPECT_EQ(external.error().text(),
            "Dataset /external in model.h5 keeps its data outside the file");
}

TEST(Hdf5Files, WhatTheLibraryCouldNotDoIsRefusedNamingTheFileAndTheWork) {
  auto folder = kel_testing::TemporaryDirectory::create("resqml-hdf5-library-words");
  ASSERT_TRUE(folder);
  const auto text = folder->path() / "notes.h5";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is opened.
  std::ofstream(text) << "not an HDF5 file";
  const auto opened = Hdf5File::open(text);
  ASSERT_FALSE(opened);
  // The message gives the file's name without its folder, then the library's own words.
  EXPECT_THAT(opened.error().text(), StartsWith("opening notes.h5: unable to open file"));
  const auto path = folder->path() / "model.h5";
  test::write_hdf5(path, {{"/a", {1}, std::vector<double>{1.0}}});
  auto file = Hdf5File::open(path);
  ASSERT_TRUE(file) << file.error().text();
  const auto missing = read_hdf5_dataset<double>(*file, "/missing");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text(), StartsWith("reading /missing in model.h5: "));
}

TEST(Hdf5Files, OneByteEnumerationsReadAsFlagBytes) {
  auto folder = kel_testing::TemporaryDirectory::create("resqml-hdf5-enum");
  ASSERT_TRUE(folder);
  const auto path = folder->path() / "flags.h5";
  {
    // The boolean type h5py writes: an enumeration FALSE = 0, TRUE = 1 over a signed byte.
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = H5Tenum_create(H5T_NATIVE_INT8);
    // H5Tenum_insert reads each value through a pointer as the enumeration's base type, so these
    // must be one-byte integers.
    const std::int8_t no = 0, yes = 1;
    H5Tenum_insert(type, "FALSE", &no);
    H5Tenum_insert(type, "TRUE", &yes);
    const hsize_t dims[3] = {1, 1, 3};
    const hid_t space = H5Screate_simple(3, dims, nullptr);
    const hid_t set =
        H5Dcreate2(file, "/flags", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const std::int8_t values[3] = {1, 0, 1};
    // The memory type is the enumeration itself, so the bytes are stored unconverted.
    H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    H5Dclose(set);
    H5Sclose(space);
    H5Tclose(type);
    H5Fclose(file);
  }
  auto file = Hdf5File::open(path);
  ASSERT_TRUE(file);
  const auto flags = read_hdf5_dataset<std::uint8_t>(*file, "/flags");
  ASSERT_TRUE(flags) << flags.error().text();
  EXPECT_THAT(flags->elements, ElementsAre(1, 0, 1));
}

TEST(Hdf5Files, EveryLayoutReadsAsWrittenAfterAUserBlock) {
  // Some writers leave a user block before the HDF5 data; the addresses the library gives count
  // from where the data start. Compact, contiguous and chunked data, with and without filters.
  auto folder = kel_testing::TemporaryDirectory::create("resqml-hdf5-layouts");
  ASSERT_TRUE(folder);
  const auto path = folder->path() / "blocked.h5";
  // Neither 5 nor 7 is a multiple of the chunk's 2 and 3, so the 3 * 3 chunks include ones that
  // reach past the dataset's edge, and the reader has to leave out what lies there.
  const hsize_t shape[2] = {5, 7};
  std::vector<double> values(35);
  // Multiples of a quarter are exact in binary, so the comparisons below can ask for equality. The
  // values run from -3 to 5.5.
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = 0.25 * static_cast<double>(n) - 3;
  {
    const hid_t creation = H5Pcreate(H5P_FILE_CREATE);
    // HDF5 accepts a user block of 0 bytes or a power of two from 512 up; this is the smallest
    // that moves the data.
    ASSERT_GE(H5Pset_userblock(creation, 512), 0);
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t space = H5Screate_simple(2, shape, nullptr);
    const hsize_t chunk[2] = {2, 3};
    for (const char* name : {"/compact", "/contiguous", "/chunks", "/deflated"}) {
      const hid_t layout = H5Pcreate(H5P_DATASET_CREATE);
      // Compared as std::string, since == on two char pointers would compare addresses.
      if (name == std::string("/compact")) {
        ASSERT_GE(H5Pset_layout(layout, H5D_COMPACT), 0);
      } else if (name != std::string("/contiguous")) {
        ASSERT_GE(H5Pset_chunk(layout, 2, chunk), 0);
      }
      // Filters need a chunked layout, which the branch above has already given this dataset.
      if (name == std::string("/deflated")) {
        ASSERT_GE(H5Pset_deflate(layout, 6), 0);
      }
      // Stored big-endian while the memory type is the machine's own, so on a little-endian
      // machine each read must also swap bytes.
      const hid_t set =
          H5Dcreate2(file, name, H5T_IEEE_F64BE, space, H5P_DEFAULT, layout, H5P_DEFAULT);
      ASSERT_GE(set, 0) << name;
      ASSERT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
      H5Dclose(set);
      H5Pclose(layout);
    }
    H5Sclose(space);
    H5Fclose(file);
    H5Pclose(creation);
  }
  auto file = Hdf5File::open(path);
  ASSERT_TRUE(file) << file.error().text();
  for (const char* name : {"/compact", "/contiguous", "/chunks", "/deflated"}) {
    const auto read = read_hdf5_dataset<double>(*file, name);
    ASSERT_TRUE(read) << name << ": " << read.error().text();
    EXPECT_THAT(read->elements, ElementsAreArray(values)) << name;
    auto dataset = OpenDataset::open(*file, name);
    ASSERT_TRUE(dataset);
    // Elements 9 to 25 run from row 1, column 2 to row 3, column 4, so the range crosses rows and
    // chunks and starts and ends inside them.
    const auto range = dataset->read_range<std::int64_t>(9, 17);
    ASSERT_TRUE(range) << name;
    for (std::size_t n = 0; n < 17; ++n) {
      // The conversion drops the fraction toward zero, like the cast: element 9 is -0.75 and reads
      // as 0, element 25 is 3.25 and reads as 3.
      EXPECT_EQ(range->elements[n], static_cast<std::int64_t>(values[9 + n])) << name << n;
    }
  }
}

TEST(Hdf5Files, PackageFileIsTheStemWithItsLastExtensionReplaced) {
  const auto path = package_hdf5_path("/data", "survey.final.epc");
  ASSERT_TRUE(path);
  // Only .epc is replaced; the earlier dot belongs to the stem.
  EXPECT_EQ(*path, std::filesystem::path("/data/survey.final.h5"));
  EXPECT_FALSE(Hdf5File::open("/nonexistent/folder/model.h5"));
  // The bytes ff and fe occur in no valid UTF-8 text, so this name has no stem that could be
  // returned as such.
  const auto invalid = package_hdf5_path("/data", "\xff\xfe.epc");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().text(), "Failed to extract file stem");
}

}  // namespace
}  // namespace kel_parsers::resqml
