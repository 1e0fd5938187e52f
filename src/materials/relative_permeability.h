// Relative permeability of water and of air as functions of the effective saturation Se, with
// their derivatives by Se for the Jacobian of the coupled elements. Laws: "BROOKS_COREY",
// "LOGISTIC-FIT", "NGUYEN" and "VANGENUCHTEN"; a blank law name means no law (k_r = 1).
//
// Parameters (the material's relative-permeability record): water form kmin_w = p1 and the
// law's own parameters from p3 on (BROOKS_COREY lambda; LOGISTIC-FIT slope c and midpoint S0;
// NGUYEN exponent p; VANGENUCHTEN n); the air form uses kmin_a = p2 and the same law parameters.
// The water derivative follows the record's Jacobian option ("ANALYTICAL", "SMOOTHED",
// "CHORD-SLOPE"); the air form always returns the analytical derivative.
#pragma once

namespace radide {

struct relative_permeablity_ty;

struct rel_perm_ty {
  double t = 0.0;       // relative permeability after the last evaluation
  double t0 = 0.0;      // previous value (the chord slope measures the change since it)
  double dk_dSe = 0.0;  // derivative by Se

  // t = t0 = k0, dk_dSe = 0.
  void initialize(double k0);
  // Everything 0.
  void erase();
};

struct rel_perm_water_ty : rel_perm_ty {
  // Sets t and dk_dSe for the saturation Se after the increment and its increment dSe. A saturated
  // point without change (Se = 1, dSe = 0) gets t = t0 = 1. An unknown law keeps t. NaN results are
  // reported on standard output (noel, npt: element label and point) and kept.
  void relative_permeability_water(const relative_permeablity_ty& relperm, int noel, int npt, int kstep, int kinc,
                                   double Se, double dSe);
};

struct rel_perm_air_ty : rel_perm_ty {
  // Sets t and dk_dSe for the saturation Se; t = 1 at Se = 0 and for a blank law name.
  void relative_permeability_air(const relative_permeablity_ty& relperm, int noel, int npt, int kstep, int kinc,
                                 double Se);
};

}  // namespace radide
