// Chunked datasets, which the reader reads and decodes itself: written through the HDF5 library
// with and without its own filters and read back as the library reads a contiguous copy, and
// chunks written as stored by the test, whose deflate streams hold more than the chunk or are
// damaged, or whose entries in the chunk index give another size than they hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "folder_test.hpp"
#include "import_package.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_testing/peak_memory.hpp"
#include "kel_testing/sanitizers.hpp"

namespace kel_parsers::resqml {
namespace {

enum class Filter { shuffle, deflate, fletcher32, nbit, scale_offset };

// A chunked dataset written through the library, and its twin "<path>_plain" written the same
// way without chunks or filters: what the library reads from the twin is what the reader must
// read from the dataset.
struct Filtered {
  const char* name;
  std::vector<hsize_t> shape;
  std::vector<hsize_t> chunk;
  hid_t stored_type;
  std::vector<Filter> filters;                // in the order they are applied
  std::optional<double> fill = std::nullopt;  // a fill value of the user's
  std::vector<hsize_t> written = {};    // the block from the origin that is written; empty: all
  bool edge_chunks_unfiltered = false;  // chunks reaching past the shape stored as they are
};

// Element n of a dataset: distinct, not all integers, negative ones too.
double value_of(std::size_t n) {
  return static_cast<double>(n) * 1.5 - 7.0;
}

void write_filtered(hid_t file, const std::string& path, const Filtered& spec, bool plain) {
  const hid_t space =
      H5Screate_simple(static_cast<int>(spec.shape.size()), spec.shape.data(), nullptr);
  const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  if (!plain) {
    ASSERT_GE(H5Pset_chunk(creation, static_cast<int>(spec.chunk.size()), spec.chunk.data()), 0);
    if (spec.edge_chunks_unfiltered) {
      ASSERT_GE(H5Pset_chunk_opts(creation, H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS), 0);
    }
    for (const Filter filter : spec.filters) {
      switch (filter) {
        case Filter::shuffle:
          ASSERT_GE(H5Pset_shuffle(creation), 0);
          break;
        case Filter::deflate:
          ASSERT_GE(H5Pset_deflate(creation, 6), 0);
          break;
        case Filter::fletcher32:
          ASSERT_GE(H5Pset_fletcher32(creation), 0);
          break;
        case Filter::nbit:
          ASSERT_GE(H5Pset_nbit(creation), 0);
          break;
        case Filter::scale_offset:
          ASSERT_GE(H5Pset_scaleoffset(creation, H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT), 0);
          break;
      }
    }
  }
  if (spec.fill) {
    ASSERT_GE(H5Pset_fill_value(creation, H5T_NATIVE_DOUBLE, &*spec.fill), 0);
  }
  const hid_t set =
      H5Dcreate2(file, path.c_str(), spec.stored_type, space, H5P_DEFAULT, creation, H5P_DEFAULT);
  ASSERT_GE(set, 0) << path;
  const std::vector<hsize_t> written = spec.written.empty() ? spec.shape : spec.written;
  hsize_t count = 1;
  for (const hsize_t length : written) count *= length;
  std::vector<double> values(count);
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = value_of(n);
  const std::vector<hsize_t> origin(written.size(), 0);
  ASSERT_GE(
      H5Sselect_hyperslab(space, H5S_SELECT_SET, origin.data(), nullptr, written.data(), nullptr),
      0);
  const hid_t memory = H5Screate_simple(1, &count, nullptr);
  ASSERT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, values.data()), 0);
  H5Sclose(memory);
  H5Dclose(set);
  H5Pclose(creation);
  H5Sclose(space);
}

class CompressedChunks : public test::FolderTest {
 protected:
  std::filesystem::path path() const { return folder_->path() / "model.h5"; }
  // A new file holding the dataset as "/filtered" and its twin as "/plain", opened.
  std::optional<Hdf5File> write_twins(const Filtered& spec) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    if (file < 0) return std::nullopt;
    write_filtered(file, "/filtered", spec, false);
    write_filtered(file, "/plain", spec, true);
    H5Fclose(file);
    auto opened = Hdf5File::open(path());
    EXPECT_TRUE(opened) << opened.error().text();
    if (!opened) return std::nullopt;
    return std::move(*opened);
  }
};

