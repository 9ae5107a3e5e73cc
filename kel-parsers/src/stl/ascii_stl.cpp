// ASCII STL: whitespace-separated keywords and numbers, read token by token.
#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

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

// Tokens of the text, read through a window that holds the current token and what follows it
// up to the end of the last read; a token may be cut by a read and is joined again.
class AsciiReader {
 public:
  AsciiReader(ByteSource& source, const FacetSink& sink) : source_(source), sink_(sink) {}

  std::expected<void, FacetStop> read() {
    auto token = next();
    if (!token) return std::unexpected(std::move(token.error()));
    if (!*token) return failure(error("the file holds no solid"));
    while (*token) {
      if (**token != "solid") return failure(unexpected_token("solid", **token));
      if (auto skipped = skip_line(); !skipped) return skipped;  // the solid's name
      for (;;) {
        token = next();
        if (!token) return std::unexpected(std::move(token.error()));
        if (!*token) {
          return failure(error("the file ends inside a solid, \"endsolid\" is missing"));
        }
        if (**token == "endsolid") break;
        if (**token != "facet") return failure(unexpected_token("facet", **token));
        auto facet = read_facet();
        if (!facet) return std::unexpected(std::move(facet.error()));
        if (auto taken = sink_(*facet); !taken) {
          return std::unexpected(FacetStop(std::move(taken.error())));
        }
      }
      if (auto skipped = skip_line(); !skipped) return skipped;  // the solid's name repeated
      token = next();
      if (!token) return std::unexpected(std::move(token.error()));
    }
    return {};
  }

 private:
  using Token = std::expected<std::optional<std::string_view>, FacetStop>;

  static std::unexpected<FacetStop> failure(StlReadError error) {
    return std::unexpected(FacetStop(std::move(error)));
  }

  // After "facet": normal n n n outer loop (vertex x y z){3} endloop endfacet.
  std::expected<Facet, FacetStop> read_facet() {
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

  std::expected<void, FacetStop> read_vertex(Vertex& vertex) {
    for (float& value : vertex) {
      auto token = next();
      if (!token) return std::unexpected(std::move(token.error()));
      if (!*token) return failure(error("the file ends inside a facet"));
      auto number = parse_number(**token);
      if (!number) return failure(std::move(number.error()));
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

  std::expected<void, FacetStop> expect(std::string_view keyword) {
    auto token = next();
    if (!token) return std::unexpected(std::move(token.error()));
    if (!*token) return failure(error("the file ends inside a facet"));
    if (**token != keyword) return failure(unexpected_token(keyword, **token));
    return {};
  }

  // Reads more behind the unread text; false at the end of the input.
  std::expected<bool, FacetStop> refill() {
    if (position_ > 0) {
      window_.erase(0, position_);
      position_ = 0;
    }
    auto got = append_read(source_, window_, read_size);
    if (!got) {
      return std::unexpected(FacetStop(StlReadError{StlReadError::Kind::Io, got.error().text()}));
    }
    return *got > 0;
  }

  // The next token, valid until the next call; none at the end of the input.
  Token next() {
    for (;;) {
      while (position_ < window_.size() && is_space(window_[position_])) {
        if (window_[position_] == '\n') ++line_;
        ++position_;
      }
      if (position_ < window_.size()) break;
      auto more = refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return std::nullopt;
    }
    std::size_t end = position_;
    for (;;) {
      while (end < window_.size() && !is_space(window_[end])) ++end;
      if (end < window_.size()) break;
      // Longer than any keyword or number: no STL text, and not to be held whole.
      if (end - position_ > longest_token) {
        return std::unexpected(FacetStop(error(fmt::format(
            "\"{}...\" is longer than {} bytes", shown(window_substr(end)), longest_token))));
      }
      const std::size_t start = position_;
      auto more = refill();
      if (!more) return std::unexpected(std::move(more.error()));
      end -= start;
      if (!*more) break;
    }
    const std::string_view token = window_substr(end);
    position_ = end;
    return token;
  }

  std::string_view window_substr(std::size_t end) const {
    return std::string_view(window_).substr(position_, end - position_);
  }

  // Skips to the end of the line (the line end itself is left to the next token).
  std::expected<void, FacetStop> skip_line() {
    for (;;) {
      const std::size_t end = window_.find('\n', position_);
      if (end != std::string::npos) {
        position_ = end;
        return {};
      }
      position_ = window_.size();
      auto more = refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
    }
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

  static constexpr std::size_t read_size = std::size_t{1} << 16;
  static constexpr std::size_t longest_token = 4096;

  ByteSource& source_;
  const FacetSink& sink_;
  std::string window_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

std::expected<void, FacetStop> stream_ascii_facets(ByteSource& source, const FacetSink& sink) {
  return AsciiReader(source, sink).read();
}

}  // namespace kel_parsers::stl
