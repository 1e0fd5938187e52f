// Transient flow of pore water through a rigid porous skeleton (types P3, P4, P6 and P8): one
// degree of freedom PW per node, the pore-water pressure, positive in compression. The element
// discretises the pore-water mass balance
//   n dSw/dt + (n Sw / Kw) dp/dt + div q = 0,   q = krw (k / mu_w)(rho_w g b - grad p),
// with the porosity n of the point's (constant) void ratio, the retention curve Sw(s) at the
// suction s = max(-p, 0), the permeability k, the relative permeability krw(Se), the water's bulk
// modulus Kw (first bulk modulus), density rho_w (second density) and viscosity mu_w (first
// dynamic viscosity), and the body force g b. Point outputs: DARCY_W1, DARCY_W2, SAT_EFF, SAT,
// PERM-REL.
#pragma once
#include <span>

namespace radide {

struct element_call;

// Flow stiffness K, storage matrix C and right-hand side rhs of one element (nnodes x nnodes
// row-major, rhs = sum over points of [N (n dSw/dt + n Sw pdot / Kw) - grad N . q] dVf), as the
// element accumulates them; K and C are the derivatives of rhs by the nodal pressures and rates.
struct flow_blocks {
  std::span<double> K, C, rhs;
};

// Evaluates one element. The element matrix and forces come from the coupled solution procedure
// with -K, -C and a zero mass. A negative point volume or a NaN result writes the element error
// file and stops the run; the element never requests a cutback.
void element_p(const element_call& c);

// The accumulation alone (K, C, rhs zeroed first; current point records written unless both
// flags of the preliminary passes are set). Exposed for the element tests.
void element_p_blocks(const element_call& c, const flow_blocks& b);

}  // namespace radide
