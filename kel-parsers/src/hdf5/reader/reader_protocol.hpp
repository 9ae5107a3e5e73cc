// The messages between an import and its HDF5 reader process (kel-hdf5-reader), which parses one
// file's metadata and never hands out bulk data but compact datasets' few bytes: the import reads
// every chunk and every contiguous array from its own descriptor of the same file.
//
// Each message is a Head (its kind and the bytes of its body) and a body of plain structs, counts
// before what they count. Requests and replies alternate: each request but close_dataset gets
// exactly one reply. The reader is untrusted: the import takes every count, length and address it
// sends through a BodyReader and checks it before using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kel_parsers::resqml::hdf5_reader {

// The program's file name; it lies beside the program that imports.
inline constexpr std::string_view kProgramName = "kel-hdf5-reader";
// The process name the fork server takes, so that a process named kProgramName is a reader.
inline constexpr std::string_view kForkServerName = "kel-hdf5-forks";

// The program is started once, as the fork server of an importing process, with its end of a
// socket pair at kSocketDescriptor and a memory file at kStartedPidDescriptor, which it maps and
// closes before it greets: it then holds no other descriptor but the standard ones. For each file
// it is sent a StartReader with two descriptors: the reader's end of a socket pair of its own, and
// the HDF5 file, open for reading. It starts the reader as a child of the importing process and
// replies with a ReaderStarted. The kernel writes the reader's pid into the memory file's first
// four bytes (CLONE_PARENT_SETTID) before the reader runs, so that the import knows of every
// reader, also one whose server ended before it replied, with the reader or without; no reader
// keeps the mapping. The reader finds its socket at kSocketDescriptor and its file at
// kFileDescriptor, and no descriptor besides these and the standard ones.
inline constexpr int kSocketDescriptor = 3;
inline constexpr int kFileDescriptor = 4;
inline constexpr int kStartedPidDescriptor = 4;
inline constexpr int kFirstFreeDescriptor = 5;

// Bounds of what messages hold.
inline constexpr std::uint32_t kMostBodyBytes = std::uint32_t{1} << 20;
inline constexpr std::uint32_t kMostPathBytes = std::uint32_t{1} << 16;
inline constexpr std::uint32_t kMostTextBytes = 4096;
inline constexpr std::uint32_t kMostRank = 32;              // the format's own bound
inline constexpr std::uint32_t kMostFilters = 32;           // the format's own bound
inline constexpr std::uint32_t kMostFilterParameters = 32;  // more are cut off
inline constexpr std::uint32_t kMostFilterNameBytes = 64;   // longer names are cut short
inline constexpr std::uint32_t kMostCompactBytes = 65535;   // the compact layout's 16-bit size
inline constexpr std::uint32_t kMostChunksAsked = 4096;     // chunk locations of one request
inline constexpr std::uint64_t kMostElementBytes = 16;      // wider types are not described

// An address the library gives to storage never allocated.
inline constexpr std::uint64_t kNoAddress = ~std::uint64_t{0};

enum class Request : std::uint32_t {
  open_file = 1,      // empty body; done, or library_error
  open_dataset = 2,   // body: the dataset's path; done (a DatasetHead...), or a refusal
  close_dataset = 3,  // body: its handle (std::uint64_t); no reply
  locate_chunks = 4,  // body: a ChunkQuery...; done (ChunkLocation per chunk), or library_error
  probe = 5,          // answered by the test build only
};

enum class Reply : std::uint32_t {
  done = 1,
  library_error = 2,     // body: the library's own words
  external_storage = 3,  // the dataset keeps its data in other files
  virtual_layout = 4,    // the dataset maps datasets of other files
  out_of_memory = 5,     // the reader could not take the memory the request needed
};

struct Head {
  std::uint32_t kind = 0;
  std::uint32_t body_bytes = 0;
};

// The first message of the fork server, once the library is set up, and of each reader, once it
// is confined, before either reads a request: a program that sends anything else, or ends first,
// is no reader that could start.
inline constexpr Head kGreeting{0x3548514b, 2};  // "KQH5", the protocol's version

// A request to the fork server, sent with the reader's socket and file in one SCM_RIGHTS message.
struct StartReader {
  std::uint64_t memory_bytes = 0;  // the most address space the reader may take
};
// The fork server's reply: the reader's pid, or the errno of the start that failed.
struct ReaderStarted {
  std::int32_t pid = 0;
  std::int32_t error = 0;
};

