// Contact arrays of the result files: names with their blanks, values at the contact nodes' points
// and zeros elsewhere, merged pairings, the pore-water array, the diagnostic arrays in both
// encodings, and the state of the soil-interface laws.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "database/contact_records.h"
#include "output/output_handler.h"
#include "output/vtk.h"
#include "output_fixture.h"

using namespace radide;
using namespace radide::test;

namespace {

// Array names of a text in their order, inline and appended alike, without the cell arrays.
std::vector<std::string> array_names(const std::string& text) {
  std::vector<std::string> out;
  const std::regex name("<DataArray [^>]*Name=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
    if ((*it)[1] != "connectivity" && (*it)[1] != "offsets" && (*it)[1] != "types") out.push_back((*it)[1]);
  return out;
}

// Two 4-node quadrilaterals side by side (nodes 0-5): the bottom nodes 0, 1 form the slave
// surface, the top nodes 3, 4 the master surface of one pairing.
class VtkContact : public testing::Test {
 protected:
  void SetUp() override {
    build_grid_2d(2, 1, "U4");
    contact = contact_obj{};
    contact.interactions.resize(1);
    contact.interactions[0].name = "INT";
    for (const auto& [name, members] : {std::pair{"SLAVE", std::vector<int>{0, 1}}, std::pair{"MASTER", std::vector<int>{3, 4}}}) {
      surface_obj s;
      s.name = name;
      for (const int n : members) {
        s.node_labels.push_back(n);
        contact_node_obj c;
        c.interaction = "INT";
        c.status = 1;
        c.stress = {-100.0 - n, 0.0};
        c.shear_stress = {3.0 + n, 4.0 + n};
        c.gap = {-1e-4, 2e-5 * n};
        // A saved increment: the converged state is the current one.
        c.status_conv = c.status;
        c.stress_conv = c.stress;
        c.shear_stress_conv = c.shear_stress;
        c.gap_conv = c.gap;
        c.xi = {0.25 * n};
        c.connected_node = 10 + n;
        c.penalties = {1.0, 2.0, 1e6 * (n + 1)};
        c.tangential_penalty = 5e5;
        c.segment_nodes = {1, 4, 6};
        for (std::size_t k = 0; k < 18; ++k) c.segment_points[k] = static_cast<double>(k);
        c.statev_conv.assign(100, 0.0);
        for (std::size_t k = 0; k < 100; ++k) c.statev_conv[k] = 1000.0 * n + static_cast<double>(k + 1);
        s.nodes.push_back(c);
      }
      contact.surfaces.push_back(s);
    }
    surface_pairing_obj p;
    p.interaction = "INT";
    p.discretisation = contact_discretisation_kind::nts;
    p.surface_names = {"SLAVE", "MASTER"};
    contact.pairings.push_back(p);
    mdb.n_contact_pairs = 1;
  }
  void TearDown() override { contact = contact_obj{}; }
};

TEST_F(VtkContact, PointArraysWithTheirBlanks) {
  scratch_writer s("ASCII ");
  vtk_write_contact_to_nodes(s.w, 1);
  const std::string text = s.text();
  EXPECT_EQ(array_names(text),
            (std::vector<std::string>{"contact-Status        ", "contact-Normal stress ", "contact-Shear stress x",
                                      "contact-Shear stress y", "contact-Normal distance ",
                                      "contact-Shear distance 1"}));
  EXPECT_EQ(array_values(text, "contact-Status        "), (std::vector<double>{1, 1, 0, 1, 1, 0}));
  EXPECT_EQ(array_values(text, "contact-Normal stress "), (std::vector<double>{-100, -101, 0, -103, -104, 0}));
  EXPECT_EQ(array_values(text, "contact-Shear stress y"), (std::vector<double>{4, 5, 0, 7, 8, 0}));
  const std::vector<double> d = array_values(text, "contact-Normal distance ");
  EXPECT_DOUBLE_EQ(d[4], -1e-4);
  EXPECT_EQ(d[2], 0.0);
}

// The results of increment 0 are written once the first increment has converged, before it is
// saved: the arrays show the converged (start) state, not the current one.
TEST_F(VtkContact, ArraysShowTheConvergedState) {
  contact.fluid_interactions.resize(1);
  contact.pairings[0].has_water_dofs = 1;
  contact.surfaces[0].has_water_dofs = 1;
  for (surface_obj& s : contact.surfaces)
    for (contact_node_obj& c : s.nodes) {
      c.status_conv = 0;
      c.stress_conv = c.shear_stress_conv = c.gap_conv = {0.0, 0.0};
      c.stress_water = {-7.0, 0.0};
      c.stress_water_conv = {0.0, 0.0};
    }
  scratch_writer s("ASCII ");
  vtk_write_contact_to_nodes(s.w, 1);
  for (const parsed_array& a : parse_arrays(s.text())) EXPECT_EQ(a.values, std::vector<double>(6, 0.0)) << a.name;
}

TEST_F(VtkContact, MergedPairingsGiveZerosAndNoWaterArray) {
  contact.fluid_interactions.resize(1);
  contact.pairings[0].has_water_dofs = 1;
  contact.surfaces[0].has_water_dofs = 1;
  for (contact_node_obj& c : contact.surfaces[0].nodes) c.stress_water = c.stress_water_conv = {-7.0, 0.0};
  {
    scratch_writer s("ASCII ");
    vtk_write_contact_to_nodes(s.w, 1);
    EXPECT_EQ(array_values(s.text(), "contact-Normal stress water"), (std::vector<double>{-7, -7, 0, 0, 0, 0}));
  }
  contact.deleted_pairs = {0};
  scratch_writer s("ASCII ");
  vtk_write_contact_to_nodes(s.w, 1);
  const std::string text = s.text();
  EXPECT_EQ(array_names(text).size(), 6u);
  for (const parsed_array& a : parse_arrays(text))
    EXPECT_EQ(a.values, std::vector<double>(6, 0.0)) << a.name;
}

TEST_F(VtkContact, DiagnosticArraysAreTheSameInBothEncodings) {
  contact.pairings[0].discretisation = contact_discretisation_kind::sts;
  scratch_writer ascii("ASCII ");
  vtk_write_contact_diagnostic_to_nodes(ascii.w, 1);
  scratch_writer binary("BINARY");
  vtk_write_contact_diagnostic_to_nodes(binary.w, 1);
  const std::vector<std::string> names = array_names(ascii.text());
  EXPECT_EQ(array_names(binary.text()), names);
  ASSERT_EQ(names.size(), 2u + 3u * 7u + 3u);
  EXPECT_EQ(names[1], "Convective coordinate    ");
  EXPECT_EQ(names[2], "Segment 1");
  EXPECT_EQ(names[3], "Segment 1 x n1");
  EXPECT_EQ(names[8], "Segment 1 y n3");
  EXPECT_EQ(names[9], "Segment 2");
  EXPECT_EQ(names[23], "Connected node   ");
  const std::string text = ascii.text();
  EXPECT_EQ(array_values(text, "Segment 3"), (std::vector<double>{6, 6, 0, 6, 6, 0}));
  // V(s, d, j) is kept with s fastest, then d, then j: Segment 2 y n3 is V(2, 2, 3).
  EXPECT_EQ(array_values(text, "Segment 2 y n3")[0], static_cast<double>(1 + 3 * 1 + 6 * 2));
  EXPECT_EQ(array_values(text, "Penalty factor")[1], 2e6);
  EXPECT_EQ(array_values(text, "Connected node   ")[3], 13.0);
  // A first pairing that is not segment-to-segment writes no segments.
  contact.pairings[0].discretisation = contact_discretisation_kind::nts;
  scratch_writer plain("ASCII ");
  vtk_write_contact_diagnostic_to_nodes(plain.w, 1);
  EXPECT_EQ(array_names(plain.text()).size(), 5u);
}

TEST_F(VtkContact, StateOfTheSoilInterfaceLaws) {
  const struct {
    const char* law;
    int void_index;  // 0-based
    double void_ratio, h13, t1;
  } cases[] = {
      {"HYPOPLASTICITY_RADIDE", 20 - 1, 20, 26, 8},
      {"HYPOPLASTICITY", -1, 2, 8, 0},
      {"PENALTY", -1, 0, 0, 0},
      {"HCA_HYPOPLASTICITY_RADIDE_DIV", 20 - 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    contact.interactions[0].mechanical = c.law;
    contact_interaction_resolve_laws(contact.interactions[0]);
    contact.interactions[0].void_ratio_index = c.void_index;
    scratch_writer s("ASCII ");
    vtk_write_contact_solution_to_nodes(s.w, 1);
    const std::string text = s.text();
    EXPECT_EQ(array_names(text),
              (std::vector<std::string>{"Interaction no.", "Contact void ratio", "Contact h_11", "Contact h_22",
                                        "Contact h_33", "Contact h_12", "Contact h_23", "Contact h_13", "Stress t_p1",
                                        "Stress t_p2"}))
        << c.law;
    EXPECT_EQ(array_values(text, "Contact void ratio")[0], c.void_ratio) << c.law;
    EXPECT_EQ(array_values(text, "Contact void ratio")[1], c.void_ratio == 0 ? 0.0 : 1000.0 + c.void_ratio) << c.law;
    EXPECT_EQ(array_values(text, "Contact h_13")[0], c.h13) << c.law;
    EXPECT_EQ(array_values(text, "Stress t_p1")[0], c.t1) << c.law;
    EXPECT_EQ(array_values(text, "Interaction no.")[0], c.void_ratio == 0 ? 0.0 : 1.0) << c.law;
    EXPECT_EQ(array_values(text, "Interaction no.")[2], 0.0) << c.law;
  }
}

// With the node list active the contact arrays come once, after the void ratio and before the
// deformation gradient; with only the element list, in its order.
TEST_F(VtkContact, PlaceInTheResultFile) {
  output_handler_obj output_handler;
  add_step("ASCII ", {"F", "U"}, {"S", "CONTACT", "CONTACT"});
  add_step("ASCII ", {}, {"CONTACT_SDV", "CONTACT"});
  output_handler.initialize("contactplace");
  output_handler.write_results(0, 1, 1, make_solution().view());
  output_handler.write_results(1, 1, 1, make_solution().view());
  const std::vector<std::string> first = array_names(slurp("contactplace-out/contactplace-1-1.vtu"));
  ASSERT_EQ(first.size(), 1u + 6u + 9u + 4u);
  EXPECT_EQ(first[0], "Displacement");
  EXPECT_EQ(first[1], "contact-Status        ");
  EXPECT_EQ(first[7], "F 11     ");
  EXPECT_EQ(first[16], "Stress 11");
  const std::vector<std::string> second = array_names(slurp("contactplace-out/contactplace-2-1.vtu"));
  ASSERT_EQ(second.size(), 10u + 6u);
  EXPECT_EQ(second[0], "Interaction no.");
  EXPECT_EQ(second[10], "contact-Status        ");
}

}  // namespace
