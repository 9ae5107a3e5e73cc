// HDF5 reads: metadata from the reader process, data from the file by this process itself.
#include "kel_parsers/resqml/hdf5_arrays.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "chunk_filters.hpp"
#include "chunk_read.hpp"
#include "contiguous_chunks.hpp"
#include "dataset_description.hpp"
#include "element_format.hpp"
#include "hdf5_errors.hpp"
#include "hdf5_reader_process.hpp"
#include "kel_helper/numeric.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "reader/reader_protocol.hpp"
#include "row_major_selection.hpp"

namespace kel_parsers::resqml {

namespace detail {

// A dataset as the reader process described it, with the pipeline its chunks went through.
struct StoredDataset {
  DatasetDescription description;
  // Set for every chunked dataset that `OpenDataset::open` returns, filtered or not; `read_stored`
  // dereferences it for that layout without asking.
  std::optional<ChunkPipeline> pipeline;  // chunked
};

}  // namespace detail

namespace {

constexpr std::string_view kTraceTarget = "kel_parsers::resqml";

using detail::ReaderProcess;
using detail::refusal;
using hdf5_reader::Layout;
using hdf5_reader::Reply;
using hdf5_reader::Request;

std::expected<OpenDataset, kel_geometry::ErrorReport> open_typed(const Hdf5Array& array,
                                                                 const Hdf5File& file,
                                                                 std::string_view expected) {
  // Compares the type the array declares, before the reader process is asked anything. The error
  // stays general; the expected and the found type go to the trace.
  if (array.type != expected) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget, "Expected {} tpe={}",
                               expected, array.type);
    return std::unexpected(kel_geometry::ErrorReport::message("Incompatible dataset"));
  }
  return OpenDataset::open(file, array.values.path_in_hdf_file);
}

std::string reading(const std::string& path) {
  return fmt::format("reading {}", path);
}

// The dataset at `path` as refusals name it: with the file that holds it, "/g/Points in model.h5".
std::string in_file(const std::string& path, const ReaderProcess& reader) {
  return fmt::format("{} in {}", path, reader.file_name());
}

