// repr() of a float as the interpreter writes it, without the interpreter.
#pragma once

#include <string>

namespace velmora {

// Appends repr(value): the fewest digits that read back as the same double;
// fixed notation with at least one digit after the point ("21000.0", "0.0001"),
// or exponent notation with a signed exponent of at least two digits ("1e+16",
// "1.5e-05") where fixed notation would need more than 16 digits before the
// point or more than 3 zeros after it; "inf", "-inf", "nan".
void append_float_repr(std::string& out, double value);

}  // namespace velmora
