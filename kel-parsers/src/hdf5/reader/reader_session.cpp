// Datasets described with the library's property and type queries; no chunk's data is read, and
// a compact dataset's data only once its stored size is known to be what its shape needs.
#include "reader_session.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "chunk_lookup.hpp"
#include "descriptor_driver.hpp"
#include "library_error.hpp"
#include "type_facts.hpp"

namespace kel_parsers::resqml::hdf5_reader {
namespace {

// Answers requests about one HDF5 file. open_file must succeed first, since open_dataset refuses
// without file_. open_dataset describes a dataset, keeps it open in datasets_ and gives its index
// there as the handle that close_dataset and locate_chunks take. A failure goes through failed(),
// which puts the library's error text in place of the answer. The assertions here tie the
// protocol's constants to the library's, so layouts can be cast, and filter ids, flags and
// undefined addresses passed on, without translation.
static_assert(static_cast<int>(Layout::compact) == H5D_COMPACT);
static_assert(static_cast<int>(Layout::contiguous) == H5D_CONTIGUOUS);
static_assert(static_cast<int>(Layout::chunked) == H5D_CHUNKED);
static_assert(filter_id::deflate == H5Z_FILTER_DEFLATE &&
              filter_id::shuffle == H5Z_FILTER_SHUFFLE &&
              filter_id::fletcher32 == H5Z_FILTER_FLETCHER32 &&
              filter_id::szip == H5Z_FILTER_SZIP && filter_id::nbit == H5Z_FILTER_NBIT &&
              filter_id::scale_offset == H5Z_FILTER_SCALEOFFSET);
static_assert(kOptionalFilter == H5Z_FLAG_OPTIONAL);
static_assert(kEdgeChunksUnfiltered == H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS);
static_assert(kMostRank == H5S_MAX_RANK && kMostFilters == H5Z_MAX_NFILTERS);
static_assert(kNoAddress == HADDR_UNDEF);

// An identifier closed by its own close function.
class Owned {
 public:
  // A negative id may be wrapped too: callers wrap a call's result first and test get()
  // afterwards, and the destructor closes nothing for it.
  Owned(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (id_ >= 0) close_(id_);
  }
  [[nodiscard]] hid_t get() const { return id_; }
  // Leaves -1 behind, so the destructor does nothing and closing falls to whoever took the
  // identifier.
  [[nodiscard]] hid_t release() { return std::exchange(id_, -1); }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// Clears whatever the body already holds, so an error reply carries only its text, cut to
// kMostTextBytes.
Reply failed(std::string_view fallback, BodyWriter& out) {
  out.clear();
  std::string text = library_error(fallback);
  if (text.size() > kMostTextBytes) text.resize(kMostTextBytes);
  out.put_text(text);
  return Reply::library_error;
}

// Any attempt to follow a link into another file ends the traversal.
herr_t refuse_external_link(const char*, const char*, const char*, const char*, unsigned*, hid_t,
                            void*) {
  return -1;
}

// Bounds the sizes used for buffers here; a size above zero also lets the compact check in
// open_dataset divide by it.
bool describable(const TypeFacts& facts) {
  return facts.type_class != TypeClass::other && facts.size > 0 && facts.size <= kMostElementBytes;
}

// The value chunks never written read as, where the library gives them one: a fill value of the
// writer's, and a fill time that is not "never". Elsewhere they read as zeros.
bool add_fill_value(hid_t creation, hid_t stored, const TypeFacts& facts, DatasetHead& head,
                    std::vector<std::byte>& fill) {
  H5D_fill_time_t time{};
  H5D_fill_value_t status{};
  if (H5Pget_fill_time(creation, &time) < 0 || H5Pfill_value_defined(creation, &status) < 0) {
    return false;
  }
  // Success with `fill` empty and fill_bytes untouched is how "no fill value" is told, as opposed
  // to a failed query.
  if (time == H5D_FILL_TIME_NEVER || status != H5D_FILL_VALUE_USER_DEFINED) return true;
  if (!describable(facts)) return true;
  fill.resize(static_cast<std::size_t>(facts.size));
  // Asked for in the stored type, so the value takes facts.size bytes. That holds for an
  // enumeration too, whose size is its base type's.
  if (H5Pget_fill_value(creation, stored, fill.data()) < 0) return false;
  head.fill_bytes = static_cast<std::uint32_t>(fill.size());
  return true;
}

// Appends, for each filter in pipeline order, its head, its parameters and its name; the head's
// two counts tell where the next filter begins.
bool add_filters(hid_t creation, DatasetHead& head, BodyWriter& filters) {
  const int count = H5Pget_nfilters(creation);
  if (count < 0 || static_cast<std::uint32_t>(count) > kMostFilters) return false;
  head.filter_count = static_cast<std::uint32_t>(count);
  for (int n = 0; n < count; ++n) {
    unsigned flags = 0;
    // Goes in as the room in `parameters` and comes back as the number the filter has, which can
    // be larger; hence the std::min below before the array is read.
    std::size_t parameter_count = kMostFilterParameters;
    std::array<unsigned, kMostFilterParameters> parameters{};
    std::array<char, kMostFilterNameBytes + 1> name{};
    unsigned config = 0;
    const H5Z_filter_t id =
        H5Pget_filter2(creation, static_cast<unsigned>(n), &flags, &parameter_count,
                       parameters.data(), name.size(), name.data(), &config);
    if (id < 0) return false;
    FilterHead filter;
    filter.id = id;
    filter.flags = flags;
    filter.parameter_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(parameter_count, kMostFilterParameters));
    const std::string_view named(name.data());
    filter.name_bytes = static_cast<std::uint32_t>(named.size());
    filters.put(filter);
    filters.put_all(std::span<const std::uint32_t>(parameters.data(), filter.parameter_count));
    filters.put_text(named);
  }
  return true;
}

}  // namespace

ReaderSession::~ReaderSession() {
  // Datasets go before the file they belong to; slots already closed hold -1 and are skipped.
  for (const hid_t dataset : datasets_) {
    if (dataset >= 0) H5Dclose(dataset);
  }
  if (file_ >= 0) H5Fclose(file_);
}

Reply ReaderSession::open_file(BodyWriter& out) {
  // A repeated request keeps the file already open. A failed open leaves file_ negative, so a
  // later request tries again.
  if (file_ >= 0) return Reply::done;
  const Owned access(descriptor_file_access(), &H5Pclose);
  if (access.get() < 0) return failed("unable to set up the file driver", out);
  // The name is only the library's: the driver reads the descriptor it was given.
  file_ = H5Fopen("kel-hdf5-reader input", H5F_ACC_RDONLY, access.get());
  if (file_ < 0) return failed("unable to open file", out);
  return Reply::done;
}

Reply ReaderSession::open_dataset(std::string_view path, BodyWriter& out) {
  if (file_ < 0) return failed("no file is open", out);
  const std::string name(path);
  // Dataset access properties include the link access ones, and so the external-link callback.
  const Owned access(lookup_dataset_access(), &H5Pclose);
  if (access.get() < 0 || H5Pset_elink_cb(access.get(), &refuse_external_link, nullptr) < 0) {
    return failed("unable to create link access properties", out);
  }
  // Owned until the very end, so each early return below closes the dataset and leaves no slot in
  // datasets_.
  Owned dataset(H5Dopen2(file_, name.c_str(), access.get()), &H5Dclose);
  if (dataset.get() < 0) return failed("unable to open dataset", out);

  const Owned creation(H5Dget_create_plist(dataset.get()), &H5Pclose);
  if (creation.get() < 0) return failed("unable to get creation properties", out);
  if (H5Pget_external_count(creation.get()) != 0) return Reply::external_storage;
  const H5D_layout_t layout = H5Pget_layout(creation.get());
  if (layout == H5D_VIRTUAL) return Reply::virtual_layout;
  // Also catches the library's negative error value, so the cast to Layout below only meets the
  // three asserted values.
  if (layout != H5D_COMPACT && layout != H5D_CONTIGUOUS && layout != H5D_CHUNKED) {
    return failed("unable to get the dataset's layout", out);
  }

  DatasetHead head;
  head.layout = static_cast<Layout>(layout);
  const Owned stored(H5Dget_type(dataset.get()), &H5Tclose);
  if (stored.get() < 0) return failed("unable to get dataset type", out);
  head.type = facts_of(stored.get());

  const Owned space(H5Dget_space(dataset.get()), &H5Sclose);
  if (space.get() < 0) return failed("unable to get dataspace", out);
  const int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0) return failed("unable to get dataspace rank", out);
  head.rank = static_cast<std::uint32_t>(rank);
  std::array<hsize_t, H5S_MAX_RANK> dims{};
  if (rank > 0 && H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) < 0) {
    return failed("unable to get dataspace dimensions", out);
  }
  // Not derivable from the dimensions alone: a scalar and a null dataspace both have rank 0, but
  // the first has one element and the second none. A 3 by 4 dataset gives 12.
  const hssize_t count = H5Sget_simple_extent_npoints(space.get());
  if (count < 0) return failed("unable to get dataspace size", out);
  head.element_count = static_cast<std::uint64_t>(count);

  // Gathered apart because the head goes first in the reply yet is complete only at the end. The
  // order is dimensions, chunk dimensions if chunked, filters, fill value, compact data.
  BodyWriter tail;
  tail.put_all(std::span<const hsize_t>(dims.data(), head.rank));
  if (layout == H5D_CHUNKED) {
    std::array<hsize_t, H5S_MAX_RANK> chunk{};
    // The chunk's rank must equal the dataspace's, as head.rank is the only count sent for both
    // lists. A failed call returns a negative number and is refused here as well.
    if (H5Pget_chunk(creation.get(), H5S_MAX_RANK, chunk.data()) != rank) {
      return failed("unable to get chunk dimensions", out);
    }
    tail.put_all(std::span<const hsize_t>(chunk.data(), head.rank));
    unsigned options = 0;
    if (H5Pget_chunk_opts(creation.get(), &options) < 0) {
      return failed("unable to get chunk options", out);
    }
    head.chunk_options = options;
  }
  if (!add_filters(creation.get(), head, tail)) return failed("unable to get filter", out);
  std::vector<std::byte> fill;
  if (!add_fill_value(creation.get(), stored.get(), head.type, head, fill)) {
    return failed("unable to get the fill value", out);
  }
  tail.put_all(std::span<const std::byte>(fill));

  if (layout == H5D_CONTIGUOUS) {
    // Storage not yet allocated gives HADDR_UNDEF, the same value as kNoAddress.
    head.data_address = H5Dget_offset(dataset.get());
    head.data_bytes = H5Dget_storage_size(dataset.get());
  } else if (layout == H5D_COMPACT) {
    // The library copies a compact dataset by the size its layout gives, which must be what the
    // shape needs before anything is copied.
    head.data_bytes = H5Dget_storage_size(dataset.get());
    // Dividing avoids a product that wraps: with 8-byte elements, a count of 2^61 + 1 would
    // multiply to 8 and match a stored size of 8. When the check fails the reply still succeeds,
    // with data_bytes set but no data attached.
    if (describable(head.type) && head.element_count <= kMostCompactBytes / head.type.size &&
        head.data_bytes == head.element_count * head.type.size) {
      std::vector<std::byte> data(static_cast<std::size_t>(head.data_bytes));
      // With no elements there is nothing to read, and the library isn't called.
      if (!data.empty() &&
          H5Dread(dataset.get(), stored.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()) < 0) {
        return failed("unable to read dataset", out);
      }
      head.compact_bytes = static_cast<std::uint32_t>(data.size());
      tail.put_all(std::span<const std::byte>(data));
    }
  }

  // The index the next push_back fills, so the first dataset gets 0. Slots are never removed, so a
  // handle is never given out twice.
  head.handle = datasets_.size();
  datasets_.push_back(dataset.release());
  out.clear();
  out.put(head);
  out.put_all(tail.bytes());
  return Reply::done;
}

