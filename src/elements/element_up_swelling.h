// Taylor-Hood u-p elements for unsaturated swelling clay (active porous media): quadratic solid
// displacements at every node, linear pore-water pressure at the corner nodes (the mid-side
// pressures are tied to the mean of their corners). Types U6P3-SWELLING, U6P3-AX-SWELLING,
// U8P4-SWELLING, U8P4-AX-SWELLING, U8P4-RED-SWELLING, U8P4-AX-RED-SWELLING.
//
// Besides the unsaturated coupling (retention curve, Bishop's effective stress sigma' - chi pw m,
// relative permeability krw) every point tracks the volume fractions of the mixture: solid
// phi_s = 1 - n, residual water phi_wr (moving with the solid), the pore space of mobile water
// phi_f = n - phi_wr, pore water phi_w = phi_f Se, water taken up by swelling phi_ws and free
// water phi_wf; the swelling fraction phi grows with the saturation towards 0.83 (0.89 while the
// porosity does not grow) and transfers pore water into swelling water at the rate
// MASS_TRANSFER. The swelling water narrows the pores: the flow carries krw kr_ws with the
// Kozeny-Carman ratio kr_ws of the reduced pore space.
//
// Point outputs: DARCY_W1, DARCY_W2, SAT_EFF, SAT, CHI-BISHOP, PHI_S, PHI_W, PHI_WF, PHI_WR,
// PHI_WS, PHI, MASS_TRANSFER, PERMEABILITY, REL-PERM-W, REL-PERM-WS; SAT_EFF, CHI-BISHOP,
// PHI_WR, PHI_WS, PHI, MASS_TRANSFER and REL-PERM-W carry the state from increment to increment.
#pragma once

namespace radide {

struct element_call;

// Evaluates one element (counts of the call record, with (nu, np) = (12, 3) or (16, 4)). A material's cutback request returns
// status 1 at once; a negative integration volume or a NaN result writes
// ERROR_Element_elem_<ie + 1>.sta and stops the run.
void element_up_swelling(const element_call& c);

// The swelling fraction at the end of an increment from its start value phi0, the change dSe of
// the effective saturation and whether the porosity grows: phi0 + 10 (phi_max - phi0) dSe,
// bounded by phi_max (0.83 with a growing porosity, else 0.89) and by 0 (drying); phi0 when
// |dSe| <= 1e-8 or phi0 > 0.89. x is the part that drives the transfer (phi - phi0 after the bound), c the
// factor 10 (phi_max - phi0) (0 when phi stays or ends at zero).
struct swelling_fraction {
  double phi = 0.0, x = 0.0, c = 0.0;
};
swelling_fraction swelling_fraction_of(double phi0, double dSe, bool porosity_grows);

// The Kozeny-Carman ratio of the pore space of mobile water phi_f reduced by the swelling water
// phi_ws: [x^3 / (1 - x)^2] [(1 - phi_f)^2 / phi_f^3], x = phi_f - phi_ws.
double swelling_relative_permeability(double phi_f, double phi_ws);

}  // namespace radide
