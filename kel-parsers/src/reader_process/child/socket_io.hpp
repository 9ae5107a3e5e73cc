// A reader's side of its socket at kSocketDescriptor: whole messages, read and written blocking,
// since a reader has nothing else to wait for.
#pragma once

#include <cstddef>
#include <span>

#include "reader_process/protocol.hpp"

namespace kel_parsers::reader_process::child {

// Reads exactly `size` bytes into `into`; false where the socket ends first.
[[nodiscard]] bool read_exact(void* into, std::size_t size);

// Writes all `size` bytes at `from`; false where the socket ends first.
[[nodiscard]] bool write_all(const void* from, std::size_t size);

// Writes `head` and then `body`; false where the socket ends first.
[[nodiscard]] bool send_head_and_body(const Head& head, std::span<const std::byte> body);

}  // namespace kel_parsers::reader_process::child
