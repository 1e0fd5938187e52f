// Three-phase element for unsaturated soil (the u-p-p types U6PP3, U8PP4 and their -AX variants):
// the solid displacement at every node, the pore-water pressure pw and the pore-air pressure pa
// at the corner nodes. The suction is s = pa - pw (cut at zero for the hydraulic laws). Three
// balances:
//  - momentum of the mixture: f_s = int B^T sigma' - (pa - chi (pa - pw)) B^T m - N rho b, the
//    effective stress after Bishop with the chosen law's chi, the weight of the mixture
//    rho = (1 - n) rho_s + n Sw rho_w + n (1 - Sw) rho_a and, in dynamic steps, its inertia;
//  - mass of the pore water: f_w = int N (n* dSe/dt + n* (Se / Kw) dpw/dt + Se div v)
//    + grad N . (krw / mu_w) k (grad pw - rho_w b);
//  - mass of the pore air: f_a = int N (-n* dSe/dt + n* ((1 - Se) / Ka) dpa/dt + (1 - Se) div v
//    + (q_a,old . grad pa) / Ka) + grad N . (kra / mu_a) k (grad pa - rho_a b),
// with n* = (1 - Sres) n the pore fraction shared by the mobile water and the air. Both Darcy
// velocities come from the mobilities kr k / mu, so a model without gravity runs. The pore-air
// balance is assembled at every point, also where the soil is saturated, so that the element's
// air rows stay regular.
//
// Point outputs: DARCY_W1, DARCY_W2, DARCY_A1, DARCY_A2, SAT_EFF, SAT, CHI-BISHOP.
//
// Node order: U1, U2, PW, PA at every node. Block order: displacements node by node, then pw of
// every node, then pa of every node (the mid-side pressures are not interpolated: they are tied
// to the mean of their corners).
#pragma once
#include <span>

namespace radide {

struct element_call;

// map[i] = block position (0-based) of node-order position i (4 nnodes entries). Accepted
// (nnodes, np_nodes): (6, 3), (8, 4); any other pair writes " ERROR: create mapping vector, UPP"
// on standard output and stops the run.
void upp_mapping_vector(int nnodes, int np_nodes, std::span<int> map);

// Evaluates one element (call record as the element dispatcher fills it). A material's cutback
// request returns status 1 at once; a negative point volume or a NaN in the results writes
// ERROR_Element_elem_<label>.sta and stops the run. A material without the three phases' data
// (three densities, two bulk moduli, two viscosities) stops the run naming it.
void element_upp(const element_call& c);

}  // namespace radide