// The library's words for what it could not do, as a library_error reply gives them, after the
// work they stopped with its file named (`done`: "opening model.h5", "reading /a in model.h5").
kel_geometry::ErrorReport library_words(ReaderProcess& reader, const detail::ReaderReply& reply,
                                        std::string_view what, std::string_view done) {
  const std::string_view text(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
  // The text goes into a message, so an empty, overlong or non-UTF-8 one is treated as a malformed
  // reply and not quoted.
  if (text.empty() || text.size() > hdf5_reader::kMostTextBytes || !is_valid_utf8(text)) {
    return reader.malformed(what);
  }
  return refusal(fmt::format("{}: {}", done, text));
}

// The bytes of one chunk of a chunked dataset as the stored type has them, saturating: the
// numbers come from the file.
std::uint64_t chunk_bytes(const detail::DatasetDescription& description) {
  std::uint64_t bytes = description.type.size;
  for (const std::uint64_t length : description.chunk_shape) {
    // The quotient tells beforehand whether the product would overflow, and the test for 0 keeps
    // it from dividing by zero. Elements of 8 bytes in chunks of [100, 50] give 800, then 40000; a
    // product past 64 bits stays at the maximum, so that it compares as too large against a limit.
    bytes = length != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / length
                ? std::numeric_limits<std::uint64_t>::max()
                : bytes * length;
  }
  return bytes;
}

// Reads that hold less are not measured against the machine's memory: reading its figures takes a
// fraction of a millisecond, more than such a read, which a package of small arrays would pay for
// every array; a read that holds more takes many times as long as the measuring.
constexpr std::uint64_t kMeasuredFromBytes = std::uint64_t{16} << 20;

// Whether the process may take the `bytes` a read will hold (none: more than can be counted).
bool memory_holds(std::optional<std::uint64_t> bytes, const Hdf5ReadLimits& limits) {
  if (!bytes) return false;
  if (*bytes < kMeasuredFromBytes) return true;
  const std::optional<std::uint64_t> room = limits.memory_room();
  // Where the room cannot be told, the read goes ahead; only a known shortage refuses it.
  return !room || *bytes <= *room;
}

// Chunk locations as the reader process gives them.
class ReaderChunks final : public detail::ChunkLocator {
 public:
  // Both texts are made once here, as `locate` may be called many times in one read. The reader is
  // kept by reference and must outlive this object; `path` is not kept.
  ReaderChunks(ReaderProcess& reader, std::uint64_t handle, std::size_t rank,
               const std::string& path)
      : reader_(reader),
        handle_(handle),
        rank_(rank),
        what_(reading(path)),
        done_(reading(in_file(path, reader))) {}

  // `offsets` holds `rank_` numbers for each chunk, one chunk after the other, so 2 chunks of rank
  // 3 take 6 numbers. It must hold at least `count * rank_` of them.
  std::expected<void, kel_geometry::ErrorReport> locate(
      std::span<const std::uint64_t> offsets, std::size_t count,
      std::vector<hdf5_reader::ChunkLocation>& locations) override {
    hdf5_reader::BodyWriter body;
    body.put(hdf5_reader::ChunkQuery{handle_, static_cast<std::uint32_t>(count),
                                     static_cast<std::uint32_t>(rank_)});
    body.put_all(offsets.first(count * rank_));
    auto reply = reader_.ask(Request::locate_chunks, body.bytes(), what_, count);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (reply->kind == Reply::library_error) {
      return std::unexpected(library_words(reader_, *reply, what_, done_));
    }
    hdf5_reader::BodyReader fields(reply->body);
    auto taken = fields.take_all<hdf5_reader::ChunkLocation>(count);
    // The reply must hold exactly `count` locations with nothing after them, and `written` must be
    // 0 or 1. `locations` is replaced only once all this holds, so a failed call leaves it as it
    // was.
    if (reply->kind != Reply::done || !taken || !fields.finished() ||
        std::any_of(taken->begin(), taken->end(), [](const auto& at) { return at.written > 1; })) {
      return std::unexpected(reader_.malformed(what_));
    }
    locations = std::move(*taken);
    return {};
  }

 private:
  ReaderProcess& reader_;
  std::uint64_t handle_;
  std::size_t rank_;
  std::string what_;
  std::string done_;
};

// The elements `selection` picks from the dataset at `path` of `shape` (a scalar's one element
// counting as a dimension) stored as `format` in `file`, converted to `target` into `output`.
// Chunks never written read as the dataset's fill value.
std::expected<void, kel_geometry::ErrorReport> read_stored(
    const detail::StoredDataset& stored, ReaderProcess& reader, const detail::StoredBytes& file,
    std::span<const std::uint64_t> shape, const std::string& path,
    const detail::RowMajorSelection& selection, const detail::ElementFormat& format,
    detail::Target target, std::span<std::byte> output) {
  const detail::DatasetDescription& described = stored.description;
  // Eight bytes hold one element of the widest target read here, a double or a 64-bit integer.
  // Without a described fill value it stays zero.
  std::array<std::byte, 8> fill{};
  if (!described.fill.empty()) {
    // The fill value is described in the stored type, so it is converted once here and then placed
    // as a finished element of the target. Steps of 0 do, as there is just one element.
    detail::convert_elements(format, target, described.fill.data(), 0, fill.data(), 0, 1);
  }
  const auto fill_value = std::span(fill).first(detail::target_bytes(target));
  const std::string named = in_file(path, reader);
  if (described.layout == Layout::chunked) {
    const detail::ChunkPipeline& pipeline = *stored.pipeline;
    // The rank comes from the shape passed in, where a scalar counts as one dimension, so that the
    // locator and the selection agree on the numbers per chunk.
    ReaderChunks chunks(reader, described.handle, shape.size(), path);
    const detail::ChunkStorage storage{pipeline.chunk_shape, &pipeline, &chunks, file};
    return detail::read_chunks(storage, shape, selection, format, target, fill_value, output,
                               named);
  }
  // Contiguous and compact data, in pieces: all of the dataset's elements lie one after the
  // other, as many bytes as the shape needs, which the layout must give.
  const std::uint64_t needed = described.element_count * format.bytes;
  const bool compact = described.layout == Layout::compact;
  // Compact data came whole with the description, so its size must match exactly; contiguous data
  // below may be longer than needed, but not shorter.
  if (compact && described.compact.size() != needed) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} holds {} bytes of compact data where its shape needs {}",
                            named, described.data_bytes, needed)));
  }
  // Compact data is read from the description's own bytes, in which it begins at 0; contiguous
  // data is read from the file at its address. From here on both go the same way.
  const std::uint64_t address = compact ? 0 : described.data_address;
  const detail::StoredBytes bytes = compact ? detail::StoredBytes::memory(described.compact) : file;
  // Without an address there is no place in the file to measure, so both checks are passed over
  // and `kNoAddress` goes on to `ContiguousChunks` as it is.
  if (!compact && address != hdf5_reader::kNoAddress) {
    if (described.data_bytes < needed) {
      return std::unexpected(
          refusal(fmt::format("Dataset {} holds {} bytes of data where its shape needs {}", named,
                              described.data_bytes, needed)));
    }
    // The description's sizes come from the file's own metadata; this holds them against the bytes
    // that are really there before any are read.
    if (!bytes.holds(address, needed)) {
      return std::unexpected(refusal(fmt::format(
          "Dataset {} holds {} bytes of data, more than its file holds", named, needed)));
    }
  }
  // Cutting the data into pieces of a regular shape lets `read_chunks` serve these layouts too.
  // The null pipeline in the storage says that no filters apply.
  const std::vector<std::uint64_t> pieces = detail::contiguous_chunk_shape(shape, format.bytes);
  detail::ContiguousChunks located(shape, pieces, format.bytes, address);
  const detail::ChunkStorage storage{pieces, nullptr, &located, bytes};
  return detail::read_chunks(storage, shape, selection, format, target, fill_value, output, named);
}

}  // namespace

