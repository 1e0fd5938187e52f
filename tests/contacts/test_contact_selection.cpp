// Contact-law selection of one point on a small fixture: two plane-strain elements of a linear
// elastic soil (E = 1e4, nu = 0.25: lambda = mu = 4000), one contact node on each surface.
#include <gtest/gtest.h>

#include "contact_test_types.h"
#include <unistd.h>

#include <cmath>
#include <limits>
#include <vector>

#include "contacts/contact_convergence.h"
#include "contacts/contact_models.h"
#include "contacts/contact_selection.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/loads.h"
#include "database/material.h"
#include "database/model_database.h"
#include "database/step.h"
#include "database/user_libraries.h"
#include "contacts/contact_test_context.h"
#include "materials/model_entry.h"

using namespace radide;

namespace {

using test::to_stderr;

int plane_type() { return test::library_type(element_shape::rectangular, 4, 2); }

// Each test starts from model globals that SetUp rebuilds: nodes, material, element stresses, step
// and contact surfaces. A test edits these globals, takes the point from args() and runs it
// through select(), which leaves its results in the fixture's members. Those members keep their
// values between two select() calls of one test, so a second call starts with the stress left by
// the first unless the test resets it.
class ContactSelection : public testing::Test {
 protected:
  void SetUp() override {
    build_contact_model_library(lib);
    mdb = model_database{};
    mdb.ndim = 2;
    mdb.nodes.resize(2);
    for (int n = 0; n < 2; ++n) {
      mdb.nodes[static_cast<std::size_t>(n)].label = n + 1;
      mdb.nodes[static_cast<std::size_t>(n)].first_dof = 2 * n;
      mdb.nodes[static_cast<std::size_t>(n)].dof_names = {dof_kind::u1, dof_kind::u2};
    }
    mdb.materials.resize(1);
    mechanical_ty& m = mdb.materials[0].mechanical;
    assign_model(m, "LINEAR_ELASTICITY");
    // lambda = 1e4 * 0.25 / (1.25 * 0.5) = 4000 and mu = 1e4 / (2 * 1.25) = 4000; the expected
    // penalties below rest on both.
    m.props = {1e4, 0.25};
    m.nprops = 2;
    element = element_ty{};
    element.no.resize(2);
    for (int e = 0; e < 2; ++e) {
      element_base_ty& el = element.no[static_cast<std::size_t>(e)];
      el.label = e + 1;
      el.itype = plane_type();
      el.material = 0;
      el.ip_conv.resize(4);
      for (integration_point_obj& p : el.ip_conv) p.stress.assign(4, 0.0);
    }
    cdb = calculation_database{};
    cdb.steps.resize(1);
    cdb.steps[0].name = "STEP-1";

    contact = contact_obj{};
    contact.surfaces.resize(2);
    for (int s = 0; s < 2; ++s) {
      surface_obj& surf = contact.surfaces[static_cast<std::size_t>(s)];
      surf.name = s == 0 ? "SLAVE" : "MASTER";
      surf.node_labels = {s};
      surf.nodes.resize(1);
      surf.nodes[0].interaction = "INT";
      surf.nodes[0].interaction_index = 0;
      surf.nodes[0].penalties.assign(20, 0.0);
    }
    contact.surfaces[1].nodes[0].penalties.back() = 1e13;  // no harmonisation downwards
    contact.interactions.resize(1);
    interaction_obj& in = contact.interactions[0];
    in.name = "INT";
    in.friction = 1;
    in.friction_model = "MC";
    in.props = {0.5, 0.0, 0.0};  // tangential penalty omitted
    in.nonconstant = 1;
    contact.options.resize(1);
    // The convergence record and the user libraries are global too; without these two resets,
    // tracked labels or a loaded library would carry over into the next test.
    test::contact_work().contact_convergence.pair.assign(1, {});
    user_::user = user_::user_obj{};
  }

  void TearDown() override {
    element = element_ty{};
    contact = contact_obj{};
  }

