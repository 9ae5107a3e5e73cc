// Float texts in the forms the reader's messages and debug texts use.
#pragma once

#include <string>

namespace segy::detail {

// Shortest text that reads back to the same float, never in exponent form ("3000000000",
// "1234.7", "NaN", "inf").
std::string display_float(float value);

}  // namespace segy::detail
