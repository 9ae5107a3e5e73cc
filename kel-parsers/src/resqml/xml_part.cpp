// XML text handling shared by all part readers.
#include "xml_part.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "kel_parsers/lib/utf8.hpp"
#include "read_errors.hpp"

namespace kel_parsers::resqml::detail {
namespace {

// No parse_escapes (each value kind resolves references itself), no parse_doctype (a
// document type declaration is skipped, its entities never defined), no attribute white
// space conversion (attribute values stay as written). parse_fragment keeps text that
// stands before the root element so that it can be reported.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_eol | pugi::parse_trim_pcdata | pugi::parse_fragment;

bool is_xml_char(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

std::optional<std::uint32_t> character_reference(std::string_view digits) {
  unsigned base = 10;
  if (!digits.empty() && digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (const char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    code = code * base + digit;
    if (code > 0x10FFFF) return std::nullopt;
  }
  if (!is_xml_char(code)) return std::nullopt;
  return code;
}

// Offset just past the tag that closes the root element (its end tag, or its own start tag when
// it is empty), found lexically: comments, CDATA sections, processing instructions, declarations
// and quoted attribute values are passed over whole. Nothing when the part ends first or is
// malformed before that point; the parser then reports the fault.
std::optional<std::size_t> root_element_end(std::string_view text) {
  const auto skip_past = [&](std::size_t from, std::string_view terminator) {
    const auto found = text.find(terminator, from);
    return found == std::string_view::npos ? found : found + terminator.size();
  };
  std::size_t depth = 0;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at = skip_past(at + 4, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      at = skip_past(at + 9, "]]>");
      continue;
    }
    if (rest.starts_with("<?")) {
      at = skip_past(at + 2, "?>");
      continue;
    }
    // A start tag, an end tag or a declaration ends at the first ">" outside quotes and, for a
    // document type declaration, outside its internal subset.
    const bool declaration = rest.starts_with("<!");
    char quote = 0;
    int brackets = 0;
    std::size_t end = at + 1;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (declaration && c == '[') {
        ++brackets;
      } else if (declaration && c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        break;
      }
    }
    if (end >= text.size()) return std::nullopt;
    if (declaration) {
      at = end + 1;
      continue;
    }
    if (rest.starts_with("</")) {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) return end + 1;
    } else if (text[end - 1] == '/') {
      if (depth == 0) return end + 1;
    } else {
      ++depth;
    }
    at = end + 1;
  }
  return std::nullopt;
}

constexpr std::size_t kLongestQuotedReference = 40;

XmlReadError bad_reference(std::string_view reference) {
  if (reference.size() > kLongestQuotedReference) return {"malformed XML: unrecognised reference"};
  return {fmt::format("malformed XML: unrecognised reference `{}`", reference)};
}

}  // namespace

std::expected<pugi::xml_node, XmlReadError> load_part(pugi::xml_document& document,
                                                      std::string_view part) {
  // Whatever follows the root element is not part of the record: writers that pad a part, or
  // leave text behind it, must not fail the package.
  if (const auto end = root_element_end(part)) part = part.substr(0, *end);
  if (const auto error = utf8_error(part)) {
    return std::unexpected(
        XmlReadError{fmt::format("malformed XML: invalid UTF-8 at byte {}", error->valid_up_to)});
  }
  const auto result =
      document.load_buffer(part.data(), part.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) {
    const auto offset = static_cast<std::size_t>(result.offset);
    if (result.status == pugi::status_end_element_mismatch && offset + 1 >= part.size()) {
      return std::unexpected(unexpected_eof());
    }
    return std::unexpected(
        XmlReadError{fmt::format("malformed XML at byte {}: {}", offset, result.description())});
  }
  for (auto node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element) return node;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      return std::unexpected(expecting_start());
    }
  }
  return std::unexpected(unexpected_eof());
}

std::string_view local_name(std::string_view qualified_name) {
  const auto colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

std::expected<std::string, XmlReadError> resolve_references(std::string_view raw) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kPredefined{
      {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}}};
  std::string text;
  text.reserve(raw.size());
  std::size_t at = 0;
  while (at < raw.size()) {
    const auto ampersand = raw.find('&', at);
    if (ampersand == std::string_view::npos) {
      text.append(raw.substr(at));
      break;
    }
    text.append(raw.substr(at, ampersand - at));
    const auto semicolon = raw.find(';', ampersand);
    if (semicolon == std::string_view::npos) {
      return std::unexpected(XmlReadError{"malformed XML: unterminated reference"});
    }
    const auto name = raw.substr(ampersand + 1, semicolon - ampersand - 1);
    bool known = false;
    if (!name.empty() && name[0] == '#') {
      const auto code = character_reference(name.substr(1));
      if (code) {
        append_utf8(text, *code);
        known = true;
      }
    } else {
      for (const auto& [entity, character] : kPredefined) {
        if (name == entity) {
          text.push_back(character);
          known = true;
          break;
        }
      }
    }
    if (!known)
      return std::unexpected(bad_reference(raw.substr(ampersand, semicolon - ampersand + 1)));
    at = semicolon + 1;
  }
  return text;
}

}  // namespace kel_parsers::resqml::detail
