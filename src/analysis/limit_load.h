// The load of a load-controlled step at its last converged increments, so that a step that stops
// on its minimum time increment can say how far the load got and whether the model was giving
// way under it; in a strength-reduction step, the factor of safety of its last converged
// increment, which is the factor of safety the step found.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "database/model_database.h"
#include "database/step.h"
#include "soe/soe.h"

namespace radide {

struct converged_load_history {
  // One load of the step with its factor at the start of the step and at its last three
  // converged increments, newest first.
  struct tracked_load {
    std::string load;          // as the deck names it
    double magnitude = 0.0;    // its value on the data line
    int amplitude = -1;        // its amplitude index
    std::array<double, 4> factor{};
  };
  bool load_controlled = false;  // loads and no prescribed displacement other than zero
  std::vector<tracked_load> loads;  // the step's loads, *DLOAD before *CLOAD, in deck order
  std::array<double, 3> time{};    // step time at the last three converged increments
  // Norm of the displacement change of those increments (negative: not measured).
  std::array<double, 3> change{-1.0, -1.0, -1.0};
  int n_converged = 0;             // converged increments of the step
  // The force tolerance of the displacement field (set by the caller): a converged increment whose
  // load grew by less than this share of the load is counted with the increment before it.
  double force_tolerance = 0.0;
  bool reduction = false;          // a strength-reduction step (its loads stay as they are)
  double fos = 0.0;                // its factor of safety at the last converged increment
  int fos_increment = 0;           // the number of that increment
  // Why the last increment that was cut back failed, when it was not the model giving way: the
  // contact that did not settle, or a singular tangent; empty otherwise.
  std::string failure;
  // What shows that failure to be the model at its strength (points of a plastic material at its
  // yield surface beside a singular tangent, every closed point of a contact that did not settle
  // sliding at its friction limit); empty when nothing does.
  std::string strength;

  // Step start: whether the step is load-controlled, and its loads.
  void start(const step_ty& step);
  // After the converged state of an increment is saved (u0 holds it, u00 the one before); `inc`
  // is its number.
  void accept(const step_ty& step, int inc, const soe_ty& s, const degrees_of_freedom& dof);
  // The load the note names: the first that grew over the last converged increment (a load held
  // constant beside it is no measure of how the model gives way), else the first load.
  const tracked_load* growing() const;
  // The note for the stop message: the last converged value of the growing load, and when the
  // displacements per unit of it grew from increment to increment over the last three converged
  // increments, that the model may have reached its limit load, otherwise that the iterations did
  // not converge; empty for a step that is not load-controlled or converged no increment. In a
  // strength-reduction step: that no equilibrium was found beyond the last converged factor of
  // safety, which bounds the factor of safety from below, or at the step's first factor when none
  // converged. With a failure recorded, that failure and the last converged load, which is then
  // no limit load, unless the load grew into it and `strength` shows the model at its strength:
  // then the last converged load is the limit load.
  std::string note(const step_ty& step) const;
};

}  // namespace radide
