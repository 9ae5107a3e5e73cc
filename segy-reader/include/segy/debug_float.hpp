// The debug form of a double that the reader's debug texts use, for texts built around them.
#pragma once

#include <string>

namespace segy {

// Shortest text that reads back to the same double, always with a decimal point or an exponent:
// "1.0", "2.5", "1000.0", "1e20", "1e-7"; "NaN", "inf", "-inf".
std::string debug_double(double value);

}  // namespace segy
