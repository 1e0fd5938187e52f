// Contact laws of one point: the penalty, augmented-Lagrange and soft normal laws, Coulomb
// friction in 2D and 3D, and the soil-interface law driven by a stub elastic soil.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "contacts/contact_interface_law.h"
#include "contacts/contact_laws.h"
#include "contacts/contact_models.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/calculation_database.h"
#include "database/step.h"
#include "materials/model_entry.h"
#include "report/cutback_cause.h"
#include "report/report.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {

contact_model_obj penalty_model(double k, contact_law_kind law = contact_law_kind::penalty) {
  contact_model_obj m;
  m.normal_law = law;
  m.penalty = k;
  return m;
}

struct point {
  double p = 0.0;
  std::vector<double> state = std::vector<double>(2, 0.0);
  std::vector<double> tangent = std::vector<double>(9, 7.0);  // filled to see the law clear it
  int status = -1;
};

point evaluate(const contact_model_obj& m, double gap, double state0 = 0.0) {
  point r;
  r.state[0] = state0;
  const double g[2] = {gap, 0.0};
  evaluate_normal_law(r.p, r.state, r.tangent, r.status, g, 2, m);
  return r;
}

}  // namespace

TEST(ContactLaws, PenaltyLaw) {
  const contact_model_obj m = penalty_model(1e6);
  const point closed = evaluate(m, -1e-3);
  EXPECT_DOUBLE_EQ(closed.p, 1000.0);
  EXPECT_DOUBLE_EQ(closed.tangent[0], 1e6);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.tangent[1] + closed.tangent[2] + closed.tangent[3], 0.0);
  EXPECT_EQ(closed.state[0], 0.0);  // the separating law leaves the code alone

  const point touching = evaluate(m, 0.0);
  EXPECT_EQ(touching.status, 1);
  EXPECT_EQ(touching.p, 0.0);
  EXPECT_DOUBLE_EQ(touching.tangent[0], 1e6);

  const point open = evaluate(m, 2e-12);
  EXPECT_EQ(open.status, 0);
  EXPECT_EQ(open.p, 0.0);
  EXPECT_EQ(open.tangent[0], 0.0);

  EXPECT_EQ(evaluate(m, std::nan("")).status, 0);

  // A stuck point stays closed in tension.
  contact_model_obj stuck = m;
  stuck.no_separation = 1;
  const point tension = evaluate(stuck, 1.0, 10.0);
  EXPECT_EQ(tension.status, 1);
  EXPECT_DOUBLE_EQ(tension.p, -1e6);
  EXPECT_EQ(tension.state[0], 10.0);

  // The first solve of an increment holds a point closed at the converged state closed: an open
  // predicted gap gives a pull with the penalty tangent, and no state code.
  contact_model_obj held = m;
  held.closed_at_start = 1;
  const point pulled = evaluate(held, 1e-3);
  EXPECT_EQ(pulled.status, 1);
  EXPECT_DOUBLE_EQ(pulled.p, -1000.0);
  EXPECT_DOUBLE_EQ(pulled.tangent[0], 1e6);
  EXPECT_EQ(pulled.state[0], 0.0);

  // An open point within reach of closing in that solve: the penalty tangent at zero pressure;
  // beyond the reach it stays open.
  contact_model_obj near = m;
  near.reach_at_start = 1e-4;
  const point within = evaluate(near, 0.5e-4);
  EXPECT_EQ(within.status, 1);
  EXPECT_EQ(within.p, 0.0);
  EXPECT_DOUBLE_EQ(within.tangent[0], 1e6);
  EXPECT_EQ(within.state[0], 0.0);
  EXPECT_EQ(evaluate(near, 2e-4).status, 0);
  EXPECT_EQ(evaluate(near, 2e-4).tangent[0], 0.0);
  EXPECT_DOUBLE_EQ(evaluate(near, -1e-3).p, 1000.0);  // a closed point keeps its pressure
}

TEST(ContactLaws, AugmentedLagrangeAddsTheMultiplierWhenClosed) {
  contact_model_obj m = penalty_model(1e6, contact_law_kind::augmented_lagrange);
  m.multiplier = 5.0;
  m.clearance = 0.1;
  EXPECT_DOUBLE_EQ(evaluate(m, 0.1).p, 5.0);
  EXPECT_EQ(evaluate(m, 0.2).p, 0.0);
}

