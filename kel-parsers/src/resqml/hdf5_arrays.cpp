// HDF5 reads: whole datasets converted by the library into native types, under one lock.
#include "kel_parsers/resqml/hdf5_arrays.hpp"

#include <fmt/format.h>
#include <hdf5.h>

#include <limits>
#include <type_traits>
#include <utility>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/resqml/read_errors.hpp"

namespace kel_parsers::resqml {
namespace {

static_assert(std::is_same_v<hid_t, Hdf5Handle::Id>);

constexpr std::string_view kTraceTarget = "kel_parsers::resqml";

using Lock = std::scoped_lock<std::recursive_mutex>;

// The library would otherwise print every error stack to standard error.
void silence_library_errors() {
  static std::once_flag once;
  std::call_once(once, [] { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); });
}

herr_t collect_description(unsigned, const H5E_error2_t* entry, void* texts) {
  auto& collected = *static_cast<std::vector<std::string>*>(texts);
  if (entry->desc != nullptr && *entry->desc != '\0') collected.emplace_back(entry->desc);
  return 0;
}

// The failing call's own description followed by the innermost cause, as the library
// recorded them; called right after the failing call, still under the lock.
kel_geometry::ErrorReport library_error(
    std::string_view fallback, std::source_location where = std::source_location::current()) {
  std::vector<std::string> texts;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, &collect_description, &texts);
  H5Eclear2(H5E_DEFAULT);
  std::string message;
  if (texts.empty()) {
    message = std::string(fallback);
  } else if (texts.size() == 1 || texts.front() == texts.back()) {
    message = texts.front();
  } else {
    message = texts.front() + ": " + texts.back();
  }
  return kel_geometry::ErrorReport::wrap(Hdf5Error{std::move(message)}, where);
}

kel_geometry::ErrorReport refusal(std::string message,
                                  std::source_location where = std::source_location::current()) {
  return kel_geometry::ErrorReport::wrap(Hdf5Error{std::move(message)}, where);
}

// Any attempt to follow a link into another file ends the traversal.
herr_t refuse_external_link(const char*, const char*, const char*, const char*, unsigned*, hid_t,
                            void*) {
  return -1;
}

template <typename T>
hid_t memory_type() {
  if constexpr (std::is_same_v<T, double>) {
    return H5T_NATIVE_DOUBLE;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return H5T_NATIVE_INT64;
  } else {
    static_assert(std::is_same_v<T, std::uint8_t>);
    return H5T_NATIVE_UINT8;
  }
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> typed_read(const Hdf5Array& array,
                                                                     const Hdf5File& file,
                                                                     std::string_view expected) {
  if (array.type != expected) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget, "Expected {} tpe={}",
                               expected, array.type);
    return std::unexpected(kel_geometry::ErrorReport::message("Incompatible dataset"));
  }
  return read_hdf5_dataset<T>(file, array.values.path_in_hdf_file);
}

}  // namespace

std::recursive_mutex& hdf5_lock() {
  static std::recursive_mutex lock;
  return lock;
}

Hdf5Handle::Hdf5Handle(Hdf5Handle&& other) noexcept
    : id_(std::exchange(other.id_, -1)), close_(std::exchange(other.close_, nullptr)) {}

Hdf5Handle& Hdf5Handle::operator=(Hdf5Handle&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, -1);
    close_ = std::exchange(other.close_, nullptr);
  }
  return *this;
}

Hdf5Handle::~Hdf5Handle() {
  reset();
}

void Hdf5Handle::reset() noexcept {
  if (id_ >= 0 && close_ != nullptr) {
    Lock lock(hdf5_lock());
    close_(id_);
  }
  id_ = -1;
}

std::expected<Hdf5File, kel_geometry::ErrorReport> Hdf5File::open(
    const std::filesystem::path& path) {
  Lock lock(hdf5_lock());
  silence_library_errors();
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) return std::unexpected(library_error("unable to open file"));
  return Hdf5File(Hdf5Handle(file, &H5Fclose));
}

std::expected<std::filesystem::path, kel_geometry::ErrorReport> package_hdf5_path(
    const std::filesystem::path& folder, const std::string& file_name) {
  const std::filesystem::path package = folder / file_name;
  const std::string stem = package.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) {
    return std::unexpected(kel_geometry::ErrorReport::message("Failed to extract file stem"));
  }
  return package.parent_path() / (stem + ".h5");
}

