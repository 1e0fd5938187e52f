// The output handler: due tests, the run's format and encoding, and the requests it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "output/output_handler.h"
#include "output_fixture.h"
#include "soe/soe.h"

namespace fs = std::filesystem;
using namespace radide;
using namespace radide::test;

namespace {

// Each row gives a request and a moment with two expected answers, one for field output and one
// for the user export. With frequency 3, increments 3 and 6 are due for both and 4 for neither.
// Increment 7 is due for fields because t has reached t_end = 0.7, but not for the export.
// Frequencies 0 and -3 make the tested increments due for both.
TEST(OutputDue, FrequencyStepEndAndUserExport) {
  output_field_ty r;
  r.active = 1;
  const struct {
    int frequency, increment;
    double t, t_end;
    bool field, user;
  } cases[] = {
      {0, 1, 0.1, 1.0, true, true},     {1, 5, 0.5, 1.0, true, true},     {-3, 0, 0.0, 1.0, true, true},
      {3, 3, 0.3, 0.7, true, true},     {3, 4, 0.4, 0.7, false, false},   {3, 6, 0.6, 0.7, true, true},
      {3, 7, 0.7, 0.7, true, false},    {5, 1, 1.0, 1.0, true, false},    {2, 0, 0.0, 1.0, true, false},
      {2, 0, 1.0, 1.0, true, false},    {2, 4, 0.0, 1e-9, false, false},
  };
  for (const auto& c : cases) {
    r.frequency = c.frequency;
    EXPECT_EQ(output_due(r, c.increment, c.t, c.t_end), c.field) << c.frequency << " " << c.increment;
    // The fifth argument selects the export's rule, under which neither increment 0 nor the end of
    // the step makes a request due: the rows {5, 1, 1.0, 1.0} and {2, 0, 0.0, 1.0} differ between
    // the two calls for this reason.
    EXPECT_EQ(output_due(r, c.increment, c.t, c.t_end, true), c.user) << c.frequency << " " << c.increment;
  }
  // Inactive wins over everything else: frequency 1 at t = t_end would be due on both counts.
  r.active = 0;
  r.frequency = 1;
  EXPECT_FALSE(output_due(r, 1, 1.0, 1.0));
}

TEST(OutputHandler, WithoutFieldOutputNothingIsMade) {
  output_handler_obj output_handler;
  build_grid_2d(1, 1, "U4");
  // The appended step requests no output, so the handler has to stay inactive and the calls after
  // initialize must return without creating anything.
  cdb.append_step();
  output_handler.initialize("quiet");
  EXPECT_EQ(output_handler.active, 0);
  output_handler.write_initial_mesh();
  output_handler.write_results(0, 1, 1, make_solution().view());
  output_handler.close_file();
  // Nothing here removes these names first, so a leftover of either in the working directory fails
  // the test.
  EXPECT_FALSE(fs::exists("quiet-out"));
  EXPECT_FALSE(fs::exists("quiet.pvd"));
}

TEST(OutputHandler, FormatAndEncodingOfTheFirstStepWithFieldOutput) {
  output_handler_obj output_handler;
  build_grid_2d(1, 1, "U4");
  // Step 1 has no field request, which forces the handler to look further for the format and
  // encoding; it finds them in step 2.
  cdb.append_step();
  // The last argument is the output frequency, so increment 2 is skipped below and increment 3 is
  // written.
  add_step("BINARY", {"U"}, {}, 3);
  add_step("ASCII ", {"U"}, {});
  output_handler.initialize("second");
  EXPECT_EQ(output_handler.active, 1);
  EXPECT_EQ(output_handler.encoding, "BINARY");
  EXPECT_EQ(output_handler.format, "VTK");
  EXPECT_EQ(output_handler.vtk.encoding, "BINARY");
  const solution_vectors sol = make_solution();
  output_handler.write_results(0, 1, 1, sol.view());  // no field request in step 1
  // The time matters because a field request is also due at the end of its step; increment 2 is
  // skipped only while the step is still short of it.
  cdb.steps[1].time.t = 0.4;
  output_handler.write_results(1, 2, 1, sol.view());  // not due
  output_handler.write_results(1, 3, 1, sol.view());
  output_handler.write_results(2, 1, 1, sol.view());  // written in BINARY like the first
  // The step index counts from 0 and the file name from 1. The last number counts the files
  // written in the step, not the increment: increment 3 of step index 1 gives 2-1.
  EXPECT_TRUE(fs::exists("second-out/second-2-1.vtu"));
  EXPECT_FALSE(fs::exists("second-out/second-2-2.vtu"));
  EXPECT_NE(slurp("second-out/second-3-1.vtu").find("AppendedData"), std::string::npos);
}

TEST(OutputHandler, ContactKeywordsWithoutContactPairsWriteNothing) {
  output_handler_obj output_handler;
  build_grid_2d(1, 1, "U4");
  add_step("ASCII ", {"U"}, {"CONTACT", "S", "CONTACT_SDV", "CONTACT_DIAGNOSTIC"});
  // Capturing starts before initialize so that a message from either call would be seen.
  testing::internal::CaptureStdout();
  output_handler.initialize("nocontact");
  output_handler.write_results(0, 1, 1, make_solution().view());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<parsed_array> a = parse_arrays(slurp("nocontact-out/nocontact-1-1.vtu"));
  // One displacement array plus the four stress components of a 2D element make five; a contact
  // array would raise the count.
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].name, "Displacement");
  EXPECT_EQ(a[1].name, "Stress 11");
}