// Every read form, as doubles and as integers, from the filtered dataset and from its twin.
template <typename T>
void expect_reads_alike(const OpenDataset& filtered, const OpenDataset& plain,
                        const std::string& name) {
  const auto whole = filtered.read<T>();
  ASSERT_TRUE(whole) << name << ": " << whole.error().text();
  EXPECT_EQ(whole->elements, plain.read<T>()->elements) << name;
  std::vector<std::uint64_t> inner = filtered.shape();
  for (auto& length : inner) length = (length + 1) / 2;
  const auto block = filtered.read_block<T>(inner);
  ASSERT_TRUE(block) << name << ": " << block.error().text();
  EXPECT_EQ(block->elements, plain.read_block<T>(inner)->elements) << name;
  const std::uint64_t all = filtered.element_count();
  for (const auto& [first, count] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, all}, {5, all / 2}, {all / 3, all - all / 3}, {all - 1, 1}, {7, 0}}) {
    const auto range = filtered.read_range<T>(first, count);
    ASSERT_TRUE(range) << name << " " << first << "+" << count << ": " << range.error().text();
    EXPECT_EQ(range->elements, plain.read_range<T>(first, count)->elements)
        << name << " " << first << "+" << count;
  }
}

TEST_F(CompressedChunks, ReadAsTheLibraryReadsTheSameValuesUncompressed) {
  using enum Filter;
  // Chunks that do not divide the shape leave partial chunks at every far edge.
  const std::vector<Filtered> cases = {
      {"no filters", {5, 7, 3}, {2, 3, 2}, H5T_IEEE_F64LE, {}},
      {"no filters, big-endian, partly written",
       {5, 7, 3},
       {2, 3, 2},
       H5T_STD_I32BE,
       {},
       -9.0,
       {3, 2, 3}},
      {"shuffle alone", {5, 7, 3}, {2, 3, 2}, H5T_IEEE_F32LE, {shuffle}},
      {"checksum alone", {6, 4}, {4, 3}, H5T_STD_I64LE, {fletcher32}},
      {"deflate", {5, 7, 3}, {2, 3, 2}, H5T_IEEE_F64LE, {deflate}},
      {"chunks that split the last dimension, as h5py's own choice does",
       {5, 7, 3},
       {2, 3, 1},
       H5T_IEEE_F64LE,
       {deflate}},
      {"chunks that split the last dimension, big-endian, no filters",
       {5, 7, 3},
       {2, 4, 1},
       H5T_IEEE_F64BE,
       {}},
      {"chunks whole in their last dimensions", {6, 4, 3}, {2, 4, 3}, H5T_STD_I32LE, {deflate}},
      {"chunks that split the last dimension, partly written, a fill value",
       {5, 7, 3},
       {2, 3, 1},
       H5T_IEEE_F64LE,
       {},
       -9.0,
       {3, 2, 2}},
      {"shuffle and deflate, big-endian", {5, 7, 3}, {2, 3, 2}, H5T_STD_I32BE, {shuffle, deflate}},
      {"shuffle, deflate, checksum",
       {6, 4},
       {4, 3},
       H5T_IEEE_F32LE,
       {shuffle, deflate, fletcher32}},
      {"checksum before deflate", {6, 4}, {4, 3}, H5T_STD_I64LE, {fletcher32, deflate}},
      {"one chunk of all", {40}, {40}, H5T_STD_U8LE, {deflate}},
      {"chunks partly written, a fill value",
       {5, 7, 3},
       {2, 3, 2},
       H5T_IEEE_F64LE,
       {deflate},
       -9.0,
       {3, 2, 3}},
      {"chunks partly written, no fill value",
       {5, 7, 3},
       {2, 3, 2},
       H5T_STD_I16LE,
       {deflate},
       std::nullopt,
       {2, 7, 3}},
      {"edge chunks stored unfiltered",
       {5, 7, 3},
       {2, 3, 2},
       H5T_IEEE_F64LE,
       {shuffle, deflate},
       std::nullopt,
       {},
       true},
      {"edge chunks stored unfiltered, without their checksums",
       {6, 4},
       {4, 3},
       H5T_STD_I32LE,
       {shuffle, deflate, fletcher32},
       std::nullopt,
       {},
       true},
  };
  for (const auto& c : cases) {
    auto opened = write_twins(c);
    ASSERT_TRUE(opened) << c.name;
    auto filtered = OpenDataset::open(*opened, "/filtered");
    auto plain = OpenDataset::open(*opened, "/plain");
    ASSERT_TRUE(filtered && plain) << c.name;
    expect_reads_alike<double>(*filtered, *plain, c.name);
    expect_reads_alike<std::int64_t>(*filtered, *plain, c.name);
  }
}