// The import's allowance starts out full here, and `take_read_bytes` draws on it for every read
// from this file.
Hdf5File::Hdf5File(Descriptor file, std::uint64_t file_bytes,
                   std::unique_ptr<detail::ReaderProcess> reader, const Hdf5ReadLimits& limits)
    : file_(std::move(file)),
      file_bytes_(file_bytes),
      reader_(std::move(reader)),
      limits_(limits),
      unread_bytes_(limits.import_bytes) {}

// An atomic cannot be moved, so its value is loaded and stored anew. The move as a whole is not
// atomic: no other thread may use either file meanwhile. Open datasets keep the address of their
// file, so a file should be moved only before any are opened from it.
Hdf5File::Hdf5File(Hdf5File&& other) noexcept
    : file_(std::move(other.file_)),
      file_bytes_(other.file_bytes_),
      reader_(std::move(other.reader_)),
      limits_(other.limits_),
      unread_bytes_(other.unread_bytes_.load()) {}

Hdf5File& Hdf5File::operator=(Hdf5File&& other) noexcept {
  file_ = std::move(other.file_);
  file_bytes_ = other.file_bytes_;
  reader_ = std::move(other.reader_);
  limits_ = other.limits_;
  unread_bytes_ = other.unread_bytes_.load();
  return *this;
}
Hdf5File::~Hdf5File() = default;

std::expected<Hdf5File, kel_geometry::ErrorReport> Hdf5File::open(const std::filesystem::path& path,
                                                                  const Hdf5ReadLimits& limits) {
  // Opened and checked here, so that the reader is given a regular file inside the folder, even
  // if the name was swapped since the check, and never waits on a FIFO.
  auto checked = open_file_in_folder(path.parent_path(), path.filename());
  if (!checked) return std::unexpected(refusal(checked.error().text()));
  Descriptor file(checked->release());
  struct stat status {};
  // Asked of the open descriptor, not of the name, so that the size belongs to the very file that
  // is read. It later bounds every read of data from the file.
  if (fstat(file.get(), &status) != 0) {
    return std::unexpected(refusal(fmt::format("opening {}: unable to open file: {}",
                                               path.filename().string(), strerrordesc_np(errno))));
  }
  // The reader process gets the same open file as this one, so its metadata and the data read here
  // come from one file; the name is passed for messages.
  auto reader = ReaderProcess::start(detail::hdf5_reader_program(), file.get(),
                                     path.filename().string(), limits.reader_memory_bytes);
  if (!reader) return std::unexpected(std::move(reader.error()));
  const std::string what = "opening it";
  auto opened = (*reader)->ask(Request::open_file, {}, what);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (opened->kind == Reply::library_error) {
    return std::unexpected(
        library_words(**reader, *opened, what, fmt::format("opening {}", (*reader)->file_name())));
  }
  // A successful opening has nothing more to say, so a body with it counts as malformed.
  if (opened->kind != Reply::done || !opened->body.empty()) {
    return std::unexpected((*reader)->malformed(what));
  }
  return Hdf5File(std::move(file), static_cast<std::uint64_t>(status.st_size), std::move(*reader),
                  limits);
}

