// An HDF5 file reaches other files by its content in three ways: a link into another file, raw
// data kept in an external file, and a virtual dataset that maps datasets of other files. The
// reader follows none of them: each dataset is refused, and no file beside the package is opened
// (watched with inotify).
#include <gtest/gtest.h>
#include <hdf5.h>

#include <fstream>

#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_testing/folder_openings.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

// Writes `path` with the dataset "/linked", a link to "/x" of `source`, "/external", whose data is
// kept in `raw`, and "/virtual", which maps "/x" of `source`.
void write_reaching_file(const std::filesystem::path& path, const std::filesystem::path& source,
                         const std::filesystem::path& raw) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  ASSERT_GE(H5Lcreate_external(source.c_str(), "/x", file, "/linked", H5P_DEFAULT, H5P_DEFAULT), 0);
  const hsize_t dims[1] = {1};
  const hid_t space = H5Screate_simple(1, dims, nullptr);

  const hid_t external = H5Pcreate(H5P_DATASET_CREATE);
  ASSERT_GE(H5Pset_external(external, raw.c_str(), 0, sizeof(double)), 0);
  const hid_t stored =
      H5Dcreate2(file, "/external", H5T_IEEE_F64LE, space, H5P_DEFAULT, external, H5P_DEFAULT);
  ASSERT_GE(stored, 0);

  const hid_t virtual_layout = H5Pcreate(H5P_DATASET_CREATE);
  ASSERT_GE(H5Pset_virtual(virtual_layout, space, source.c_str(), "/x", space), 0);
  const hid_t mapped =
      H5Dcreate2(file, "/virtual", H5T_IEEE_F64LE, space, H5P_DEFAULT, virtual_layout, H5P_DEFAULT);
  ASSERT_GE(mapped, 0);

  H5Dclose(mapped);
  H5Pclose(virtual_layout);
  H5Dclose(stored);
  H5Pclose(external);
  H5Sclose(space);
  H5Fclose(file);
}

TEST(Hdf5OutsideFiles, LinksExternalStorageAndVirtualDatasetsOpenNothingBesideTheFile) {
  auto root = kel_testing::TemporaryDirectory::create("resqml-hdf5-outside");
  ASSERT_TRUE(root);
  const std::filesystem::path folder = root->path() / "survey";
  const std::filesystem::path elsewhere = root->path() / "elsewhere";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(elsewhere);
  test::write_hdf5(elsewhere / "other.h5", {{"/x", {1}, std::vector<double>{1.0}}});
  std::ofstream(elsewhere / "raw.bin", std::ios::binary) << std::string(sizeof(double), '\0');
  write_reaching_file(folder / "model.h5", elsewhere / "other.h5", elsewhere / "raw.bin");

  kel_testing::FolderOpenings openings(elsewhere);
  auto file = Hdf5File::open(folder / "model.h5");
  ASSERT_TRUE(file) << file.error().text();
  const std::pair<const char*, const char*> datasets[] = {
      {"/linked", nullptr},
      {"/external", "Dataset /external in model.h5 keeps its data outside the file"},
      {"/virtual", "Dataset /virtual in model.h5 maps data of other files"},
  };
  for (const auto& [name, refusal] : datasets) {
    SCOPED_TRACE(name);
    const auto read = read_hdf5_dataset<double>(*file, name);
    EXPECT_FALSE(read.has_value());
    if (!read && refusal != nullptr) {
      EXPECT_EQ(read.error().text(), refusal);
    }
  }
  EXPECT_EQ(openings.take(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kel_parsers::resqml
