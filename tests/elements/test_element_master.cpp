#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "elements/stop_regex.h"

using namespace radide;

namespace {

using ef = element_formulation;

const library_obj& element_library() {
  if (lib.element_types.empty()) lib.build_element_library();
  return lib;
}

// The formulation the element library assigns to a type.
ef formulation_of(element_routine r) {
  switch (r) {
    case element_routine::u: return ef::u;
    case element_routine::us: return ef::us;
    case element_routine::up_saturated: return ef::up_saturated;
    case element_routine::upu_saturated: return ef::upu_saturated;
    case element_routine::up_sat_stab: return ef::up_sat_stab;
    case element_routine::uu_saturated: return ef::uu_saturated;
    case element_routine::up: return ef::up;
    case element_routine::up_stab: return ef::up_stab;
    case element_routine::upp: return ef::upp;
    case element_routine::up_occluded_air: return ef::up_occluded_air;
    case element_routine::up_swelling: return ef::up_swelling;
    case element_routine::up_stab_swelling: return ef::up_stab_swelling;
    case element_routine::p: return ef::p;
    case element_routine::user: break;
  }
  ADD_FAILURE() << "user routine";
  return ef::us;
}

void to_stderr() { dup2(2, 1); }

}  // namespace

TEST(ElementMaster, EveryLibraryTypeHasItsFormulation) {
  const library_obj& l = element_library();
  ASSERT_EQ(l.element_types.size(), 139u);
  for (const element_type_ty& t : l.element_types) {
    element_dispatch d;
    ASSERT_TRUE(find_element_dispatch(t.name, t.ndim, t.ndof, t.nnodes, d)) << t.name;
    EXPECT_EQ(d.formulation, formulation_of(t.routine)) << t.name;
    EXPECT_EQ(d.has_status, t.routine != element_routine::p) << t.name;
    // The first counts are the element's own dimension and dof count (node count for P types).
    EXPECT_EQ(d.counts[0], t.ndim) << t.name;
    EXPECT_EQ(d.counts[1], t.routine == element_routine::p ? t.nnodes : t.ndof) << t.name;
  }
  // Dispatch rows the library has no type for.
  for (const char* name : {"U3U3", "U3U3AX", "U6U6", "U6U6AX"}) {
    element_dispatch d;
    ASSERT_TRUE(find_element_dispatch(name, 2, 12, 6, d)) << name;
    EXPECT_EQ(d.formulation, ef::uu_saturated) << name;
  }
}

