// The step block and its keywords: procedures and times, boundary conditions, controls, output
// requests with their carry-over, solver settings and loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/element_library.h"
#include "database/model_database.h"
#include "readers_support.h"

using namespace radide;
using readers_test::ReaderTest;
using readers_test::mesh;
using readers_test::read_deck;

namespace {

class StepReader : public ReaderTest {};

const step_ty& step(int number) { return cdb.steps.at(static_cast<std::size_t>(number - 1)); }

// A deck with the mesh, an amplitude LIFT and one step holding `body` after its procedure.
std::string one_step(const std::string& header, const std::string& body) {
  return mesh() + "*AMPLITUDE, NAME=LIFT, TYPE=RAMP\n0., 0., 1., 1.\n" + header + "\n" + body + "*END STEP\n";
}

std::string static_step(const std::string& body) {
  return one_step("*STEP, NAME=S1", "*STATIC\n0.1, 1.0, 1e-5, 0.5\n" + body);
}

}  // namespace

TEST_F(StepReader, FixtureGivesTheRecordsOfThreeSteps) {
  read_deck(readers_test::fixture("steps.inp"));
  ASSERT_EQ(cdb.steps.size(), 3u);

  const step_ty& geo = step(1);
  EXPECT_EQ(geo.name, "GEO");
  EXPECT_EQ(geo.calculation.is_geostatic, 1);
  EXPECT_EQ(geo.nlgeom, 1);
  EXPECT_EQ(geo.time.t_end, 1.0);
  EXPECT_EQ(geo.time.dt_prev, 1.0);
  EXPECT_EQ(geo.time.dt_min, 1.0);
  EXPECT_EQ(geo.time.dt_max, 1.0);
  EXPECT_EQ(geo.max_increments, 1000000);
  EXPECT_EQ(geo.controls.iterations.max_iter, 24);
  EXPECT_EQ(geo.controls.iterations.min_iter, 1);
  EXPECT_EQ(geo.extrapolation, "LINEAR");
  EXPECT_EQ(geo.time.dt_crit, 1e12);
  // The model-level block comes first, then the step's own block.
  ASSERT_EQ(geo.bcs.size(), 2u);
  const boundary_conditions_ty& model_bc = geo.bcs[0];
  EXPECT_EQ(model_bc.kind, bc_value);
  EXPECT_EQ(model_bc.amplitude, -1);
  EXPECT_EQ(model_bc.amplitude_name, "");
  EXPECT_EQ(model_bc.user, 0);
  ASSERT_EQ(model_bc.n_sets, 2);
  EXPECT_EQ(model_bc.sets[0].name, "BASE");
  EXPECT_EQ(model_bc.sets[0].dof, "U1");
  EXPECT_EQ(model_bc.sets[1].dof, "U2");
  EXPECT_EQ(model_bc.sets[1].set, 0);
  const boundary_conditions_ty& step_bc = geo.bcs[1];
  EXPECT_EQ(step_bc.amplitude_name, "LIFT");
  EXPECT_EQ(step_bc.amplitude, 1);
  ASSERT_EQ(step_bc.n_sets, 1);
  EXPECT_EQ(step_bc.sets[0].name, "TOP");
  EXPECT_EQ(step_bc.sets[0].set, 1);
  EXPECT_EQ(step_bc.sets[0].value, -0.01);
  ASSERT_EQ(geo.body_forces.size(), 1u);
  EXPECT_EQ(geo.body_forces[0].magnitude, 10.0);
  EXPECT_EQ(geo.body_forces[0].direction, (std::array<double, 3>{0.0, -1.0, 0.0}));
  EXPECT_EQ(geo.body_forces[0].amplitude, -1);
  EXPECT_EQ(geo.controls.u.modified, 1);
  EXPECT_EQ(geo.controls.u.crit_inc, 0.005);
  EXPECT_EQ(geo.controls.u.crit_energy, 0.01);
  EXPECT_EQ(geo.controls.u.negl_energy, 1e-5);
  EXPECT_EQ(geo.controls.u.relaxation, 2.0);
  EXPECT_EQ(geo.controls.pw.active, 0);
  EXPECT_EQ(geo.controls.pw.modified, 0);
  EXPECT_EQ(geo.line_search.active, 1);
  EXPECT_EQ(geo.line_search.method, "REGULA-FALSI");
  EXPECT_EQ(geo.line_search.lmin, 0.2);
  EXPECT_EQ(geo.line_search.psi, 0.7);
  EXPECT_EQ(geo.line_search.tol, 1e-8);
  EXPECT_EQ(geo.line_search.max_iter, 10);
  const output_field_ty& field = geo.output.field;
  EXPECT_EQ(field.active, 1);
  EXPECT_EQ(field.format, "VTK");
  EXPECT_EQ(field.data_type, "BINARY");
  EXPECT_EQ(field.flush, 1);
  EXPECT_EQ(field.frequency, 5);
  ASSERT_EQ(field.nset.size(), 1u);
  EXPECT_EQ(field.nset[0].name, "TOP");
  EXPECT_EQ(field.nset[0].variables, (std::vector<std::string>{"U", "RF"}));
  ASSERT_EQ(field.elset.size(), 1u);
  EXPECT_EQ(field.elset[0].set, 0);
  EXPECT_EQ(field.elset[0].variables, (std::vector<std::string>{"S", "E"}));
  EXPECT_EQ(geo.output.print.active, 1);
  EXPECT_EQ(geo.output.print.nset[0].variables, (std::vector<std::string>{"U2"}));
  EXPECT_EQ(geo.solver.name, "PARDISO");
  EXPECT_EQ(geo.solver.kind, "DIRECT");

  const step_ty& load = step(2);
  EXPECT_EQ(load.calculation.is_static, 1);
  EXPECT_EQ(load.max_increments, 500);
  EXPECT_EQ(load.controls.iterations.max_iter, 40);
  EXPECT_EQ(load.controls.iterations.min_iter, 2);
  EXPECT_EQ(load.time.dt_prev, 0.1);
  EXPECT_EQ(load.time.t_end, 1.0);
  EXPECT_EQ(load.time.dt_min, 1e-5);
  EXPECT_EQ(load.time.dt_max, 0.5);
  EXPECT_EQ(load.has_cloads, 1);
  EXPECT_EQ(load.has_dloads, 1);
  EXPECT_EQ(load.extrapolation, "QUADRATIC");
  EXPECT_EQ(load.solver.name, "BICGSTAB(4)");
  EXPECT_EQ(load.solver.iterative.preconditioner, "ILU0");
  EXPECT_EQ(load.solver.iterative.tol, 1e-6);
  EXPECT_TRUE(load.bcs.empty());
  // Field output taken over from step 1, print output not.
  EXPECT_EQ(load.output.field.frequency, 5);
  EXPECT_EQ(load.output.field.data_type, "BINARY");
  EXPECT_EQ(load.output.field.nset[0].variables, (std::vector<std::string>{"U", "RF"}));
  EXPECT_EQ(load.output.print.active, 0);
  EXPECT_TRUE(load.output.print.nset.empty());

  const step_ty& dyn = step(3);
  EXPECT_EQ(dyn.calculation.is_dynamic, 1);
  EXPECT_EQ(dyn.calculation.dynamic_initial, 1);
  EXPECT_EQ(dyn.calculation.initial_pass, 1);
  EXPECT_EQ(dyn.dynamic.time_integrator, "HHT");
  EXPECT_DOUBLE_EQ(dyn.dynamic.alpha, -0.1);
  EXPECT_DOUBLE_EQ(dyn.dynamic.beta, 1.1 * 1.1 * 0.25);
  EXPECT_DOUBLE_EQ(dyn.dynamic.gamma, 0.6);
  EXPECT_EQ(dyn.has_mass_points, 1);
  EXPECT_EQ(dyn.mass_points[0].component, 1);
  EXPECT_EQ(dyn.solver.name, "PARDISO");
  EXPECT_EQ(dyn.solver.kind, "ITERATIVE");
  EXPECT_EQ(dyn.output.field.elset[0].variables, (std::vector<std::string>{"S", "E"}));

  const std::vector<std::string> w = warnings();
  EXPECT_NE(std::find(w.begin(), w.end(),
                      "No field output was defined for the step no. 2. The field output definition of the previous "
                      "step is used (if active)."),
            w.end());
  EXPECT_NE(std::find(w.begin(), w.end(),
                      "No field output was defined for the step no. 3. The field output definition of the previous "
                      "step is used (if active)."),
            w.end());
}

