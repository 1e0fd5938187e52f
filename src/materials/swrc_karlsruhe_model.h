// Hysteretic, void-ratio dependent soil-water retention curve "KARLSRUHE-MODEL": a main drying
// and a main wetting branch of van Genuchten form, Se = (1 + (a F s)^n)^-(1 - 1/n) with the
// void-ratio factor F = e^me, joined by scanning paths when the direction of the suction change
// reverses. The only state is the effective saturation itself; the position between the
// branches follows from Se and the suction at every call.
#pragma once
#include <span>

namespace radide {

// The seven curve parameters in the order of the curve's parameter array.
struct swrc_karlsruhe_constants {
  double aD = 0.0;  // scale of the main drying branch
  double nD = 0.0;  // exponent of the main drying branch (> 1)
  double aW = 0.0;  // scale of the main wetting branch
  double nW = 0.0;  // exponent of the main wetting branch (> 1)
  double r = 0.0;   // slope of a scanning path at the opposite branch over the main-branch slope
  double q = 0.0;   // scanning exponent
  double me = 0.0;  // exponent of the void-ratio factor

  static swrc_karlsruhe_constants from(std::span<const double> parameters);
};

// Fixed settings of the sub-step integration.
struct swrc_karlsruhe_controls {
  static constexpr int max_substeps = 10000;
  static constexpr double suction_step = 1e-5;       // suction per sub-step
  static constexpr double saturation_floor = 1e-4;   // S <= 0 restarts from here
  static constexpr double saturation_cap = 0.999999; // S is kept below this inside the loop
};

// Integrates Se over the suction increment dpc (pc at the end of the increment) and the void-ratio
// increment de (e at the end) in sub-steps of 1e-5 suction, at most 10000 of them (a larger
// increment takes 10000 sub-steps of dpc / 10000). On entry Se is the value at the start of the
// increment, on return the new one; dSe_ds and dSe_de are the mean main-branch slopes of the
// sub-steps. The first increment of the first step (kstep <= 1, kinc <= 1) returns the mean of both
// main branches at pc with the derivatives of that mean. A NaN in an intermediate value stops the run.
void swrc_karlsruhe_model(double pc, double dpc, double e, double de, std::span<const double> parameters, int nparams,
                          int kstep, int kinc, double& Se, double& dSe_ds, double& dSe_de);

}  // namespace radide
