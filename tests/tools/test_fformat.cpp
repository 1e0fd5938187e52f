// Golden strings written by gfortran 12 for the same descriptor and value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "tools/fformat.h"

using namespace radide::ff;

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();

struct golden {
  const char* descriptor;
  std::string got;
  const char* want;
};

void check(const golden* begin, const golden* end) {
  for (const golden* c = begin; c != end; ++c) EXPECT_EQ(c->got, c->want) << c->descriptor;
}

}  // namespace

// Fixed, exponent and general forms: rounding (ties to even on the exact binary value), the
// leading zero dropped when one character short, asterisks, negative zero, 3-digit exponents
// with an exponent width, the switch of G between fixed and exponent form, NaN and infinities.
TEST(Fformat, RealDescriptorsMatchGfortran) {
  const golden cases[] = {
      {"F8.3", F(1.0, 8, 3), "   1.000"},
      {"F8.3", F(-1234.5678, 8, 3), "********"},
      {"F5.2", F(0.125, 5, 2), " 0.12"},
      {"F5.2", F(0.375, 5, 2), " 0.38"},
      {"F3.0", F(2.5, 3, 0), " 2."},
      {"F3.0", F(3.5, 3, 0), " 4."},
      {"F3.0", F(0.4, 3, 0), " 0."},
      {"F2.0", F(0.4, 2, 0), "0."},
      {"F2.0", F(-0.4, 2, 0), "**"},
      {"F1.0", F(0.0, 1, 0), "*"},
      {"F5.2", F(0.5, 5, 2), " 0.50"},
      {"F4.2", F(0.5, 4, 2), "0.50"},
      {"F4.2", F(-0.5, 4, 2), "-.50"},
      {"F5.2", F(-0.5, 5, 2), "-0.50"},
      {"F4.2", F(1.0, 4, 2), "1.00"},
      {"F4.2", F(-1.0, 4, 2), "****"},
      {"F5.2", F(99.95, 5, 2), "99.95"},
      {"F5.2", F(999.5, 5, 2), "*****"},
      {"F5.2", F(-0.0, 5, 2), "-0.00"},
      {"F4.2", F(-0.0, 4, 2), "-.00"},
      {"F5.2", F(-0.0005, 5, 2), "-0.00"},
      {"F5.2", F(9.9996, 5, 2), "10.00"},
      {"F0.3", F(0.5, 0, 3), ".500"},
      {"F0.3", F(-1234.5678, 0, 3), "-1234.568"},
      {"F0.0", F(0.4, 0, 0), "0."},
      {"F0.0", F(-0.5, 0, 0), "-0."},
      {"F25.16", F(0.1, 25, 16), "       0.1000000000000000"},
      {"F12.6", F(6.02214076e23, 12, 6), "************"},
      {"E12.4", E(1234.5678, 12, 4), "  0.1235E+04"},
      {"E10.3", E(1.0, 10, 3), " 0.100E+01"},
      {"E9.3", E(1.0, 9, 3), "0.100E+01"},
      {"E8.3", E(1.0, 8, 3), ".100E+01"},
      {"E9.3", E(-1.0, 9, 3), "-.100E+01"},
      {"E8.3", E(-1.0, 8, 3), "********"},
      {"E10.3", E(0.0, 10, 3), " 0.000E+00"},
      {"E10.3", E(-0.0, 10, 3), "-0.000E+00"},
      {"E10.3", E(9.9996, 10, 3), " 0.100E+02"},
      {"E10.3", E(0.0999996, 10, 3), " 0.100E+00"},
      {"E10.3", E(1e-5, 10, 3), " 0.100E-04"},
      {"E10.3", E(1e-99, 10, 3), " 0.100E-98"},
      {"E10.3", E(1e-100, 10, 3), " 0.100E-99"},
      {"E13.5E3", E(1e-101, 13, 5, 3), " 0.10000E-100"},
      {"E13.5E3", E(1e-5, 13, 5, 3), " 0.10000E-004"},
      {"E14.6E3", E(1.5e308, 14, 6, 3), " 0.150000E+309"},
      {"E10.4E1", E(1e-5, 10, 4, 1), " 0.1000E-4"},
      {"E10.4E1", E(1e9, 10, 4, 1), "**********"},
      {"E16.8", E(3.141592653589793, 16, 8), "  0.31415927E+01"},
      {"ES12.4", ES(1234.5678, 12, 4), "  1.2346E+03"},
      {"ES10.3", ES(0.0, 10, 3), " 0.000E+00"},
      {"ES10.3", ES(-0.05, 10, 3), "-5.000E-02"},
      {"ES9.3", ES(-1234.5678, 9, 3), "*********"},
      {"ES14.6E3", ES(1e-101, 14, 6, 3), " 1.000000E-101"},
      {"G10.3", G(0.0, 10, 3), "  0.00    "},
      {"G10.3", G(-0.0, 10, 3), " -0.00    "},
      {"G10.3", G(0.5, 10, 3), " 0.500    "},
      {"G10.3", G(0.05, 10, 3), " 0.500E-01"},
      {"G10.3", G(0.0999996, 10, 3), " 0.100    "},
      {"G10.3", G(0.09995, 10, 3), " 0.999E-01"},
      {"G10.3", G(0.1, 10, 3), " 0.100    "},
      {"G10.3", G(9.9996, 10, 3), "  10.0    "},
      {"G10.3", G(99.95, 10, 3), "  100.    "},
      {"G10.3", G(999.4999, 10, 3), "  999.    "},
      {"G10.3", G(999.5, 10, 3), " 0.100E+04"},
      {"G10.3", G(1234.5678, 10, 3), " 0.123E+04"},
      {"G9.2", G(0.995, 9, 2), "  1.0    "},
      {"G9.2", G(99.5, 9, 2), " 0.10E+03"},
      {"G12.5E3", G(123.456, 12, 5, 3), " 123.46     "},
      {"G12.5E3", G(1e-5, 12, 5, 3), "0.10000E-004"},
      {"G6.1", G(0.5, 6, 1), ".5    "},
      {"G6.1", G(-1.0, 6, 1), "******"},
      {"G14.5", G(3.141592653589793, 14, 5), "    3.1416    "},
      {"G15.6", G(1e6, 15, 6), "   0.100000E+07"},
      {"G15.6", G(999999.4, 15, 6), "    999999.    "},
      {"G15.6", G(999999.5, 15, 6), "   0.100000E+07"},
      {"F8.3", F(nan_, 8, 3), "     NaN"},
      {"F8.3", F(inf_, 8, 3), "Infinity"},
      {"F8.3", F(-inf_, 8, 3), "    -Inf"},
      {"F4.2", F(-inf_, 4, 2), "-Inf"},
      {"F3.0", F(-inf_, 3, 0), "***"},
      {"E10.3", E(-inf_, 10, 3), " -Infinity"},
      {"E10.3", E(inf_, 10, 3), "  Infinity"},
      {"G10.3", G(nan_, 10, 3), "       NaN"},
      {"F2.0", F(nan_, 2, 0), "**"},
  };
  check(std::begin(cases), std::end(cases));
}

