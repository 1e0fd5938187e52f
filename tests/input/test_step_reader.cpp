// The step block and its keywords: procedures and times, boundary conditions, controls, output
// requests with their carry-over, solver settings and loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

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

// An empty fixture that only gives these tests their own suite name. ReaderTest supplies
// write_file, error_of, warnings and the working directory dir; read_deck fills the global cdb and
// mdb that the checks look at.
class StepReader : public ReaderTest {};

// Steps are numbered from 1, while cdb.steps counts from 0; at() throws if the deck gave fewer
// steps. A reference obtained here is to be fetched again after the next read_deck, since that
// refills cdb.steps.
const step_ty& step(int number) { return cdb.steps.at(static_cast<std::size_t>(number - 1)); }

// A deck with the mesh, an amplitude LIFT and one step holding `body` after its procedure.
std::string one_step(const std::string& header, const std::string& body) {
  // The header comes without a line end, which is added here; the body must bring its own, because
  // *END STEP follows directly. mesh() brings the sets SOIL, BASE and TOP used by the bodies. LIFT
  // ends up at amplitude position 1: position 0 is what RAMP refers to, and -1 marks a condition
  // or load without a linked amplitude.
  return mesh() + "*AMPLITUDE, NAME=LIFT, TYPE=RAMP\n0., 0., 1., 1.\n" + header + "\n" + body + "*END STEP\n";
}

// Step S1 with a complete *STATIC procedure, so a test can concentrate on the one block it adds.
// The four times are dt0, t_end, dtmin and dtmax, in the order the reader's messages give.
std::string static_step(const std::string& body) {
  return one_step("*STEP, NAME=S1", "*STATIC\n0.1, 1.0, 1e-5, 0.5\n" + body);
}

}  // namespace

TEST_F(StepReader, FixtureGivesTheRecordsOfThreeSteps) {
  // Three steps in one deck, geostatic, static and dynamic, are needed to show what a step takes
  // over from the one before it and what starts afresh.
  read_deck(readers_test::fixture("steps.inp"));
  ASSERT_EQ(cdb.steps.size(), 3u);

  const step_ty& geo = step(1);
  EXPECT_EQ(geo.name, "GEO");
  EXPECT_EQ(geo.calculation.is_geostatic, 1);
  EXPECT_EQ(geo.nlgeom, 1);
  // *GEOSTATIC takes no time line, so the end time and the previous, smallest and largest
  // increments are all set to 1.0, which makes the step a single increment.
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
  // -1 with an empty name marks a model-level condition without an amplitude. A step's *BOUNDARY,
  // VELOCITY without one also stores -1, but under the name Default, as
  // BoundaryConditionKindsAndAmplitudes shows.
  EXPECT_EQ(model_bc.amplitude, -1);
  EXPECT_EQ(model_bc.amplitude_name, "");
  EXPECT_EQ(model_bc.user, 0);
  ASSERT_EQ(model_bc.n_sets, 2);
  EXPECT_EQ(model_bc.sets[0].name, "BASE");
  EXPECT_EQ(model_bc.sets[0].dof, "U1");
  EXPECT_EQ(model_bc.sets[1].dof, "U2");
  // Sets are referred to by position from 0: BASE is 0 and TOP, checked below, is 1. So 0 is a
  // valid set and cannot stand for a missing one.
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
  // The degree L is part of the stored name, here 4. Code that needs only the kind of solver
  // should compare family, which is the same for L=2 and L=8 in SolverDefaultAndForms.
  EXPECT_EQ(load.solver.name, "BICGSTAB(4)");
  EXPECT_EQ(load.solver.iterative.preconditioner, "ILU0");
  EXPECT_EQ(load.solver.iterative.tol, 1e-6);
  // The conditions of step 1, the model-level block included, are not copied into the record of
  // step 2.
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
  // beta and gamma follow from alpha: beta = (1 - alpha)^2 / 4 = 1.1 * 1.1 * 0.25 = 0.3025 and
  // gamma = 0.5 - alpha = 0.6.
  EXPECT_DOUBLE_EQ(dyn.dynamic.beta, 1.1 * 1.1 * 0.25);
  EXPECT_DOUBLE_EQ(dyn.dynamic.gamma, 0.6);
  EXPECT_EQ(dyn.has_mass_points, 1);
  EXPECT_EQ(dyn.mass_points[0].component, 1);
  EXPECT_EQ(dyn.solver.name, "PARDISO");
  // The solver's name and its kind are independent: PARDISO can be marked direct or iterative, so
  // kind cannot be derived from name.
  EXPECT_EQ(dyn.solver.kind, "ITERATIVE");
  // The request defined in step 1 reaches step 3 through step 2, so the carry-over works from step
  // to step and not just once. Each take-over leaves its own warning, looked up below.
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

TEST_F(StepReader, BoundaryOnANodeSetWithoutNodesWarnsNamingTheSetAndLine) {
  // A support line on a set that selects nothing holds nothing: one warning naming the set, the
  // degree of freedom and the line, in the model data and in a step; a set with nodes is quiet.
  const std::string empty = "*NSET, NSET=NONE\n*NSET, NSET=NOTHING, GENERATE\n 10, 1, 1\n";
  // NONE has no data line and NOTHING generates from 10 up to 1, so both sets exist but are empty.
  // The three decks put the line on an empty set in the model data, after a good line in a step,
  // and on the generated set.
  for (const std::string& deck :
       {mesh() + empty + "*BOUNDARY\nNONE, U2, 0.\n*STEP, NAME=S1\n*STATIC\n0.1, 1.0, 1e-5, 0.5\n*END STEP\n",
        mesh() + empty + "*STEP, NAME=S1\n*STATIC\n0.1, 1.0, 1e-5, 0.5\n*BOUNDARY\nBASE, U1, 0.\nNONE, U2, 0.\n*END STEP\n",
        mesh() + empty + "*STEP, NAME=S1\n*STATIC\n0.1, 1.0, 1e-5, 0.5\n*BOUNDARY\nNOTHING, U2, 0.\n*END STEP\n"}) {
    SCOPED_TRACE(deck);
    // warnings() keeps what earlier decks reported, so the count taken before reading marks where
    // this deck's own warnings begin.
    const auto before = static_cast<std::ptrdiff_t>(warnings().size());  // of the decks read before
    read_deck(deck);
    // Both sets are defined in each deck, so the choice looks for the boundary line NOTHING, U2
    // and not for the bare name, which would match every time.
    const std::string set = deck.find("NOTHING, U2") != std::string::npos ? "NOTHING" : "NONE";
    const std::vector<std::string> all = warnings();
    // std::min keeps the start iterator inside the list if it should have become shorter than
    // before; without it begin() + before could run past the end.
    const std::vector<std::string> w(all.begin() + std::min(before, static_cast<std::ptrdiff_t>(all.size())), all.end());
    // The line number sits between the two checked ends of the message and is left open, so a
    // change in mesh() that shifts the deck's lines does not break the test.
    const auto named = std::count_if(w.begin(), w.end(), [&](const std::string& m) {
      return m.starts_with("The node set " + set + " chosen to apply the boundary condition on U2 has no nodes: the "
                           "boundary condition of line ") &&
             m.ends_with(" holds nothing.");
    });
    EXPECT_EQ(named, 1);
    // BASE has nodes and is used in the second deck, so a warning on it would mean that more than
    // empty sets are reported.
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const std::string& m) { return m.starts_with("The node set BASE"); }),
              0);
  }
}

