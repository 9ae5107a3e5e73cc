// The text files of /proc and of the control-group file systems.
#include "system_text.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <utility>

namespace kel_parsers::system_text {

// Reads a small text file whole and picks figures out of its text. A line's value can be found
// with field and then passed to leading_number or number, which trim it before parsing. The views
// returned by trimmed and field point into the text passed in, so the string from read must
// outlive them.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) + 1 - first);
}

namespace {

// The number at the start of `text` and where it ends.
std::optional<std::pair<std::uint64_t, const char*>> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  // from_chars takes no sign for an unsigned type and reports overflow, so "-1" and anything above
  // 2^64 - 1 give no number.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return std::pair{value, end};
}

}  // namespace

std::optional<std::uint64_t> leading_number(std::string_view text) {
  const auto parsed = parse_number(trimmed(text));
  if (!parsed) return std::nullopt;
  return parsed->first;
}

std::optional<std::uint64_t> number(std::string_view text) {
  text = trimmed(text);
  const auto parsed = parse_number(text);
  // The parse must end where the trimmed text ends: "12 kB" is refused here, while leading_number
  // gives 12.
  if (!parsed || parsed->second != text.data() + text.size()) return std::nullopt;
  return parsed->first;
}

std::optional<std::string_view> field(std::string_view text, std::string_view name,
                                      char separator) {
  std::optional<std::string_view> found;
  for_each_line(text, [&](std::string_view line) {
    // The length test keeps the separator's index in range, and the separator test rejects longer
    // names that merely begin with this one. A line that ends right after the separator gives an
    // empty view, not nullopt.
    if (!found && line.size() > name.size() && line.starts_with(name) &&
        line[name.size()] == separator) {
      found = line.substr(name.size() + 1);
    }
  });
  return found;
}

}  // namespace kel_parsers::system_text
