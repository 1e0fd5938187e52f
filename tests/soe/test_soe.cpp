// The system-of-equations record: construction and release by name, step and iteration
// initialisation, residual, current-state update, converged state and boundary conditions.
#include <gtest/gtest.h>

#include <unistd.h>

#include "database/amplitude.h"
#include "database/contact_records.h"
#include "fem/assembly_fixture.h"

namespace radide {
namespace {

TEST(SoeRecord, ConstructInitializeDestruct) {
  soe = soe_ty{};
  soe.ndof = 3;
  construct_soe(soe, "all");
  EXPECT_EQ(soe.storage, "all");
  EXPECT_EQ(soe.u.size(), 3u);
  EXPECT_EQ(soe.rebuild_pattern, 1);
  soe.u[1] = 5.0;
  construct_soe(soe, "all");  // clears, does not create anew
  EXPECT_EQ(soe.u, std::vector<double>(3, 0.0));
  testing::internal::CaptureStdout();
  construct_soe(soe, "lhs");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " soe%construct: case not found\n");

  soe.lhs = {1.0, 2.0};
  soe.ia = {1, 2};
  soe.initialize("step", "PARDISO");  // pattern to be rebuilt
  EXPECT_TRUE(soe.lhs.empty());
  EXPECT_TRUE(soe.ia.empty());
  EXPECT_EQ(soe.storage, "sparse");
  soe.rebuild_pattern = 0;
  soe.lhs = {1.0, 2.0};
  soe.external_forces_added = 1;
  soe.initialize("step", "PARDISO");
  EXPECT_EQ(soe.lhs, std::vector<double>(2, 0.0));
  EXPECT_EQ(soe.storage, "crs");
  EXPECT_EQ(soe.external_forces_added, 0);

  soe.c = {1.0, 1.0, 1.0};
  soe.f_int = {1.0, 1.0, 1.0};
  soe.initialize("iteration");
  EXPECT_EQ(soe.f_int, std::vector<double>(3, 0.0));
  EXPECT_EQ(soe.c, std::vector<double>(3, 1.0));

  soe.rhs_old = {1.0, 1.0, 1.0};
  destruct_soe(soe, "rhs_old");  // only "all" releases it
  EXPECT_EQ(soe.rhs_old.size(), 3u);
  destruct_soe(soe, "u");
  EXPECT_TRUE(soe.u.empty());
  destruct_soe(soe, "all");
  EXPECT_TRUE(soe.rhs_old.empty());
}

TEST(SoeRecordDeathTest, WrongModeAndSolverStop) {
  soe = soe_ty{};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        soe.initialize("steps", "PARDISO");
      },
      testing::ExitedWithCode(1), "got wrong input mode = steps");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        soe.initialize("step", "CHOLESKY");
      },
      testing::ExitedWithCode(1), "got wrong solver name = CHOLESKY");
}

class SoeStep : public testing::Test {
 protected:
  void SetUp() override {
    test::build_grid(1, 1, 0, 1.0, 1.0, 0.0);  // one quadrilateral, 8 equations
    step_ = &test::add_static_step(0.1, 1.0, 0.01, 1.0);
    soe.ndof = 8;
    construct_soe(soe, "all");
  }
  step_ty* step_ = nullptr;
};

TEST_F(SoeStep, ResidualByKindAndExternalForces) {
  soe.f_int.assign(8, 1.0);
  soe.f_dyn.assign(8, 2.0);
  soe.f_ext.assign(8, 3.0);
  soe.f_ext0.assign(8, 4.0);
  soe.soe_calculate_residual(0);
  EXPECT_EQ(soe.rhs[0], 1.0);
  soe.external_forces_added = 1;
  soe.soe_calculate_residual(0);
  EXPECT_EQ(soe.rhs[0], 4.0);
  step_->calculation = {};
  step_->calculation.is_dynamic = 1;
  step_->dynamic.alpha = -0.05;
  soe.soe_calculate_residual(0);
  EXPECT_DOUBLE_EQ(soe.rhs[0], 2.0 + 1.0 + 0.95 * 3.0 + 0.05 * 4.0);
  soe.external_forces_added = 0;
  soe.soe_calculate_residual(0);
  EXPECT_EQ(soe.rhs[0], 3.0);  // no -alpha f_ext0 term without external forces
}

TEST_F(SoeStep, UpdateWithLineSearchFactorAndConvergedState) {
  soe.du.assign(8, 1.0);
  soe.c.assign(8, 2.0);
  soe.u0.assign(8, 10.0);
  step_->line_search.eta = 0.5;
  step_->time.dt = 0.1;
  soe.soe_update_current_state(0);
  EXPECT_EQ(soe.du[3], 2.0);
  EXPECT_EQ(soe.u[3], 12.0);
  EXPECT_EQ(soe.v[3], 0.0);
  EXPECT_EQ(step_->line_search.eta, 1.0);
  EXPECT_EQ(step_->line_search.eta_prev, 0.5);
  step_->calculation.is_static = 0;
  step_->calculation.is_transient = 1;
  soe.soe_update_current_state(0);
  EXPECT_DOUBLE_EQ(soe.v[3], 4.0 / 0.1);

  const std::vector<double> u0 = soe.u0, u00 = soe.u00;
  soe.soe_save_converged_state();
  EXPECT_EQ(soe.u0, soe.u);
  EXPECT_EQ(soe.u00, u0);
  EXPECT_EQ(soe.u000, u00);
}

