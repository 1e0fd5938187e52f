// Unsaturated equal-order u-p elements: solid displacements and pore-water pressure at every node,
// interpolated alike. The pore air is at zero pressure; the skeleton carries Bishop's effective
// stress sigma' - chi pw m; the pore water obeys a mass balance with a retention curve (degree
// of saturation Sw of the suction pc = max(-pw, 0)), the relative permeability krw, compressible
// water (Kw) and grains (Ks). Types:
//   U4P4, U4P4-AX (4 points), U4P4-RED, U4P4-AX-RED (1 point, hourglass control),
//   U3P3-STAB, U4P4-STAB, U4P4-STAB-AX, U4P4-STAB-RED, U4P4-STAB-AX-RED: the "STAB" types add
//   tau L(pdot) to the mass balance (L the pressure Laplacian) with
//     tau = alpha ((Sw h)^2 / (4 M) + h^2 S / 6 - dt krw kappa_d),
//   S = (1 - n)/Ks + n Sw/Kw - n dSw/dpc, kappa_d the mobility k / mu_w along the pressure
//   gradient; tau <= 0 adds nothing.
// The swelling variants (the "-SW" types, also U8P8-STAB-SW with nine points) track the bound
// water of expansive clay: with the bound-water ratio r (growing with the saturation by the
// material's *SWELLING law phi_max, c), the bound-water fraction phi_ws narrows the pore space
// open to flow (Kozeny-Carman ratio rf >= 0.001 of the free pores, porosity factor fn against the
// material's n0) and enters tau with its own bulk modulus Kws.
//
// Point outputs: DARCY_W1, DARCY_W2, SAT_EFF, SAT, CHI-BISHOP, PERM-REL; the swelling types
// DARCY_W1, DARCY_W2, SAT_EFF, SAT, CHI-BISHOP, PHI_S, PHI_W, PHI_WF, PHI_WS, PHI, MASS_TRANSFER,
// N0, CONDUCTIVITY, REL-PERM-W, REL-PERM-WS, REL-PERM-PORO. SAT_EFF, CHI-BISHOP, the relative
// permeability, PHI_WS and PHI carry the point's hydraulic state from increment to increment.
#pragma once

namespace radide {

struct element_call;

// Evaluates one element (counts of the call record: ndim 2, ndof 3 nnodes, nu 2 nnodes, np and
// np_nodes nnodes). A material's cutback request returns status 1 at once; a negative
// integration volume or a NaN result writes ERROR_Element_elem_<ie + 1>.sta and stops the run.
void element_up_stab(const element_call& c);

void element_up_stab_swelling(const element_call& c);

// The swelling mass transfer of one point: with the start values r_n (bound-water ratio) and
// phi_ws_n (bound-water fraction), the increment dSw of the degree of saturation, the water
// content theta (n Sw) with its start value, rate and the volume strain increment dev, the law
// phi_max, c. Clamps: r <= phi_max, 0 <= phi_ws <= theta.
struct swelling_transfer {
  double r = 0.0, dr = 0.0, phi_ws = 0.0, phi_wf = 0.0, q_ws = 0.0;
};
struct swelling_transfer_input {
  double r_n = 0.0, phi_ws_n = 0.0, dSw = 0.0, Sw_rate = 0.0;
  double theta = 0.0, theta_n = 0.0, theta_rate = 0.0, dev = 0.0;
  double phi_max = 0.0, c = 0.0;
};
swelling_transfer swelling_mass_transfer(const swelling_transfer_input& in);

// The free-pore permeability ratio rf = max(KC(n - phi_ws) / KC(n), 0.001), KC(x) = x^3 / (1 - x)^2.
double free_pore_permeability_ratio(double n, double phi_ws);

}  // namespace radide
