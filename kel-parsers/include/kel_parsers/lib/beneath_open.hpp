// Opening a name below a folder's descriptor without following any symbolic link, so that
// nothing put in place of the name, or of a folder on its way, can lead the open out of the
// folder: the kernel resolves and opens in one step, leaving no gap between a check and the open.
#pragma once

#include <expected>
#include <filesystem>

#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers {

// Opens `relative` below the folder open at `folder`, with open(2)'s `flags` (O_CLOEXEC is
// added). A symbolic link anywhere on the way, the last name included, fails with ELOOP; a name
// that is absolute or climbs with ".." fails with EXDEV; other failures carry open(2)'s errno.
// Uses openat2 where the kernel has it, and open_beneath_by_steps where it has not.
[[nodiscard]] std::expected<Descriptor, int> open_beneath(int folder,
                                                          const std::filesystem::path& relative,
                                                          int flags);

// The same, one name at a time, each opened with O_NOFOLLOW below the one before.
[[nodiscard]] std::expected<Descriptor, int> open_beneath_by_steps(
    int folder, const std::filesystem::path& relative, int flags);

}  // namespace kel_parsers
