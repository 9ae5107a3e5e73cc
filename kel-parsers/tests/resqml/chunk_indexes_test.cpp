// Datasets of tens of thousands of one-element chunks, as RESQML writers store Points, in each
// kind of chunk index the HDF5 1.10 library writes: the version 1 B-tree of its default format,
// and under the latest format the fixed array (fixed shape), the extensible array (one unlimited
// dimension) and the version 2 B-tree (two unlimited dimensions). Each reads as the library's
// own H5Dread reads it, with chunks never written, chunks that skipped a filter, and a user
// block before the file's data.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <vector>

#include "folder_test.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "library_reads.hpp"

namespace kel_parsers::resqml {
namespace {

struct ManyChunks {
  const char* name;
  H5D_chunk_index_t index;
  bool latest_format;
  int unlimited_dimensions;  // counted from the first
  hsize_t rows;              // of (x, y, z)
  hsize_t written_rows;      // from the first; the others are never written
  hsize_t user_block = 0;
  // Deflated, then through an optional filter the writer lacks, which every chunk's filter mask
  // says it skipped.
  bool filtered = false;
};

constexpr H5Z_filter_t kFilterNotAtHand = 32000;

// Writes /points, (rows, 3) doubles in one-element chunks, a fill value for those never written.
void write_points(const std::filesystem::path& path, const ManyChunks& setup) {
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  if (setup.latest_format) {
    ASSERT_GE(H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST), 0);
  }
  const hid_t creation = H5Pcreate(H5P_FILE_CREATE);
  if (setup.user_block != 0) {
    ASSERT_GE(H5Pset_userblock(creation, setup.user_block), 0);
  }
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation, access);
  ASSERT_GE(file, 0);
  const hsize_t shape[2] = {setup.rows, 3};
  hsize_t most[2] = {setup.rows, 3};
  for (int d = 0; d < setup.unlimited_dimensions; ++d) most[d] = H5S_UNLIMITED;
  const hid_t space = H5Screate_simple(2, shape, most);
  const hid_t layout = H5Pcreate(H5P_DATASET_CREATE);
  const hsize_t chunk[2] = {1, 1};
  ASSERT_GE(H5Pset_chunk(layout, 2, chunk), 0);
  if (setup.filtered) {
    ASSERT_GE(H5Pset_deflate(layout, 6), 0);
    ASSERT_GE(H5Pset_filter(layout, kFilterNotAtHand, H5Z_FLAG_OPTIONAL, 0, nullptr), 0);
  }
  const double fill = -1.5;
  ASSERT_GE(H5Pset_fill_value(layout, H5T_NATIVE_DOUBLE, &fill), 0);
  const hid_t set =
      H5Dcreate2(file, "/points", H5T_IEEE_F64LE, space, H5P_DEFAULT, layout, H5P_DEFAULT);
  ASSERT_GE(set, 0);
  H5D_chunk_index_t index{};
  ASSERT_GE(H5Dget_chunk_index_type(set, &index), 0);
  EXPECT_EQ(index, setup.index) << setup.name;
  std::vector<double> values(setup.written_rows * 3);
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = static_cast<double>(n) * 0.25 - 9;
  test::write_leading_block(set, space, {setup.written_rows, 3}, values);
  H5Dclose(set);
  H5Pclose(layout);
  H5Sclose(space);
  H5Fclose(file);
  H5Pclose(creation);
  H5Pclose(access);
}

class ChunkIndexes : public test::FolderTest {};

TEST_F(ChunkIndexes, ManyOneElementChunksReadAsTheLibraryReadsThem) {
  const std::vector<ManyChunks> cases = {
      {"version 1 B-tree", H5D_CHUNK_IDX_BTREE, false, 0, 7000, 7000},
      {"version 1 B-tree, partly written, after a user block", H5D_CHUNK_IDX_BTREE, false, 0, 7000,
       4500, 1024},
      {"fixed array", H5D_CHUNK_IDX_FARRAY, true, 0, 7000, 7000},
      {"fixed array, partly written, after a user block", H5D_CHUNK_IDX_FARRAY, true, 0, 7000, 2500,
       512},
      {"extensible array", H5D_CHUNK_IDX_EARRAY, true, 1, 7000, 7000},
      {"extensible array, partly written", H5D_CHUNK_IDX_EARRAY, true, 1, 7000, 6001},
      {"version 1 B-tree, filtered", H5D_CHUNK_IDX_BTREE, false, 0, 7000, 7000, 0, true},
      {"version 2 B-tree", H5D_CHUNK_IDX_BT2, true, 2, 7000, 7000},
      {"version 2 B-tree, filtered, partly written", H5D_CHUNK_IDX_BT2, true, 2, 7000, 5000, 0,
       true},
      {"version 2 B-tree, partly written, after a user block", H5D_CHUNK_IDX_BT2, true, 2, 7000,
       3333, 2048},
  };
  for (const ManyChunks& setup : cases) {
    const auto path = folder_->path() / "points.h5";
    write_points(path, setup);
    const std::vector<double> expected = test::library_doubles(path, "/points");
    auto file = Hdf5File::open(path);
    ASSERT_TRUE(file) << setup.name << ": " << file.error().text();
    const auto set = OpenDataset::open(*file, "/points");
    ASSERT_TRUE(set) << setup.name << ": " << set.error().text();
    const auto read = set->read<double>();
    ASSERT_TRUE(read) << setup.name << ": " << read.error().text();
    EXPECT_TRUE(std::ranges::equal(read->elements, expected)) << setup.name;
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
