// Records of the modular SANISAND models: traits rows, parameters, controls, state-variable
// layouts, elasticity and yield function.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "materials/models/sanisand/sanisand.h"
#include "materials/models/sanisand/sanisand_fixture.h"
#include "math/voigt.h"

namespace radide::sanisand {
namespace {

using namespace testing_support;

TEST(SanisandTraits, KeywordsAndCounts) {
  struct row {
    const char* keyword;
    const traits* t;
    int nprops, nstatev, ncontrols;
  };
  // The trailing blank in one keyword checks that padding does not spoil the lookup.
  // HCA-SANISAND-2 has to return the same traits object as SANISAND-2, which the pointer
  // comparison shows.
  for (const row& r : {row{"SANISAND-2", &sanisand2_traits, 16, 25, 16}, row{"HCA-SANISAND-2", &sanisand2_traits, 16, 25, 16},
                       row{"SANISAND-F", &sanisand_f_traits, 18, 29, 16},
                       row{"SANISAND-F-ZYL ", &sanisand_f_zyl_traits, 22, 25, 16},
                       row{"SANISAND-MSF", &sanisand_msf_traits, 29, 33, 13}}) {
    SCOPED_TRACE(r.keyword);
    // A failed lookup returns a null pointer, so this has to stop the test before the counts are
    // read through it.
    ASSERT_EQ(traits_of(r.keyword), r.t);
    EXPECT_EQ(r.t->nprops, r.nprops);
    EXPECT_EQ(r.t->nstatev, r.nstatev);
    EXPECT_EQ(r.t->ncontrols, r.ncontrols);
  }
  // A bare family name or an underscore in place of the hyphen must not match: the lookup compares
  // whole keywords, not prefixes.
  EXPECT_EQ(traits_of("SANISAND"), nullptr);
  EXPECT_EQ(traits_of("HCA_SANISAND"), nullptr);
}

// The variant tables of the plastic variables, increment, tangent, back-stress reset, drift
// correction and sub-stepping, one row per model (SANISAND-2, -F, -F-ZYL, -MSF).
TEST(SanisandTraits, VariantRows) {
  // Fixes the choice each model makes at the branch points of the shared code. A changed entry
  // alters the results of a model without breaking the build, so this test is where such a change
  // is first seen.
  const traits& a = sanisand2_traits;
  const traits& f = sanisand_f_traits;
  const traits& z = sanisand_f_zyl_traits;
  const traits& m = sanisand_msf_traits;
  // Plastic variables.
  EXPECT_EQ(a.sp, state_parameter::psi);
  EXPECT_EQ(f.sp, state_parameter::zeta);
  EXPECT_EQ(m.sp, state_parameter::psi);
  EXPECT_EQ(a.bounding, bounding_image::mb_switch);
  EXPECT_EQ(f.bounding, bounding_image::bracket);
  EXPECT_EQ(m.bounding, bounding_image::bracket);
  EXPECT_EQ(a.b0, b0_form::linear_void);
  EXPECT_EQ(f.b0, b0_form::fabric_exp);
  EXPECT_EQ(m.b0, b0_form::memory);
  // Decides what happens when (alpha - alpha_ini) : n is negative: the signed form gives a
  // negative h, the Macaulay form its upper limit.
  EXPECT_EQ(a.hardening, hardening_form::signed_xh);
  EXPECT_EQ(f.hardening, hardening_form::macaulay_xh);
  EXPECT_EQ(m.hardening, hardening_form::memory);
  EXPECT_EQ(a.a_d, dilatancy_form::fabric_z);
  EXPECT_EQ(f.a_d, dilatancy_form::constant);
  EXPECT_EQ(m.a_d, dilatancy_form::memory);
  // The low-pressure cut scales the dilatancy down below 0.05 p_atm. SANISAND-MSF uses another
  // criterion, so the low-pressure test of the plastic variables leaves it out.
  EXPECT_EQ(a.d_cut, dilatancy_cut::low_pressure);
  EXPECT_EQ(f.d_cut, dilatancy_cut::low_pressure);
  EXPECT_EQ(m.d_cut, dilatancy_cut::loose_contractive);
  EXPECT_EQ(a.flow, flow_form::bc);
  EXPECT_EQ(m.flow, flow_form::blended);
  EXPECT_EQ(a.denominator, denominator_form::full);
  EXPECT_EQ(f.denominator, denominator_form::two_g);
  EXPECT_EQ(m.denominator, denominator_form::in_increment);
  // Plastic increment.
  EXPECT_EQ(a.unload_tolerance, 1e-10);
  EXPECT_EQ(f.unload_tolerance, 1e-10);
  EXPECT_EQ(m.unload_tolerance, 0.0);
  EXPECT_TRUE(f.fabric_law_f && !a.fabric_law_f && !m.fabric_law_f);
  EXPECT_TRUE(m.memory_increments && !a.memory_increments && !f.memory_increments);
  // Tangent.
  EXPECT_EQ(a.low_pressure, low_pressure_tangent::state);
  EXPECT_EQ(f.low_pressure, low_pressure_tangent::elastic);
  EXPECT_EQ(m.low_pressure, low_pressure_tangent::none);
  EXPECT_TRUE(m.tangent_from_tensors && !a.tangent_from_tensors && !f.tangent_from_tensors);
  // Back-stress reset.
  EXPECT_EQ(a.reset_threshold, 0.0);
  EXPECT_EQ(f.reset_threshold, -1e-12);
  EXPECT_EQ(m.reset_threshold, 0.0);
  EXPECT_TRUE(a.error_block_with_value && !f.error_block_with_value && !m.error_block_with_value);
  // Drift correction: (scheme control, floor each iteration, fabric, memory, warning, final step
  // after convergence, final step after failure, restore memory, bisection tangent).
  const auto drift = [](const traits& t) {
    // Packs the flags in the order listed above, so one comparison covers a whole row. A new flag
    // has to be added at the same position here and in each expected vector.
    return std::vector<bool>{t.drift_scheme_control,          t.drift_floor_each_iteration,   t.drift_fabric_on_accept,
                             t.drift_memory_on_accept,        t.drift_warns,                  t.drift_final_step_on_convergence,
                             t.drift_final_step_on_failure,   t.drift_restore_memory,         t.drift_bisection_tangent};
  };
  // The first flag separates the models: SANISAND-2 and SANISAND-F let DRIFT_CORRECTION choose the
  // scheme, SANISAND-MSF does not. Of the three, SANISAND-F alone sets the bisection tangent flag.
  EXPECT_EQ(drift(a), (std::vector<bool>{true, false, true, false, true, true, true, false, false}));
  EXPECT_EQ(drift(f), (std::vector<bool>{true, true, false, false, true, false, false, false, true}));
  EXPECT_EQ(drift(m), (std::vector<bool>{false, false, true, true, false, true, true, true, false}));
  // Modified Euler: (guard after corrector, D1 after predictor, TANGENT_STIFFNESS 1 skips,
  // error with alpha, drift passes D1, RESCUE ME, forced recomputes, forced sets tangent).
  const auto euler = [](const traits& t) {
    // The flags steer the order of steps inside a substep, such as whether a check or the tangent
    // comes before or after the corrector, so the expected rows for SANISAND-2 and SANISAND-F
    // differ in each position.
    return std::vector<bool>{t.euler_guard_after_corrector, t.euler_d1_after_predictor, t.euler_tangent_one_skips,
                             t.euler_error_with_alpha,      t.euler_drift_passes_tangent, t.euler_rescue_message,
                             t.euler_forced_recomputes_elastic, t.euler_forced_tangent_one_sets};
  };
  EXPECT_EQ(euler(a), (std::vector<bool>{true, false, false, true, false, false, true, true}));
  EXPECT_EQ(euler(f), (std::vector<bool>{false, true, true, false, true, true, false, false}));
  // SANISAND-F-ZYL runs the SANISAND-F code: every behaviour row is the same.
  EXPECT_EQ(drift(z), drift(f));
  EXPECT_EQ(euler(z), euler(f));
  EXPECT_TRUE(z.sp == f.sp && z.b0 == f.b0 && z.hardening == f.hardening && z.denominator == f.denominator &&
              z.low_pressure == f.low_pressure && z.reset_threshold == f.reset_threshold);
}

TEST(SanisandParameters, PropertiesLandInTheirComponents) {
  std::vector<double> p(29);
  // Each property holds its own 1-based number, so an expected value below names the position it
  // was read from: h0 = 10 means property 10.
  for (int i = 0; i < 29; ++i) p[static_cast<std::size_t>(i)] = i + 1;
  // Properties 5 and 6 get realistic values because c is their quotient: 1.0 / 1.25 = 0.8.
  p[5 - 1] = 1.25;
  p[6 - 1] = 1.0;
  material_rec a, f, z, m;
  material_collect_properties(sanisand2_traits, a, p);
  material_collect_properties(sanisand_f_traits, f, p);
  material_collect_properties(sanisand_f_zyl_traits, z, p);
  material_collect_properties(sanisand_msf_traits, m, p);
  EXPECT_DOUBLE_EQ(a.c, 0.8);
  EXPECT_EQ(a.h0, 10);
  EXPECT_EQ(a.c_h, 11);
  EXPECT_EQ(a.c_z, 16);
  EXPECT_EQ(a.n_g, 0);  // SANISAND-2 reads 16 properties only
  // The same parameter sits at different positions in different models: c_h is property 11 in
  // SANISAND-2 and 10 here, h0 is 10 there and 14 here. A property list written for one model
  // cannot be handed to another.
  EXPECT_EQ(f.c_h, 10);
  EXPECT_EQ(f.h0, 14);
  EXPECT_EQ(f.k_f, 18);
  EXPECT_EQ(z.c_f, 16);
  EXPECT_EQ(z.e_a, 17);
  EXPECT_EQ(z.k_f, 18);
  EXPECT_EQ(z.f_in, 19);
  // Properties 20 to 22 fill the diagonal of the fabric direction and the shear entries stay zero.
  EXPECT_EQ(z.f_dir, (mat33{{{20, 0, 0}, {0, 21, 0}, {0, 0, 22}}}));
  EXPECT_EQ(m.h0, 10);
  EXPECT_EQ(m.n_g, 17);
  EXPECT_EQ(m.b_ms, 23);
  EXPECT_EQ(m.r_sf, 29);
}

TEST(SanisandControls, IntegersTruncateAndTheBlockStartsAtTolYield) {
  // The values follow the order of the control list. 2.9 and -0.7 stand where integers are
  // expected: truncation towards zero gives 2 and 0, while rounding would give 3 and -1.
  std::vector<double> v{1e-7, 0.5, 2.9, -0.7, 1, 1e-4, 2, 3, 1e-6, 50, 2, 0, 5e-7, 0, 0, 1};
  controls_rec c;
  controls_collect_properties(sanisand2_traits, c, v, 0);
  EXPECT_EQ(c.jacobi, 2);
  EXPECT_EQ(c.force_elastic, 0);
  EXPECT_EQ(c.update_alpha, 3);
  EXPECT_EQ(c.mb_formulation, 1);
  // Taken from the sixteenth value, the last one of the SANISAND-2 block.
  EXPECT_EQ(c.tol_small, 1e-10);

  // HCA-SANISAND-2: six controls of its own, then the first 15 of SANISAND-2.
  const std::vector<std::string> names{"SCALE_GA", "DSTRAN_REC", "COS_REC", "PROJ_ANGLE", "SCALE_FAMPL_MAX",
                                       "M_FACTOR", "TOL_YIELD", "MIN_PRESSURE", "JACOBI", "FORCE_ELASTIC",
                                       "INTEGRATION", "TOL_STRESS", "DRIFT_CORRECTION", "UPDATE_ALPHA",
                                       "MINIMUM_DH", "DRIFT_MAXITER", "TANGENT_STIFFNESS", "BULK_WATER",
                                       "MAXIMUM_STRAIN", "MAXIMUM_VOIDRATIO", "MINIMUM_VOIDRATIO"};
  // The leading 9.0 entries are markers: a reader that ignored the offset would return 9 for
  // TOL_YIELD instead of 1e-7.
  std::vector<double> hv(6, 9.0);
  hv.insert(hv.end(), v.begin(), v.begin() + 15);
  // The block is located by the name TOL_YIELD, which follows six other controls, so its
  // zero-based start is 6.
  const int start = control_block_start(sanisand2_traits, names);
  EXPECT_EQ(start, 6);
  // c is reused on purpose. It still holds mb_formulation = 1 from the first call, and the list
  // now ends at index 20 while that control would be at 6 + 15 = 21. It has to go back to 0 rather
  // than keep the old value or read beyond the end.
  controls_collect_properties(sanisand2_traits, c, hv, start);
  EXPECT_EQ(c.tol_yield, 1e-7);
  EXPECT_EQ(c.minimum_voidratio, 0.0);
  EXPECT_EQ(c.mb_formulation, 0);  // past the end of the list
  // Without TOL_YIELD in the names SANISAND-2 reports -1, which a caller has to test before using
  // it as an offset. SANISAND-MSF does not search the names and starts at 0.
  EXPECT_EQ(control_block_start(sanisand2_traits, std::vector<std::string>{"JACOBI"}), -1);
  EXPECT_EQ(control_block_start(sanisand_msf_traits, std::vector<std::string>{"JACOBI"}), 0);

  controls_rec mc;
  // The SANISAND-MSF list is shorter and ordered differently. UPDATE_ALPHA is the sixth value here
  // and the eighth in SANISAND-2, so the two readers are not interchangeable.
  controls_collect_properties(sanisand_msf_traits, mc, std::vector<double>{1e-7, 0.5, 2, 0, 1e-4, 3, 1e-6, 50, 1, 0, 0, 0, 1}, 0);
  EXPECT_EQ(mc.jacobi, 2);
  EXPECT_EQ(mc.tangent_stiffness, 1);
  EXPECT_EQ(mc.integrator, 1);
  EXPECT_EQ(mc.update_alpha, 3);
}

state_rec filled_state(const traits& t, int ntens) {
  state_rec s;
  // Gives the six independent components different values, so a swapped pair shows up after the
  // round trip. The integer part tells the tensors apart in the flat array. For ntens 4 the 13 and
  // 23 entries are zero, because that layout does not carry them.
  const auto sym = [ntens](double a) {
    mat33 x{{{a, a + 0.1, a + 0.2}, {a + 0.1, a + 0.3, a + 0.4}, {a + 0.2, a + 0.4, a + 0.5}}};
    if (ntens == 4) x[0][2] = x[2][0] = x[1][2] = x[2][1] = 0.0;
    return x;
  };
  s.e = 0.75;
  s.alpha = sym(1);
  s.alpha_ini = sym(2);
  s.fabric = sym(3);
  s.fyield = -4;
  s.psi = -0.05;
  s.flag = 7;
  // p and q are set to nonzero values to show that unpacking does not restore p: the round trip
  // below expects zero for it, so p has to be computed again from the stress.
  s.p = 100;
  s.q = 50;
  s.pw = 12;
  if (t.memory_slots) {
    s.alpha_m = sym(5);
    s.m_m = 0.02;
    s.x_sf = 0.3;
  }
  return s;
}

TEST(SanisandStateVariables, FourLayoutsRoundTrip) {
  for (const traits* t : all_traits)
    for (int ntens : {4, 6}) {
      SCOPED_TRACE(std::string(t->keyword) + " ntens " + std::to_string(ntens));
      const state_rec s = filled_state(*t, ntens);
      // The filler -99 exposes a slot that packing leaves unwritten, which a zero-initialised
      // array would hide in the slots expected to be zero.
      std::vector<double> statev(static_cast<std::size_t>(t->nstatev), -99.0);
      statevariables_to_statev(*t, s, ntens, statev);
      EXPECT_EQ(statev[0], 0.75);
      // Each tensor takes six slots whatever ntens is: alpha starts at index 1, alpha_ini at 7 and
      // fabric at 13. The scalars that follow therefore keep their positions in plane and in full
      // three-dimensional runs.
      EXPECT_EQ(statev[1], 1.0);
      EXPECT_EQ(statev[7], 2.0);
      EXPECT_EQ(statev[13], 3.0);
      EXPECT_EQ(statev[19], -4.0);
      EXPECT_EQ(statev[21], 7.0);
      EXPECT_EQ(statev[24], 12.0);
      if (ntens == 4) {
        // The last two slots of each tensor block. For ntens 4 they have to be written as zero,
        // not skipped.
        for (int i : {5, 6, 11, 12, 17, 18}) EXPECT_EQ(statev[static_cast<std::size_t>(i)], 0.0) << i;
      }
      if (t->memory_slots) {
        // SANISAND-MSF appends its memory surface after the common 25 entries: six slots for the
        // centre, then its size and x_sf.
        EXPECT_EQ(statev[25], 5.0);
        EXPECT_EQ(statev[31], 0.02);
        EXPECT_EQ(statev[32], 0.3);
      }
      if (t->fnorm_slots) {
        // SANISAND-F appends four slots that carry the initial fabric direction and norm as input.
        // Packing a state writes zeros there.
        for (int i = 25; i < 29; ++i) EXPECT_EQ(statev[static_cast<std::size_t>(i)], 0.0);
      }
      state_rec r;
      statev_to_statevariables(*t, r, ntens, statev);
      EXPECT_EQ(r.e, s.e);
      EXPECT_EQ(r.pw, s.pw);
      EXPECT_EQ(r.p, 0.0);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          EXPECT_NEAR(r.alpha[i][j], s.alpha[i][j], 1e-15);
          EXPECT_NEAR(r.alpha_ini[i][j], s.alpha_ini[i][j], 1e-15);
          EXPECT_NEAR(r.fabric[i][j], s.fabric[i][j], 1e-15);
          // Models without a memory surface have to return zeros here instead of reading past
          // their own last slot.
          EXPECT_NEAR(r.alpha_m[i][j], t->memory_slots ? s.alpha_m[i][j] : 0.0, 1e-15);
        }
      EXPECT_EQ(r.m_m, t->memory_slots ? 0.02 : 0.0);
    }
}

TEST(SanisandStateVariables, FabricShearIsDoubledInSanisand2Only) {
  for (const traits* t : all_traits) {
    state_rec s;
    s.fabric[0][1] = s.fabric[1][0] = 0.1;
    std::vector<double> statev(static_cast<std::size_t>(t->nstatev));
    statevariables_to_statev(*t, s, 6, statev);
    // The fabric block starts at index 13 with the three normal components, so the 12 component is
    // the seventeenth value. SANISAND-2 stores it like an engineering shear strain, 2 * 0.1 = 0.2,
    // and the others as the tensor component.
    EXPECT_DOUBLE_EQ(statev[17 - 1], t->kind == model::sanisand2 ? 0.2 : 0.1) << t->keyword;
    state_rec r;
    statev_to_statevariables(*t, r, 6, statev);
    // Unpacking has to undo the doubling for SANISAND-2 and for no other model. If one side
    // changed alone, the fabric shear would grow or shrink by a factor of two with each pack and
    // unpack.
    EXPECT_DOUBLE_EQ(r.fabric[0][1], 0.1);
  }
}

TEST(SanisandStateVariables, SanisandFReadsTheInitialFabric) {
  std::vector<double> statev(29, 0.0);
  // Indices 25 to 27 hold the diagonal of the direction and 28 the norm. The direction need not be
  // a unit vector.
  statev[25] = 1;
  statev[26] = 1;
  statev[27] = 1;
  statev[28] = 0.5;
  state_rec s;
  statev_to_statevariables(sanisand_f_traits, s, 6, statev);
  // Has to follow the unpacking, which brings direction and norm into the state. The direction (1,
  // 1, 1) has norm sqrt(3), so each diagonal entry becomes 0.5 / sqrt(3) = 0.2887.
  set_initial_fabric(sanisand_f_traits, material_of(sanisand_f_traits), s);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(s.fabric[i][i], 0.5 / std::sqrt(3.0));
  EXPECT_EQ(s.fabric[0][1], 0.0);

  // SANISAND-F-ZYL takes direction and norm from its properties: diag(1, 2, 3), f_in 0.5.
  state_rec z;
  set_initial_fabric(sanisand_f_zyl_traits, material_of(sanisand_f_zyl_traits), z);
  // diag(1, 2, 3) has norm sqrt(1 + 4 + 9), so the last entry is 0.5 * 3 / 3.742 = 0.4009.
  EXPECT_DOUBLE_EQ(z.fabric[2][2], 0.5 * 3.0 / std::sqrt(14.0));

  // A zero direction keeps the fabric as unpacked.
  state_rec k;
  // A zero direction cannot be normalised. It is taken as no initial fabric given, and a fabric
  // already present has to survive.
  k.fabric[0][0] = 0.3;
  set_initial_fabric(sanisand_f_traits, material_of(sanisand_f_traits), k);
  EXPECT_EQ(k.fabric[0][0], 0.3);
}

TEST(SanisandElasticity, ModuliAndStiffnessOfBothForms) {
  material_rec mat;
  mat.p_atm = 100;
  mat.g0 = 125;
  mat.nu = 0.05;
  elasticity_rec a, f;
  elasticity_construct(a, 6);
  elasticity_construct(f, 6);
  elasticity_get_stiffness(sanisand2_traits, a, mat, 100, 0.8, 0.5);
  elasticity_get_stiffness(sanisand_f_traits, f, mat, 100, 0.8, 0.5);
  // At p = p_atm the pressure factor is 1 and G = 125 * 100 * (2.97 - 0.8)^2 / 1.8 = 32700.69.
  // With nu = 0.05 the bulk modulus is 2 * 1.05 / (3 * 0.9) = 0.7778 times that.
  EXPECT_NEAR(a.g_shear, 32700.694444444, 1e-6);
  EXPECT_NEAR(a.k_bulk, 25433.873456790, 1e-6);
  // The normal entries are K + 4/3 G = 69034.8 and K - 2/3 G = 3633.4. The shear entry is G, not
  // 2G, because the Voigt strain carries engineering shear.
  EXPECT_NEAR(a.d_el[0][0], 69034.799382716, 1e-6);
  EXPECT_NEAR(a.d_el[0][1], 3633.410493827, 1e-6);
  EXPECT_NEAR(a.d_el[3][3], a.g_shear, 1e-9);
  // SANISAND-2 and SANISAND-F build the stiffness in different ways, so the matrix and the
  // fourth-order tensor of both are compared entry by entry.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(f.d_el[i][j], a.d_el[i][j], 1e-8);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) EXPECT_NEAR(f.c_el[i][j][k][l], a.c_el[i][j][k][l], 1e-8);

  // ntens 4: equal Voigt matrices; only the tensor form fills the 13 and 23 components.
  elasticity_construct(a, 4);
  elasticity_construct(f, 4);
  elasticity_get_stiffness(sanisand2_traits, a, mat, 100, 0.8, 0.5);
  elasticity_get_stiffness(sanisand_f_traits, f, mat, 100, 0.8, 0.5);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(f.d_el[i][j], a.d_el[i][j], 1e-8);
  EXPECT_EQ(a.c_el[0][2][0][2], 0.0);
  EXPECT_NEAR(f.c_el[0][2][0][2], f.g_shear, 1e-8);

  // Below MIN_PRESSURE only SANISAND-2 and -MSF clamp; e = 2.97 gives zero stiffness.
  elasticity_get_stiffness(sanisand_msf_traits, a, mat, 0.0, 0.8, 100);
  elasticity_get_stiffness(sanisand_f_traits, f, mat, 0.0, 0.8, 100);
  EXPECT_NEAR(a.g_shear, 32700.694444444, 1e-6);
  EXPECT_EQ(f.g_shear, 0.0);
  // The void ratio function contains (2.97 - e)^2, which is zero at this value, so both moduli and
  // the matrix vanish exactly.
  elasticity_get_stiffness(sanisand2_traits, a, mat, 100, 2.97, 0.5);
  EXPECT_EQ(a.g_shear, 0.0);
  EXPECT_EQ(a.k_bulk, 0.0);
  EXPECT_EQ(a.d_el[0][0], 0.0);
}

TEST(SanisandYield, ConeInTriaxialCompressionAndOnTheAxis) {
  const double m = 0.05, p = 100.0;
  // Adds a deviator stress q to the mean stress p without changing the mean. The norm of the
  // deviator is sqrt(2/3) q, so for alpha = 0 the cone is reached at q = m p = 5. The two checks
  // at 1 % more and 1 % less fix the sign: positive outside, negative inside.
  const auto tc = [p](double q) { return mat33{{{p + 2 * q / 3, 0, 0}, {0, p - q / 3, 0}, {0, 0, p - q / 3}}}; };
  EXPECT_NEAR(yield_function(tc(m * p), mat33{}, m), 0.0, 1e-12);
  EXPECT_GT(yield_function(tc(1.01 * m * p), mat33{}, m), 0.0);
  EXPECT_LT(yield_function(tc(0.99 * m * p), mat33{}, m), 0.0);
  // The trace is zero, so adding p alpha leaves the mean stress at p and the stress built from it
  // lies on the cone axis. There the yield function equals minus the radius, -sqrt(2/3) * 0.05 *
  // 100 = -4.08.
  const mat33 alpha = (mat33{{{0.2, 0.05, 0}, {0.05, -0.1, 0}, {0, 0, -0.1}}});
  mat33 s{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s[i][j] = p * ((i == j) + alpha[i][j]);
  EXPECT_NEAR(yield_function(s, alpha, m), -std::sqrt(2.0 / 3.0) * m * p, 1e-12);
  const mat33 tension{{{1, 2, 0}, {2, -1, 0}, {0, 0, 0}}};  // p = 0: f = |sigma|
  // With p = 0 both the back-stress term and the radius vanish, and the norm sqrt(1 + 4 + 4 + 1)
  // remains. The function stays finite at the apex because it does not divide by p.
  EXPECT_NEAR(yield_function(tension, alpha, m), std::sqrt(10.0), 1e-14);
}

// The control checks find UPDATE_ALPHA and MINIMUM_DH at each model's own position (the
// messages, on the screen and in the log, are checked through the program).
TEST(SanisandControlChecksDeathTest, BadControlsStopTheRun) {
  // This list has PERTURBATION in fifth place, which moves UPDATE_ALPHA to ninth and MINIMUM_DH to
  // tenth. A check that used the positions of SANISAND-2 would test the wrong values.
  const std::vector<std::string> f_names{"TOL_YIELD", "MIN_PRESSURE", "JACOBI", "FORCE_ELASTIC", "PERTURBATION",
                                         "INTEGRATION", "TOL_STRESS", "DRIFT_CORRECTION", "UPDATE_ALPHA",
                                         "MINIMUM_DH", "DRIFT_MAXITER", "TANGENT_STIFFNESS", "BULK_WATER",
                                         "MAXIMUM_STRAIN", "MAXIMUM_VOIDRATIO", "MINIMUM_VOIDRATIO"};
  std::vector<double> f_values{1e-9, 0.01, 1, 0, 1e-7, 1, 1e-4, 0, 1, 1e-6, 50, 2, 0, 5e-7, 0, 0};
  // A rejected list ends the process, so simply returning from this call is the proof that the
  // values are accepted.
  check_controls("SANISAND-F", f_values, f_names, "SAND");  // the defaults pass
  check_controls("MOHR-COULOMB", {}, {}, "SAND");           // not a modular SANISAND model
  f_values[9 - 1] = 3.9;                                     // truncated to 3: valid
  check_controls("SANISAND-F-ZYL", f_values, f_names, "SAND");
  // Truncates to 0, just below the valid modes 1 to 3. A check on the raw or rounded number could
  // let it through.
  f_values[9 - 1] = 0.5;
  EXPECT_EXIT(check_controls("SANISAND-F", f_values, f_names, "SAND"), testing::ExitedWithCode(1),
              "");
  // Puts a valid mode back first, so the negative MINIMUM_DH is the one value left that can stop
  // the run.
  f_values[9 - 1] = 1;
  f_values[10 - 1] = -1e-6;
  EXPECT_EXIT(check_controls("SANISAND-F", f_values, f_names, "SAND"), testing::ExitedWithCode(1),
              "");
  // None of the names is TOL_YIELD, so the SANISAND-2 block cannot be located and the run has to
  // stop instead of reading from a start of -1.
  EXPECT_EXIT(check_controls("SANISAND-2", f_values, std::vector<std::string>(16, "JACOBI"), "SAND"),
              testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace radide::sanisand