TEST_F(CompressedChunks, ElementsNoWriteReachedAreZerosWhateverTheMemoryHeldBefore) {
  // Datasets that say never to write fill values: the library leaves such elements as the
  // memory it reads into held them, and the reader's memory is not zeroed before a read.
  struct Case {
    const char* name;
    bool chunked;
    bool deflate;
    hsize_t written;  // the first elements
  };
  const std::vector<Case> cases = {
      {"contiguous, never written", false, false, 0},
      {"chunks, partly written", true, false, 16},
      {"deflate chunks, partly written", true, true, 16},
      {"deflate chunks, never written", true, true, 0},
  };
  constexpr hsize_t kElements = 64;
  for (const Case& c : cases) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t space = H5Screate_simple(1, &kElements, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_fill_time(creation, H5D_FILL_TIME_NEVER), 0);
    const hsize_t chunk = 16;
    if (c.chunked) {
      ASSERT_GE(H5Pset_chunk(creation, 1, &chunk), 0);
    }
    if (c.deflate) {
      ASSERT_GE(H5Pset_deflate(creation, 6), 0);
    }
    const hid_t set =
        H5Dcreate2(file, "/values", H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    ASSERT_GE(set, 0);
    std::vector<double> expected(kElements, 0.0);
    for (std::size_t n = 0; n < c.written; ++n) expected[n] = value_of(n);
    if (c.written > 0) {
      const hsize_t origin = 0;
      ASSERT_GE(H5Sselect_hyperslab(space, H5S_SELECT_SET, &origin, nullptr, &c.written, nullptr),
                0);
      const hid_t memory = H5Screate_simple(1, &c.written, nullptr);
      ASSERT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, expected.data()), 0);
      H5Sclose(memory);
    }
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
    auto opened = Hdf5File::open(path());
    ASSERT_TRUE(opened) << c.name;
    auto dataset = OpenDataset::open(*opened, "/values");
    ASSERT_TRUE(dataset) << c.name;
    // Memory of the read's size, left holding other values: the allocator hands it out again.
    {
      volatile auto* held = new std::vector<double>(kElements, 1e300);
      delete held;
    }
    const auto read = dataset->read<double>();
    ASSERT_TRUE(read) << c.name << ": " << read.error().text();
    EXPECT_THAT(read->elements, ::testing::ElementsAreArray(expected)) << c.name;
  }
}

TEST_F(CompressedChunks, EveryRangeReadsItsElementsInRowMajorOrder) {
  // Ranges start and end anywhere in rows, slabs and chunks; the chunks leave partial ones, split
  // the last dimension, or hold whole slabs that a range may cut.
  using enum Filter;
  const std::vector<Filtered> specs = {
      {"partial chunks", {2, 3, 4}, {1, 2, 3}, H5T_IEEE_F64LE, {deflate}},
      {"the last dimension split", {2, 3, 4}, {2, 2, 1}, H5T_IEEE_F64BE, {}},
      {"whole slabs", {3, 3, 4}, {2, 3, 4}, H5T_IEEE_F64LE, {shuffle, deflate}},
  };
  for (const Filtered& spec : specs) {
    auto opened = write_twins(spec);
    ASSERT_TRUE(opened) << spec.name;
    for (const char* name : {"/filtered", "/plain"}) {
      auto dataset = OpenDataset::open(*opened, name);
      ASSERT_TRUE(dataset);
      const std::uint64_t all = dataset->element_count();
      for (std::uint64_t first = 0; first <= all; ++first) {
        for (std::uint64_t count = 0; first + count <= all; ++count) {
          const auto range = dataset->read_range<double>(first, count);
          ASSERT_TRUE(range) << spec.name << name << " " << first << "+" << count;
          std::vector<double> expected(count);
          for (std::uint64_t n = 0; n < count; ++n) expected[n] = value_of(first + n);
          ASSERT_THAT(range->elements, ::testing::ElementsAreArray(expected))
              << spec.name << name << " " << first << "+" << count;
        }
      }
    }
  }
}