TEST_F(StepReader, HeaderOptionsAreIndependentPairs) {
  read_deck(one_step("*STEP, NAME=S, MAXITER=40, INC=500, NOCUTBACK", "*STATIC\n0.1,1.,0.01,0.1\n"));
  EXPECT_EQ(step(1).name, "S");
  EXPECT_EQ(step(1).max_increments, 500);
  EXPECT_EQ(step(1).controls.iterations.max_iter, 40);
  EXPECT_EQ(step(1).no_cutback, 1);
  EXPECT_EQ(step(1).nlgeom, 0);
  // Without field output in the first step: one warning.
  const std::vector<std::string> w = warnings();
  EXPECT_NE(std::find(w.begin(), w.end(), "No field output was defined for the first step."), w.end());
  read_deck(one_step("*STEP, INC=10, NAME=S1", "*STATIC\n0.1,1.,0.01,0.1\n"));
  EXPECT_EQ(step(1).name, "S1");
  EXPECT_EQ(step(1).max_increments, 10);
}

TEST_F(StepReader, DynamicIntegratorsExplicitAndReductionSteps) {
  read_deck(one_step("*STEP, NAME=D", "*DYNAMIC\n0.01,1.,1e-4,0.01\n*HHT\n"));
  EXPECT_DOUBLE_EQ(step(1).dynamic.alpha, -0.05);
  EXPECT_DOUBLE_EQ(step(1).dynamic.beta, 0.275625);
  EXPECT_DOUBLE_EQ(step(1).dynamic.gamma, 0.55);
  EXPECT_EQ(step(1).calculation.dynamic_initial, 0);
  read_deck(one_step("*STEP, NAME=D", "*DYNAMIC\n0.01,1.,1e-4,0.01\n*HILBER-HUGHES-TAYLOR, ALPHA=-0.2,0.3,0.7\n"));
  EXPECT_DOUBLE_EQ(step(1).dynamic.alpha, -0.2);
  EXPECT_DOUBLE_EQ(step(1).dynamic.beta, 0.3);
  EXPECT_DOUBLE_EQ(step(1).dynamic.gamma, 0.7);
  read_deck(one_step("*STEP, NAME=D", "*DYNAMIC\n0.01,1.,1e-4,0.01\n*BACKWARD EULER\n"));
  EXPECT_EQ(step(1).dynamic.time_integrator, "BWE");
  EXPECT_EQ(step(1).dynamic.alpha, 0.0);
  EXPECT_EQ(step(1).dynamic.beta, 1.0);
  EXPECT_EQ(step(1).dynamic.gamma, 1.0);

  read_deck(one_step("*STEP, NAME=E, INC=2000000, SCALEFACTOR=0.9",
                     "*EXPLICIT DYNAMIC\n2.0, 1e-4\n*MASS SCALING=4.0\n*SOLVER, PARDISO\n"
                     "*OUTPUT, FIELD, VTK\n*NODE OUTPUT, NSET=TOP\nU\n"
                     "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE, NSET=TOP\nU\n"));
  const step_ty& e = step(1);
  EXPECT_EQ(e.calculation.is_explicit, 1);
  EXPECT_EQ(e.max_increments, 2000000);
  EXPECT_EQ(e.controls.iterations.max_iter, 0);
  EXPECT_EQ(e.time.crit_factor, 0.9);
  EXPECT_EQ(e.time.t_end, 2.0);
  EXPECT_EQ(e.time.dt_max, 1e-4);
  EXPECT_EQ(e.dynamic.mass_scaling, 4.0);
  EXPECT_EQ(e.solver.name, "DIAGONAL");
  EXPECT_TRUE(mdb.materials[0].anti_hourglass.explicit_dynamic);
  // Field output without a frequency: every 500th increment; an explicit frequency is kept.
  EXPECT_EQ(e.output.field.frequency, 500);
  EXPECT_EQ(e.output.print.frequency, 1);
  const std::vector<std::string> w = warnings();
  EXPECT_EQ(std::count(w.begin(), w.end(),
                       "No output frequency was given for step E. However, this is an explicit step, writing is "
                       "therefore performed with a frequency of 500."),
            1);

  read_deck(one_step("*STEP, NAME=E, INC=100", "*EXPLICIT DYNAMICS\n1e-5, 1.0, 0., 0.\n"));
  EXPECT_EQ(step(1).max_increments, 1000000);
  EXPECT_EQ(step(1).time.crit_factor, 1.0);
  EXPECT_EQ(step(1).dynamic.mass_scaling, 1.0);

  read_deck(one_step("*STEP, NAME=R, INC=100", "*REDUCTION\n1.5, 0.01\n"));
  const step_ty& r = step(1);
  EXPECT_EQ(r.calculation.is_reduction, 1);
  EXPECT_DOUBLE_EQ(r.reduction.fos, 1.49);
  EXPECT_EQ(r.reduction.dfos, 0.01);
  EXPECT_EQ(r.time.t_end, 1.0);
  EXPECT_DOUBLE_EQ(r.time.dt_prev, 0.01);
  EXPECT_DOUBLE_EQ(r.time.dt_max, 0.01);
}

