// Blocking reads and writes: the reader waits for nothing but its import, and the import ends it
// where it waits too long.
#include "import_channel.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/child/socket_io.hpp"
#include "reader_process/exchange.hpp"

namespace kel_parsers::gis_reader {
namespace {

using reader_process::Head;
using reader_process::kSocketDescriptor;
namespace child = reader_process::child;
namespace exit_status = reader_process::child::exit_status;

[[noreturn]] void lost() {
  _exit(exit_status::kLostSocket);
}

// Reads the head, taking the descriptors that came with its first byte.
Head receive_head(std::vector<Descriptor>& descriptors) {
  Head head{};
  // Room for one descriptor more than an answer may bring, to tell one with too many.
  alignas(cmsghdr) std::array<char, CMSG_SPACE((kMostFilesGiven + 1) * sizeof(int))> control{};
  const auto bytes = std::as_writable_bytes(std::span{&head, 1});
  const child::Receipt receipt = child::receive_with_descriptors(
      bytes, control, MSG_CMSG_CLOEXEC,
      [&](int descriptor) { descriptors.emplace_back(descriptor); });
  if (receipt.bytes <= 0) lost();
  if (receipt.cut_short || descriptors.size() > kMostFilesGiven) end_malformed_request();
  const auto got = static_cast<std::size_t>(receipt.bytes);
  if (got < bytes.size() && !child::read_exact(bytes.data() + got, bytes.size() - got)) lost();
  return head;
}

}  // namespace

void end_malformed_request() {
  _exit(exit_status::kMalformedRequest);
}

void send_to_import(FromReader kind, std::string_view body) {
  if (body.size() > kMostBodyBytes) end_malformed_request();
  const Head head{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(body.size())};
  if (!child::write_all(&head, sizeof head) || !child::write_all(body.data(), body.size())) {
    lost();
  }
}

void send_to_import(FromReader kind, const google::protobuf::MessageLite& body) {
  std::string bytes;
  if (!body.SerializeToString(&bytes)) end_malformed_request();
  send_to_import(kind, bytes);
}

void send_to_import(FromReader kind) {
  const Head head{static_cast<std::uint32_t>(kind), 0};
  if (!child::write_all(&head, sizeof head)) lost();
}

std::string receive_from_import(ToReader kind, std::vector<Descriptor>& descriptors) {
  const Head head = receive_head(descriptors);
  if (head.kind != static_cast<std::uint32_t>(kind) || head.body_bytes > kMostBodyBytes) {
    end_malformed_request();
  }
  std::string body(head.body_bytes, '\0');
  if (!child::read_exact(body.data(), body.size())) lost();
  return body;
}

}  // namespace kel_parsers::gis_reader
