// The first line of a GOCAD object.
#include "kel_parsers/gocad/first_line.hpp"

#include <algorithm>
#include <vector>

#include "kel_helper/float_text.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/gocad/parse_error_report.hpp"

namespace kel_parsers::gocad {

std::expected<std::pair<std::size_t, std::string>, kel_geometry::ErrorReport> refill_buffer(
    ByteSource& source, std::string_view kept) {
  if (kept.size() >= window_limit) return std::pair{std::size_t{0}, std::string(kept)};
  // Most GOCAD files are far shorter than a window, and a window-sized allocation for each read
  // costs more than reading them (much more under the sanitizers): the buffer starts small and
  // doubles only while the source fills it.
  constexpr std::size_t first_read = 16'384;
  std::string buffer(kept);
  std::size_t delivered = 0;
  std::size_t wanted = std::min(first_read, window_limit - buffer.size());
  while (wanted > 0) {
    auto got = append_read(source, buffer, wanted);
    if (!got) return std::unexpected(std::move(got.error()));
    delivered += *got;
    if (*got < wanted) break;  // the source has nothing more for now
    wanted = std::min(buffer.size(), window_limit - buffer.size());
  }
  buffer.shrink_to_fit();
  return std::pair{delivered, std::move(buffer)};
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
