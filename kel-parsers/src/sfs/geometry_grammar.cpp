// Geometry heads, coordinates, separators and index tuples of SFS text.
#include "kel_parsers/sfs/geometry_grammar.hpp"

#include <algorithm>
#include <cstddef>

#include "kel_parsers/lib/float_tokens.hpp"

namespace kel_parsers::sfs {
namespace {

// Turns pieces of SFS text into values without changing the caller's view. Each parser hands back
// either the value with the unread rest, or a stop. An incomplete stop means the text ended before
// the piece was decided, so the caller may retry the same piece from its start with more text; a
// failed stop means that more text cannot help. Heads are read as a type keyword first and then as
// "(" or EMPTY, while coordinate and index tuples share the same layout of numbers with single
// blanks between them.
TokenStop incomplete(std::string_view at, std::size_t needed = 1) {
  return TokenStop{TokenStopKind::incomplete, at, needed};
}

// The needed count is 0 because no further bytes turn this stop into a match.
TokenStop failed(std::string_view at) {
  return TokenStop{TokenStopKind::failed, at, 0};
}

// The start of the text against a whole word: 1 match, 0 the text is a shorter beginning of it,
// -1 no match.
int compare_start(std::string_view text, std::string_view word) {
  // Only the common length is compared: "POL" against "POLYGON" gives 0, "POLYGON(" gives 1, and
  // an empty text gives 0 against any word.
  const std::size_t n = std::min(text.size(), word.size());
  if (text.substr(0, n) != word.substr(0, n)) return -1;
  return text.size() >= word.size() ? 1 : 0;
}

// At most one blank goes; a second one stays at the front of the result.
std::string_view skip_one_blank(std::string_view text) {
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Numbers separated by single blanks, with one optional blank before and after, as coordinates.
template <std::size_t N>
TokenResult<std::array<double, N>> coordinates(std::string_view text) {
  // The stops below carry the whole text, not the place reached, because a tuple is retried from
  // its first number.
  if (text.empty()) return std::unexpected(incomplete(text));
  std::string_view rest = skip_one_blank(text);
  std::array<double, N> values{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) {
      // Running out of text between two numbers is undecided, while any byte other than a blank
      // there is final.
      if (rest.empty()) return std::unexpected(incomplete(text));
      if (rest.front() != ' ') return std::unexpected(failed(text));
      rest.remove_prefix(1);
    }
    auto number = parse_float64(rest);
    if (!number) {
      return std::unexpected(number.error().kind == TokenStopKind::incomplete ? incomplete(text)
                                                                              : failed(text));
    }
    values[i] = number->value;
    rest = number->rest;
  }
  // A number that touches the end of the text may go on in the next bytes: "1 2.5" could become "1
  // 2.57". The tuple therefore counts as read only when a byte follows it, and at the true end of
  // a file the caller has to decide what incomplete means.
  if (rest.empty()) return std::unexpected(incomplete(text));
  return TokenParsed<std::array<double, N>>{skip_one_blank(rest), values};
}

// Same layout as the coordinates, but stricter at the end: a byte must remain after the optional
// trailing blank. "1 2 3 " is incomplete here, whereas coordinates accept a closing blank as the
// last byte.
template <std::size_t N>
TokenResult<std::array<std::uint64_t, N>> indices(std::string_view text) {
  if (text.empty()) return std::unexpected(incomplete(text));
  std::string_view rest = skip_one_blank(text);
  std::array<std::uint64_t, N> values{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) {
      // The index before did not reach the end of the text, so a byte is there.
      if (rest.front() != ' ') return std::unexpected(failed(text));
      rest.remove_prefix(1);
    }
    auto index = parse_unsigned_int(rest);
    if (!index) {
      return std::unexpected(index.error().kind == TokenStopKind::incomplete ? incomplete(text)
                                                                             : failed(text));
    }
    values[i] = index->value;
    rest = index->rest;
  }
  rest = skip_one_blank(rest);
  if (rest.empty()) return std::unexpected(incomplete(text));
  return TokenParsed<std::array<std::uint64_t, N>>{rest, values};
}

}  // namespace

std::string_view skip_blank_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank_text(text[i])) ++i;
  return text.substr(i);
}

