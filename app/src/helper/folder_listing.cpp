// Listing the profile folder.
#include "quenby/folder_listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "kel_parsers/lib/io_error.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace quenby {
namespace {

WorkflowError os_error(const std::error_code& code) {
  return WorkflowError{kel_parsers::display_text(kel_parsers::IoError{code.value()})};
}

}  // namespace

WorkflowResult<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  std::error_code code;
  std::filesystem::directory_iterator entries(folder, code);
  if (code) return std::unexpected(os_error(code));

  std::vector<FolderEntry> listed;
  // A failed step leaves the iterator at the end with `code` set.
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(code)) {
    const std::string name = entries->path().filename().native();
    if (!kel_parsers::is_valid_utf8(name)) {
      return std::unexpected(WorkflowError{
          fmt::format("File name is not valid UTF-8: {}", kel_parsers::utf8_lossy(name))});
    }
    std::error_code type_code;
    // An entry whose type cannot be read (a dangling link) is taken as a file.
    listed.push_back({name, entries->is_directory(type_code)});
  }
  if (code) return std::unexpected(os_error(code));
  std::ranges::sort(listed, {}, &FolderEntry::name);
  return listed;
}

}  // namespace quenby
