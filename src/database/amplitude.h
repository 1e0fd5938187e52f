// Amplitudes: named functions of the step time that scale loads and prescribed values.
//
// `amplitudes` holds one entry per *AMPLITUDE block in deck order; entry 0 is always the ramp
// DEFAULT. Loads and boundary conditions refer to an entry by its index: -1 means the full
// value at once (factor 1), 0 the DEFAULT ramp over the step (factor t / t_end, see
// amplitude_factor), any other index the entry's current value.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace radide {

struct amplitude_ty {
  std::string name;   // as written in the (upper-case) internal deck
  std::string kind;   // TABULAR, EQUALLY_SPACED, PERIODIC, RAMP, RISING_SINE, RISING_COSINE,
                      // LAB-TRIAXIAL-CONSTANT-PRESSURE, LAB-CYCLIC-STRESS-STRAIN-CONTROL, USER
  double time1 = 0.0;   // RAMP: end of value1; PERIODIC: start time; RISING_*: rise duration
  double time2 = 0.0;   // RAMP: start of value2; EQUALLY_SPACED: last abscissa (unused)
  double value1 = 0.0;  // RAMP
  double value2 = 0.0;  // RAMP
  double value = 0.0;   // result of the latest evaluation
  double rate = 0.0;    // its first time derivative
  double rate2 = 0.0;   // its second time derivative
  int user = 0;         // 1: evaluated by the user amplitude routine
  std::vector<double> properties;  // USER
  int nproperties = 0;             // USER
  int nterms = 0;        // PERIODIC: Fourier terms N
  double omega = 0.0;    // PERIODIC, RISING_*: circular frequency
  double a0 = 0.0;       // PERIODIC: constant term; RISING_*: peak value
  std::vector<double> a;  // PERIODIC: cosine coefficients a(1..N) in a[0..N-1]
  std::vector<double> b;  // PERIODIC: sine coefficients
  int smoothing = 0;      // SMOOTHING option given (no smoothing rule exists; see below)
  int smoothing_warned = 0;  // the warning about SMOOTHING has been written
  double dx = 0.0;        // EQUALLY_SPACED: interval between abscissae
  std::vector<double> x;  // TABULAR, EQUALLY_SPACED: abscissae (times), increasing
  std::vector<double> y;  // ordinates, same length as x
  int ncycles = 0;        // LAB-CYCLIC: reversals after which the step is ended
  int nreversals = 0;     // LAB-CYCLIC: reversals counted so far in the step
  std::string component;  // LAB-CYCLIC: S11, S11-S22, S12, S22 or S33
  int element = -1;       // LAB- kinds: index in element.no of the element whose stresses are read
  double stress1 = 0.0;   // LAB-CYCLIC: upper bound; LAB-TRIAXIAL: target mean stress
  double stress2 = 0.0;   // LAB-CYCLIC: lower bound
  double displacement_rate = 0.0;  // LAB-CYCLIC
  double direction = 0.0;          // LAB-CYCLIC: current sign of the displacement rate
  int rising_direction = 0;  // LAB-CYCLIC: the direction that drives the controlled quantity
                             // up, learned at the first reversal of the step (0 before it)

  // Sets value, rate and rate2 at the step time `time` (increment `increment` of the step,
  // 1 for the first, with increment `dt`). TABULAR and EQUALLY_SPACED with SMOOTHING are
  // evaluated without smoothing and warn once. LAB-CYCLIC clears `termination` and sets it
  // to 1 once ncycles reversals are reached; no other kind touches it. USER and unknown kinds
  // give 0 (the driver evaluates USER amplitudes through the user routine).
  void amplitude_get_value_at_time(int step, int increment, double time, double dt, int& termination);

  // Reads a table file: kind "TABULAR" (one pair x, y per line) or "EQUALLYSPACED" (values,
  // comma- or blank-separated, x from 0 in steps of `interval`); any other kind reads nothing.
  // x and y must be empty. An unreadable file stops the run.
  void amplitude_read_file(std::string_view file, std::string_view table_kind, double interval);
};

extern std::vector<amplitude_ty> amplitudes;

// Value and time derivatives of the factor on a load or a prescribed value.
struct amplitude_value {
  double value = 1.0;
  double rate = 0.0;
  double rate2 = 0.0;
};

// Factor of amplitude index `index` at step time t of a step of duration t_end: -1 gives 1;
// 0 (DEFAULT) the ramp t / t_end with rate 1 / t_end (1 when t_end is not positive); any
// other index the current value, rate and rate2 of amplitudes[index].
amplitude_value amplitude_factor(int index, double t, double t_end);

}  // namespace radide
