// What every kind of reader program and the importing process agree on: where a reader finds its
// descriptors, the fork server's start requests and replies, and the framing of the messages
// between an import and its reader. Each kind adds its own requests and replies on top
// (hdf5/reader/reader_protocol.hpp, say), framed the same way.
//
// A reader program is started once, as the fork server of an importing process, with its end of a
// socket pair at kSocketDescriptor and a memory file at kStartedPidDescriptor, which it maps and
// closes before it greets: it then holds no other descriptor but the standard ones. For each file
// it is sent a StartReader with the reader's end of a socket pair of its own and `handed`
// descriptors more (the file a reader reads, say) as SCM_RIGHTS. It starts the reader as a child
// of the importing process and replies with a ReaderStarted. The kernel writes the reader's pid
// into the memory file's first four bytes (CLONE_PARENT_SETTID) before the reader runs, so that
// the import knows of every reader, also one whose server ended before it replied, with the reader
// or without; no reader keeps the mapping. The reader finds its socket at kSocketDescriptor and
// the descriptors handed to it at kFirstHandedDescriptor and after, and no descriptor besides
// these and the standard ones.
//
// Each message between an import and its reader is a Head (its kind and the bytes of its body) and
// a body of plain structs, counts before what they count. The reader is untrusted: the import takes
// every count, length and address it sends through a BodyReader and checks it before using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kel_parsers::reader_process {

inline constexpr int kSocketDescriptor = 3;
// The fork server's only; it is closed before the server starts a reader.
inline constexpr int kStartedPidDescriptor = 4;
inline constexpr int kFirstHandedDescriptor = 4;
// The most descriptors a start request may hand to a reader besides its socket.
inline constexpr std::uint32_t kMostHandedDescriptors = 8;

struct Head {
  std::uint32_t kind = 0;
  std::uint32_t body_bytes = 0;
};

// A request to the fork server, sent with the reader's socket and `handed` descriptors more in one
// SCM_RIGHTS message.
struct StartReader {
  std::uint64_t memory_bytes = 0;       // the most address space the reader may take
  std::uint64_t processor_seconds = 0;  // the most processor time it may take; 0: no limit
  std::uint32_t handed = 0;             // descriptors handed besides the socket
  std::uint32_t reserved = 0;
};
// The fork server's reply: the reader's pid, or the errno of the start that failed.
struct ReaderStarted {
  std::int32_t pid = 0;
  std::int32_t error = 0;
};

// What tells one kind of reader from another, on both sides.
struct ReaderNames {
  // The program's file name ("kel-hdf5-reader"); it lies beside the program that imports. Each
  // reader takes it as its process name.
  std::string_view program;
  // The process name the fork server takes ("kel-hdf5-forks"), so that a process named `program`
  // is a reader.
  std::string_view fork_server;
  // What texts call it ("HDF5 reader": "the HDF5 reader could not start for x.h5: ...").
  std::string_view label;
  // The first message of the fork server, once it is set up, and of each reader, once it is
  // confined, before either reads a request: a program that sends anything else, or ends first,
  // is no reader that could start.
  Head greeting;
  // The article before `label` where a text names a reader of this kind ("an HDF5 reader").
  std::string_view article = "a";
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

}  // namespace kel_parsers::reader_process
