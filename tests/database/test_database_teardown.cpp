/*
 * Fills the model, element, calculation and contact globals with small lists, calls
 * destruct_database, and checks which lists are emptied and which data stay, then that a second
 * call is harmless.
 */
#include <gtest/gtest.h>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_teardown.h"
#include "database/element_records.h"
#include "database/model_database.h"

using namespace radide;

TEST(DatabaseTeardown, ReleasesTheListsAndKeepsTheRest) {
  mdb = model_database{};
  mdb.n_nodes = 2;
  mdb.nodes.resize(2);
  mdb.nodes[0].dof_names = {dof_kind::u1};
  mdb.nsets.resize(1);
  mdb.elsets.resize(1);
  mdb.materials.resize(1);
  mdb.user_elements.resize(1);
  mdb.label_map.insert(7, 0);
  mdb.parts.resize(1);
  mdb.sections.resize(1);
  mdb.dof.u1 = {0};
  element.no.resize(3);
  element.no[0].ip.resize(4);
  cdb = calculation_database{};
  // Appending the step also raises n_steps, which is why the count can be checked below without
  // being set here.
  cdb.append_step();
  cdb.steps[0].append_boundary_condition();
  cdb.initial_state.stress.defined = 1;
  contact = contact_obj{};
  contact.surfaces.resize(1);
  contact.interactions.resize(1);
  contact.pairings.resize(1);
  contact.options.resize(1);
  contact.deleted_pairs = {1};
  amplitudes.resize(1);

  destruct_database();
  EXPECT_TRUE(mdb.nodes.empty() && mdb.nsets.empty() && mdb.elsets.empty() && mdb.materials.empty() &&
              mdb.user_elements.empty());
  EXPECT_EQ(mdb.label_map.size(), 0);
  EXPECT_TRUE(element.no.empty());
  EXPECT_TRUE(cdb.steps.empty());
  EXPECT_TRUE(contact.surfaces.empty() && contact.interactions.empty() && contact.pairings.empty() &&
              contact.options.empty());
  // Left in place until the process ends.
  EXPECT_EQ(mdb.n_nodes, 2);
  // The counters keep their values although their lists are now empty, so after teardown they no
  // longer give the list sizes.
  EXPECT_EQ(cdb.n_steps, 1);
  EXPECT_EQ(mdb.parts.size(), 1u);
  EXPECT_EQ(mdb.sections.size(), 1u);
  EXPECT_EQ(mdb.dof.u1.size(), 1u);
  EXPECT_EQ(cdb.initial_state.stress.defined, 1);
  EXPECT_EQ(contact.deleted_pairs.size(), 1u);
  EXPECT_EQ(amplitudes.size(), 1u);

  destruct_database();  // a second call releases nothing
  EXPECT_TRUE(mdb.nodes.empty());
  // destruct_database leaves amplitudes filled, so the test empties this global itself for later
  // tests in the same process.
  amplitudes.clear();
}