// The zlib format around a deflate stream, as HDF5's deflate filter stores a chunk.
std::string zlib_stream(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string stream(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 1),
            Z_OK);
  stream.resize(size);
  return stream;
}

// A property of 96 doubles in one deflate-compressed chunk of 768 bytes, written as stored.
test::DeclaredDataset property_chunk(std::string stored) {
  return {"/p/P",     {1, 1, 96}, test::StoredType::Float64,
          {1, 1, 96}, true,       {{{0, 0, 0}, std::move(stored)}}};
}

class HostileChunks : public test::ImportFixture {
 protected:
  std::string import_property(test::DeclaredDataset dataset) {
    constexpr std::string_view kProperty = "cccccccc-0000-0000-0000-00000000000a";
    test::Package package;
    package.grid_relationships.push_back("_" + std::string(kProperty));
    package.others.push_back({"ContinuousProperty",
                              std::string(kProperty),
                              test::continuous_property_xml(kProperty, "P", "/p/P"),
                              {"Hdf5File"}});
    package.declared.push_back(std::move(dataset));
    return outcome(package);
  }
};

TEST_F(HostileChunks, AChunkThatInflatesPastItsDeclaredSizeIsRefusedWithinThatSize) {
  // 32 MiB of zeros in a few hundred kilobytes of stream, for a chunk that declares 768 bytes.
  const std::string bomb = zlib_stream(std::string(std::size_t{32} << 20, '\0'));
  const kel_testing::PeakMemory memory;
  EXPECT_EQ(import_property(property_chunk(bomb)),
            "Dataset /p/P holds a compressed chunk that decompresses to more than its 768 bytes");
  // Under AddressSanitizer the peak counts what the sanitizer keeps besides.
  if (!kel_testing::kAddressSanitizer) {
    EXPECT_LT(memory.growth_bytes(), std::uint64_t{16} << 20);
  }
}

TEST_F(HostileChunks, DamagedChunksAreRefusedNamingTheirDataset) {
  std::string doubles(768, '\0');
  for (std::size_t n = 0; n < 96; ++n) {
    const double value = value_of(n);
    std::memcpy(doubles.data() + n * sizeof value, &value, sizeof value);
  }
  const std::string whole = zlib_stream(doubles);
  struct Case {
    const char* name;
    std::string stored;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"whole", whole, "ok"},
      {"cut short", whole.substr(0, whole.size() / 2),
       "Dataset /p/P holds a compressed chunk that cannot be decompressed: Deflate data ends "
       "inside the stream"},
      {"no zlib stream", std::string(64, 'x'),
       "Dataset /p/P holds a compressed chunk that cannot be decompressed: Deflate data is "
       "corrupt: incorrect header check"},
      {"fewer bytes than declared", zlib_stream(doubles.substr(0, 760)),
       "Dataset /p/P holds a chunk of 760 bytes where its shape needs 768"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import_property(property_chunk(c.stored)), c.outcome) << c.name;
}

