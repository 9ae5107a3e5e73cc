// The page's mask description and a folder's file names through the folder scan's patterns. The
// first line is the mask JSON as the page sends it, every further line one file name. Mask texts
// are the user's regular expressions, so any text may come.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quenby/mask_spec.hpp"
#include "quenby/profile_patterns.hpp"

namespace {

// Each name is matched alone only up to this many names: the work grows with names times files.
constexpr std::size_t kNamesMatchedAlone = 8;

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// The profile names as the location files' names give them; a name is read exactly where the
// location pattern matches.
std::vector<std::string> profile_names(const quenby::NamePattern& location,
                                       const std::vector<std::string>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) {
    const auto name = location.named_group(file, quenby::kProfileNameGroup);
    if (name.has_value() != location.matches(file)) __builtin_trap();
    if (name) names.push_back(*name);
  }
  return names;
}

// Which profile's pattern of one kind a file matches first. The patterns are matched all at
// once; the answer must be the one their one-by-one matching in name order gives (checked for
// the first few names).
bool sort_to_kind(const std::vector<std::string>& names, const std::string& prefix,
                  const std::string& suffix, const std::vector<std::string>& files) {
  auto kind = quenby::kind_file_regexes(names, prefix, suffix);
  if (!kind) return false;
  const bool compared = names.size() <= kNamesMatchedAlone;
  std::vector<quenby::KindPatterns> singles;
  for (std::size_t index = 0; compared && index < names.size(); ++index) {
    auto single = quenby::kind_file_regexes({names[index]}, prefix, suffix);
    if (!single) __builtin_trap();
    singles.push_back(std::move(*single));
  }
  for (const auto& file : files) {
    const auto first = kind->first_match(file);
    if (first) (void)kind->profile_name(*first);
    if (!compared) continue;
    std::optional<std::size_t> expected;
    for (std::size_t index = 0; index < singles.size() && !expected; ++index) {
      if (singles[index].first_match(file)) expected = index;
    }
    if (first != expected) __builtin_trap();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t spec_end = std::min(input.find('\n'), input.size());
  const auto mask = quenby::decode_mask(input.substr(0, spec_end));
  if (!mask || !quenby::masks_in_use(*mask)) return 0;
  const auto files = lines_of(input.substr(std::min(spec_end + 1, input.size())));

  const auto location = quenby::location_pattern(mask->location_prefix, mask->location_suffix);
  if (!location) return 0;
  const auto names = profile_names(*location, files);
  const bool sorted = sort_to_kind(names, mask->horizon_prefix, mask->horizon_suffix, files) &&
                      sort_to_kind(names, mask->fault_prefix, mask->fault_suffix, files) &&
                      sort_to_kind(names, mask->misc_prefix, mask->misc_suffix, files);
  if (!sorted) return 0;

  // The page reads the answer as JSON, whatever bytes the names hold.
  const auto answer = quenby::write_mask_result(names, files);
  const auto read = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (!read.is_array() || read.size() != 2) __builtin_trap();
  return 0;
}
