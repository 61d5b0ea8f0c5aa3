/*
 * Checks how 80-bit extended values become text, both from a long double and from the ten bytes
 * such a value is stored in. Both tests walk a table and compare whole strings. The first repeats
 * its table under several numeric locales, so it changes process-wide state and has to put it
 * back.
 */
#include "formats/form_float.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace qpl::test {
namespace {

// The form is chosen after rounding: 999999999999999.5 becomes 1E15, while 1e14 stays plain. For
// the values near 4.315E18 the tails after fifteen digits are 4988, 4980 and 4000; the first two
// round up although below 5000, so rounding in one step, as printf does, would fail them.
TEST(FormFloatText, WritesTheExactValueToFifteenDigits) {
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {2540.0L, "2540"},
      {100000000000000.0L, "100000000000000"},
      {1e15L, "1E15"},
      {1e-6L, "1E-6"},
      {-1e-6L, "-1E-6"},
      {0.00001L, "0.00001"},
      {static_cast<long double>(0.1), "0.1"},
      {-0.1L, "-0.1"},
      {123456789012345678.0L, "1.23456789012346E17"},
      {std::ldexp(1.0L, -22), "2.38418579101563E-7"},
      {4315030748731354988.0L, "4.31503074873136E18"},
      {4315030748731354980.0L, "4.31503074873136E18"},
      {4315030748731354000.0L, "4.31503074873135E18"},
      {999999999999999.5L, "1E15"},
      {0.125L, "0.125"},
      {std::numeric_limits<long double>::denorm_min(), "3.64519953188247E-4951"},
      {std::numeric_limits<long double>::max(), "1.18973149535723E4932"},
      {std::numeric_limits<long double>::infinity(), "+Inf"},
      {-std::numeric_limits<long double>::infinity(), "-Inf"},
      {std::numeric_limits<long double>::quiet_NaN(), "Nan"},
  };
  // The text is the same whatever the locale's decimal point (a comma in de_DE
  // and fr_FR): the user's locale is in force once Qt has started.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    if (!std::setlocale(LC_NUMERIC, locale)) continue;  // not generated here
    for (const Case& c : cases)
      EXPECT_EQ(FormFloatText(c.value), c.text) << static_cast<double>(c.value) << " in " << locale;
  }
  // The saved name is a copy because a later setlocale may overwrite the string it returned.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FormExtendedText, ReadsTheTenStoredBytes) {
  // In "one" the mantissa is 0x8000000000000000, whose top bit is the explicit integer bit, and
  // the exponent word 0x3FFF equals the bias, giving 1 * 2^0. The literals contain zero bytes,
  // hence the explicit length 10.
  struct Case {
    const char* name;
    std::string bytes;  // mantissa (8, little-endian), then sign and exponent (2)
    const char* text;
  } cases[] = {
      {"one", std::string("\0\0\0\0\0\0\0\x80\xFF\x3F", 10), "1"},
      {"minus two", std::string("\0\0\0\0\0\0\0\x80\x00\xC0", 10), "-2"},
      {"zero", std::string(10, '\0'), "0"},
      {"infinity", std::string("\0\0\0\0\0\0\0\x80\xFF\x7F", 10), "+Inf"},
      {"minus infinity", std::string("\0\0\0\0\0\0\0\x80\xFF\xFF", 10), "-Inf"},
      {"a NaN", std::string("\0\0\0\0\0\0\0\xC0\xFF\x7F", 10), "Nan"},
      {"no integer bit (an unnormal)", std::string("\0\0\0\0\0\0\0\x40\xFF\x3F", 10), "Nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormExtendedText(c.bytes), c.text) << c.name;
}

}  // namespace
}  // namespace qpl::test