TEST(ContactLaws, SoftLaw) {
  const double k = 1e6;
  const contact_model_obj m = penalty_model(k, contact_law_kind::soft);
  EXPECT_EQ(evaluate(m, 1e-6).status, 0);  // d = -1e-6: zero pressure, open

  const point at_zero = evaluate(m, 0.0);
  EXPECT_NEAR(at_zero.p, 1e-6 * k, 1e-9);
  EXPECT_NEAR(at_zero.tangent[0] / k, 2.58198, 1e-5);
  EXPECT_EQ(at_zero.state[0], 10.0);

  const point capped = evaluate(m, -2e-6);
  EXPECT_DOUBLE_EQ(capped.tangent[0], 10.0 * k);
  EXPECT_DOUBLE_EQ(capped.p, 10.0 * k * 2e-6);

  const double start = 9.999999999999999e-06;
  EXPECT_DOUBLE_EQ(evaluate(m, -start).p, k * start);
  const double below = std::nextafter(start, 0.0);
  EXPECT_DOUBLE_EQ(evaluate(m, -below).tangent[0], 10.0 * k);

  // The first solve of an increment: a point closed at the converged state stays closed where
  // the prediction opens it, on the penalty line through the onset (a pull).
  contact_model_obj held = m;
  held.closed_at_start = 1;
  const point pulled = evaluate(held, 1e-3 + 1e-6);
  EXPECT_EQ(pulled.status, 1);
  EXPECT_NEAR(pulled.p, -1e-3 * k, 1e-9 * k);
  EXPECT_DOUBLE_EQ(pulled.tangent[0], k);
  EXPECT_DOUBLE_EQ(evaluate(held, 0.0).p, at_zero.p);  // a closed gap follows the law
  // An open point within reach: the penalty at zero pressure.
  contact_model_obj near = m;
  near.reach_at_start = 1e-4;
  const point within = evaluate(near, 0.5e-4);
  EXPECT_EQ(within.status, 1);
  EXPECT_EQ(within.p, 0.0);
  EXPECT_DOUBLE_EQ(within.tangent[0], k);
  EXPECT_EQ(evaluate(near, 2e-4).status, 0);
}

namespace {

struct mc_case {
  double shear_in, kt_dg, shear_out, tangent;
};

}  // namespace

// The law table: every word the readers accept resolves to its row, and the flags of a row are
// what the laws and the set-up do with it.
TEST(ContactLawTable, EveryWordResolvesAndTheFlagsMatchTheLaws) {
  build_contact_model_library(lib);
  std::size_t friction_words = 0;
  for (const contact_law_row& row : contact_law_rows()) {
    SCOPED_TRACE(std::string(row.word));
    EXPECT_EQ(find_contact_law(row.word), &row);
    EXPECT_EQ(find_contact_law(std::string(row.word) + "  "), &row);
    EXPECT_EQ(&contact_law_row_of(row.kind), &row);
    EXPECT_EQ(contact_law_word(row.kind), row.word);

    // *FRICTION, MODEL= takes exactly the catalogue's words, with its property counts.
    const int entry = catalogue_index(lib.contact_models, row.word);
    EXPECT_EQ(entry >= 0, row.friction_model);
    if (entry >= 0) {
      EXPECT_EQ(lib.contact_models[static_cast<std::size_t>(entry)].nprops, row.nprops);
    }
    friction_words += row.friction_model ? 1 : 0;

    // The normal-law dispatch evaluates the rows that say so, and no other.
    contact_model_obj m = penalty_model(1e6, row.kind);
    point r;
    const double g[2] = {-1e-3, 0.0};
    EXPECT_EQ(evaluate_normal_law(r.p, r.state, r.tangent, r.status, g, 2, m),
              row.as_normal == contact_law_evaluation::normal);

    // A soil interface keeps its void ratio at state variable 20 and wants the initial contact
    // state when the deck defines one.
    interaction_obj in;
    if (row.friction_model && row.kind != contact_law_kind::penalty) {
      in.friction = 1;
      in.friction_model = row.word;
    } else {
      in.mechanical = row.word;
    }
    contact_interaction_resolve_laws(in);
    EXPECT_EQ(in.law, &row);
    contact_interaction_set_void_ratio_index(in);
    EXPECT_EQ(in.void_ratio_index, row.soil_interface ? 20 - 1 : -1);
    if (row.soil_interface) {
      EXPECT_GE(row.nstatev, 20 + 6);
      EXPECT_EQ(row.initial, contact_initial_state::when_defined);
    }
    // The VTK state-variable arrays are those of the laws the interface law takes a friction
    // line for.
    EXPECT_EQ(row.writes_state_variables, row.as_friction == contact_law_evaluation::interface);
    if (row.as_friction != contact_law_evaluation::none) {
      EXPECT_TRUE(row.friction_model);
    }
  }
  EXPECT_EQ(friction_words, lib.contact_models.size());
  EXPECT_EQ(find_contact_law("COULOMB"), nullptr);
  EXPECT_EQ(find_contact_law("penalty"), nullptr);
  EXPECT_EQ(contact_law_word(contact_law_kind::unknown), "");

  // Where the laws differ: HYPOPLASTICITY goes to the interface law and writes the arrays but
  // is no soil interface (its void ratio is state variable 2, its initial state always read);
  // the high-cycle _DIV variant is a soil interface that no friction line can name.
  const contact_law_row& hypo = contact_law_row_of(contact_law_kind::hypoplasticity);
  EXPECT_FALSE(hypo.soil_interface);
  EXPECT_EQ(hypo.initial, contact_initial_state::always);
  const contact_law_row& div = contact_law_row_of(contact_law_kind::hca_hypoplasticity_radide_div);
  EXPECT_TRUE(div.soil_interface);
  EXPECT_FALSE(div.friction_model);
  EXPECT_EQ(div.as_friction, contact_law_evaluation::none);
  EXPECT_FALSE(div.writes_state_variables);
}

