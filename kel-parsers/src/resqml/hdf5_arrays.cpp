// HDF5 reads: whole datasets converted by the library into native types, under one lock.
#include "kel_parsers/resqml/hdf5_arrays.hpp"

#include <fmt/format.h>
#include <hdf5.h>

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <utility>

#include "chunk_filters.hpp"
#include "chunk_read.hpp"
#include "hdf5_errors.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/resqml/read_errors.hpp"
#include "row_major_selection.hpp"

namespace kel_parsers::resqml {
namespace {

// Opens HDF5 files read-only and copies datasets, or blocks and ranges of them, into native
// arrays. Hdf5File::open hands the library a descriptor it has already checked. OpenDataset::open
// then refuses external links, external storage, virtual layouts and oversized compressed chunks
// before it notes the shape and element count. The read methods all end in read_selected, which
// applies the byte limits and sends chunked datasets through detail::read_chunks and the others
// through H5Dread. Library calls run under the one lock of hdf5_lock, and failures come back as
// error reports made while that lock is still held.
static_assert(std::is_same_v<hid_t, Hdf5Handle::Id>);

constexpr std::string_view kTraceTarget = "kel_parsers::resqml";

using Lock = std::scoped_lock<std::recursive_mutex>;
using detail::library_error;
using detail::refusal;

// Once, before the library reads any file. It would otherwise print every error stack to
// standard error, and look for any filter it does not have among the shared libraries of its
// plugin folder (HDF5_PLUGIN_PATH or its own), loading each one: a file would choose which code
// this process runs. Plugin loading stays off for the life of the process.
bool prepare_library() {
  // The result is kept with the static: if plugin loading could not be switched off the first
  // time, every later open fails too.
  static const bool prepared = [] {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return H5PLset_loading_state(0) >= 0;
  }();
  return prepared;
}

// Any attempt to follow a link into another file ends the traversal.
herr_t refuse_external_link(const char*, const char*, const char*, const char*, unsigned*, hid_t,
                            void*) {
  // A negative return makes H5Dopen2 itself fail, so a path that crosses such a link ends as an
  // ordinary open error.
  return -1;
}

// A function and not a constant, because the H5T_NATIVE names are macros that initialise the
// library and read its globals; callers hold the lock. The ids belong to the library and must not
// be closed.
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

std::expected<OpenDataset, kel_geometry::ErrorReport> open_typed(const Hdf5Array& array,
                                                                 const Hdf5File& file,
                                                                 std::string_view expected) {
  // Compares the declared type before the HDF5 file is touched. The caller gets only the short
  // message; the two types go to the trace.
  if (array.type != expected) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget, "Expected {} tpe={}",
                               expected, array.type);
    return std::unexpected(kel_geometry::ErrorReport::message("Incompatible dataset"));
  }
  return OpenDataset::open(file, array.values.path_in_hdf_file);
}

// The bytes of one chunk of a chunked dataset as the stored type has them.
std::expected<std::uint64_t, kel_geometry::ErrorReport> chunk_bytes(hid_t dataset, hid_t creation) {
  // Sized for the highest rank the library allows, so the call below cannot write past it; only
  // the first rank entries mean anything.
  std::array<hsize_t, H5S_MAX_RANK> chunk{};
  const int rank = H5Pget_chunk(creation, H5S_MAX_RANK, chunk.data());
  if (rank < 0) return std::unexpected(library_error("unable to get chunk dimensions"));
  Hdf5Handle type(H5Dget_type(dataset), &H5Tclose);
  if (type.id() < 0) return std::unexpected(library_error("unable to get dataset type"));
  // Chunks hold at most 2^32 - 1 bytes in the library; the product is taken saturating all
  // the same, as the numbers come from the file.
  std::uint64_t bytes = H5Tget_size(type.id());
  // An 8-byte type in chunks of 100 by 50 goes 8, 800, 40000.
  for (int n = 0; n < rank; ++n) {
    const auto length = static_cast<std::uint64_t>(chunk[static_cast<std::size_t>(n)]);
    // Zero is tested first because it would otherwise be the divisor. A product that would not fit
    // becomes the largest value, so it compares as too big and does not wrap round to a small
    // number.
    bytes = length != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / length
                ? std::numeric_limits<std::uint64_t>::max()
                : bytes * length;
  }
  return bytes;
}

}  // namespace

std::recursive_mutex& hdf5_lock() {
  // Recursive because handles take the lock again when they close inside functions that already
  // hold it; a plain mutex would deadlock there.
  static std::recursive_mutex lock;
  return lock;
}

