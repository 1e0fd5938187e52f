/*
 * Evaluates amplitudes at a step time and hands out the resulting load factors. An evaluation
 * leaves its value and two time derivatives in the amplitude itself, and amplitude_factor later
 * copies them, so an entry above 0 must be evaluated for the increment before its factor is read.
 * Tables, Fourier series, ramps and rising waves depend on time alone. The laboratory kinds read
 * the stresses of one element instead, and the cyclic one also carries its direction and reversal
 * count between increments.
 */
#include "database/amplitude.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "database/element_records.h"
#include "report/report.h"

namespace radide {

std::vector<amplitude_ty> amplitudes;

namespace {

// Piecewise-linear table. Abscissae are scanned from the first on every call (once per
// increment and amplitude, so no search structure). `spacing` > 0 replaces every slope's
// denominator by the fixed interval (EQUALLY_SPACED).
void evaluate_table(const std::vector<double>& x, const std::vector<double>& y, double spacing, double time,
                    double& value, double& rate) {
  const std::size_t n = std::min(x.size(), y.size());
  // An empty table leaves value and rate as the caller set them, which is 0 here.
  if (n == 0) return;
  auto slope = [&](std::size_t i, std::size_t j) {  // segment from entry i to entry j = i + 1
    const double dx = spacing > 0.0 ? spacing : x[j] - x[i];
    // Two entries at the same abscissa form a jump, given slope 0 instead of a division by zero.
    return dx != 0.0 ? (y[j] - y[i]) / dx : 0.0;
  };
  if (time < x[0]) {
    // Before the table: the line through the origin and the first point.
    rate = x[0] > 0.0 ? y[0] / x[0] : 0.0;
    // With a first point (1, 2), time 0.5 gives rate 2 and value 1. A first abscissa of 0 or less
    // has no such line, so y[0] is held.
    value = x[0] > 0.0 ? time * rate : y[0];
    return;
  }
  if (time == x[0]) {
    // At the first abscissa: the first segment.
    value = y[0];
    rate = n >= 2 ? slope(0, 1) : 0.0;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (time == x[i]) {
      value = y[i];
      rate = slope(i - 1, i);  // segment ending here (i >= 1: i == 0 was handled above)
      return;
    }
    if (i == n - 1) {
      value = y[i];
      // A table of one entry has no segment, hence rate 0.
      rate = n >= 2 ? slope(i - 1, i) : 0.0;  // past the end: last value, last slope
      return;
    }
    if (x[i] < time && time < x[i + 1]) {
      rate = slope(i, i + 1);
      // Between (1, 2) and (3, 6), time 2 gives rate 2 and value 2 + 1 * 2 = 4.
      value = y[i] + (time - x[i]) * rate;
      return;
    }
  }
}

// Means of the element's current integration-point stresses (Voigt 11, 22, 33, 12).
struct stress_means {
  double s11 = 0.0, s22 = 0.0, s33 = 0.0, s12 = 0.0, p = 0.0;
};

stress_means element_stress_means(int position) {
  stress_means m;
  if (position < 0 || position >= static_cast<int>(element.no.size()))
    report_error("The laboratory amplitude refers to element position " + std::to_string(position) +
                 ", which does not exist.");
  const auto& points = element.no[static_cast<std::size_t>(position)].ip;
  // Without integration points the means stay 0, and the division by their number is avoided.
  if (points.empty()) return m;
  for (const auto& ip : points) {
    const auto& s = ip.stress;
    const double s1 = s.size() > 0 ? s[0] : 0.0, s2 = s.size() > 1 ? s[1] : 0.0;
    const double s3 = s.size() > 2 ? s[2] : 0.0, s4 = s.size() > 3 ? s[3] : 0.0;
    m.s11 += s1;
    m.s22 += s2;
    m.s33 += s3;
    m.s12 += s4;
    m.p += (s1 + s2 + s3) / 3.0;
  }
  const double n = static_cast<double>(points.size());
  m.s11 /= n;
  m.s22 /= n;
  m.s33 /= n;
  m.s12 /= n;
  m.p /= n;
  return m;
}

void warn_smoothing(amplitude_ty& a) {
  if (a.smoothing_warned) return;
  a.smoothing_warned = 1;
  report_warning("The amplitude " + a.name +
                 " requests SMOOTHING, which is not available. It is evaluated without smoothing.");
}

// Numbers of one line, separated by commas and/or blanks; false when an item is no number.
bool parse_numbers(std::string line, std::vector<double>& out) {
  for (char& c : line)
    if (c == ',' || c == '\t' || c == '\r') c = ' ';
  const char* p = line.c_str();
  while (true) {
    while (*p == ' ') ++p;
    // Runs of separators are skipped as one, so "1,,2" yields two numbers and a blank line yields
    // none, still with success.
    if (*p == '\0') return true;
    std::string item;
    while (*p != ' ' && *p != '\0') item.push_back(*p++);
    for (char& c : item)
      if (c == 'd' || c == 'D') c = 'E';  // Fortran double-precision exponent
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(item.c_str(), &end);
    // The whole item must be consumed, so "12abc" is rejected. Numbers read earlier in the line
    // remain in out.
    if (end == item.c_str() || *end != '\0') return false;
    out.push_back(v);
  }
}

}  // namespace

void amplitude_ty::amplitude_get_value_at_time(int /*step*/, int increment, double time, double dt, int& termination) {
  // Cleared first because several branches set only value and rely on zero derivatives.
  value = 0.0;
  rate = 0.0;
  rate2 = 0.0;
  if (kind == "TABULAR") {
    if (smoothing) warn_smoothing(*this);
    evaluate_table(x, y, 0.0, time, value, rate);
  } else if (kind == "EQUALLY_SPACED") {
    if (smoothing) warn_smoothing(*this);
    evaluate_table(x, y, dx, time, value, rate);
  } else if (kind == "PERIODIC") {
    value = a0;
    // Up to the start time the constant term holds with zero derivatives. At time1 itself tau is 0
    // and the cosine coefficients join at once.
    if (time < time1) return;
    const double tau = time - time1;
    // The shorter coefficient list also limits the terms, so nterms may exceed them without
    // reading past the end.
    for (int n = 1; n <= nterms && n <= static_cast<int>(std::min(a.size(), b.size())); ++n) {
      const double w = n * omega;
      const double c = std::cos(w * tau), s = std::sin(w * tau);
      const double an = a[n - 1], bn = b[n - 1];
      value += an * c + bn * s;
      rate += w * (-an * s + bn * c);
      rate2 += -w * w * (an * c + bn * s);
    }
  } else if (kind == "RAMP") {
    // The order of the tests keeps the division below away from zero: with time1 equal to time2
    // the middle branch is never reached.
    if (time <= time1) {
      value = value1;
    } else if (time < time2) {
      rate = (value2 - value1) / (time2 - time1);
      value = value1 + (time - time1) * rate;
    } else {
      value = value2;
    }
  } else if (kind == "RISING_SINE" || kind == "RISING_COSINE") {
    const double t = time, big_t = time1, amp = a0, w = omega, xx = w * t;
    const double s = std::sin(xx), c = std::cos(xx);
    const bool sine = kind == "RISING_SINE";
    // The peak grows linearly to a0 at time1. The value is continuous there, but the derivatives
    // jump because the growth term k drops out.
    if (t <= big_t && big_t > 0.0) {
      const double k = amp / big_t;
      value = k * t * (sine ? s : c);
      rate = sine ? k * (s + xx * c) : k * (c - xx * s);
      rate2 = sine ? k * w * (2.0 * c - xx * s) : k * w * (-2.0 * s - xx * c);
    } else {
      value = amp * (sine ? s : c);
      rate = sine ? amp * w * c : -amp * w * s;
      rate2 = -amp * w * w * (sine ? s : c);
    }
  } else if (kind == "LAB-TRIAXIAL-CONSTANT-PRESSURE") {
    // For a target of 100 and s22 of 120 the lateral stress is (300 - 120) / 2 = 90, and (90 + 120
    // + 90) / 3 = 100. Within 0.001 of the target the present s11 is kept.
    const stress_means m = element_stress_means(element);
    // Lateral stress (11 and 33) that brings the mean stress to the target at the present s22.
    value = std::abs(stress1 - m.p) > 0.001 ? (3.0 * stress1 - m.s22) / 2.0 : m.s11;
  } else if (kind == "LAB-CYCLIC-STRESS-STRAIN-CONTROL") {
    termination = 0;
    // Inside this method `element` is the amplitude's own index, which hides the global of the
    // same name.
    const stress_means m = element_stress_means(element);
    double q = 0.0;
    if (component == "S11") q = m.s11;
    else if (component == "S22") q = m.s22;
    else if (component == "S33") q = m.s33;
    else if (component == "S12") q = m.s12;
    else if (component == "S11-S22") q = m.s11 - m.s22;
    // The first increment restarts the cycle, so nothing learned in an earlier step survives.
    if (increment == 1) {
      direction = 1.0;
      nreversals = 0;
      rising_direction = 0;
      value = displacement_rate;
      return;
    }
    // Reverse only at the bound the current direction drives towards. Which direction raises
    // q depends on the set-up, so it is learned at the first bound reached.
    const int d = direction >= 0.0 ? 1 : -1;
    bool reverse = false;
    // If q first reaches the lower bound while the direction is +1, the rising direction becomes
    // -1 and the drive flips to -1. While q is still beyond that bound, d no longer equals
    // -rising_direction, so the same bound is not counted twice.
    if (q >= stress1 && (rising_direction == 0 || d == rising_direction)) {
      rising_direction = d;
      reverse = true;
    } else if (q <= stress2 && (rising_direction == 0 || d == -rising_direction)) {
      rising_direction = -d;
      reverse = true;
    }
    if (reverse) {
      ++nreversals;
      direction = -direction;
    }
    value = direction * displacement_rate * dt;
    if (nreversals >= ncycles) termination = 1;
  }
}

void amplitude_ty::amplitude_read_file(std::string_view file, std::string_view table_kind, double interval) {
  const std::string path(file);
  std::ifstream in(path);
  if (!in) {
    const int code = errno;
    report_error("Error when opening file = " + path + " Error code (iostat) = " + std::to_string(code));
  }
  // These names have no underscore, unlike the kind EQUALLY_SPACED tested during evaluation. The
  // file has already been opened, so a missing one is reported for other kinds too.
  if (table_kind != "EQUALLYSPACED" && table_kind != "TABULAR") return;
  std::vector<std::vector<double>> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> numbers;
    if (!parse_numbers(line, numbers)) report_error("Error: in signal%read_input while reading file");
    if (!numbers.empty()) lines.push_back(std::move(numbers));
  }
  if (in.bad()) report_error("Error: in amplitude%read_input while reading file");
  x.clear();
  y.clear();
  if (table_kind == "EQUALLYSPACED") {
    for (const auto& l : lines) y.insert(y.end(), l.begin(), l.end());
    dx = interval;
    x.resize(y.size());
    // An interval of 0.5 and three values give abscissae 0, 0.5 and 1.
    for (std::size_t j = 1; j < x.size(); ++j) x[j] = x[j - 1] + interval;
  } else {
    for (const auto& l : lines) {
      // Columns after the second are ignored.
      if (l.size() < 2) report_error("Error: in signal%read_input while reading file");
      x.push_back(l[0]);
      y.push_back(l[1]);
    }
  }
}

amplitude_value amplitude_factor(int index, double t, double t_end) {
  amplitude_value f;
  if (index < 0) return f;
  if (index == 0) {
    // Without a positive duration the defaults remain: factor 1 and zero rates.
    if (t_end > 0.0) {
      f.value = t / t_end;
      f.rate = 1.0 / t_end;
    }
    return f;
  }
  if (index >= static_cast<int>(amplitudes.size()))
    report_error("Amplitude index " + std::to_string(index) + " names no amplitude.");
  const amplitude_ty& a = amplitudes[static_cast<std::size_t>(index)];
  f.value = a.value;
  f.rate = a.rate;
  f.rate2 = a.rate2;
  return f;
}

}  // namespace radide
