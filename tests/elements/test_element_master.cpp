#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "elements/stop_regex.h"

using namespace radide;

namespace {

const library_obj& element_library() {
  if (lib.element_types.empty()) lib.build_element_library();
  return lib;
}

const element_type_ty& row(const std::string& name) {
  const int k = element_library().element_type_index(name);
  EXPECT_GE(k, 0) << name;
  return element_library().element_types.at(static_cast<std::size_t>(k));
}

void to_stderr() { dup2(2, 1); }

}  // namespace

TEST(ElementMaster, HourglassControlOfOnePointTypes) {
  struct c {
    const char* name;
    bool applies;
  };
  for (const auto& [name, applies] : {
           c{"U4-SOLID-RED", true}, c{"U4-SOLID-AX-RED", true}, c{"U8-SOLID-3D-RED", true},
           c{"U3-SOLID", false},       // one point, but the linear simplex has no hourglass modes
           c{"U4-AX-RED", true},       // the porous solid, as its -SOLID neighbour
           c{"U8-SOLID-RED", false},   // four points
           c{"U4U4-RED", true}, c{"U8U8-3D-RED", true}, c{"U4P4-SAT-RED", true},
           c{"U4P4-SAT-STAB-RED", true}, c{"U4P4-STAB-RED", true}, c{"U4P4-RED-SW", true},
           c{"U3P3-STAB", false}, c{"U8P4-RED", false}, c{"U4P4", false}}) {
    EXPECT_EQ(hourglass_control_applies(row(name)), applies) << name;
  }
}

TEST(ElementMaster, ExplicitDynamicsNeedsMassOnEveryDof) {
  struct c {
    const char* name;
    bool possible;
  };
  for (const auto& [name, possible] : {c{"U4-SOLID", true}, c{"U8", true}, c{"U4U4-AX", true},
                                       c{"U6U6  ", true},  // served without a library row
                                       c{"U8P4-SAT", false}, c{"U4P4-SW", false}, c{"P4", false},
                                       c{"U6PP3", false}, c{"U8P4U8-SAT", false},
                                       c{"MYQUAD", true}})  // no formulation: the reader decides
    EXPECT_EQ(explicit_dynamics_possible(name), possible) << name;
}

// A type that no formulation serves (a user element type, whatever its name, unless it took a
// formulation when it was read) stops naming its trimmed name.
TEST(ElementMasterDeathTest, TypesWithoutAFormulationStop) {
  element_base_ty el;
  el.ndim = 2;
  el.ndof = 24;
  el.nnodes = 8;
  step_ty step;
  material_ty mat;
  for (const char* name : {"u8p4-sat", "U8P4-SAT  "}) {
    element_type_ty t;
    t.name = name;
    int status = 1;
    EXPECT_EXIT((to_stderr(), element_master(el, t, step, mat, {0, 1, 1, 0}, status)), testing::ExitedWithCode(1),
                stop_regex("Subroutine element_master : Could not find the defined element type: " +
                           std::string(name).substr(0, 8) + "\n"));
  }
}