// The source is left with -1 and no close function, so its destructor does nothing and the id is
// closed once.
Hdf5Handle::Hdf5Handle(Hdf5Handle&& other) noexcept
    : id_(std::exchange(other.id_, -1)), close_(std::exchange(other.close_, nullptr)) {}

Hdf5Handle& Hdf5Handle::operator=(Hdf5Handle&& other) noexcept {
  // Without this test, assigning a handle to itself would close the id it is meant to keep.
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
  // HDF5 returns negative ids on failure, so the result of a failed call can be wrapped straight
  // away and needs no cleanup. The lock is taken only when there is something to close.
  if (id_ >= 0 && close_ != nullptr) {
    Lock lock(hdf5_lock());
    close_(id_);
  }
  // Makes a second reset, or the destructor after a reset, a no-op.
  id_ = -1;
}

std::expected<Hdf5File, kel_geometry::ErrorReport> Hdf5File::open(
    const std::filesystem::path& path) {
  // The library opens by name, and would wait on a FIFO for ever while holding the lock that
  // every HDF5 call of the process needs. So the file is opened and checked here, without the
  // lock, and the library reopens that very file through its descriptor's name: what it opens
  // is a regular file inside the folder, even if the name was swapped since the check.
  auto checked = open_file_in_folder(path.parent_path(), path.filename());
  if (!checked) return std::unexpected(refusal(checked.error().text()));
  // Descriptor 7 gives /proc/self/fd/7. The name is good only while the descriptor is open, and
  // checked holds it until this function returns, after H5Fopen is done.
  const std::string opened = fmt::format("/proc/self/fd/{}", checked->descriptor());
  Lock lock(hdf5_lock());
  if (!prepare_library()) {
    return std::unexpected(library_error("unable to switch off filter plugins"));
  }
  const hid_t file = H5Fopen(opened.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) return std::unexpected(library_error("unable to open file"));
  return Hdf5File(Hdf5Handle(file, &H5Fclose));
}

// Swaps the last extension for .h5 in the package's own directory: a.b.epc gives a.b.h5. An empty
// file name has no stem and is an error, as is a stem that is not valid UTF-8.
std::expected<std::filesystem::path, kel_geometry::ErrorReport> package_hdf5_path(
    const std::filesystem::path& folder, const std::string& file_name) {
  const std::filesystem::path package = folder / file_name;
  const std::string stem = package.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) {
    return std::unexpected(kel_geometry::ErrorReport::message("Failed to extract file stem"));
  }
  return package.parent_path() / (stem + ".h5");
}

// Spends from one budget shared by the reads of this file. Comparing before subtracting keeps the
// unsigned count from wrapping, and a refused request costs nothing: with 100 bytes left, a
// request for 60 leaves 40, and a second one for 60 fails and still leaves 40. read_selected calls
// it under the HDF5 lock, so two reads cannot spend the same bytes.
bool Hdf5File::take_read_bytes(std::uint64_t bytes) const {
  if (bytes > unread_bytes_) return false;
  unread_bytes_ -= bytes;
  return true;
}