TEST_F(StepReader, RequestLoadOrConstraintOnAnEmptySetWarnsOnce) {
  // Each line on a set without members acts on nothing: one warning naming the set, the keyword
  // and what is lost; the lines on sets with members are quiet.
  const std::string empty = "*NSET, NSET=NALL, GENERATE\n 1, -3, 1\n*ELSET, ELSET=NOEL\n";
  // Each case pairs the lines put into the step with the start of the one warning expected. The
  // first and third also hold the same request or load on TOP, which has nodes and must stay
  // quiet. The *EQUATION line names NALL twice and still gives one warning, not two.
  const struct {
    const char* lines;
    const char* warning;
  } cases[] = {
      {"*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=NALL\nU\n*NODE OUTPUT, NSET=TOP\nU\n",
       "The node set NALL named by *NODE OUTPUT has no nodes: the request writes nothing"},
      {"*OUTPUT, FIELD, VTK, ASCII\n*ELEMENT OUTPUT, ELSET=NOEL\nS\n",
       "The element set NOEL named by *ELEMENT OUTPUT has no elements: the request writes nothing"},
      {"*CLOAD, INSTANT\nNALL, 2, -1.0\n*CLOAD, INSTANT\nTOP, 2, -1.0\n",
       "The node set NALL named by *CLOAD has no nodes: the load acts on nothing"},
      {"*BODYFORCE, RAMP\nNOEL, GRAV, 10., 0., -1., 0.\n",
       "The element set NOEL named by *BODYFORCE has no elements: the load acts on nothing"},
      {"*EQUATION, EQUALDOF\nNALL, NALL, U1\n",
       "The node set NALL named by *EQUATION has no nodes: the constraint ties nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const auto before = static_cast<std::ptrdiff_t>(warnings().size());
    read_deck(mesh() + empty + "*STEP, NAME=S1\n*STATIC\n0.1, 1.0, 1e-5, 0.5\n*BOUNDARY\nBASE, U1, 0.\n" + c.lines +
              "*END STEP\n");
    const std::vector<std::string> all = warnings();
    const std::vector<std::string> w(all.begin() + std::min(before, static_cast<std::ptrdiff_t>(all.size())), all.end());
    const std::string set = std::string(c.warning).find("NOEL") != std::string::npos ? "NOEL" : "NALL";
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [&](const std::string& m) { return m.starts_with(c.warning); }),
              1)
        << testing::PrintToString(w);
    // Counts messages about something empty that do not name the expected set, for example TOP;
    // there must be none. The warning about absent field output, which some of these decks also
    // draw, lacks the words "has no" and so is not counted.
    EXPECT_EQ(std::count_if(w.begin(), w.end(),
                            [&](const std::string& m) { return m.find("set " + set) == std::string::npos && m.find("has no") != std::string::npos; }),
              0)
        << testing::PrintToString(w);
  }
}

TEST_F(StepReader, HeaderOptionsAreIndependentPairs) {
  // MAXITER limits the iterations, INC the increments. NAME comes first here and after INC in the
  // second deck below, so options must be found by name and not by place.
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

TEST_F(StepReader, EachPrintBlockAndEachCommandBlockKeepsItsOwnFrequency) {
  // The second PRINT block's frequency comes after its first request and holds for all of them;
  // its request of TOP merges into the first block's, which then is due at either frequency.
  read_deck(static_step("*OUTPUT, PRINT\n*NODE OUTPUT, NSET=TOP\nU\n*OUTPUT, PRINT\n*ELEMENT OUTPUT, ELSET=SOIL\nS\n"
                        "*FREQUENCY=3\n*NODE OUTPUT, NSET=TOP\nRF\n*EXECUTE COMMAND\nls\n"
                        "*EXECUTE COMMAND, FREQUENCY=2\ntouch A\n"));
  const output_field_ty& print = step(1).output.print;
  ASSERT_EQ(print.nset.size(), 1u);
  EXPECT_EQ(print.nset[0].variables, (std::vector<std::string>{"U", "RF"}));
  EXPECT_EQ(print.nset[0].frequencies, (std::vector<int>{1, 3}));
  ASSERT_EQ(print.elset.size(), 1u);
  EXPECT_EQ(print.elset[0].frequencies, (std::vector<int>{3}));
  const std::vector<execute_command_ty>& commands = step(1).execute_commands;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].frequency, 0);
  EXPECT_EQ(commands[0].commands, (std::vector<std::string>{"ls"}));
  EXPECT_EQ(commands[1].frequency, 2);
  EXPECT_EQ(commands[1].commands, (std::vector<std::string>{"touch A"}));
}