// The HDF5 file stands beside the package under the same stem: folder "/data" and name
// "sub/model.epc" give "/data/sub/model.h5". Only the last extension goes, so "model.v2.epc" gives
// "model.v2.h5".
std::expected<std::filesystem::path, kel_geometry::ErrorReport> package_hdf5_path(
    const std::filesystem::path& folder, const std::string& file_name) {
  const std::filesystem::path package = folder / file_name;
  const std::string stem = package.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) {
    return std::unexpected(kel_geometry::ErrorReport::message("Failed to extract file stem"));
  }
  return package.parent_path() / (stem + ".h5");
}

// Takes all of `bytes` from the allowance or nothing. With 100 left and two threads asking for 60
// each, one succeeds and leaves 40, and the other gets false.
bool Hdf5File::take_read_bytes(std::uint64_t bytes) const {
  std::uint64_t unread = unread_bytes_.load();
  do {
    if (bytes > unread) return false;
  } while (!unread_bytes_.compare_exchange_weak(unread, unread - bytes));
  return true;
}

// Keeps the file's address, so the file must outlive the dataset and stay where it is. The shape
// and count are read from `stored` before it is moved from, which needs `stored_` to be declared
// after them.
OpenDataset::OpenDataset(const Hdf5File& file, std::string path,
                         std::shared_ptr<const detail::StoredDataset> stored)
    : file_(&file),
      path_(std::move(path)),
      shape_(stored->description.shape),
      element_count_(stored->description.element_count),
      stored_(std::move(stored)) {}

