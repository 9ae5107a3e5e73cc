// Datasets stored through filters the HDF5 library does not have (lzf as h5py writes it, or any
// other id): refused by name before any of their data is read, and no shared library is ever
// loaded looking for the filter. The files are written with pass-through filters registered for
// the write only, so that the reader meets filters it does not have.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "folder_test.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"

namespace kel_parsers::resqml {
namespace {

// The id h5py's lzf filter is registered under.
constexpr H5Z_filter_t kLzf = 32000;
constexpr H5Z_filter_t kUnnamed = 32001;

std::size_t pass_through(unsigned, std::size_t, const unsigned[], std::size_t bytes, std::size_t*,
                         void**) {
  return bytes;
}

struct StoredFilter {
  H5Z_filter_t id;
  const char* name;  // of the class registered for the write; nullptr for none
  unsigned flags = H5Z_FLAG_MANDATORY;
  // Else the writer does not have the filter either: it stores the chunks without an optional
  // one and marks it skipped in each chunk's filter mask.
  bool registered_for_write = true;
};

// Eight doubles at `path` in one chunk, through the filters in order. Filters of the library are
// set by their own calls; others are registered for the write and unregistered after it.
void write_with_filters(const std::filesystem::path& file_path, const char* path,
                        const std::vector<StoredFilter>& filters) {
  const hid_t file = H5Fcreate(file_path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const hsize_t shape[1] = {8};
  const hid_t space = H5Screate_simple(1, shape, nullptr);
  const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  ASSERT_GE(H5Pset_chunk(creation, 1, shape), 0);
  std::vector<H5Z_filter_t> registered;
  for (const StoredFilter& filter : filters) {
    if (filter.id == H5Z_FILTER_SHUFFLE) {
      ASSERT_GE(H5Pset_shuffle(creation), 0);
    } else if (filter.id == H5Z_FILTER_DEFLATE) {
      ASSERT_GE(H5Pset_deflate(creation, 6), 0);
    } else {
      if (filter.registered_for_write) {
        const H5Z_class2_t filter_class{H5Z_CLASS_T_VERS, filter.id, 1,       1,
                                        filter.name,      nullptr,   nullptr, &pass_through};
        ASSERT_GE(H5Zregister(&filter_class), 0);
        registered.push_back(filter.id);
      }
      ASSERT_GE(H5Pset_filter(creation, filter.id, filter.flags, 0, nullptr), 0);
    }
  }
  const hid_t set =
      H5Dcreate2(file, path, H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
  ASSERT_GE(set, 0);
  const std::vector<double> values{1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  H5Dclose(set);
  H5Pclose(creation);
  H5Sclose(space);
  H5Fclose(file);
  for (const H5Z_filter_t id : registered) ASSERT_GE(H5Zunregister(id), 0);
}

class UnknownFilters : public test::FolderTest {
 protected:
  std::filesystem::path path() const { return folder_->path() / "model.h5"; }
};

TEST_F(UnknownFilters, AreRefusedByNameAndNoSharedLibraryIsLoadedForThem) {
  // A library of the plugin folder that marks when it is loaded: the library searches the
  // folders of its plugin path for a filter it does not have, and loads every library there.
  const std::filesystem::path plugins = folder_->path() / "plugins";
  std::filesystem::create_directory(plugins);
  const std::filesystem::path plugin = plugins / "libmarker.so";
  std::filesystem::copy_file(KQ_PLUGIN_MARKER_LIBRARY, plugin);
  const std::filesystem::path marker = folder_->path() / "loaded";
  ASSERT_EQ(setenv("KQ_PLUGIN_MARKER", marker.c_str(), 1), 0);
  ASSERT_GE(H5PLprepend(plugins.c_str()), 0);

  struct Case {
    const char* name;
    std::vector<StoredFilter> filters;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"lzf", {{kLzf, "lzf"}}, "the lzf filter (32000)"},
      {"shuffle and lzf", {{H5Z_FILTER_SHUFFLE, nullptr}, {kLzf, "lzf"}}, "the lzf filter (32000)"},
      {"deflate and a filter without a name",
       {{H5Z_FILTER_DEFLATE, nullptr}, {kUnnamed, nullptr}},
       "filter 32001"},
  };
  for (const Case& c : cases) {
    write_with_filters(path(), "/values", c.filters);
    auto file = Hdf5File::open(path());
    ASSERT_TRUE(file) << c.name;
    const auto opened = OpenDataset::open(*file, "/values");
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text(), "Dataset /values in model.h5 is compressed with " + c.refusal +
                                         ", which this reader does not read")
        << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));

  ASSERT_GE(H5PLremove(0), 0);
  // The marker works: loading the library does leave it.
  void* loaded = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(loaded, nullptr) << dlerror();
  EXPECT_TRUE(std::filesystem::exists(marker));
  dlclose(loaded);
  unsetenv("KQ_PLUGIN_MARKER");
}

TEST_F(UnknownFilters, OptionalOnesTheWriterSkippedAreNotNeeded) {
  // A chunk whose filter mask says an optional filter was skipped was stored without it; one that
  // went through it cannot be read.
  const StoredFilter skipped{kLzf, "lzf", H5Z_FLAG_OPTIONAL, false};
  const StoredFilter applied{kLzf, "lzf", H5Z_FLAG_OPTIONAL, true};
  const std::string refused =
      "Dataset /values in model.h5 is compressed with the lzf filter (32000), which this reader "
      "does not read";
  struct Case {
    const char* name;
    std::vector<StoredFilter> filters;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"skipped", {skipped}, "ok"},
      {"shuffle, then skipped", {{H5Z_FILTER_SHUFFLE, nullptr}, skipped}, "ok"},
      {"deflate, then skipped", {{H5Z_FILTER_DEFLATE, nullptr}, skipped}, "ok"},
      {"skipped, then deflate", {skipped, {H5Z_FILTER_DEFLATE, nullptr}}, "ok"},
      {"applied", {applied}, refused},
      {"deflate, then applied", {{H5Z_FILTER_DEFLATE, nullptr}, applied}, refused},
  };
  for (const Case& c : cases) {
    write_with_filters(path(), "/values", c.filters);
    auto file = Hdf5File::open(path());
    ASSERT_TRUE(file) << c.name;
    const auto read = read_hdf5_dataset<double>(*file, "/values");
    EXPECT_EQ(read ? "ok" : read.error().text(), c.outcome) << c.name;
    if (read) {
      EXPECT_THAT(read->elements, ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8)) << c.name;
    }
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
