// The processor time a child has taken so far, as the kernel counts it while the child runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kel_parsers::reader_process {

// The user and system time `pid` took so far, in clock ticks; none where it cannot be read (the
// process is gone).
[[nodiscard]] std::optional<std::uint64_t> processor_ticks(pid_t pid);

}  // namespace kel_parsers::reader_process