TEST_F(StepReader, DynamicIntegratorsExplicitAndReductionSteps) {
  read_deck(one_step("*STEP, NAME=D", "*DYNAMIC\n0.01,1.,1e-4,0.01\n*HHT\n"));
  // *HHT without a value means alpha = -0.05. Then beta = 1.05 * 1.05 / 4 = 0.275625 and gamma =
  // 0.5 + 0.05 = 0.55.
  EXPECT_DOUBLE_EQ(step(1).dynamic.alpha, -0.05);
  EXPECT_DOUBLE_EQ(step(1).dynamic.beta, 0.275625);
  EXPECT_DOUBLE_EQ(step(1).dynamic.gamma, 0.55);
  EXPECT_EQ(step(1).calculation.dynamic_initial, 0);
  // Three values replace the derivation: alpha = -0.2 alone would lead to beta = 1.2 * 1.2 / 4 =
  // 0.36, but the given 0.3 is kept.
  read_deck(one_step("*STEP, NAME=D", "*DYNAMIC\n0.01,1.,1e-4,0.01\n*HILBER-HUGHES-TAYLOR, ALPHA=-0.2,0.3,0.7\n"));
  EXPECT_DOUBLE_EQ(step(1).dynamic.alpha, -0.2);
  EXPECT_DOUBLE_EQ(step(1).dynamic.beta, 0.3);
  EXPECT_DOUBLE_EQ(step(1).dynamic.gamma, 0.7);
  read_deck(one_step("*STEP, NAME=D", "*DYNAMIC\n0.01,1.,1e-4,0.01\n*BACKWARD EULER\n"));
  // Backward Euler is stored as fixed values of the same three parameters, alpha 0 and beta and
  // gamma 1, next to its own integrator name.
  EXPECT_EQ(step(1).dynamic.time_integrator, "BWE");
  EXPECT_EQ(step(1).dynamic.alpha, 0.0);
  EXPECT_EQ(step(1).dynamic.beta, 1.0);
  EXPECT_EQ(step(1).dynamic.gamma, 1.0);

  // This deck sets several things an explicit step treats in its own way: a large INC, a solver,
  // and field output without a frequency. The procedure line gives just dt0 and t_end, a short
  // form that *STATIC and *DYNAMIC do not accept.
  read_deck(one_step("*STEP, NAME=E, INC=2000000, SCALEFACTOR=0.9",
                     "*EXPLICIT DYNAMIC\n1e-4, 2.0\n*MASS SCALING=4.0\n*SOLVER, PARDISO\n"
                     "*OUTPUT, FIELD, VTK\n*NODE OUTPUT, NSET=TOP\nU\n"
                     "*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE, NSET=TOP\nU\n"));
  const step_ty& e = step(1);
  EXPECT_EQ(e.calculation.is_explicit, 1);
  EXPECT_EQ(e.max_increments, 2000000);
  // An explicit step does not iterate for equilibrium, so the iteration limit is 0 and not the 24
  // seen in the fixture.
  EXPECT_EQ(e.controls.iterations.max_iter, 0);
  EXPECT_EQ(e.time.crit_factor, 0.9);
  EXPECT_EQ(e.time.t_end, 2.0);
  EXPECT_EQ(e.time.dt_max, 1e-4);
  EXPECT_EQ(e.dynamic.mass_scaling, 4.0);
  // The deck asks for PARDISO, but the explicit step gets the diagonal solver; the *SOLVER line is
  // read and overruled.
  EXPECT_EQ(e.solver.name, "DIAGONAL");
  EXPECT_EQ(e.solver.family, solver_family::diagonal);
  // The step block also changes the model data: the hourglass settings of the material learn that
  // the step is explicit, so this flag depends on the steps and not on the material block alone.
  EXPECT_TRUE(mdb.materials[0].anti_hourglass.explicit_dynamic);
  // Field output without a frequency: every 500th increment; an explicit frequency is kept.
  EXPECT_EQ(e.output.field.frequency, 500);
  EXPECT_EQ(e.output.print.frequency, 1);
  const std::vector<std::string> w = warnings();
  // Exactly one such warning: the field request lacks a frequency, while the print request has
  // *FREQUENCY=1 and must not add a second.
  EXPECT_EQ(std::count(w.begin(), w.end(),
                       "No output frequency was given for step E. However, this is an explicit step, writing is "
                       "therefore performed with a frequency of 500."),
            1);

  read_deck(one_step("*STEP, NAME=E, INC=100", "*EXPLICIT DYNAMICS\n1e-5, 1.0, 0., 0.\n"));
  // INC=100 is raised to 1000000, whereas INC=2000000 above was kept, so 1000000 acts as a lower
  // bound for the increment limit of an explicit step.
  EXPECT_EQ(step(1).max_increments, 1000000);
  EXPECT_EQ(step(1).time.crit_factor, 1.0);
  EXPECT_EQ(step(1).dynamic.mass_scaling, 1.0);

  read_deck(one_step("*STEP, NAME=R, INC=100", "*REDUCTION\n1.5, 0.01\n"));
  const step_ty& r = step(1);
  EXPECT_EQ(r.calculation.is_reduction, 1);
  // The stored factor is the first entry less one increment, 1.5 - 0.01 = 1.49. The subtraction is
  // subject to rounding, hence the comparison with DOUBLE_EQ.
  EXPECT_DOUBLE_EQ(r.reduction.fos, 1.49);
  EXPECT_EQ(r.reduction.dfos, 0.01);
  EXPECT_EQ(r.time.t_end, 1.0);
  EXPECT_DOUBLE_EQ(r.time.dt_prev, 0.01);
  EXPECT_DOUBLE_EQ(r.time.dt_max, 0.01);
}

