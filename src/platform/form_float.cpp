#include "platform/form_float.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qpl {
namespace {

// The first 22 significant decimal digits of mag (> 0, finite), cut off rather
// than rounded, and the decimal exponent of the first one. glibc's printf works
// from the exact binary value and honours the rounding mode, so rounding toward
// zero gives the exact leading digits.
void LeadingDigits(long double mag, std::string& digits, int& exponent) {
  char buf[64];
  const int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  const int n = std::snprintf(buf, sizeof buf, "%.21Le", mag);
  std::fesetround(saved);
  // d.ddddddddddddddddddddde[+-]x, where the point is the locale's and may be a
  // comma or more than one byte: the digits are taken around it.
  const std::string_view text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t e = text.rfind('e');
  digits.clear();
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  exponent = e == std::string_view::npos ? 0 : std::atoi(buf + e + 1);
}

// How many digits the exact decimal expansion of mag has, from its first to its
// last non-zero digit; for 4 <= mag < 2^126 the integer part counts whole.
int SignificantDigits(long double mag, int exponent10) {
  int binary_exponent = 0;
  long double fraction = std::frexp(mag, &binary_exponent);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  binary_exponent -= 64;
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++binary_exponent;
  }
  int count;
  if (binary_exponent < 0) {
    // mantissa * 5^k / 10^k with k = -binary_exponent: an odd multiple of five
    // over 10^k, so exactly k digits after the point, the last one a 5.
    count = exponent10 + (-binary_exponent) + 1;
  } else {
    // An integer: its decimal zeros at the end are the pairs of 2 and 5 factors.
    int fives = 0;
    for (std::uint64_t m = mantissa; m % 5 == 0; m /= 5) ++fives;
    count = exponent10 + 1 - std::min(binary_exponent, fives);
  }
  if (mag >= 4 && mag < std::ldexp(1.0L, 126)) count = std::max(count, exponent10 + 1);
  return count;
}

// Adds one to the last digit; returns true when the carry runs out of the first.
bool Increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

void DropTrailingZeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string FiniteFloatText(long double mag) {
  std::string lead;
  int e10 = 0;
  LeadingDigits(mag, lead, e10);
  const int n = SignificantDigits(mag, e10);

  std::string g;
  if (n <= 21) {
    g = lead.substr(0, static_cast<std::size_t>(n));
  } else {
    // Round to 21 digits, half to even over all that is dropped. With 22 digits
    // the dropped part is the 22nd alone; with more, something non-zero follows it.
    g = lead.substr(0, 21);
    const char next = lead[21];
    bool up = n == 22 ? (next > '5' || (next == '5' && ((g.back() - '0') & 1))) : next >= '5';
    if (up) {
      if (Increment(g)) {
        // One character, not a literal: GCC 12 takes a literal assigned here
        // for an overlapping copy (-Wrestrict), wrongly.
        g.assign(1, '1');
        ++e10;
      } else {
        DropTrailingZeros(g);
      }
    }
  }
  if (g.size() > 15) {
    const std::size_t len = g.size();
    const char d16 = g[15];
    bool up = d16 >= '5';
    if (!up && d16 == '4' && len >= 19 && (g[len - 2] == '8' || g[len - 2] == '9')) {
      up = true;
      for (std::size_t i = 16; i + 2 < len; ++i)
        if (g[i] != '9') up = false;
    }
    g.resize(15);
    if (up && Increment(g)) {
      g.assign(1, '1');
      ++e10;
    }
  }
  DropTrailingZeros(g);

  std::string out;
  if (e10 >= -5 && e10 <= 14) {
    if (e10 >= 0) {
      const auto whole = static_cast<std::size_t>(e10) + 1;
      if (g.size() <= whole) {
        out = g + std::string(whole - g.size(), '0');
      } else {
        out = g.substr(0, whole) + "." + g.substr(whole);
      }
    } else {
      out = "0." + std::string(static_cast<std::size_t>(-e10 - 1), '0') + g;
    }
  } else {
    out = g.substr(0, 1);
    if (g.size() > 1) {
      out += '.';
      out.append(g, 1);
    }
    out += "E";
    if (e10 < 0) out += "-";
    out += std::to_string(e10 < 0 ? -e10 : e10);
  }
  return out;
}

}  // namespace

std::string FormFloatText(long double value) {
  if (std::isnan(value)) return "Nan";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string text = FiniteFloatText(negative ? -value : value);
  if (negative) text.insert(text.begin(), '-');
  return text;
}

// The 80-bit extended value as stored: 64-bit mantissa with its integer bit,
// then the exponent and sign. Encodings that are no number give "Nan".
std::string FormExtendedText(std::string_view bytes) {
  std::uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i)
    mantissa |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
  const unsigned top =
      static_cast<std::uint8_t>(bytes[8]) | (static_cast<std::uint8_t>(bytes[9]) << 8);
  const bool negative = (top & 0x8000) != 0;
  const int exponent = static_cast<int>(top & 0x7FFF);
  const bool integer_bit = (mantissa >> 63) != 0;
  if (exponent == 0x7FFF) {
    if (mantissa == 0x8000000000000000ULL) return negative ? "-Inf" : "+Inf";
    return "Nan";
  }
  if (exponent != 0 && !integer_bit) return "Nan";
  if (mantissa == 0) return "0";
  // Denormals (and pseudo-denormals) scale as exponent 1.
  const int scale = (exponent == 0 ? 1 : exponent) - 16383 - 63;
  std::string text = FiniteFloatText(std::ldexp(static_cast<long double>(mantissa), scale));
  if (negative) text.insert(text.begin(), '-');
  return text;
}

}  // namespace qpl
