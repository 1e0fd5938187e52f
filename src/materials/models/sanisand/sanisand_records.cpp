// Traits rows of the four modular SANISAND models, and the records' collect and state-variable
// operations.
#include <algorithm>
#include <cmath>

#include "materials/models/sanisand/sanisand.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"
#include "tools/array_tools.h"
#include "tools/strings.h"

namespace radide::sanisand {

namespace {

using M = material_rec;
using C = ctrl_id;

// Properties 1..9 are common; the rest follow each model's order.
constexpr std::array<double M::*, 29> map_sanisand2{
    &M::p_atm, &M::e0, &M::lambda_c, &M::xi, &M::m_c, &M::m_e, &M::m, &M::g0, &M::nu,
    &M::h0, &M::c_h, &M::n_b, &M::a0, &M::n_d, &M::z_max, &M::c_z};
// From property 10 on, the order departs from the SANISAND-2 row: c_h comes first and h0 moves
// behind n_d, to position 14. The array has a fixed width of 29, so the unlisted tail is null.
constexpr std::array<double M::*, 29> map_sanisand_f{
    &M::p_atm, &M::e0, &M::lambda_c, &M::xi, &M::m_c, &M::m_e, &M::m, &M::g0, &M::nu,
    &M::c_h, &M::n_b, &M::a0, &M::n_d, &M::h0, &M::k_h, &M::c_f, &M::e_a, &M::k_f};
// The same order as SANISAND-F with f_in added at index 18. The three nulls stand for indices 19
// to 21, which go into the diagonal of f_dir and so have no scalar member to point to;
// material_collect_properties reads them separately.
constexpr std::array<double M::*, 29> map_sanisand_f_zyl{
    &M::p_atm, &M::e0, &M::lambda_c, &M::xi, &M::m_c, &M::m_e, &M::m, &M::g0, &M::nu,
    &M::c_h, &M::n_b, &M::a0, &M::n_d, &M::h0, &M::k_h, &M::c_f, &M::e_a, &M::k_f, &M::f_in,
    nullptr, nullptr, nullptr};
// The first 16 entries match the SANISAND-2 order. This row fills all 29 places, so a further
// property needs a wider array here, in the other maps and in the type that holds them.
constexpr std::array<double M::*, 29> map_sanisand_msf{
    &M::p_atm, &M::e0, &M::lambda_c, &M::xi, &M::m_c, &M::m_e, &M::m, &M::g0, &M::nu,
    &M::h0, &M::c_h, &M::n_b, &M::a0, &M::n_d, &M::z_max, &M::c_z, &M::n_g, &M::h_ms, &M::n_ms, &M::c_sf,
    &M::k_sf, &M::z_ms, &M::b_ms, &M::c_ms, &M::k_ms, &M::n_sf, &M::d_sf, &M::p_sf, &M::r_sf};

// The position in the input list decides which control a value sets, so reordering entries changes
// the meaning of existing input.
constexpr std::array<C, 16> controls_sanisand2{
    C::tol_yield, C::min_pressure, C::jacobi, C::force_elastic, C::integration, C::tol_stress,
    C::drift_correction, C::update_alpha, C::minimum_dh, C::drift_maxiter, C::tangent_stiffness,
    C::bulk_water, C::maximum_strain, C::maximum_voidratio, C::minimum_voidratio, C::mb_formulation};
// perturbation at index 4 shifts the controls after it by one against the SANISAND-2 list:
// tangent_stiffness is at index 11 here and at 10 there. mb_formulation is absent.
constexpr std::array<C, 16> controls_sanisand_f{
    C::tol_yield, C::min_pressure, C::jacobi, C::force_elastic, C::perturbation, C::integration,
    C::tol_stress, C::drift_correction, C::update_alpha, C::minimum_dh, C::drift_maxiter,
    C::tangent_stiffness, C::bulk_water, C::maximum_strain, C::maximum_voidratio, C::minimum_voidratio};
// Only 13 entries are given and the other three are value-initialised, which is still some
// ctrl_id. The count of 13 in the traits row keeps them from being applied.
constexpr std::array<C, 16> controls_sanisand_msf{
    C::tol_yield, C::min_pressure, C::jacobi, C::force_elastic, C::tol_stress, C::update_alpha,
    C::minimum_dh, C::drift_maxiter, C::tangent_stiffness, C::bulk_water, C::maximum_voidratio,
    C::minimum_voidratio, C::integrator};

// The range tests must precede the cast, because converting a double outside the int range is
// undefined in C++. Examples: 1.9 gives 1, -0.7 gives 0 and 3e9 gives 2000000000.
void set_control(controls_rec& c, ctrl_id id, double v) {
  // Truncation toward zero; values beyond the integer range saturate, not-a-number gives 0.
  const int i = std::isnan(v) ? 0 : v >= 2e9 ? 2000000000 : v <= -2e9 ? -2000000000 : static_cast<int>(v);
  // Real-valued controls take v unchanged, not-a-number included; only the integer ones use i. A
  // new ctrl_id needs its own case, since an id without one is dropped silently.
  switch (id) {
    case C::tol_yield: c.tol_yield = v; break;
    case C::min_pressure: c.min_pressure = v; break;
    case C::jacobi: c.jacobi = i; break;
    case C::force_elastic: c.force_elastic = i; break;
    case C::perturbation: c.perturbation = v; break;
    case C::integration: c.integration = i; break;
    case C::tol_stress: c.tol_stress = v; break;
    case C::drift_correction: c.drift_correction = i; break;
    case C::update_alpha: c.update_alpha = i; break;
    case C::minimum_dh: c.minimum_dh = v; break;
    case C::drift_maxiter: c.drift_maxiter = i; break;
    case C::tangent_stiffness: c.tangent_stiffness = i; break;
    case C::bulk_water: c.bulk_water = v; break;
    case C::maximum_strain: c.maximum_strain = v; break;
    case C::maximum_voidratio: c.maximum_voidratio = v; break;
    case C::minimum_voidratio: c.minimum_voidratio = v; break;
    case C::mb_formulation: c.mb_formulation = i; break;
    case C::integrator: c.integrator = i; break;
  }
}

// statev slots (0-based) of the tensor groups.
constexpr int slot_e = 0, slot_alpha = 1, slot_alpha_ini = 7, slot_fabric = 13, slot_fyield = 19, slot_psi = 20,
              slot_flag = 21, slot_p = 22, slot_q = 23, slot_pw = 24, slot_fnorm = 25, slot_f_in = 28,
              slot_alpha_m = 25, slot_m_m = 31, slot_x_sf = 32;

// Reading past the end gives 0, so a short input array acts as if padded with zeros. The index
// must not be negative, as only the upper bound is tested.
double at(std::span<const double> v, int i) { return i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0; }

// Components from ntens on stay zero in the Voigt vector. The strain_like choice must equal the
// one used in write_tensor for the same slots, or the shear terms change on each round trip.
mat33 read_tensor(std::span<const double> statev, int first, int ntens, bool strain_like) {
  voigt6 v{};
  for (int i = 0; i < ntens; ++i) v[static_cast<std::size_t>(i)] = at(statev, first + i);
  return strain_like ? strain_voigt_to_tensor_r8(v, ntens) : stress_voigt_to_tensor_r8(v, ntens);
}

// Counterpart of at: a write past the end is dropped, so a caller with fewer state variables loses
// the tail without an error.
void put(std::span<double> v, int i, double x) {
  if (i < static_cast<int>(v.size())) v[static_cast<std::size_t>(i)] = x;
}

// Groups are spaced six slots apart whatever ntens is. With ntens = 4, alpha fills slots 1 to 4,
// and slots 5 and 6 are not written here.
void write_tensor(std::span<double> statev, int first, int ntens, const mat33& t, bool strain_like) {
  const voigt6 v = strain_like ? strain_tensor_to_voigt_r8(t, ntens) : stress_tensor_to_voigt_r8(t, ntens);
  for (int i = 0; i < ntens; ++i) put(statev, first + i, v[static_cast<std::size_t>(i)]);
}

}  // namespace

// clang-format off
//                                   kind                      keyword           name          np  nsv map                  fdir   controls               nc  find   fabSL  fnorm  memory clampP tensorE sp                       bounding                 b0                     hardening                      a_d                       d_cut                           flow               denominator                     unload fabF   memInc lowP                           fromT  reset   value  driftC floorI fabAcc memAcc warns  finCv  finFl  restM  bisTg  guardC d1Pred ts1skp errA   passT  rescue recomp ts1set
const traits sanisand2_traits     = {model::sanisand2,      "SANISAND-2",     "Sanisand-2", 16, 25, map_sanisand2,      false, controls_sanisand2,    16, true,  true,  false, false, true,  false,  state_parameter::psi,  bounding_image::mb_switch, b0_form::linear_void, hardening_form::signed_xh,   dilatancy_form::fabric_z, dilatancy_cut::low_pressure,      flow_form::bc,      denominator_form::full,         1e-10, false, false, low_pressure_tangent::state,   false, 0.0,    true,  true,  false, true,  false, true,  true,  true,  false, false, true,  false, false, true,  false, false, true,  true};
// The values are matched by position, and a swap between neighbouring booleans still compiles. A
// new column has to go in at the same place in all four rows. The 29 state variables end with f_in
// in slot 28.
const traits sanisand_f_traits    = {model::sanisand_f,     "SANISAND-F",     "Sanisand-F", 18, 29, map_sanisand_f,     false, controls_sanisand_f,   16, false, false, true,  false, false, true,   state_parameter::zeta, bounding_image::bracket,   b0_form::fabric_exp,  hardening_form::macaulay_xh, dilatancy_form::constant, dilatancy_cut::low_pressure,      flow_form::bc,      denominator_form::two_g,        1e-10, true,  false, low_pressure_tangent::elastic, false, -1e-12, false, true,  true,  false, false, true,  false, false, false, true,  false, true,  true,  false, true,  true,  false, false};
// Differs from the SANISAND-F row in keyword, property count and map, and in taking the fabric
// direction from the properties. It therefore has no fnorm slots and needs only 25 state
// variables.
const traits sanisand_f_zyl_traits = {model::sanisand_f_zyl, "SANISAND-F-ZYL", "Sanisand-F", 22, 25, map_sanisand_f_zyl, true,  controls_sanisand_f,   16, false, false, false, false, false, true,   state_parameter::zeta, bounding_image::bracket,   b0_form::fabric_exp,  hardening_form::macaulay_xh, dilatancy_form::constant, dilatancy_cut::low_pressure,      flow_form::bc,      denominator_form::two_g,        1e-10, true,  false, low_pressure_tangent::elastic, false, -1e-12, false, true,  true,  false, false, true,  false, false, false, true,  false, true,  true,  false, true,  true,  false, false};
// The count of 33 state variables is the last memory slot, x_sf at 32, plus one.
const traits sanisand_msf_traits  = {model::sanisand_msf,   "SANISAND-MSF",   "Sanisand-MSF", 29, 33, map_sanisand_msf, false, controls_sanisand_msf, 13, false, false, false, true,  true,  false,  state_parameter::psi,  bounding_image::bracket,   b0_form::memory,      hardening_form::memory,      dilatancy_form::memory,   dilatancy_cut::loose_contractive, flow_form::blended, denominator_form::in_increment, 0.0,   false, true,  low_pressure_tangent::none,    true,  0.0,    false, false, false, true,  true,  false, true,  true,  true,  false, true,  false, false, true,  false, false, true,  true};
// clang-format on

const traits* traits_of(std::string_view keyword) {
  // Trailing blanks are removed so that a padded name still matches. The comparison is otherwise
  // exact, including case, and an unknown name gives a null pointer that the caller has to test.
  keyword = trim_right(keyword);
  if (keyword == "SANISAND-2" || keyword == "HCA-SANISAND-2") return &sanisand2_traits;
  if (keyword == "SANISAND-F") return &sanisand_f_traits;
  if (keyword == "SANISAND-F-ZYL") return &sanisand_f_zyl_traits;
  if (keyword == "SANISAND-MSF") return &sanisand_msf_traits;
  return nullptr;
}

// The record is reset first, so nothing survives from an earlier material, and properties that are
// not supplied keep their defaults.
void material_collect_properties(const traits& t, material_rec& mat, std::span<const double> props) {
  mat = material_rec{};
  const int n = std::min(t.nprops, static_cast<int>(props.size()));
  for (int i = 0; i < n; ++i)
    if (t.prop_map[static_cast<std::size_t>(i)] != nullptr)
      mat.*t.prop_map[static_cast<std::size_t>(i)] = props[static_cast<std::size_t>(i)];
  // These three values bypass prop_map. Only the diagonal is set, so the direction is aligned with
  // the coordinate axes, and values missing from props read as zero.
  if (t.fabric_direction_props) {
    mat.f_dir = mat33{};
    for (int k = 0; k < 3; ++k) mat.f_dir[k][k] = at(props, 19 + k);
  }
  // Derived, so it must follow the copy loop, and m_c must be nonzero. For example, m_e = 0.9 and
  // m_c = 1.2 give c = 0.75.
  mat.c = mat.m_e / mat.m_c;
}

// Gives the 0-based index of the first control value. Models without the name search start at 0;
// for the others a negative result tells controls_collect_properties to keep the defaults.
int control_block_start(const traits& t, std::span<const std::string> names) {
  if (!t.find_tol_yield) return 0;
  return findlocation_character("TOL_YIELD", names) - 1;
}

void controls_collect_properties(const traits& t, controls_rec& ctrl, std::span<const double> values, int start) {
  ctrl = controls_rec{};
  // This test must come before the index is converted to an unsigned type, where a negative start
  // would turn into a huge number.
  if (start < 0) return;
  for (int i = 0; i < t.ncontrols; ++i) {
    const std::size_t k = static_cast<std::size_t>(start + i);
    if (k < values.size()) set_control(ctrl, t.control_order[static_cast<std::size_t>(i)], values[k]);
  }
}

// stress, fyield, psi, q and flag are not restored from statev, although all but stress are
// written to it.
void statev_to_statevariables(const traits& t, state_rec& s, int ntens, std::span<const double> statev) {
  s.tangent = mat66{};
  s.e = at(statev, slot_e);
  s.alpha = read_tensor(statev, slot_alpha, ntens, false);
  s.alpha_ini = read_tensor(statev, slot_alpha_ini, ntens, false);
  s.fabric = read_tensor(statev, slot_fabric, ntens, t.fabric_strain_like);
  // The stored pressure is output only. modified_euler and modified_euler_ms set p from the stress
  // before their first stage uses it.
  s.p = 0.0;
  s.pw = at(statev, slot_pw);
  if (t.fnorm_slots) {
    s.fnorm = mat33{};
    for (int k = 0; k < 3; ++k) s.fnorm[k][k] = at(statev, slot_fnorm + k);
    s.f_in = at(statev, slot_f_in);
  }
  // alpha_m starts at slot 25, the same place as fnorm, so a model may use one of the two groups
  // but not both. No traits row enables both.
  if (t.memory_slots) {
    s.alpha_m = read_tensor(statev, slot_alpha_m, ntens, false);
    s.m_m = at(statev, slot_m_m);
    s.x_sf = at(statev, slot_x_sf);
  }
}

void statevariables_to_statev(const traits& t, const state_rec& s, int ntens, std::span<double> statev) {
  // Clearing first gives a defined zero to slots that no later line writes, such as the unused
  // components of each tensor group when ntens is below 6.
  std::fill(statev.begin(), statev.end(), 0.0);
  put(statev, slot_e, s.e);
  write_tensor(statev, slot_alpha, ntens, s.alpha, false);
  write_tensor(statev, slot_alpha_ini, ntens, s.alpha_ini, false);
  write_tensor(statev, slot_fabric, ntens, s.fabric, t.fabric_strain_like);
  put(statev, slot_fyield, s.fyield);
  put(statev, slot_psi, s.psi);
  // After sub-stepping this is the number of forced sub-steps set by finish_substepping, not a
  // yes/no value.
  put(statev, slot_flag, static_cast<double>(s.flag));
  put(statev, slot_p, s.p);
  put(statev, slot_q, s.q);
  put(statev, slot_pw, s.pw);
  if (t.memory_slots) {
    write_tensor(statev, slot_alpha_m, ntens, s.alpha_m, false);
    put(statev, slot_m_m, s.m_m);
    put(statev, slot_x_sf, s.x_sf);
  }
}

// Clears the tensors listed here only; scalars such as e, and also fnorm, keep their values.
void statevariables_construct(state_rec& s) {
  s.stress = s.alpha = s.alpha_ini = s.fabric = s.alpha_m = mat33{};
  s.tangent = mat66{};
}

// Scales the direction tensor so that f_in alone sets the fabric magnitude: multiplying the
// direction by a positive factor changes nothing. It needs the material or the state variables to
// be collected beforehand, depending on the model.
void set_initial_fabric(const traits& t, const material_rec& mat, state_rec& s) {
  if (t.sp != state_parameter::zeta) return;
  const mat33& d = t.fabric_direction_props ? mat.f_dir : s.fnorm;
  const double f_in = t.fabric_direction_props ? mat.f_in : s.f_in;
  const double nd = scaled_frobenius_norm(d);
  // Without a direction the existing fabric stays as it is, which also avoids dividing zero by
  // zero.
  if (nd == 0.0) return;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.fabric[i][j] = f_in * d[i][j] / nd;
}

}  // namespace radide::sanisand