  contact_point_args args() const {
    contact_point_args a;
    a.kstep = 1;
    // Increment 3 still computes the penalty from the soil stiffness; increment 4 already takes
    // the stored one.
    a.kinc = 3;
    a.slave_surface = 0;
    a.master_surface = 1;
    a.slave_element = 0;
    a.master_element = 1;
    a.phase = contact_phase::solid;
    a.normal = normal;
    a.tangents = tangent_rows;
    a.gap = gap;
    a.dgap = dgap;
    a.coords = coords;
    a.slave_disp = coords;
    a.master_disp = coords;
    return a;
  }

  // The interaction's words as a deck gives them: their rows are resolved before the point.
  void select(const contact_point_args& a) {
    // Resolved on every call because tests change the friction model between calls, and the
    // selection could otherwise work with the law resolved earlier.
    contact_interaction_resolve_laws(contact.interactions[0]);
    contact_selection(test::contact_ctx(a.kstep), a, status, state, stress, tangent, model);
  }

  const double normal[2] = {0.0, 1.0};
  const double tangent_rows[2] = {1.0, 0.0};
  // Normal part first, then tangential. A negative normal gap is penetration and gives a positive
  // pressure, for example 240000 * 1e-6 = 0.24.
  const double gap[2] = {-1e-6, 0.0};
  const double dgap[2] = {0.0, 0.0};
  const double coords[2] = {0.0, 0.0};
  int status = 0;
  double state[2] = {};
  double stress[2] = {};
  double tangent[4] = {};
  contact_model_obj model;
};

}  // namespace

// K comes back as three times lambda + 2 mu, so 36000 here, and not as the bulk modulus. The flag
// starts at -1 to show that the call writes it.
TEST_F(ContactSelection, MaterialStiffnessOfLinearElasticity) {
  double K = 0.0, G = 0.0;
  int flag = -1;
  get_material_stiffness(test::contact_ctx(), 0, 1, coords, K, G, flag);
  EXPECT_NEAR(K, 3.0 * (4000.0 + 2.0 * 4000.0), 1e-8);
  EXPECT_NEAR(G, 4000.0, 1e-8);
  EXPECT_EQ(flag, 0);
}

// The normal penalty is 20 * 12000 = 240000 and the tangential one 20 * 4000 = 80000. The
// tangential value is written to the slave node, whereas the normal one only comes back in the
// model, which is why increment 4 finds zero in the history.
TEST_F(ContactSelection, PenaltiesFollowTheSoilStiffness) {
  select(args());
  EXPECT_NEAR(model.penalty, 240000.0, 1e-6);  // 20 (lambda + 2 mu)
  EXPECT_NEAR(contact.surfaces[0].nodes[0].tangential_penalty, 80000.0, 1e-6);  // 20 mu
  EXPECT_EQ(status, 1);
  EXPECT_NEAR(stress[0], 0.24, 1e-12);
  EXPECT_EQ(model.frictional, 1);

  // Increment 4 takes the stored penalty (still zero here, as nothing stored it).
  contact_point_args a = args();
  a.kinc = 4;
  select(a);
  EXPECT_EQ(model.penalty, 0.0);
}

// Only filled slots and the new value count: 540000 / 3 = 180000. Dividing by all 20 slots would
// give 27000.
TEST_F(ContactSelection, StiffnessPenaltyAveragesTheNonZeroHistory) {
  std::vector<double>& h = contact.surfaces[0].nodes[0].penalties;
  h[0] = 100000.0;
  h[1] = 200000.0;
  select(args());
  EXPECT_NEAR(model.penalty, (100000.0 + 200000.0 + 240000.0) / 3.0, 1e-6);
}

TEST_F(ContactSelection, PenaltyLimit) {
  interaction_obj& in = contact.interactions[0];
  in.friction = 0;
  in.friction_model.clear();
  in.nonconstant = 0;
  in.penalty_given = 1;
  in.penalty = 1e12;
  select(args());
  EXPECT_EQ(model.penalty, 1e12);
  // The limit is inclusive: 1e12 passes, and the next larger double stops the program. EXPECT_EXIT
  // matches only what the child process writes to standard error, hence to_stderr() ahead of
  // select().
  in.penalty = std::nextafter(1e12, std::numeric_limits<double>::infinity());
  EXPECT_EXIT((to_stderr(), select(args())), testing::ExitedWithCode(1), "The penalty factor is larger than 1e12");
}

