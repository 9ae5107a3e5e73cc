// One level of a folder's entries, sorted by name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kel_parsers/lib/open_folder.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

struct FolderEntry {
  std::string name;  // UTF-8, without the folder part
  bool is_directory = false;
  bool operator==(const FolderEntry&) const = default;
};

// Opens the folder for one scan, which reads every file through this one descriptor; a folder
// that cannot be opened gives the system's error text.
[[nodiscard]] WorkflowResult<kel_parsers::OpenFolder> open_profile_folder(
    const std::filesystem::path& folder);

// Lists `folder` anew (its listing is also what the readers find side files in), sorted by the
// bytes of the name, so results do not depend on the order in which the file system delivers its
// entries. An entry is a directory also when it is a link to one. A folder that cannot be read
// gives the system's error text; an entry whose name is not UTF-8 is reported by name (with
// replacement characters) rather than matched against patterns it cannot be written into.
[[nodiscard]] WorkflowResult<std::vector<FolderEntry>> list_folder(kel_parsers::OpenFolder& folder);

}  // namespace quenby
