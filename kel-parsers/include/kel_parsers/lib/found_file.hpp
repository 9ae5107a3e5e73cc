// Files the program found in a folder, as opposed to the file a user chose.
//
// The file a user picks by name is the user's own choice and is followed wherever it links
// (follow_chosen_file). A file the program finds by itself, such as a profile file that the
// folder scan's masks select, is there because someone who can write to the folder put it there,
// and a project folder is often shared: were its links followed anywhere, a link placed there
// would have the user's account read and upload a file from anywhere the user can read. So a link
// among found files is followed only to a file that lies inside the folder.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/open_folder.hpp"

namespace kel_parsers {

// A found file that is a link to a file outside the folder it was found in; `name` is the link's.
struct LinkOutOfFolder {
  std::string name;
  bool operator==(const LinkOutOfFolder&) const = default;
};
// "invalid file : 'x.shp is a link to a file outside the chosen folder, which is not followed'",
// the form every refused file takes.
std::string display_text(const LinkOutOfFolder& error);
std::string debug_text(const LinkOutOfFolder& error);

// Where a found file is read: the folder that holds it and its name there.
class FoundFile {
 public:
  FoundFile(const OpenFolder& folder, std::string name)
      : folder_(&folder), name_(std::move(name)) {}
  FoundFile(OpenFolder&& folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}

  [[nodiscard]] const OpenFolder& folder() const;
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  // The folder searched, or one below it that a link led to.
  std::variant<const OpenFolder*, OpenFolder> folder_;
  std::string name_;
};

// The entry `name` (one name, no separator) found in `folder`. An entry that is no symbolic link
// is itself, also when it is missing or no file, which the reader then reports. A link is followed
// through every hop to the file it finally leads to, which must lie in `folder` or in a folder
// below it: that folder, opened below `folder` without following any link, is the one that holds
// the file, and its side files. A link to a file elsewhere fails with LinkOutOfFolder; a link that
// leads to nothing with InvalidFile "<folder/name> not found".
[[nodiscard]] std::expected<FoundFile, kel_geometry::ErrorReport> locate_found_file(
    const OpenFolder& folder, const std::string& name);

}  // namespace kel_parsers
