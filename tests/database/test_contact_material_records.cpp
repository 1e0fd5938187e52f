/*
 * Checks how the records behind materials and contact are built: catalogue entries from name
 * lists, default values, and the arrays of a contact node. A node's set-up takes the space
 * dimension, the pairing, the resolved interaction and the material library, and sizes the node's
 * arrays from them. The interaction's laws are resolved first, and its void-ratio index is set by
 * a separate call. Laws that cannot be sized stop the program, which the death tests check in
 * child processes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/initial_state.h"
#include "database/material.h"
#include "database/model_database.h"

using namespace radide;

namespace {

// A library whose material catalogue holds HYPOPLASTICITY with 21 state variables.
library_obj library_with_hypoplasticity() {
  library_obj l;
  l.materials.push_back(make_catalogue_entry("LINEAR_ELASTIC", "", {}, 0, 2));
  // The contact law of the same name gets one state variable more than this entry, 21 + 1 = 22, so
  // the library has to be at hand when a node is set up.
  l.materials.push_back(make_catalogue_entry("HYPOPLASTICITY", "VOID_RATIO", {0}, 21, 8));
  return l;
}

// The laws are resolved only after both words are in place; without a friction word friction stays
// off. Each interaction is named INT, which the stop messages further down quote.
interaction_obj interaction_with(const std::string& normal, const std::string& friction = "") {
  interaction_obj i;
  i.name = "INT";
  i.mechanical = normal;
  if (!friction.empty()) {
    i.friction = 1;
    i.friction_model = friction;
  }
  contact_interaction_resolve_laws(i);
  return i;
}

}  // namespace

TEST(CatalogueEntry, BuiltFromNameLists) {
  // Name lists are split at commas and the entry's name is put in capitals. Only six of the 20
  // state variables have names here; the index list says where each one sits.
  const auto mc = make_catalogue_entry(
      "mohr-coulomb", "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
      {0, 1, 2, 3, 4, 5}, 20, 6, "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING", {1e-4, 0.5, 1.0});
  EXPECT_EQ(mc.name, "MOHR-COULOMB");
  EXPECT_EQ(mc.statev_names.size(), 6u);
  EXPECT_EQ(mc.statev_names[5], "FOS");
  EXPECT_EQ(mc.control_names, (std::vector<std::string>{"TOL_YIELD", "MIN_PRESSURE", "RETURN_MAPPING"}));
  EXPECT_EQ(mc.control_defaults, (std::vector<double>{1e-4, 0.5, 1.0}));
  EXPECT_EQ(mc.ncontrols, 3);
  EXPECT_EQ(mc.nstatev, 20);
  EXPECT_EQ(mc.nprops, 6);
  // Lookups ignore trailing blanks but not case, and give -1 for an unknown name, so the result
  // has to be checked before it is used as an index.
  EXPECT_EQ(statev_index(mc, "FRICTION_ANGLE"), 2);
  EXPECT_EQ(statev_index(mc, "FOS  "), 5);
  EXPECT_EQ(statev_index(mc, "fos"), -1);
  EXPECT_EQ(statev_index(mc, "EPS_P"), -1);

  // An entry without optional parameters has none, and a material choosing it copies none.
  const auto hypo = make_catalogue_entry("HYPOPLASTICITY", "VOID_RATIO", {0}, 21, 8);
  EXPECT_TRUE(hypo.control_names.empty());
  EXPECT_TRUE(hypo.control_defaults.empty());
  EXPECT_EQ(hypo.ncontrols, 0);

  const std::vector<material_base_ty> catalogue = {mc, hypo};
  EXPECT_EQ(catalogue_index(catalogue, "HYPOPLASTICITY"), 1);
  EXPECT_EQ(catalogue_index(catalogue, "MOHR-COULOMB "), 0);
  // Only the whole name matches; a leading part of it does not.
  EXPECT_EQ(catalogue_index(catalogue, "HYPO"), -1);
  EXPECT_EQ(catalogue_index({}, "HYPOPLASTICITY"), -1);
}

TEST(MaterialRecord, DefaultsAndDeepCopy) {
  material_ty m;
  EXPECT_EQ(m.phases, 1);
  EXPECT_EQ(m.fpl_alpha, 0.5);
  EXPECT_EQ(m.bishop.kind, "saturation");
  EXPECT_TRUE(m.relative_permeability.kind.empty());
  EXPECT_FALSE(m.phantom_elasticity.on);
  EXPECT_EQ(m.mechanical.library_index, -1);

  m.mechanical.hca_recording_time = {{0.0, 1.0}, {2.0, 3.5}};
  m.mechanical.props = {1.0, 2.0};
  material_ty copy = m;
  // The original is changed after the copy was taken; the copy keeping 3.5 and 1.0 shows that the
  // outer and inner vectors are not shared.
  m.mechanical.hca_recording_time[1][1] = 9.0;
  m.mechanical.props[0] = -1.0;
  ASSERT_EQ(copy.mechanical.hca_recording_time.size(), 2u);
  EXPECT_EQ(copy.mechanical.hca_recording_time[1][1], 3.5);
  EXPECT_EQ(copy.mechanical.props[0], 1.0);
  EXPECT_TRUE(copy.mechanical.controls.empty());
  EXPECT_TRUE(copy.bulk_modulus.empty());
}

TEST(InitialState, NothingDefinedByDefault) {
  initial_state s;
  for (const auto* b : {&s.void_ratio, &s.stress, &s.pore_water_pressure, &s.pore_air_pressure,
                        &s.contact_state}) {
    EXPECT_EQ(b->defined, 0);
    EXPECT_TRUE(b->sets.empty());
  }
  EXPECT_TRUE(s.state_variables.empty());
}

// State-variable lengths, void-ratio index and initial-state request of every contact law.
TEST(ContactNode, SetUpByLaw) {
  const auto l = library_with_hypoplasticity();
  struct c {
    std::string normal, friction;
    int nstatev;
    int void_ratio_index;
    contact_initial_state initial;
  };
  using ci = contact_initial_state;
  // A friction law, where given, decides the count over the normal law: SOFT alone needs 1
  // variable, SOFT with SANISAND_RADIDE 100. In these cases index 19 goes with when_defined, while
  // HYPOPLASTICITY always asks for an initial state but has no void-ratio index.
  const std::vector<c> cases = {
      {"PENALTY", "", 2, -1, ci::none},
      {"AUGMENTED_LAGRANGE", "", 2, -1, ci::none},
      {"KRAGELSKY", "", 2, -1, ci::none},
      {"SOFT", "", 1, -1, ci::none},
      {"PENALTY", "MC", 2, -1, ci::none},
      {"PENALTY", "HYPOPLASTICITY", 22, -1, ci::always},
      {"PENALTY", "HYPOPLASTICITY_RADIDE", 100, 19, ci::when_defined},
      {"PENALTY", "HYPOPLASTICITY_RADIDE_DIV", 100, 19, ci::when_defined},
      {"PENALTY", "HYPOPLASTICITY_STUTZ", 100, 19, ci::when_defined},
      {"SOFT", "SANISAND_RADIDE", 100, 19, ci::when_defined},
      {"PENALTY", "HCA_HYPOPLASTICITY_RADIDE", 610, 19, ci::when_defined},
      {"PENALTY", "HCA_HYPOPLASTICITY_RADIDE_DIV", 610, 19, ci::when_defined},
  };
  surface_pairing_obj pairing;
  pairing.discretisation = contact_discretisation_kind::nts;
  for (const auto& x : cases) {
    SCOPED_TRACE(x.normal + "/" + x.friction);
    auto inter = interaction_with(x.normal, x.friction);
    contact_node_obj node;
    node.statev = {7.0};  // a node set up again starts from zero
    const auto initial = contact_node_setup(node, 2, pairing, inter, nullptr, false, l);
    EXPECT_EQ(inter.void_ratio_index, -1);  // the node's set-up writes only the node
    // This call writes to the interaction, so it has to come after the check that the node's
    // set-up left the index at -1.
    contact_interaction_set_void_ratio_index(inter);
    EXPECT_EQ(node.statev.size(), static_cast<std::size_t>(x.nstatev));
    EXPECT_EQ(node.statev_conv.size(), static_cast<std::size_t>(x.nstatev));
    EXPECT_EQ(node.statev.front(), 0.0);
    EXPECT_EQ(inter.void_ratio_index, x.void_ratio_index);
    EXPECT_EQ(initial, x.initial);
    EXPECT_EQ(contact_law_nstatev(contact_law(inter), l), x.nstatev);
  }
  // An unknown law gives -1 here, whereas setting up a node with the same law stops the program,
  // as tested below.
  EXPECT_EQ(contact_law_nstatev("COULOMB", l), -1);
}

TEST(ContactNode, SetUpArraysByPairing) {
  const auto l = library_with_hypoplasticity();
  {  // Node-to-segment in 2D: one local coordinate, a 2 x 2 perturbation matrix, no segments.
    surface_pairing_obj p;
    p.discretisation = contact_discretisation_kind::nts;
    auto inter = interaction_with("PENALTY");
    contact_node_obj n;
    // A leftover value: set-up must replace the 7 by 1.
    n.master_element = 7;
    contact_node_setup(n, 2, p, inter, nullptr, false, l);
    EXPECT_EQ(n.xi.size(), 1u);
    // The tangent is a square matrix of the space dimension stored flat: 2 * 2 = 4 here, 3 * 3 = 9
    // in 3D.
    EXPECT_EQ(n.tangent.size(), 4u);
    EXPECT_EQ(n.perturbed.size(), 4u);
    EXPECT_TRUE(n.perturbed_water.empty());
    EXPECT_TRUE(n.segment_nodes.empty());
    EXPECT_TRUE(n.adjustment.empty());
    EXPECT_EQ(n.penalties.size(), 20u);
    EXPECT_EQ(n.master_element, 1);
    for (const auto* v : {&n.gap, &n.gap_conv, &n.stress, &n.stress_conv, &n.stress_iter, &n.normal,
                          &n.coords, &n.work, &n.shear_stress, &n.disp_conv, &n.disp_search})
      EXPECT_EQ(v->size(), 2u);
    EXPECT_TRUE(n.stress_water.empty() && n.statev_water.empty() && n.disp_water_search.empty());
  }
  {  // Segment-to-segment in 3D with ADJUST: four segment nodes, no perturbation matrix.
    surface_pairing_obj p;
    p.discretisation = contact_discretisation_kind::sts;
    p.adjust = 1;
    auto inter = interaction_with("PENALTY");
    contact_node_obj n;
    contact_node_setup(n, 3, p, inter, nullptr, false, l);
    // In 3D the position on a master surface takes two local coordinates, and ADJUST adds a vector
    // of three components.
    EXPECT_EQ(n.xi.size(), 2u);
    EXPECT_EQ(n.tangent.size(), 9u);
    EXPECT_EQ(n.segment_nodes, std::vector<int>(4, 0));
    EXPECT_TRUE(n.perturbed.empty());
    EXPECT_EQ(n.adjustment.size(), 3u);
  }
  // Water phase: the fluid interaction's normal law sizes the WATER state variables.
  for (const auto& [fluid_law, n_water] :
       std::vector<std::pair<std::string, std::size_t>>{{"PENALTY", 2}, {"KRAGELSKY", 2}, {"SOFT", 1}}) {
    SCOPED_TRACE(fluid_law);
    surface_pairing_obj p;
    p.discretisation = contact_discretisation_kind::ntn;
    auto inter = interaction_with("PENALTY");
    // The solid side stays PENALTY with 2 variables. A SOFT fluid law must still give 1 water
    // variable, so the water count cannot have come from the solid law.
    const auto fluid = interaction_with(fluid_law);
    contact_node_obj n;
    contact_node_setup(n, 2, p, inter, &fluid, true, l);
    EXPECT_EQ(n.statev_water.size(), n_water);
    EXPECT_EQ(n.statev_water_conv.size(), n_water);
    EXPECT_EQ(n.stress_water.size(), 2u);
    EXPECT_EQ(n.stress_water_conv.size(), 2u);
    EXPECT_EQ(n.disp_water_search.size(), 2u);
    EXPECT_EQ(n.perturbed_water.size(), 4u);
  }
}

TEST(ContactNodeDeath, UnknownLawOrMissingFluidLawStops) {
  // The threadsafe style starts the test program anew for each death test instead of only forking,
  // and runs this test again up to the statement under check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto l = library_with_hypoplasticity();
  surface_pairing_obj p;
  p.discretisation = contact_discretisation_kind::nts;
  auto stop_message = [](auto&& f) {
    // EXPECT_EXIT looks only at standard error, so standard output is pointed there before the
    // code runs. The flush comes first because text still buffered would otherwise end up in the
    // redirected stream.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    f();
  };
  EXPECT_EXIT(stop_message([&] {
                auto inter = interaction_with("PENALTY", "COULOMB");
                contact_node_obj n;
                contact_node_setup(n, 2, p, inter, nullptr, false, l);
              }),
              testing::ExitedWithCode(1), "Interaction INT was not found");
  EXPECT_EXIT(stop_message([&] {
                auto inter = interaction_with("PENALTY");
                // A fluid interaction whose law is unknown gives the same message as a missing
                // one.
                const auto fluid = interaction_with("HARD");
                contact_node_obj n;
                contact_node_setup(n, 2, p, inter, &fluid, true, l);
              }),
              testing::ExitedWithCode(1), "No fluid interaction was defined for interaction INT");
  EXPECT_EXIT(stop_message([&] {
                auto inter = interaction_with("PENALTY");
                contact_node_obj n;
                // The water flag demands a fluid interaction; with the flag off, nullptr is
                // accepted, as in the tests above.
                contact_node_setup(n, 2, p, inter, nullptr, true, l);
              }),
              testing::ExitedWithCode(1), "No fluid interaction was defined");
}

// The given flag decides, not the value: 7.0 without its flag is replaced by 1e-4, while 8.0 with
// its flag stays. Code that fills such an option must set the flag too, or the value is lost.
TEST(ContactOptions, DefaultsFillOnlyWhatWasNotGiven) {
  contact_options_obj o;
  o.clearance = 0.3;
  o.clearance_given = 1;
  o.checkdisp = 7.0;
  o.checkdist = 8.0;
  o.checkdist_given = 1;
  contact_options_apply_defaults(o);
  EXPECT_EQ(o.clearance, 0.3);
  EXPECT_EQ(o.checkdisp, 1e-4);
  EXPECT_EQ(o.checkdist, 8.0);
}