// Keywords are tried in table order, and the first one that the text starts with, or is a shorter
// beginning of, decides. The order of the table therefore matters wherever one keyword begins
// another.
TokenResult<GeometryType> parse_geometry_type(std::string_view text) {
  for (const auto& keyword : kGeometryKeywords) {
    const int match = compare_start(text, keyword.text);
    if (match < 0) continue;
    // The stop tells how many bytes of this keyword are missing, so three bytes of a seven-byte
    // keyword ask for four more.
    if (match == 0) return std::unexpected(incomplete(text, keyword.text.size() - text.size()));
    std::string_view rest = text.substr(keyword.text.size());
    // Nothing or a lone "z" after the keyword could still grow into "z ", so the dimension is not
    // decided yet.
    if (rest.empty() || rest == "z") return std::unexpected(incomplete(text));
    // A "z" without a blank behind it stays in the rest, where the head parser finds neither "("
    // nor EMPTY and fails.
    const bool is_3d = rest.starts_with("z ");
    if (is_3d) rest.remove_prefix(2);
    return TokenParsed<GeometryType>{rest, GeometryType{keyword.state, is_3d}};
  }
  return std::unexpected(failed(text));
}

std::expected<TokenParsed<GeometryHead>, HeadStop> parse_geometry_header(std::string_view text,
                                                                         SfsGeometryState enclosing,
                                                                         bool sfsplus) {
  auto type = parse_geometry_type(text);
  // Both kinds of stop get this one message; the geometry run compares against it to recognise
  // text that has no keyword.
  if (!type) return std::unexpected(HeadStop{type.error().kind, kEarlyEndOfBuffer});
  std::string_view rest = type->rest;
  const bool body = !rest.empty() && rest.front() == '(';
  if (body) {
    rest.remove_prefix(1);
  } else {
    // An empty rest, as after a keyword with "z " at the end of the text, compares as 0 and is
    // reported as incomplete.
    const int empty = compare_start(rest, "EMPTY");
    if (empty < 0)
      return std::unexpected(HeadStop{TokenStopKind::failed, kWrongFormatAfterKeyword});
    if (empty == 0) {
      return std::unexpected(HeadStop{TokenStopKind::incomplete, kWrongFormatAfterKeyword});
    }
    rest.remove_prefix(5);
    // NoState tells the caller that there is no body to open; the dimension is still passed on.
    return TokenParsed<GeometryHead>{rest,
                                     GeometryHead{SfsGeometryState::NoState, type->value.is_3d}};
  }
  const SfsGeometryState state = type->value.state;
  // This rule and the one for nets are reached only by heads with a "(", since EMPTY has returned
  // above.
  if (state == SfsGeometryState::Collection && enclosing == SfsGeometryState::Collection) {
    return std::unexpected(HeadStop{TokenStopKind::failed, kCollectionInCollection});
  }
  if (!sfsplus &&
      (state == SfsGeometryState::TriangleNet || state == SfsGeometryState::TetrahedronNet)) {
    return std::unexpected(HeadStop{TokenStopKind::failed, kNetsOnlyInSfsPlus});
  }
  return TokenParsed<GeometryHead>{rest, type->value};
}

TokenResult<kel_geometry::Point> parse_point_2d(std::string_view text) {
  auto values = coordinates<2>(text);
  if (!values) return std::unexpected(values.error());
  return TokenParsed<kel_geometry::Point>{values->rest, {values->value[0], values->value[1], 0.0}};
}

TokenResult<kel_geometry::Point> parse_point_3d(std::string_view text) {
  auto values = coordinates<3>(text);
  if (!values) return std::unexpected(values.error());
  return TokenParsed<kel_geometry::Point>{values->rest,
                                          {values->value[0], values->value[1], values->value[2]}};
}

// Succeeds only when something other than blanks follows the comma. A comma with nothing but
// blanks behind it is incomplete, and the whole separator is read again later.
TokenResult<std::monostate> parse_point_separator(std::string_view text) {
  std::string_view rest = skip_blank_text(text);
  if (rest.empty()) return std::unexpected(incomplete(text));
  if (rest.front() != ',') return std::unexpected(failed(text));
  rest = skip_blank_text(rest.substr(1));
  if (rest.empty()) return std::unexpected(incomplete(text));
  return TokenParsed<std::monostate>{rest, {}};
}

TokenResult<std::array<std::uint64_t, 3>> parse_triangle_indices(std::string_view text) {
  return indices<3>(text);
}

TokenResult<std::array<std::uint64_t, 4>> parse_tetrahedron_indices(std::string_view text) {
  return indices<4>(text);
}

}  // namespace kel_parsers::sfs
