// Feeding a run (geometry or property values) the text of its file until it is done.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/sfs/geometry_run.hpp"
#include "kel_parsers/sfs/text_window.hpp"

namespace kel_parsers::sfs {

// `stall_message`: the run asked for more text after the file had ended, which a run never does;
// the message ends the read instead of a loop.
template <typename Run>
std::expected<void, kel_geometry::ErrorReport> run_to_end(TextWindow& window, Run& run,
                                                          std::string_view stall_message) {
  while (true) {
    std::string_view text = window.text();
    auto progress = run.advance(text, window.end_seen());
    window.consume_to(text);
    if (!progress) return std::unexpected(std::move(progress.error()));
    if (*progress == RunProgress::done) return {};
    if (window.end_seen()) {
      return std::unexpected(kel_geometry::ErrorReport::message(std::string(stall_message)));
    }
    if (auto read = window.read_more(); !read) return read;
  }
}

}  // namespace kel_parsers::sfs
