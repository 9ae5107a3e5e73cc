// Tolerant comparison of 64-bit floats for coordinates, grid steps and spacings read from files.
//
// The tolerance is absolute, not relative: files and the server agree on it, so it must not
// change. Every one-sided comparison emits a trace event with target "kel_helper::floats".
#pragma once

namespace kel_helper::floats {

// 10 000 times the 64-bit machine epsilon (625 * 2^-48), deliberately not 1e-12.
inline constexpr double tolerance = 2.220446049250313e-12;

// a >= b within the tolerance: true exactly when (a - b) + tolerance > 0; false for NaN.
bool approx_ge(double a, double b);

// a <= b within the tolerance: approx_ge(b, a).
bool approx_le(double a, double b);

// a and b differ by less than the tolerance; the second test runs only when the first holds.
bool approx_eq(double a, double b);

}  // namespace kel_helper::floats
