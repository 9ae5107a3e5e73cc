// Doubles written and read by the HDF5 library itself, for tests that hold the import's values to
// what the library wrote and reads.
#pragma once

#include <gtest/gtest.h>
#include <hdf5.h>

#include <filesystem>
#include <vector>

namespace kel_parsers::resqml::test {

// The dataset at `name` as H5Dread converts it to doubles.
inline std::vector<double> library_doubles(const std::filesystem::path& path, const char* name) {
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
  const hid_t space = H5Dget_space(set);
  std::vector<double> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
  EXPECT_GE(H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  H5Sclose(space);
  H5Dclose(set);
  H5Fclose(file);
  return values;
}

// Writes `values` through the library into the block of `set` (whose space is `space`) that
// starts at its first element and spans `extent`.
inline void write_leading_block(hid_t set, hid_t space, const std::vector<hsize_t>& extent,
                                const std::vector<double>& values) {
  const std::vector<hsize_t> origin(extent.size(), 0);
  EXPECT_GE(
      H5Sselect_hyperslab(space, H5S_SELECT_SET, origin.data(), nullptr, extent.data(), nullptr),
      0);
  const hsize_t count = values.size();
  const hid_t memory = H5Screate_simple(1, &count, nullptr);
  EXPECT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, values.data()), 0);
  H5Sclose(memory);
}

}  // namespace kel_parsers::resqml::test