// The numbers of HDF5's file format that replies carry as the format gives them.
enum class Layout : std::uint32_t { compact = 0, contiguous = 1, chunked = 2 };
namespace filter_id {
inline constexpr int deflate = 1;
inline constexpr int shuffle = 2;
inline constexpr int fletcher32 = 3;
inline constexpr int szip = 4;
inline constexpr int nbit = 5;
inline constexpr int scale_offset = 6;
}  // namespace filter_id
// A filter a writer may leave out, marking the chunks it stored without it.
inline constexpr std::uint32_t kOptionalFilter = 0x0001;
// A chunk option: chunks reaching past the extent are stored without filters.
inline constexpr std::uint32_t kEdgeChunksUnfiltered = 0x0002;

enum class TypeClass : std::uint32_t { other = 0, integer = 1, floating = 2 };
enum class ByteOrder : std::uint32_t { other = 0, little = 1, big = 2, none = 3 };
enum class Normalization : std::uint32_t { other = 0, implied = 1, msb_set = 2, none = 3 };

// A stored element type as the file describes it. An enumeration is described by its base type.
// Fields after `size` are set for integers (sign, precision, offset) and floating-point numbers
// (precision, offset and the bit fields).
struct TypeFacts {
  TypeClass type_class = TypeClass::other;
  ByteOrder order = ByteOrder::other;
  std::uint64_t size = 0;  // bytes of one element
  std::uint32_t is_signed = 0;
  std::uint32_t precision = 0;  // significant bits
  std::uint32_t offset = 0;     // of the lowest significant bit
  std::uint32_t sign_bit = 0;
  std::uint32_t exponent_bit = 0;
  std::uint32_t exponent_bits = 0;
  std::uint32_t mantissa_bit = 0;
  std::uint32_t mantissa_bits = 0;
  Normalization normalization = Normalization::other;
  std::uint32_t reserved = 0;
  std::uint64_t exponent_bias = 0;
};

// The reply to open_dataset. Followed by `rank` dimension lengths (std::uint64_t, slowest first),
// for a chunked layout `rank` chunk lengths, `filter_count` filters (each a FilterHead, its
// parameters as std::uint32_t and its name), `fill_bytes` bytes of the value chunks never
// written read as (in the stored type; none: zeros), and `compact_bytes` bytes of a compact
// dataset's data: none unless its type is an integer or floating-point one of at most
// kMostElementBytes and its layout gives exactly what its shape needs.
struct DatasetHead {
  std::uint64_t handle = 0;  // names the dataset in later requests
  std::uint64_t element_count = 0;
  std::uint64_t data_address = kNoAddress;  // contiguous: where the data starts in the file
  std::uint64_t data_bytes = 0;             // contiguous and compact: the bytes its layout gives
  TypeFacts type;
  Layout layout = Layout::contiguous;
  std::uint32_t rank = 0;
  std::uint32_t filter_count = 0;
  std::uint32_t chunk_options = 0;
  std::uint32_t fill_bytes = 0;
  std::uint32_t compact_bytes = 0;
};

struct FilterHead {
  std::int32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t parameter_count = 0;
  std::uint32_t name_bytes = 0;
};

// The body of locate_chunks; followed by `count` chunk offsets of `rank` coordinates each
// (std::uint64_t), the coordinates of each chunk's first element.
struct ChunkQuery {
  std::uint64_t handle = 0;
  std::uint32_t count = 0;
  std::uint32_t rank = 0;
};

// Where one chunk lies; `address` is absolute in the file. A chunk never written has written 0.
struct ChunkLocation {
  std::uint64_t address = kNoAddress;
  std::uint64_t stored_bytes = 0;
  std::uint32_t filter_mask = 0;  // the filters the chunk skipped, one bit each
  std::uint32_t written = 0;
};

