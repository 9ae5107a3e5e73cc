// One level of a folder's entries, sorted by name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quenby/workflow_error.hpp"

namespace quenby {

struct FolderEntry {
  std::string name;  // UTF-8, without the folder part
  bool is_directory = false;
  bool operator==(const FolderEntry&) const = default;
};

// Sorted by the bytes of the name, so results do not depend on the order in which the file
// system delivers its entries. A folder that cannot be read gives the system's error text; an
// entry whose name is not UTF-8 is reported by name (with replacement characters) rather than
// matched against patterns it cannot be written into.
[[nodiscard]] WorkflowResult<std::vector<FolderEntry>> list_folder(
    const std::filesystem::path& folder);

}  // namespace quenby
