// Fortran edit descriptors for every fixed report, error-file and VTK number format, rendered
// byte for byte as gfortran (libgfortran) writes them, with one exception: a 3-digit exponent
// keeps its letter E where gfortran leaves it out (0.100-100), since no other reader takes such
// a field for one number:
//   I w[.m]    integer right-aligned in w, at least m digits (I w.0 of 0 is all blanks)
//   F w.d      d decimals; the leading zero is dropped when the field is one character short
//   E w.d[Ee]  0.d1..dd E+xx. Without Ee a 3-digit exponent is written E+xxx in the same width:
//              the letter takes a leading blank but the last one, else the leading zero, else
//              the last blank, else the last digit ("  0.100E-100" in E12.3, " .100E-100" in
//              E10.3, ".10E-100" in E8.3)
//   ES w.d[Ee] d1.d2..E+xx (d decimals)
//   G w.d[Ee]  fixed form with d significant digits followed by 4 (e + 2) blanks for magnitudes
//              from 0.1 to 10**d after rounding, zero with d - 1 decimals, E w.d otherwise
//   A w        text right-aligned in w, or its first w characters
// A value that does not fit gives w asterisks. Negative zero and negative values that round to
// zero keep their minus sign; NaN and infinities are written "NaN", "Inf"/"Infinity",
// "-Inf"/"-Infinity" right-aligned as the width allows. A width of 0 (I0, F0.d) gives the
// shortest field. Pass e = 0 for "no exponent width given".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace radide::ff {

std::string I(long long v, int w, int m = -1);
std::string F(double v, int w, int d);
std::string E(double v, int w, int d, int e = 0);
std::string ES(double v, int w, int d, int e = 0);
std::string G(double v, int w, int d, int e = 0);
std::string A(std::string_view s, int w);

// A number in w characters that never turns into asterisks: F w.d while the value fits, else
// F w.d' with the most decimals d' < d that fit, else E w.(w - 7) ("   1.000000", "5942.86000",
// "29714.3015", " 0.100E+13" in 10).
std::string F_fit(double v, int w, int d);

// List-directed (free-format) output of one item, as gfortran writes it, without the separator:
// real(8) as 1PG25.17E3 ("  1.0000000000000000     ", "  5.0000000000000003E-002"), real(4)
// as 1PG16.9E2, 4-byte integers as I11 and 8-byte integers as I20. A free-format line is a
// blank followed by the items, each separated from the one before by one blank, except that two
// text items in a row are joined without a blank.
std::string list(double v);
std::string list(float v);
std::string list(std::int32_t v);
std::string list(std::int64_t v);

// The shortest text that reads back as the same double ("0.5", "1e-07", "1500"), for
// documentation and messages that show a value as a user would write it.
std::string shortest(double v);

}  // namespace radide::ff