TEST(ContactLaws, CoulombFriction2D) {
  // sigma' = 100 from a penalty of 1e6 and an overclosure of 1e-4; mu = 0.5, no adhesion.
  contact_model_obj m = penalty_model(1e6);
  m.shear_follows_pressure = 1;
  const double kt = 1e4;
  const double props[4] = {kt, 0.5, 0.0, 0.0};
  const mc_case cases[] = {{40.0, 20.0, 50.0, 0.0}, {40.0, 5.0, 45.0, kt}, {-40.0, -20.0, -50.0, 0.0}};
  for (const mc_case& c : cases) {
    double stress[2] = {100.0, c.shear_in};  // closed at the start of the increment
    double tangent[4] = {};
    double state[2] = {};
    int status = 0;
    const double gap[2] = {-1e-4, 0.0};
    const double dgap[2] = {0.0, c.kt_dg / kt};
    simple_mc_contact(stress, tangent, state, status, gap, 2, props, dgap, m, 0.0);
    EXPECT_NEAR(stress[1], c.shear_out, 1e-9) << c.kt_dg;
    EXPECT_DOUBLE_EQ(tangent[3], c.tangent) << c.kt_dg;
    EXPECT_DOUBLE_EQ(stress[0], 100.0);
    EXPECT_DOUBLE_EQ(tangent[0], 1e6);
    // The shear's change with the closure of the gap (the limit grows with the pressure when
    // the point slips): the tangent's entry against the closure.
    constexpr double h = 1e-8;
    double closed[2] = {100.0, c.shear_in}, scratch[4] = {};
    const double deeper[2] = {gap[0] - h, 0.0};
    simple_mc_contact(closed, scratch, state, status, deeper, 2, props, dgap, m, 0.0);
    EXPECT_NEAR(tangent[2], (closed[1] - stress[1]) / h, 1e-6 * 1e6) << c.kt_dg;
    // So does a point that closes in this increment (no pressure at its start): under a slide
    // the points keep closing where the faces come together, and their shear is at once the
    // limit of their pressure.
    double closing[2] = {0.0, c.shear_in}, coupled[4] = {};
    simple_mc_contact(closing, coupled, state, status, gap, 2, props, dgap, m, 0.0);
    EXPECT_DOUBLE_EQ(coupled[2], tangent[2]) << c.kt_dg;
  }
}