TEST_F(StepReader, BoundaryConditionKindsAndAmplitudes) {
  write_file("user_boundary_conditions.so", "");
  read_deck(static_step("*BOUNDARY, VELOCITY\nTOP, U2, 0.1\n"
                        "*BOUNDARY, AMPL=LIFT, TYPE=ACCELERATION\nTOP, U1, 1.0\n"
                        "*BOUNDARY, OP=NEW, AMPLITUDE=LIFT\nBASE, U1, 0.0\n"
                        "*BOUNDARY, HYDROSTATIC\nBASE, PW, 9.81, 10.0\n"
                        "*BOUNDARY\n"
                        "*UBOUNDARY\nTOP, U2, 0.0\n"));
  const std::vector<boundary_conditions_ty>& b = step(1).bcs;
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0].kind, bc_velocity);
  EXPECT_EQ(b[0].amplitude_name, "Default");
  EXPECT_EQ(b[0].amplitude, -1);
  EXPECT_EQ(b[1].kind, bc_acceleration);
  EXPECT_EQ(b[1].amplitude, 1);
  EXPECT_EQ(b[2].kind, bc_value);
  EXPECT_EQ(b[2].amplitude_name, "LIFT");
  EXPECT_EQ(b[3].kind, bc_hydrostatic);
  EXPECT_EQ(b[3].sets[0].value, 9.81);
  EXPECT_EQ(b[3].sets[0].value_ref, 10.0);
  EXPECT_EQ(b[4].n_sets, 0);
  EXPECT_EQ(b[5].user, 1);
  EXPECT_EQ(cdb.user_bc, 1);
}

