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

[[noreturn]] void malformed() {
  _exit(exit_status::kMalformedRequest);
}

// Reads the head, taking the descriptors that came with its first byte.
Head receive_head(std::vector<Descriptor>& descriptors) {
  Head head{};
  auto* at = reinterpret_cast<char*>(&head);
  std::size_t left = sizeof head;
  // Room for one descriptor more than an answer may bring, to tell one with too many.
  alignas(cmsghdr) std::array<char, CMSG_SPACE((kMostFilesGiven + 1) * sizeof(int))> control{};
  iovec part{at, left};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got = -1;
  do {
    got = recvmsg(kSocketDescriptor, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) lost();
  reader_process::for_each_received_descriptor(
      message, [&](int descriptor) { descriptors.emplace_back(descriptor); });
  if ((message.msg_flags & MSG_CTRUNC) != 0 || descriptors.size() > kMostFilesGiven) malformed();
  at += got;
  left -= static_cast<std::size_t>(got);
  if (left > 0 && !child::read_exact(at, left)) lost();
  return head;
}

}  // namespace

void send_to_import(FromReader kind, std::string_view body) {
  if (body.size() > kMostBodyBytes) malformed();
  const Head head{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(body.size())};
  if (!child::write_all(&head, sizeof head) || !child::write_all(body.data(), body.size())) {
    lost();
  }
}

void send_to_import(FromReader kind, const google::protobuf::MessageLite& body) {
  std::string bytes;
  if (!body.SerializeToString(&bytes)) malformed();
  send_to_import(kind, bytes);
}

void send_to_import(FromReader kind) {
  const Head head{static_cast<std::uint32_t>(kind), 0};
  if (!child::write_all(&head, sizeof head)) lost();
}

std::string receive_from_import(ToReader kind, std::vector<Descriptor>& descriptors) {
  const Head head = receive_head(descriptors);
  if (head.kind != static_cast<std::uint32_t>(kind) || head.body_bytes > kMostBodyBytes) {
    malformed();
  }
  std::string body(head.body_bytes, '\0');
  if (!child::read_exact(body.data(), body.size())) lost();
  return body;
}

}  // namespace kel_parsers::gis_reader
