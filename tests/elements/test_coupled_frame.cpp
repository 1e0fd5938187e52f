// Frame of the coupled u-p elements: the node-order to block-order map and the tie of the
// mid-side pressures of the lower-order pressure types.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <vector>

#include "database/element_records.h"
#include "database/step.h"
#include "elements/coupled_frame.h"
#include "elements/element_test_util.h"

using namespace radide;

namespace {

void to_stderr() { dup2(2, 1); }

TEST(CoupledFrame, MappingVectorOfEightNodeTypes) {
  std::array<int, 24> map{};
  up_mapping_vector(8, 4, map);
  const std::array<int, 24> expected{0, 1, 16, 2, 3, 17, 4, 5, 18, 6, 7, 19, 8, 9, 20, 10, 11, 21, 12, 13, 22, 14, 15, 23};
  EXPECT_EQ(map, expected);  // pw of node 1 at block 17, of node 5 at 21 (1-based)
  std::array<int, 24> equal{};
  up_mapping_vector(8, 8, equal);
  EXPECT_EQ(equal, expected);
  std::array<int, 9> tri{};
  up_mapping_vector(3, 3, tri);
  EXPECT_EQ(tri, (std::array<int, 9>{0, 1, 6, 2, 3, 7, 4, 5, 8}));
}

TEST(CoupledFrameDeath, UnexpectedNodeCountsStop) {
  std::array<int, 24> map{};
  EXPECT_EXIT((to_stderr(), up_mapping_vector(8, 3, map)), ::testing::ExitedWithCode(1), "ERROR: create mapping vector, UP");
}

TEST(CoupledFrame, MidSidePressureTiedToItsCorners) {
  const element_type_ty& type = element_test::type_named("U8P4");
  element_base_ty el;
  step_ty step;
  element_test::set_up_element(el, type, step.calculation, 3);
  // Side 2-3 of mid-side node 6 (0-based 5): corners 10 and 20, current value 18.
  el.u[3 * 1 + 2] = 10.0;
  el.u[3 * 2 + 2] = 20.0;
  el.u[3 * 5 + 2] = 18.0;
  el.f_dyn[3 * 5 + 2] = 4.0;
  modify_dofs_taylor_hood(el, 8, 4);
  EXPECT_DOUBLE_EQ(el.f_int[3 * 5 + 2], -3.0);
  EXPECT_EQ(el.f_dyn[3 * 5 + 2], 0.0);
  EXPECT_EQ(el.lhs[(3 * 5 + 2) * 24 + 3 * 5 + 2], 1.0);
  EXPECT_DOUBLE_EQ(el.f_int[3 * 4 + 2], 5.0);  // node 5 on side 1-2: corners 0 and 10, itself 0
}

TEST(CoupledFrame, BlocksEnterTheMatricesByTheKindOfTheStep) {
  // Two displacement and one pressure dof: a stiffness, a damping and a mass block each. Damping
  // enters in transient and dynamic steps, mass in dynamic steps; the initial-acceleration pass
  // puts -1 on the diagonal of the rows without inertia.
  const std::array<double, 4> kss{1.0, 2.0, 3.0, 4.0};
  const std::array<double, 2> cws{5.0, 6.0}, mws{7.0, 8.0};
  const std::array<coupled_block, 3> blocks{coupled_block{kss, 0, 0, 2, 2, 1.0}, coupled_block{cws, 2, 0, 1, 2, -1.0},
                                            coupled_block{mws, 2, 0, 1, 2, -1.0}};
  const std::array<coupled_matrix, 3> kinds{coupled_matrix::stiffness, coupled_matrix::damping, coupled_matrix::mass};
  struct step_case {
    calculation_ty kind;
    bool damping, mass;
  };
  calculation_ty stat, trans, dyn, pass;
  stat.is_static = 1;
  trans.is_transient = 1;
  dyn.is_dynamic = 1;
  pass.is_dynamic = 1;
  pass.initial_pass = 1;
  for (const step_case& c : {step_case{stat, false, false}, step_case{trans, true, false}, step_case{dyn, true, true},
                             step_case{pass, true, true}}) {
    std::array<double, 9> K{}, C{}, M{};
    C.fill(9.0);  // zeroed first
    create_coupled_system(c.kind, blocks, kinds, 3, 2, 3, {K, C, M});
    EXPECT_EQ(K, (std::array<double, 9>{1, 2, 0, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(C[6], c.damping ? -5.0 : 0.0);
    EXPECT_EQ(C[7], c.damping ? -6.0 : 0.0);
    EXPECT_EQ(M[6], c.mass ? -7.0 : 0.0);
    EXPECT_EQ(M[8], c.kind.initial_pass ? -1.0 : 0.0);
    EXPECT_EQ(C[0] + C[8] + M[0], 0.0);
  }
}

TEST(CoupledFrame, ScatterLeavesPositionsBeyondTheBlockSystemZero) {
  // U8P4 with a block system of 20 (16 displacements, 4 corner pressures): the mid-side pressure
  // positions of the node order get zero rows, columns and forces.
  const element_type_ty& type = element_test::type_named("U8P4");
  element_base_ty el;
  step_ty step;
  element_test::set_up_element(el, type, step.calculation, 3);
  std::fill(el.lhs.begin(), el.lhs.end(), 5.0);
  std::array<int, 24> map{};
  coupled_block_map(2, 8, map);
  std::vector<double> f(20), body(24), lhs(400);
  for (std::size_t i = 0; i < 20; ++i) f[i] = 1.0 + static_cast<double>(i);
  for (std::size_t i = 0; i < 400; ++i) lhs[i] = static_cast<double>(i);
  scatter_block_results(el, map, 20, f, f, body, lhs);
  EXPECT_EQ(el.f_int[2], 17.0);  // pw of node 1 at block 16
  EXPECT_EQ(el.lhs[2 * 24 + 3], 16.0 * 20 + 2);  // (pw 1, u1 of node 2)
  EXPECT_EQ(el.f_int[14], 0.0);  // pw of node 5
  for (std::size_t j = 0; j < 24; ++j) EXPECT_EQ(el.lhs[14 * 24 + j], 0.0);
  // The previous right-hand side of an element that has none of that length is zero.
  el.f_static_conv.assign(24, 3.0);
  const std::span<const double> prev = coupled_previous_rhs(el, 20);
  EXPECT_EQ(prev.size(), 20u);
  EXPECT_EQ(prev[0], 0.0);
}

}  // namespace
