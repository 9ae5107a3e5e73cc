// Line checking and the readers' default options.
#include "kel_parsers/lib/reader_import_options.hpp"

#include <fmt/format.h>

#include <type_traits>

namespace kel_parsers {

// Supplies the default gate kind and reader options, and writes a gate kind as debugging text by
// testing at compile time which alternative the variant holds.
GateKind default_gate_kind() {
  return gate_kinds::ScaleWithMargin{0.05};
}

std::string debug_text(const GateKind& kind) {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, gate_kinds::AbsoluteScale>) {
          return "AbsoluteScale";
        } else if constexpr (std::is_same_v<K, gate_kinds::ScaleWithMargin>) {
          return fmt::format("ScaleWithMargin {{ margin: {} }}", k.margin);
        } else {
          // Takes every alternative not tested above, so a new one with a margin would be printed
          // under this name unless it gets its own branch.
          return fmt::format("CutoffWithMargin {{ margin: {} }}", k.margin);
        }
      },
      kind);
}

ReaderImportOptions default_reader_options() {
  return ReaderImportOptions{};
}

}  // namespace kel_parsers
