// The numeric arrays of a package, read whole from its HDF5 file.
//
// The HDF5 library parses the file's metadata only, and only in a reader process of its own
// (kel-hdf5-reader, beside the program that imports), confined and bounded in time and memory:
// a damaged file that crashes the library or makes it loop ends that process, and the import is
// refused naming the file. This process reads every chunk and every contiguous array from the
// file itself, undoes their filters and converts their elements with its own code. Links into
// other files and datasets whose data lies outside the file are refused, so a package cannot make
// the reader open files it did not name; the library loads no filter plugins, and data stored
// through a filter the reader has no decoder for is refused by name.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/available_memory.hpp"
#include "kel_parsers/lib/descriptor.hpp"
#include "kel_parsers/resqml/array_records.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"

namespace kel_parsers::resqml {

namespace detail {
class ReaderProcess;
struct StoredDataset;
class RowMajorSelection;
}  // namespace detail

// What one import may make the reader hold. A file of a few kilobytes can declare datasets of
// gigabytes that were never written (they read as fill values), or hold one compressed chunk that
// inflates to gigabytes however little of it is asked for. Reads count each element by the larger
// of its stored and its converted size; a compressed chunk is held to its limit both as stored and
// decompressed. Within these limits, what a read will hold is also held to the memory the process
// may still take, which is less on a small machine or in a container: past it the file is refused
// with kNotEnoughMemory before the read takes any, never ended by the system.
struct Hdf5ReadLimits {
  std::uint64_t dataset_bytes = std::uint64_t{2} << 30;             // one array read
  std::uint64_t import_bytes = std::uint64_t{8} << 30;              // all arrays read, together
  std::uint64_t compressed_chunk_bytes = std::uint64_t{256} << 20;  // one chunk, decompressed
  // The reader process's address space: the library's code and the metadata it parses, which
  // never includes array data. Taken when the file is opened.
  std::uint64_t reader_memory_bytes = std::uint64_t{1} << 30;
  // How many times the import holds the elements a read gives it, at most, until they are
  // uploaded: the array read, the geometry built from it (which a collection may keep whole until
  // the end) and what goes beside it, such as a grid's node flags.
  std::uint64_t held_copies = 3;
  // The memory the process may still take, in bytes, none where the system tells nothing: the
  // least of what the system reports available, the room under its address-space and data limits
  // and that under its control groups' caps.
  std::optional<std::uint64_t> (*memory_room)() = [] { return available_memory(); };
};

// The package's HDF5 file, open read-only for one import with its reader process, and what that
// import may still read from it.
class Hdf5File {
 public:
  // Opens the file at `path` as a side file of the package beside it: it must be a regular file
  // inside that folder (symbolic links followed), else an Hdf5Error with the text of the refusal,
  // e.g. "invalid file : '<path> is no file!'" for a FIFO, which is refused without waiting. The
  // reader process is started with the file's descriptor and opens it; a file it cannot open is
  // refused with the library's words, one that ends it naming the file ("x.h5 is damaged: opening
  // it ended the HDF5 reader (SIGSEGV)").
  [[nodiscard]] static std::expected<Hdf5File, kel_geometry::ErrorReport> open(
      const std::filesystem::path& path, const Hdf5ReadLimits& limits = {});

  Hdf5File(Hdf5File&& other) noexcept;
  Hdf5File& operator=(Hdf5File&& other) noexcept;
  // Ends the reader process and waits for its end.
  ~Hdf5File();

  void set_read_limits(Hdf5ReadLimits limits) {
    limits_ = limits;
    unread_bytes_ = limits.import_bytes;
  }
  [[nodiscard]] const Hdf5ReadLimits& read_limits() const { return limits_; }
  // Takes `bytes` from what the import may still read; false, taking nothing, when it is less.
  [[nodiscard]] bool take_read_bytes(std::uint64_t bytes) const;