TEST_F(StepReader, BoundaryConditionKindsAndAmplitudes) {
  write_file("user_boundary_conditions.so", "");
  // The type can be given bare (VELOCITY) or as TYPE=ACCELERATION, and the amplitude as AMPL= or
  // AMPLITUDE=. OP=NEW is accepted and still leaves an ordinary value condition.
  read_deck(static_step("*BOUNDARY, VELOCITY\nTOP, U2, 0.1\n"
                        "*BOUNDARY, AMPL=LIFT, TYPE=ACCELERATION\nTOP, U1, 1.0\n"
                        "*BOUNDARY, OP=NEW, AMPLITUDE=LIFT\nBASE, U1, 0.0\n"
                        "*BOUNDARY, HYDROSTATIC\nBASE, PW, 9.81, 10.0\n"
                        "*BOUNDARY\n"
                        "*UBOUNDARY\nTOP, U2, 0.0\n"));
  const std::vector<boundary_conditions_ty>& b = step(1).bcs;
  // Each block becomes its own record in deck order, even the bare *BOUNDARY without data lines,
  // which is kept with n_sets 0. Loops over the records must cope with an empty one.
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0].kind, bc_velocity);
  EXPECT_EQ(b[0].amplitude_name, "Default");
  // The name Default is stored although no amplitude was linked; -1 is what says so, so test the
  // number and not the name.
  EXPECT_EQ(b[0].amplitude, -1);
  EXPECT_EQ(b[1].kind, bc_acceleration);
  EXPECT_EQ(b[1].amplitude, 1);
  EXPECT_EQ(b[2].kind, bc_value);
  EXPECT_EQ(b[2].amplitude_name, "LIFT");
  EXPECT_EQ(b[3].kind, bc_hydrostatic);
  // A hydrostatic line carries two numbers after the degree of freedom: 9.81 goes to value and
  // 10.0 to value_ref. With just one of them the reader stops, as the table of broken decks shows.
  EXPECT_EQ(b[3].sets[0].value, 9.81);
  EXPECT_EQ(b[3].sets[0].value_ref, 10.0);
  EXPECT_EQ(b[4].n_sets, 0);
  EXPECT_EQ(b[5].user, 1);
  EXPECT_EQ(cdb.user_bc, 1);
}

TEST_F(StepReader, ControlsLineSearchAndExtrapolation) {
  // Five values are required and a sixth is optional: PA leaves it out and keeps relaxation 0, W
  // ends with 1.5. U is switched off and on again in this deck, so the later line must win.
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
  // LINEAR takes only lmin and lmax from the deck. One iteration and zeros for psi and tol are
  // filled in by the reader.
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
    solver_family family;
    const char* kind;
    const char* preconditioner;
    double tol;
    int max_iter;
  };
  using f = solver_family;
  // The empty first line shows the default, a direct PARDISO. The direct solvers keep 0 for tol
  // and max_iter, while BICGSTAB starts from 0.001 and 1000; a given option leaves the other
  // defaults alone. For example L=8 with MAX_ITER=50 keeps tol 0.001. The LIS options lose their
  // dollar signs and are stored whole in the preconditioner field.
  const solver_case cases[] = {
      {"", "PARDISO", f::pardiso, "DIRECT", "", 0.0, 0},
      {"*SOLVER, SIMPLE\n", "SIMPLE", f::simple, "DIRECT", "", 0.0, 0},
      {"*SOLVER, MUMPS\n", "MUMPS", f::mumps, "DIRECT", "", 0.0, 0},
      {"*SOLVER, BICGSTAB\n", "BICGSTAB", f::bicgstab, "ITERATIVE", "LS-DIAGONAL", 0.001, 1000},
      {"*SOLVER, BICGSTAB, PC=MILU, TOL=1e-8, MAX_ITER=1, CHECK_SOLUTION\n", "BICGSTAB", f::bicgstab, "ITERATIVE",
       "MILU", 1e-8, 1},
      {"*SOLVER, BICGSTAB(L)\n", "BICGSTAB(2)", f::bicgstab_l, "ITERATIVE", "NONE", 0.001, 1000},
      {"*SOLVER, BICGSTAB(L), L=8, MAX_ITER=50\n", "BICGSTAB(8)", f::bicgstab_l, "ITERATIVE", "NONE", 0.001, 50},
      {"*SOLVER, LIS=$-i bicg -p ilu$\n", "LIS", f::lis, "ITERATIVE", "-i bicg -p ilu", 0.0, 0},
  };
  for (const solver_case& c : cases) {
    read_deck(static_step(c.line));
    const solver_ty& s = step(1).solver;
    EXPECT_EQ(s.name, c.name) << c.line;
    EXPECT_EQ(s.family, c.family) << c.line;
    EXPECT_EQ(s.kind, c.kind) << c.line;
    EXPECT_EQ(s.iterative.preconditioner, c.preconditioner) << c.line;
    EXPECT_EQ(s.iterative.tol, c.tol) << c.line;
    EXPECT_EQ(s.iterative.max_iter, c.max_iter) << c.line;
  }
  // Dollar signs keep the blank in the program name; the name itself is stored in lower case.
  read_deck(static_step("*SOLVER, EXTERNAL, EXE=$My Solver$, MPI=4, OMP=2\n"));
  EXPECT_EQ(step(1).solver.external.program, "my solver");
  EXPECT_EQ(step(1).solver.mpi, 4);
  EXPECT_EQ(step(1).solver.processes, 4);
  EXPECT_EQ(step(1).solver.threads, 2);
  EXPECT_EQ(step(1).solver.family, solver_family::external);
  EXPECT_EQ(step(1).solver.kind, "");
  // Two conflicting strategies in one step do not stop the reading: DIRECT is kept and a warning
  // says so.
  read_deck(static_step("*SOLVER, PARDISO, ITERATIVE\n*SOLVER, PARDISO, DIRECT\n"));
  EXPECT_EQ(step(1).solver.kind, "DIRECT");
  const std::vector<std::string> w = warnings();
  EXPECT_NE(std::find(w.begin(), w.end(), "Only one type of solving strategy is allowed in step S1*Solver, DIRECT is chosen"),
            w.end());
}