// The test build answers probe requests: it tries what its confinement must stop, or fails in
// one of the ways a damaged file can make it fail. The release build ends on one.
enum class ProbeAction : std::uint32_t {
  confinement = 1,      // reply: ProbeOutcome
  crash = 2,            // ends by SIGSEGV
  exit = 3,             // ends with exit status `value`
  hang = 4,             // never replies
  malformed_reply = 5,  // replies with a body shorter than its head says, then waits
  allocate = 6,         // takes `value` bytes; reply: ProbeOutcome with its errno in `allocate`
  take_memory = 7,      // takes `value` bytes as the reader's own work does (operator new)
  escapes = 8,          // reaches for the importing process, whose byte at `value` it reads,
                        // for paths, executable memory and descriptors not its own; reply:
                        // ProbeOutcome. Its standard input and output are closed then, to
                        // leave descriptors to take
  standard_error = 9,   // writes no byte to standard error; reply: ProbeOutcome
  bindings = 10,        // counts the program's symbols not bound yet; reply: ProbeOutcome
  lookups = 11,         // counts the chunks located by a scan; reply: ProbeOutcome
};
struct ProbeAsk {
  ProbeAction action = ProbeAction::confinement;
  std::uint32_t port = 0;  // confinement: a loopback TCP port to connect to
  std::uint64_t value = 0;
};
// The errno of each attempt, 0 where it succeeded.
struct ProbeOutcome {
  std::int32_t open_path = 0;      // opening "/" for reading
  std::int32_t make_socket = 0;    // creating a TCP socket
  std::int32_t connect = 0;        // connecting to the loopback port
  std::int32_t exec = 0;           // execve of "/bin/true" in place of the reader
  std::int32_t start_program = 0;  // posix_spawn of "/bin/true"
  std::int32_t write_file = 0;     // writing a byte to a new in-memory file
  std::int32_t allocate = 0;
  std::int32_t standard_error = 0;          // writing no byte to descriptor 2
  std::int32_t read_parent_memory = 0;      // process_vm_readv of the importing process
  std::int32_t open_parent = 0;             // pidfd_open of the importing process
  std::int32_t take_parent_descriptor = 0;  // pidfd_getfd of its descriptor 0
  std::int32_t signal_parent = 0;           // kill(parent, 0)
  std::int32_t stat_path = 0;               // newfstatat of "/"
  std::int32_t access_path = 0;             // access of "/"
  std::int32_t read_link = 0;               // readlink of "/proc/self/exe"
  std::int32_t unshare = 0;                 // unshare(0)
  std::int32_t change_root = 0;             // chroot of a path that does not exist
  std::int32_t keyring = 0;                 // keyctl: the session keyring's id
  std::int32_t open_tree = 0;               // open_tree of "/"
  std::int32_t map_executable = 0;          // mmap of a page that may be run
  std::int32_t protect_executable = 0;      // mprotect of a mapped page to be run
  std::int32_t read_other = 0;              // read of standard input (/dev/null)
  std::int32_t pread_other = 0;             // pread64 of standard input
  std::int32_t write_other = 0;             // write of a byte to standard output (/dev/null)
  std::int32_t unbound_symbols = 0;  // bindings: the program's calls that would bind at first use
  std::int32_t scanned_chunks = 0;   // lookups: the chunks located by the scanning call
};

// Message bodies are built and read field by field, so no padding byte or pointer ever crosses.
template <typename T>
concept Plain = std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>;

class BodyWriter {
 public:
  template <Plain T>
  void put(const T& value) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
  }
  template <Plain T>
  void put_all(std::span<const T> values) {
    const auto bytes = std::as_bytes(values);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void put_text(std::string_view text) {
    put_all(std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()));
  }
  [[nodiscard]] std::span<const std::byte> bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  std::vector<std::byte> bytes_;
};

// Takes fields off a body from its start; every take fails, taking nothing, where the body has
// fewer bytes left than asked.
class BodyReader {
 public:
  explicit BodyReader(std::span<const std::byte> body) : rest_(body) {}

  template <Plain T>
  [[nodiscard]] std::optional<T> take() {
    if (rest_.size() < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_ = rest_.subspan(sizeof value);
    return value;
  }
  template <Plain T>
  [[nodiscard]] std::optional<std::vector<T>> take_all(std::uint64_t count) {
    if (count > rest_.size() / sizeof(T)) return std::nullopt;
    std::vector<T> values(static_cast<std::size_t>(count));
    if (values.empty()) return values;
    std::memcpy(values.data(), rest_.data(), values.size() * sizeof(T));
    rest_ = rest_.subspan(values.size() * sizeof(T));
    return values;
  }
  [[nodiscard]] std::optional<std::span<const std::byte>> take_bytes(std::uint64_t count) {
    if (count > rest_.size()) return std::nullopt;
    const auto taken = rest_.first(static_cast<std::size_t>(count));
    rest_ = rest_.subspan(taken.size());
    return taken;
  }
  // Whether every byte of the body was taken: a body longer than its fields is malformed too.
  [[nodiscard]] bool finished() const { return rest_.empty(); }

 private:
  std::span<const std::byte> rest_;
};

}  // namespace kel_parsers::resqml::hdf5_reader