// The branches of an evaluation are recorded, and a later evaluation that keeps them stays on
// them whatever its gap and trial shear: a point at zero gap stays closed (a pull beyond it), an
// open or held one stays so under overclosure, a sticking one sticks beyond the limit, a
// slipping one returns onto the limit below it, one without shear keeps none.
TEST(ContactLaws, KeptBranchesHoldWhateverTheGapAndTheShear) {
  const double k = 1e6, kt = 1e4;
  const double props[4] = {kt, 0.5, 0.0, 0.0};
  struct Case {
    const char* name;
    double gap, slip;                 // the plain evaluation (shear 0 at the start)
    double kept_gap, kept_slip;       // the evaluation that keeps its branches
    contact_law_branches branches;    // recorded by the plain one
    double pressure, shear, tangent;  // of the kept evaluation
  };
  const Case cases[] = {
      {"zero gap, pulled open", 0.0, 0.0, 1e-8, 0.0, {2, 1}, -k * 1e-8, 0.0, k},
      {"open, pressed", 1e-3, 0.0, -1e-4, 0.0, {0, -1}, 0.0, 0.0, 0.0},
      {"held, pressed", 0.5e-4, 0.0, -1e-4, 0.0, {1, 1}, 0.0, 0.0, k},
      {"stick, beyond the limit", -1e-4, 1e-3, -1e-4, 1e-2, {2, 1}, 100.0, 100.0, k},
      {"slip, below the limit", -1e-4, 1e-2, -1e-4, 1e-3, {2, 2}, 100.0, 50.0, k},
      {"no shear in tension, pressed", 1e-8, 1e-3, -1e-4, 1e-3, {2, 0}, 100.0, 0.0, k},
  };
  for (const Case& c : cases) {
    contact_law_branches branches;
    contact_model_obj m = penalty_model(k);
    m.reach_at_start = 1e-4;
    m.closed_at_start = c.gap > 0.0 && c.gap < 1e-6 ? 1 : 0;  // the tension case: closed at the start
    m.branches = &branches;
    const auto law = [&](double gap, double slip, double* stress, double* tangent, int& status) {
      double state[2] = {};
      const double g[2] = {gap, 0.0}, dg[2] = {0.0, slip};
      simple_mc_contact(std::span<double>(stress, 2), std::span<double>(tangent, 4), state, status, g, 2, props, dg,
                        m, 0.0);
    };
    double stress[2] = {}, tangent[4] = {};
    int status = -1;
    law(c.gap, c.slip, stress, tangent, status);
    EXPECT_EQ(branches.normal, c.branches.normal) << c.name;
    EXPECT_EQ(branches.shear, c.branches.shear) << c.name;
    m.keep_branches = 1;
    m.closed_at_start = 0;
    double kept[2] = {}, kept_tangent[4] = {};
    law(c.kept_gap, c.kept_slip, kept, kept_tangent, status);
    EXPECT_NEAR(kept[0], c.pressure, 1e-9) << c.name;
    if (status == 1) {
      EXPECT_NEAR(kept[1], c.shear, 1e-9) << c.name;
    }
    EXPECT_DOUBLE_EQ(kept_tangent[0], c.tangent) << c.name;
    EXPECT_EQ(branches.normal, c.branches.normal) << c.name;  // kept, not rewritten
  }
}

TEST(ContactLaws, CoulombSpecialCases) {
  const contact_model_obj m = penalty_model(1e6);
  const double gap[2] = {-1e-4, 0.0};
  const double dgap[2] = {0.0, 1e-3};
  const auto run = [&](const double* props, double pore, double* stress, double* tangent) {
    double state[2] = {};
    int status = 0;
    simple_mc_contact(std::span<double>(stress, 2), std::span<double>(tangent, 4), state, status, gap, 2,
                      std::span<const double>(props, 4), dgap, m, pore);
  };
  // Frictionless: no shear, the pressure stays.
  const double frictionless[4] = {1e4, 0.0005, 0.0, 0.0};
  double s1[2] = {0.0, 30.0}, t1[4] = {};
  run(frictionless, 0.0, s1, t1);
  EXPECT_EQ(s1[1], 0.0);
  EXPECT_DOUBLE_EQ(s1[0], 100.0);
  // Pore pressure above the pressure: no shear, the total pressure is kept.
  const double mc[4] = {1e4, 0.5, 0.0, 0.0};
  double s2[2] = {0.0, 30.0}, t2[4] = {};
  run(mc, 150.0, s2, t2);
  EXPECT_EQ(s2[1], 0.0);
  EXPECT_DOUBLE_EQ(s2[0], 100.0);
  EXPECT_EQ(t2[3], 0.0);  // the shear does not follow the slip: no shear stiffness
  // Closed at zero gap, no pressure yet (a body resting on the other in the first solve): the
  // shear stiffness stays, or the body would float sideways.
  {
    double state[2] = {};
    int status = 0;
    double s[2] = {0.0, 30.0}, t[4] = {};
    const double touching[2] = {0.0, 0.0};
    simple_mc_contact(std::span<double>(s, 2), std::span<double>(t, 4), state, status, touching, 2,
                      std::span<const double>(mc, 4), dgap, m, 150.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[1], 0.0);
    EXPECT_EQ(t[3], 1e4);
  }
  // Negative adhesion beyond mu sigma': no shear, elastic tangent.
  const double adhesive[4] = {1e4, 0.5, 0.0, -60.0};
  double s3[2] = {0.0, 30.0}, t3[4] = {};
  run(adhesive, 0.0, s3, t3);
  EXPECT_EQ(s3[1], 0.0);
  EXPECT_EQ(t3[3], 1e4);
}

