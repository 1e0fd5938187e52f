// Integration of elastic-perfectly plastic cone models (Mohr-Coulomb and the general plasticity
// family: Drucker-Prager, Lade-Duncan, Matsuoka-Nakai) over one strain increment: equal
// subincrements of at most 1e-6 strain (at least 1, at most 2000), each an elastic predictor and,
// where the trial stress violates the surface, a return mapping (cutting plane by default,
// closest-point projection with the Hessian of the potential on request); mean stresses at or
// beyond the apex return to the apex.
//
// With associated flow the tangent is the derivative of the stress the subincrements reach with
// respect to the increment's strain: each subincrement starts from the stress the ones before it
// reached, so the derivatives chain, T_k = R_k (T_(k-1) + D / n), R_k the derivative of the
// subincrement's stress with respect to its trial (the identity for an elastic subincrement, zero
// at the apex, for a return the consistent tangent of the return onto the surface at the returned
// stress times the elastic compliance). A point that reaches the surface within the increment
// thus keeps none of the elastic stiffness of the subincrements before it, which a mean of the
// subincrement tangents keeps: Newton's method then converges only linearly (about 0.9 per
// iteration in a plastic zone that spreads under its own weight).
//
// With non-associated flow the tangent is the mean of the subincrement tangents. Their exact
// derivative is not positive definite (the flow is not normal to the surface): where many points
// on the surface load in one iteration and unload in the next (a slope with psi = 0 under its own
// weight or a strength reduction), Newton's method with it runs away from the first iteration,
// while the elastic share of the mean keeps those iterations converging.
//
// On request (`share_tangent`, set by the driver for an increment whose iterations swing) the
// tangent is the mean of the subincrement tangents whatever the flow, and that of a plastic
// subincrement takes its plastic term by the share of the subincrement's strain that is plastic
// flow: the elastic stiffness for a point that hardly flows, the elasto-plastic tangent for one
// whose strain is all flow, continuous in between. Points on the yield surface that load or unload by amounts of the order of the iteration's own corrections
// (an increment that adds little, started from a state accepted with a small residual) make, with
// the elasto-plastic tangent of each of them (no stiffness along the flow), a stiffness that is
// nearly singular in directions the points do not follow when they unload: in a wide plastic zone
// of reduced-integration elements the corrections then swing between loading and unloading. The
// weighted tangent is stiffer and converges steadily, but slowly where the points flow freely
// (its plastic term stays short of the flow by the elastic part of the strain), so it is not the
// tangent of increments that converge without it. The stresses are those of the return either way.
//
// 6-vectors in the system Voigt order 11, 22, 33, 12, 13, 23 (stress with plain shears, strain
// with engineering shears), tension positive; of the caller's vectors the first ncomp components
// are used, the others are zero.
#pragma once
#include <array>
#include <span>
#include <string_view>

#include "math/tensor_types.h"

namespace radide {
struct mechanical_ty;
}

namespace radide::plasticity {

// Yield function and plastic potential of one model.
class cone_surface {
 public:
  virtual ~cone_surface() = default;
  virtual double yield(const voigt6& s) const = 0;
  // Unit gradients (shear components counted twice in the norm) of the yield function and the
  // potential and, when `hessian` is set, the Hessian of the un-normalised potential (of the
  // yield function when the flow is associated); H is left alone otherwise.
  virtual void grad(const voigt6& s, voigt6& nf, voigt6& ng, mat66& H, bool hessian) const = 0;
  // A surface whose functions depend on the stress through the mean stress p and the deviator's
  // invariants J2 and J3 alone answers from those: the cutting plane then runs on the stresses
  // coaxial with a subincrement's trial.
  virtual bool isotropic() const { return false; }
  // Yield value of the stress with these invariants; the point is kept for invariant_gradients.
  virtual double yield_of_invariants(double /*p*/, double /*J2*/, double /*J3*/) const { return 0.0; }
  // The un-normalised gradients of the yield function and the potential at that point in tensor
  // form, a 1 + b d + c dev(d^2) with d the deviator: (a, b, c).
  virtual void invariant_gradients(std::array<double, 3>& gf, std::array<double, 3>& gg) const {
    gf = gg = {};
  }
  // Whether the potential is the yield function.
  virtual bool associated() const = 0;
  // The un-normalised gradient of the potential, whose Hessian `grad` and `hessian` give.
  virtual voigt6 potential_gradient(const voigt6& s) const = 0;
  // The Hessian alone, at the stress of an earlier gradient.
  virtual void hessian(const voigt6& s, mat66& H) const {
    voigt6 nf, ng;
    grad(s, nf, ng, H, true);
  }
};

// Material constants of a call after clamping and strength reduction.
struct cone_material {
  double E = 0.0, nu = 0.0;
  double c = 0.0, phi = 0.0, psi = 0.0;  // cohesion, friction and dilatancy angle (radian)
  double p_apex = 0.0;                   // mean stress of the apex, tension positive
  bool apex_test = true;                 // off for sin(phi) = 0: no apex to return to
  double tol_yield = 1e-4;
  bool closest_point = false;            // RETURN_MAPPING = 0
};

// What the error file of a model shows besides the common body.
struct cone_model_texts {
  std::string_view title;        // "Mohr-Coulomb"
  std::string_view nan_message;  // message of the code "NaN"
  std::string_view yld_label;    // "Corrected YS (YLD) = "
  bool further_settings;         // the "Weitere Settings" lines
};

// Point identity and arguments of one call.
struct cone_call {
  int elem = 0, kstep = 0, kinc = 0, point = 0, ncomp = 6;
  std::span<double> statev;
  const voigt6* dstrain = nullptr;
  voigt6* stress = nullptr;
  mat66* tangent = nullptr;
  const double* fos = nullptr;
  bool share_tangent = false;  // weight the plastic term of the tangent by the flow share
};

// State variables 2 to 4 of the cone models: cohesion, friction and dilatancy angle of the material.
void write_strength(std::span<double> statev, const cone_material& mat);

// Integrates the increment. Returns false (a cutback request) when a subincrement needs more than
// 100 corrections or produces a NaN; the error file is written and nothing is written back.
bool integrate_cone(const cone_surface& surface, const cone_material& mat, const cone_model_texts& texts,
                    const cone_call& call);

// a / |a| with |a|^2 = a1^2 + a2^2 + a3^2 + 2 (a4^2 + a5^2 + a6^2); zero when |a|^2 is not above
// the smallest normal double.
voigt6 normalized6(const voigt6& a);

// Reads a control by name from the mechanical block, `fallback` when it is not given.
double control_value(const mechanical_ty& mech, std::string_view name, double fallback);

}  // namespace radide::plasticity