TEST_F(StepReader, LoadDataLines) {
  // One row: keyword and data line as written in the deck, then the record expected from them. The
  // label is the general form, with the face number taken out into face, and amplitude and
  // set_index are positions as stored, -1 standing for no amplitude.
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
  // The digit at the end of a *DLOAD label is the face: P3 becomes Pi with face 3. COMPLIANT02 is
  // COMPLIANT0 on face 2, while COMPLIANT6 is COMPLIANT on face 6, so a leading 0 belongs to the
  // name. In *DSLOAD the surface stands for the faces and face stays 0. The amplitude is 0 for
  // RAMP and for AMPLITUDE=DEFAULT, 1 for LIFT and -1 for INSTANT.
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
      {"*DSLOAD, INSTANT", "S1, DRAINAGE-W, 2e-3", "DRAINAGE-W", 0, 0, 2e-3, -1, "S1", 0},
      {"*DSLOAD, INSTANT", "S1, SPRING-T, 3e5", "SPRING-T", 0, 0, 3e5, -1, "S1", 0},
      {"*DSLOAD, INSTANT", "S1, SWP", "SWP", 0, 0, 0.0, -1, "S1", 0},
      {"*CLOAD, RAMP", "TOP, 2, -10.", "2", 0, 0, -10.0, 0, "TOP", 1},
      {"*MASS POINT, AMPLITUDE=LIFT", "BASE, 3, 4.0", "3", 0, 0, 4.0, 1, "BASE", 0},
      {"*BODY FORCE, INSTANT", "SOIL, GRAV, 10., 0., 0., -1.", "GRAV", 0, 0, 10.0, -1, "SOIL", 0},
  };
  // The surface S1 has the same name as the step, and the two must not get in each other's way. It
  // is defined for all rows, though only *DSLOAD uses it.
  const std::string surface = "*SURFACE, NAME=S1, TYPE=ELEMENT\nSOIL, S3\n";
  for (const load_case& c : cases) {
    const std::string deck = mesh() + surface + "*AMPLITUDE, NAME=LIFT, TYPE=RAMP\n0., 0., 1., 1.\n*STEP, NAME=S1\n*STATIC\n" +
                             "0.1, 1.0, 1e-5, 0.5\n" + c.keyword + "\n" + c.data + "\n*END STEP\n";
    read_deck(deck);
    const step_ty& s = step(1);
    const std::string k = c.keyword;
    // The four kinds of load record can all be viewed as load_ty, so one pointer is enough for the
    // common checks at the end; label, face and direction are copied in the branches.
    const load_ty* load = nullptr;
    std::string label;
    int face = 0, direction = 0;
    // rfind(text, 0) looks at position 0 only and so tests for a prefix. *DLOAD does not match
    // *DSLOAD, which is why both are listed.
    if (k.rfind("*DLOAD", 0) == 0 || k.rfind("*DSLOAD", 0) == 0) {
      ASSERT_EQ(s.dloads.size(), 1u) << c.data;
      EXPECT_EQ(s.has_dloads, 1);
      load = &s.dloads[0];
      // A distributed load stores an enum; dload_label turns it into the general text used in the
      // table, whereas the other loads keep a label text in the record.
      label = dload_label(s.dloads[0].kind);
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
    // SWP loads take no value on their line; their magnitude must then be 0.
    EXPECT_EQ(load->magnitude, c.magnitude) << c.data;
    EXPECT_EQ(load->amplitude, c.amplitude) << c.data;
    EXPECT_EQ(load->name, c.set) << c.data;
    EXPECT_EQ(load->set, c.set_index) << c.data;
    EXPECT_EQ(load->user, 0) << c.data;
  }
}