TEST(ContactLaws, CoulombFriction3DSlipReturnsOntoTheLimit) {
  const contact_model_obj m = penalty_model(1e6);
  const double kt = 1e4;
  const double props[4] = {kt, 0.5, 0.0, 0.0};
  double stress[3] = {0.0, 30.0, 0.0};
  double tangent[9] = {};
  double state[2] = {};
  int status = 0;
  const double gap[3] = {-1e-4, 0.0, 0.0};
  const double dgap[3] = {0.0, 30.0 / kt, 40.0 / kt};  // trial shear (60, 40)
  simple_mc_contact(stress, tangent, state, status, gap, 3, props, dgap, m, 0.0);
  EXPECT_NEAR(std::hypot(stress[1], stress[2]), 50.0, 1e-9);
  EXPECT_NEAR(stress[1] / stress[2], 1.5, 1e-12);  // direction of the trial shear
  EXPECT_DOUBLE_EQ(stress[0], 100.0);
  // Stick in 3D keeps the trial and the elastic tangent.
  double stick[3] = {0.0, 10.0, 0.0};
  const double small[3] = {0.0, 1e-3, 1e-3};
  simple_mc_contact(stick, tangent, state, status, gap, 3, props, small, m, 0.0);
  EXPECT_DOUBLE_EQ(stick[1], 20.0);
  EXPECT_DOUBLE_EQ(stick[2], 10.0);
  EXPECT_EQ(tangent[4], kt);
  EXPECT_EQ(tangent[8], kt);
}

// ---- soil-interface law with a stub elastic soil ----

namespace {

constexpr double soil_E = 1e4, soil_nu = 0.25;
int soil_calls = 0;

// Linear elastic layer: stress += D dstrain (engineering shears).
void elastic_soil(const contact_context&, interface_soil_call& c) {
  ++soil_calls;
  const double l = soil_E * soil_nu / ((1 + soil_nu) * (1 - 2 * soil_nu));
  const double mu = soil_E / (2 * (1 + soil_nu));
  c.tangent = mat66{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) c.tangent[i][j] = l;
    c.tangent[i][i] += 2 * mu;
  }
  for (int i = 3; i < c.ntens; ++i) c.tangent[i][i] = mu;
  for (int i = 0; i < c.ntens; ++i)
    for (int j = 0; j < c.ntens; ++j) c.stress[i] += c.tangent[i][j] * c.dstrain[j];
}

struct interface_point {
  std::vector<double> state = std::vector<double>(100, 0.0);
  std::vector<double> props = std::vector<double>(17, 0.0);
  double stress[2] = {0.0, 3.0};
  double tangent[4] = {};
  int status = 0;
  contact_model_obj model;

  interface_point() {
    model.normal_law = contact_law_kind::penalty;
    model.friction_law = contact_law_kind::hypoplasticity_radide;
    model.penalty = 1e6;
    for (int i = 1; i <= 3; ++i) state[i] = -100.0;  // adjacent soil: isotropic compression
    props[0] = 0.01;                                   // shear-band thickness
    props[1] = 1.0;                                    // roughness
    props[2] = 0.5;                                    // friction angle
    props[2 + 2] = 4e6;                                // h_s
    props[2 + 3] = 0.27;                               // n
    props[2 + 4] = 0.5;                                // e_d0
    props[2 + 5] = 0.9;                                // e_c0
    props[2 + 6] = 1.15;                               // e_i0 / e_c0
    props[2 + 7] = 0.1;                                // alpha
    state[19] = 0.7;                                   // void ratio
  }

  // `closing`: how far the bodies closed the gap in this increment, up to `penetration`.
  void run(int kstep, double slip, interface_soil_model soil = elastic_soil, double penetration = 1e-4,
           double closing = 0.0) {
    const double gap[2] = {-penetration, 0.0};  // pressure 100 at 1e-4
    const double dgap[2] = {-closing, slip};
    const double normal[2] = {0.0, 1.0};
    const double tangents[2] = {1.0, 0.0};
    hypofric_radide(test::contact_ctx(), stress, tangent, state, status, gap, 2, props, dgap, 1, kstep, 1, 7, model,
                    normal, tangents, 0.0, 19, soil);
  }
};

}  // namespace

