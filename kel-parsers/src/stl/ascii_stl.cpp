// ASCII STL: whitespace-separated keywords and numbers, read token by token.
#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <optional>

#include "kel_parsers/lib/utf8.hpp"
#include "stl_layouts.hpp"

namespace kel_parsers::stl {
namespace {

// How much of an unexpected token an error shows.
constexpr std::size_t shown_token_length = 40;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_inf_literal(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && (text.front() == 'i' || text.front() == 'I');
}

class AsciiReader {
 public:
  explicit AsciiReader(std::string_view text) : text_(text) {}

  std::expected<std::vector<Facet>, StlReadError> read() {
    std::vector<Facet> facets;
    std::optional<std::string_view> token = next();
    if (!token) return std::unexpected(error("the file holds no solid"));
    while (token) {
      if (*token != "solid") return std::unexpected(unexpected_token("solid", *token));
      skip_line();  // the solid's name
      for (;;) {
        token = next();
        if (!token) {
          return std::unexpected(error("the file ends inside a solid, \"endsolid\" is missing"));
        }
        if (*token == "endsolid") break;
        if (*token != "facet") return std::unexpected(unexpected_token("facet", *token));
        auto facet = read_facet();
        if (!facet) return std::unexpected(std::move(facet.error()));
        facets.push_back(*facet);
      }
      skip_line();  // the solid's name repeated
      token = next();
    }
    return facets;
  }

 private:
  // After "facet": normal n n n outer loop (vertex x y z){3} endloop endfacet.
  std::expected<Facet, StlReadError> read_facet() {
    Facet facet;
    if (auto done = expect("normal"); !done) return std::unexpected(std::move(done.error()));
    if (auto done = read_vertex(facet.normal); !done) return std::unexpected(done.error());
    for (const std::string_view keyword : {"outer", "loop"}) {
      if (auto done = expect(keyword); !done) return std::unexpected(std::move(done.error()));
    }
    for (Vertex& corner : facet.corners) {
      if (auto done = expect("vertex"); !done) return std::unexpected(std::move(done.error()));
      if (auto done = read_vertex(corner); !done) return std::unexpected(done.error());
    }
    for (const std::string_view keyword : {"endloop", "endfacet"}) {
      if (auto done = expect(keyword); !done) return std::unexpected(std::move(done.error()));
    }
    return facet;
  }

  std::expected<void, StlReadError> read_vertex(Vertex& vertex) {
    for (float& value : vertex) {
      const std::optional<std::string_view> token = next();
      if (!token) return std::unexpected(error("the file ends inside a facet"));
      auto number = parse_number(*token);
      if (!number) return std::unexpected(std::move(number.error()));
      value = *number;
    }
    return {};
  }

  std::expected<float, StlReadError> parse_number(std::string_view token) const {
    std::string_view digits = token;
    // fast_float takes no leading plus; exporters that print signs write one.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') {
      digits.remove_prefix(1);
    }
    float value = 0.0F;
    const auto [end, failure] =
        fast_float::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool whole = failure == std::errc() && end == digits.data() + digits.size();
    // A finite text too large for 32 bits would become an infinity nobody wrote.
    if (!whole || (std::isinf(value) && !is_inf_literal(digits))) {
      return std::unexpected(
          error(fmt::format("\"{}\" is not a 32-bit floating-point number", shown(token))));
    }
    return value;
  }

  std::expected<void, StlReadError> expect(std::string_view keyword) {
    const std::optional<std::string_view> token = next();
    if (!token) return std::unexpected(error("the file ends inside a facet"));
    if (*token != keyword) return std::unexpected(unexpected_token(keyword, *token));
    return {};
  }

  std::optional<std::string_view> next() {
    while (position_ < text_.size() && is_space(text_[position_])) {
      if (text_[position_] == '\n') ++line_;
      ++position_;
    }
    if (position_ == text_.size()) return std::nullopt;
    const std::size_t start = position_;
    while (position_ < text_.size() && !is_space(text_[position_])) ++position_;
    return text_.substr(start, position_ - start);
  }

  void skip_line() {
    while (position_ < text_.size() && text_[position_] != '\n') ++position_;
  }

  static std::string shown(std::string_view token) {
    return utf8_lossy(token.substr(0, shown_token_length));
  }

  StlReadError unexpected_token(std::string_view wanted, std::string_view found) const {
    return error(fmt::format("expected \"{}\", found \"{}\"", wanted, shown(found)));
  }

  StlReadError error(std::string what) const {
    return StlReadError{StlReadError::Kind::Parse, fmt::format("line {}: {}", line_, what)};
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

std::expected<std::vector<Facet>, StlReadError> read_ascii_facets(std::string_view text) {
  return AsciiReader(text).read();
}

}  // namespace kel_parsers::stl
