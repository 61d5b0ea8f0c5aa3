#pragma once
// The text of the floating-point values of a form, as the text form writes them
// (docs/form-format.md): at most 15 significant digits from the exact binary
// value, plain from 1E-5 to below 1E15, else with an exponent; no suffix.

#include <string>
#include <string_view>

namespace qpl {

// "0", "-0.1", "1.23456789012346E17", "+Inf", "-Inf", "Nan".
std::string FormFloatText(long double value);

// The value of a stored 80-bit extended (ten bytes, little-endian: the 64-bit
// mantissa with its integer bit, then the sign and exponent). Encodings that are
// no number give "Nan"; denormals scale as exponent 1.
std::string FormExtendedText(std::string_view ten_bytes);

}  // namespace qpl