std::expected<OpenDataset, kel_geometry::ErrorReport> OpenDataset::open(const Hdf5File& file,
                                                                        const std::string& path) {
  // Declared ahead of the handles, so it is released after they have closed.
  Lock lock(hdf5_lock());
  // Dataset access properties include the link access ones, and so the external-link callback.
  Hdf5Handle access(H5Pcreate(H5P_DATASET_ACCESS), &H5Pclose);
  if (access.id() < 0 || H5Pset_elink_cb(access.id(), &refuse_external_link, nullptr) < 0) {
    return std::unexpected(library_error("unable to create link access properties"));
  }
  Hdf5Handle dataset(H5Dopen2(file.id(), path.c_str(), access.id()), &H5Dclose);
  if (dataset.id() < 0) return std::unexpected(library_error("unable to open dataset"));

  Hdf5Handle creation(H5Dget_create_plist(dataset.id()), &H5Pclose);
  if (creation.id() < 0) return std::unexpected(library_error("unable to get creation properties"));
  // A negative count means the call failed; the test against zero refuses that as well.
  const int external = H5Pget_external_count(creation.id());
  if (external != 0) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} keeps its data outside the file", path)));
  }
  const H5D_layout_t layout = H5Pget_layout(creation.id());
  if (layout == H5D_VIRTUAL) {
    return std::unexpected(refusal(fmt::format("Dataset {} maps data of other files", path)));
  }
  // Stays null unless the layout is chunked; read_selected chooses its way of reading by that.
  std::shared_ptr<const detail::ChunkPipeline> chunks;
  if (layout == H5D_CHUNKED) {
    auto chunk = chunk_bytes(dataset.id(), creation.id());
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    // A filtered chunk has to be decoded whole, however few of its elements are wanted, so its
    // full size is what must be bounded. Chunks without filters are not held to this limit.
    if (H5Pget_nfilters(creation.id()) > 0 && *chunk > file.read_limits().compressed_chunk_bytes) {
      return std::unexpected(refusal(fmt::format(
          "Dataset {} is stored in compressed chunks of {} bytes, more than the reader's limit "
          "of {} bytes",
          path, *chunk, file.read_limits().compressed_chunk_bytes)));
    }
    auto pipeline = detail::own_chunk_pipeline(creation.id(), *chunk, path);
    if (!pipeline) return std::unexpected(std::move(pipeline.error()));
    chunks = std::make_shared<const detail::ChunkPipeline>(std::move(*pipeline));
  }

  Hdf5Handle space(H5Dget_space(dataset.id()), &H5Sclose);
  if (space.id() < 0) return std::unexpected(library_error("unable to get dataspace"));
  // Rank 0 is valid: a scalar dataspace has one element and a null one has none. Both give an
  // empty shape, so the count is asked for separately below.
  const int rank = H5Sget_simple_extent_ndims(space.id());
  if (rank < 0) return std::unexpected(library_error("unable to get dataspace rank"));
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  if (rank > 0 && H5Sget_simple_extent_dims(space.id(), dims.data(), nullptr) < 0) {
    return std::unexpected(library_error("unable to get dataspace dimensions"));
  }
  const hssize_t count = H5Sget_simple_extent_npoints(space.id());
  if (count < 0) return std::unexpected(library_error("unable to get dataspace size"));
  return OpenDataset(std::move(dataset), file, path,
                     std::vector<std::uint64_t>(dims.begin(), dims.end()),
                     static_cast<std::uint64_t>(count), std::move(chunks));
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read() const {
  return read_block<T>(shape_);
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_block(
    std::span<const std::uint64_t> extent) const {
  // The sizes are compared first because std::equal would otherwise run past the end of shape_.
  // Shape [4, 3] has the block [2, 3], but neither [5, 3] nor [6].
  if (extent.size() != shape_.size() ||
      !std::equal(extent.begin(), extent.end(), shape_.begin(),
                  [](std::uint64_t want, std::uint64_t have) { return want <= have; })) {
    return std::unexpected(refusal(fmt::format("Dataset {} of shape [{}] has no block [{}]", path_,
                                               fmt::join(shape_, ", "), fmt::join(extent, ", "))));
  }
  // Within the shape, so the product cannot overflow: the dataspace's own count bounds it.
  std::uint64_t elements = 1;
  for (const std::uint64_t length : extent) elements *= length;
  // For the full extent the dataspace's own count is used: the empty product is 1, which is wrong
  // for a null dataspace, whose shape is empty and whose count is 0.
  if (std::equal(extent.begin(), extent.end(), shape_.begin())) elements = element_count_;
  return read_selected<T>(elements, {extent.begin(), extent.end()},
                          detail::RowMajorSelection::block(extent));
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_range(
    std::uint64_t first, std::uint64_t count) const {
  // Written as a subtraction so that first + count cannot overflow. Of 10 elements, 3 from 8 is
  // refused since only 2 remain, while 0 from 10 is allowed and gives an empty array.
  if (first > element_count_ || count > element_count_ - first) {
    return std::unexpected(refusal(fmt::format("Dataset {} has {} elements, not {} from {}", path_,
                                               element_count_, count, first)));
  }
  return read_selected<T>(count, {count}, detail::RowMajorSelection::range(shape_, first, count));
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_selected(
    std::uint64_t elements, std::vector<std::uint64_t> memory_shape,
    const detail::RowMajorSelection& selection) const {
  // Dividing the limit, not multiplying the request, keeps this test free of overflow, and passing
  // it means elements * sizeof(T) further down fits too. A limit of 100 bytes allows 12 doubles;
  // 13 are refused.
  const std::uint64_t dataset_elements = file_->read_limits().dataset_bytes / sizeof(T);
  if (elements > dataset_elements) {
    return std::unexpected(
        refusal(fmt::format("Dataset of {} elements exceeds the reader's limit of {} bytes",
                            elements, file_->read_limits().dataset_bytes)));
  }
  Lock lock(hdf5_lock());
  const hid_t target = memory_type<T>();
  Hdf5Handle stored(H5Dget_type(dataset_.id()), &H5Tclose);
  if (stored.id() < 0) return std::unexpected(library_error("unable to get dataset type"));
  H5T_cdata_t* conversion_data = nullptr;
  // Asked before any budget is spent or memory taken, so a stored type that cannot become T is
  // refused early. The library's error stack is cleared here because refusal, unlike
  // library_error, leaves it alone.
  if (H5Tfind(stored.id(), target, &conversion_data) == nullptr) {
    H5Eclear2(H5E_DEFAULT);
    return std::unexpected(refusal("no conversion paths found"));
  }
  // Charged before the buffer is allocated, so the budget bounds memory as well. A read that fails
  // later does not give its bytes back.
  if (!file_->take_read_bytes(elements * sizeof(T))) {
    return std::unexpected(refusal(
        fmt::format("The arrays of this import exceed the reader's limit of {} bytes together",
                    file_->read_limits().import_bytes)));
  }

  // Every element is written by the read, so none is set first.
  DatasetArray<T> array;
  array.shape = std::move(memory_shape);
  array.elements.resize(static_cast<std::size_t>(elements));
  // An empty array keeps the requested shape and needs no read.
  if (elements == 0) return array;
  if (chunks_) {
    auto read = detail::read_chunks(file_->id(), dataset_.id(), *chunks_, shape_, selection, target,
                                    std::as_writable_bytes(std::span(array.elements)), path_);
    if (!read) return std::unexpected(std::move(read.error()));
    return array;
  }
  // Where storage was never allocated, the library's read may leave the buffer as it was
  // instead of giving fill values (the dataset can say never to fill): zeros, then.
  H5D_space_status_t allocated{};
  if (H5Dget_space_status(dataset_.id(), &allocated) < 0) {
    return std::unexpected(library_error("unable to get storage status"));
  }
  // Partly allocated storage is zeroed too; the read then overwrites whatever it supplies.
  if (allocated != H5D_SPACE_STATUS_ALLOCATED) {
    std::fill(array.elements.begin(), array.elements.end(), T{});
  }
  // This is a copy of the dataset's dataspace, so selecting in it changes nothing for later reads.
  Hdf5Handle file_space(H5Dget_space(dataset_.id()), &H5Sclose);
  if (file_space.id() < 0) return std::unexpected(library_error("unable to get dataspace"));
  if (!selection.select_in(file_space.id())) {
    return std::unexpected(library_error("unable to select elements"));
  }
  // The buffer is described as one flat dimension. The library needs as many elements here as are
  // selected in the file and pairs them in row-major order, so block [2, 3] fills positions 0 to
  // 5.
  const hsize_t memory_count = elements;
  Hdf5Handle memory_space(H5Screate_simple(1, &memory_count, nullptr), &H5Sclose);
  if (memory_space.id() < 0) return std::unexpected(library_error("unable to create dataspace"));
  if (H5Dread(dataset_.id(), target, memory_space.id(), file_space.id(), H5P_DEFAULT,
              array.elements.data()) < 0) {
    return std::unexpected(library_error("unable to read dataset"));
  }
  return array;
}

// The templates are defined in this source file, so each element type must be instantiated here; T
// is deduced from the return type. A new type needs a line below and a branch in memory_type.
#define KQ_OPEN_DATASET_READS(T)                                                                \
  template std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read() const; \
  template std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_block(   \
      std::span<const std::uint64_t>) const;                                                    \
  template std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_range(   \
      std::uint64_t, std::uint64_t) const;
KQ_OPEN_DATASET_READS(double)
KQ_OPEN_DATASET_READS(std::int64_t)
KQ_OPEN_DATASET_READS(std::uint8_t)
#undef KQ_OPEN_DATASET_READS

std::expected<OpenDataset, kel_geometry::ErrorReport> open_integer_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file) {
  // Only the declared type is checked here. The stored width is settled by the read, which
  // converts, for example, 32-bit integers to 64-bit ones.
  return open_typed(array, file, "resqml2:IntegerHdf5Array");
}

std::expected<OpenDataset, kel_geometry::ErrorReport> open_double_hdf5_array(const Hdf5Array& array,
                                                                             const Hdf5File& file) {
  return open_typed(array, file, "resqml2:DoubleHdf5Array");
}

std::expected<DatasetArray<std::int64_t>, kel_geometry::ErrorReport> read_integer_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file) {
  auto dataset = open_integer_hdf5_array(array, file);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return dataset->read<std::int64_t>();
}

std::expected<DatasetArray<double>, kel_geometry::ErrorReport> read_double_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file) {
  auto dataset = open_double_hdf5_array(array, file);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return dataset->read<double>();
}

}  // namespace kel_parsers::resqml