std::expected<OpenDataset, kel_geometry::ErrorReport> OpenDataset::open(const Hdf5File& file,
                                                                        const std::string& path) {
  Lock lock(hdf5_lock());
  silence_library_errors();
  // Dataset access properties include the link access ones, and so the external-link callback.
  Hdf5Handle access(H5Pcreate(H5P_DATASET_ACCESS), &H5Pclose);
  if (access.id() < 0 || H5Pset_elink_cb(access.id(), &refuse_external_link, nullptr) < 0) {
    return std::unexpected(library_error("unable to create link access properties"));
  }
  Hdf5Handle dataset(H5Dopen2(file.id(), path.c_str(), access.id()), &H5Dclose);
  if (dataset.id() < 0) return std::unexpected(library_error("unable to open dataset"));

  Hdf5Handle creation(H5Dget_create_plist(dataset.id()), &H5Pclose);
  if (creation.id() < 0) return std::unexpected(library_error("unable to get creation properties"));
  const int external = H5Pget_external_count(creation.id());
  if (external != 0) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} keeps its data outside the file", path)));
  }
  if (H5Pget_layout(creation.id()) == H5D_VIRTUAL) {
    return std::unexpected(refusal(fmt::format("Dataset {} maps data of other files", path)));
  }
  return OpenDataset(std::move(dataset));
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read() const {
  Lock lock(hdf5_lock());
  const hid_t target = memory_type<T>();
  Hdf5Handle stored(H5Dget_type(dataset_.id()), &H5Tclose);
  if (stored.id() < 0) return std::unexpected(library_error("unable to get dataset type"));
  H5T_cdata_t* conversion_data = nullptr;
  if (H5Tfind(stored.id(), target, &conversion_data) == nullptr) {
    H5Eclear2(H5E_DEFAULT);
    return std::unexpected(refusal("no conversion paths found"));
  }

  Hdf5Handle space(H5Dget_space(dataset_.id()), &H5Sclose);
  if (space.id() < 0) return std::unexpected(library_error("unable to get dataspace"));
  const int rank = H5Sget_simple_extent_ndims(space.id());
  if (rank < 0) return std::unexpected(library_error("unable to get dataspace rank"));
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  if (rank > 0 && H5Sget_simple_extent_dims(space.id(), dims.data(), nullptr) < 0) {
    return std::unexpected(library_error("unable to get dataspace dimensions"));
  }
  const hssize_t count = H5Sget_simple_extent_npoints(space.id());
  if (count < 0) return std::unexpected(library_error("unable to get dataspace size"));
  const auto elements = static_cast<std::uint64_t>(count);
  if (elements > kMaxDatasetBytes / sizeof(T)) {
    return std::unexpected(
        refusal(fmt::format("Dataset of {} elements exceeds the reader's limit of {} bytes",
                            elements, kMaxDatasetBytes)));
  }

  DatasetArray<T> array;
  array.shape.assign(dims.begin(), dims.end());
  array.elements.resize(static_cast<std::size_t>(elements));
  if (elements > 0 &&
      H5Dread(dataset_.id(), target, H5S_ALL, H5S_ALL, H5P_DEFAULT, array.elements.data()) < 0) {
    return std::unexpected(library_error("unable to read dataset"));
  }
  return array;
}

template std::expected<DatasetArray<double>, kel_geometry::ErrorReport> OpenDataset::read() const;
template std::expected<DatasetArray<std::int64_t>, kel_geometry::ErrorReport> OpenDataset::read()
    const;
template std::expected<DatasetArray<std::uint8_t>, kel_geometry::ErrorReport> OpenDataset::read()
    const;

std::expected<DatasetArray<std::int64_t>, kel_geometry::ErrorReport> read_integer_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file) {
  return typed_read<std::int64_t>(array, file, "resqml2:IntegerHdf5Array");
}

std::expected<DatasetArray<double>, kel_geometry::ErrorReport> read_double_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file) {
  return typed_read<double>(array, file, "resqml2:DoubleHdf5Array");
}

}  // namespace kel_parsers::resqml
