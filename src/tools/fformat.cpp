#include "tools/fformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace radide::ff {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

// printf into a string of any length (F of 1e308 has 309 digits before the point).
std::string print(const char* format, int precision, double a) {
  const int n = std::snprintf(nullptr, 0, format, precision, a);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, precision, a);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// NaN and infinities in a field of w characters (w = 0: the shortest form).
std::string infnan(bool is_nan, bool negative, int w) {
  int nb = w;
  if (nb == 0) nb = is_nan ? 3 : (negative ? 4 : 3);
  if (nb < 3) return stars(nb);
  if (is_nan) return blanks(nb - 3) + "NaN";
  if (negative) {
    if (nb == 3) return stars(nb);
    return nb > 8 ? blanks(nb - 9) + "-Infinity" : blanks(nb - 4) + "-Inf";
  }
  return nb > 7 ? blanks(nb - 8) + "Infinity" : blanks(nb - 3) + "Inf";
}

// F w.d of |v| = a with the given sign. Digits come from the C library, which rounds the exact
// binary value to nearest (ties to even), as libgfortran does in its default rounding mode.
std::string fixed(double a, bool negative, int w, int d) {
  const std::string s = print("%.*f", d, a);
  const std::size_t point = s.find('.');
  const std::string int_part = point == std::string::npos ? s : s.substr(0, point);
  const std::string frac = point == std::string::npos ? std::string() : s.substr(point + 1);
  const int nbefore = int_part == "0" ? 0 : static_cast<int>(int_part.size());
  const int sign = negative ? 1 : 0;
  if (w == 0) {
    const bool zero = s.find_first_of("123456789") == std::string::npos;
    w = zero ? d + 1 + sign + (d == 0 ? 1 : 0) : nbefore + d + 1 + sign;
    if (w == 1) w = 2;
  }
  int nblank = w - (nbefore + d + 1) - sign;
  const bool lead_zero = nbefore == 0 && nblank > 0;
  if (lead_zero) --nblank;
  if (nblank < 0 || w == 1 || (w == 2 && sign)) return stars(w);
  std::string out = blanks(nblank);
  if (negative) out += '-';
  if (lead_zero) out += '0';
  if (nbefore > 0) out += int_part;
  out += '.';
  out += frac;
  return out;
}

// Exponent form of |v| = a: nbefore = 0 gives 0.d1..dd (E), nbefore = 1 gives d1.d2..dd+1
// (ES, and E under the scale factor 1P). e = 0: no exponent width given.
// Without an exponent width a 3-digit exponent keeps its letter in the width that gfortran's
// form without it takes, so that the columns of a table stay where they were and a field keeps
// the blank that separates it from the one before whenever it had one.
std::string exponent_form(double a, bool negative, int w, int d, int e, int nbefore) {
  if (d < 1 && nbefore == 0) return stars(w);
  const std::string s = print("%.*e", nbefore == 0 ? d - 1 : d, a);
  const std::size_t epos = s.find('e');
  std::string digits;
  for (std::size_t i = 0; i < epos; ++i)
    if (s[i] != '.') digits += s[i];
  int x = std::atoi(s.c_str() + epos + 1);
  if (a != 0.0 && nbefore == 0) ++x;
  if (a == 0.0) x = 0;

  const int ax = std::abs(x);
  int ndig = 1;
  for (int i = ax; i >= 10; i /= 10) ++ndig;
  std::string exp_text;
  const char exp_sign = x < 0 ? '-' : '+';
  if (e <= 0) {
    if (ax > 999) return stars(w);
    exp_text = std::string("E") + exp_sign + (ax < 10 ? "0" : "") + std::to_string(ax);
  } else {
    if (ndig > e) return stars(w);
    exp_text = std::string("E") + exp_sign + std::string(static_cast<std::size_t>(e - ndig), '0') + std::to_string(ax);
  }
  const int sign = negative ? 1 : 0;
  // Room for the blanks and the leading zero.
  const int room = w - (nbefore + d + 1 + static_cast<int>(exp_text.size())) - sign;
  bool lead_zero = nbefore == 0 && room > 0;
  int nblank = room - (lead_zero ? 1 : 0);
  if (e <= 0 && ax > 99) {
    // The layout without the letter, one character shorter.
    const int old_room = room + 1;
    const bool old_zero = nbefore == 0 && old_room > 0;
    const int old_blanks = old_room - (old_zero ? 1 : 0);
    if (old_blanks < 0 || w == 1 || (w == 2 && sign)) return stars(w);
    if (old_blanks >= 2) {
      lead_zero = old_zero;
      nblank = old_blanks - 1;
    } else if (old_zero) {
      lead_zero = false;
      nblank = old_blanks;
    } else if (old_blanks == 1) {
      lead_zero = false;
      nblank = 0;
    } else {
      // The last digit gives way; rounding to one digit less may leave a 2-digit exponent.
      if (d - 1 < (nbefore == 0 ? 1 : 0)) return stars(w);
      return exponent_form(a, negative, w, d - 1, e, nbefore);
    }
  }
  if (nblank < 0 || w == 1 || (w == 2 && sign)) return stars(w);
  std::string out = blanks(nblank);
  if (negative) out += '-';
  if (lead_zero) out += '0';
  out += digits.substr(0, static_cast<std::size_t>(nbefore));
  out += '.';
  out += digits.substr(static_cast<std::size_t>(nbefore));
  out += exp_text;
  return out;
}

