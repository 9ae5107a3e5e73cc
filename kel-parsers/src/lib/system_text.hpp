// Reading the small text files through which Linux tells about the process and its limits
// (/proc, the control-group file systems): a missing or unreadable file reads as empty, and a
// figure that is not a plain number as none, so that a strange system leaves the figure out
// rather than stopping the work that asked for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kel_parsers::system_text {

// The whole file; empty where it cannot be read.
std::string read(const std::filesystem::path& path);

std::string_view trimmed(std::string_view text);

// A number at the start of `text`, after blanks, whatever follows it.
std::optional<std::uint64_t> leading_number(std::string_view text);

// `text`, blanks aside, when it is nothing but a number.
std::optional<std::uint64_t> number(std::string_view text);

// The rest of the first line of `text` that starts with `name` and then `separator`.
std::optional<std::string_view> field(std::string_view text, std::string_view name, char separator);

// Calls `visit(line)` for each line of `text`, without its line end.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    visit(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

}  // namespace kel_parsers::system_text
