// The one text form of floats written into attribute values and trace messages.
//
// The shortest decimal text that reads back to the same value, written positionally without
// exponent: 1.0 is "1", 0.5 is "0.5", 1e-7 is "0.0000001"; NaN is "NaN", infinities "inf" and
// "-inf".
#pragma once

#include <string>

namespace kel_helper {

std::string float_text(double value);
std::string float_text(float value);

}  // namespace kel_helper
