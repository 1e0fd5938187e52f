// Anisotropic visco-hypoplastic clay model AVHP.
//
// Each strain increment is split into equal sub-increments; each sub-increment is integrated by
// backward Euler, solving for the effective stress T and the structure tensor Omega together by
// Newton iterations on a dense system of 2 ntens equations (Voigt form, doubled shear in the
// unknowns). The anelastic strain has the magnitude AA = C1 |depsb| + Dr dt OCR^(-1/Iv) in the
// direction mb, the normalised gradient of a quadratic surface through T whose size pBp gives
// OCR = pB / pBp, pB being the equivalent pressure of the void ratio.
//
// Conventions: full 3x3 tensors, stress tension-positive, strain tensors with half shears; the
// caller's stress is the total stress, the model works on T = stress + u 1 with the pore-water
// pressure u (compression-positive) held in statev(30).
//
// State variables (1-based): 1 void ratio, 2..1+ntens Omega (stress-like Voigt), 9 Mcur, 12 Ymn,
// 13 |rT|, 14 |rO|, 15 pBp, 16 OCR (initial OCR0 in), 17..16+ntens mb, 23 AA, 24 AAvisc,
// 25 AAhypo, 26 pB, 27 cos3theta, 28, 29, 31..35 rate measures, 30 pore-water pressure.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "math/tensor_types.h"

namespace radide::avhp {

inline constexpr int min_state_variables = 35;
inline constexpr int max_subincrements = 10000;
inline constexpr int max_iterations = 15;

struct material_constants {
  double epor0 = 0, pref = 100.0, Cc = 0, Cs = 0, Iv = 0, Dr = 0, phic = 0, C1 = 0, C2 = 0, C3 = 0;
  double a = 0, a2 = 0, Mc = 0, Me = 0, I1I2I3c = 0, Kwater = 0, tension_begin = -1e-10;
};
// props(1..10) and the constants derived from phic.
material_constants read_constants(std::span<const double> props);
// The range check of the parameters: "error check_mate" and the item of the last failing test,
// empty when all pass.
std::string check_constants(const material_constants& mat);
// Input check of a material's constants: an invalid set stops the run with its text (exit 1).
void check_material(std::span<const double> props);

struct state {
  double epor = 0, pB = 0, pBp = 0, OCR = 0, Fmn = 0, AAvisc = 0, AAhypo = 0, Mcur = 0, uwater = 0, I1I2I3 = 0,
         Ymn = 0, AA = 0, cos3theta = 0, trT = 0, p = 0;
  mat33 That{}, mb{}, Omega{}, rT{}, rO{}, cT{}, cO{};
  mat3333 LL{}, L{}, ddTddE{};
};

struct derivatives {
  double normdFdT = 0;
  mat33 dFdT{}, d2FdTdpBp{}, dpBpdT{}, dmdpBp{}, dpBpdO{}, dOCRdT{}, dOCRdO{}, dAAdT{}, dAAdO{};
  mat3333 d2FdTdT{}, dmdT{}, d2FdTdO{}, dmdO{}, drTdT{}, drTdO{}, drOdT{}, drOdO{};
  mat333333 dLLdT{}, dLdT{};
};

// Status text of an integration: "ok=alles-paletti" until a stage records a fault.
struct message {
  char text[81] = "ok=alles-paletti";
  void set(std::string_view s);
  void append(std::string_view s);
  bool ok() const { return text[0] == 'o' && text[1] == 'k'; }
  std::string_view view() const;
};

// Stiffness LL = -(trT / (3 Cs)) (Fmn^2 I + a2 That (x) That) and dLL/dT (sv.trT read).
void stiffness_and_derivatives(const mat33& T, state& sv, const material_constants& mat, derivatives& der);
// Critical stress ratio, pBp, flow direction mb and their derivatives (sv.trT and sv.Omega read).
void flowrule_and_derivatives(const mat33& T, state& sv, const material_constants& mat, derivatives& der,
                              message& msg);
// Stress residual rT = T - T0 - LL:depsb + AA LL:mb and its blocks drTdT, drTdO.
void errors_in_stress(const mat33& T, const mat33& T0, state& sv, derivatives& der, const mat33& depsb);
// Structure-tensor residual rO and its blocks drOdT, drOdO (sv0: state at the start of the
// sub-increment).
void errors_in_omega(const mat33& T, state& sv, const state& sv0, const material_constants& mat, const mat33& depsb,
                     derivatives& der, message& msg);

// Dense system of n <= 12 equations, column index fastest (a[i][j] row i).
using matrix12 = std::array<std::array<double, 12>, 12>;
using vector12 = std::array<double, 12>;
// Newton matrix and right-hand side -(rT, rO) in Voigt form, n = 2 ntens.
void linear_system(const state& sv, const derivatives& der, vector12& rhs, matrix12& a, int ntens);
// LU decomposition with implicit row scaling and partial pivoting; false (x untouched) when the
// matrix is singular: a zero row or a pivot below 1e-14 of its row's scale.
bool lu_solve(const matrix12& a, const vector12& b, vector12& x, int n);

struct call_args {
  int ntens = 6;
  int nstatv = 0;
  double dtime = 0.0;
  int noel = 0, npt = 0, kstep = 0, kinc = 0;
};

// The caller's data -> working state: void ratio, Omega, pore-water pressure, effective stress T,
// stretching D (the strain increment itself when dtime <= 1e-40); in the first increment of the
// analysis without a structure tensor, the initial Omega, pBp and OCR (and, with an initial OCR in
// statev(16), the void ratio).
void import_state(const call_args& a, std::span<const double> statev, const voigt6& stress, const voigt6& dstran,
                  mat33& D, mat33& T, state& sv, const material_constants& mat);
// OCR = pB / pBp, the anelastic magnitude AA = C1 |depsb| + Dr dtsubi OCR^(-1/Iv) and the
// derivatives of OCR and AA; a vanishing pBp is a fault.
void anelastic_and_derivatives(state& sv, derivatives& der, const material_constants& mat, double norm_depsb,
                               double dtsubi, message& msg);
// Number of sub-increments of a strain increment (one per 1e-4 of its norm), 0 above the cap or
// for a NaN.
int number_of_subincrements(const mat33& deps);

// The state variables the first increment of the analysis derives from the start stress where
// no structure tensor is given: the initial Omega, pBp, OCR and pB, and the void ratio of an
// initial OCR in statev(16).
void avhp_start_state(std::span<double> statev, const voigt6& stress, std::span<const double> props, int ntens);

// Integrates one strain increment. A fault of the integration writes ERROR_Material_elem_<noel>.sta
// and sets cutback (stress, statev and ddsdde then keep their input); a NaN in the input writes the
// file and stops the run.
void umat_avhp(voigt6& stress, std::span<double> statev, mat66& ddsdde, const voigt6& dstran,
               std::span<const double> props, const call_args& a, bool& cutback);

}  // namespace radide::avhp