// The null left in `other` keeps its destructor from closing the handle that now belongs here.
OpenDataset::OpenDataset(OpenDataset&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      shape_(std::move(other.shape_)),
      element_count_(other.element_count_),
      stored_(std::move(other.stored_)) {}

OpenDataset& OpenDataset::operator=(OpenDataset&& other) noexcept {
  if (this != &other) {
    // The dataset held so far is closed first, while its file and handle are still known. The
    // self-assignment test matters, since closing clears `file_`.
    close();
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    shape_ = std::move(other.shape_);
    element_count_ = other.element_count_;
    stored_ = std::move(other.stored_);
  }
  return *this;
}

OpenDataset::~OpenDataset() {
  close();
}

void OpenDataset::close() noexcept {
  // Nothing is left to close after a move or an earlier close, so each handle is closed once.
  if (file_ == nullptr || !stored_) return;
  file_->reader_->tell(Request::close_dataset,
                       std::as_bytes(std::span(&stored_->description.handle, 1)));
  file_ = nullptr;
}

std::expected<OpenDataset, kel_geometry::ErrorReport> OpenDataset::open(const Hdf5File& file,
                                                                        const std::string& path) {
  const std::string what = reading(path);
  ReaderProcess& reader = *file.reader_;
  // Refused here, before a request is made of it, with the length in the message and not the path
  // itself.
  if (path.size() > hdf5_reader::kMostPathBytes) {
    return std::unexpected(
        refusal(fmt::format("Dataset path of {} bytes in {} is longer than {} bytes", path.size(),
                            reader.file_name(), hdf5_reader::kMostPathBytes)));
  }
  const std::string named = in_file(path, reader);
  auto reply =
      reader.ask(Request::open_dataset, std::as_bytes(std::span(path.data(), path.size())), what);
  if (!reply) return std::unexpected(std::move(reply.error()));
  switch (reply->kind) {
    case Reply::done:
      break;
    case Reply::library_error:
      return std::unexpected(library_words(reader, *reply, what, reading(named)));
    case Reply::external_storage:
      return std::unexpected(
          refusal(fmt::format("Dataset {} keeps its data outside the file", named)));
    case Reply::virtual_layout:
      return std::unexpected(refusal(fmt::format("Dataset {} maps data of other files", named)));
    // Any other kind is no answer to this request.
    default:
      return std::unexpected(reader.malformed(what));
  }
  auto description = detail::describe_dataset(reply->body);
  if (!description) return std::unexpected(reader.malformed(what));
  auto stored = std::make_shared<detail::StoredDataset>();
  stored->description = std::move(*description);
  // Closed in the reader when this is gone, also where it is refused below.
  OpenDataset dataset(file, path, stored);
  if (stored->description.layout == Layout::chunked) {
    const detail::DatasetDescription& described = stored->description;
    const std::uint64_t chunk = chunk_bytes(described);
    // Only filtered chunks are held to this limit, as a compressed chunk has to be decoded as a
    // whole. A saturated size is compared like any other.
    if (!described.filters.empty() && chunk > file.read_limits().compressed_chunk_bytes) {
      return std::unexpected(refusal(fmt::format(
          "Dataset {} is stored in compressed chunks of {} bytes, more than the reader's limit "
          "of {} bytes",
          named, chunk, file.read_limits().compressed_chunk_bytes)));
    }
    // Made for chunks without filters too, as `read_stored` takes the chunk shape from it.
    auto pipeline = detail::own_chunk_pipeline(described.filters, described.chunk_shape,
                                               described.edge_chunks_unfiltered, chunk,
                                               file.read_limits().compressed_chunk_bytes, named);
    if (!pipeline) return std::unexpected(std::move(pipeline.error()));
    stored->pipeline = std::move(*pipeline);
  }
  return dataset;
}

// The shape as the selections and chunks need it, with at least one dimension: a scalar's empty
// shape becomes [1], and an empty shape with no elements becomes [0].
std::vector<std::uint64_t> OpenDataset::stored_shape() const {
  if (shape_.empty()) return {element_count_};
  return shape_;
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read() const {
  // The dataset's own shape always passes the checks there, and an empty one matches an empty one.
  return read_block<T>(shape_);
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_block(
    std::span<const std::uint64_t> extent) const {
  // The number of dimensions is compared first, so that the walk over both stays in range. A
  // dataset of shape [4, 6] has a block [2, 3] of 6 elements, but none of [5, 1] or of [6].
  if (extent.size() != shape_.size() ||
      !std::equal(extent.begin(), extent.end(), shape_.begin(),
                  [](std::uint64_t want, std::uint64_t have) { return want <= have; })) {
    return std::unexpected(refusal(fmt::format("Dataset {} of shape [{}] has no block [{}]",
                                               in_file(path_, *file_->reader_),
                                               fmt::join(shape_, ", "), fmt::join(extent, ", "))));
  }
  // Within the shape, so the product cannot overflow: the dataspace's own count bounds it.
  std::uint64_t elements = 1;
  for (const std::uint64_t length : extent) elements *= length;
  // For the whole dataset the described count is used. It matters for an empty shape, where the
  // product is 1 even if the dataset holds no elements.
  if (std::equal(extent.begin(), extent.end(), shape_.begin())) elements = element_count_;
  // The selection gets at least one dimension, while the array returned keeps the extent asked
  // for, which is empty for a scalar.
  const std::vector<std::uint64_t> block =
      extent.empty() ? stored_shape() : std::vector<std::uint64_t>(extent.begin(), extent.end());
  return read_selected<T>(elements, {extent.begin(), extent.end()},
                          detail::RowMajorSelection::block(block));
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_range(
    std::uint64_t first, std::uint64_t count) const {
  // Testing `first` on its own keeps the subtraction from wrapping. Of 10 elements, 3 from 8 are
  // refused, as only 2 are left, while 0 from 10 are allowed.
  if (first > element_count_ || count > element_count_ - first) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} has {} elements, not {} from {}",
                            in_file(path_, *file_->reader_), element_count_, count, first)));
  }
  // Counts through the elements in row-major order, and the result has one dimension whatever the
  // dataset's shape.
  return read_selected<T>(count, {count},
                          detail::RowMajorSelection::range(stored_shape(), first, count));
}

