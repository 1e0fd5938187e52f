// External loads of a step added into the global system: distributed loads and concentrated
// loads into soe.f_ext (and, for some distributed kinds, their stiffness into the matrix).
#pragma once

namespace radide {

// Current value of every concentrated load and body force of step istep (0-based) at step time
// t: the input value times its amplitude factor (INSTANT, the DEFAULT ramp or an amplitude
// evaluated for this time). Distributed loads and loads of kind USER stop the run as not yet
// available.
void evaluate_step_loads(int istep, int inc, double t, double dt);

// Adds the step's distributed loads.
void assemble_distributed_loads(int istep);
// Adds every concentrated load once per node of its node set, straight to the node's degree of
// freedom (also for a node that belongs to no element, such as a rigid-body reference node).
void assemble_concentrated_loads(int istep);

}  // namespace radide