// XYZ is no node output variable and VOID_RATIO no state variable of the material: neither is
// written.
TEST(OutputHandler, NodeKeywordsInTableOrderElementKeywordsInListOrder) {
  output_handler_obj output_handler;
  build_grid_2d(1, 1, "U4P4");
  // U is requested twice and last but comes out once and first, whereas the repeated MAT is
  // written twice, each time at its place in the list. The empty keyword is skipped.
  add_step("ASCII ", {"S", "XYZ", "U", "PW", "U"}, {"MAT", "S", "MAT", "", "SAT", "VOID_RATIO"});
  output_handler.initialize("order");
  output_handler.write_results(0, 1, 1, make_solution().view());
  std::vector<std::string> names;
  for (const parsed_array& a : parse_arrays(slurp("order-out/order-1-1.vtu"))) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Displacement", "Pore water pressure", "Stress 11", "Stress 22",
                                             "Stress 33", "Stress 12", "Mat:SAND", "Stress 11", "Stress 22",
                                             "Stress 33", "Stress 12", "Mat:SAND", "sat"}));
}

TEST(OutputHandler, StepWithoutListsHasEmptyDataSections) {
  output_handler_obj output_handler;
  build_grid_2d(1, 1, "U4");
  add_step("ASCII ", {}, {});
  output_handler.initialize("bare");
  output_handler.write_results(0, 1, 1, make_solution().view());
  const std::string f = slurp("bare-out/bare-1-1.vtu");
  // Both sections keep their attributes and closing tags even when they hold no arrays.
  EXPECT_NE(f.find("      <PointData Vectors=\"Displacement\" Scalar=\"Stress_11\">\n      </PointData>\n"
                   "      <CellData Scalar=\"Materials\">\n      </CellData>\n"),
            std::string::npos);
  EXPECT_NE(slurp("bare.pvd").find("file=\"bare-out/bare-1-1.vtu\""), std::string::npos);
}

TEST(OutputHandler, NodalFieldsReadTheGlobalSystem) {
  output_handler_obj output_handler;
  build_grid_2d(2, 1, "U4P4");
  add_step("ASCII ", {"U", "PW", "V", "A", "RF", "FDYN"}, {});
  const solution_vectors sol = make_solution();
  soe.u = sol.u, soe.v = sol.v, soe.a = sol.a, soe.u0 = sol.u0, soe.v0 = sol.v0, soe.a0 = sol.a0;
  soe.rhs = sol.rhs, soe.f_dyn = sol.f_dyn, soe.f_dyn0 = sol.f_dyn0;
  output_handler.initialize("global");
  // Without a solution argument the handler takes the vectors from soe, which was filled above
  // with the same values that the second run passes in.
  for (int inc : {0, 1}) output_handler.write_results(0, inc, 1);
  // Initializing again starts a new job on the same handler, and its file numbers begin at 1
  // again.
  output_handler.initialize("given");
  for (int inc : {0, 1}) output_handler.write_results(0, inc, 1, sol.view());
  for (const char* f : {"-1-1.vtu", "-1-2.vtu"})
    EXPECT_EQ(slurp(std::string("global-out/global") + f), slurp(std::string("given-out/given") + f)) << f;
  // soe is global, so it is reset to keep these vectors out of later tests.
  soe = soe_ty{};
}

// Each case builds a model and requests something the handler refuses.
void refused(const char* what) {
  output_handler_obj output_handler;
  build_grid_2d(1, 1, "U4");
  const std::string w = what;
  if (w == "empty job") {
    add_step("ASCII ", {"U"}, {});
    // A name of blanks alone counts as empty.
    output_handler.initialize("   ");
  } else if (w == "EMPTY") {
    add_step("ASCII ", {"U"}, {"S", "EMPTY"});
    // No write follows, so the refusal has to come from initialize itself.
    output_handler.initialize("refused");
  } else if (w == "history") {
    // A set name that would put a history file outside the history directory.
    add_nset("../UP", {0});
    step_ty& s = add_step("ASCII ", {"U"}, {});
    s.output.print.active = 1;
    s.output.print.nodes = 1;
    // The set is referred to by name and by index; the index is that of the set just added, the
    // last one.
    s.output.print.nset.push_back({"../UP", static_cast<int>(mdb.nsets.size()) - 1, {"U"}});
    output_handler.initialize("refused");
  } else if (w == "user") {
    // A state variable without its number.
    add_elset("ALL", {0});
    step_ty& s = add_step("ASCII ", {"U"}, {});
    s.output.user.active = 1;
    s.output.user.elements = 1;
    s.output.user.elset.push_back({"ALL", static_cast<int>(mdb.elsets.size()) - 1, {"STATEV"}});
    output_handler.initialize("refused");
    // This case goes on to a write, unlike the others. The temporary solution lives until the call
    // has returned, so its view stays valid throughout.
    output_handler.write_results(0, 1, 1, make_solution().view());
  } else if (w == "GID") {
    add_step("ASCII ", {"U"}, {}).output.field.format = "GID";
    output_handler.initialize("refused");
  }
}

TEST(OutputHandlerDeathTest, RefusedRequestsStopWithTheirMessages) {
  const struct {
    const char* what;
    const char* message;
  } cases[] = {
      {"empty job", "job name is empty"},
      {"EMPTY", "\"EMPTY\""},
      {"history", "\"../UP\" of a history output request"},
      {"user", "Given statev number is not available"},
      {"GID", "The GiD output option is deactivated"},
  };
  // Each case runs in a child process, so the models and sets it builds don't reach the next one.
  // A case passes only if the child exits with code 1 and its output matches the message, which is
  // read as a regular expression; returning from refused normally fails it.
  for (const auto& c : cases) {
    // The message goes to the screen: stdout is joined to stderr, which the death test reads.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          refused(c.what);
        },
        testing::ExitedWithCode(1), c.message)
        << c.what;
  }
}

}  // namespace
