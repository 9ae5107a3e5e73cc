// The user's line checking of profile section lines against their position line.
//
// It lives with the readers' shared vocabulary because the readers' options record carries it;
// the profile reader resolves it per section line.
#pragma once

#include <string>
#include <variant>

namespace kel_parsers {

namespace gate_kinds {
// Any length is accepted; a longer section line is scaled down to the position line's length.
struct AbsoluteScale {
  bool operator==(const AbsoluteScale&) const = default;
};
// Distances up to (1 + margin) times the length are accepted and the line is scaled to fit.
struct ScaleWithMargin {
  double margin = 0.0;
  bool operator==(const ScaleWithMargin&) const = default;
};
// Distances up to (1 + margin) times the length are accepted; those beyond the length are
// placed at the end of the position line.
struct CutoffWithMargin {
  double margin = 0.0;
  bool operator==(const CutoffWithMargin&) const = default;
};
}  // namespace gate_kinds

using GateKind = std::variant<gate_kinds::AbsoluteScale, gate_kinds::ScaleWithMargin,
                              gate_kinds::CutoffWithMargin>;

// ScaleWithMargin with the margin 0.05.
GateKind default_gate_kind();

// "AbsoluteScale", "ScaleWithMargin { margin: 0.05 }".
std::string debug_text(const GateKind& kind);

}  // namespace kel_parsers