 private:
  friend class OpenDataset;
  Hdf5File(Descriptor file, std::uint64_t file_bytes, std::unique_ptr<detail::ReaderProcess> reader,
           const Hdf5ReadLimits& limits);
  Descriptor file_;
  std::uint64_t file_bytes_ = 0;
  std::unique_ptr<detail::ReaderProcess> reader_;
  Hdf5ReadLimits limits_;
  // Reads leave the file as it is; only their account changes, from any thread that reads.
  mutable std::atomic<std::uint64_t> unread_bytes_ = Hdf5ReadLimits{}.import_bytes;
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
  OverwrittenVector<T> elements;
};

// A dataset opened but not yet read: its shape can be compared with what its user needs
// before any of its data is, and only the part that is needed is read. Its data are read by the
// reader itself from the file, chunk by chunk, undoing their filters, each chunk held to its
// declared size.
class OpenDataset {
 public:
  [[nodiscard]] static std::expected<OpenDataset, kel_geometry::ErrorReport> open(
      const Hdf5File& file, const std::string& path);

  OpenDataset(OpenDataset&& other) noexcept;
  OpenDataset& operator=(OpenDataset&& other) noexcept;
  ~OpenDataset();

  // The dimension lengths, slowest first, as the dataspace declares them.
  [[nodiscard]] const std::vector<std::uint64_t>& shape() const { return shape_; }
  [[nodiscard]] std::uint64_t element_count() const { return element_count_; }

  // Each read converts to T (double, std::int64_t or std::uint8_t); a stored type with no
  // conversion to T fails naming the dataset, the file and the type. What a read would hold is
  // checked against the file's read limits before anything is allocated. All of it.
  template <typename T>
  [[nodiscard]] std::expected<DatasetArray<T>, kel_geometry::ErrorReport> read() const;
  // The block from the origin with these lengths, one per dimension, each within the shape;
  // the array's shape is `extent`.
  template <typename T>
  [[nodiscard]] std::expected<DatasetArray<T>, kel_geometry::ErrorReport> read_block(
      std::span<const std::uint64_t> extent) const;
  // `count` elements in row-major order from the `first`, within element_count(), as a flat
  // array: long arrays can be read piece by piece, and only as far as they are used.
  template <typename T>
  [[nodiscard]] std::expected<DatasetArray<T>, kel_geometry::ErrorReport> read_range(
      std::uint64_t first, std::uint64_t count) const;

 private:
  OpenDataset(const Hdf5File& file, std::string path,
              std::shared_ptr<const detail::StoredDataset> stored);
  // Checks the limits, then reads the `elements` that `selection` picks into an array of
  // `memory_shape`.
  template <typename T>
  [[nodiscard]] std::expected<DatasetArray<T>, kel_geometry::ErrorReport> read_selected(
      std::uint64_t elements, std::vector<std::uint64_t> memory_shape,
      const detail::RowMajorSelection& selection) const;
  // The shape reads are made in: a scalar's one element counts as a dimension.
  [[nodiscard]] std::vector<std::uint64_t> stored_shape() const;
  // Closes the dataset in the reader process.
  void close() noexcept;

  const Hdf5File* file_;  // none once moved from
  std::string path_;
  std::vector<std::uint64_t> shape_;
  std::uint64_t element_count_ = 0;
  std::shared_ptr<const detail::StoredDataset> stored_;
};

template <typename T>
[[nodiscard]] std::expected<DatasetArray<T>, kel_geometry::ErrorReport> read_hdf5_dataset(
    const Hdf5File& file, const std::string& path) {
  auto dataset = OpenDataset::open(file, path);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return dataset->read<T>();
}

// The array's type must be exactly "resqml2:IntegerHdf5Array" (resp. "resqml2:DoubleHdf5Array"),
// else "Incompatible dataset" and no dataset is opened. The open forms leave the reading to the
// caller, which reads it as std::int64_t (resp. double).
[[nodiscard]] std::expected<OpenDataset, kel_geometry::ErrorReport> open_integer_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file);
[[nodiscard]] std::expected<OpenDataset, kel_geometry::ErrorReport> open_double_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file);
[[nodiscard]] std::expected<DatasetArray<std::int64_t>, kel_geometry::ErrorReport>
read_integer_hdf5_array(const Hdf5Array& array, const Hdf5File& file);
[[nodiscard]] std::expected<DatasetArray<double>, kel_geometry::ErrorReport> read_double_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file);

}  // namespace kel_parsers::resqml