TEST(ElementMaster, CountArgumentsOfEveryPattern) {
  struct row {
    const char* name;
    int ndim, ndof, nn;
    ef formulation;
    std::vector<int> counts;
  };
  const std::vector<row> table{
      {"U4-SOLID", 2, 8, 4, ef::us, {2, 8, 4}},
      {"U20-SOLID-RED", 3, 60, 20, ef::us, {3, 60, 20}},
      {"U4", 2, 8, 4, ef::u, {2, 8, 4}},
      {"U8U8-3D", 3, 48, 8, ef::uu_saturated, {3, 48, 24, 24, 8, 8}},
      {"U6U6", 2, 25, 6, ef::uu_saturated, {2, 25, 12, 12, 6, 6}},  // half rounds toward zero
      {"P8", 2, 8, 8, ef::p, {2, 8}},
      {"U3P3", 2, 9, 3, ef::up, {2, 9, 6, 3, 3, 3}},
      {"U6P3-AX-STAB2", 2, 18, 6, ef::up, {2, 18, 12, 3, 6, 3}},
      {"U8P4-RED-STAB1", 2, 24, 8, ef::up, {2, 24, 16, 4, 8, 4}},
      {"U8P4-RED-EXT", 2, 24, 8, ef::up_occluded_air, {2, 24, 16, 4, 8, 4}},
      {"U6PP3-AX", 2, 24, 6, ef::upp, {2, 24, 12, 3, 6, 3}},
      {"U4P4U4-SAT-AX", 2, 20, 4, ef::upu_saturated, {2, 20, 8, 4, 4, 4}},
      {"U6P3U6-SAT", 2, 30, 6, ef::upu_saturated, {2, 30, 12, 3, 6, 3}},
      {"U8P4U8-SAT-RED", 2, 40, 8, ef::upu_saturated, {2, 40, 16, 4, 8, 4}},
      {"U8P8U8-SAT", 3, 56, 8, ef::upu_saturated, {3, 56, 16, 8, 8, 8}},
      {"U20P8U20-SAT", 3, 128, 20, ef::upu_saturated, {3, 128, 60, 8, 20, 8}},
      {"U27P8U27-SAT", 3, 170, 27, ef::upu_saturated, {3, 170, 81, 8, 27, 8}},
      {"U8P8-SAT-3D-STAB-RED", 3, 32, 8, ef::up_sat_stab, {3, 32, 24, 8, 8}},
      {"U3P2-SAT", 2, 9, 3, ef::up_saturated, {2, 9, 6, 2, 0, 3, 2, 0}},
      {"U4P4-SAT-AX-RED", 2, 12, 4, ef::up_saturated, {2, 12, 8, 4, 0, 4, 4, 0}},
      {"U3P3-SAT-MINI-AX", 2, 12, 4, ef::up_saturated, {2, 12, 8, 3, 2, 4, 3, 1}},
      {"U4P4-SAT-MINI-RED", 2, 15, 5, ef::up_saturated, {2, 15, 10, 4, 2, 5, 4, 1}},
      {"U4P4-SAT-3D-MINI", 3, 20, 5, ef::up_saturated, {3, 20, 15, 4, 3, 5, 4, 1}},
      {"U6P3-SAT-AX", 2, 18, 6, ef::up_saturated, {2, 18, 12, 3, 0, 6, 3, 0}},
      {"U8P4-SAT", 2, 24, 8, ef::up_saturated, {2, 24, 16, 4, 0, 8, 4, 0}},
      {"U8P8-SAT-3D", 3, 32, 8, ef::up_saturated, {3, 32, 24, 8, 0, 8, 8, 0}},
      {"U10P4-SAT-RED", 3, 40, 10, ef::up_saturated, {3, 40, 30, 4, 0, 10, 4, 0}},
      {"U20P8-SAT-RED", 3, 80, 20, ef::up_saturated, {3, 80, 60, 8, 0, 20, 8, 0}},
      {"U27P8-SAT", 3, 108, 27, ef::up_saturated, {3, 108, 81, 8, 0, 27, 8, 0}},
      {"U4P4", 2, 12, 4, ef::up_stab, {2, 12, 8, 4, 4, 4}},
      {"U8P8-STAB-SW", 3, 32, 8, ef::up_stab_swelling, {3, 32, 16, 8, 8, 8}},
      {"U8P4-AX-RED-SWELLING", 2, 24, 8, ef::up_swelling, {2, 24, 16, 4, 8, 4}},
      {"U6P3-SWELLING", 2, 18, 6, ef::up_swelling, {2, 18, 12, 3, 6, 3}},
  };
  for (const row& r : table) {
    element_dispatch d;
    ASSERT_TRUE(find_element_dispatch(r.name, r.ndim, r.ndof, r.nn, d)) << r.name;
    EXPECT_EQ(d.formulation, r.formulation) << r.name;
    EXPECT_EQ(std::vector<int>(d.counts.begin(), d.counts.begin() + d.ncounts), r.counts) << r.name;
  }
}

TEST(ElementMaster, NameLookup) {
  element_dispatch d;
  ASSERT_TRUE(find_element_dispatch("U8P4-SAT" + std::string(20, ' '), 2, 24, 8, d));
  EXPECT_EQ(d.formulation, ef::up_saturated);
  EXPECT_EQ(std::vector<int>(d.counts.begin() + 2, d.counts.begin() + d.ncounts),
            (std::vector<int>{16, 4, 0, 8, 4, 0}));
  EXPECT_FALSE(find_element_dispatch("u8p4-sat", 2, 24, 8, d));
  EXPECT_FALSE(find_element_dispatch(" U8P4-SAT", 2, 24, 8, d));
  EXPECT_FALSE(find_element_dispatch("U8P4-SA", 2, 24, 8, d));
  ASSERT_TRUE(find_element_dispatch("U3P3", 2, 9, 3, d));
  EXPECT_EQ(d.formulation, ef::up);
  ASSERT_TRUE(find_element_dispatch("U4P4", 2, 12, 4, d));
  EXPECT_EQ(d.formulation, ef::up_stab);
  EXPECT_EQ(element_formulation_name(ef::up_sat_stab), "element_up_sat_stab");
}

TEST(ElementMasterDeathTest, UnknownNamesStop) {
  element_base_ty el;
  el.ndim = 2;
  el.ndof = 24;
  el.nnodes = 8;
  element_type_ty t;
  t.name = "u8p4-sat";
  step_ty step;
  material_ty mat;
  int status = 1;
  EXPECT_EXIT((to_stderr(), element_master(el, t, step, mat, 0, 1, 1, 0, status)), testing::ExitedWithCode(1),
              stop_regex("Subroutine element_master : Could not find the defined element type: u8p4-sat\n"));
}