TEST(ContactInterfaceLaw, FirstStepFallsBackOnCoulomb) {
  interface_point p;
  soil_calls = 0;
  p.run(1, 1e-6);  // kt = penalty / 1000 = 1000: shear 3 + 1e-3 sticks
  EXPECT_EQ(soil_calls, 0);
  EXPECT_DOUBLE_EQ(p.tangent[3], 1000.0);
  EXPECT_DOUBLE_EQ(p.stress[1], 3.0 + 1e-3);
  EXPECT_DOUBLE_EQ(p.stress[0], 100.0);
  // Coefficient R tan(phi): a large slip ends on 100 tan(0.5).
  interface_point q;
  q.run(1, 1.0);
  EXPECT_NEAR(q.stress[1], 100.0 * std::tan(0.5), 1e-9);
}

TEST(ContactInterfaceLaw, SubstepsAndShearTangent) {
  interface_point p;
  soil_calls = 0;
  const double d = p.props[0];
  // The slip shears the band as a simple-shear element of height d: gamma = arctan(slip / d).
  const double slip = d * std::tan(1e-4);  // |dgamma| = 1e-4
  p.run(2, slip);
  EXPECT_EQ(p.state[18], 50.0);  // 25 substeps of two iterations each
  EXPECT_EQ(soil_calls, 50);
  const double mu = soil_E / (2 * (1 + soil_nu));
  EXPECT_NEAR(p.stress[1], 3.0 + mu * 1e-4, 1e-9);
  EXPECT_NEAR(p.state[14], 1e-4, 1e-15);  // the band's accumulated shear strain
  EXPECT_NEAR(p.tangent[3], mu / d, 1e-7 * mu / d);  // d gamma / d slip = 1 / (d (1 + (slip / d)^2))
  EXPECT_DOUBLE_EQ(p.stress[0], 100.0);
  EXPECT_EQ(p.state[10], d);

  interface_point small;
  small.run(2, d * std::tan(1e-5));  // |dgamma| = 1e-5: two substeps
  EXPECT_EQ(small.state[18], 4.0);
}

namespace {

std::vector<double> band_normal_stresses;  // of each call, compression negative

void recording_soil(const contact_context& ctx, interface_soil_call& c) {
  elastic_soil(ctx, c);
  band_normal_stresses.push_back(c.stress[0]);
}

}  // namespace

TEST(ContactInterfaceLaw, SubstepsMeetTheGapAsTheBodiesMakeIt) {
  // The bodies press 1e-5 further in the increment (from 1e-4 at the pressure 100) while the band
  // is sheared in 25 substeps of two iterations: an elastic band (D_00 = 12000) in series with the
  // penalty (k d = 1e4) ends at 100 + 10 / (1 + 1e4 / 12000). A point closed at the start meets
  // the gap of each substep's share of the increment, so its pressure rises in step with the
  // slip; one open at the start meets its final gap from the first substep.
  const double d = 0.01, rise = 10.0 / (1.0 + 1e4 / 12000.0);
  for (const double entry : {100.0, 0.0}) {
    SCOPED_TRACE(entry);
    interface_point p;
    p.stress[0] = entry;
    band_normal_stresses.clear();
    p.run(2, d * std::tan(1e-4), recording_soil, 1.1e-4, 1e-5);
    ASSERT_EQ(band_normal_stresses.size(), 50u);
    EXPECT_NEAR(p.stress[0], 100.0 + rise, 1e-6);
    EXPECT_NEAR(band_normal_stresses.back(), -(100.0 + rise), 1e-6);
    for (const int k : {1, 13}) {
      const double share = entry > 0.0 ? k / 25.0 : 1.0;
      EXPECT_NEAR(band_normal_stresses[static_cast<std::size_t>(2 * k - 1)], -(100.0 + share * rise), 1e-6) << k;
    }
  }
}

TEST(ContactInterfaceLaw, RoughnessAboveTwoGivesNoShearAndAWarning) {
  std::FILE* log = std::tmpfile();
  report.log_unit = log;
  interface_point p;
  p.props[1] = 2.5;
  testing::internal::CaptureStdout();
  p.run(2, 1e-4);
  testing::internal::GetCapturedStdout();
  report.log_unit = nullptr;
  EXPECT_EQ(p.stress[1], 0.0);
  EXPECT_DOUBLE_EQ(p.stress[0], 100.0);
  std::rewind(log);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), log));
  std::fclose(log);
  EXPECT_NE(text.find("Roughness (props(2)) is larger then 2"), std::string::npos) << text;

  interface_point rough;  // R below 0.5: Coulomb with R tan(phi)
  rough.props[1] = 0.4;
  soil_calls = 0;
  rough.run(2, 1.0);
  EXPECT_EQ(soil_calls, 0);
  EXPECT_NEAR(rough.stress[1], 100.0 * 0.4 * std::tan(0.5), 1e-9);
}

