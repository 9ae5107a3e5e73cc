// One read or write after the other until all bytes moved.
#include "socket_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace kel_parsers::reader_process::child {
namespace {

// Moves all `size` bytes at `at` through the socket, one read or write after the other; false
// where the socket ends first.
template <typename Bytes, typename Move>
bool move_all(Bytes* at, std::size_t size, Move move) {
  while (size > 0) {
    const ssize_t moved = move(kSocketDescriptor, at, size);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    at += moved;
    size -= static_cast<std::size_t>(moved);
  }
  return true;
}

}  // namespace

bool read_exact(void* into, std::size_t size) {
  return move_all(static_cast<char*>(into), size, &read);
}

bool write_all(const void* from, std::size_t size) {
  return move_all(static_cast<const char*>(from), size, &write);
}

bool send_head_and_body(const Head& head, std::span<const std::byte> body) {
  return write_all(&head, sizeof head) && write_all(body.data(), body.size());
}

}  // namespace kel_parsers::reader_process::child
