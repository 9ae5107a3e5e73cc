// The children of this process, for checks that no child a piece of work started outlives it.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace kel_testing {

// The children of every thread of this process, running or ended and not yet reaped, whose
// program name (as the kernel keeps it: the file name, cut to 15 bytes) is `name`. Other children
// (a sanitizer's symbolizer, say) are left alone.
[[nodiscard]] std::vector<pid_t> child_processes_named(std::string_view name);

// The children of every thread of this process that have ended and are not reaped yet, whatever
// their name.
[[nodiscard]] std::vector<pid_t> unreaped_child_processes();

}  // namespace kel_testing
