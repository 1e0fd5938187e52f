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

}  // namespace
