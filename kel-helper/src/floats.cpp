// The comparison is evaluated exactly as written so that every peer gets the same answers.
#include "kel_helper/floats.hpp"

#include "kel_helper/float_text.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_helper::floats {

bool approx_ge(double a, double b) {
  const double diff = a - b;
  if (tracing::enabled()) {
    tracing::emit(tracing::Level::trace, "kel_helper::floats",
                  "diff: " + float_text(diff) + ", cmp: " + float_text(tolerance));
  }
  return diff + tolerance > 0.0;
}

bool approx_le(double a, double b) {
  return approx_ge(b, a);
}

bool approx_eq(double a, double b) {
  return approx_ge(a, b) && approx_ge(b, a);
}

}  // namespace kel_helper::floats
