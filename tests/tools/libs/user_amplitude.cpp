// A user amplitude library for the tests: value = props[0] * t, rate = props[0], second rate 0;
// with a second property of 1 the value is NaN.
#include <cmath>

extern "C" void user_amplitude(const double* time, const int* nprops, const double* props, double* values) {
  values[0] = props[0] * time[0];
  values[1] = props[0];
  values[2] = 0.0;
  if (*nprops > 1 && props[1] == 1.0) values[0] = std::nan("");
}