void ReaderSession::close_dataset(std::uint64_t handle) {
  // Unknown and already closed handles are ignored. The slot stays, set to -1, so that the other
  // handles keep their meaning.
  if (handle < datasets_.size() && datasets_[handle] >= 0) {
    H5Dclose(datasets_[handle]);
    datasets_[handle] = -1;
  }
}

// Negative for a handle never given out as well as for a closed one, so callers need a single
// test.
hid_t ReaderSession::dataset(std::uint64_t handle) const {
  return handle < datasets_.size() ? datasets_[handle] : -1;
}

// `offsets` must hold query.count runs of query.rank values, with the rank at most H5S_MAX_RANK.
// Locations are written in the order asked; a count of zero gives an empty body.
Reply ReaderSession::locate_chunks(const ChunkQuery& query, std::span<const std::uint64_t> offsets,
                                   BodyWriter& out) {
  const hid_t set = dataset(query.handle);
  if (set < 0) return failed("no such dataset", out);
  // The library gives chunk addresses from where the file's data starts.
  const std::uint64_t base = opened_file_base_address();
  out.clear();
  for (std::uint32_t n = 0; n < query.count; ++n) {
    // With rank 3, the chunk at n = 2 takes the values at 6, 7 and 8.
    const std::span<const std::uint64_t> offset = offsets.subspan(n * query.rank, query.rank);
    std::array<hsize_t, H5S_MAX_RANK> coordinates{};
    std::copy(offset.begin(), offset.end(), coordinates.begin());
    const auto location = locate_chunk(set, coordinates.data(), base);
    // One chunk that can't be located fails the whole request: failed() drops the locations
    // already written.
    if (!location) return failed("unable to get chunk information", out);
    out.put(*location);
  }
  return Reply::done;
}

}  // namespace kel_parsers::resqml::hdf5_reader
