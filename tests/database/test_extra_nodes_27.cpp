// Conversion of 20-node and 8-node hexahedra into 27-node hexahedra: how many nodes are
// created and which are taken over from a neighbour, and the node sets that receive them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/extra_nodes_27.h"
#include "database/model_database.h"

namespace radide {
namespace {

void to_stderr() { dup2(2, 1); }

// A model of the given elements (node labels 1..n_nodes at positions 0..n-1) of one type.
void build(const char* type, const std::vector<std::vector<int>>& elements, int n_nodes, int added) {
  if (lib.element_types.empty()) lib.build_element_library();
  mdb = model_database{};
  element = element_ty{};
  mdb.ndim = 3;
  mdb.n_nodes_input = n_nodes;
  mdb.n_converted_elements = static_cast<int>(elements.size());
  mdb.n_added_per_element = added;
  mdb.n_nodes = n_nodes + added * static_cast<int>(elements.size());
  mdb.nodes.resize(static_cast<std::size_t>(mdb.n_nodes));
  for (int i = 0; i < n_nodes; ++i) mdb.nodes[static_cast<std::size_t>(i)].label = i + 1;
  for (std::size_t e = 0; e < elements.size(); ++e) {
    element_base_ty el;
    el.label = static_cast<int>(e) + 1;
    el.itype = lib.element_type_index(type);
    for (int label : elements[e]) el.nodes.push_back(label - 1);
    element.no.push_back(el);
  }
}

const std::vector<int> hex8_1 = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(ExtraNodes27, OneHex20GetsSevenNodesBehindTheDeckNodes) {
  std::vector<int> e(20);
  for (int i = 0; i < 20; ++i) e[static_cast<std::size_t>(i)] = i + 1;
  build("U20-SOLID", {e}, 20, 7);
  add_nodes();
  EXPECT_EQ(mdb.n_added_nodes, 7);
  EXPECT_EQ(mdb.n_nodes, 27);
  ASSERT_EQ(mdb.nodes.size(), 27u);
  const element_base_ty& el = element.no[0];
  EXPECT_EQ(lib.element_names[static_cast<std::size_t>(el.itype)], "U27-SOLID");
  ASSERT_EQ(el.nodes.size(), 27u);
  for (int k = 20; k < 27; ++k) {
    EXPECT_EQ(el.nodes[static_cast<std::size_t>(k)], k);
    EXPECT_EQ(mdb.nodes[static_cast<std::size_t>(k)].label, k + 1);
  }
}

TEST(ExtraNodes27, TwoHex20SharingAFaceCreateThirteen) {
  std::vector<int> a(20);
  for (int i = 0; i < 20; ++i) a[static_cast<std::size_t>(i)] = i + 1;
  // The second element stands on the top face 5-6-7-8 of the first.
  const std::vector<int> b = {5, 6, 7, 8, 21, 22, 23, 24, 13, 14, 15, 16, 25, 26, 27, 28, 29, 30, 31, 32};
  build("U20P8-SAT", {a, b}, 32, 7);
  add_nodes();
  EXPECT_EQ(mdb.n_added_nodes, 13);
  EXPECT_EQ(lib.element_names[static_cast<std::size_t>(element.no[1].itype)], "U27P8-SAT");
  // The bottom face centre of the second element (local 21, face 1) is the top face centre of
  // the first (local 26, face 2).
  EXPECT_EQ(element.no[1].nodes[24], element.no[0].nodes[25]);
}

struct hex8_pair {
  const char* what;
  std::vector<int> second;
  int n_nodes;
  int created;
};

TEST(ExtraNodes27, TwoHex8SharingAFaceAnEdgeOrACorner) {
  const hex8_pair cases[] = {
      {"face", {5, 6, 7, 8, 9, 10, 11, 12}, 12, 33},
      {"edge", {3, 9, 10, 11, 7, 12, 13, 14}, 14, 37},
      {"corner", {7, 9, 10, 11, 12, 13, 14, 15}, 15, 38},
  };
  for (const hex8_pair& c : cases) {
    build("U8-SOLID-3D", {hex8_1, c.second}, c.n_nodes, 19);
    add_nodes();
    EXPECT_EQ(mdb.n_added_nodes, c.created) << c.what;
    EXPECT_EQ(mdb.n_nodes, c.n_nodes + c.created) << c.what;
    // Every element ends with 27 distinct nodes.
    for (const element_base_ty& el : element.no)
      EXPECT_EQ(std::set<int>(el.nodes.begin(), el.nodes.end()).size(), 27u) << c.what;
  }
}

TEST(ExtraNodes27, ANodeSetOnAFaceGetsItsMidEdgeNodesAndCentre) {
  build("U8-SOLID-3D-RED", {hex8_1}, 8, 19);
  mdb.nsets.resize(2);
  mdb.nsets[0].members = {0, 1, 2, 3};              // the four corners of face 1
  mdb.nsets[1].members = {0, 1, 2, 3, 4, 5, 6, 7};  // the whole element
  add_nodes();
  const std::vector<int>& face = mdb.nsets[0].members;
  const std::vector<int>& el = element.no[0].nodes;
  ASSERT_EQ(face.size(), 9u);
  for (int local : {8, 9, 10, 11, 24})  // mid-edge nodes 9-12 and face centre 25
    EXPECT_NE(std::find(face.begin(), face.end(), el[static_cast<std::size_t>(local)]), face.end());
  EXPECT_EQ(mdb.nsets[1].members.size(), 27u);
  EXPECT_EQ(mdb.nsets[1].members[8], el[26]);  // the centre comes first
}

TEST(ExtraNodes27, AnEightNodeTypeWithoutCounterpartStops) {
  build("U8-SOLID-3D", {hex8_1}, 8, 19);
  element.no[0].itype = lib.element_type_index("U8P8-SAT-3D");
  EXPECT_EXIT((to_stderr(), add_nodes()), testing::ExitedWithCode(1), "U8P8-SAT-3D");
}

}  // namespace
}  // namespace radide
