// The "#" header of an Isatis export: collecting its lines from the file and parsing them into
// header items.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/isatis/buffered_reader.hpp"
#include "kel_parsers/isatis/header_records.hpp"

namespace kel_parsers::isatis {

// Appended to the header text before parsing: every item ends by looking at the byte after its
// trailing whitespace, and the mark guarantees there is one. It reads as one Comment item.
inline constexpr std::string_view header_end_mark = "#..";

// The leading lines of the input whose first byte is "#", line feeds included. Afterwards the
// reader stands at the first byte of the first other line (or at the end of the input).
[[nodiscard]] std::expected<std::string, kel_geometry::ErrorReport> read_header_text(
    BufferedReader& reader);

struct ParsedHeaderItems {
  std::vector<IsatisHeaderItem> items;
  // What the parse left unread.
  std::string_view rest;
};

// The items of `text` (the header text followed by header_end_mark), in header order. Parsing
// ends at the first text that is not an item. None when the first item cannot be read, when a
// quoted text or a saving location runs to the end of the text, when a number's exponent has no
// digits, or when a text value is not valid UTF-8.
[[nodiscard]] std::optional<ParsedHeaderItems> parse_header_items(std::string_view text);

}  // namespace kel_parsers::isatis
