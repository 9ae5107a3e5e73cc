// The numeric arrays of a package, read whole from its HDF5 file.
//
// Every HDF5 call of the process is made under one reentrant lock: the library as packaged is not
// built thread-safe. Links into other files and datasets whose data lies outside the file are
// refused, so a package cannot make the reader open files it did not name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/resqml/array_records.hpp"

namespace kel_parsers::resqml {

// The lock every HDF5 call is made under.
std::recursive_mutex& hdf5_lock();

// Caps what one dataset may make the reader allocate.
inline constexpr std::uint64_t kMaxDatasetBytes = std::uint64_t{2} << 30;

// An HDF5 identifier closed by its own close function under the lock. Move-only.
class Hdf5Handle {
 public:
  using Id = std::int64_t;
  using Close = int (*)(Id);

  Hdf5Handle() = default;
  Hdf5Handle(Id id, Close close) : id_(id), close_(close) {}
  Hdf5Handle(Hdf5Handle&& other) noexcept;
  Hdf5Handle& operator=(Hdf5Handle&& other) noexcept;
  Hdf5Handle(const Hdf5Handle&) = delete;
  Hdf5Handle& operator=(const Hdf5Handle&) = delete;
  ~Hdf5Handle();

  [[nodiscard]] Id id() const { return id_; }

 private:
  void reset() noexcept;
  Id id_ = -1;
  Close close_ = nullptr;
};

// The package's HDF5 file, open read-only.
class Hdf5File {
 public:
  [[nodiscard]] static std::expected<Hdf5File, kel_geometry::ErrorReport> open(
      const std::filesystem::path& path);
  [[nodiscard]] Hdf5Handle::Id id() const { return file_.id(); }

 private:
  explicit Hdf5File(Hdf5Handle file) : file_(std::move(file)) {}
  Hdf5Handle file_;
};

// The file beside the package whose name is the package's stem followed by ".h5"; fails with
// "Failed to extract file stem" for a name without a stem or one that is not valid UTF-8.
[[nodiscard]] std::expected<std::filesystem::path, kel_geometry::ErrorReport> package_hdf5_path(
    const std::filesystem::path& folder, const std::string& file_name);

// The whole content of one dataset: its dimension lengths (slowest first) and its elements in
// row-major order.
template <typename T>
struct DatasetArray {
  std::vector<std::uint64_t> shape;
  std::vector<T> elements;
};

// A dataset opened but not yet read, so that every path of a step can be checked before any data
// is read.
class OpenDataset {
 public:
  [[nodiscard]] static std::expected<OpenDataset, kel_geometry::ErrorReport> open(
      const Hdf5File& file, const std::string& path);

  // Reads all of it converted to T (double, std::int64_t or std::uint8_t); a stored type with no
  // conversion to T fails with "no conversion paths found".
  template <typename T>
  [[nodiscard]] std::expected<DatasetArray<T>, kel_geometry::ErrorReport> read() const;

 private:
  explicit OpenDataset(Hdf5Handle dataset) : dataset_(std::move(dataset)) {}
  Hdf5Handle dataset_;
};

template <typename T>
[[nodiscard]] std::expected<DatasetArray<T>, kel_geometry::ErrorReport> read_hdf5_dataset(
    const Hdf5File& file, const std::string& path) {
  auto dataset = OpenDataset::open(file, path);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return dataset->read<T>();
}

// The array's type must be exactly "resqml2:IntegerHdf5Array" (resp. "resqml2:DoubleHdf5Array"),
// else "Incompatible dataset" and no dataset is opened.
[[nodiscard]] std::expected<DatasetArray<std::int64_t>, kel_geometry::ErrorReport>
read_integer_hdf5_array(const Hdf5Array& array, const Hdf5File& file);
[[nodiscard]] std::expected<DatasetArray<double>, kel_geometry::ErrorReport> read_double_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file);

}  // namespace kel_parsers::resqml