TEST_F(StepReader, UserLoadRunsItsScriptEachTime) {
  write_file("user_load.sh", "#!/bin/sh\necho run >> runs.txt\n", true);
  // Both steps have a *DLOAD, USER: step A with a pressure, which has no value, step B with D1,
  // which carries a direction and a value.
  read_deck(mesh() + "*STEP, NAME=A\n*STATIC\n0.1,1.,0.1,0.1\n*DLOAD, USER\nSOIL, P3\n*END STEP\n"
                     "*STEP, NAME=B\n*STATIC\n0.1,1.,0.1,0.1\n*DLOAD, USER\nSOIL, D1, 2, 3.\n*END STEP\n");
  EXPECT_EQ(step(1).dloads[0].user, 1);
  EXPECT_EQ(step(1).dloads[0].amplitude, 0);
  EXPECT_EQ(step(1).dloads[0].kind, dload_kind::pressure);
  EXPECT_EQ(step(2).dloads[0].magnitude, 3.0);
  std::ifstream runs(dir / "runs.txt");
  std::string all((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
  // Two runs, one per *DLOAD, USER block: running the script for the first step does not spare the
  // second call.
  EXPECT_EQ(all, "run\nrun\n");
  // A user pressure takes no value; a user global load still takes all four fields.
  EXPECT_EQ(error_of(mesh() + "*STEP, NAME=A\n*STATIC\n0.1,1.,0.1,0.1\n*DLOAD, USER\nSOIL, P3, 1.\n*END STEP\n"),
            "Wrong number of input parameter of *DLOAD definition in step A. Expected: ~ element_set_name, Pi  ~");
  EXPECT_EQ(error_of(mesh() + "*STEP, NAME=A\n*STATIC\n0.1,1.,0.1,0.1\n*DLOAD, USER\nSOIL, D1\n*END STEP\n"),
            "Wrong number of input parameter of *DLOAD definition in step A. Expected: ~ element_set_name, Di, dir, value ~");
}

TEST_F(StepReader, BrokenDecksStopWithTheirMessage) {
  struct broken {
    std::string deck;
    std::string message;
  };
  // A valid procedure for the rows that break something else; a deck without it would already stop
  // at the missing analysis definition and hide the message under test.
  const std::string t = "*STATIC\n0.1, 1.0, 1e-5, 0.5\n";
  // Each deck has one mistake, so the first stop is the one looked for. The rows are grouped: step
  // header and procedure, boundary conditions, controls and line search, output requests, solver,
  // loads. A new row must be valid up to its mistake, or an earlier message is returned instead.
  // For example *DLOAD, USER with a valid P3 line stops only because no user_load script or
  // library has been written in this test.
  const broken cases[] = {
      {one_step("*STEP, INC=5", t), "The *STEP statement has to be followed by a name definition NAME"},
      {one_step("*STEP, NAME=S1", "*FOO\n"), "The *STEP keyword has to be followed by an analysis definition"},
      {one_step("*STEP, NAME=S1", "*STATIC\n0.1, 1.0, 1e-5\n"),
       "The *STATIC statement has to be followed by one line containing four entries: dt0,t_end,dtmin,dtmax. Check step S1"},
      {one_step("*STEP, NAME=S1", "*DYNAMIC\n0.1, 1.0\n"),
       "The *DYNAMIC statement has to be followed by one line containing four entries: dt0,t_end,dtmin,dtmax. Check step S1"},
      {one_step("*STEP, NAME=S1", "*EXPLICITDYNAMIC\n0.1, 1.0, 2.0\n"),
       "The *EXPLICIT DYNAMIC statement has to be followed by one line containing two (dt0,t_end) or four entries "
       "(dt0,t_end,dtmin,dtmax). Check step S1"},
      {one_step("*STEP, NAME=S1", "*GEOSTATIC\n1.0\n"),
       "The *GEOSTATIC command statement in step S1 has no following lines. Remove the following line or use an other "
       "analysis type instead."},
      {one_step("*STEP, NAME=S1", "*DYNAMIC\n0.1,1.,0.1,0.1\n*HHT, ALPHA=0.1,0.2\n"),
       "Wrong number of parameters for the *HILBER-HUGHES-TAYLOR command in step S1"},
      {one_step("*STEP, NAME=S1", "*DYNAMIC\n0.1,1.,0.1,0.1\n*BOUNDARY\n"),
       "No time integrator was defined in the line following the *DYNAMIC keyword in step S1"},
      {one_step("*STEP, NAME=S1", "*EXPLICITDYNAMIC\n0.1, 1.0\n*MASSSCALING=1.0,2.0\n"),
       "Wrong number of parameters for the *MASSSCALING command in step S1"},
      {static_step("*FOO, BAR=1\n"),
       "Invalid input statement or missing *END STEP statement in step S1 Input statement: *FOO,. The error was detected "
       "reading the following line: \"*FOO,BAR=1\""},
      {mesh() + "*STEP, NAME=S1\n" + t + "*STEP, NAME=S2\n" + t + "*END STEP\n",
       "Invalid input statement or missing *END STEP statement in step S1 Input statement: *STEP,. The error was detected "
       "reading the following line: \"*STEP,NAME=S2\""},
      {static_step("*CONTACTPENALTY\n"),
       "Unknown command following the *CONTACT PENALTY statement in step S1 Use the INSTANT/RAMP command or link an "
       "amplitude using the AMPLITUDE= statement"},
      // Boundary conditions.
      {mesh() + "*BOUNDARY, TYPE=VELOCITY\nBASE, U1, 0.\n*STEP, NAME=S1\n" + t + "*END STEP\n",
       "The type (TYPE=) statement is invalid for boundary conditions applied before the first step"},
      {mesh() + "*BOUNDARY\nBASE, U1\n*STEP, NAME=S1\n" + t + "*END STEP\n",
       "Wrong number of arguments for boundary condition created in step 1"},
      {static_step("*BOUNDARY, HYDROSTATIC\nBASE, PW, 9.81\n"), "Wrong number of arguments for boundary condition in step S1"},
      {static_step("*BOUNDARY, VELOCITY, OP=NEW, AMPL=LIFT\nBASE, U1, 0.\n"),
       "Wrong number of arguments for boundary condition in step S1"},
      {static_step("*BOUNDARY, OP=MOD, FOO\nBASE, U1, 0.\n"),
       "The type of boundary condition specified is not supported. See step S1. Unknown option FOO for *BOUNDARY "
       "keyword."},
      {static_step("*BOUNDARY, FOO\nBASE, U1, 0.\n"),
       "The type of boundary condition specified is not supported. See step S1. Unknown option FOO for *BOUNDARY "
       "keyword."},
      {static_step("*BOUNDARY, VELOCITY, COLOUR=RED\nBASE, U1, 0.\n"),
       "The type of boundary condition specified is not supported. See step S1. Unknown option COLOUR=RED for "
       "*BOUNDARY keyword."},
      {static_step("*BOUNDARY, AMPL=NOPE\nBASE, U1, 0.\n"),
       "The Amplitude AMPL=NOPE specified in step S1could not be found and should be defined first."},
      {static_step("*BOUNDARY\nBASE, U1, 0.\nNOSET, U2, 0.\n"),
       "The node set NOSET chosen to apply the boundary condition has not been defined"},
      {static_step("*UBOUNDARY\nBASE, U1, 0.\n"),
       "The *UBOUNDARY statement is used but neither a build script user_boundary_conditions.sh nor a library "
       "user_boundary_conditions.so exists in the working directory."},
      // Controls and line search.
      {static_step("*CONTROLS, U\n"), "The *CONTOLS statement has to be followed by two arguments: [degree of freedom, mode]"},
      {static_step("*CONTROLS, X, MODIFY\n"),
       "The *CONTROLS statement in step S1 was followed by the degree of freedom X, which is not recognized as a "
       "modifiable degree of freedom."},
      {static_step("*CONTROLS, U, CHANGE\n"),
       "The *CONTROLS statement in step S1 was followed by an unknown mode: CHANGE The modes available are: \"modify\" and "
       "\"deactivate\"."},
      {static_step("*CONTROLS, PA, CHANGE\n"),
       "The *CONTROLS statement in step S1 was followed by the unknown mode CHANGE The modes available are: \"modify\" and "
       "\"deactivate\"."},
      {static_step("*CONTROLS, MAX-DPW, MODIFY\n"),
       "The *CONTROLS statement in step S1 was followed by an unknown mode: MODIFY The modes available are: \"activate\"."},
      {static_step("*CONTROLS, U, MODIFY\n0.1, 0.2\n"),
       "The *CONTROLS statement in step S1 has to be followed by one line containing the 5 control variables. For more "
       "information consult the user manual."},
      {static_step("*CONTROLS, PW, DEACTIVATE\n0.1\n"),
       "The *CONTROLS,...,DEACTIVATE statement in step S1 has no following line."},
      {static_step("*LINE SEARCH\n"),
       "The *LINE SEARCH statement has to be followed by at least one argument: [method, (default)]"},
      {static_step("*LINE SEARCH, BISECTION\n"),
       "The method defined in the *LINE SEARCH statement of step S1 is not known to radide. See the Keyword Reference "
       "Manual for further information"},
      {static_step("*LINE SEARCH, LINEAR\n0.1, 1.0, 0.5\n"),
       "Wrong number of entries for the *Line search command given in step S1. Two (2) parameters are needed: lmin, lmax. "
       "See the Keyword Reference Manual for further information."},
      // Output requests.
      {static_step("*OUTPUT\n"),
       "The *OUTPUT statement in step S1 is not followed by a specifier. Add either \",FIELD\" \",PRINT\" or \",USER\"."},
      {static_step("*OUTPUT, PRINT\n*NODE\nU\n"),
       "The \"*Node\" (*Output, print) statement in step S1 requires a node set assignment. Add \",NSET = "
       "your_nodeset_name\""},
      {static_step("*OUTPUT, PRINT\n*NODE, NSET=TOP, NSET=BASE\nU\n"),
       "The \"*Node\" statement in step S1 of the \"*Output, print\" keyword is followed by more than 1 specification. Valid "
       "are: \",NSET=..\" (mandatory). The error was detected in line: *NODE,NSET=TOP,NSET=BASE"},
      {static_step("*OUTPUT, PRINT\n*ELEMENT, ELSET=NOPE\nS\n"),
       "The specified element set \"NOPE\" in the \"*Output print (element)\" keyword in step S1 was not defined. Make sure "
       "to define this element set"},
      {static_step("*OUTPUT, FIELD, VTK\n*ELEMENT OUTPUT, ELSET=SOIL\n*END STEP\n"),
       "The \"*Element\" (*Output, field) statement in step S1 has to be followed by ONE line containing the variables to "
       "be printed in the output file"},
      {static_step("*OUTPUT, USER\n*NODE OUTPUT, NSET=NOPE\nU\n"),
       "The specified node set in the *OUTPUT USER command in step S1 was not defined. Make sure to define this node set"},
      // Solver.
      {static_step("*SOLVER, BICGSTAB, TOL=0\n"),
       "The Bi-CGStab solver command got a wrong prescribed value for the tolerance TOL. See step S1. Only tolerance values "
       "TOL > 0.0 are allowed."},
      {static_step("*SOLVER, BICGSTAB, FOO\n"),
       "The type of subcommand specified in *Solver, BiCGStab, xxx is not supported. See step S1."},
      {static_step("*SOLVER, BICGSTAB(L), L=9\n"),
       "The BiCGStab(l) solver command got a wrong prescribed value for the polynomial degree \"l\". See step S1. Only values "
       "2 <= l <= 8 are allowed, default is l=2."},
      {static_step("*SOLVER, BICGSTAB, MAX_ITER=0\n"),
       "The Bi-CGStab solver command got a wrong prescribed value for max_iter. See step S1. Only max_iter values >= 1 "
       "are allowed."},
      {static_step("*SOLVER, BICGSTAB(L), PC=MILU\n"),
       "The BiCGStab(l) solver command got a wrong input for the preconditioner (PC=). See step S1."},
      {static_step("*SOLVER, EXTERNAL, MPI=1\n"),
       "To few mpi processors were defined for the external solver in step S1. Either omit the mpi keyword or prescribe "
       "more than one processors."},
      // Loads.
      {static_step("*DLOAD\nSOIL, P3, 1.\n"),
       "Unknown command following the *DLOAD statement in step S1 Use the INSTANT/RAMP command or link an amplitude using "
       "the AMPLITUDE= statement"},
      {static_step("*DLOAD, AMPLITUDE=LIFT, USER\nSOIL, P3\n"),
       "The *DLOAD statement in step S1 contains too many arguments. Use the INSTANT/RAMP command or link an amplitude "
       "using the AMPLITUDE= statement"},
      {static_step("*DLOAD, AMPLITUDE=NOPE\nSOIL, P3, 1.\n"), "The amplitude NOPE has not been defined"},
      {static_step("*DLOAD, USER\nSOIL, P3\n"),
       "The *DLOAD, USER statement is used but neither a build script user_load.sh nor a library user_load.so "
       "exists in the working directory."},
      {static_step("*DLOAD, RAMP\nSOIL, HP2, 1.\n"), "*DLOAD statement in step S1: hydrostatic pressure is not yet available"},
      {static_step("*DLOAD, RAMP\nSOIL, SWP5\n"),
       "*DLOAD statement in step S1: unknown or missing loadlabel after the element set. read from input: \"SWP5\""},
      {static_step("*DLOAD, RAMP\nSOIL, P3,, -100.\n"),
       "Wrong number of input parameter of *DLOAD definition in step S1. Expected: ~ element_set_name, Pi, value ~"},
      {static_step("*DLOAD, RAMP\nSOIL, SWP2, 1.0\n"),
       "Wrong number of input parameter of *DLOAD definition in step S1. Expected: ~ element_set_name, SWPi"},
      {static_step("*DLOAD, RAMP\nSOIL, P, 1.\n"),
       "*DLOAD statement in step S1: unknown or missing loadlabel after the element set. read from input: \"P\""},
      {static_step("*DSLOAD, RAMP\nSOIL, P3, 1.\n"),
       "*DSLOAD statement in step S1: unknown or missing loadlabel after the element set. read from input: \"P3\""},
      {static_step("*DSLOAD, RAMP\nSOIL, COMPLIANT0, 1\n"),
       "Wrong number of input parameter of *DSLOAD definition in step S1. Expected: ~ element_set_name, COMPLIANT0, dir, "
       "value ~"},
      {static_step("*DLOAD, RAMP\nSOIL\n"),
       "Wrong number of input parameter in the subsequent line of the *DLOAD statement in step S1"},
      {static_step("*DSLOAD, RAMP\nS9, P, 1.\n"), "Surface S9 in *DSLOAD definition of step no. 1 has not been defined"},
      {static_step("*DLOAD, RAMP\nNOPE, P1, 1.\n"), "Element set NOPE in *DLOAD definition of step no. 1 has not been defined"},
      {static_step("*DLOAD, RAMP\nSOIL, P1, 1.\nSOIL, P2, 1.\n"),
       "Multi-line definition of DLOADs is not yet supported, step S1"},
      {static_step("*CLOAD, USER\nTOP, 1, 1.\n"),
       "Unknown command following the *CLOAD statement in step S1 Use the INSTANT/RAMP command or link an amplitude using "
       "the AMPLITUDE= statement. Unknown option USER for *CLOAD keyword."},
      {static_step("*CLOAD, RAMP, FOO\nTOP, 1, 1.\n"),
       "The *CLOAD statement in step S1 contains too many arguments. Use the INSTANT/RAMP command or link an amplitude "
       "using the AMPLITUDE= statement. Unknown option FOO for *CLOAD keyword."},
      {static_step("*DLOAD, FOO\nSOIL, P3, 1.\n"),
       "Unknown command following the *DLOAD statement in step S1 Use the INSTANT/RAMP command or link an amplitude using "
       "the AMPLITUDE= statement. Unknown option FOO for *DLOAD keyword."},
      {static_step("*DLOAD, INSTANT, FOO=1\nSOIL, P3, 1.\n"),
       "The *DLOAD statement in step S1 contains too many arguments. Use the INSTANT/RAMP command or link an amplitude "
       "using the AMPLITUDE= statement. Unknown option FOO=1 for *DLOAD keyword."},
      {static_step("*CLOAD, RAMP\nTOP, U1, 1.\n"), "*CLOAD statement in step S1: unknown load label after the node set"},
      {static_step("*MASSPOINT, RAMP\nTOP, 1, 1.\nTOP, 2, 1.\n"),
       "Multi-line definition of MASS POINTs is not yet supported, step S1"},
      {static_step("*BODYFORCE, INSTANT\nSOIL, GRAV, 10.\n"),
       "Wrong number of input parameter of *BODY FORCE definition in step S1. Expected: ~ element_set_name, GRAV, "
       "magnitude, x, y, z ~ (the direction's three components, also in 2D)"},
      {static_step("*BODYFORCE, INSTANT\nSOIL, GRAV\n"),
       "Wrong number of input parameter in the subsequent line of the *BODY FORCE statement in step S1"},
  };
  for (const broken& c : cases) {
    SCOPED_TRACE(c.deck);
    // The whole message is compared, blanks and punctuation included, so a message reworded in the
    // reader has to be changed here as well.
    EXPECT_EQ(error_of(c.deck), c.message);
  }
}

TEST_F(StepReader, UnknownSolverWordStopsNamingTheLine) {
  // MUMPS-MPI begins with a valid name; it has to be refused as a whole word and not be taken for
  // MUMPS.
  for (const char* word : {"MUMPS-MPI", "LAPACK", "ILUPACK"}) {
    const std::string m = error_of(static_step(std::string("*SOLVER, ") + word + "\n"));
    // Only the start is compared, because the deck's line number comes next and depends on the
    // length of mesh().
    EXPECT_EQ(m.rfind("The *SOLVER statement in step S1 names no known solver. Valid are SIMPLE, PARDISO, MUMPS, "
                      "EXTERNAL, LIS, BICGSTAB and BICGSTAB(L). (line ", 0), 0u)
        << word << "\n" << m;
  }
}

TEST_F(StepReader, FailingUserScriptStopsNamingIt) {
  // The script exists and can be started, so this is a different stop from the missing routine in
  // the table: the exit status 3 has to show up in the message.
  write_file("user_load.sh", "#!/bin/sh\nexit 3\n", true);
  EXPECT_EQ(error_of(static_step("*DLOAD, USER\nSOIL, P3\n")), "The user script user_load.sh failed with exit status 3.");
}

TEST_F(StepReader, FieldOutputWithoutVtkStopsWithTheGidLines) {
  // EXPECT_EXIT runs the reading in a child process, because it ends the program with status 1.
  // The empty pattern accepts whatever the child wrote to stderr; here only the exit counts.
  EXPECT_EXIT(read_deck(static_step("*OUTPUT, FIELD, ASCII\n")), testing::ExitedWithCode(1), "");
  // VTK is given as well, but GID is enough to stop. The redirection of stdout to stderr happens
  // in the child, so the output of the test program itself is not touched.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the lines go to the screen; let the death test see them
        read_deck(static_step("*OUTPUT, FIELD, GID, VTK\n"));
      },
      testing::ExitedWithCode(1), "The GiD output option is deactivated");
}
