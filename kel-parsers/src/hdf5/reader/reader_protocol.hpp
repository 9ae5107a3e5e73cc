// The messages between an import and its HDF5 reader process (kel-hdf5-reader), which parses one
// file's metadata and never hands out bulk data but compact datasets' few bytes: the import reads
// every chunk and every contiguous array from its own descriptor of the same file.
//
// Messages are framed as every reader's are (reader_process/protocol.hpp). Requests and replies
// alternate: each request but close_dataset gets exactly one reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reader_process/protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {

using reader_process::BodyReader;
using reader_process::BodyWriter;
using reader_process::Head;
using reader_process::kSocketDescriptor;
using reader_process::Plain;

// The program's file name; it lies beside the program that imports.
inline constexpr std::string_view kProgramName = "kel-hdf5-reader";
// The process name the fork server takes, so that a process named kProgramName is a reader.
inline constexpr std::string_view kForkServerName = "kel-hdf5-forks";

// The one descriptor handed to each reader: the HDF5 file, open for reading.
inline constexpr int kFileDescriptor = reader_process::kFirstHandedDescriptor;
inline constexpr std::uint32_t kHandedDescriptors = 1;
// One above the highest descriptor a reader holds.
inline constexpr int kFirstFreeDescriptor = kFileDescriptor + kHandedDescriptors;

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

// The first message of the fork server, once the library is set up, and of each reader, once it
// is confined, before either reads a request.
inline constexpr Head kGreeting{0x3548514b, 3};  // "KQH5", the protocol's version

inline constexpr reader_process::ReaderNames kReaderNames{kProgramName, kForkServerName,
                                                          "HDF5 reader", kGreeting, "an"};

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

}  // namespace kel_parsers::resqml::hdf5_reader
