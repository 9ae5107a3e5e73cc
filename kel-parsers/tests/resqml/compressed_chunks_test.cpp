// Chunked datasets, which the reader reads and decodes itself: written through the HDF5 library
// with and without its own filters and read back as the library reads a contiguous copy, and
// chunks written as stored by the test, whose deflate streams hold more than the chunk or are
// damaged, whose packed values are cut short, or whose entries in the chunk index give another
// size than they hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "float_types.hpp"
#include "folder_test.hpp"
#include "import_package.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_testing/peak_memory.hpp"
#include "kel_testing/sanitizers.hpp"
#include "library_reads.hpp"

namespace kel_parsers::resqml {
namespace {

enum class Filter { shuffle, deflate, fletcher32, nbit, scale_offset, szip };

// A chunked dataset written through the library, and its twin "<path>_plain" written the same
// way without chunks or filters: what the library reads from the twin is what the reader must
// read from the dataset. Floating-point numbers through scale-offset lose what their decimal
// scale drops: their twin holds what the library reads from the dataset itself.
struct Filtered {
  const char* name;
  std::vector<hsize_t> shape;
  std::vector<hsize_t> chunk;
  hid_t stored_type;
  std::vector<Filter> filters;                // in the order they are applied
  std::optional<double> fill = std::nullopt;  // a fill value of the user's
  std::vector<hsize_t> written = {};    // the block from the origin that is written; empty: all
  bool edge_chunks_unfiltered = false;  // chunks reaching past the shape stored as they are
  // Scale-offset's factor: an integer's fixed bits (0: the writer finds each chunk's), a
  // floating-point number's decimal scale.
  int scale_factor = 0;
  unsigned szip_options = H5_SZIP_NN_OPTION_MASK;
};

bool floating(hid_t type) {
  return H5Tget_class(type) == H5T_FLOAT;
}

// Element n of a dataset: distinct, not all integers, negative ones too.
double value_of(std::size_t n) {
  return static_cast<double>(n) * 1.5 - 7.0;
}

void write_filtered(hid_t file, const std::string& path, const Filtered& setup, bool plain) {
  const hid_t space =
      H5Screate_simple(static_cast<int>(setup.shape.size()), setup.shape.data(), nullptr);
  const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  if (!plain) {
    ASSERT_GE(H5Pset_chunk(creation, static_cast<int>(setup.chunk.size()), setup.chunk.data()), 0);
    if (setup.edge_chunks_unfiltered) {
      ASSERT_GE(H5Pset_chunk_opts(creation, H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS), 0);
    }
    for (const Filter filter : setup.filters) {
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
          ASSERT_GE(H5Pset_scaleoffset(
                        creation, floating(setup.stored_type) ? H5Z_SO_FLOAT_DSCALE : H5Z_SO_INT,
                        setup.scale_factor),
                    0);
          break;
        case Filter::szip:
          ASSERT_GE(H5Pset_szip(creation, setup.szip_options, 8), 0);
          break;
      }
    }
  }
  if (setup.fill) {
    ASSERT_GE(H5Pset_fill_value(creation, H5T_NATIVE_DOUBLE, &*setup.fill), 0);
  }
  const hid_t set =
      H5Dcreate2(file, path.c_str(), setup.stored_type, space, H5P_DEFAULT, creation, H5P_DEFAULT);
  ASSERT_GE(set, 0) << path;
  const std::vector<hsize_t> written = setup.written.empty() ? setup.shape : setup.written;
  hsize_t count = 1;
  for (const hsize_t length : written) count *= length;
  std::vector<double> values(count);
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = value_of(n);
  test::write_leading_block(set, space, written, values);
  H5Dclose(set);
  H5Pclose(creation);
  H5Sclose(space);
}

// A contiguous copy at `to` of the dataset at `from`, of its stored type, holding what the
// library's own read gives for it.
void write_as_read(hid_t file, const char* from, const char* to) {
  const hid_t source = H5Dopen2(file, from, H5P_DEFAULT);
  ASSERT_GE(source, 0);
  const hid_t space = H5Dget_space(source);
  const hid_t type = H5Dget_type(source);
  std::vector<double> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
  ASSERT_GE(H5Dread(source, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  const hid_t copy = H5Dcreate2(file, to, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(copy, 0);
  ASSERT_GE(H5Dwrite(copy, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  H5Dclose(copy);
  H5Tclose(type);
  H5Sclose(space);
  H5Dclose(source);
}

// An integer type of `base`'s size and order whose value lies in `precision` bits from bit
// `offset`, as H5Tset_precision and H5Tset_offset make it.
hid_t narrowed(hid_t base, std::size_t precision, std::size_t offset) {
  const hid_t type = H5Tcopy(base);
  EXPECT_GE(H5Tset_precision(type, precision), 0);
  EXPECT_GE(H5Tset_offset(type, offset), 0);
  return type;
}

class CompressedChunks : public test::FolderTest {
 protected:
  std::filesystem::path path() const { return folder_->path() / "model.h5"; }
  // The filter mask of the chunk at the origin of the dataset at `name`: the filters it skipped.
  std::uint32_t origin_chunk_mask(const char* name) const {
    const hid_t file = H5Fopen(path().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
    const std::vector<hsize_t> origin(H5S_MAX_RANK, 0);
    unsigned mask = ~0u;
    EXPECT_GE(H5Dget_chunk_info_by_coord(set, origin.data(), &mask, nullptr, nullptr), 0);
    H5Dclose(set);
    H5Fclose(file);
    return mask;
  }
  // A new file holding the dataset as "/filtered" and its twin as "/plain", opened.
  std::optional<Hdf5File> write_twins(const Filtered& setup) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    if (file < 0) return std::nullopt;
    write_filtered(file, "/filtered", setup, false);
    const bool lossy =
        floating(setup.stored_type) && std::find(setup.filters.begin(), setup.filters.end(),
                                                 Filter::scale_offset) != setup.filters.end();
    if (lossy) {
      write_as_read(file, "/filtered", "/plain");
    } else {
      write_filtered(file, "/plain", setup, true);
    }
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
  // Integers narrowed to fewer bits than their bytes hold, which n-bit packs.
  const hid_t int8_6_1 = narrowed(H5T_STD_I8LE, 6, 1);
  const hid_t uint16be_12_2 = narrowed(H5T_STD_U16BE, 12, 2);
  const hid_t int32_20_4 = narrowed(H5T_STD_I32LE, 20, 4);
  const hid_t int32be_17_0 = narrowed(H5T_STD_I32BE, 17, 0);
  const hid_t uint32_9_23 = narrowed(H5T_STD_U32LE, 9, 23);
  const hid_t int64be_40_7 = narrowed(H5T_STD_I64BE, 40, 7);
  const hid_t int64_33_31 = narrowed(H5T_STD_I64LE, 33, 31);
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
      // n-bit stores full-width numbers as they are and packs narrowed integers.
      {"n-bit, full-width integers", {5, 7, 3}, {2, 3, 2}, H5T_STD_I32BE, {nbit}},
      {"n-bit, full-width floating-point numbers", {5, 7, 3}, {2, 3, 2}, H5T_IEEE_F64BE, {nbit}},
      {"n-bit, 6 bits of a byte", {5, 7, 3}, {2, 3, 2}, int8_6_1, {nbit}},
      {"n-bit, 12 bits of 2 big-endian bytes", {5, 7, 3}, {2, 3, 2}, uint16be_12_2, {nbit}},
      {"n-bit, 20 bits of 4 bytes", {5, 7, 3}, {2, 3, 2}, int32_20_4, {nbit}},
      {"n-bit, 17 bits of 4 big-endian bytes", {5, 7, 3}, {2, 3, 1}, int32be_17_0, {nbit}},
      {"n-bit, the top 9 bits of 4 bytes", {40}, {16}, uint32_9_23, {nbit}},
      {"n-bit, 40 bits of 8 big-endian bytes", {5, 7, 3}, {2, 3, 2}, int64be_40_7, {nbit}},
      {"n-bit, 33 bits across the halves of 8 bytes", {6, 4}, {4, 3}, int64_33_31, {nbit}},
      {"n-bit, partly written, a fill value",
       {5, 7, 3},
       {2, 3, 2},
       int32_20_4,
       {nbit},
       -9.0,
       {3, 2, 3}},
      {"n-bit and deflate", {5, 7, 3}, {2, 3, 2}, int32be_17_0, {nbit, deflate}},
      {"n-bit, shuffle, deflate, checksum",
       {6, 4},
       {4, 3},
       int64be_40_7,
       {nbit, shuffle, deflate, fletcher32}},
      // Scale-offset stores integers in the bits each chunk needs above its least value.
      {"scale-offset, bytes", {5, 7, 3}, {2, 3, 2}, H5T_STD_I8LE, {scale_offset}},
      {"scale-offset, unsigned bytes that need all their bits",
       {5, 7, 3},
       {5, 7, 3},
       H5T_STD_U8LE,
       {scale_offset}},
      {"scale-offset, big-endian unsigned 2 bytes",
       {5, 7, 3},
       {2, 3, 2},
       H5T_STD_U16BE,
       {scale_offset}},
      {"scale-offset, 4 bytes", {5, 7, 3}, {2, 3, 1}, H5T_STD_I32LE, {scale_offset}},
      {"scale-offset, big-endian 4 bytes", {5, 7, 3}, {2, 3, 2}, H5T_STD_I32BE, {scale_offset}},
      {"scale-offset, 8 bytes", {6, 4}, {4, 3}, H5T_STD_I64LE, {scale_offset}},
      {"scale-offset, big-endian unsigned 8 bytes", {6, 4}, {4, 3}, H5T_STD_U64BE, {scale_offset}},
      {.name = "scale-offset, 4 bytes in a fixed 9 bits",
       .shape = {5, 7, 3},
       .chunk = {2, 3, 2},
       .stored_type = H5T_STD_I32LE,
       .filters = {scale_offset},
       .scale_factor = 9},
      {.name = "scale-offset, 2 bytes in all their 16 bits",
       .shape = {5, 7, 3},
       .chunk = {2, 3, 2},
       .stored_type = H5T_STD_I16BE,
       .filters = {scale_offset},
       .scale_factor = 16},
      {"scale-offset, partly written, a fill value",
       {5, 7, 3},
       {2, 3, 2},
       H5T_STD_I32BE,
       {scale_offset},
       -9.0,
       {3, 2, 3}},
      {"scale-offset and deflate", {5, 7, 3}, {2, 3, 2}, H5T_STD_I64BE, {scale_offset, deflate}},
      // Floating-point numbers scaled by a power of ten lose what it drops.
      {.name = "scale-offset, floats to 2 decimals",
       .shape = {5, 7, 3},
       .chunk = {2, 3, 2},
       .stored_type = H5T_IEEE_F32LE,
       .filters = {scale_offset},
       .scale_factor = 2},
      {.name = "scale-offset, big-endian floats to whole numbers",
       .shape = {5, 7, 3},
       .chunk = {2, 3, 2},
       .stored_type = H5T_IEEE_F32BE,
       .filters = {scale_offset},
       .scale_factor = 0},
      {.name = "scale-offset, doubles to 3 decimals",
       .shape = {5, 7, 3},
       .chunk = {2, 3, 2},
       .stored_type = H5T_IEEE_F64LE,
       .filters = {scale_offset},
       .scale_factor = 3},
      {.name = "scale-offset, big-endian doubles to 1 decimal, partly written, a fill value",
       .shape = {5, 7, 3},
       .chunk = {2, 3, 2},
       .stored_type = H5T_IEEE_F64BE,
       .filters = {scale_offset, deflate},
       .fill = -9.0,
       .written = {3, 2, 3},
       .scale_factor = 1},
      // Szip codes the samples as they are stored; 4 and 8-byte ones byte plane by byte plane,
      // scanlines of no whole number of blocks padded.
      {"szip, 4 bytes", {5, 7, 3}, {2, 3, 2}, H5T_STD_I32LE, {szip}},
      {"szip, big-endian 2 bytes", {5, 7, 3}, {2, 3, 2}, H5T_STD_I16BE, {szip}},
      {"szip, bytes", {5, 7, 3}, {2, 4, 3}, H5T_STD_U8LE, {szip}},
      {"szip, big-endian doubles", {5, 7, 3}, {2, 3, 2}, H5T_IEEE_F64BE, {szip}},
      {"szip, floats in scanlines of 16 blocks of 8", {300}, {128}, H5T_IEEE_F32LE, {szip}},
      {.name = "szip, entropy coding only, partly written, a fill value",
       .shape = {300},
       .chunk = {128},
       .stored_type = H5T_STD_U16LE,
       .filters = {szip},
       .fill = 9.0,
       .written = {200},
       .szip_options = H5_SZIP_EC_OPTION_MASK},
      {"shuffle, szip, checksum", {6, 4}, {4, 3}, H5T_IEEE_F64LE, {shuffle, szip, fletcher32}},
      {"szip and deflate", {5, 7, 3}, {2, 3, 2}, H5T_STD_I32BE, {szip, deflate}},
  };
  for (const auto& c : cases) {
    auto opened = write_twins(c);
    ASSERT_TRUE(opened) << c.name;
    auto filtered = OpenDataset::open(*opened, "/filtered");
    auto plain = OpenDataset::open(*opened, "/plain");
    ASSERT_TRUE(filtered) << c.name << ": " << filtered.error().text();
    ASSERT_TRUE(plain) << c.name;
    // The writer applied every filter (it skips an optional one that fails, e.g. szip that
    // would grow the chunk).
    EXPECT_EQ(origin_chunk_mask("/filtered"), 0u) << c.name;
    expect_reads_alike<double>(*filtered, *plain, c.name);
    expect_reads_alike<std::int64_t>(*filtered, *plain, c.name);
  }
  for (const hid_t type : {int8_6_1, uint16be_12_2, int32_20_4, int32be_17_0, uint32_9_23,
                           int64be_40_7, int64_33_31}) {
    H5Tclose(type);
  }
}

TEST_F(CompressedChunks, FloatingPointNumbersOfEveryLayoutReadAsTheLibraryReadsThem) {
  using enum Filter;
  const hid_t binary16 = test::float_type(H5T_IEEE_F32LE, test::kBinary16);
  const hid_t twenty_bits = test::float_type(H5T_IEEE_F32BE, test::kTwentyBits);
  const hid_t forty_four_bits = test::float_type(H5T_IEEE_F64LE, test::kFortyFourBits);
  const hid_t forty_four_bits_be = test::float_type(H5T_IEEE_F64BE, test::kFortyFourBits);
  const std::vector<Filtered> cases = {
      {"f16", {5, 7, 3}, {2, 3, 2}, binary16, {shuffle, deflate}},
      {"the user guide's 20-bit floats, n-bit packed", {5, 7, 3}, {2, 3, 2}, twenty_bits, {nbit}},
      {"doubles of 44 bits, n-bit packed", {5, 7, 3}, {2, 3, 2}, forty_four_bits, {nbit}},
      {"doubles of 44 bits, big-endian, n-bit packed and deflated",
       {5, 7, 3},
       {2, 3, 2},
       forty_four_bits_be,
       {nbit, deflate}},
      {"long double", {5, 7, 3}, {2, 3, 2}, H5T_NATIVE_LDOUBLE, {deflate}, -9.0, {3, 2, 3}},
  };
  for (const Filtered& c : cases) {
    auto opened = write_twins(c);
    ASSERT_TRUE(opened) << c.name;
    for (const char* name : {"/filtered", "/plain"}) {
      const auto read = read_hdf5_dataset<double>(*opened, name);
      ASSERT_TRUE(read) << c.name << name << ": " << read.error().text();
      EXPECT_THAT(read->elements, ::testing::ElementsAreArray(test::library_doubles(path(), name)))
          << c.name << name;
    }
  }
  for (const hid_t type : {binary16, twenty_bits, forty_four_bits, forty_four_bits_be}) {
    H5Tclose(type);
  }
}

TEST_F(CompressedChunks, ChunksTheWriterCouldNotFilterReadAsTheLibraryReadsThem) {
  // Scale-offset asked to keep 13 bits of each byte: the library takes the setting, fails to
  // apply the filter to every chunk and stores each without it.
  const Filtered setup{.name = "scale-offset, bytes in a fixed 13 bits",
                       .shape = {5, 7, 3},
                       .chunk = {2, 3, 2},
                       .stored_type = H5T_STD_I8LE,
                       .filters = {Filter::scale_offset},
                       .scale_factor = 13};
  auto opened = write_twins(setup);
  ASSERT_TRUE(opened);
  EXPECT_EQ(origin_chunk_mask("/filtered"), 1u) << "scale-offset skipped";
  const auto read = read_hdf5_dataset<double>(*opened, "/filtered");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_THAT(read->elements,
              ::testing::ElementsAreArray(test::library_doubles(path(), "/filtered")));
}

TEST_F(CompressedChunks, ScaledFloatsReadAsTheLibraryComputesThemInTheirOwnPrecision) {
  // Random values scaled by powers of ten: the library undoes the scaling in the numbers' own
  // type, and a float computed in double and rounded differs from it by one unit in the last
  // place for some of them.
  struct Case {
    hid_t type;
    int decimals;
  };
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
  std::vector<double> values(4096);
  for (double& value : values) value = spread(random);
  for (const Case& c : std::vector<Case>{
           {H5T_IEEE_F32LE, 3}, {H5T_IEEE_F32BE, 2}, {H5T_IEEE_F64LE, 6}, {H5T_IEEE_F64BE, 4}}) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hsize_t shape = values.size();
    const hsize_t chunk = 512;
    const hid_t space = H5Screate_simple(1, &shape, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_chunk(creation, 1, &chunk), 0);
    ASSERT_GE(H5Pset_scaleoffset(creation, H5Z_SO_FLOAT_DSCALE, c.decimals), 0);
    const hid_t set =
        H5Dcreate2(file, "/values", c.type, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    ASSERT_GE(set, 0);
    ASSERT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
    EXPECT_EQ(origin_chunk_mask("/values"), 0u) << "scale-offset applied";
    auto opened = Hdf5File::open(path());
    ASSERT_TRUE(opened);
    const auto read = read_hdf5_dataset<double>(*opened, "/values");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_THAT(read->elements,
                ::testing::ElementsAreArray(test::library_doubles(path(), "/values")))
        << H5Tget_size(c.type) << " bytes, " << c.decimals << " decimals";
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
  for (const Filtered& setup : specs) {
    auto opened = write_twins(setup);
    ASSERT_TRUE(opened) << setup.name;
    for (const char* name : {"/filtered", "/plain"}) {
      auto dataset = OpenDataset::open(*opened, name);
      ASSERT_TRUE(dataset);
      const std::uint64_t all = dataset->element_count();
      for (std::uint64_t first = 0; first <= all; ++first) {
        for (std::uint64_t count = 0; first + count <= all; ++count) {
          const auto range = dataset->read_range<double>(first, count);
          ASSERT_TRUE(range) << setup.name << name << " " << first << "+" << count;
          std::vector<double> expected(count);
          for (std::uint64_t n = 0; n < count; ++n) expected[n] = value_of(first + n);
          ASSERT_THAT(range->elements, ::testing::ElementsAreArray(expected))
              << setup.name << name << " " << first << "+" << count;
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

// The first `count` values as native doubles, as a chunk stores them.
std::string stored_doubles(std::size_t count) {
  std::string bytes(count * sizeof(double), '\0');
  for (std::size_t n = 0; n < count; ++n) {
    const double value = value_of(n);
    std::memcpy(bytes.data() + n * sizeof value, &value, sizeof value);
  }
  return bytes;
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
  // 32 MiB of zeros in a few hundred kilobytes of stream, for a chunk that declares 768 bytes:
  // the stream is read, and its inflating stops once it passes the chunk.
  const std::string bomb = zlib_stream(std::string(std::size_t{32} << 20, '\0'));
  const kel_testing::PeakMemory memory;
  EXPECT_EQ(import_property(property_chunk(bomb)),
            "Dataset /p/P in model.h5 holds a compressed chunk that decompresses to more than its "
            "768 bytes");
  // Under AddressSanitizer the peak counts what the sanitizer keeps besides.
  if (!kel_testing::kAddressSanitizer) {
    EXPECT_LT(memory.growth_bytes(), std::uint64_t{16} << 20);
  }
}

TEST_F(HostileChunks, DamagedChunksAreRefusedNamingTheirDataset) {
  const std::string doubles = stored_doubles(96);
  const std::string whole = zlib_stream(doubles);
  struct Case {
    const char* name;
    std::string stored;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"whole", whole, "ok"},
      {"cut short", whole.substr(0, whole.size() / 2),
       "Dataset /p/P in model.h5 holds a compressed chunk that cannot be decompressed: Deflate "
       "data ends "
       "inside the stream"},
      {"no zlib stream", std::string(64, 'x'),
       "Dataset /p/P in model.h5 holds a compressed chunk that cannot be decompressed: Deflate "
       "data is "
       "corrupt: incorrect header check"},
      {"fewer bytes than declared", zlib_stream(doubles.substr(0, 760)),
       "Dataset /p/P in model.h5 holds a chunk of 760 bytes where its shape needs 768"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import_property(property_chunk(c.stored)), c.outcome) << c.name;
}

TEST_F(HostileChunks, PackedIntegerPointsListedShortAreRefusedNeverFilledFromMemory) {
  // The grid's 36 coordinates (0, 1, 2 and 10) as 4-byte integers in one chunk of 144 bytes,
  // packed by the library: n-bit stores full-width integers unchanged and 16-bit ones in 72 bytes
  // (and one more), scale-offset in 4 bits each (18 bytes after its 21-byte header).
  // The library's own read of a chunk whose index entry lists 8 bytes copies the rest of the chunk
  // from the memory that follows.
  struct Case {
    const char* name;
    test::Packing packing;
    std::optional<std::uint32_t> listed;
    std::string outcome;
  };
  using enum test::Packing;
  const std::string listed = "Dataset /g/Points in model.h5 holds a chunk of 8 bytes where ";
  const std::vector<Case> cases = {
      {"n-bit", nbit, std::nullopt, "ok"},
      {"n-bit, listed as 8 bytes", nbit, 8, listed + "its shape needs 144"},
      {"narrowed n-bit", narrowed_nbit, std::nullopt, "ok"},
      {"narrowed n-bit, listed as 8 bytes", narrowed_nbit, 8,
       listed + "it needs 72 for its n-bit packed values"},
      {"scale-offset", scale_offset, std::nullopt, "ok"},
      {"scale-offset, listed as 8 bytes", scale_offset, 8,
       listed + "it needs 21 for its scale-offset header"},
      {"scale-offset, listed as 24 bytes", scale_offset, 24,
       "Dataset /g/Points in model.h5 holds a chunk of 24 bytes where it needs 39 for its "
       "scale-offset header "
       "and values"},
  };
  for (const Case& c : cases) {
    test::Package package;
    std::erase_if(package.datasets, [](const auto& d) { return d.path == "/g/Points"; });
    test::DeclaredDataset points{"/g/Points", {2, 2, 3, 3}, test::StoredType::Int32, {2, 2, 3, 3}};
    points.packing = c.packing;
    points.values = test::rank4_points(2, 1, 1);
    if (c.listed) points.stored_chunks.push_back({{0, 0, 0, 0}, std::nullopt, c.listed});
    package.declared.push_back(std::move(points));
    const auto imported = import(package);
    EXPECT_EQ(imported ? "ok" : imported.error().text(), c.outcome) << c.name;
    if (!imported) continue;
    // The nodes as written, (i, j, 10 k), with z turned up by the depth CRS.
    const auto& nodes = sgrid(*imported).points;
    ASSERT_EQ(nodes.size(), 12u) << c.name;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const auto i = static_cast<double>(n % 3), j = static_cast<double>(n / 3 % 2);
      const double k = static_cast<double>(n / 6);
      EXPECT_EQ(nodes[n], (kel_geometry::Point{i, j, -10 * k})) << c.name << " node " << n;
    }
  }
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
       "Dataset /p/P in model.h5 holds a chunk of 8 bytes where its shape needs 384"},
      {"listed as none", 48, 0,
       "Dataset /p/P in model.h5 holds a chunk of 0 bytes where its shape needs 384"},
      {"listed as 1 byte", 48, 1,
       "Dataset /p/P in model.h5 holds a chunk of 1 bytes where its shape needs 384"},
      {"listed one byte short", 48, 383,
       "Dataset /p/P in model.h5 holds a chunk of 383 bytes where its shape needs 384"},
      {"listed longer", 48, 400,
       "Dataset /p/P in model.h5 holds a chunk of 400 bytes where its shape needs 384"},
      {"547 KB listed as 40 bytes", 70000, 40,
       "Dataset /p/P in model.h5 holds a chunk of 40 bytes where its shape needs 560000"},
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

TEST_F(HostileChunks, ChunksListedPastTheEndOfTheirFileAreRefused) {
  // One chunk of 48 doubles, stored whole or deflated, whose entry in the chunk index gives an
  // address past the file's end, or one from which its bytes reach one past it. Read as doubles,
  // a whole chunk is read straight into its place; as integers, or deflated, it is decoded first.
  struct Case {
    const char* name;
    bool deflate;
    bool as_doubles;
    bool one_past;  // else far past
  };
  const std::vector<Case> cases = {
      {"whole, read in place, far past", false, true, false},
      {"whole, read in place, one byte past", false, true, true},
      {"whole, converted, far past", false, false, false},
      {"whole, converted, one byte past", false, false, true},
      {"deflated, far past", true, true, false},
      {"deflated, one byte past", true, false, true},
  };
  const std::filesystem::path path = folder_->path() / "model.h5";
  const std::string doubles = stored_doubles(48);
  const std::string deflated = zlib_stream(doubles);
  for (const Case& c : cases) {
    const std::string& stored = c.deflate ? deflated : doubles;
    // The file as it is written, to find its size; then the same file with the chunk relisted.
    const auto write = [&](std::optional<std::uint64_t> address) {
      test::write_hdf5(path, {});
      test::declare_hdf5_datasets(path, {{"/p/P",
                                          {1, 1, 48},
                                          test::StoredType::Float64,
                                          {1, 1, 48},
                                          c.deflate,
                                          {{{0, 0, 0}, stored, std::nullopt, address}}}});
    };
    write(std::nullopt);
    const std::uint64_t file_bytes = std::filesystem::file_size(path);
    write(c.one_past ? file_bytes - stored.size() + 1 : std::uint64_t{1} << 40);
    ASSERT_EQ(std::filesystem::file_size(path), file_bytes) << c.name;
    auto file = Hdf5File::open(path);
    ASSERT_TRUE(file) << c.name;
    const auto read = [&] {
      if (c.as_doubles) {
        const auto values = read_hdf5_dataset<double>(*file, "/p/P");
        return values ? std::string("ok") : values.error().text();
      }
      const auto values = read_hdf5_dataset<std::int64_t>(*file, "/p/P");
      return values ? std::string("ok") : values.error().text();
    }();
    EXPECT_EQ(read, "Dataset /p/P in model.h5 holds a chunk of " + std::to_string(stored.size()) +
                        " bytes, more than its file holds")
        << c.name;
  }
}

// The stored bytes of the chunk at the origin of the dataset at `name`, as `change` leaves them,
// written over it as stored.
void rewrite_origin_chunk(hid_t file, const char* name,
                          const std::function<void(std::string&)>& change) {
  const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
  ASSERT_GE(set, 0);
  const std::vector<hsize_t> origin(H5S_MAX_RANK, 0);
  hsize_t size = 0;
  ASSERT_GE(H5Dget_chunk_storage_size(set, origin.data(), &size), 0);
  std::string stored(size, '\0');
  std::uint32_t filters = 0;
  ASSERT_GE(H5Dread_chunk(set, H5P_DEFAULT, origin.data(), &filters, stored.data()), 0);
  ASSERT_EQ(filters, 0u) << "every filter applied";
  change(stored);
  ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, filters, origin.data(), stored.size(), stored.data()),
            0);
  H5Dclose(set);
}

TEST_F(CompressedChunks, DamagedChunksAreRefusedNamingTheirDataset) {
  using enum Filter;
  // 48 values in one chunk: as 4-byte integers from -7 to 63, which scale-offset stores in 7 bits
  // each above -7 (63 bytes with its 21-byte header); 20 bits each for n-bit (120 bytes).
  const hid_t int32_20_0 = narrowed(H5T_STD_I32LE, 20, 0);
  const Filtered checked{"checked", {48}, {48}, H5T_IEEE_F64LE, {deflate, fletcher32}};
  const Filtered packed{"n-bit", {48}, {48}, int32_20_0, {nbit}};
  const Filtered scaled{"scale-offset", {48}, {48}, H5T_STD_I32LE, {scale_offset}};
  const Filtered coded{"szip", {48}, {48}, H5T_STD_I32LE, {szip}};
  const auto cut = [](std::size_t bytes) { return [=](std::string& s) { s.resize(bytes); }; };
  const auto little_endian = [](std::uint32_t value) {
    return [=](std::string& s) {
      for (std::size_t n = 0; n < 4; ++n) s[n] = static_cast<char>(value >> (8 * n));
    };
  };
  struct Case {
    const char* name;
    const Filtered& setup;
    std::function<void(std::string&)> change;
    std::string outcome;  // a refusal ending in "…" is one that starts so
  };
  const std::string chunk = "Dataset /filtered in model.h5 holds a chunk of ";
  const std::string compressed = "Dataset /filtered in model.h5 holds a compressed chunk that ";
  const std::vector<Case> cases = {
      {"checksummed, whole", checked, [](std::string&) {}, "ok"},
      {"checksummed, a bit changed", checked, [](std::string& s) { s[s.size() / 2] ^= 0x10; },
       "Dataset /filtered in model.h5 holds a chunk that fails its Fletcher-32 checksum"},
      {"n-bit, whole", packed, [](std::string&) {}, "ok"},
      {"n-bit, cut short", packed, cut(100),
       chunk + "100 bytes where it needs 120 for its n-bit packed values"},
      {"n-bit, a byte", packed, cut(1),
       chunk + "1 bytes where it needs 120 for its n-bit packed values"},
      {"scale-offset, whole", scaled, [](std::string&) {}, "ok"},
      {"scale-offset, cut inside its header", scaled, cut(10),
       chunk + "10 bytes where it needs 21 for its scale-offset header"},
      {"scale-offset, cut inside its values", scaled, cut(40),
       chunk + "40 bytes where it needs 63 for its scale-offset header and values"},
      {"scale-offset, more bits a value than a value has", scaled, little_endian(40),
       compressed + "cannot be decompressed: its scale-offset header gives 40 bits a value for "
                    "4-byte numbers"},
      {"scale-offset, all bits of a value, cut", scaled, little_endian(32),
       chunk + "64 bytes where it needs 213 for its scale-offset header and values"},
      {"szip, whole", coded, [](std::string&) {}, "ok"},
      {"szip, cut inside its header", coded, cut(3),
       chunk + "3 bytes where it needs 4 for its szip header"},
      {"szip, a size past the chunk's", coded, little_endian(1 << 20),
       compressed + "decompresses to more than its 192 bytes"},
      {"szip, a size of no whole number of values", coded, little_endian(190),
       compressed + "cannot be decompressed: its szip header gives 190 bytes for samples of 4"},
      {"szip, a smaller size", coded, little_endian(96),
       "Dataset /filtered in model.h5 holds a chunk of 96 bytes where its shape needs 192"},
      {"szip, cut inside its stream", coded, cut(12), compressed + "cannot be decompressed: …"},
  };
  for (const Case& c : cases) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    write_filtered(file, "/filtered", c.setup, false);
    rewrite_origin_chunk(file, "/filtered", c.change);
    H5Fclose(file);
    auto opened = Hdf5File::open(path());
    ASSERT_TRUE(opened) << c.name;
    const auto read = read_hdf5_dataset<double>(*opened, "/filtered");
    const std::string outcome = read ? "ok" : read.error().text();
    if (c.outcome.ends_with("…")) {
      EXPECT_THAT(outcome, ::testing::StartsWith(c.outcome.substr(0, c.outcome.size() - 3)))
          << c.name;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    if (read) {
      std::vector<double> expected(48);
      for (std::size_t n = 0; n < expected.size(); ++n) {
        expected[n] = floating(c.setup.stored_type) ? value_of(n) : std::trunc(value_of(n));
      }
      EXPECT_THAT(read->elements, ::testing::ElementsAreArray(expected)) << c.name;
    }
  }
  H5Tclose(int32_20_0);
}

TEST_F(CompressedChunks, FilterFormsTheDecodersDoNotReadAreRefusedByName) {
  // Datasets declared through the library, never written: their filters' stored parameters are
  // refused before any chunk is read. n-bit packs a pair of integers one of which is narrowed.
  const hid_t int32_20_0 = narrowed(H5T_NATIVE_INT32, 20, 0);
  const hid_t pair = H5Tcreate(H5T_COMPOUND, 8);
  H5Tinsert(pair, "a", 0, H5T_NATIVE_INT32);
  H5Tinsert(pair, "b", 4, int32_20_0);
  struct Case {
    const char* name;
    hid_t type;
    std::function<void(hid_t)> set_filter;
    std::string refusal;
  };
  const std::string compressed = "Dataset /values in model.h5 is compressed with the ";
  const std::vector<Case> cases = {
      {"n-bit over a compound type", pair, [](hid_t p) { ASSERT_GE(H5Pset_nbit(p), 0); },
       compressed + "n-bit filter in a form this reader does not read (a type of several numbers)"},
      {"n-bit over 16-byte numbers", H5T_NATIVE_LDOUBLE,
       [](hid_t p) { ASSERT_GE(H5Pset_nbit(p), 0); },
       compressed + "n-bit filter in a form this reader does not read (16-byte numbers)"},
      {"scale-offset scaling by exponent", H5T_IEEE_F64LE,
       [](hid_t p) { ASSERT_GE(H5Pset_scaleoffset(p, H5Z_SO_FLOAT_ESCALE, 4), 0); },
       compressed + "scale-offset filter in a form this reader does not read (exponent scaling)"},
      {"szip in blocks of an odd number of samples", H5T_IEEE_F64LE,
       [](hid_t p) {
         // The library's own call takes even blocks only; the stored parameters take any.
         const unsigned parameters[4] = {H5_SZIP_NN_OPTION_MASK, 7, 0, 0};
         ASSERT_GE(H5Pset_filter(p, H5Z_FILTER_SZIP, H5Z_FLAG_OPTIONAL, 4, parameters), 0);
       },
       compressed + "szip filter in a form this reader does not read (64 bits a sample, 7 "
                    "samples a block, 8 a scanline)"},
  };
  for (const Case& c : cases) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hsize_t shape = 8;
    const hid_t space = H5Screate_simple(1, &shape, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_chunk(creation, 1, &shape), 0);
    c.set_filter(creation);
    const hid_t set =
        H5Dcreate2(file, "/values", c.type, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    ASSERT_GE(set, 0) << c.name;
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
    auto opened = Hdf5File::open(path());
    ASSERT_TRUE(opened) << c.name;
    const auto dataset = OpenDataset::open(*opened, "/values");
    ASSERT_FALSE(dataset) << c.name;
    EXPECT_EQ(dataset.error().text(), c.refusal) << c.name;
  }
  H5Tclose(pair);
  H5Tclose(int32_20_0);
}

TEST_F(CompressedChunks, DeflateAppliedTwiceToIncompressibleDataReads) {
  // 64 random 8-byte integers: deflate stores them, and each time the stream is a few bytes longer
  // than what it was given.
  std::mt19937_64 random(7);
  std::vector<std::int64_t> values(64);
  for (auto& value : values) value = static_cast<std::int64_t>(random());
  const std::vector<std::vector<Filter>> pipelines = {
      {Filter::deflate, Filter::deflate},
      std::vector<Filter>(32, Filter::deflate),
      {Filter::deflate, Filter::fletcher32, Filter::deflate},
      {Filter::shuffle, Filter::deflate, Filter::deflate, Filter::fletcher32},
  };
  for (const auto& filters : pipelines) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hsize_t shape = values.size();
    const hid_t space = H5Screate_simple(1, &shape, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_chunk(creation, 1, &shape), 0);
    for (const Filter filter : filters) {
      ASSERT_GE(filter == Filter::deflate      ? H5Pset_deflate(creation, 9)
                : filter == Filter::fletcher32 ? H5Pset_fletcher32(creation)
                                               : H5Pset_shuffle(creation),
                0);
    }
    const hid_t set =
        H5Dcreate2(file, "/values", H5T_STD_I64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    ASSERT_GE(set, 0);
    ASSERT_GE(H5Dwrite(set, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
    EXPECT_EQ(origin_chunk_mask("/values"), 0u) << filters.size() << " filters, all applied";
    auto opened = Hdf5File::open(path());
    ASSERT_TRUE(opened);
    const auto read = read_hdf5_dataset<std::int64_t>(*opened, "/values");
    ASSERT_TRUE(read) << filters.size() << " filters: " << read.error().text();
    EXPECT_THAT(read->elements, ::testing::ElementsAreArray(values)) << filters.size();
  }
}

TEST_F(CompressedChunks, EveryStageOfAChunkIsRefusedPastOneBudgetWhateverItsStages) {
  // A chunk of 1 MiB whose stored stream inflates to 64 MiB, through one deflate stage or the 32
  // the format allows: the first stage applied may give back the chunk's bytes, every other twice
  // them and a few bytes a filter. Were each stage's bound the growth its predecessors allow, the
  // outermost of 32 would inflate to 59 times the chunk before its refusal.
  constexpr hsize_t kElements = 131072;
  const std::string bomb = zlib_stream(std::string(std::size_t{64} << 20, '\0'));
  struct Case {
    std::size_t stages;
    std::string refusal;
  };
  const std::string chunk =
      "Dataset /values in model.h5 holds a compressed chunk that decompresses to more than ";
  const std::vector<Case> cases = {
      {1, chunk + "its 1048576 bytes"},
      {2, chunk + "its 2097178 bytes"},
      {32, chunk + "its 2097568 bytes"},
  };
  for (const Case& c : cases) {
    const hid_t file = H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t space = H5Screate_simple(1, &kElements, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_chunk(creation, 1, &kElements), 0);
    for (std::size_t n = 0; n < c.stages; ++n) ASSERT_GE(H5Pset_deflate(creation, 6), 0);
    const hid_t set =
        H5Dcreate2(file, "/values", H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    ASSERT_GE(set, 0);
    const hsize_t origin = 0;
    ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, 0, &origin, bomb.size(), bomb.data()), 0);
    H5Dclose(set);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
    auto opened = Hdf5File::open(path());
    ASSERT_TRUE(opened) << c.stages;
    const kel_testing::PeakMemory memory;
    const auto read = read_hdf5_dataset<double>(*opened, "/values");
    ASSERT_FALSE(read) << c.stages;
    EXPECT_EQ(read.error().text(), c.refusal) << c.stages;
    // The read's own 1 MiB, the stored stream, and two stages of at most twice the chunk.
    if (!kel_testing::kAddressSanitizer) {
      EXPECT_LT(memory.growth_bytes(), std::uint64_t{16} << 20) << c.stages;
    }
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
