// The first line of a GOCAD object.
#include "kel_parsers/gocad/first_line.hpp"

#include <vector>

#include "kel_helper/float_text.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/gocad/parse_error_report.hpp"

namespace kel_parsers::gocad {

std::expected<std::pair<std::size_t, std::string>, kel_geometry::ErrorReport> refill_buffer(
    ByteSource& source, std::string_view kept) {
  std::string buffer(kept);
  if (kept.size() >= window_limit) return std::pair{std::size_t{0}, std::move(buffer)};
  buffer.resize(window_limit);
  const auto free = std::span(reinterpret_cast<std::byte*>(buffer.data()) + kept.size(),
                              window_limit - kept.size());
  auto got = source.read(free);
  if (!got) return std::unexpected(std::move(got.error()));
  buffer.resize(kept.size() + *got);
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
