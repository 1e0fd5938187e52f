// The energy balance of an explicit step, which tells a sound integration from one whose
// velocities grow without bound. Central differences conserve the energy the loads supply only
// while every increment is below the stable one; above it (an increment fixed by the user, a
// scale factor above 1, a contact penalty or a dashpot stiffer than the critical increment knows)
// the highest modes gain energy from the elements, contacts and dashpots themselves, which can
// only store or dissipate it. The step stops once its kinetic energy is far beyond everything the
// loads, the prescribed motions and the state of the step's start can have supplied, long before
// the numbers overflow.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "database/step.h"
#include "soe/soe.h"

namespace radide {

// Kinetic energy over the supply beyond which an explicit step stops. A sound integration stays
// below 1 up to the share that its highest modes (bounded by the stability limit) add; a
// divergent one passes it within a few dozen increments of growing.
inline constexpr double explicit_energy_limit = 100.0;

class explicit_energy_balance {
 public:
  // After the update of increment `inc` of the step (s.v the new velocities, s.v0 and s.v0_lag
  // those before, at the first update of the step those of its start; s.rhs_red the forces that gave the accelerations, s.f_ext the external forces
  // with the contact forces `f_contact` and the dashpot forces s.f_dashpot in them). Stops the
  // run when the kinetic energy exceeds explicit_energy_limit times the supply.
  void update(const step_ty& step, const soe_ty& s, const std::vector<char>& prescribed,
              const std::vector<double>& f_contact, int inc);

 private:
  double mass(const soe_ty& s, std::size_t i) const;
  [[noreturn]] void stop(const step_ty& step, const soe_ty& s, const std::vector<char>& prescribed, int inc,
                         double kinetic, double budget) const;

  double start_kinetic_ = 0.0;
  double supplied_ = 0.0;  // work of the loads and the prescribed motions, every increment counted positive
  double absorbed_ = 0.0;  // work done on the elements, contacts and dashpots (stored or dissipated)
  // Largest kinetic plus absorbed energy up to each increment of the step: the energy the model
  // held earlier, which it may give back.
  std::vector<double> held_;
  std::vector<double> jumps_;  // per equation: the displacement of the last update beyond dt v
};

}  // namespace radide
