// HYPO-ISA: hypoplasticity for sand with a Lode-angle interpolation factor, intergranular strain
// anisotropy (an elastic locus of radius R/2 about a back strain) and a cyclic-mobility memory,
// integrated by explicit substepping with a minimum mean pressure and an optional locally
// undrained pore-water pressure.
//
// Conventions: Voigt order 11, 22, 33, 12, 13, 23 (ntens = 4: the first four); stress
// tension-positive with plain shears; strain-like vectors (strain, intergranular and back strain,
// cyclic-mobility vector) with doubled shears. p = -(s11 + s22 + s33)/3 and the pore-water
// pressure pw are compression-positive; with the locally undrained mode the stress handed in and
// out is the total stress.
//
// State variables (from 1): 1 void ratio; 2 pw; 3 .. 2+ntens intergranular strain; 9 .. 8+ntens
// back strain; 15 .. 14+ntens cyclic-mobility vector; 30 chi weight; 31 cyclic-mobility factor;
// 57 .. 56+ntens phantom stress of the last call; 63 .. 62+ntens constitutive stress.
#pragma once
#include <array>
#include <span>

#include "math/tensor_types.h"

namespace radide::hypo_isa {

inline constexpr int nprops = 21;
// The highest state variable the model writes (3D).
inline constexpr int min_state_variables = 68;

// Parameters, derived from the 21 material parameters.
struct properties {
  double phi_c = 0.0;
  double M_c = 0.0;     // 6 sin(phi_c) / (3 - sin(phi_c))
  double c_lode = 0.0;  // 3 / (3 + M_c)
  double K_w = 0.0;
  double h_s = 0.0, n = 0.0, e_d0 = 0.0, e_c0 = 0.0, e_i0 = 0.0, alpha = 0.0, beta = 0.0;
  double R = 0.0, m_R = 0.0;
  double beta_h_max = 0.0, chi_0 = 0.0, chi_max = 0.0, c_chi = 0.0, c_a = 0.0, beta_h_min = 0.0;
  double cm_bound = 1.0;
  double a = 0.0;  // sqrt(3) (3 - sin phi_c) / (2 sqrt(2) sin phi_c)
  double E_ph = 0.0, nu_ph = 0.0, p_min = 0.0;
  int integration = 0;  // 1 forward Euler, 2 forward Euler with refined memory updates
};

properties material_collect_properties(std::span<const double> props);

// The error of an integration method other than 1 or 2 (the parameter truncated towards zero).
bool valid_integration(double value);
inline constexpr const char* unknown_integration_message = "ERROR in hypoplasticity_isa: unknown integration method";
// Stops the run on a parameter set the model cannot integrate (checked when the deck is read).
void check_material(std::span<const double> props);

// The state of one point (copies are cheap: nothing is allocated).
struct state {
  double void_ratio = 0.0;
  double pw = 0.0;
  double chi_weight = 0.0;
  double cm_factor = 0.0;
  voigt6 int_strain{};
  voigt6 back_strain{};
  voigt6 cm_vector{};
};

state state_variables_collect(std::span<const double> statev, int ntens);
void state_variables_to_statev(const state& s, std::span<double> statev, int ntens);

// Hypoplastic tensors of one stress: stress rate L eps' + N |eps'|.
struct hypo_tensors {
  double lode_factor = 0.0;
  double f_d = 0.0;  // density factor before the cyclic-mobility correction
  voigt6 N{};
  mat66 L{};
};

// Lode-angle function: 1 in triaxial compression, c in triaxial extension, min(1, max(c, g)).
double getthetas(const voigt6& sigma, double c, int ntens);
void update_hypoplasticity(const properties& p, const state& s, hypo_tensors& h, const voigt6& sigma, int ntens);
// Intergranular strain anisotropy over the substep strain deps (unit direction eps_hat, strain
// rate of the increment eps_rate, substep time dt); returns the substep stiffness M.
void update_isa(const properties& p, state& s, const state& old, const hypo_tensors& h, const voigt6& deps,
                const voigt6& eps_hat, const voigt6& eps_rate, double dt, int ntens, mat66& M);
void update_cyclic_mobility(const properties& p, state& s, const state& old, const hypo_tensors& h,
                            const voigt6& sigma, const voigt6& deps, int ntens);

// Sets p = p_min keeping the deviator when p <= p_min.
void enforce_pmin(voigt6& sigma, double p_min);

// Number of substeps of an increment of strain norm `norm` with substeps of `size`:
// floor(norm / size) within [1, 50000]; -1 when the norm is not finite.
int substep_count(double norm, double size);

// The two integrators: stress (in/out), tangent D (the mean of the substep stiffnesses).
// Return false (nothing changed) when the substep count cannot be formed.
bool forward_euler(voigt6& sigma, mat66& D, const voigt6& dstran, double dtime, int ntens, state& s,
                   const properties& p);
bool forward_euler_2(voigt6& sigma, mat66& D, const voigt6& dstran, double dtime, int ntens, state& s,
                     const properties& p);

// Isotropic linear elastic increment E_ph, nu_ph added to sigma_ph; D_ph its stiffness.
void phantom_elasticity(const properties& p, int ntens, const voigt6& dstran, voigt6& sigma_ph, mat66& D_ph);

// The model entry, once per integration point and iteration. A result that is not a number
// leaves statev as it came and sets cutback.
void hypoplasticity_isa(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran,
                        const std::array<double, 2>& time, double dtime, int ntens, int nstatv,
                        std::span<const double> props, int nprops, std::span<const double> coords, int noel, int npt,
                        int kstep, int kinc, bool& cutback);

}  // namespace radide::hypo_isa