template <typename T>
std::expected<DatasetArray<T>, kel_geometry::ErrorReport> OpenDataset::read_selected(
    std::uint64_t elements, std::vector<std::uint64_t> memory_shape,
    const detail::RowMajorSelection& selection) const {
  // The checks run from the type through the dataset's limit and the memory to the import's
  // allowance. The allowance comes last because it is spent when asked: a read refused earlier
  // takes nothing from it, but one that fails afterwards does not give its bytes back.
  const detail::DatasetDescription& described = stored_->description;
  const std::string named = in_file(path_, *file_->reader_);
  const auto format = detail::element_format(described.type);
  if (!format) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} holds {}, which this reader does not convert", named,
                            detail::type_text(described.type))));
  }
  // Counts the wider of the two types, so 8-byte integers read as single bytes still count 8 each,
  // and 4-byte floats read as doubles count 8 as well.
  const std::uint64_t element_bytes = std::max<std::uint64_t>(sizeof(T), format->bytes);
  const Hdf5ReadLimits& limits = file_->read_limits();
  // Divides so that a huge count cannot overflow. Once it passes, `elements * element_bytes` is at
  // most `dataset_bytes`, which the products below rely on.
  if (elements > limits.dataset_bytes / element_bytes) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} of {} elements exceeds the reader's limit of {} bytes",
                            named, elements, limits.dataset_bytes)));
  }
  // The elements as the import holds them until they are uploaded, and the decoding of the
  // chunks they come from.
  const std::uint64_t decoding =
      stored_->pipeline ? detail::chunk_decoding_bytes(*stored_->pipeline, file_->file_bytes_) : 0;
  // An overflow in the product or the sum gives none, which `memory_holds` refuses. With 10
  // million doubles and 2 held copies, 160 million bytes plus the decoding are asked for.
  if (!memory_holds(kel_helper::checked_mul(elements * element_bytes, limits.held_copies)
                        .and_then([&](std::uint64_t held) {
                          return kel_helper::checked_add(held, decoding);
                        }),
                    limits)) {
    return std::unexpected(refusal(std::string(kNotEnoughMemory)));
  }
  // Charges the elements once, without the held copies or the decoding, which count only against
  // memory.
  if (!file_->take_read_bytes(elements * element_bytes)) {
    return std::unexpected(refusal(fmt::format(
        "The arrays of this import from {} exceed the reader's limit of {} bytes together",
        file_->reader_->file_name(), limits.import_bytes)));
  }

  // Every element is written by the read, so none is set first.
  DatasetArray<T> array;
  array.shape = std::move(memory_shape);
  array.elements.resize(static_cast<std::size_t>(elements));
  // An empty read ends here, with its shape set, before any chunk is looked up.
  if (elements == 0) return array;

  // The output is exactly as long as the selection, in elements of `T`. The bytes come from this
  // process's own descriptor, bounded by the size taken at opening; the reader process only tells
  // where chunks lie.
  auto read = read_stored(*stored_, *file_->reader_,
                          detail::StoredBytes::file(file_->file_.get(), file_->file_bytes_),
                          stored_shape(), path_, selection, *format, detail::target_of<T>(),
                          std::as_writable_bytes(std::span(array.elements)));
  if (!read) return std::unexpected(std::move(read.error()));
  return array;
}

// The templates are defined in this file, so other files can use only the types instantiated here.
// A new type also needs a `detail::target_of` and must fit the 8 bytes `read_stored` keeps for the
// fill value.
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
  // Checks the declared type only. The stored type is looked at when elements are read, and the
  // caller picks the type they are converted to.
  return open_typed(array, file, "resqml2:IntegerHdf5Array");
}

std::expected<OpenDataset, kel_geometry::ErrorReport> open_double_hdf5_array(const Hdf5Array& array,
                                                                             const Hdf5File& file) {
  return open_typed(array, file, "resqml2:DoubleHdf5Array");
}

std::expected<DatasetArray<std::int64_t>, kel_geometry::ErrorReport> read_integer_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file) {
  // The dataset lives only for this call and is closed in the reader process on return, whether or
  // not the read succeeds; the array returned owns its elements.
  auto dataset = open_integer_hdf5_array(array, file);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return dataset->read<std::int64_t>();
}

std::expected<DatasetArray<double>, kel_geometry::ErrorReport> read_double_hdf5_array(
    const Hdf5Array& array, const Hdf5File& file) {
  auto dataset = open_double_hdf5_array(array, file);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  // The stored elements need not be doubles: whatever `element_format` accepts is converted, and
  // anything else is refused by the read.
  return dataset->read<double>();
}

}  // namespace kel_parsers::resqml
