#include <gtest/gtest.h>

#include "deck_test_util.h"
#include "input/scanning_for_numbers.h"

using namespace radide;
using namespace radide::test;

namespace {

deck_counts count(std::string_view text) {
  ensure_library();
  deck_cursor deck = inline_deck(text);
  return scanning_for_numbers(deck);
}

deck_counts count_fixture(const std::string& name) { return count(slurp(fixture(name))); }

}  // namespace

TEST(CountingPass, PlainDeck) {
  const deck_counts c = count_fixture("plain.inp");
  EXPECT_EQ(c.n_parts, 0);
  EXPECT_EQ(c.n_instances, 0);
  EXPECT_EQ(c.n_nodes_input, 6);
  EXPECT_EQ(c.n_rigid_nodes, 2);  // the larger rigid-body count of the two steps
  EXPECT_EQ(c.n_nodes, 8);        // one reference node per rigid body
  EXPECT_EQ(c.n_nsets, 4);        // and one node set each
  EXPECT_EQ(c.n_elsets, 1);
  EXPECT_EQ(c.n_elements, 2);
  EXPECT_EQ(c.ndim, 2);
  EXPECT_EQ(c.n_sections, 1);
  EXPECT_EQ(c.n_surfaces, 1);
  EXPECT_EQ(c.n_materials, 1);
  EXPECT_EQ(c.n_amplitudes, 1);  // the DEFAULT ramp
  EXPECT_EQ(c.n_statev_conditions, 1);
  EXPECT_EQ(c.n_interactions + c.n_contact_pairs + c.n_fluid_interactions + c.n_swrc + c.n_user_elements, 0);
  ASSERT_EQ(c.steps.size(), 2u);
  EXPECT_EQ(c.steps[0].n_equations, 1 + 2 * 4);  // 2 ndim equations per rigid body
  EXPECT_EQ(c.steps[0].n_rigid_bodies, 2);
  EXPECT_EQ(c.steps[1].n_equations, 2 + 4);
  EXPECT_EQ(c.steps[1].n_rigid_bodies, 1);
  EXPECT_EQ(c.restart_step, 2);
  EXPECT_EQ(c.restart_submodel, 1);
  EXPECT_EQ(c.pfem_read, 0);
  EXPECT_FALSE(c.conversion);
  EXPECT_TRUE(c.part_nodes.empty());
}

TEST(CountingPass, PartsAndInstances) {
  const deck_counts c = count_fixture("parts.inp");
  EXPECT_EQ(c.n_parts, 2);
  EXPECT_EQ(c.n_instances, 2);
  EXPECT_EQ(c.n_nodes, 20);
  EXPECT_EQ(c.n_elements, 3);
  EXPECT_EQ(c.ndim, 3);
  EXPECT_EQ(c.n_nsets, 4);
  EXPECT_EQ(c.n_elsets, 5);
  EXPECT_EQ(c.n_sections, 2);
  EXPECT_EQ(c.n_surfaces, 1);
  EXPECT_EQ(c.part_nodes, (std::vector<int>{8, 12}));
  EXPECT_EQ(c.part_elements, (std::vector<int>{1, 2}));
  EXPECT_EQ(c.objects_in_part, 1);
  EXPECT_TRUE(c.steps.empty());
}

TEST(CountingPass, MeshesInsideTheInstances) {
  const deck_counts c = count(
      "*Part, name=A\n*End Part\n*Part, name=B\n*End Part\n*Assembly\n"
      "*Instance, name=A-1, part=A\n*Node\n1,0.,0.\n2,1.,0.\n*Element, type=U3-SOLID\n1,1,2,1\n*End Instance\n"
      "*Instance, name=B-1, part=B\n*Node\n1,0.,0.\n*Element, type=U3-SOLID\n1,1,1,1\n2,1,1,1\n*End Instance\n"
      "*End Assembly\n");
  EXPECT_EQ(c.objects_in_part, 0);
  EXPECT_EQ(c.part_nodes, (std::vector<int>{2, 1}));
  EXPECT_EQ(c.part_elements, (std::vector<int>{1, 2}));
}

TEST(CountingPass, GeneratedSets) {
  const deck_counts c = count_fixture("generated.inp");
  EXPECT_EQ(c.n_nodes, 10);
  EXPECT_EQ(c.n_elements, 4);
  EXPECT_EQ(c.n_nsets, 3);
  EXPECT_EQ(c.n_elsets, 2);
  EXPECT_EQ(c.ndim, 2);
}

