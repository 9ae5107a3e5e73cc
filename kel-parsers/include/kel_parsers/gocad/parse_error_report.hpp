// Turning a stopped parse into the ParserError the GOCAD readers return.
#pragma once

#include "kel_parsers/gocad/lexer.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers::gocad {

// A rejected record (kind Fail) shows its line and the next: InvalidSyntax
// "Parser failed at/after line/Position `<lines>`", at most 100 bytes of them. Any other
// failure is InvalidSyntax "Parser with message <kind>"; a want of input is IncompleteFile.
ParserError report_parse_error(const ParseStop& stop);

}  // namespace kel_parsers::gocad
