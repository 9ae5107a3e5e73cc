// The content type of a package part as the "[Content_Types].xml" entries give it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml {

inline constexpr std::string_view kResqmlMime = "application/x-resqml+xml";

struct ContentType {
  std::optional<std::uint8_t> resqml_major_version;
  std::optional<std::uint8_t> resqml_minor_version;
  std::optional<std::string> object_type;
  std::string mime;

  bool operator==(const ContentType&) const = default;
};

// "mime;version=M.m;type=obj_X": for the RESQML mime all four fields are set, for any other mime
// only `mime` (the text before the first ";"), whatever follows it.
[[nodiscard]] std::expected<ContentType, XmlReadError> parse_content_type(std::string_view text);

}  // namespace kel_parsers::resqml