// 10**d by repeated multiplication, in the precision of the value (as libgfortran does).
template <class T>
T power_of_ten(int d) {
  T r = 1;
  for (int i = 0; i < (d >= 0 ? d : -d); ++i) r *= 10;
  return d >= 0 ? r : T(1) / r;
}

// G w.d[Ee]. The choice between fixed and exponent form, and the number of digits before the
// point, follow libgfortran's comparisons in the value's own precision, so values on a
// rounding boundary land on the same side as in gfortran. `list` selects the list-directed
// variant (scale factor 1P in the exponent form, one digit less there).
template <class T>
std::string general(T v, int w, int d, int e, bool list) {
  const bool negative = std::signbit(v);
  if (!std::isfinite(v)) return infnan(std::isnan(v), negative, w);
  const T m = negative ? -v : v;
  const T r = T(0.5);
  const T exp_d = power_of_ten<T>(d);
  const T r_sc = T(1) - r / exp_d;
  volatile T temp = static_cast<T>(0.1 * static_cast<double>(r_sc));
  if ((m > 0 && (m < temp || r >= exp_d - m)) || d == 0) {
    return list ? exponent_form(static_cast<double>(m), negative, w, d - 1, e, 1)
                : exponent_form(static_cast<double>(m), negative, w, d, e, 0);
  }
  int low = 0, high = d + 1, mid = 0, lbound = 0, ubound = d + 1;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = power_of_ten<T>(mid - 1) * r_sc;
    if (m < temp) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > temp) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  int npad = e <= 0 ? 4 : e + 2;
  if (npad >= w) npad = w - 1;
  const int decimals = m == 0 ? d - 1 : d + 1 - mid;
  const std::string f = fixed(static_cast<double>(m), negative, w - npad, decimals);
  if (!f.empty() && f[0] == '*') return stars(w);
  return f + blanks(npad);
}

}  // namespace

std::string I(long long v, int w, int m) {
  const bool negative = v < 0;
  const unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string digits = (m == 0 && a == 0) ? std::string() : std::to_string(a);
  if (m > 0 && static_cast<int>(digits.size()) < m)
    digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  if (negative) digits.insert(0, 1, '-');
  if (w == 0) return digits.empty() ? std::string(" ") : digits;
  if (static_cast<int>(digits.size()) > w) return stars(w);
  return blanks(w - static_cast<int>(digits.size())) + digits;
}

std::string F(double v, int w, int d) {
  if (!std::isfinite(v)) return infnan(std::isnan(v), std::signbit(v), w);
  return fixed(std::fabs(v), std::signbit(v), w, d);
}

std::string F_fit(double v, int w, int d) {
  for (int k = d; k >= 0; --k) {
    std::string s = F(v, w, k);
    if (s.find('*') == std::string::npos) return s;
  }
  return E(v, w, std::max(w - 7, 1));
}

std::string E(double v, int w, int d, int e) {
  if (!std::isfinite(v)) return infnan(std::isnan(v), std::signbit(v), w);
  return exponent_form(std::fabs(v), std::signbit(v), w, d, e, 0);
}

std::string ES(double v, int w, int d, int e) {
  if (!std::isfinite(v)) return infnan(std::isnan(v), std::signbit(v), w);
  return exponent_form(std::fabs(v), std::signbit(v), w, d, e, 1);
}

std::string G(double v, int w, int d, int e) { return general<double>(v, w, d, e, false); }

std::string A(std::string_view s, int w) {
  const std::size_t n = static_cast<std::size_t>(w > 0 ? w : 0);
  if (s.size() >= n) return std::string(s.substr(0, n));
  return std::string(n - s.size(), ' ') + std::string(s);
}

std::string list(double v) { return general<double>(v, 25, 17, 3, true); }
std::string list(float v) { return general<float>(v, 16, 9, 2, true); }
std::string list(std::int32_t v) { return I(v, 11); }
std::string list(std::int64_t v) { return I(v, 20); }

std::string shortest(double v) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

}  // namespace radide::ff