namespace {

// A soil that cannot integrate its increment.
void failing_soil(const contact_context& ctx, interface_soil_call& c) {
  elastic_soil(ctx, c);
  c.cutback = true;
}

// A soil whose normal stiffness is not a number.
void undefined_soil(const contact_context& ctx, interface_soil_call& c) {
  elastic_soil(ctx, c);
  c.tangent[0][0] = std::nan("");
}

// A soil that loosens far beyond its loosest state.
void loosening_soil(const contact_context& ctx, interface_soil_call& c) {
  elastic_soil(ctx, c);
  c.statev[0] = 5.0;
}

// A linear soil whose normal stress and shear are coupled (it dilates under shear when held).
constexpr double coupling = 1500.0;
void dilatant_soil(const contact_context& ctx, interface_soil_call& c) {
  elastic_soil(ctx, c);
  c.tangent[0][3] = c.tangent[3][0] = -coupling;
  c.stress[0] -= coupling * c.dstrain[3];
  c.stress[3] -= coupling * c.dstrain[0];
}

}  // namespace

TEST(ContactInterfaceLaw, BandThatCannotFollowCutsTheIncrementBack) {
  // A failing band keeps the contact's entry stress and asks for a smaller increment, naming the
  // contact node and the reason, instead of switching to another law.
  struct failing_case {
    interface_soil_model soil;
    const char* reason;
  };
  const failing_case cases[] = {
      {failing_soil, "its soil model could not integrate the band's strain"},
      {undefined_soil, "the normal strain of its Newton iteration is not a finite number"},
      {loosening_soil, "its void ratio 5.000E+00 left the soil's range"},
  };
  for (const failing_case& c : cases) {
    SCOPED_TRACE(c.reason);
    take_cutback_cause();
    test::contact_work().band_cutback = 0;
    interface_point p;
    p.run(2, 1e-4, c.soil);
    EXPECT_EQ(test::contact_work().band_cutback, 1);
    const std::string cause = take_cutback_cause();
    EXPECT_NE(cause.find("The HYPOPLASTICITY_RADIDE shear band at contact node 7 (element 1) could not follow the "
                         "increment: " +
                         std::string(c.reason)),
              std::string::npos)
        << cause;
    EXPECT_EQ(p.stress[1], 3.0);
    test::contact_work().band_cutback = 0;
  }
}

TEST(ContactInterfaceLaw, TangentOfTheBandInSeriesWithThePenaltyMatchesDifferences) {
  // The band's normal strain and the penalty's penetration share the contact pressure: the
  // tangent over penetration and slip against central differences of the law itself.
  const double slip = 2e-5, penetration = 1e-4;
  const auto evaluate = [](double s, double pen) {
    interface_point p;
    p.run(2, s, dilatant_soil, pen);
    return p;
  };
  const interface_point base = evaluate(slip, penetration);
  EXPECT_EQ(test::contact_work().band_cutback, 0);
  // The pressure is the penalty's on the penetration plus the band's thickness change.
  EXPECT_NEAR(base.stress[0], base.model.penalty * (penetration + base.props[0] * base.state[11]), 1e-9);
  EXPECT_GT(base.state[11], 0.0);  // sheared, the band dilates and presses harder
  EXPECT_GT(base.stress[0], 100.0);
  const double hs = 1e-9, hp = 1e-9;
  const interface_point s_up = evaluate(slip + hs, penetration), s_down = evaluate(slip - hs, penetration);
  const interface_point p_up = evaluate(slip, penetration + hp), p_down = evaluate(slip, penetration - hp);
  // Rows: pressure, shear; columns: penetration, slip.
  const double expected[4] = {
      (p_up.stress[0] - p_down.stress[0]) / (2 * hp), (s_up.stress[0] - s_down.stress[0]) / (2 * hs),
      (p_up.stress[1] - p_down.stress[1]) / (2 * hp), (s_up.stress[1] - s_down.stress[1]) / (2 * hs)};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(base.tangent[i], expected[i], 1e-4 * std::abs(expected[i])) << i;
  // Softer than the penalty alone, which a rigid band would give.
  EXPECT_LT(base.tangent[0], base.model.penalty);
}