TEST_F(StepReader, ControlsLineSearchAndExtrapolation) {
  read_deck(static_step("*CONTROLS, PA, MODIFY\n0.1, 0.2, 0.3, 1e-4, 1e-3\n"
                        "*CONTROLS, W, MODIFY\n0.1, 0.2, 0.3, 1e-4, 1e-3, 1.5\n"
                        "*CONTROLS, GLOBAL, MODIFY\n0.004, 0.003, 0.02\n"
                        "*CONTROLS, MAX-DPW, ACTIVATE\n50.0, 2.0\n"
                        "*CONTROLS, U, DEACTIVATE\n*CONTROLS, U, ACTIVATE\n"
                        "*LINE SEARCH, LINEAR\n0.1, 1.5\n*EXTRAPOLATION, NONE\n"));
  const controls_ty& c = step(1).controls;
  EXPECT_EQ(c.pa.modified, 1);
  EXPECT_EQ(c.pa.negl_energy, 1e-3);
  EXPECT_EQ(c.pa.relaxation, 0.0);
  EXPECT_EQ(c.w.relaxation, 1.5);
  EXPECT_EQ(c.global.active, 1);
  EXPECT_EQ(c.global.crit_flux, 0.004);
  EXPECT_EQ(c.global.negl_inc, 0.02);
  EXPECT_EQ(c.max_dpw.active, 1);
  EXPECT_EQ(c.max_dpw.dpw_max, 50.0);
  EXPECT_EQ(c.max_dpw.max_scale, 2.0);
  EXPECT_EQ(c.u.active, 1);
  EXPECT_EQ(c.u.modified, 0);
  const line_search_ty& ls = step(1).line_search;
  EXPECT_EQ(ls.method, "LINEAR");
  EXPECT_EQ(ls.lmin, 0.1);
  EXPECT_EQ(ls.lmax, 1.5);
  EXPECT_EQ(ls.max_iter, 1);
  EXPECT_EQ(ls.psi, 0.0);
  EXPECT_EQ(ls.tol, 0.0);
  EXPECT_EQ(step(1).extrapolation, "NONE");

  read_deck(static_step("*LINE SEARCH, INTERPOLATE, DEFAULT\n"));
  EXPECT_EQ(step(1).line_search.method, "INTERPOLATE");
  EXPECT_EQ(step(1).line_search.lmin, 0.25);
  EXPECT_EQ(step(1).line_search.max_iter, 5);
  EXPECT_EQ(step(1).line_search.tol, 1e-9);
}