// Without an exponent width, gfortran leaves out the letter of a 3-digit exponent
// ("0.100-100"), which other readers take for two numbers or none. Here the letter stays and the
// field keeps gfortran's width and blanks: the letter takes a leading blank beyond the one that
// separates the field from the one before, else the leading zero, else the last blank, else
// the last digit. Every field reads back as one number, to half a unit in its last digit.
TEST(Fformat, ThreeDigitExponentsKeepTheirLetterAndReadBack) {
  const double denormal = std::numeric_limits<double>::denorm_min();
  const double largest = std::numeric_limits<double>::max();
  const struct {
    const char* descriptor;
    double v;
    std::string got;
    const char* want;  // gfortran's field in the comment
  } cases[] = {
      {"E12.3", 1e-101, E(1e-101, 12, 3), "  0.100E-100"},  // "   0.100-100"
      {"E10.3", 1e-101, E(1e-101, 10, 3), " .100E-100"},    // " 0.100-100"
      {"E10.3", 1e100, E(1e100, 10, 3), " .100E+101"},      // " 0.100+101"
      {"E10.3", -1e-300, E(-1e-300, 10, 3), "-.100E-299"},  // "-0.100-299"
      {"E9.3", -1e-101, E(-1e-101, 9, 3), "-.10E-100"},     // "-.100-100"
      {"E8.3", 1e-101, E(1e-101, 8, 3), ".10E-100"},        // ".100-100"
      {"E8.3", -1e-101, E(-1e-101, 8, 3), "********"},      // did not fit before either
      // One digit less rounds up to a 2-digit exponent.
      {"E10.5", 9.9996e-101, E(9.9996e-101, 10, 5), "0.1000E-99"},  // ".99996-100"
      // History values and times, restart files, report fields.
      {"E15.6", -0.395912e-136, E(-0.395912e-136, 15, 6), " -0.395912E-136"},
      {"E15.6", -denormal, E(-denormal, 15, 6), " -0.494066E-323"},
      {"E15.6", largest, E(largest, 15, 6), "  0.179769E+309"},
      {"E15.7", -1.5e-200, E(-1.5e-200, 15, 7), " -.1500000E-199"},  // " -0.1500000-199"
      {"E14.9", 1e100, E(1e100, 14, 9), ".10000000E+101"},
      {"E18.10", -2.5e-310, E(-2.5e-310, 18, 10), " -.2500000000E-309"},
      {"E9.4", 1.23456e-150, E(1.23456e-150, 9, 4), ".123E-149"},
      {"ES10.3", 1e-101, ES(1e-101, 10, 3), "1.000E-101"},  // " 1.000-101"
      {"G10.3", 1e-101, G(1e-101, 10, 3), " .100E-100"},
      {"G11.4", -1e120, G(-1e120, 11, 4), "-.1000E+121"},
      {"G14.6", denormal, G(denormal, 14, 6), " 0.494066E-323"},
      {"G14.6", -largest, G(-largest, 14, 6), " -.179769E+309"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.descriptor;
    if (c.got[0] == '*') continue;
    char* end = nullptr;
    const long double read = std::strtold(c.got.c_str(), &end);
    EXPECT_EQ(*end, '\0') << c.descriptor << " " << c.got << ": read up to \"" << end << '"';
    // To half a unit in the last digit, 10^(exponent - decimals) / 2, and with its sign.
    const std::size_t point = c.got.find('.');
    const std::size_t letter = c.got.find('E');
    ASSERT_NE(letter, std::string::npos) << c.got;
    const long double exponent = std::strtol(c.got.c_str() + letter + 1, nullptr, 10);
    const long double unit = std::pow(10.0L, exponent - static_cast<long double>(letter - point - 1));
    EXPECT_LE(std::fabs(read - static_cast<long double>(c.v)), 0.5L * unit * (1 + 1e-9L)) << c.descriptor << " " << c.got;
    EXPECT_EQ(std::signbit(read), std::signbit(c.v)) << c.got;
  }
}

TEST(Fformat, IntegerAndTextDescriptors) {
  const golden cases[] = {
      {"I5", I(42, 5), "   42"},
      {"I5", I(-12345, 5), "*****"},
      {"I1", I(-1, 1), "*"},
      {"I3.2", I(-1, 3, 2), "-01"},
      {"I5.3", I(7, 5, 3), "  007"},
      {"I5.0", I(0, 5, 0), "     "},
      {"I0", I(-2147483648LL, 0), "-2147483648"},
      {"I0.3", I(42, 0, 3), "042"},
      {"I20", I(std::numeric_limits<long long>::min(), 20), "-9223372036854775808"},
      {"A8", A("radide", 8), "  radide"},
      {"A3", A("radide", 3), "rad"},
      {"A6", A("radide", 6), "radide"},
  };
  check(std::begin(cases), std::end(cases));
}

// list() is one item without the separating blank of the record.
TEST(Fformat, ListDirectedMatchesGfortran) {
  const golden cases[] = {
      {"r8", list(1.0), "  1.0000000000000000     "},
      {"r8", list(0.5), " 0.50000000000000000     "},
      {"r8", list(0.05), "  5.0000000000000003E-002"},
      {"r8", list(-0.0), " -0.0000000000000000     "},
      {"r8", list(1e-101), "  1.0000000000000001E-101"},
      {"r8", list(1e16), "  10000000000000000.     "},
      {"r8", list(9999999999999998.0), "  9999999999999998.0     "},
      {"r8", list(1e300), "  1.0000000000000001E+300"},
      {"r8", list(-123.456), " -123.45600000000000     "},
      {"r8", list(0.1), " 0.10000000000000001     "},
      {"r8", list(nan_), "                      NaN"},
      {"r8", list(-inf_), "                -Infinity"},
      {"r4", list(1.0f), "  1.00000000    "},
      {"r4", list(0.05f), "  5.00000007E-02"},
      {"r4", list(-2.5e-20f), " -2.49999992E-20"},
      {"r4", list(123456.7f), "  123456.703    "},
      {"r4", list(3.0e9f), "  3.00000000E+09"},
      {"i4", list(0), "          0"},
      {"i4", list(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {"i8", list(std::int64_t{123456789}), "           123456789"},
      {"i8", list(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
  };
  check(std::begin(cases), std::end(cases));
}

// A fixed field that gives up decimals before it turns into asterisks, and the exponent form
// once no decimal is left to give.
TEST(Fformat, FittedFixedFieldNeverShowsAsterisks) {
  const golden cases[] = {
      {"F10.6", F_fit(1.0, 10, 6), "  1.000000"},
      {"F10.6", F_fit(999.5, 10, 6), "999.500000"},
      {"F10.5", F_fit(5942.86, 10, 6), "5942.86000"},
      {"F10.4", F_fit(29714.3, 10, 6), "29714.3000"},
      {"F10.3", F_fit(-29714.3, 10, 6), "-29714.300"},
      {"F10.0", F_fit(999999999.0, 10, 6), "999999999."},
      {"E10.3", F_fit(1.0e9, 10, 6), " 0.100E+10"},
      {"E10.3", F_fit(-2.5e13, 10, 6), "-0.250E+14"},
  };
  check(std::begin(cases), std::end(cases));
}

namespace radide {
namespace {

TEST(Fformat, ShortestTextReadsBackAsTheSameValue) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {1e-07, "1e-07"}, {1500.0, "1500"}, {-0.83969, "-0.83969"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(ff::shortest(c.v), c.text);
}

}  // namespace
}  // namespace radide