TEST_F(SoeStep, PrescribedValuesByKind) {
  amplitudes.clear();
  amplitude_ty a;
  a.value = 0.5;
  a.rate = 2.0;
  a.rate2 = 3.0;
  amplitudes.push_back(a);
  amplitudes.push_back(a);
  test::add_bc(*step_, "BOTTOM", "U1", 4.0, 1);
  test::add_bc(*step_, "TOP", "U2", 1.0);
  step_->bcs.back().kind = bc_hydrostatic;
  step_->bcs.back().sets[0].value_ref = 0.0;  // depth = 0 - y, level 0 included
  test::add_bc(*step_, "XMAX", "U1", 2.0);
  step_->bcs.back().kind = bc_velocity;
  soe.initialize_boundary_conditions(0);
  // Nodes 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1): U1 of 0, 1 (BOTTOM), U2 of 2, 3 (TOP), U1 of 1, 3
  // (XMAX), once each.
  EXPECT_EQ(soe.prescribed_dofs, (std::vector<int>{0, 2, 5, 6, 7}));
  EXPECT_EQ(soe.free_dofs, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(soe.nfree, 3);
  soe.u0.assign(8, 1.0);
  soe.apply_boundary_conditions(0, 0.1, 0.5);
  EXPECT_EQ(soe.u[0], 2.0);   // f X
  EXPECT_EQ(soe.du[0], 1.0);  // u - u0
  EXPECT_EQ(soe.v[0], 8.0);   // X r1
  EXPECT_EQ(soe.a[0], 12.0);  // X r2
  EXPECT_EQ(soe.u[7], -1.0);  // hydrostatic at y = 1: X (0 - 1)
  EXPECT_DOUBLE_EQ(soe.u[2], 1.0 + 0.5 * 0.1 * 2.0);  // velocity, later block wins at node 1
  EXPECT_EQ(soe.v[2], 2.0);
  // A transient step takes the rate of a prescribed value from its change over the increment,
  // du / dt (the amplitude's rates serve dynamic steps); a prescribed velocity stays as given.
  step_->calculation = {};
  step_->calculation.is_transient = 1;
  soe.apply_boundary_conditions(0, 0.1, 0.5);
  EXPECT_DOUBLE_EQ(soe.v[0], 1.0 / 0.1);
  EXPECT_EQ(soe.a[0], 0.0);
  EXPECT_DOUBLE_EQ(soe.v[7], (-1.0 - 1.0) / 0.1);
  EXPECT_EQ(soe.v[2], 2.0);
}

// CONTACTPRESSURE prescribes the pore-water contact stress of the first surface that holds the
// node with its contact nodes and a pore-water phase; a node on no such surface gets 0.
TEST_F(SoeStep, ContactPressureFromThePoreWaterContactStress) {
  contact = contact_obj{};
  const struct {
    const char* name;
    std::vector<int> nodes;
    int water;
    double stress;
  } surfaces[] = {{"DRY", {2, 3}, 0, -1.0}, {"WET", {3}, 1, -7.0}, {"LATER", {3}, 1, -9.0}};
  for (const auto& d : surfaces) {
    surface_obj s;
    s.name = d.name;
    s.node_labels = d.nodes;
    s.has_water_dofs = d.water;
    for (std::size_t k = 0; k < d.nodes.size(); ++k) {
      contact_node_obj n;
      n.stress_water = {d.stress, 0.0};
      s.nodes.push_back(n);
    }
    contact.surfaces.push_back(s);
  }
  mdb.n_contact_pairs = 1;
  test::add_bc(*step_, "TOP", "U2", 0.0);
  step_->bcs.back().kind = bc_contact_pressure;
  soe.initialize_boundary_conditions(0);
  soe.u0.assign(8, 1.0);
  soe.v.assign(8, 3.0);
  soe.apply_boundary_conditions(0, 0.1, 0.5);
  mdb.n_contact_pairs = 0;
  contact = contact_obj{};
  EXPECT_EQ(soe.u[5], 0.0);  // node 2: only on the surface without a pore-water phase
  EXPECT_EQ(soe.du[5], -1.0);
  EXPECT_EQ(soe.u[7], -7.0);
  EXPECT_EQ(soe.du[7], -8.0);
  EXPECT_EQ(soe.v[7], 0.0);
  EXPECT_EQ(soe.a[7], 0.0);
}

TEST_F(SoeStep, ImpositionOnCompressedRows) {
  test::add_bc(*step_, "BOTTOM", "U1", 0.0);
  test::prepare_system(0, 1);
  int status = 0;
  soe.u[5] = 0.01;
  soe.initialize("iteration");
  assemble_elements(test::context(0, 1), 1, 0, status);
  soe.soe_calculate_residual(0);
  soe.impose_boundary_conditions();
  for (const int r : soe.prescribed_dofs) {
    EXPECT_EQ(soe.rhs_red[static_cast<std::size_t>(r)], 0.0);
    EXPECT_EQ(soe.lhs[static_cast<std::size_t>(soe.crs_position(r, r))], 1.0);
  }
  EXPECT_EQ(soe.rhs_red[5], soe.rhs[5]);
}

}  // namespace
}  // namespace radide