TEST_F(ContactSelection, ShearPenaltyRecords) {
  penalty_factor_ty shear;
  shear.set = 0;
  shear.shear = 1;
  shear.current = 1234.0;
  cdb.steps[0].penalty_factors.push_back(shear);
  select(args());
  EXPECT_EQ(model.friction_law, contact_law_kind::mc);
  // The MC law ran with the record's tangential penalty: a slip of 1e-3 sticks at 1.234.
  contact_point_args a = args();
  // The record's 1234 times 1e-3 gives 1.234, far below the friction limit of 0.5 * 240 = 120, so
  // the point sticks. The stiffness-based 80000 would give 80 and stick as well, so the result
  // tells which penalty was used.
  const double slip[2] = {0.0, 1e-3};
  const double closed[2] = {-1e-3, 0.0};  // pressure 240: a limit of 120
  a.dgap = slip;
  a.gap = closed;
  stress[1] = 0.0;
  select(a);
  EXPECT_NEAR(stress[1], 1.234, 1e-12);

  interaction_obj& in = contact.interactions[0];
  in.friction_model = "HYPOPLASTICITY_RADIDE";
  in.props.assign(17, 0.0);
  EXPECT_EXIT((to_stderr(), select(args())), testing::ExitedWithCode(1),
              "The shear penalty factor can only be set using the Mohr-Coulomb");
}

// Three stops are provoked in order: an empty library slot, a library that returns NaN, and the
// user flag without friction. Each failing select() runs in a child process, so this process and
// its globals live on for the next check.
TEST_F(ContactSelection, UserDefinedProperties) {
  interaction_obj& in = contact.interactions[0];
  in.user = 1;
  in.props.clear();
  // The library is not loaded: the slot is checked before the call.
  EXPECT_EXIT((to_stderr(), select(args())), testing::ExitedWithCode(1), "user_contact_properties.so is not loaded");

  user_::dll_obj& slot = user_::user.slots[user_::slot_contact_properties];
  slot.file = USER_CONTACT_PROPERTIES_LIBRARY;
  slot.symbol = "user_contact_properties";
  user_::load_dll(slot);
  // Slave node 0 gets a NaN property from the library.
  EXPECT_EXIT((to_stderr(), select(args())), testing::ExitedWithCode(1),
              "The user defined contact properties of interactionINT are NAN.");

  // Without friction law the user flag is refused.
  in.friction = 0;
  EXPECT_EXIT((to_stderr(), select(args())), testing::ExitedWithCode(1), "uses user defined contact properties");
}

// The multiplier is taken from the incoming normal stress, but only if the slave node's label is
// in aug_labels. Node index 0 has label 1, so {2} yields 0 and {1} yields 7; the stress is then
// 1e6 * 1e-6 + 7 = 8.
TEST_F(ContactSelection, AugmentedMultiplierOnlyForTrackedNodes) {
  interaction_obj& in = contact.interactions[0];
  in.friction = 0;
  in.mechanical = "AUGMENTED_LAGRANGE";
  in.penalty_given = 1;
  in.penalty = 1e6;
  in.nonconstant = 0;
  contact_convergence_base_obj& rec = test::contact_work().contact_convergence.pair[0];
  rec.augment = 1;
  rec.not_converged = 1;
  rec.aug_labels = {2};
  rec.aug_values = {-1e-6};
  stress[0] = 7.0;
  select(args());
  EXPECT_EQ(model.multiplier, 0.0);  // node label 1 is not tracked
  rec.aug_labels = {1};
  // The first call may have overwritten stress[0], so the incoming 7 is set again.
  stress[0] = 7.0;
  select(args());
  EXPECT_EQ(model.multiplier, 7.0);
  EXPECT_NEAR(stress[0], 1.0 + 7.0, 1e-9);
}
