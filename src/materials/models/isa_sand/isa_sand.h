// ISA sand: a plasticity model for sand with intergranular strain anisotropy (keyword ISA-SAND).
//
// An increment is cut into substeps of fixed strain size (5e-6). Each substep builds the
// barotropic elastic stiffness at its start, updates the intergranular strain hb and its back
// strain cb, and then advances the stress either with the elastic stiffness scaled by mR (the
// step stays inside the elastic range of radius R/2 about cb) or with the elasto-plastic tangent
// of the flow rule. After the stress update the accumulated strain, the fabric tensor and the
// void ratio follow. The tangent handed back is the average of the substep tangents.
//
// Conventions: full 3x3 tensors, tension-positive, strain tensors with half (tensorial) shears;
// p = -tr(T)/3 is positive in compression; norms are Frobenius norms over the nine components;
// unit(A) is A/|A|, the zero tensor for |A| = 0.
//
// State variables (1-based): 1 void ratio, 2 pore-water pressure (compression-positive, written
// when Kw > 0), 3..2+ntens hb, 9..8+ntens cb, 15..14+ntens fabric zb (Voigt with engineering
// shears), 21 accumulated strain, 22 Jmom_1111, 23 K, 24 G, 25 r11, 26 r12, 27 rbiso22 of the
// last substep, 30 stiffness factor of the last plastic substep, 31 Lode angle (degrees),
// 32 principal-direction angle in the 1-3 plane (radians), 33..35 zero.
#pragma once
#include <span>
#include <string>

#include "math/tensor_types.h"

namespace radide::isa_sand {

inline constexpr int n_parameters = 22;
inline constexpr int min_state_variables = 35;
inline constexpr double substep_strain = 5e-6;   // strain size of one substep
inline constexpr double is_tolerance = 1e-6;     // relative tolerance (times R) of the hb update
inline constexpr int max_substeps = 100000;      // above this an increment is cut back

struct materialconstants {
  double ak = 0, nk = 0, mk = 0, ei0 = 0, csl_a = 0, csl_b = 0, ec0 = 0, nu = 0, Mc = 0, ke = 0, yr = 0, R = 0,
         mR = 0, betah = 0, cfl = 0, cz = 0, cx = 0, zmax = 0, epsz = 0, cacc = 0, zr = 0, Kw = 0;
};
materialconstants read_constants(std::span<const double> props);

struct statevariables {
  double e = 0;
  mat3333 Jmom{};
  mat33 mb{}, hb{}, cb{}, zb{};
  double eacc = 0;
};

// Working values of one call, shared by the local routines; all zero at the start of a call and
// kept from one substep to the next.
struct context {
  double c = 0;          // 3 / (3 + Mc)
  mat33 s{};             // stress deviator of the substep (after the floor)
  double p0 = 0;         // mean stress of the substep
  // intergranular strain update
  int elastic_flag = 0;
  mat33 Nb{};
  // characteristic surfaces
  double fb = 0, fz = 0, Md = 0, facc1 = 0, facc2 = 0, wact = 0;
  mat33 nbb{}, rchar{}, rcen{};
  // flow rule
  double yh = 0, rhoh = 0, chih = 0;
  // substep loop
  double Y = 0, fac = 0;
  bool fac_set = false;  // a plastic substep ran in this call
  double K = 0, G = 0, r11 = 0, r12 = 0, rbiso22 = 0;
  int nsub = 0;
  // text written when a check fails (the call then asks for a cutback)
  std::string failure;
};

// The void ratio of the isotropic compression curve at the mean pressure p that starts from e_start
// at p = 0 (its limit at m_k = 1).
double compression_curve_void_ratio(const materialconstants& mat, double e_start, double p);

// Lode-angle function: T becomes its deviator; gth interpolates between 1 (triaxial compression)
// and c (extension), gthr weighs it by |rbiso|.
void getthetae(mat33& T, double& gth, double& gthr, double c, const mat33& rbiso);

// Characteristic and bounding surfaces of a plastic substep; ctx.nbb is read and replaced.
// False (with ctx.failure) when the fabric measure is not a number.
bool charstresssurf(const statevariables& sv, const materialconstants& mat, const mat33& r, const mat33& rbiso,
                    const mat33& eps, double zlim, context& ctx);

// Flow rule of a plastic substep: sets ctx.yh, rhoh, chih and sv.mb. False when mb is not a number.
bool flowrule(statevariables& sv, const materialconstants& mat, const mat33& r, const mat33& deps, context& ctx);

// Intergranular strain update of one substep: hb, cb, ctx.Nb and ctx.elastic_flag.
// D is the strain rate, dt the substep time, tflag 0 for a zero time increment.
bool is(const materialconstants& mat, statevariables& sv, const mat33& deps, const mat33& D, double dt,
        double tflag, const mat33& rbiso, context& ctx);

// Elasto-plastic tangent of a plastic substep: Jmom - Y rhoh^chih (Jmom : mb) (x) Nb.
mat3333 jacobi(double Y, const mat3333& Jmom, const mat33& mb, const mat33& Nb, double rhoh, double chih);

// Number of substeps for an increment of norm `norm_deps`; 0 when it is not finite or above
// max_substeps.
int substep_count(double norm_deps);

// The substep loop over one increment: Tb, sv and the average tangent Cbar. False (with
// ctx.failure) when a check fails.
bool integrate(const materialconstants& mat, statevariables& sv, mat33& Tb, const mat33& stran, const mat33& dstran,
               double dtime, mat3333& Cbar, context& ctx);

// Lode angle (degrees) of a stress as the model reports it; 0 for an isotropic stress.
double lode_degrees(const mat33& Tb);

// The first call of the analysis: a zero intergranular strain starts at -0.57735 R delta, its
// back strain at half of it; a given one stays.
void start_intergranular_strain(statevariables& sv, double R);
// The state variables the first call derives: the start intergranular strain (state variables
// 3..) and back strain (9..) from zero ones.
void isa_start_state(std::span<double> statev, std::span<const double> props, int ntens);

// Integration-point routine. stress: total stress when Kw > 0, tension-positive. A failed check
// writes its lines to standard output and sets cutback; stress, statev and ddsdde are then left
// unchanged.
void umat_isa(std::span<double> stress, std::span<double> statev, mat66& ddsdde, std::span<const double> stran,
              std::span<const double> dstran, double dtime, int ntens, std::span<const double> props, int kstep,
              int kinc, bool& cutback);

}  // namespace radide::isa_sand
