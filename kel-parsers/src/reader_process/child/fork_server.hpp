// The fork server: a reader program as the importing process starts it, once, with its library set
// up, starting one reader per file by cloning itself. A clone costs microseconds where a new
// program pays for exec, loading and the library's set-up again, milliseconds of processor time
// for every file a folder import opens; each reader still has a process, a confinement and a file
// of its own, and the server itself never reads a byte of any file.
#pragma once

#include "reader_process/protocol.hpp"

namespace kel_parsers::reader_process::child {

// Greets with the greeting of `names` on kSocketDescriptor and answers start requests there until
// the importing process closes its end, which ends the server. Returns only in a reader just
// started, a child of the importing process named as `names` says, holding its socket at
// kSocketDescriptor and the request's `handed` descriptors from kFirstHandedDescriptor on, and no
// other descriptor but the standard ones: the request that started it. With `ends_after_start`
// (a test build's), the server ends once it has started a reader, before it replies, as one killed
// at that moment would.
[[nodiscard]] StartReader serve_starts(const ReaderNames& names, bool ends_after_start = false);

}  // namespace kel_parsers::reader_process::child
