// Unsaturated u-p element with residual water and occluded air (the -EXT types U6P3-EXT,
// U6P3-AX-EXT, U8P4-EXT, U8P4-AX-EXT, U8P4-RED-EXT): the fields of the unsaturated u-p element
// (solid displacement, pore-water pressure on the corner nodes, pore air at zero pressure) with
// the pore space split into residual water (moving with the skeleton), the water-filled share Se
// of the remaining free pore space (free water with air bubbles trapped in it) and continuous
// air. Wetting traps air in proportion to the rise of Se (entrapment ratio Phi, bounded by the
// material's residual-air mass-transfer coefficient c); the bubbles are compressed by the pore
// pressure (Boyle, air modulus Ka = max(1, max(0, pw) + Ka0)) and dissolve once they fill less
// than 0.1 % of the pores under a positive pore pressure. The storage of the pore water is that
// of the water-filled free pore space with the water-air mixture's modulus of the previous
// increment; the mixture's density counts grains, residual and free water.
//
// Point outputs: DARCY_W1, DARCY_W2, SAT_EFF, SAT, CHI-BISHOP, PHI_S, PHI_WF, PHI_WR, PHI_AR,
// PHI, MASS_TRANSFER, BULK_MIX, PERMEABILITY; SAT_EFF, CHI-BISHOP, PHI_WR, PHI_AR, PHI,
// MASS_TRANSFER and BULK_MIX are the start state of the next increment.
#pragma once

namespace radide {

struct element_call;

// The occluded-air state of one point over one increment.
struct occluded_air_input {
  double Se = 0.0, Se0 = 0.0;       // effective saturation at the end and the start
  double Se_rate = 0.0;             // its rate
  double dSe_ds = 0.0, dSe_de = 0.0;  // its derivatives by suction and void ratio
  double n0 = 0.0, n = 0.0;         // porosity at the start and the end
  double e = 0.0;                   // void ratio at the start
  double eps_v = 0.0, div_v = 0.0;  // volumetric strain increment and rate
  double phi_wr0 = 0.0, phi_ar0 = 0.0, Phi0 = 0.0;  // start state
  double pw = 0.0, pw0 = 0.0;       // pore-water pressure at the end and the start
  double c = 0.0, Ka0 = 0.0, Kw = 0.0;  // material: mass-transfer coefficient, air and water moduli
  // The rates are the increment's changes over dt (transient and implicit dynamic steps): the
  // volume's part of phi_f_rate takes the start saturation Se0, so that phi_f changes by exactly
  // dSe n_free + Se0 dn_free.
  bool increments = false;
  // The pores per pore of the integration volume (up_point_fields::pore_factor): the change of
  // saturation fills the free pores times it.
  double pore_factor = 1.0;
};

struct occluded_air_state {
  double phi_wr = 0.0;                     // residual water
  double n_free0 = 0.0, n_free = 0.0;      // free pore space at the start and the end
  double phi_f0 = 0.0, phi_f = 0.0;        // its water-filled share (free water and bubbles)
  double phi_f_rate = 0.0;
  double dphi_f_dev = 0.0;                 // d phi_f / du = dphi_f_dev B^T m
  double dphi_f_dp = 0.0;                  // d phi_f / d pw
  double Ka = 0.0;                         // air modulus at the start pressure
  double dPhi = 0.0, Phi = 0.0, Phi_rate = 0.0;  // entrapment ratio
  double m = 0.0;                          // mass-transfer rate
  double phi_ar = 0.0;                     // occluded air at the end
  double K_mix = 0.0;                      // water-air mixture modulus at the end (Kw where phi_f
                                           // is no larger than 1e-12: a dry point stays finite)
};

occluded_air_state occluded_air_update(const occluded_air_input& in);

// Evaluates one element (counts of the call record). A material's cutback
// request returns status 1 at once; a negative integration volume or a NaN in the results
// writes ERROR_Element_elem_<label>.sta and stops the run.
void element_up_occluded_air(const element_call& c);

}  // namespace radide