TEST_F(StepReader, SolverDefaultAndForms) {
  struct solver_case {
    const char* line;
    const char* name;
    const char* kind;
    const char* preconditioner;
    double tol;
    int max_iter;
  };
  const solver_case cases[] = {
      {"", "PARDISO", "DIRECT", "", 0.0, 0},
      {"*SOLVER, SIMPLE\n", "SIMPLE", "DIRECT", "", 0.0, 0},
      {"*SOLVER, MUMPS\n", "MUMPS", "DIRECT", "", 0.0, 0},
      {"*SOLVER, BICGSTAB\n", "BICGSTAB", "ITERATIVE", "LS-DIAGONAL", 0.001, 1000},
      {"*SOLVER, BICGSTAB, PC=MILU, TOL=1e-8, MAX_ITER=1, CHECK_SOLUTION\n", "BICGSTAB", "ITERATIVE", "MILU", 1e-8, 1},
      {"*SOLVER, BICGSTAB(L)\n", "BICGSTAB(2)", "ITERATIVE", "NONE", 0.001, 1000},
      {"*SOLVER, BICGSTAB(L), L=8, MAX_ITER=50\n", "BICGSTAB(8)", "ITERATIVE", "NONE", 0.001, 50},
      {"*SOLVER, LIS=$-i bicg -p ilu$\n", "LIS", "ITERATIVE", "-i bicg -p ilu", 0.0, 0},
  };
  for (const solver_case& c : cases) {
    read_deck(static_step(c.line));
    const solver_ty& s = step(1).solver;
    EXPECT_EQ(s.name, c.name) << c.line;
    EXPECT_EQ(s.kind, c.kind) << c.line;
    EXPECT_EQ(s.iterative.preconditioner, c.preconditioner) << c.line;
    EXPECT_EQ(s.iterative.tol, c.tol) << c.line;
    EXPECT_EQ(s.iterative.max_iter, c.max_iter) << c.line;
  }
  read_deck(static_step("*SOLVER, EXTERNAL, EXE=$My Solver$, MPI=4, OMP=2\n"));
  EXPECT_EQ(step(1).solver.external.program, "my solver");
  EXPECT_EQ(step(1).solver.mpi, 4);
  EXPECT_EQ(step(1).solver.processes, 4);
  EXPECT_EQ(step(1).solver.threads, 2);
  EXPECT_EQ(step(1).solver.kind, "");
  read_deck(static_step("*SOLVER, PARDISO, ITERATIVE\n*SOLVER, PARDISO, DIRECT\n"));
  EXPECT_EQ(step(1).solver.kind, "DIRECT");
  const std::vector<std::string> w = warnings();
  EXPECT_NE(std::find(w.begin(), w.end(), "Only one type of solving strategy is allowed in step S1*Solver, DIRECT is chosen"),
            w.end());
}

