// External loads of a step added into the global system: distributed loads and concentrated
// loads into soe.f_ext (and, for some distributed kinds, their stiffness into the matrix).
#pragma once

namespace radide {

// Current value of every load of step istep (0-based) at its step time (get_load_at_time): the
// input value times its amplitude factor (INSTANT, the DEFAULT ramp or an amplitude evaluated for
// this time).
void evaluate_step_loads(int istep, int inc, double t, double dt);

// Adds the step's distributed loads into soe.f_ext, face by face (get_distributed_load).
void assemble_distributed_loads(int istep);
// Adds every concentrated load once per node of its node set, straight to the node's degree of
// freedom (also for a node that belongs to no element, such as a rigid-body reference node).
void assemble_concentrated_loads(int istep);

}  // namespace radide
