// Content types of package parts: "mime;version=M.m;type=obj_X" for Energistics parts.
#include "kel_parsers/resqml/content_type.hpp"

#include <vector>

#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/resqml/scalar_text.hpp"

namespace kel_parsers::resqml {
namespace {

constexpr std::string_view kUnknownMimeFormat = "Unknown mime format";
// The parameter names with their equals signs, dropped unread: "version=" and "type=".
constexpr std::size_t kVersionPrefixLength = 8;
constexpr std::size_t kTypePrefixLength = 5;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Drops a parameter name of `length` bytes; a piece too short to hold it, or a cut that
// would split a character, makes the content type malformed.
std::optional<std::string_view> drop_prefix(std::string_view piece, std::size_t length) {
  if (piece.size() < length) return std::nullopt;
  if (length < piece.size() && is_utf8_continuation(piece[length])) return std::nullopt;
  return piece.substr(length);
}

std::unexpected<XmlReadError> unknown_format() {
  return std::unexpected(XmlReadError{std::string(kUnknownMimeFormat)});
}

}  // namespace

std::expected<ContentType, XmlReadError> parse_content_type(std::string_view text) {
  const auto pieces = split(text, ';');
  ContentType content_type;
  content_type.mime = std::string(pieces[0]);
  // Energistics common parts (the HDF5 proxy among them) stay bare mimes: no object of theirs is
  // read, so their parameters, however written, cannot fail the package.
  if (pieces[0] != kResqmlMime) return content_type;

  if (pieces.size() < 2) return unknown_format();
  const auto version = drop_prefix(pieces[1], kVersionPrefixLength);
  if (!version) return unknown_format();
  if (pieces.size() < 3) return unknown_format();
  const auto object_type = drop_prefix(pieces[2], kTypePrefixLength);
  if (!object_type) return unknown_format();

  const auto numbers = split(*version, '.');
  auto major = parse_u8(numbers[0]);
  if (!major) return std::unexpected(major.error());
  if (numbers.size() < 2) return unknown_format();
  auto minor = parse_u8(numbers[1]);
  if (!minor) return std::unexpected(minor.error());

  content_type.resqml_major_version = *major;
  content_type.resqml_minor_version = *minor;
  content_type.object_type = std::string(*object_type);
  return content_type;
}

}  // namespace kel_parsers::resqml
