// Loading one package part as XML with the fixed text handling of the part readers.
#pragma once

#include <expected>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml::detail {

// Parses `part` into `document` and returns its root element. White space around text is
// trimmed and white-space-only text dropped; references are left unresolved, so each value
// kind decides whether its text resolves them (see resolve_references). No document type
// declaration is processed and no external entity is ever loaded.
[[nodiscard]] std::expected<pugi::xml_node, XmlReadError> load_part(pugi::xml_document& document,
                                                                    std::string_view part);

// The qualified name without its prefix: everything after the first ":".
[[nodiscard]] std::string_view local_name(std::string_view qualified_name);

// Replaces the five predefined entity references and character references; any other
// reference, or a character reference to a character XML does not allow, is an error.
[[nodiscard]] std::expected<std::string, XmlReadError> resolve_references(std::string_view raw);

}  // namespace kel_parsers::resqml::detail
