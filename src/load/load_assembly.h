// External loads of a step added into the global system: distributed loads and concentrated
// loads into the system's f_ext (and, for some distributed kinds, their stiffness into the
// matrix). The step, the model and the system come with the assembly context.
#pragma once

namespace radide {

struct assembly_context;
struct step_ty;

// Current value of every load of the step at its step time (get_load_at_time): the input value
// times its amplitude factor (INSTANT, the DEFAULT ramp or an amplitude evaluated for this time).
void evaluate_step_loads(step_ty& step);

// Adds the step's distributed loads into f_ext, face by face (get_distributed_load).
void assemble_distributed_loads(const assembly_context& ctx);
// The water's face term of a pore pressure prescribed on the boundary of u-p-U elements: the
// water momentum of these elements carries the pressure of a face as a load on the water
// (a *DLOAD PiW), and a face without one would give its water the pressure 0 whatever value is
// prescribed there. Every face of a u-p-U element on the model's boundary whose corners all have
// their pore pressure prescribed gets the pressure of its nodes, interpolated over the face, on
// its water displacements, unless the step loads the face's water itself (*DLOAD PiW or SWPiW).
// Returns whether any face was loaded.
bool assemble_prescribed_pressure_faces(const assembly_context& ctx);
// Adds every concentrated load once per node of its node set, straight to the node's degree of
// freedom (also for a node that belongs to no element, such as a rigid-body reference node).
void assemble_concentrated_loads(const assembly_context& ctx);

}  // namespace radide
