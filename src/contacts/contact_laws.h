// Contact laws of one contact point: the normal pressure-overclosure laws and the Coulomb
// friction law, and the record that carries an interaction's settings to them.
//
// Conventions: vectors are in the contact's local frame, component 0 along the normal and
// components 1 .. ndim-1 along the tangents. The normal stress is a pressure (compression
// positive), the normal gap is positive when open; overclosure d = clearance - gap. Tangents are
// row-major ndim x ndim, tangent[i*ndim + j] = d stress_i / d gap_j. Status 1 closed, 0 open.
// state[0] is the normal law's state code: above 2.0 once the point has been closed (the laws
// write 10.0). The laws keep no state of their own.
#pragma once
#include <span>

#include "database/contact_records.h"

namespace radide {

// Settings of the interaction that governs one contact point, filled by contact_selection.
struct contact_model_obj {
  contact_law_kind normal_law = contact_law_kind::unknown;    // PENALTY, AUGMENTED_LAGRANGE or SOFT
  contact_law_kind friction_law = contact_law_kind::unknown;  // MC, HYPOPLASTICITY_RADIDE, ...; only
                                                              // when frictional
  const model_entry* soil_model = nullptr;  // the interaction's soil-interface model and the material
  int soil_material = -1;                   // of its remaining settings (interaction_obj)
  double penalty = 0.0;           // normal penalty factor (pressure per unit overclosure)
  int no_separation = 0;          // 1: once closed, the point stays closed whatever the gap
  double clearance = 0.0;         // the point closes when its normal gap is at most this
  int frictional = 0;             // the interaction names a friction law
  double penetration_tolerance = 0.0;
  double tangent_length = 0.0;    // length of the slave face's tangent at the point
  double multiplier = 0.0;        // augmented-Lagrange multiplier added to a closed pressure
  int closed_at_start = 0;        // 1: the first solve of an increment, point closed when the last
                                  // increment converged (the penalty law holds it closed)
  double reach_at_start = 0.0;    // the first solve of an increment, and later ones while no point
                                  // of the pair carries pressure: a point open by at most this
                                  // takes the law's closed stiffness at zero pressure
  double held_descent = 0.0;      // > 0: a point held within reach pulls the bodies together
                                  // by this distance (penalty * held_descent) with its stiffness
  int shear_follows_pressure = 0;  // 1: the Coulomb tangent of a slipping point carries the
                                   // shear limit's change with the closure of the gap
  // The point's branches (open, held, closed; no shear, stick, slip): written by the penalty law
  // and Coulomb friction, or, with keep_branches, followed whatever the gap and the trial shear
  // (a perturbed evaluation of the finite-difference tangent differentiates the branch of the
  // unperturbed point). Null: decided and not recorded.
  contact_law_branches* branches = nullptr;
  int keep_branches = 0;
  int secant_slip = 0;  // 1: a slipping point's tangent along the slip is the secant of its return
};

// Linear penalty law ("PENALTY", "AUGMENTED_LAGRANGE"): closed when gap <= clearance + 1e-12
// (or, with no_separation, once state[0] > 2.0, or with closed_at_start, where a predicted start
// of an increment that opens the point gives a pull): pressure = penalty * d, tangent[0] = penalty,
// plus the multiplier for the augmented law; with no_separation a closed point gets state 10.
// An open point within reach_at_start of closing takes tangent[0] = penalty at zero pressure
// (with held_descent, the pull penalty * held_descent): a curved body that touches the other at
// one point has its integration points just open, and without their stiffness the first solve
// would leave it floating. The whole tangent is cleared first.
void hard_press_penalty(double& pressure, std::span<double> state, std::span<double> tangent, int& status,
                        std::span<const double> gap, int ndim, const contact_model_obj& model);

// Exponential soft law ("SOFT"): zero pressure at d = -1e-6, exponential up to d = 1e-5 (its
// tangent capped at 10 * penalty), linear beyond; with no_separation the exponential branch
// without cap and linear part. With closed_at_start a point the prediction opens beyond the onset
// stays closed on the penalty line through the onset (a pull, as the penalty law gives); an open
// point within reach_at_start takes the penalty at zero pressure. Every closed evaluation writes
// state 10.
void soft_press(double& pressure, std::span<double> state, std::span<double> tangent, int& status,
                std::span<const double> gap, int ndim, const contact_model_obj& model);

// The record's normal law by its kind (PENALTY, AUGMENTED_LAGRANGE or SOFT); false, with nothing
// written, for any other kind.
bool evaluate_normal_law(double& pressure, std::span<double> state, std::span<double> tangent, int& status,
                         std::span<const double> gap, int ndim, const contact_model_obj& model);

// Coulomb friction ("MC") on top of the record's normal law. props: tangential penalty kt,
// friction coefficient mu (multiplies the effective normal stress directly), dilatancy (not
// read), adhesion c. stress holds the previous contact stress on entry and the new one on
// return; dgap is the increment of the relative displacement in this increment. A closed point
// takes the elastic trial shear tau = tau_entry + kt * dgap; beyond the limit c + mu * sigma'
// (sigma' = pressure - pore pressure) the shear returns radially onto the limit with a zero
// (2D) or 1e-12 (3D) shear tangent. A normal law the dispatch does not know stops the run.
void simple_mc_contact(std::span<double> stress, std::span<double> tangent, std::span<double> state, int& status,
                       std::span<const double> gap, int ndim, std::span<const double> props,
                       std::span<const double> dgap, const contact_model_obj& model, double pore_pressure);

}  // namespace radide