TEST(ContactInterfaceLaw, RealModelsAreReachedThroughTheMaterialDispatcher) {
  // The soil model of SANISAND_RADIDE is the dispatcher's classic SANISAND: a compression of the
  // layer raises its stress and gives an elastic tangent.
  interface_controls controls;
  controls.correct_p_min = true;  // the settings of SANISAND_RADIDE: shift only, limit -0.1
  controls.project_mn = false;
  controls.mn_factor = 3.0;
  controls.p_min = -0.1;
  std::vector<double> statev(40, 0.0);
  statev[0] = 0.8;  // void ratio
  const std::vector<double> props{100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125,
                                  0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4, 600};
  interface_soil_call call;
  call.law = contact_law_kind::sanisand_radide;
  call.model = interface_soil_entry(call.law);
  call.kstep = 1;
  call.kinc = 2;
  call.ntens = 4;
  call.statev = statev;
  call.props = props;
  call.controls = &controls;
  call.stress = {-100, -100, -100, 0, 0, 0};
  call.dstrain = {-1e-6, 0, 0, 0, 0, 0};
  cdb.steps.resize(1);
  dispatch_interface_soil_model(test::contact_ctx(), call);
  EXPECT_FALSE(call.cutback);
  EXPECT_LT(call.stress[0], -100.0);
  EXPECT_GT(call.tangent[0][0], call.tangent[0][1]);
  EXPECT_GT(call.tangent[0][1], 0.0);
}

TEST(ContactInterfaceLaw, HypoplasticSoilThroughTheMaterialDispatcher) {
  // Sand of the hypoplastic model (friction angle, nu, hs, n, e_d0, e_c0, e_i0, alpha, beta,
  // intergranular strain), void ratio 0.8, under 100 of isotropic compression.
  interface_point p;
  const double sand[15] = {0.576, 0.0, 4.0e6, 0.27, 0.677, 1.054, 1.15, 0.14, 2.5, 2.0, 5.0, 1e-4, 0.5, 6.0, 0.0};
  for (int i = 0; i < 15; ++i) p.props[static_cast<std::size_t>(2 + i)] = sand[i];
  p.state[19] = 0.8;
  p.model.soil_model = interface_soil_entry(p.model.friction_law);
  cdb.steps.resize(2);
  const double gap[2] = {-1e-4, 0.0};
  const double slip = p.props[0] * std::tan(1e-5);  // two substeps
  const double dgap[2] = {0.0, slip};
  const double normal[2] = {0.0, 1.0};
  const double tangents[2] = {1.0, 0.0};
  testing::internal::CaptureStdout();
  hypofric_radide(test::contact_ctx(), p.stress, p.tangent, p.state, p.status, gap, 2, p.props, dgap, 1, 2, 1, 7,
                  p.model, normal, tangents, 0.0, 19);
  const std::string out = testing::internal::GetCapturedStdout();
  cdb.steps.clear();
  EXPECT_EQ(out.find("did not converge"), std::string::npos) << out;
  EXPECT_GE(p.state[18], 4.0);
  EXPECT_GT(p.stress[1], 3.0);
  EXPECT_GT(p.tangent[3], 0.0);
  EXPECT_TRUE(std::isfinite(p.tangent[3]));
  EXPECT_NEAR(p.stress[0], p.model.penalty * (1e-4 + p.props[0] * p.state[11]), 1e-9);
}

TEST(ContactInterfaceLaw, SanisandSoilThroughTheMaterialDispatcher) {
  // SANISAND_RADIDE: d, R and the 16 SANISAND properties of a sand.
  interface_point p;
  p.model.friction_law = contact_law_kind::sanisand_radide;
  p.model.soil_model = interface_soil_entry(p.model.friction_law);
  const double sand[16] = {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4, 600};
  p.props.assign(18, 0.0);
  p.props[0] = 0.01;
  p.props[1] = 1.0;
  for (int i = 0; i < 16; ++i) p.props[static_cast<std::size_t>(2 + i)] = sand[i];
  std::fill(p.state.begin() + 19, p.state.end(), 0.0);
  cdb.steps.resize(2);
  const double gap[2] = {-1e-4, 0.0};
  const double dgap[2] = {0.0, p.props[0] * std::tan(1e-5)};
  const double normal[2] = {0.0, 1.0};
  const double tangents[2] = {1.0, 0.0};
  testing::internal::CaptureStdout();
  hypofric_radide(test::contact_ctx(), p.stress, p.tangent, p.state, p.status, gap, 2, p.props, dgap, 1, 2, 1, 7,
                  p.model, normal, tangents, 0.0, 19);
  const std::string out = testing::internal::GetCapturedStdout();
  cdb.steps.clear();
  EXPECT_EQ(out.find("did not converge"), std::string::npos) << out;
  EXPECT_GE(p.state[18], 4.0);
  EXPECT_GT(p.stress[1], 3.0);
  EXPECT_GT(p.tangent[3], 0.0);
  EXPECT_NEAR(p.stress[0], p.model.penalty * (1e-4 + p.props[0] * p.state[11]), 1e-9);
}
