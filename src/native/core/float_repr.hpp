// repr() of a float as the interpreter writes it, without the interpreter.
#pragma once

#include <cstddef>
#include <string>

namespace velmora {

// Appends repr(value): the fewest digits that read back as the same double;
// fixed notation with at least one digit after the point ("21000.0", "0.0001"),
// or exponent notation with a signed exponent of at least two digits ("1e+16",
// "1.5e-05") where fixed notation would need more than 16 digits before the
// point or more than 3 zeros after it; "inf", "-inf", "nan".
void append_float_repr(std::string& out, double value);

// The most repr() of a float takes ("-1.2345678901234567e-308", "-0.00012345678901234567").
inline constexpr std::size_t kFloatReprRoom = 32;

// Writes repr(value) at `p`, which has kFloatReprRoom bytes; returns the end.
char* write_float_repr(char* p, double value);

}  // namespace velmora
