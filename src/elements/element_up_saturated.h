// Fully saturated solid-displacement / pore-water-pressure elements: the Taylor-Hood types
// (quadratic displacements, linear pressures on the corner nodes: U3P2-SAT, U6P3-SAT, U8P4-SAT,
// U10P4-SAT, U20P8-SAT, U27P8-SAT and their variants), the equal-order types (U4P4-SAT,
// U8P8-SAT-3D) and the MINI types (linear displacements enriched by a bubble node inside the
// element: U3P3-SAT-MINI, U4P4-SAT-MINI, U4P4-SAT-3D-MINI and their variants).
//
// The mixture's momentum balance holds the effective stress of the material, the pore pressure,
// the weight of the mixture and its inertia; the pore water's mass balance the storage of the
// compressible water (n / Kw), the volume change of the skeleton and Darcy's flow with the
// mobility k / mu_w, its convective part with the converged Darcy velocity, and in dynamic steps
// the acceleration part of the relative flow. A model without gravity runs. Point outputs:
// DARCY_Wi and SAT_EFF = 1.
//
// The bubble dofs of the MINI types never reach the global system: they are condensed out after
// the solution procedure and recovered at the next evaluation from the bubble rows kept in the
// output array of integration point 1 (after DARCY_Wi and SAT_EFF: the bubble's velocity and
// acceleration, then L_bb, F_b, L_bp, L_bm, R_b row by row and the bubble increment).
#pragma once
#include <span>

namespace radide {

struct element_call;

// Block position (0-based) of each node-order dof: displacements node by node, then the
// pressures. Supported (nnodes, np_nodes): (3, 2), (3, 3), (4, 4) with ndof 12 (2D) or 16 (3D),
// (6, 3), (8, 4), (8, 8), (10, 4), (20, 8), (27, 8); any other combination writes
// " ERROR: create mapping vector, UP" on standard output and stops the run.
void up_saturated_mapping_vector(int nnodes, int np_nodes, int ndof, std::span<int> map);

// Static condensation of the nb bubble dofs (block rows nm .. nm + nb) out of a system of
// nm + nb + np dofs: lhs_c = L_rr - L_rb L_bb^-1 L_br over the remaining dofs r (mesh
// displacements, then pressures), f_c = f_r - L_rb L_bb^-1 f_b for each of the two force
// vectors. With |L_bb| (Frobenius) at most 1e-12 or NaN the system is only restricted. Returns
// whether it condensed.
struct bubble_split {
  int nm = 0, nbub = 0, np = 0;  // mesh displacement, bubble and pressure dofs
};
bool condense_bubble(const bubble_split& n, std::span<const double> lhs, std::span<const double> f_int,
                     std::span<const double> f_dyn, std::span<double> lhs_c, std::span<double> f_int_c,
                     std::span<double> f_dyn_c);

// Evaluates one element (counts of the call record). A negative integration
// volume or a material's cutback request returns status 1 at once; a NaN in the results writes
// ERROR_Element_elem_<ie + 1>.sta and stops the run.
void element_up_saturated(const element_call& c);

}  // namespace radide