TEST_F(StepReader, LoadDataLines) {
  struct load_case {
    const char* keyword;
    const char* data;
    const char* label;
    int face, direction;
    double magnitude;
    int amplitude;
    const char* set;
    int set_index;
  };
  const load_case cases[] = {
      {"*DLOAD, RAMP", "SOIL, P3, -100.", "Pi", 3, 0, -100.0, 0, "SOIL", 0},
      {"*DLOAD, INSTANT", "SOIL, COMPLIANT02, 2, 1.5", "COMPLIANT0", 2, 2, 1.5, -1, "SOIL", 0},
      {"*DLOAD, AMPLITUDE=DEFAULT", "SOIL, COMPLIANT6, 1, 2.5", "COMPLIANT", 6, 1, 2.5, 0, "SOIL", 0},
      {"*DLOAD, AMPLITUDE=LIFT", "SOIL, P5W, 3.0", "PiW", 5, 0, 3.0, 1, "SOIL", 0},
      {"*DLOAD, INSTANT", "SOIL, SWP2", "SWPi", 2, 0, 0.0, -1, "SOIL", 0},
      {"*DLOAD, INSTANT", "SOIL, SWP4W", "SWPiW", 4, 0, 0.0, -1, "SOIL", 0},
      {"*DLOAD, INSTANT", "SOIL, D2, 1, 7.5", "Di", 2, 1, 7.5, -1, "SOIL", 0},
      {"*DSLOAD, RAMP", "S1, P, 5.0", "P", 0, 0, 5.0, 0, "S1", 0},
      {"*DSLOAD, INSTANT", "S1, COMPLIANT, 1, 2.0", "COMPLIANT-S", 0, 1, 2.0, -1, "S1", 0},
      {"*DSLOAD, INSTANT", "S1, COMPLIANT0, 2, 2.0", "COMPLIANT0-S", 0, 2, 2.0, -1, "S1", 0},
      {"*DSLOAD, INSTANT", "S1, SPRING-N, 1e5", "SPRING-N", 0, 0, 1e5, -1, "S1", 0},
      {"*DSLOAD, INSTANT", "S1, FLOW-W, 1e-3", "FLOW-W", 0, 0, 1e-3, -1, "S1", 0},
      {"*CLOAD, RAMP", "TOP, 2, -10.", "2", 0, 0, -10.0, 0, "TOP", 1},
      {"*MASS POINT, AMPLITUDE=LIFT", "BASE, 3, 4.0", "3", 0, 0, 4.0, 1, "BASE", 0},
      {"*BODY FORCE, INSTANT", "SOIL, GRAV, 10., 0., 0., -1.", "GRAV", 0, 0, 10.0, -1, "SOIL", 0},
  };
  const std::string surface = "*SURFACE, NAME=S1, TYPE=ELEMENT\nSOIL, S3\n";
  for (const load_case& c : cases) {
    const std::string deck = mesh() + surface + "*AMPLITUDE, NAME=LIFT, TYPE=RAMP\n0., 0., 1., 1.\n*STEP, NAME=S1\n*STATIC\n" +
                             "0.1, 1.0, 1e-5, 0.5\n" + c.keyword + "\n" + c.data + "\n*END STEP\n";
    read_deck(deck);
    const step_ty& s = step(1);
    const std::string k = c.keyword;
    const load_ty* load = nullptr;
    std::string label;
    int face = 0, direction = 0;
    if (k.rfind("*DLOAD", 0) == 0 || k.rfind("*DSLOAD", 0) == 0) {
      ASSERT_EQ(s.dloads.size(), 1u) << c.data;
      EXPECT_EQ(s.has_dloads, 1);
      load = &s.dloads[0];
      label = s.dloads[0].label;
      face = s.dloads[0].face;
      direction = s.dloads[0].parameter;
    } else if (k.rfind("*CLOAD", 0) == 0) {
      load = &s.cloads[0];
      label = s.cloads[0].label;
      EXPECT_EQ(s.cloads[0].component, 2);
    } else if (k.rfind("*MASS", 0) == 0) {
      load = &s.mass_points[0];
      label = s.mass_points[0].label;
      EXPECT_EQ(s.mass_points[0].component, 3);
    } else {
      load = &s.body_forces[0];
      label = s.body_forces[0].label;
      EXPECT_EQ(s.body_forces[0].direction[2], -1.0);
    }
    EXPECT_EQ(label, c.label) << c.data;
    EXPECT_EQ(face, c.face) << c.data;
    EXPECT_EQ(direction, c.direction) << c.data;
    EXPECT_EQ(load->magnitude, c.magnitude) << c.data;
    EXPECT_EQ(load->amplitude, c.amplitude) << c.data;
    EXPECT_EQ(load->name, c.set) << c.data;
    EXPECT_EQ(load->set, c.set_index) << c.data;
    EXPECT_EQ(load->user, 0) << c.data;
  }
}

TEST_F(StepReader, UserLoadRunsItsScriptEachTime) {
  write_file("user_load.sh", "#!/bin/sh\necho run >> runs.txt\n", true);
  read_deck(mesh() + "*STEP, NAME=A\n*STATIC\n0.1,1.,0.1,0.1\n*DLOAD, USER\nSOIL, P3\n*END STEP\n"
                     "*STEP, NAME=B\n*STATIC\n0.1,1.,0.1,0.1\n*DLOAD, USER\nSOIL, D1, 2, 3.\n*END STEP\n");
  EXPECT_EQ(step(1).dloads[0].user, 1);
  EXPECT_EQ(step(1).dloads[0].amplitude, 0);
  EXPECT_EQ(step(1).dloads[0].label, "Pi");
  EXPECT_EQ(step(2).dloads[0].magnitude, 3.0);
  std::ifstream runs(dir / "runs.txt");
  std::string all((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "run\nrun\n");
}
