// Working record of sand hypoplasticity and the stress utilities the hypoplastic family shares
// with other models (MCC, SANISAND, the high-cycle drivers): the mobilised Matsuoka-Nakai
// friction angle and the correction of a stress below a minimum mean pressure or outside a
// Matsuoka-Nakai cone.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {

struct mechanical_options_ty;

// Parameters and working state of one sand-hypoplasticity call; a plain value (copies take
// everything), all zero by default. Tensors are compression-positive.
struct hypoplastic_obj {
  double phi = 0.0;         // critical friction angle (radian)
  double nu = 0.0;
  double hs = 0.0;          // granular hardness
  double n = 0.0;
  double ed0 = 0.0;
  double ec0 = 0.0;
  double ei0 = 0.0;         // ec0 * (ei0/ec0 ratio)
  double alpha = 0.0;
  double beta = 0.0;
  double a = 0.0;           // sqrt(3) (3 - sin phi) / (2 sqrt(2) sin phi)
  double ec_ei_beta = 0.0;  // (ec0/ei0)^beta
  double mT = 0.0;
  double mR = 0.0;
  double Rmax = 0.0;
  double betaR = 0.0;
  double rhoChi = 0.0;      // exponent chi
  double unused17 = 0.0;
  double unused18 = 0.0;
  double Kw = 0.0;          // bulk modulus of the pore water
  mat33 dh{};               // change of the intergranular strain over the last substep
  mat33 h{};                // intergranular strain
  mat33 h_dir{};            // direction of h
  double h_load = 0.0;      // loading measure of the intergranular strain
  double rho = 0.0;         // normalised size of h
  double e = 0.0;           // current void ratio (set by the caller)
  double e0 = 0.0;          // void ratio at the start of the increment (set by the caller)
};

// Fills the parameter part of `obj` from the 15 material parameters and clears the working
// tensors and scalars; e and e0 stay as they were. Another count stops the run.
void hypoplastic_read_parameter(hypoplastic_obj& obj, std::span<const double> props, int nprops);

// Matsuoka-Nakai mobilised friction angle (radian) of a Voigt stress of either sign convention:
// atan(sqrt(I1 I2 / I3 - 9) / (2 sqrt 2)); 0 near the isotropic axis or for a singular stress.
double mobilized_mn_friction_angle(int ntens, std::span<const double> stress);

// Result of project_stress_on_bounding_surface.
enum : int { stress_unchanged = 0, stress_shifted = 1, stress_shifted_projected = 2, stress_projected = 3 };

// Corrects the compression-positive stress T in place. With options.correct_p_min and a mean
// pressure below -limit (limit is tension-positive, normally negative) the normal components are
// shifted so that the mean stress equals the limit; with options.project_mn a stress outside the
// Matsuoka-Nakai cone of friction angle phi (radian) is scaled back onto it radially in the
// deviatoric plane of the normalised stress, keeping the mean stress and Lode angle. A stress on
// the axis or with zero trace comes back unchanged. Returns stress_unchanged .. stress_projected.
int project_stress_on_bounding_surface(mat33& T, double phi, double limit, const mechanical_options_ty& options);

}  // namespace radide
