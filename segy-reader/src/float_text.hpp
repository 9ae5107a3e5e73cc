// Float texts in the forms the reader's messages and debug texts use.
#pragma once

#include <string>

namespace segy::detail {

// Shortest text that reads back to the same float, never in exponent form ("3000000000",
// "1234.7", "NaN", "inf").
std::string display_float(float value);

// Debug form of a double: shortest round trip, always with a decimal point or an exponent
// ("1.0", "2.5", "1e20", "1e-7").
std::string debug_double(double value);

}  // namespace segy::detail
