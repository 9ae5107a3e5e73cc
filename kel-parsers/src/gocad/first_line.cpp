// The first line of a GOCAD object.
#include "kel_parsers/gocad/first_line.hpp"

#include <cstring>
#include <vector>

#include "kel_helper/float_text.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/gocad/parse_error_report.hpp"

namespace kel_parsers::gocad {

std::expected<std::pair<std::size_t, std::string>, kel_geometry::ErrorReport> refill_buffer(
    ByteSource& source, std::string_view kept) {
  if (kept.size() >= window_limit) return std::pair{std::size_t{0}, std::string(kept)};
  // The source writes straight into the window: zero-filling a whole window first would cost
  // more than most GOCAD files are long.
  std::string buffer;
  std::expected<std::size_t, kel_geometry::ErrorReport> got{0};
  buffer.resize_and_overwrite(window_limit, [&](char* data, std::size_t size) {
    if (!kept.empty()) std::memcpy(data, kept.data(), kept.size());
    got = source.read(
        std::span(reinterpret_cast<std::byte*>(data) + kept.size(), size - kept.size()));
    return kept.size() + got.value_or(0);
  });
  if (!got) return std::unexpected(std::move(got.error()));
  buffer.shrink_to_fit();
  return std::pair{*got, std::move(buffer)};
}

std::expected<std::pair<GocadFileType, std::string>, kel_geometry::ErrorReport> read_first_line(
    ByteSource& source, std::string window) {
  using kel_helper::tracing::Level;
  while (true) {
    const auto line = parse_gocad_type_line(window);
    if (line) {
      kel_helper::tracing::event(Level::info, "kel_parsers::gocad", "Read {} version {}",
                                 name_of(line->value.type),
                                 kel_helper::float_text(line->value.version));
      return std::pair{line->value.type, std::string(line->rest)};
    }
    if (!line.error().is_incomplete()) {
      kel_helper::tracing::event(
          Level::info, "kel_parsers::gocad", "Parsing failed: error={} at {}",
          failure_kind_name(line.error().failure), window.size() - line.error().input.size());
      return std::unexpected(report_from_parser_error(report_parse_error(line.error())));
    }
    if (window.size() >= window_limit) {
      return std::unexpected(report_from_parser_error(report_parse_error(line.error())));
    }
    auto refilled = refill_buffer(source, window);
    if (!refilled) return std::unexpected(std::move(refilled.error()));
    // Nothing more will come: the line stays incomplete.
    if (refilled->first == 0) {
      return std::unexpected(report_from_parser_error(report_parse_error(line.error())));
    }
    window = std::move(refilled->second);
  }
}

}  // namespace kel_parsers::gocad
