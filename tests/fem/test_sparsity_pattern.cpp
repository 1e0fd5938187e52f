// Sparsity pattern of two quadrilaterals with one prescribed degree of freedom.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "database/contact_records.h"
#include "fem/assembly_fixture.h"
#include "fem/sparsity_pattern.h"

namespace radide {
namespace {

// Two unit quadrilaterals side by side: nodes 0 1 2 along the bottom, 3 4 5 along the top;
// node k owns equations 2k (U1) and 2k+1 (U2). U1 of node 0 (equation 0) is prescribed.
void two_quads(int ncpus) {
  test::build_grid(2, 1, 0, 1.0, 1.0, 0.0);
  step_ty& s = test::add_static_step(1.0, 1.0, 1.0, 1.0);
  set_ty corner;
  corner.name = "CORNER";
  corner.members = {0};
  mdb.nsets.push_back(corner);
  test::add_bc(s, "CORNER", "U1", 0.0);
  test::prepare_system(0, ncpus);
  build_sparsity_pattern(0, 1, 0, ncpus);
}

TEST(SparsityPattern, TwoQuadrilateralsWithOnePrescribedDof) {
  two_quads(1);
  ASSERT_EQ(soe.prescribed_dofs, std::vector<int>{0});
  const std::set<int> only_a{1, 2, 3, 6, 7, 8, 9};
  const std::set<int> shared{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::set<int> only_b{2, 3, 4, 5, 8, 9, 10, 11};
  const std::vector<std::set<int>> expected = {{0},    only_a, shared, shared, only_b, only_b,
                                               only_a, only_a, shared, shared, only_b, only_b};
  ASSERT_EQ(soe.ia.size(), 13u);
  EXPECT_EQ(soe.ia[0], 1);
  EXPECT_EQ(soe.nnz, 98);
  EXPECT_EQ(soe.ia[12], soe.nnz + 1);
  EXPECT_EQ(soe.lhs.size(), 98u);
  EXPECT_EQ(soe.storage, "crs");
  for (int r = 0; r < 12; ++r) {
    std::vector<int> row;
    for (int p = soe.ia[static_cast<std::size_t>(r)]; p < soe.ia[static_cast<std::size_t>(r) + 1]; ++p)
      row.push_back(soe.ja[static_cast<std::size_t>(p - 1)] - 1);
    std::vector<int> want(expected[static_cast<std::size_t>(r)].begin(), expected[static_cast<std::size_t>(r)].end());
    EXPECT_EQ(row, want) << "row " << r;  // ascending, without duplicates
  }
  // Scatter positions: the prescribed equation keeps only its diagonal, free rows lose column 0.
  const element_base_ty& a = element.no[0];
  const int* pos = soe.element_positions.data();
  const std::size_t n = a.dof_map.size();
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j) {
      const int p = pos[k * n + j];
      const int r = a.dof_map[k], c = a.dof_map[j];
      if ((r == 0 || c == 0) && r != c) {
        EXPECT_EQ(p, -1);
      } else {
        ASSERT_GE(p, 0);
        EXPECT_EQ(soe.ja[static_cast<std::size_t>(p)], c + 1);
        EXPECT_TRUE(p >= soe.ia[static_cast<std::size_t>(r)] - 1 && p < soe.ia[static_cast<std::size_t>(r) + 1] - 1);
      }
    }
}

TEST(SparsityPattern, ThreadCountDoesNotChangeThePattern) {
  two_quads(1);
  const std::vector<int> ia1 = soe.ia, ja1 = soe.ja;
  const auto pos1 = soe.element_positions;
  two_quads(4);
  EXPECT_EQ(soe.ia, ia1);
  EXPECT_EQ(soe.ja, ja1);
  EXPECT_EQ(soe.element_positions, pos1);
}

// Row r of the pattern as 0-based column numbers.
std::vector<int> pattern_row(int r) {
  std::vector<int> row;
  for (int p = soe.ia[static_cast<std::size_t>(r)]; p < soe.ia[static_cast<std::size_t>(r) + 1]; ++p)
    row.push_back(soe.ja[static_cast<std::size_t>(p - 1)] - 1);
  return row;
}

// Node 0 on surface A faces node 2 on surface B: their free displacement equations are coupled
// both ways (the prescribed U1 of node 0 stays out), also when only one of the two lists the
// other (a master node near more slave nodes than its list holds); a merged pairing couples
// nothing.
TEST(SparsityPattern, ContactCouplingsOfClosestNodes) {
  auto pattern = [](bool merged, bool one_way = false) {
    contact = contact_obj{};
    for (const auto& [name, node] : {std::pair{"A", 0}, std::pair{"B", 2}}) {
      surface_obj s;
      s.name = name;
      s.node_labels = {node};
      contact_node_obj c;
      c.nearest_nodes.fill(-1);
      if (!(one_way && node == 2)) c.nearest_nodes[0] = 0;
      s.nodes = {c};
      contact.surfaces.push_back(s);
    }
    surface_pairing_obj p;
    p.surface_names = {"A", "B"};
    contact.pairings = {p};
    if (merged) contact.deleted_pairs = {0};
    two_quads(1);
    mdb.n_contact_pairs = 1;
    build_sparsity_pattern(0, 1, 0, 1);
    mdb.n_contact_pairs = 0;
    contact = contact_obj{};
  };
  pattern(false);
  EXPECT_EQ(pattern_row(0), std::vector<int>{0});
  EXPECT_EQ(pattern_row(1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(pattern_row(4), (std::vector<int>{1, 2, 3, 4, 5, 8, 9, 10, 11}));
  pattern(false, true);
  EXPECT_EQ(pattern_row(1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(pattern_row(4), (std::vector<int>{1, 2, 3, 4, 5, 8, 9, 10, 11}));
  pattern(true);
  EXPECT_EQ(pattern_row(1), (std::vector<int>{1, 2, 3, 6, 7, 8, 9}));
}

// Node to segment on linear faces: a strip of six quadrilaterals, its top edge the slave surface
// over the first two cells (nodes 7, 8, 9), its bottom edge the master surface (nodes 0 .. 6),
// one cell below. A slave face reaches the master faces its box meets once grown by its nodes'
// distance to their closest master nodes (1) and half its size: the face over x 0 .. 1 the
// master faces up to x = 3, the one over x 1 .. 2 those up to x = 4. Its nodes couple with every
// node of those faces and of the master faces next to them (the change of the shares by which the
// master nodes take the face's forces reaches those), both ways, and with none further along; the
// master nodes the faces reach couple with each other and with those next to them.
TEST(SparsityPattern, NodeToSegmentCouplingsFollowTheMasterFacesAFaceReaches) {
  contact = contact_obj{};
  test::build_grid(6, 1, 0, 1.0, 1.0, 0.0);
  test::add_static_step(1.0, 1.0, 1.0, 1.0);
  test::prepare_system(0, 1);
  const auto surface = [](const char* name, std::vector<int> nodes, std::vector<int> faces, int closest_first) {
    surface_obj s;
    s.name = name;
    s.node_labels = nodes;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      contact_node_obj c;
      c.nearest_nodes.fill(-1);
      if (closest_first >= 0) c.connected_node = mdb.nodes[static_cast<std::size_t>(closest_first) + k].label;
      s.nodes.push_back(c);
    }
    s.face_elements = faces;
    s.face_numbers.assign(faces.size(), 1);
    return s;
  };
  contact.surfaces = {surface("SLAVE", {7, 8, 9}, {0, 1}, 0), surface("MASTER", {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}, -1)};
  surface_pairing_obj p;
  p.surface_names = {"SLAVE", "MASTER"};
  p.discretisation = contact_discretisation_kind::nts;
  contact.pairings = {p};
  mdb.n_contact_pairs = 1;
  build_sparsity_pattern(0, 1, 0, 1);
  mdb.n_contact_pairs = 0;
  contact = contact_obj{};
  // Whether the row of node a's U2 holds node b's U2.
  const auto coupled = [](int a, int b) {
    const std::vector<int> row = pattern_row(2 * a + 1);
    return std::binary_search(row.begin(), row.end(), 2 * b + 1);
  };
  const struct {
    int slave;
    int last_master;  // the furthest master node it couples with
  } cases[] = {{7, 4}, {8, 5}, {9, 5}};
  for (const auto& c : cases)
    for (int m = 0; m <= 6; ++m) {
      EXPECT_EQ(coupled(c.slave, m), m <= c.last_master) << "slave " << c.slave << ", master " << m;
      EXPECT_EQ(coupled(m, c.slave), m <= c.last_master) << "master " << m << ", slave " << c.slave;
    }
  EXPECT_TRUE(coupled(0, 5));
  EXPECT_FALSE(coupled(0, 6));
}

// A 3 x 2 x 2 hexahedron block with its base fixed vertically, a rigid-body rotation coupling two
// prescribed equations, a plain equation coupling a free and a prescribed one (constraints
// reserve their couplings between free equations and the diagonals of all their equations), and
// one element integrated explicitly: rows, columns and scatter positions match those built from
// the rules with ordered sets, at one and at four threads.
TEST(SparsityPattern, MixedBlockMatchesTheRulesAtAnyThreadCount) {
  for (const int ncpus : {1, 4}) {
    test::build_grid(3, 2, 2, 1.0, 1.0, 1.0);
    step_ty& s = test::add_static_step(1.0, 1.0, 1.0, 1.0);
    test::add_bc(s, "BOTTOM", "U3", 0.0);
    test::prepare_system(0, ncpus);
    const std::vector<int>& fixed = soe.prescribed_dofs;
    ASSERT_GE(fixed.size(), 2u);
    const int free_dof = 1;  // U2 of the first node (base nodes have only U3 fixed)
    ASSERT_FALSE(std::binary_search(fixed.begin(), fixed.end(), free_dof));
    equation_ty rotation;
    rotation.kind = "RIGIDBODY-ROTATION";
    rotation.terms = {equation_base_ty{{fixed[0], fixed[1]}, {1.0, -1.0}}};
    equation_ty plain;
    plain.kind = "EQUATION";
    plain.terms = {equation_base_ty{{free_dof, fixed.back()}, {1.0, -1.0}}};
    s.equations = {rotation, plain};
    element.no[4].calculation.is_explicit = 1;
    build_sparsity_pattern(0, 1, 0, ncpus);

    const auto prescribed = [&fixed](int g) { return std::binary_search(fixed.begin(), fixed.end(), g); };
    std::vector<std::set<int>> rows(static_cast<std::size_t>(soe.ndof));
    for (const equation_ty& eq : s.equations)
      for (const equation_base_ty& t : eq.terms)
        for (const int r : t.dofs)
          for (const int c : t.dofs)
            if (r == c || (!prescribed(r) && !prescribed(c))) rows[static_cast<std::size_t>(r)].insert(c);
    for (const element_base_ty& el : element.no)
      for (const int r : el.dof_map)
        for (const int c : el.dof_map) {
          const bool couples = prescribed(r) || el.calculation.is_explicit != 0 ? r == c : !prescribed(c);
          if (couples) rows[static_cast<std::size_t>(r)].insert(c);
        }
    for (int r = 0; r < soe.ndof; ++r)
      ASSERT_EQ(pattern_row(r), std::vector<int>(rows[static_cast<std::size_t>(r)].begin(),
                                                 rows[static_cast<std::size_t>(r)].end()))
          << "row " << r << " at " << ncpus << " threads";
    ASSERT_EQ(soe.element_offsets.size(), element.no.size() + 1);
    for (std::size_t e = 0; e < element.no.size(); ++e) {
      const element_base_ty& el = element.no[e];
      const std::size_t n = el.dof_map.size();
      const int* pos = soe.element_positions.data() + soe.element_offsets[e];
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) {
          const int r = el.dof_map[k], c = el.dof_map[j];
          const std::vector<int> row = pattern_row(r);
          const auto at = std::lower_bound(row.begin(), row.end(), c);
          const bool kept = at != row.end() && *at == c && (el.calculation.is_explicit == 0 || soe.explicit_first > 0 || r == c);
          const int want = kept ? soe.ia[static_cast<std::size_t>(r)] - 1 + static_cast<int>(at - row.begin()) : -1;
          ASSERT_EQ(pos[k * n + j], want) << "element " << e << " entry " << k << ", " << j;
        }
    }
  }
}

TEST(SparsityPattern, CoordinateRowIndexOnlyForSolversThatNeedIt) {
  two_quads(1);
  EXPECT_TRUE(soe.iacoo.empty());
  cdb.steps[0].solver.name = "MUMPS";
  cdb.steps[0].solver.family = solver_family::mumps;
  build_sparsity_pattern(0, 1, 0, 1);
  ASSERT_EQ(soe.iacoo.size(), 98u);
  EXPECT_EQ(soe.iacoo[0], 1);
  EXPECT_EQ(soe.iacoo[97], 12);
}

}  // namespace
}  // namespace radide
