// Finding a profile name that more than one location line claims.
#include "quenby/unique_profile_names.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quenby {
namespace {

// A folder of thousands of profiles under one attribute value would otherwise fill the status
// line with file names; the count says how many there are.
constexpr std::size_t kListedFiles = 10;

struct NameGivers {
  std::size_t times = 0;
  // Indices into the location files, each once, in the files' order.
  std::vector<std::size_t> files;
};

std::string file_name_list(const std::vector<MatchedFile>& location_files,
                           const std::vector<std::size_t>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::size_t file : files) {
    names.push_back(location_files[file].path.filename().string());
  }
  std::ranges::sort(names);
  const bool cut = names.size() > kListedFiles;
  if (cut) names.resize(kListedFiles);
  return fmt::format("{}{}", fmt::join(names, ", "), cut ? ", \u2026" : "");
}

std::string_view remedy(ProfileNameOrigin origin) {
  return origin == ProfileNameOrigin::Attribute
             ? "choose an attribute whose values differ"
             : "choose a location mask that gives each file its own name";
}

}  // namespace

WorkflowResult<void> check_unique_profile_names(const std::vector<MatchedFile>& location_files,
                                                ProfileNameOrigin origin) {
  std::unordered_map<std::string_view, NameGivers> givers;
  std::vector<std::string_view> in_order;
  for (std::size_t file = 0; file < location_files.size(); ++file) {
    for (const auto& name : location_files[file].names) {
      auto [entry, added] = givers.try_emplace(name);
      if (added) in_order.push_back(name);
      NameGivers& given = entry->second;
      ++given.times;
      if (given.files.empty() || given.files.back() != file) given.files.push_back(file);
    }
  }
  for (const std::string_view name : in_order) {
    const NameGivers& given = givers.at(name);
    if (given.times < 2) continue;
    if (given.files.size() == 1) {
      return std::unexpected(WorkflowError{fmt::format(
          "Profile name '{}' is given by {} features of {}; {}", name, given.times,
          location_files[given.files.front()].path.filename().string(), remedy(origin))});
    }
    return std::unexpected(WorkflowError{fmt::format(
        "Profile name '{}' is given by {} location files: {}; {}", name, given.files.size(),
        file_name_list(location_files, given.files), remedy(origin))});
  }
  return {};
}

}  // namespace quenby
