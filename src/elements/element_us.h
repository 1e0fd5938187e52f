// Single-phase solid displacement elements (the -SOLID types) and porous-solid ones:
// displacement is the only field, U1, U2 (U3) per node. One call integrates the internal force, body force, stiffness and, in
// dynamic steps, the consistent mass over the type's integration points, evaluating the material
// at each point, and hands them to the solution procedure.
#pragma once

namespace radide {

struct element_call;

// Evaluates the element from the converged state of its integration points plus the current
// increment (el.u, el.du, el.v, el.a and el.coords gathered by the caller). Writes el.lhs,
// el.f_int, el.f_dyn, el.f_body, el.dt_crit, the current point records and el.f_static (-f, the
// internal-force history of the dynamic formulas). Stress and strain vectors in Voigt order 11,
// 22, 33, 12, 13, 23, stress tension-positive. A material cutback (or an element that inverts
// during a finite-deformation increment) returns status 1 at once with the outputs of the
// previous call left in place. A negative integration-point volume or a NaN output writes
// ERROR_Element_elem_<label>.sta and stops the run.
void element_us(const element_call& c);

// Porous-solid displacement elements (U4, U4-AX, U4-AX-RED, U6, U6-AX, U8, U8-AX, U8-AX-RED): as
// element_us, but every point carries a void ratio e0 (0 when no initial value was given) from
// which its porosity after the increment, n = dev (1 - n0) + n0 with n0 = e0 / (1 + e0), and its
// density rho (1 - n) follow; the stored void ratio becomes n / (1 - n). The mass is formed in
// implicit and explicit dynamic steps; no hourglass control, no explicit bulk-viscosity data for
// the material. A solid fraction 1 - n0 outside (0, 5) is reported on standard output.
void element_u(const element_call& c);

}  // namespace radide
