// Retention state of one integration point of unsaturated soil: effective and water saturation
// before and after the last update, their derivatives by suction and by void ratio, and the
// curve data the update needs. Copies are deep (the record owns its parameters and texts).
#pragma once
#include <string>
#include <vector>

#include "database/material.h"

namespace radide {

struct saturation_ty {
  double Se = 0.0;      // effective saturation after the last update, 0 <= Se <= 1
  double Se0 = 0.0;     // effective saturation before the last update
  double dSe = 0.0;     // Se - Se0
  double Sw = 0.0;      // water saturation, Sres + (1 - Sres) Se after an update
  double Sw0 = 0.0;     // water saturation before the last update
  double dSw = 0.0;     // Sw - Sw0
  double dSe_ds = 0.0;  // dSe / d(suction)
  double dSw_ds = 0.0;  // dSw / d(suction)
  double dSe_de = 0.0;  // dSe / d(void ratio)
  double dSw_de = 0.0;  // dSw / d(void ratio)
  double Se_aux = 0.0;  // kept by the element formulations for their own use
  double Sw_aux = 0.0;
  double Sres = 0.0;    // residual water saturation
  int nparams = 0;      // number of curve parameters
  std::vector<double> parameters;
  std::string model;     // retention-curve name, trimmed
  std::string jacobian;  // Jacobian option, trimmed

  // Zeroes the twelve reals Se .. Sw_aux; Sres, nparams, parameters, model and jacobian stay.
  void erase();
  // Starts the record from Se_init and the material's hydraulic data: Se = Se0 = Se_init,
  // Sw = Sw0 = Sres + (1 - Sres) Se_init, increments, derivatives and the aux pair 0.
  void initialize(double Se_init, const hydraulic_ty& hydraulic);
};

}  // namespace radide