TEST_F(HostileChunks, ChunksListedAtAnotherSizeThanTheirShapeNeedsAreRefused) {
  // One chunk of a dataset without filters, stored whole, whose entry in the chunk index gives
  // another size. The library's own read copies as many bytes as the entry gives and takes the
  // rest of the chunk from whatever memory follows, or from past its end.
  struct Case {
    const char* name;
    std::size_t elements;
    std::uint32_t listed;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"listed as stored", 48, 384, "ok"},
      {"listed as 8 bytes", 48, 8,
       "Dataset /p/P holds a chunk of 8 bytes where its shape needs 384"},
      {"listed as none", 48, 0, "Dataset /p/P holds a chunk of 0 bytes where its shape needs 384"},
      {"listed as 1 byte", 48, 1,
       "Dataset /p/P holds a chunk of 1 bytes where its shape needs 384"},
      {"listed one byte short", 48, 383,
       "Dataset /p/P holds a chunk of 383 bytes where its shape needs 384"},
      {"listed longer", 48, 400,
       "Dataset /p/P holds a chunk of 400 bytes where its shape needs 384"},
      {"547 KB listed as 40 bytes", 70000, 40,
       "Dataset /p/P holds a chunk of 40 bytes where its shape needs 560000"},
  };
  const std::filesystem::path path = folder_->path() / "model.h5";
  for (const Case& c : cases) {
    std::vector<double> values(c.elements);
    for (std::size_t n = 0; n < values.size(); ++n) values[n] = value_of(n);
    std::string stored(c.elements * sizeof(double), '\0');
    std::memcpy(stored.data(), values.data(), stored.size());
    const std::uint64_t length = c.elements;
    test::write_hdf5(path, {});
    test::declare_hdf5_datasets(path, {{"/p/P",
                                        {1, 1, length},
                                        test::StoredType::Float64,
                                        {1, 1, length},
                                        false,
                                        {{{0, 0, 0}, std::move(stored), c.listed}}}});
    auto file = Hdf5File::open(path);
    ASSERT_TRUE(file) << c.name;
    const auto read = read_hdf5_dataset<double>(*file, "/p/P");
    EXPECT_EQ(read ? "ok" : read.error().text(), c.outcome) << c.name;
    if (read) {
      EXPECT_THAT(read->elements, ::testing::ElementsAreArray(values)) << c.name;
    }
  }
}

TEST_F(CompressedChunks, ChecksumsAndFiltersBesideDeflateThatCannotBeUndone) {
  const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const Filtered checked{
      "checked", {8}, {8}, H5T_IEEE_F64LE, {Filter::deflate, Filter::fletcher32}};
  write_filtered(file, "/checked", checked, false);
  const Filtered packed{"packed", {8}, {8}, H5T_STD_I32LE, {Filter::nbit, Filter::deflate}};
  write_filtered(file, "/packed", packed, false);
  const Filtered scaled{"scaled", {8}, {8}, H5T_STD_I32LE, {Filter::scale_offset}};
  write_filtered(file, "/scaled", scaled, false);
  // The checked chunk's stored bytes with one changed, written over it as stored.
  {
    const hid_t set = H5Dopen2(file, "/checked", H5P_DEFAULT);
    const hsize_t offset[1] = {0};
    hsize_t size = 0;
    ASSERT_GE(H5Dget_chunk_storage_size(set, offset, &size), 0);
    std::string stored(size, '\0');
    std::uint32_t filters = 0;
    ASSERT_GE(H5Dread_chunk(set, H5P_DEFAULT, offset, &filters, stored.data()), 0);
    stored[stored.size() / 2] ^= 0x10;
    ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, filters, offset, stored.size(), stored.data()), 0);
    H5Dclose(set);
  }
  H5Fclose(file);
  auto opened = Hdf5File::open(path());
  ASSERT_TRUE(opened);
  auto changed = read_hdf5_dataset<double>(*opened, "/checked");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(),
            "Dataset /checked holds a chunk that fails its Fletcher-32 checksum")
      << changed.error().text();
  // A writer may leave n-bit or scale-offset out of a chunk, so the datasets open; a chunk that
  // went through one is refused by name when it is read, and never handed to the library.
  const auto not_read = read_hdf5_dataset<double>(*opened, "/packed");
  ASSERT_FALSE(not_read);
  EXPECT_EQ(not_read.error().text(),
            "Dataset /packed is compressed with the nbit filter (5), which this reader does not "
            "read");
  const auto not_scaled = read_hdf5_dataset<double>(*opened, "/scaled");
  ASSERT_FALSE(not_scaled);
  EXPECT_EQ(not_scaled.error().text(),
            "Dataset /scaled is compressed with the scaleoffset filter (6), which this reader does "
            "not read");
}

}  // namespace
}  // namespace kel_parsers::resqml
