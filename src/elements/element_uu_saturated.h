// Saturated porous medium with two displacement fields (the U-U types U4U4, U8U8, U8U8-3D,
// U20U20 and their -AX and -RED variants): the displacement u of the solid skeleton (U1, U2, U3)
// and the displacement U of the pore water (W1, W2, W3), interpolated with the same nodes. The
// pore-water pressure is state of each integration point (element variable PORE_PRESSURE),
// advanced from the volumetric strain increments of both phases with the bulk modulus Kw of the
// water (incompressible grains):
//   p = p0 + (Kw - Kw/n) dev_s - Kw dev_w,  n the porosity after the increment,
// in transient and dynamic steps; static and geostatic steps, and elements with a node in a
// HYDROSTATIC boundary condition, keep the converged pressure. The solid rows carry the momentum
// of the mixture (effective stress, pore pressure, mixture weight and inertia), the water rows the
// momentum of the pore water (pressure, weight, inertia and the Darcy drag n (mu_w / k)(v_w - v_s)
// with the water's dynamic viscosity mu_w and the permeability k). DARCY_Wi holds the Darcy
// velocity n (v_w - v_s) and WAVE_VEL the wave speed of explicit steps.
#pragma once
#include <span>

namespace radide {

struct element_call;

// Block position (0-based) of every element dof: the element record orders the dofs node by
// node (U1, U2, (U3), W1, W2, (W3)), the formulation all solid dofs first, then all water dofs.
// Offered node counts: 3, 4, 6, 8 (2D and 3D) and 20 (3D), the same for both fields; any other
// pair stops the run.
void uu_block_map(int nnodes, int nnodes_w, int ndim, std::span<int> map);

// Evaluates one element (call record as the element dispatcher fills it: ndof = 2 ndim nnodes,
// nu = np = ndof / 2, the solid and the pore-water displacement dofs). A material's cutback request returns status 1 at once with the outputs of
// the previous call in place; a negative point volume or a NaN output writes
// ERROR_Element_elem_<label>.sta and stops the run.
void element_uu_saturated(const element_call& c);

}  // namespace radide
