// Unsaturated soil with two fields, plane strain or axisymmetric: the solid displacement (u1, u2
// at every node) and the pore-water pressure pw (at the pressure nodes); the pore air stays at
// zero pressure, so the suction is s = max(-pw, 0). Types: the equal-order U3P3, U6P6, U8P8,
// U8P8-AX and the Taylor-Hood U6P3, U8P4 with their -AX, -RED, -STAB1 and -STAB2 variants.
//
// Momentum of the mixture: Bishop's effective stress sigma' - chi pw m (chi from the material's
// effective-stress law) and the weight of the mixture of density Sw n rho_w + (1 - n) rho_s.
// Mass of the pore water: n dSw/dt + n (Sw / Kw) dpw/dt + Sw div v + div q with the Darcy
// velocity q = (kr k / mu_w)(rho_w (b - a_s) - grad pw), the mobility kr k / mu_w used as it is
// (a model without gravity runs). The retention curve gives Se and Sw = Sres + (1 - Sres) Se,
// the relative permeability kr(Se).
//
// Flux variants: -STAB1 types integrate the Darcy terms at the one point of their selective rule
// (its state in the element's auxiliary records) instead of the regular points; -STAB2 types
// upwind the nodal flux contributions so that the outflow of the negative nodes balances the
// inflow of the positive ones, with the relative permeability's derivative in the tangent.
//
// Point outputs: DARCY_W1, DARCY_W2, SAT_EFF (Se), SAT (Sw), CHI-BISHOP, PERM-REL (kr); SAT_EFF
// and CHI-BISHOP are the start state of the next increment (the first increment of the analysis
// recomputes them from the start suction).
#pragma once

namespace radide {

struct element_call;

// Evaluates one element (counts of the call record). A material's cutback
// request returns status 1 at once; a negative integration volume or a NaN in the results
// writes ERROR_Element_elem_<label>.sta and stops the run.
void element_up(const element_call& c);

}  // namespace radide
