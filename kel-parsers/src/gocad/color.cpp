// GOCAD colour values.
#include "kel_parsers/gocad/color.hpp"

#include <fmt/format.h>

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::Color;
using kel_geometry::ErrorReport;

// Reads three numbers separated by blanks, and an optional fourth as alpha. The components are
// kept as written, without scaling or a range check, unlike the hexadecimal form.
ParseResult<Color> numeric_color(std::string_view in) {
  auto r = streaming_float(in);
  if (!r) return std::unexpected(r.error());
  double rgb[3] = {r->value, 0.0, 0.0};
  std::string_view rest = r->rest;
  for (int i = 1; i < 3; ++i) {
    auto blanks = blanks1(rest);
    if (!blanks) return std::unexpected(blanks.error());
    auto number = complete_float(blanks->rest);
    if (!number) return std::unexpected(number.error());
    rgb[i] = number->value;
    rest = number->rest;
  }
  // The alpha is optional; whatever follows that is not a blank and a number leaves it at 1.
  double alpha = 1.0;
  // `rest` moves on only when both the blanks and the number match. For "1 0 0 abc" the alpha
  // stays 1 and " abc" is left over, blank included.
  if (auto blanks = blanks1(rest)) {
    if (auto number = complete_float(blanks->rest)) {
      alpha = number->value;
      rest = number->rest;
    }
  }
  // Color takes alpha first, although the text gives it last.
  return Parsed<Color>{rest, Color{static_cast<float>(alpha), static_cast<float>(rgb[0]),
                                   static_cast<float>(rgb[1]), static_cast<float>(rgb[2])}};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Negative, so that it cannot be mistaken for a digit; hex_color tests for it on both characters
  // of a pair.
  return -1;
}

ParseResult<Color> hex_color(std::string_view in) {
  if (in.empty() || in[0] != '#') return std::unexpected(ParseStop::failed(in, FailureKind::Char));
  std::string_view rest = in.substr(1);
  double rgb[3] = {};
  for (double& component : rgb) {
    if (rest.size() < 2) return std::unexpected(ParseStop::failed(rest, FailureKind::HexDigit));
    const int high = hex_value(rest[0]);
    if (high < 0) return std::unexpected(ParseStop::failed(rest.substr(0, 2), FailureKind::IsA));
    const int low = hex_value(rest[1]);
    // A second character that is no digit still belongs to the pair.
    component = (low < 0 ? high : high * 16 + low) / 255.0;
    rest = rest.substr(2);
  }
  return Parsed<Color>{rest, Color{1.0f, static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                                   static_cast<float>(rgb[2])}};
}

constexpr std::string_view lead_in = "Failed to read the colour value in `parse_color`: ";

std::string outcome_text(const ParseStop& stop) {
  if (stop.is_incomplete()) return "more input needed";
  return fmt::format("fatal {} (input: {})", failure_kind_name(stop.failure),
                     utf8_lossy(stop.input));
}

}  // namespace

std::expected<Color, ErrorReport> parse_color(std::string_view text) {
  auto numeric = numeric_color(text);
  // What the parser left unread is ignored, so text after a complete colour is no error.
  if (numeric) return numeric->value;
  // Only an ordinary failure lets the hexadecimal form have a try. Any other stop, such as
  // incomplete input, is reported at once.
  if (!numeric.error().is_failed()) {
    return std::unexpected(
        ErrorReport::message(std::string(lead_in) + outcome_text(numeric.error())));
  }
  auto hex = hex_color(text);
  if (hex) return hex->value;
  // When both forms fail, the message describes the hexadecimal attempt; the numeric failure is
  // dropped.
  return std::unexpected(ErrorReport::message(fmt::format("{}{} (input: {})", lead_in,
                                                          failure_kind_name(hex.error().failure),
                                                          utf8_lossy(hex.error().input))));
}

std::expected<std::optional<Color>, ErrorReport> find_header_color(
    std::span<const GocadRecord> records) {
  for (const auto& record : records) {
    const auto* map = std::get_if<records::PropertyMap>(&record);
    if (map == nullptr || map->name != "HEADER") continue;
    auto found = map->entries.find("color");
    if (found == map->entries.end()) found = map->entries.find("*solid*color");
    // The first HEADER map decides: without either key the search ends here, and later records are
    // not looked at. "color" takes precedence over "*solid*color".
    if (found == map->entries.end()) return std::nullopt;
    auto color = parse_color(found->second);
    if (!color) return std::unexpected(std::move(color.error()));
    return *color;
  }
  return std::nullopt;
}

}  // namespace kel_parsers::gocad