TEST(CountingPass, ElementsOverTwoLinesAndConversion) {
  // 20-node hexahedra written 11 + 10 fields: two lines per element; three lines count one.
  std::string two_lines = "*Element, type=U20-SOLID, bi-quadratic\n";
  for (int e = 1; e <= 2; ++e) two_lines += std::to_string(e) + ",1,2,3,4,5,6,7,8,9,10\n11,12,13,14,15,16,17,18,19,20\n";
  two_lines += "3,1,2,3,4,5,6,7,8,9,10\n";
  const deck_counts c = count(two_lines);
  EXPECT_EQ(c.n_elements, 2);  // five lines: two elements of two lines, one left over
  EXPECT_TRUE(c.conversion);
  EXPECT_EQ(c.n_added_per_element, 7);
  EXPECT_EQ(c.n_converted_elements, 2);
  EXPECT_EQ(c.n_nodes, 14);

  // 8-node hexahedra only with BI-QUADRATIC (or P-REFINEMENT) on the last element line.
  const deck_counts q = count("*Element, type=U8-SOLID-3D, p-refinement\n1,1,2,3,4,5,6,7,8\n");
  EXPECT_TRUE(q.conversion);
  EXPECT_EQ(q.n_added_per_element, 19);
  EXPECT_EQ(q.n_nodes, 19);
  EXPECT_FALSE(count("*Element, type=U8-SOLID-3D\n1,1,2,3,4,5,6,7,8\n").conversion);
  // 20-node elements switch conversion on, but only a flag on the last line converts.
  const deck_counts p = count("*Element, type=U20-SOLID\n1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n");
  EXPECT_FALSE(p.conversion);
  EXPECT_EQ(p.n_converted_elements, 0);
  EXPECT_EQ(p.n_nodes, 0);
}

TEST(CountingPass, OptionsAreMatchedByName) {
  // TYPE= anywhere on the line counts; a value that merely contains a word does not.
  EXPECT_EQ(count("*Initial Conditions, input=x, type=statevariables\n").n_statev_conditions, 1);
  EXPECT_EQ(count("*Initial Conditions, type=stress\n").n_statev_conditions, 0);
  const deck_counts r = count("*Restart Read, submodel, step=3\n");
  EXPECT_EQ(r.restart_step, 3);
  EXPECT_EQ(r.restart_submodel, 1);
  const deck_counts f = count("*Restart Read, step=3, submodel\n*PFEM Read, step=4\n");
  EXPECT_EQ(f.restart_step, 4);
  EXPECT_EQ(f.restart_submodel, 0);  // the last request line decides
  EXPECT_EQ(f.pfem_read, 1);
  // Keywords that begin like a counted one are not counted.
  const deck_counts k = count("*End Instance\n*End Part\n*Fluid Interaction, name=F\n*Nsetx\n");
  EXPECT_EQ(k.n_instances + k.n_parts + k.n_interactions + k.n_nsets, 0);
  EXPECT_EQ(k.n_fluid_interactions, 1);
  // A step without *END STEP runs to the end of the deck.
  const deck_counts s = count("*Step\n*Nset, nset=A\n*Element, type=NONE\n");
  EXPECT_EQ(s.steps.size(), 1u);
  EXPECT_EQ(s.n_nsets, 0);
}

TEST(CountingPassDeathTest, Errors) {
  EXPECT_STOP(count("*Element, type=U99\n1,1,2\n"),
              "Element type U99 was not defined, make sure the chosen element type is part of the internal element "
              "library or the user element statement is placed before the element definition statement. (line 2 of "
              "test_internal.inp; test.inp, line 1)");
  EXPECT_STOP(count("*Part, name=A\n*Node\n1,0.,0.\n*End Part\n"),
              "Parts have been defined but no instance definitions exist. Check the manual");
  EXPECT_STOP(count("*Element, type=U8-SOLID-3D\n1,1,2,3,4,5,6,7,8\n"
                    "*Element, type=U8-SOLID-3D, bi-quadratic\n2,1,2,3,4,5,6,7,8\n"),
              "The number of serendipity elements defined in the input file which are changed to elements with "
              "bi/tri-quadratic shape functions is not the same as the total number of elements. This is not allowed.");
  EXPECT_STOP(count("*Restart Read, step=two\n"),
              "Read error in line 2 of test_internal.inp; test.inp, line 1: the value of STEP= (TWO) is not an integer "
              "number. The line reads: *RESTARTREAD,STEP=TWO");
  EXPECT_STOP(count("*Restart Read, step=2, sub\n"),
              "Unknown option SUB for *RESTARTREAD keyword. (line 2 of test_internal.inp; test.inp, line 1)");
}
